#pragma once
// The hidden names the file layer gives files beside an output: a temporary waiting for its
// name, an older file's second name, a commit's record. Each is ".vqc" followed by ten letters
// and digits 2-7, in the output's folder (ls -a shows it). Whatever makes such a name or looks
// for one goes through here.
#include <cstdint>
#include <string>

namespace formats {

inline constexpr char kHiddenNamePrefix[] = ".vqc";

// The hidden name in path's folder that bits spell (five bits a character, from the lowest):
// each file layer draws the bits, at random, and tries again while the name is taken.
std::string hiddenNameBeside(const std::string& path, uint64_t bits);

// Whether the last component of name is a hidden name of ours.
bool isHiddenName(const std::string& name);

}  // namespace formats
