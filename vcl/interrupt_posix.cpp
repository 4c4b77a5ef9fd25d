// SIGINT, SIGTERM and SIGHUP ask the program to stop, instead of ending it where it stands: the
// running conversion stops at its next event pump, or its commit before the first name changes,
// and removes what it wrote. A signal ignored when the program started (nohup, a background job
// of a script) stays ignored.
#include <csignal>

#include "vcl/vcl.h"

namespace {
extern "C" void onInterrupt(int signal) { vcl::RequestInterrupt(signal); }
}  // namespace

void vcl::InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}
