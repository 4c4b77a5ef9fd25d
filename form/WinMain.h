#pragma once
// The program's entry after the run-time has started: returns the process's exit code. In a
// namespace of its own so the Windows entry can call it beside the Windows headers' WinMain.
namespace vqconv {
int WinMain();
}  // namespace vqconv
