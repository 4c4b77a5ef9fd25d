#include "cli/refusals.h"

#include "convert/messages.h"
#include "formats/raw.h"

namespace cli {

namespace {

// The lines below the refusal of an unreadable header file for a fault found in it.
std::string formDetail(const std::string& name, const formats::RawHeaderFormFault& fault) {
    return uitext::rawHeaderFormDetail(name, fault, "vqconv-cli: ");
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
