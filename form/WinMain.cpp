#include "form/WinMain.h"

#include "form/Unit109.h"

// The program proper: create the window and run until it is closed. An error that escapes is
// shown, and the program still ends normally.
int vqconv::WinMain() {
    try {
        Application->Initialize();
        Application->CreateForm(Form109);
        Application->Run();
    } catch (const Exception& e) {
        Application->ShowException(&e);
    } catch (...) {
        try {
            throw Exception("");
        } catch (const Exception& e) {
            Application->ShowException(&e);
        }
    }
    return 0;
}
