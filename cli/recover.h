#pragma once
// A commit a crash or power cut stopped part way: told where a later run meets its record, and
// put right by `vqconv-cli recover FOLDER`.
#include <string>
#include <vector>

namespace cli {

// Puts right every stopped commit whose record lies in folder. 0 when nothing is left to do.
int runRecover(const std::string& folder, bool quiet);
// Tells on stderr of each stopped commit recorded in the folders of these names (once each), and
// of each record found there that is not acted on; true when one of the names is among a stopped
// commit's outputs. The records are read under the folders' locks: a commit under way is waited
// for (info, envi) or, before a conversion (whose own commit will wait for it), passed by.
bool tellStoppedCommits(const std::vector<std::string>& names, bool beforeConverting = false);

}  // namespace cli
