#pragma once
// vqconv-cli info: what a file is and whether a conversion takes it, as formats/describe.h
// describes it with the conversions' own readers and checks, so a refusal shown here is the one
// the conversion gives.
#include <string>
#include <vector>

namespace cli {

// Describes each file on stdout, as aligned lines or one JSON object per line; returns the exit
// status: 0 when every file is whole and a conversion takes it, 1 otherwise.
int runInfo(const std::vector<std::string>& paths, bool json, bool quiet);

}  // namespace cli
