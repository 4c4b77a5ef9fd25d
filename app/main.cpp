/*
 * Checks that the environment names a display, sets up Qt and the backend, then hands control to
 * WinMain, whose result becomes the exit code.
 */
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

#include "app/WinMain.h"
#include "app/qt_backend.h"

int main(int argc, char** argv) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // An empty QT_QPA_PLATFORM counts as unset, whereas DISPLAY and WAYLAND_DISPLAY need only
    // exist.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !(platform && *platform)) {
        std::fprintf(stderr,
                     "vqconv: no display to open the window on (DISPLAY is not set).\n"
                     "Run it under a virtual X server instead:  xvfb-run -a %s\n",
                     argv[0]);
        return 1;
    }
    QApplication app(argc, argv);
    InstallJapaneseUi(app);
    QtBackend backend;
    vcl::SetBackend(&backend);
    vcl::InstallInterruptHandlers();
    Application->Title = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString();
    return WinMain();
}
