// The part of the file layer's system side that is the same on every platform.
#include "formats/sys_file.h"

namespace formats::sys {

// ---- What went wrong ----

namespace {
thread_local Failure latest;
}

void noteFailure(const std::string& path, long code) { latest = {path, code}; }
const Failure& lastFailure() { return latest; }
void clearFailure() { latest = {}; }

}  // namespace formats::sys
