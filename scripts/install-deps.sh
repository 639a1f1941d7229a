#!/bin/sh
# Installs the Debian packages that building and testing need, when missing;
# with --tools only what building the tools needs (make demo, make install:
# a compiler, CMake, pkg-config, libsndfile and libsoxr), with --bench also
# what the benchmarks need, with --examples what remaking the example files
# needs. As root it installs them; as another user it prints the apt-get line
# and fails.
set -e
tool_packages="g++ cmake make pkg-config libsndfile1-dev libsoxr-dev"
packages="$tool_packages clang libgtest-dev libvterm-dev strace e2fsprogs"
tools_only=""
for arg in "$@"; do
  case $arg in
    --tools) tools_only=yes ;;
    --bench) packages="$packages hyperfine sox jq time" ;;
    --examples) packages="$packages espeak-ng sox" ;;
  esac
done

updated=""
install_missing() {
  missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages:$missing" >&2
    echo "Install them with:  sudo apt-get install -y$missing" >&2
    exit 1
  fi
  echo "Installing:$missing"
  [ -n "$updated" ] || apt-get update -qq
  updated=yes
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
}

if [ -n "$tools_only" ]; then
  install_missing $tool_packages
  exit 0
fi
install_missing $packages
# The sanitizer and fuzzer runtimes ship apart from clang, in the
# libclang-rt package of the same major version as the clang installed.
major=$(clang -dumpversion | cut -d. -f1)
install_missing "libclang-rt-$major-dev"
