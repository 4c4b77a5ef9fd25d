// A console's Ctrl-C or Ctrl-Break, its window closed, a log-off or a shut-down ask the program
// to stop, as SIGINT, SIGHUP and SIGTERM do on POSIX: the running conversion stops at its next
// event pump and removes what it wrote. Windows ends the process once the handler returns from
// the last three, so the handler waits (a few seconds at most) for the conversion to end.
#include <windows.h>

#include "vcl/vcl.h"

namespace {
constexpr int kSigHup = 1, kSigInt = 2, kSigTerm = 15;  // the POSIX numbers, for the exit status

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        vcl::RequestInterrupt(kSigInt);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        vcl::RequestInterrupt(event == CTRL_CLOSE_EVENT ? kSigHup : kSigTerm);
        for (int i = 0; i < 80 && Application->Busy(); ++i) ::Sleep(50);
        return TRUE;
    default:
        return FALSE;
    }
}
}  // namespace

void vcl::InstallInterruptHandlers() { ::SetConsoleCtrlHandler(onConsoleEvent, TRUE); }
