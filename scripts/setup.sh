#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing kaldu need.
# Idempotent: asks apt-get only for what is missing. Runs as root, or through sudo.
set -euo pipefail

build_pkgs=(cmake ninja-build g++ pkg-config libx11-dev libxext-dev libxrandr-dev
  libcairo2-dev libpango1.0-dev libstb-dev fonts-dejavu-core fontconfig)
test_pkgs=(clang-format libgtest-dev libxtst-dev xvfb openbox xdg-utils x11-utils x11-xserver-utils)
win_pkgs=(g++-mingw-w64-i686 wine wine32:i386 icoutils binutils-mingw-w64-i686)
extra_pkgs=(x11-apps valgrind clang libclang-rt-14-dev)

want=("${build_pkgs[@]}")
case "${1:-all}" in
  build) ;;
  all) want+=("${test_pkgs[@]}" "${win_pkgs[@]}" "${extra_pkgs[@]}") ;;
  *) echo "usage: $0 [build|all]" >&2; exit 2 ;;
esac

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

for p in "${missing[@]}"; do
  case "$p" in
    *:i386)
      if ! dpkg --print-foreign-architectures | grep -qx i386; then
        as_root dpkg --add-architecture i386
      fi ;;
  esac
done
echo "installing: ${missing[*]}"
as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
