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

// The names a conversion is given, as they stand in the arguments: its inputs in order, and its
// outputs (an import's one, or an export's one per channel). Names are taken as given: no
// default extension is added.
struct GivenNames {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
};

// Runs the conversion on the names given and returns the exit status. watched: the names it may
// write, told first when a stopped conversion left any of them.
int runConversion(const Arguments& arguments, const GivenNames& names, const std::vector<std::string>& watched,
                  const Conversion& conversion);

}  // namespace cli
