#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine (a
# minimal one lacks even make and a host C++ compiler), then unpacks Debian's
# arm64 static libraries that the kernel links into build/arm64pk.
# Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

need_pkgs=()
for p in make g++ clang-19 lld-19 llvm-19 qemu-system-arm qemu-efi-aarch64 device-tree-compiler \
         cmake ninja-build libgtest-dev python3 zlib1g-dev libbenchmark-dev \
         python3-clang-19 gdb-multiarch dpkg-dev cpio gzip bzip2 xz-utils lzop lz4 openssl; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || need_pkgs+=("$p")
done
sudo_cmd=""
[ "$(id -u)" = 0 ] || sudo_cmd="sudo"

if [ ${#need_pkgs[@]} -gt 0 ] || ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $sudo_cmd dpkg --add-architecture arm64
  $sudo_cmd apt-get update -qq
  # Recommended packages (QEMU's and clang's pull in a few hundred) are not
  # needed to build or test.
  [ ${#need_pkgs[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq \
    --no-install-recommends "${need_pkgs[@]}"
fi

# Debian's arm64 static libraries, linked into the kernel (never rebuilt here).
pk=build/arm64pk
libs=(libfdt-dev zlib1g-dev libbz2-dev liblzma-dev liblzo2-dev liblz4-dev)
stamp="$pk/.stamp-$(echo "${libs[*]}" | tr ' ' '_')"
if [ ! -f "$stamp" ]; then
  rm -rf "$pk"; mkdir -p "$pk"
  ( cd "$pk"
    for l in "${libs[@]}"; do
      apt-get download "$l:arm64" >/dev/null 2>&1 || { $sudo_cmd apt-get update -qq; apt-get download "$l:arm64"; }
    done
    for d in *.deb; do dpkg-deb -x "$d" x; done
    # Debian's multiarch directory of the arm64 libraries.
    multi=$(dpkg-architecture -aarm64 -qDEB_HOST_MULTIARCH)
    ln -sfn "x/usr/lib/$multi" lib
    ln -sfn x/usr/include include )
  touch "$stamp"
fi
