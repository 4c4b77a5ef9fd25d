// SIGINT, SIGTERM and SIGHUP ask the program to stop, instead of ending it where it stands: the
// running conversion stops at its next event pump, or its commit before the first name changes,
// and removes what it wrote. A signal ignored when the program started (nohup, a background job
// of a script) stays ignored.
//
// They are taken by one thread that waits for them (sigwait), not by a handler that interrupts
// whichever thread runs: the threads started from here on keep them blocked, so none is lost
// in a thread that is busy or ending. A thread started before (a library's own) still runs the
// handler, which does the same.
#include <csignal>
#include <pthread.h>
#include <system_error>
#include <thread>

#include "vcl/vcl.h"

namespace {
extern "C" void onInterrupt(int signal) { vcl::RequestInterrupt(signal); }
}  // namespace

void vcl::InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t taken;
    sigemptyset(&taken);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
        sigaddset(&taken, signal);
    }
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &taken, &before);
    try {
        std::thread([taken] {
            for (;;) {
                int signal = 0;
                if (sigwait(&taken, &signal) == 0) vcl::RequestInterrupt(signal);
            }
        }).detach();
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);  // no thread to wait: the handler takes them
    }
}
