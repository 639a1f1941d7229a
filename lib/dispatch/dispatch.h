// SPDX-License-Identifier: MIT
// The vector dispatch: the instruction sets a vector path may use, the
// processor checks for them (made once, here only), and the choice of the
// widest path a module offers that this processor runs.
//
// A vector module (NORMIFY's kernels, the packer's kernels, the VUP decoder)
// keeps a table of its paths: one entry per instruction set, the plain path
// (portable C++, runs everywhere) first and the widest last, each entry with
// a member `VectorPath path` and the module's function pointers. The module
// calls ChoosePath on its table once, in a function-local static, and uses
// that entry from then on. The plain path is the reference the others are
// tested against; it sits with the table in the module's own file, and each
// instruction set's path in a file of its own, named after it
// (kernels_avx2.cc), behind the module's private header. Those files compile
// to nothing unless DISPATCH_X86_PATHS is set (below).
//
// Adding a path to a module: write its functions in the file of its
// instruction set, declare them in the module's private header, and add the
// entry to the table in order. Adding a kernel to a module: add its function
// pointer to the module's entry, its plain form beside the table, and in
// each entry either a form of that entry's instruction set or a narrower
// one (an AVX-512 entry may reuse an AVX2 form, any entry the plain one); the
// module's test runs every entry that runs here against the plain form. Adding an instruction set:
// add it to VectorPath in order (each level's check implies the ones before it), give it a name and
// a check in dispatch.cc, and its files to the modules' CMake lists.
#ifndef DISPATCH_DISPATCH_H_
#define DISPATCH_DISPATCH_H_

#include <cstdint>
#include <span>

// The x86 paths are built on 64-bit x86 (where every intrinsic they use
// exists) unless the build asks for the plain paths alone (the CMake option
// VECTOR_KERNELS=OFF defines PLAIN_PATHS_ONLY).
#if defined(__x86_64__) && !defined(PLAIN_PATHS_ONLY)
#define DISPATCH_X86_PATHS 1
#endif

// In order of width: a processor that runs one level runs every level
// before it.
enum class VectorPath : std::uint8_t {
  kPlain,        // portable C++
  kAvx2,         // AVX2 and POPCNT
  kAvx512Vbmi,   // AVX-512 F, BW, VL and VBMI as well
  kAvx512Vbmi2,  // VBMI2 and BMI2 as well
};

// "plain", "avx2", "avx512vbmi", "avx512vbmi2".
const char* PathName(VectorPath path);

// Whether this processor (and the system, for the AVX-512 registers) runs
// the instructions of `path`; always true for kPlain.
bool PathRunsHere(VectorPath path);

// Whether ChoosePath may take `path`: it runs here and is not above the cap
// that a test build may set (path_cap.h).
bool PathAllowed(VectorPath path);

// The last entry of `paths` (plain first, widest last; never empty) that
// PathAllowed admits, or the first.
template <class Entry>
const Entry& ChoosePath(std::span<const Entry> paths) {
  const Entry* widest = &paths.front();
  for (const Entry& entry : paths)
    if (PathAllowed(entry.path)) widest = &entry;
  return *widest;
}

#endif  // DISPATCH_DISPATCH_H_
