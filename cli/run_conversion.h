#pragma once
// How the command line runs one of the window's conversions: on dialogs and a bar of no window,
// with the names given, and how it tells the ending (in the window's words, on stdout and
// stderr, or for scripts as one JSON object) and the exit status.
#include <functional>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace cli {

using Conversion = std::function<conv::Outcome(const conv::Surface& surface)>;

// Runs the conversion and returns the exit status. outputs: the names it may write, told first
// when a stopped conversion left any of them.
int runConversion(const Arguments& arguments, const std::vector<std::string>& outputs, const Conversion& conversion);

}  // namespace cli
