// SPDX-License-Identifier: MIT
#include "programs/normify/soxr_library.h"

#include "programs/tool/shared_library.h"

namespace normify {

namespace {

// Fills a table of libsoxr's functions at run time: the library is opened, then each function is
// bound to its member by name. Load runs once, through the static in LoadSoxr, and that result,
// failure included, answers every later call.
tool::LoadedTable<SoxrApi> Load() {
  tool::LoadedTable<SoxrApi> loaded;
  void* library = tool::OpenSharedLibrary(kSoxrSoname, &loaded.reason);
  if (library == nullptr) return loaded;
  SoxrApi& api = loaded.api;
  const auto bind = [&](const char* name, auto* function) {
    return tool::BindFunction(library, kSoxrSoname, name, function, &loaded.reason);
  };
  // The chain stops at the first function that cannot be bound, so ok is true only for a full
  // table.
  loaded.ok = bind("soxr_create", &api.create) && bind("soxr_process", &api.process) &&
              bind("soxr_clear", &api.clear) && bind("soxr_delete", &api.destroy) &&
              bind("soxr_io_spec", &api.io_spec) && bind("soxr_quality_spec", &api.quality_spec) &&
              bind("soxr_runtime_spec", &api.runtime_spec);
  return loaded;
}

}  // namespace

const SoxrApi* LoadSoxr(std::string* reason) {
  static const tool::LoadedTable<SoxrApi> loaded = Load();
  return loaded.Get(reason);
}

}  // namespace normify
