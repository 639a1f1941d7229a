# SPDX-License-Identifier: MIT
# Cross build for aarch64-linux-gnu (64-bit ARM, little-endian), tested under qemu-aarch64:
#   cmake -S . -B build-cross -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
# or make cross ARCH=aarch64.
set(CROSS_TRIPLET aarch64-linux-gnu)
set(CROSS_MULTIARCH aarch64-linux-gnu)
set(CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
