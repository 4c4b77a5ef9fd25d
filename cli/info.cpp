/*
 * Turns each path into a Report and prints it as aligned lines or as one JSON object. describe()
 * opens the file, has formats::describe settle its kind and passes the result to the report
 * function for that kind; a Quillon file then also gets rows for its GDAL side file and overviews.
 * The report functions fill JSON fields and readable lines side by side, so a new fact has to go
 * into both. The usable flag they set goes into the JSON and, taken over the paths together,
 * decides the exit status.
 */
#include "cli/info.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/refusals.h"
#include "cli/usage.h"
#include "convert/messages.h"
#include "formats/describe.h"
#include "formats/quillon_side_file.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// Beside a refusal's Japanese text, for scripts: its identifier and English words (null for none).
void addReason(Json& data, const formats::Reason* reason) {
    data["reason"] = reason ? Json(formats::reasonText(*reason).identifier) : Json();
    data["english"] = reason ? Json(formats::reasonText(*reason).english) : Json();
}

// One file's description, kept twice: as JSON fields and as the lines a person reads.
struct Report {
    // An ordered_json keeps the order of insertion, so the order of the add calls is the order of
    // the fields scripts see.
    Json data;
    std::string kind;  // as a person reads it
    std::vector<std::pair<std::string, std::string>> lines;
    bool usable = false;

    // A key added twice is overwritten in the JSON but leaves two readable lines, so each report
    // path adds a key once.
    void add(const char* key, const char* label, const Json& value, std::string shown) {
        data[key] = value;
        lines.emplace_back(label, std::move(shown));
    }
    void add(const char* key, const char* label, uint64_t value) {
        add(key, label, value, std::to_string(value));
    }
    // Clears usable, so a report function that sets usable to true must do so before it refuses.
    // The "refusal" key set here is also what describe() looks for before it fills in nulls.
    void refuse(formats::Reason reason, const std::string& message) {
        usable = false;
        data["refusal"] = message;
        addReason(data, &reason);
        lines.emplace_back("refused", message);
    }
    void refuse(formats::Reason reason) { refuse(reason, uitext::reasonMessage(reason)); }
    void refuse(const RefusalText& refusal) { refuse(refusal.reason, refusal.message); }
};

// A size found against the size expected: "whole", "short by 10 bytes", "3 bytes beyond".
void addSize(Report& r, const char* key, const char* label, const formats::SizeCheck& size) {
    // A state other than Whole or Short is worded as beyond, so callers handle Unknown before they
    // come here. The state also picks the order of subtraction, which keeps the difference
    // positive: 100 expected and 90 found gives "short by 10 bytes", 103 found gives "3 bytes
    // beyond".
    const bool whole = size.state == formats::SizeState::Whole, isShort = size.state == formats::SizeState::Short;
    const char* state = whole ? "whole" : isShort ? "short" : "beyond";
    const std::string words = whole     ? "whole"
                              : isShort ? "short by " + std::to_string(size.expected - size.found) + " bytes"
                                        : std::to_string(size.found - size.expected) + " bytes beyond";
    r.data[key] = {{"expected", size.expected}, {"found", size.found}, {"state", state}};
    r.lines.emplace_back(label, std::to_string(size.expected) + " bytes expected, " + std::to_string(size.found) +
                                    " found: " + words);
}

// Up to n bytes at offset as text: printable ASCII as it is, other bytes as \xNN, ending at
// the first zero byte.
std::string tagText(const uint8_t* bytes, size_t n) {
    std::string text;
    for (size_t i = 0; i < n && bytes[i] != 0; ++i) {
        // The backslash is escaped too, as \x5C, so a backslash in the result marks an escape and
        // cannot be mistaken for a byte of the tag. The bytes 42 49 0A 00 give BI\x0A: the line
        // feed is escaped and the zero byte ends the text.
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '\\') {
            text += static_cast<char>(bytes[i]);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", bytes[i]);
            text += escaped;
        }
    }
    return text;
}

// A file whose header could not be described gets only its size and the refusal. Otherwise the
// header fields are listed even when the conversions refuse the file, so that the reader can see
// what led to the refusal.
Report reportQuillon(const formats::Expected<formats::QuillonDescription>& described, uint64_t fileSize) {
    Report r;
    r.kind = "Quillon file";
    r.data["kind"] = "quillon";
    if (!described) {
        r.add("file_bytes", "file size", fileSize);
        r.refuse(described.reason());
        return r;
    }
    const formats::QuillonDescription& d = *described;
    const formats::QuillonHeader& h = d.header;
    r.add("mark", "mark", d.marked, d.marked ? formats::kQuillonMark : "none (the conversions do not need it)");
    r.add("pixels", "pixels", h.pixelCount);
    r.add("lines", "lines", h.lineCount);
    r.add("sample_bits", "sample bits", h.sampleBits);
    r.add("channels", "channels", h.channelCount);
    // With no known sample size there is no expected length, so the JSON holds null for it instead
    // of a number a script might compare. This has to be tested before addSize, which has no
    // wording for Unknown.
    if (d.body.state == formats::SizeState::Unknown) {
        r.data["body_bytes"] = {{"expected", nullptr}, {"found", d.body.found}, {"state", "unknown"}};
        r.lines.emplace_back("body", std::to_string(d.body.found) + " bytes found; the size of a sample is unknown");
    } else if (d.endsInsideHeader) {
        r.data["body_bytes"] = {{"expected", d.body.expected}, {"found", 0}, {"state", "short"}};
        r.lines.emplace_back("body", "none: the file ends inside the " + std::to_string(formats::kQuillonHeaderSize) +
                                         "-byte header (" + std::to_string(d.fileSize) + " bytes)");
    } else {
        addSize(r, "body_bytes", "body", d.body);
    }
    // Three cases stay apart: a tag with text, a tag that starts with a zero byte (an empty string
    // in JSON, "(empty)" for a person) and a file that ends before the tag (null).
    if (d.hasInterleaveTag) {
        std::string t = tagText(d.interleaveTag.data(), d.interleaveTag.size());
        r.add("interleave", "interleave", t, t.empty() ? "(empty)" : t);
    } else {
        r.add("interleave", "interleave", nullptr, "(none: the file ends first)");
    }
    // Set first because refuse() takes it back: a file that can be described but not converted
    // ends up with its fields, a refusal and usable false.
    r.usable = true;
    if (!d.conversions) r.refuse(d.conversions.reason());
    return r;
}

// The words are for the readable line only, where they follow the number, as in "3 (bit fields)";
// the JSON carries the number alone, so an unknown code is still reported exactly.
const char* compressionName(uint32_t compression) {
    switch (compression) {
    case 0: return "none";
    case 1: return "RLE8";
    case 2: return "RLE4";
    case 3: return "bit fields";
    case 4: return "JPEG";
    case 5: return "PNG";
    case 6: return "alpha bit fields";
    default: return "unknown";
    }
}

// The palette of a bitmap of up to 8 bits per pixel: how many entries it states and holds, and
// whether they are grey and in index order.
void addPalette(Report& r, const formats::BitmapPalette& p) {
    // No palette and an unreadable one are both null in the JSON; only the readable line tells
    // them apart.
    if (!p.present) {
        r.add("palette", "palette", nullptr, "none");
        return;
    }
    if (!p.readable) {
        r.add("palette", "palette", nullptr, "cannot be read");
        return;
    }
    std::string shown = std::to_string(p.held) + " entries";
    if (p.held != p.stated) shown += " (" + std::to_string(p.stated) + " stated)";
    // No entries held replaces the whole text, even if the header states some. After that inOrder
    // is tested before grey, as it is the narrower case. With 16 held of 256 stated, in order, the
    // line reads "16 entries (256 stated), grey in index order".
    if (p.held == 0) shown = "none";
    else if (p.inOrder) shown += ", grey in index order";
    else if (p.grey) shown += ", grey, not in index order (the import keeps the indices)";
    else shown += ", colours (the import keeps the indices, not the colours)";
    r.add("palette", "palette", Json{{"stated", p.stated}, {"held", p.held}, {"grey", p.grey},
                                     {"grey_in_index_order", p.inOrder}},
          shown);
}


Report reportBitmap(const formats::BitmapDescription& d) {
    Report r;
    r.kind = "bitmap";
    r.data["kind"] = "bitmap";
    if (d.header) {
        const formats::BitmapHeader& h = d.header.value();
        // Passed with their own text because the shorter add takes a uint64_t, in which a negative
        // value would turn into a huge one.
        r.add("width", "width", h.width, std::to_string(h.width));
        // The stored height can be negative, which marks rows running top-down, so the line count
        // is shown here and the sign is reported separately under "rows".
        r.add("height", "height", h.lineCount(), std::to_string(h.lineCount()));
        r.add("bit_count", "bit count", h.bitCount);
        r.add("rows", "rows", h.height < 0 ? "top-down" : "bottom-up", h.height < 0 ? "top-down" : "bottom-up");
        r.add("compression", "compression", h.compression,
              h.core() ? std::string("none (the core header has no such field)")
                       : std::to_string(h.compression) + " (" + compressionName(h.compression) + ")");
        r.add("info_header_bytes", "info header", h.infoHeaderSize,
              std::to_string(h.infoHeaderSize) + " bytes" +
                  (h.core() ? " (OS/2 core header: 16-bit width and height, 3-byte palette entries)" : ""));
        r.add("pixel_data_offset", "pixel data at", h.pixelDataOffset);
        addPalette(r, d.palette);
    } else {
        r.add("file_bytes", "file size", d.fileSize);
    }
    // Usable when either import takes it.
    Json imports;
    // Both imports are asked about the same file and each verdict is kept under its own name,
    // "bmp8" and "bmp24". The refusals go to the readable lines here and not through refuse(),
    // since one import turning the file down does not make it unusable.
    for (uint16_t bits : {uint16_t(8), uint16_t(24)}) {
        const formats::Status& verdict = d.import(bits);
        const std::string name = "bmp" + std::to_string(bits);
        // CannotOpen merely fills the variable when the import takes the file; in that case
        // neither the text nor addReason uses it.
        const formats::Reason reason = verdict ? formats::Reason::CannotOpen : verdict.reason();
        const std::string refusal = verdict ? "" : uitext::reasonMessage(reason);
        Json& import = imports[name];
        import = {{"takes", verdict.ok()}, {"refusal", verdict ? Json() : Json(refusal)}};
        addReason(import, verdict ? nullptr : &reason);
        r.lines.emplace_back(name + " import", verdict ? "takes it" : refusal);
        r.usable = r.usable || verdict.ok();
    }
    r.data["imports"] = imports;
    // For scripts, the refusal of the import its bit count is meant for.
    const bool for24 = d.header && d.header.value().bitCount == 24;
    // A file that neither import takes still needs one top-level refusal. A bit count of 24 picks
    // that of bmp24; other counts, and a bitmap whose header could not be read, pick that of bmp8.
    const Json& meant = imports[for24 ? "bmp24" : "bmp8"];
    r.data["refusal"] = r.usable ? Json() : meant["refusal"];
    r.data["reason"] = r.usable ? Json() : meant["reason"];
    r.data["english"] = r.usable ? Json() : meant["english"];
    return r;
}

Report reportRaw(const formats::RawDescription& d) {
    Report r;
    r.kind = "RAW data file";
    r.data["kind"] = "raw";
    r.add("header_file", "header file", d.headerFile, d.headerFile);
    if (!d.header) {
        r.add("data_bytes", "data", d.dataBytes, std::to_string(d.dataBytes) + " bytes");
        // This refusal can run over several lines when a fault was found in the header file's
        // form; print() indents the later ones.
        r.refuse(rawHeaderRefusal(d));
        return r;
    }
    const formats::RawHeader& h = d.header.value();
    r.add("width", "width", h.width, std::to_string(h.width));
    r.add("height", "height", h.height, std::to_string(h.height));
    // Indexed by the header's data type, with an empty entry at 0 so that type 1 lands on the
    // first wording. A new type needs its words added at the matching place.
    static const char* const kTypeWords[] = {"", "1-byte samples", "16-bit samples", "4-byte long samples",
                                             "32-bit samples"};
    r.add("data_type", "data type", h.dataType, std::to_string(h.dataType) + " (" + kTypeWords[h.dataType] + ")");
    if (d.data.state != formats::SizeState::Unknown) {
        addSize(r, "data_bytes", "data", d.data);
    } else {
        r.add("data_bytes", "data", Json{{"expected", nullptr}, {"found", d.dataBytes}, {"state", "unknown"}},
              std::to_string(d.dataBytes) + " bytes found");
    }
    r.usable = true;
    if (!d.import) r.refuse(d.import.reason());
    return r;
}

// How the side file beside a Quillon file is found, through the converter's file layer.
formats::SideFileLook lookAtSideFile(const std::string& name, const std::optional<formats::FileIdentity>& quillon) {
    using State = formats::SideFileLook::State;
    // Returned untouched when nothing lies at the name, so the default state of a SideFileLook
    // stands for that case.
    formats::SideFileLook look;
    std::string why;
    switch (formats::pathKind(name, why)) {
    case formats::PathKind::None: return look;
    case formats::PathKind::Folder: look.state = State::Folder; return look;
    case formats::PathKind::Other: look.state = State::NotAFile; return look;
    case formats::PathKind::Unknown: look.state = State::Unreadable; look.why = why; return look;
    case formats::PathKind::File: break;
    }
    auto side = formats::InputFile::open(name);
    if (!side) {
        look.state = State::Unreadable;
        look.why = std::strerror(errno);
        // An errno of 0 would give words that describe no error, so a plain sentence takes their
        // place.
        if (errno == 0) look.why = "it cannot be opened";
        return look;
    }
    // Checked before the text is taken, so an oversized file is turned away on its size alone. The
    // ownership check comes next and also ends the look before any text is read here.
    if (side->size() > formats::kMaxSideFileBytes) {
        look.state = State::TooLarge;
        return look;
    }
    if (formats::sideFileOfAnotherUser(name, quillon, look)) return look;
    formats::takeSideFileText(look, side->size(), [&](char* buffer, size_t n) { return bool(side->readAt(0, buffer, n)); });
    return look;
}

// Adapts InputFile to the reader callback that fingerprintOfFile expects. It serves both the
// Quillon file and its overviews, so the two fingerprints are made the same way.
std::optional<std::string> fingerprintOfInput(const formats::InputFile& file) {
    return formats::fingerprintOfFile(file.size(), [&file](uint64_t at, uint8_t* buffer, size_t n) {
        return bool(file.readAt(at, buffer, n));
    });
}

// The side file GDAL keeps beside a Quillon file, and its overviews, when there are: what the
// side file records and the verdict the driver gives on both (the same reader and judge).
void addSideFile(Report& r, const std::string& path, const formats::InputFile& file) {
    const std::string name = formats::quillonSideFileName(path);
    const auto identity = formats::identityOfPath(path);
    // The fingerprint is passed as a function, so the file's contents are read for it only if the
    // judge calls that function.
    const formats::SideFileVerdict verdict =
        formats::judgeSideFile(lookAtSideFile(name, identity), identity, [&file]() { return fingerprintOfInput(file); });
    using Kind = formats::SideFileVerdict::Kind;
    // An absent side file adds no row, and neither this row nor the one for overviews changes
    // whether the file counts as usable.
    if (verdict.kind != Kind::Absent) {
        Json records = Json::array();
        std::string shown;
        for (const std::string& words : verdict.record.kinds) {
            records.push_back(words);
            shown += std::string(shown.empty() ? "" : ", ") + words;
        }
        const std::string& type = verdict.record.sampleType;
        if (!type.empty()) shown += std::string(shown.empty() ? "" : ", ") + "samples as " + type;
        // Indexed by the numeric value of the verdict's kind, so these words must stay in the
        // order of the Kind enumerators.
        static const char* const kStates[] = {"absent", "current", "stale", "unrecorded", "unusable"};
        const bool used = verdict.kind == Kind::Current;
        shown = name + (shown.empty() ? "" : ": " + shown) + "; " + formats::sideFileVerdictWords(verdict) +
                (used ? "" : verdict.kind == Kind::Unusable ? " (GDAL does not use it, and does not write over it)"
                                                            : " (GDAL does not use it)");
        r.add("side_file", "side file",
              Json{{"name", name},
                   {"state", kStates[int(verdict.kind)]},
                   {"why", verdict.why.empty() ? Json() : Json(verdict.why)},
                   {"records", records},
                   {"sample_type", type.empty() ? Json() : Json(type)},
                   {"matches", used}},
              shown);
    }
    const std::string overviews = formats::quillonOverviewName(path);
    std::string why;
    if (formats::pathKind(overviews, why) == formats::PathKind::None) return;
    bool current = false;
    // Only a current side file can vouch for the overviews. With an absent or stale one they are
    // still listed, as something exists under their name, but with "matches" false and without
    // being opened here.
    if (verdict.kind == Kind::Current) {
        current = formats::overviewsCurrent(verdict.record, formats::identityOfPath(overviews), [&overviews]() {
            auto ovr = formats::InputFile::open(overviews);
            return ovr ? fingerprintOfInput(*ovr) : std::nullopt;
        });
    }
    r.add("overviews", "overviews", Json{{"name", overviews}, {"matches", current}},
          overviews + (current ? "; built for this file"
                               : "; set aside: no current side file records them as built for this file "
                                 "(GDAL does not use them)"));
}

Report describe(const std::string& path) {
    auto file = formats::InputFile::open(path);
    Report r;
    if (!file) {
        r.kind = "cannot be opened";
        r.data["kind"] = nullptr;
        r.refuse(cannotOpen(path, file.reason()));
    } else {
        const formats::Description d = formats::describe(path, *file);
        switch (d.kind) {
        case formats::FileKind::Quillon:
            // The report is assigned as a whole, so the side file rows have to be added after it
            // or they would be lost.
            r = reportQuillon(d.quillon, file->size());
            addSideFile(r, path, *file);
            break;
        case formats::FileKind::Bitmap: r = reportBitmap(d.bitmap); break;
        case formats::FileKind::Raw: r = reportRaw(d.raw); break;
        }
    }
    // Started afresh so that "file" comes first; the report's own fields follow and "usable" comes
    // after them.
    Json data{{"file", path}};
    data.update(r.data);
    data["usable"] = r.usable;
    // Gives accepted files the same three keys, as nulls, so scripts can read refusal, reason and
    // english without testing for them. Bitmaps have set theirs already.
    if (!data.contains("refusal")) {
        data["refusal"] = nullptr;
        addReason(data, nullptr);
    }
    r.data = std::move(data);
    return r;
}

void print(const std::string& path, const Report& r) {
    PrintText(stdout, path + ": " + r.kind + "\n");
    constexpr size_t kLabelWidth = 16;
    for (const auto& [label, shown] : r.lines) {
        // A message of several lines keeps its lines, each under the first.
        std::string value = shown;
        // Later lines are indented by 18 spaces, 2 for the margin and 16 for the label, to stand
        // under the first. The search goes on just past each newline, and the inserted spaces hold
        // none, so the loop ends.
        for (size_t at = value.find('\n'); at != std::string::npos; at = value.find('\n', at + 1))
            value.insert(at + 1, std::string(2 + kLabelWidth, ' '));
        // The comparison guards the unsigned subtraction: a label of 16 characters or more gets no
        // padding instead of a wrapped, enormous count.
        PrintText(stdout, "  " + label + std::string(label.size() < kLabelWidth ? kLabelWidth - label.size() : 0, ' ') +
                              value + "\n");
    }
}

}  // namespace

// A file that fails does not stop the ones after it. With quiet each file is still described in
// full, since the exit status depends on it.
int runInfo(const std::vector<std::string>& paths, bool json, bool quiet) {
    bool allUsable = true;
    for (size_t i = 0; i < paths.size(); ++i) {
        const Report r = describe(paths[i]);
        allUsable = allUsable && r.usable;
        if (quiet) continue;
        if (json) {
            // An indent of -1 keeps each object on one line. A path or message that is not valid
            // UTF-8 would make dump throw by default; replace puts U+FFFD in its place, so such a
            // name is shown but not byte for byte.
            PrintText(stdout, r.data.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
        } else {
            if (i > 0) PrintText(stdout, "\n");
            print(paths[i], r);
        }
    }
    std::fflush(stdout);
    return allUsable ? kConverted : kFailed;
}

}  // namespace cli
