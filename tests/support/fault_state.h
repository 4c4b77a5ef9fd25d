#pragma once
// What the POSIX and the Windows fault shims share: the faults asked for, their counting, and the
// events recorded. Each shim only says, in its own calls, which call it is and on what name.
#include <atomic>
#include <string>

#include "support/faults.h"

namespace faults::state {

// The error this call on this name is to fail with (an injection matched and counted down to
// it); 0: the call goes through.
int injectedError(const char* call, const std::string& name);
void record(Event e);
// Counts a number down (a hook's, a failing rename's); true when it is due.
bool due(std::atomic<int>& number);

}  // namespace faults::state
