// The UNVUP program: expands one VUP file (vup_decoder.h) into a sample file
// of player levels, drawing "loaded/saved : " and its two counters in place.
//
// Every reported failure writes its message at the cursor, ends the line and
// ends the program with kExitFailure; nothing here returns an error.
#ifndef UNVUP_UNVUP_H_
#define UNVUP_UNVUP_H_

#include "tool/tool.h"

// Starts the console and draws the banner.
void StartUnvup();

// The usage text, then the end of the program with kExitSuccess.
[[noreturn]] void ShowUsage();

// "Invalid number of parameters." on a line of its own.
void ShowInvalidParameters();

// The whole run on one file pair; returns only when it has completed.
void UnvupFile(const char* input_name, const char* output_name);

#endif  // UNVUP_UNVUP_H_
