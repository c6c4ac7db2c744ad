#!/usr/bin/env bash
# Checks that NOTICE names every library linked into the kernel image: for
# each archive given, the Debian package it was unpacked from (one of the
# .deb files in PACKAGE-DIR, build/arm64pk) must appear in NOTICE as
# "<package> (<archive>)".
# Usage: check-notice.sh NOTICE PACKAGE-DIR ARCHIVE...
set -uo pipefail
notice=$1; pkdir=$2; shift 2
bad=0
for a in "$@"; do
  lib=$(basename "$a")
  pkg=""
  for deb in "$pkdir"/*.deb; do
    # The whole listing first: a reader that stops early would break the pipe.
    contents=$(dpkg-deb -c "$deb" </dev/null) || continue
    if grep -q "/$lib\$" <<<"$contents"; then
      pkg=$(dpkg-deb -f "$deb" Package </dev/null)
      break
    fi
  done
  if [ -z "$pkg" ]; then
    echo "check-notice: no package in $pkdir holds $lib" >&2; bad=1
  elif ! grep -qF "$pkg ($lib)" "$notice"; then
    echo "check-notice: NOTICE does not name $pkg ($lib), which the image links" >&2; bad=1
  fi
done
[ $bad -eq 0 ] && echo "check-notice: NOTICE names the $# linked libraries"
exit $bad
