# SPDX-License-Identifier: MIT
# Cross build for i686-linux-gnu (32-bit x86, little-endian, no 128-bit integer), tested under qemu-i386:
#   cmake -S . -B build-cross -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-linux-gnu.cmake
# or make cross ARCH=i686.
set(CROSS_TRIPLET i686-linux-gnu)
set(CROSS_MULTIARCH i386-linux-gnu)
set(CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
