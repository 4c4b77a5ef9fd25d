// The Windows entry of the window: the common controls, the Win32 backend, and the program
// proper (vqconv::WinMain, shared with the Linux window).
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "app/win32/win32_backend.h"
#include "form/WinMain.h"
#include "formats/path_names.h"
#include "formats/wide.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    Win32Backend backend(instance);
    vcl::SetBackend(&backend);
    // The application's title is the program file's name, as the VCL makes it.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    Application->Title = formats::withExtension(formats::baseNameOf(formats::narrow(path)), "");
    int code = vqconv::WinMain();
    vcl::SetBackend(nullptr);
    return code;
}
