#include "cli/usage.h"

#include "cli/commands.h"
#include "cli/console.h"

#include <algorithm>
#include <cstdio>


namespace cli {

namespace {

// How every conversion ends: below the usage and below each conversion's options, wrapped
// where it stands; what interrupts one is the console layer's to say.
std::string conversionStatus() {
    return std::string("Names are taken as given (no extension is added). Exit status: 0 converted, 1 refused or "
                       "failed (nothing is left behind), 2 wrong usage, 3 failed part way with some names not "
                       "given back their older files (each named on stderr, with where its older file is), ") +
           InterruptStatusText();
}

// Words to lines of at most 88 characters, each newline-ended.
std::string wrapped(const std::string& words) {
    constexpr size_t kWidth = 88;
    std::string text, line;
    size_t from = 0;
    while (from < words.size()) {
        size_t end = words.find(' ', from);
        if (end == std::string::npos) end = words.size();
        const std::string word = words.substr(from, end - from);
        if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
            text += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        from = end + 1;
    }
    return text + line + "\n";
}

// text with each "\n" in it followed by indent blanks.
std::string indented(const std::string& text, size_t indent) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '\n') out.append(indent, ' ');
    }
    return out;
}

// "  NAME" padded to width, or on a line of its own when it does not fit.
std::string column(const std::string& name, size_t width) {
    const std::string head = "  " + name;
    return head.size() < width ? head + std::string(width - head.size(), ' ') : head + "\n" + std::string(width, ' ');
}

}  // namespace

// GNU's layout ("Usage:", "  or:", a list of commands), which help2man turns into the man
// page's synopsis and a list without reflowing it.
std::string usage() {
    size_t nameWidth = 0;  // the synopses line up after the longest name
    for (const Command& c : commands()) nameWidth = std::max(nameWidth, std::string(c.name).size());
    std::string text;
    for (const Command& c : commands()) {
        const std::string name = c.name;
        text += std::string(text.empty() ? "Usage: " : "  or:  ") + "vqconv-cli " + name +
                std::string(nameWidth - name.size(), ' ') + " " + c.synopsis + "\n";
    }
    text += "  or:  vqconv-cli --help | --version\n"
            "  or:  vqconv-cli COMMAND --help\n"
            "\n"
            "Commands:\n";
    for (const Command& c : commands()) text += column(c.name, 11) + indented(c.summary, 11) + "\n";
    return text + "\n" + wrapped("COMMAND --help gives one command's options. " + conversionStatus());
}

std::string programHelp() {
    return "vqconv-cli: convert between per-channel bitmaps or RAW files and Quillon files.\n\n" + usage();
}

std::string commandHelp(const Command& c) {
    constexpr size_t kOptionWidth = 20;
    std::string text = std::string("Usage: vqconv-cli ") + c.name + " " + c.synopsis + "\n\n" + c.about + "\nOptions:\n";
    for (const OptionHelp& o : c.optionHelp) text += column(o.option, kOptionWidth) + indented(o.text, kOptionWidth) + "\n";
    text += column("-h, --help", kOptionWidth) + "show this help and exit\n";
    return text + "\n" + (c.closing ? std::string(c.closing) : wrapped(conversionStatus()));
}

int usageError(const std::string& message) {
    PrintText(stderr, "vqconv-cli: " + message + "\n\n" + usage());
    return kUsageError;
}

}  // namespace cli
