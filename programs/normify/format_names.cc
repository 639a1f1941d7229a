// SPDX-License-Identifier: MIT
#include "programs/normify/format_names.h"

namespace normify {

namespace {

// libsndfile's own name of a container or an encoding that has none here.
std::string LibraryName(const tool::SndfileApi& api, int part, const char* fallback) {
  // The query is about a format code, not an open file, so a null handle is enough. Zeroing info
  // leaves name null unless the library sets it.
  SF_FORMAT_INFO info{};
  info.format = part;
  // Both tests matter: a nonzero result means the code was not recognised, and building a
  // std::string from a null name is undefined.
  if (api.command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr)
    return info.name;
  return fallback;
}

}  // namespace

std::string ContainerName(const tool::SndfileApi& api, int format) {
  // One int packs container, encoding and byte order: WAV with 16-bit PCM is 0x010002, and the
  // mask leaves 0x010000.
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
      return "WAV";
    case SF_FORMAT_RF64:
      return "RF64";
    case SF_FORMAT_W64:
      return "W64";
    case SF_FORMAT_AIFF:
      return "AIFF";
    case SF_FORMAT_AU:
      return "AU";
    case SF_FORMAT_CAF:
      return "CAF";
    case SF_FORMAT_FLAC:
      return "FLAC";
    case SF_FORMAT_OGG:
      return "Ogg";
    case SF_FORMAT_MPEG:
      return "MPEG";
    default:
      break;
  }
  return LibraryName(api, format & SF_FORMAT_TYPEMASK, "audio");
}

std::string EncodingName(const tool::SndfileApi& api, int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return "8-bit";
    case SF_FORMAT_PCM_16:
      return "16-bit";
    case SF_FORMAT_PCM_24:
      return "24-bit";
    case SF_FORMAT_PCM_32:
      return "32-bit";
    case SF_FORMAT_FLOAT:
      return "32-bit float";
    case SF_FORMAT_DOUBLE:
      return "64-bit float";
    case SF_FORMAT_ULAW:
      return "u-law";
    case SF_FORMAT_ALAW:
      return "A-law";
    case SF_FORMAT_VORBIS:
      return "Vorbis";
    case SF_FORMAT_OPUS:
      return "Opus";
    case SF_FORMAT_MPEG_LAYER_I:
      return "layer I";
    case SF_FORMAT_MPEG_LAYER_II:
      return "layer II";
    case SF_FORMAT_MPEG_LAYER_III:
      return "layer III";
    default:
      break;
  }
  // Only the encoding bits go in; with container bits still set, libsndfile would look up the
  // container instead.
  return LibraryName(api, format & SF_FORMAT_SUBMASK, "encoded");
}

bool ReadsAsFloats(int format) {
  // Encodings not listed, u-law and A-law among them, give false, whatever the container.
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return true;
    default:
      return false;
  }
}

bool CountIsExact(int format) {
  // The container is tested first because FLAC also carries PCM encodings: FLAC with PCM_16 would
  // otherwise pass the second switch as exact.
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_FLAC:
    case SF_FORMAT_OGG:
    case SF_FORMAT_MPEG:
      return false;
    default:
      break;
  }
  // An unlisted encoding counts as inexact, so MPEG layer III inside a WAV gives false here.
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return true;
    default:
      return false;
  }
}

bool IsEightBit(int format) {
  // u-law and A-law also take 8 bits a sample but give false.
  const int sub = format & SF_FORMAT_SUBMASK;
  return sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8;
}

}  // namespace normify
