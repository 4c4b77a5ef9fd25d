// SIGINT, SIGTERM and SIGHUP ask the program to stop, instead of ending it where it stands: the
// running conversion stops at its next event pump and removes what it wrote.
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
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}
