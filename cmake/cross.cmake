# SPDX-License-Identifier: MIT
# What the cross toolchain files share: Debian's cross compilers for
# CROSS_TRIPLET, the target's multiarch libraries (CROSS_MULTIARCH, found by
# pkg-config) and the target's programs run through qemu-user (CROSS_QEMU),
# which CTest uses for every test and the end-to-end tests for the tools they
# start. Set those three, then include this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${CROSS_MULTIARCH})

# The target's C library is under /usr/<triplet>; its other libraries are
# Debian's multiarch packages (libvterm-dev:<arch> ...) under /usr/lib.
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${CROSS_MULTIARCH}/pkgconfig:/usr/share/pkgconfig)

# No binfmt is needed: every target program is started as
# qemu-<cpu> -L /usr/<triplet> PROGRAM. The cross C library comes first on
# the library path: once the target's multiarch libc6 is installed, the
# loader's cache names it, and a loader and a C library of two different
# builds abort at the first call ("stack smashing detected"). The multiarch
# libraries follow.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CROSS_QEMU} -L /usr/${CROSS_TRIPLET}
    -E LD_LIBRARY_PATH=/usr/${CROSS_TRIPLET}/lib:/usr/lib/${CROSS_MULTIARCH})
