// SIGINT, SIGTERM and SIGHUP ask the program to stop, instead of ending it where it stands: the
// running conversion stops at its next event pump, or its commit before the first name changes,
// and removes what it wrote. A signal ignored when the program started (nohup, a background job
// of a script) stays ignored.
//
// They are taken by one thread that waits for them (sigwait), and by a handler in every other
// thread: the main thread and the threads it starts keep them open, so a signal sent to one
// thread (a debugger, pthread_kill, tgkill) stops the program as one sent to the process does,
// and one sent to the process goes to a thread that is not ending.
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
    // Blocked only while the waiting thread starts, so that it alone inherits them blocked.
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
        // No thread to wait: the handler takes them everywhere.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
