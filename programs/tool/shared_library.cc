// SPDX-License-Identifier: MIT
#include "programs/tool/shared_library.h"

#include <cstring>

#include <dlfcn.h>

namespace tool {

void* OpenSharedLibrary(const char* soname, std::string* reason) {
  // Lazy binding: libsndfile pulls in a dozen codec libraries, and binding
  // every one of their calls up front costs a small file's run a tenth of a
  // millisecond for calls a WAV never makes. The functions the tools call are
  // looked up one by one, and a missing one is reported (FindFunction).
  void* library = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (library != nullptr) return library;
  // dlerror's text is the only account of the failure: the loader says "No
  // such file or directory" when no folder it searched holds the name.
  const char* error = dlerror();
  const bool missing = error != nullptr && std::strstr(error, "No such file") != nullptr;
  *reason = std::string(soname) + (missing ? " is not installed" : " cannot be loaded");
  return nullptr;
}

void* FindFunction(void* library, const char* soname, const char* name, std::string* reason) {
  void* address = dlsym(library, name);
  if (address == nullptr) *reason = std::string(soname) + " has no " + name;
  return address;
}

}  // namespace tool
