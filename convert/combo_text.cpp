/*
 * Reads typed combo text strictly: blanks at the ends are dropped, the rest must fit one accepted
 * form in full, and anything else gives 0 or Unknown, not an error.
 */
#include "convert/combo_text.h"

#include <cctype>
#include <utility>

#include "formats/quillon.h"

namespace conv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

std::string lowered(std::string text) {
    // Through unsigned char, because tolower is undefined for a negative char, such as a byte of
    // Japanese text may be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

int channelCountFromText(const std::string& text) {
    const std::string digits = trimmed(text);
    // Two digits at most keep n within 99, so it cannot overflow below.
    if (digits.empty() || digits.size() > 2 || digits[0] == '0') return 0;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n <= static_cast<int>(formats::kMostChannels) ? n : 0;
}

ByteOrder byteOrderFromText(const std::string& text) {
    const std::string t = lowered(trimmed(text));
    const std::string last = "endian";
    for (auto [first, order] : {std::pair{std::string("little"), ByteOrder::Little}, {std::string("big"), ByteOrder::Big}}) {
        // The length is tested first: on shorter text the subtractions here and below would wrap
        // around.
        if (t.size() < first.size() + last.size() || t.compare(0, first.size(), first) != 0 ||
            t.compare(t.size() - last.size(), last.size(), last) != 0)
            continue;
        // Between the words: nothing, blanks, or a hyphen.
        const std::string between = t.substr(first.size(), t.size() - first.size() - last.size());
        size_t hyphens = 0;
        bool onlySeparators = true;
        for (char c : between) {
            hyphens += c == '-';
            onlySeparators = onlySeparators && (isBlank(c) || c == '-');
        }
        // "big - endian" passes with one hyphen among blanks; "big--endian" has two and ends as
        // Unknown.
        if (onlySeparators && hyphens <= 1) return order;
    }
    return ByteOrder::Unknown;
}

}  // namespace conv
