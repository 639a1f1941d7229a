// SPDX-License-Identifier: MIT
// A shared library opened at run time by its soname, for the life of the
// process, and its functions found by name: a tool that needs a library for
// some inputs only does not load it for the others.
#ifndef TOOL_SHARED_LIBRARY_H_
#define TOOL_SHARED_LIBRARY_H_

#include <string>

namespace tool {

// The library's handle, or nullptr with `reason`: "SONAME is not installed"
// when the loader finds no file of that name, else "SONAME cannot be loaded".
void* OpenSharedLibrary(const char* soname, std::string* reason);

// The address of `name` in `library`, or nullptr with `reason`
// ("SONAME has no NAME").
void* FindFunction(void* library, const char* soname, const char* name, std::string* reason);

// FindFunction into a pointer of the function's own type (declared with
// decltype of the library's prototype, so that the types are checked).
template <typename Function>
bool BindFunction(void* library, const char* soname, const char* name, Function* out,
                  std::string* reason) {
  void* address = FindFunction(library, soname, name, reason);
  *out = reinterpret_cast<Function>(address);
  return address != nullptr;
}

// A library's table of functions as it was loaded once, or the reason it
// could not be.
template <typename Api>
struct LoadedTable {
  Api api;
  bool ok = false;
  std::string reason;
  const Api* Get(std::string* why) const {
    if (!ok) *why = reason;
    return ok ? &api : nullptr;
  }
};

}  // namespace tool

#endif  // TOOL_SHARED_LIBRARY_H_
