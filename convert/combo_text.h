#pragma once
// What the window's combo texts mean. The boxes accept typed text, so besides their items a
// number typed without the leading blank, or a byte order in other case or spacing, is read as
// the item it names; every front end goes through here.
#include <string>

namespace conv {

enum class ByteOrder { Unknown, Little, Big };

// " 1" .. " 12", and the same numbers with other blanks around them ("2", " 2 "): 1..12.
// Any other text (no digits, a sign, a leading zero, out of range): 0.
int channelCountFromText(const std::string& text);

// " Little Endian" / " Big Endian", in any case, with any blanks around or between the words
// or a hyphen between them ("big endian", "Big-Endian"); any other text: Unknown.
ByteOrder byteOrderFromText(const std::string& text);

}  // namespace conv
