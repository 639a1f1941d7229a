// SPDX-License-Identifier: MIT
#include "programs/tool/sndfile_library.h"

#include "programs/tool/shared_library.h"

namespace tool {

namespace {

// Binds libsndfile's functions into one table, kept with any failure reason for the whole process.
LoadedTable<SndfileApi> Load() {
  LoadedTable<SndfileApi> loaded;
  void* library = OpenSharedLibrary(kSndfileSoname, &loaded.reason);
  if (library == nullptr) return loaded;
  SndfileApi& api = loaded.api;
  const auto bind = [&](const char* name, auto* function) {
    return BindFunction(library, kSndfileSoname, name, function, &loaded.reason);
  };
  // The && chain stops at the first missing name, so the reason holds that one and the later
  // pointers stay null.
  loaded.ok = bind("sf_open_virtual", &api.open_virtual) && bind("sf_close", &api.close) &&
              bind("sf_readf_short", &api.readf_short) &&
              bind("sf_readf_float", &api.readf_float) &&
              bind("sf_write_short", &api.write_short) && bind("sf_error", &api.error) &&
              bind("sf_strerror", &api.strerror) && bind("sf_command", &api.command);
  return loaded;
}

}  // namespace

const SndfileApi* LoadSndfile(std::string* reason) {
  // Initialised once, even when threads race to the first call; a failed load is kept too, not
  // retried.
  static const LoadedTable<SndfileApi> loaded = Load();
  return loaded.Get(reason);
}

}  // namespace tool
