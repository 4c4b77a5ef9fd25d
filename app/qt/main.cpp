/*
 * Answers a lone help or version option on stdout and exits with 0. Otherwise it needs a display,
 * or prints a hint to stderr and returns 1. Qt, the Japanese interface and the backend are then
 * set up in that order, and the result of vqconv::WinMain becomes the exit code.
 */
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/qt/qt_backend.h"
#include "form/WinMain.h"

namespace {

const char kHelp[] =
    "Usage: vqconv [--help | --version]\n"
    "\n"
    "Opens the Vantor-Quillon converter's window (in Japanese): 8-bit bitmaps, a 24-bit bitmap or\n"
    "RAW files to one Quillon file, and a Quillon file back to one grey bitmap or RAW file per\n"
    "channel. One button per conversion; the files are picked in dialogs.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "The same conversions run from the command line as vqconv-cli.\n"
    "\n"
    "Environment:\n"
    "  QT_QPA_PLATFORM=offscreen   run without a display (for tests)\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before any display is needed, so help2man and a terminal get them.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("vqconv %s\n", VQCONV_VERSION);
        return 0;
    }
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // Tested before QApplication, which aborts the process when it cannot reach a display;
    // QT_QPA_PLATFORM=offscreen passes.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !(platform && *platform)) {
        std::fprintf(stderr,
                     "vqconv: no display to open the window on (DISPLAY is not set).\n"
                     "Run it under a virtual X server instead:  xvfb-run -a %s\n",
                     argv[0]);
        return 1;
    }
    QApplication app(argc, argv);
    InstallJapaneseUi(app);
    // SetBackend gets this local's address, so it must outlive WinMain; declared after app, it is
    // destroyed first.
    QtBackend backend;
    vcl::SetBackend(&backend);
    vcl::InstallInterruptHandlers();
    // A start as /usr/bin/vqconv gives vqconv, the caption of the backend's message boxes.
    Application->Title = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString();
    return vqconv::WinMain();
}
