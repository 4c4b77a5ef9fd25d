#pragma once
// The window as the program starts it, for the tests that look at it: Japanese dialogs, the Qt
// backend, the form created, built and shown.
#include <QApplication>

#include "app/qt/qt_backend.h"
#include "form/Unit109.h"

inline QWidget* ShowMainWindow(QtBackend*& backend) {
    InstallJapaneseUi(*qApp);
    backend = new QtBackend;
    vcl::SetBackend(backend);
    Application->Title = "vqconv";
    Application->Initialize();
    Application->CreateForm(Form109);
    QWidget* window = backend->BuildWindow(*Form109);
    window->show();
    return window;
}
