#pragma once
// A commit a crash or power cut stopped part way: told where a later run meets its record, and
// put right by `vqconv-cli recover FOLDER`.
#include <string>
#include <vector>

namespace cli {

// Puts right every stopped commit whose record lies in folder. 0 when nothing is left to do.
int runRecover(const std::string& folder, bool quiet);
// Tells on stderr of each stopped commit recorded in the folders of these names (once each);
// true when one of the names is among its outputs.
bool tellStoppedCommits(const std::vector<std::string>& names);
// Why a conversion into a stopped commit's outputs is refused: a later recover would put that
// commit's older files back over the conversion's new ones.
extern const char kRecoverFirst[];

}  // namespace cli
