#pragma once
// The program's entry after the run-time has started: returns the process's exit code.
int WinMain();
