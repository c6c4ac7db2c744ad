#!/usr/bin/env bash
# Code that runs with the MMU off must address memory PC-relatively: its text
# may carry only ADRP/ADD/LDST low-12 and branch relocations.
set -euo pipefail
bad=0
for obj in "$@"; do
  rel=$(llvm-readelf-19 -r "$obj" | awk '
    /^Relocation section/ { insec = ($3 ~ /rela?\.(init\.)?text/ || $3 ~ /idmap/) ; next }
    insec && $3 ~ /^R_AARCH64_/ { print $3 }' | sort -u)
  for r in $rel; do
    case "$r" in
      R_AARCH64_ADR_PREL_PG_HI21|R_AARCH64_ADD_ABS_LO12_NC|R_AARCH64_LDST*_ABS_LO12_NC|R_AARCH64_CALL26|R_AARCH64_JUMP26|R_AARCH64_CONDBR19|R_AARCH64_TSTBR14) ;;
      *) echo "$obj: relocation $r is not allowed in code that runs with the MMU off" >&2; bad=1 ;;
    esac
  done
done
exit $bad
