#pragma once
// The program proper (WinMain in app/WinMain.cpp), for wWinMain, which cannot name it beside
// the Windows headers' own WinMain.
int RunProgram();
