#!/usr/bin/env bash
# Makes the decompressors' test archives with the standard tools: a cpio
# archive of about 4 MiB of the tree's source files ("sample.cpio") and a
# small one ("small.cpio"), each compressed with gzip, bzip2, lzma, xz,
# lzop and lz4 (legacy frames). The in-kernel suite and the benchmark read
# them from OUTDIR through semihosting.
# Usage: make-samples.sh SOURCE-TREE OUTDIR
set -euo pipefail
tree=$1; out=$2
mkdir -p "$out"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

# The files, in a fixed order, up to about `limit` bytes.
archive() { # limit name
  ( cd "$tree" && find lib kernel mm include arch drivers tests -type f \( -name '*.cpp' -o -name '*.h' \) |
      LC_ALL=C sort | xargs stat -c '%s %n' |
      awk -v limit="$1" '!done && total + $1 <= limit { total += $1; print $2; next } { done = 1 }' |
      cpio -o -H newc --quiet --reproducible ) > "$tmp/$2"
}
archive 4000000 sample.cpio
archive 60000 small.cpio

for a in sample.cpio small.cpio; do
  f=$tmp/$a
  # The small member keeps its file name in the header (gzip's name flag).
  if [ "$a" = small.cpio ]; then (cd "$tmp" && gzip -c "$a") > "$f.gz" & else gzip -n -c "$f" > "$f.gz" & fi
  bzip2 -c "$f" > "$f.bz2" &
  lzma -c "$f" > "$f.lzma" &
  xz -c "$f" > "$f.xz" &
  lzop -c "$f" > "$f.lzo" &
  lz4 -l -q -c "$f" > "$f.lz4" &
done
for job in $(jobs -p); do wait "$job"; done
# Incompressible input, which lzop keeps in stored blocks.
lzop -c "$tmp/small.cpio.xz" > "$tmp/stored.lzo"
# Replace the set only when it is complete.
mv "$tmp"/* "$out"/
