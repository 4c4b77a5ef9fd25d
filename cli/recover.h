#pragma once
// A commit a crash or power cut stopped part way: told where a later run meets its record, and
// put right by `vqconv-cli recover FOLDER`.
#include <string>
#include <vector>

namespace cli {

// Puts right every stopped commit whose record lies in folder. 0 when nothing is left to do.
int runRecover(const std::string& folder, bool quiet);
// Tells on stderr of each stopped commit recorded in the folders of these names (once each).
void tellStoppedCommits(const std::vector<std::string>& names);

}  // namespace cli
