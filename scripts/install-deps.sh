#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the Debian packages that a make target needs, when missing:
#   (no option)   building and running the tests (make test)
#   --tools       only what building the tools needs: a compiler, CMake,
#                 pkg-config, libsndfile and libsoxr (make demo, make install)
#   --clang       also clang and its sanitizer and fuzzer runtime
#                 (make test-sanitize, make fuzz)
#   --bench       also what the benchmarks need (make bench)
#   --examples    also what remaking the example files needs
#   --deb         also what building the Debian package needs (make deb)
#   --format      also clang-format (make format, make format-check)
#   --cross=ARCH  also the cross compiler and qemu-user for ARCH (i686,
#                 aarch64 or s390x) and the target's own libraries, as
#                 multiarch packages (make cross)
# Where dpkg or apt-get is missing, the packages
# are named for the user to install by other means, and the script fails.
set -e
tool_packages="g++ cmake make pkg-config libsndfile1-dev libsoxr-dev"
packages="$tool_packages libgtest-dev libvterm-dev e2fsprogs sox lame mpg123"
clang=""
cross=""
for arg in "$@"; do
  case $arg in
    --tools) packages="$tool_packages" ;;
    --clang) clang=yes; packages="$packages clang" ;;
    --bench) packages="$packages hyperfine sox jq time tmux python3 strace" ;;
    --examples) packages="$packages espeak-ng sox" ;;
    --deb) packages="$packages debhelper dpkg-dev fakeroot lintian" ;;
    --format) packages="$packages clang-format" ;;
    --cross=*)
      cross=${arg#--cross=}
      case $cross in
        i686) cross_arch=i386 ;;
        aarch64) cross_arch=arm64 ;;
        s390x) cross_arch=s390x ;;
        *) echo "install-deps.sh: no cross build for $cross (i686, aarch64, s390x)" >&2; exit 2 ;;
      esac
      packages="$packages qemu-user g++-$cross-linux-gnu" ;;
    *) echo "install-deps.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done

# Names Debian packages that cannot be installed here, and fails.
stop_without_apt() {
  echo "This system has no dpkg or apt-get, so the packages cannot be checked or installed." >&2
  echo "Install these Debian packages or their equivalents by other means:" >&2
  echo "  $*" >&2
  echo "then run make again with SKIP_DEPS=1." >&2
  exit 1
}

updated=""
install_missing() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    if [ -n "$clang" ]; then
      set -- "$@" "libclang-rt-N-dev (N: clang's major version)"
    fi
    stop_without_apt "$@"
  fi
  missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -z "$missing" ] && return 0
  command -v apt-get >/dev/null 2>&1 || stop_without_apt $missing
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

install_missing $packages
if [ -n "$clang" ]; then
  # The sanitizer and fuzzer runtimes ship apart from clang, in the
  # libclang-rt package of the same major version as the clang installed.
  major=$(clang -dumpversion | cut -d. -f1)
  install_missing "libclang-rt-$major-dev"
fi
if [ -n "$cross" ]; then
  # The target's libraries come from Debian's multiarch packages. Their
  # libc6 must be the very version of the installed amd64 one, which the
  # newest in the archive need not be.
  if ! dpkg --print-foreign-architectures | grep -qx "$cross_arch"; then
    [ "$(id -u)" -eq 0 ] || { echo "Run as root: dpkg --add-architecture $cross_arch" >&2; exit 1; }
    dpkg --add-architecture "$cross_arch"
    apt-get update -qq
    updated=yes
  fi
  libc=$(dpkg-query -W -f='${Version}' libc6:amd64)
  dpkg-query -W -f='${Status}' "libc6:$cross_arch" 2>/dev/null | grep -q "install ok installed" ||
    install_missing "libc6:$cross_arch=$libc"
  install_missing "libvterm-dev:$cross_arch" "libsndfile1-dev:$cross_arch" "libsoxr-dev:$cross_arch"
fi
