#pragma once
// The command line proper, after the platform's entry has turned the arguments into UTF-8.
int CliMain(int argc, char** argv);
