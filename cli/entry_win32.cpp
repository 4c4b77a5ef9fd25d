// The Windows entry: arguments arrive in UTF-16 (any name the file system holds, whatever the
// code page) and go on in UTF-8. Output stays byte for byte what the Linux program writes: no
// LF to CR LF translation when it goes to a pipe or file.
#include <fcntl.h>
#include <io.h>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_main.h"
#include "formats/wide.h"

int wmain(int argc, wchar_t** argv) {
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(formats::narrow(argv[i]));
    std::vector<char*> pointers;
    for (auto& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return CliMain(argc, pointers.data());
}
