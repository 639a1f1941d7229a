# SPDX-License-Identifier: MIT
# Cross build for s390x-linux-gnu (64-bit IBM Z, big-endian), tested under qemu-s390x:
#   cmake -S . -B build-cross -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x-linux-gnu.cmake
# or make cross ARCH=s390x.
set(CROSS_TRIPLET s390x-linux-gnu)
set(CROSS_MULTIARCH s390x-linux-gnu)
set(CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
