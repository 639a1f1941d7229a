// NORMIFY's start-up texts and command line: the banner, the usage text and
// the keyword that marks the input as signed samples.
#ifndef NORMIFY_FRAME_H_
#define NORMIFY_FRAME_H_

#include <string_view>

// The first banner line names the tool, its version and its task, then an
// author credit that names no person; the whole line fits in 79 columns.
constexpr std::string_view kBannerLine = "NORMIFY v1.0 sound sample amplitude fix (c) ORVALE tools";
constexpr std::string_view kBannerSubtitle = "         - for use with ORVALE v1.0";

// An empty line, the two banner lines and an empty line.
void ShowBanner();

// The eight lines of the usage text, after "Invalid number of parameters."
// and an empty line when the count was wrong rather than zero.
void ShowUsage(bool wrong_count);

// True when `argument`, upper-cased by UpCaseStr, is exactly "SIGNED".
bool IsSignedKeyword(std::string_view argument);

#endif  // NORMIFY_FRAME_H_
