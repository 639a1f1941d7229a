#!/bin/sh
# Installs the Debian packages that building and testing need, when missing;
# with --bench also what the benchmarks need, with --examples what remaking
# the example files needs.
set -e
packages="g++ clang libclang-rt-14-dev cmake make libgtest-dev libvterm-dev pkg-config strace e2fsprogs"
for arg in "$@"; do
  case $arg in
    --bench) packages="$packages hyperfine sox jq time" ;;
    --examples) packages="$packages espeak-ng sox" ;;
  esac
done
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages:$missing" >&2
  echo "Install them with:  sudo apt-get install -y$missing" >&2
  exit 1
fi
echo "Installing:$missing"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
