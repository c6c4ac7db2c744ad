#!/usr/bin/env bash
# Links a kernel image with its symbol table.
#   link-kernel.sh OUT.elf LINKER_SCRIPT OBJECT_OR_LIBRARY...
# The symbol table lists the addresses of the image it is linked into, so the
# image is linked with an empty table first, then with a table generated from
# that link (same names, so the same size), and then once more with the table
# generated from the second link, whose addresses no longer move.
set -euo pipefail
out=$1; lds=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$out.kallsyms.d
mkdir -p "$work"
cxx=${CXX:-clang++-19}
objs=("$@")
link_stage() { # stage-number table.S
  clang-19 --target=aarch64-none-elf -c "$2" -o "$work/ks$1.o"
  "$cxx" --target=aarch64-none-elf -nostdlib -static -fuse-ld=lld -Wl,--gc-sections \
    -Wl,--no-undefined -Wl,--error-limit=0 -Wl,-Map="${out%.elf}.map" -T "$lds" \
    "${objs[@]}" "$work/ks$1.o" -o "$work/stage$1.elf"
}
python3 "$here/gen-kallsyms.py" - "$work/ks0.S"
link_stage 0 "$work/ks0.S"
for s in 1 2; do
  llvm-nm-19 -n "$work/stage$((s - 1)).elf" > "$work/nm$s.txt"
  python3 "$here/gen-kallsyms.py" "$work/nm$s.txt" "$work/ks$s.S"
  link_stage $s "$work/ks$s.S"
done
# The last table must describe the last link exactly.
llvm-nm-19 -n "$work/stage2.elf" > "$work/nm3.txt"
python3 "$here/gen-kallsyms.py" "$work/nm3.txt" "$work/ks3.S"
if ! cmp -s "$work/ks2.S" "$work/ks3.S"; then
  echo "link-kernel: symbol table did not settle" >&2
  exit 1
fi
cp "$work/stage2.elf" "$out"
