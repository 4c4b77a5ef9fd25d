// Another program committing into a folder, as far as the folder's lock goes: takes the lock of
// the folder named by its argument (spelt as given) through the file layer, as a conversion's
// commit does, says "1" on standard output once it holds it ("0" when it cannot), and keeps it
// until its standard input ends.
#include <windows.h>

#include "formats/sys_file.h"
#include "formats/wide.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    namespace sys = formats::sys;
    formats::FileId id;
    auto lock = sys::openFolderLock(formats::narrow(argv[1]), id);
    const bool held = lock && sys::tryLockFolder(*lock) == sys::LockTry::Taken;
    DWORD n = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), held ? "1" : "0", 1, &n, nullptr);
    char c;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n > 0) {
    }
    if (lock) sys::unlockFolder(*lock);
    return held ? 0 : 1;
}
