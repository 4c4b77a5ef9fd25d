#include "cli/refusals.h"

#include "convert/messages.h"
#include "formats/raw.h"

namespace cli {

namespace {

// The lines below the refusal of an unreadable header file for a fault found in it.
std::string formDetail(const std::string& name, const formats::RawHeaderFormFault& fault) {
    static const char* const kEntries[] = {"width", "height", "data type"};
    static const char* const kExamples[] = {"640 width", "480 height", "2 data_type"};
    const std::string entry = std::string(kEntries[fault.entry]) + ", as in \"" + kExamples[fault.entry] + "\"";
    std::string where;
    if (fault.ended) {
        where = name + " ends before the line of the " + entry;
    } else {
        // The line as it was found, in plain characters: it may hold any bytes.
        std::string shown;
        for (char c : fault.text) shown += c >= 0x20 && c < 0x7f ? c : '?';
        where = name + ", line " + std::to_string(fault.line) + ": \"" + shown +
                "\" is not a number and one word (the " + entry + ")";
    }
    return "vqconv-cli: " + where +
           "\nvqconv-cli: a RAW header file holds three lines, each a number and one word: \"640 width\",\n"
           "  \"480 height\", \"2 data_type\" (2: 16-bit samples, 4: 32-bit), with CR LF or LF line ends\n";
}

}  // namespace

RefusalText cannotOpen(const std::string& path, formats::Reason reason) {
    if (reason == formats::Reason::CannotOpen)
        return {formats::Reason::InputUnopened,
                std::string(uitext::reasonMessage(formats::Reason::InputUnopened)) + ": " + path};
    return {reason, uitext::reasonMessage(reason)};
}

std::string rawHeaderFormDetail(const std::string& dataFileName) {
    auto fault = formats::readRawHeaderFormFault(dataFileName);
    if (!fault || !fault->found) return {};
    return formDetail(formats::rawHeaderName(dataFileName), *fault);
}

RefusalText rawHeaderRefusal(const formats::RawDescription& raw) {
    RefusalText refusal = cannotOpen(raw.headerFile, raw.header.reason());
    if (raw.formFault) {
        const std::string detail = formDetail(raw.headerFile, *raw.formFault);
        // Without its last newline. (Appended, not added to a literal: GCC's -Wrestrict takes
        // that for an overlap.)
        refusal.message.append("\n").append(detail, 0, detail.size() - 1);
    }
    return refusal;
}

}  // namespace cli
