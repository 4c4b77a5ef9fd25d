/*
 * Hands back WinMain's result unchanged; including windows.h here would bring in a clashing
 * declaration.
 */
#include "app/win32_program.h"

#include "app/WinMain.h"

int RunProgram() { return WinMain(); }
