// SPDX-License-Identifier: MIT
// The options of the listening copy (listen.h), which all three tools take:
//   kListenOptions       --listen=FILE.wav and --listen-rate=HZ
//   ListenRequest        what they ask for
//   TakeListenRequest    the request, or the command line refused
//   PrintListenOptions   their lines in --help
#ifndef TOOL_LISTEN_OPTIONS_H_
#define TOOL_LISTEN_OPTIONS_H_

#include <cstddef>
#include <string_view>

#include "programs/tool/listen.h"
#include "programs/tool/options.h"

namespace tool {

inline constexpr OptionSpec kListenOption = {"listen", '\0', true};
inline constexpr OptionSpec kListenRateOption = {"listen-rate", '\0', true};

struct ListenRequest {
  const char* name = nullptr;  // the WAV's name, or none
  int rate = 0;                // --listen-rate, or 0 for the run's own

  // The copy's rate: the one asked for, else `own` (an audio input's rate).
  int RateOr(int own = kDefaultListenRate) const { return rate != 0 ? rate : own; }
};

// Where a tool's table holds the options TakeListenRequest looks at.
struct ListenOptionIndices {
  std::size_t listen;
  std::size_t listen_rate;
  std::size_t output_dir;
};

// The request of an ok() command line; otherwise, or when the listening
// options are wrong, nothing, the line refused for OptionErrorText: a rate
// that ParseRate refuses, --listen-rate without --listen, --listen with -d
// (it names one file, and a batch has many outputs), an empty name, and `-`
// (a WAV's sizes are written last, at its start, which a pipe cannot take).
ListenRequest TakeListenRequest(CommandLine& line, const ListenOptionIndices& indices);

// The help's two lines; `levels` says which levels the WAV holds ("the
// output's levels"), `audio_rate` whether an audio input's rate is the
// default.
void PrintListenOptions(std::string_view levels, bool audio_rate);

}  // namespace tool

#endif  // TOOL_LISTEN_OPTIONS_H_
