#include "cli/info.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/console.h"
#include "cli/usage.h"
#include "convert/messages.h"
#include "convert/refusals.h"
#include "formats/bitmap.h"
#include "formats/bytes.h"
#include "formats/quillon.h"
#include "formats/quillon_side_file.h"
#include "formats/raw.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// One file's description, kept twice: as JSON fields and as the lines a person reads.
struct Report {
    Json data;
    std::string kind;  // as a person reads it
    std::vector<std::pair<std::string, std::string>> lines;
    bool usable = false;

    void add(const char* key, const char* label, const Json& value, std::string shown) {
        data[key] = value;
        lines.emplace_back(label, std::move(shown));
    }
    void add(const char* key, const char* label, uint64_t value) {
        add(key, label, value, std::to_string(value));
    }
    void refuse(const std::string& message) {
        usable = false;
        data["refusal"] = message;
        lines.emplace_back("refused", message);
    }
};

// "whole", "short by 10 bytes", "3 bytes beyond": a found size against an expected one.
std::pair<const char*, std::string> sizeVerdict(uint64_t expected, uint64_t found) {
    if (found == expected) return {"whole", "whole"};
    if (found < expected) return {"short", "short by " + std::to_string(expected - found) + " bytes"};
    return {"beyond", std::to_string(found - expected) + " bytes beyond"};
}

void addSize(Report& r, const char* key, const char* label, uint64_t expected, uint64_t found) {
    auto [state, words] = sizeVerdict(expected, found);
    r.data[key] = {{"expected", expected}, {"found", found}, {"state", state}};
    r.lines.emplace_back(label, std::to_string(expected) + " bytes expected, " + std::to_string(found) +
                                    " found: " + words);
}

// Up to n bytes at offset as text: printable ASCII as it is, other bytes as \xNN, ending at
// the first zero byte.
std::string tagText(const uint8_t* bytes, size_t n) {
    std::string text;
    for (size_t i = 0; i < n && bytes[i] != 0; ++i) {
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

Report describeQuillon(const formats::InputFile& file) {
    Report r;
    r.kind = "Quillon file";
    r.data["kind"] = "quillon";
    auto header = formats::readQuillonHeader(file);
    if (!header) {
        r.add("file_bytes", "file size", file.size());
        r.refuse(uitext::reasonMessage(header.reason()));
        return r;
    }
    const formats::QuillonHeader& h = *header;
    uint8_t mark[sizeof formats::kQuillonMark - 1];
    const bool marked = file.readAt(0, mark, sizeof mark) && formats::hasQuillonMark(mark, sizeof mark);
    r.add("mark", "mark", marked, marked ? formats::kQuillonMark : "none (the conversions do not need it)");
    r.add("pixels", "pixels", h.pixelCount);
    r.add("lines", "lines", h.lineCount);
    r.add("sample_bits", "sample bits", h.sampleBits);
    r.add("channels", "channels", h.channelCount);
    const bool knownBits = formats::isQuillonSampleBits(h.sampleBits);
    const uint64_t foundBody = file.size() > formats::kQuillonHeaderSize ? file.size() - formats::kQuillonHeaderSize : 0;
    if (knownBits && file.size() >= formats::kQuillonHeaderSize) {
        addSize(r, "body_bytes", "body", formats::quillonFileSize(h) - formats::kQuillonHeaderSize, foundBody);
    } else if (knownBits) {
        r.data["body_bytes"] = {{"expected", formats::quillonFileSize(h) - formats::kQuillonHeaderSize},
                                {"found", 0},
                                {"state", "short"}};
        r.lines.emplace_back("body", "none: the file ends inside the " + std::to_string(formats::kQuillonHeaderSize) +
                                         "-byte header (" + std::to_string(file.size()) + " bytes)");
    } else {
        r.data["body_bytes"] = {{"expected", nullptr}, {"found", foundBody}, {"state", "unknown"}};
        r.lines.emplace_back("body", std::to_string(foundBody) + " bytes found; the size of a sample is unknown");
    }
    uint8_t tag[4];
    if (file.size() >= formats::kInterleaveTagOffset + sizeof tag && file.readAt(formats::kInterleaveTagOffset, tag, sizeof tag)) {
        std::string t = tagText(tag, sizeof tag);
        r.add("interleave", "interleave", t, t.empty() ? "(empty)" : t);
    } else {
        r.add("interleave", "interleave", nullptr, "(none: the file ends first)");
    }
    r.usable = true;
    if (formats::Status s = formats::checkQuillonBody(h, file.size()); !s) r.refuse(uitext::reasonMessage(s.reason()));
    return r;
}

// What an import of importBits bits per pixel says of a bitmap: nothing when it takes it, else
// its refusal.
std::string bitmapRefusal(const formats::InputFile& file, uint16_t importBits) {
    auto header = formats::readBitmapHeader(file);
    if (!header) return uitext::reasonMessage(header.reason());
    const char* refusal = conv::bitmapRefusal(*header, file.size(), importBits);
    return refusal ? refusal : "";
}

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
// whether each is grey (blue = green = red), and in index order (entry i is grey level i).
void addPalette(Report& r, const formats::InputFile& file, const formats::BitmapHeader& h) {
    if (h.bitCount > 8) {
        r.add("palette", "palette", nullptr, "none");
        return;
    }
    // The core header states no count, and its entries are blue, green, red without a fourth byte.
    const size_t entryBytes = h.core() ? 3 : 4;
    uint8_t used[4] = {};
    uint64_t stated = uint64_t(1) << h.bitCount;
    if (!h.core() && file.readAt(formats::kBitmapColoursUsedOffset, used, sizeof used) && formats::loadLE32(used) != 0)
        stated = formats::loadLE32(used);
    const uint64_t start = formats::kBitmapFileHeaderSize + uint64_t(h.infoHeaderSize);
    const uint64_t end = std::min<uint64_t>(file.size(), h.pixelDataOffset);
    const uint64_t held = std::min<uint64_t>({stated, end > start ? (end - start) / entryBytes : 0, 256});
    std::vector<uint8_t> entries(static_cast<size_t>(held) * entryBytes);
    if (held && !file.readAt(start, entries.data(), entries.size())) {
        r.add("palette", "palette", nullptr, "cannot be read");
        return;
    }
    bool grey = true, inOrder = true;
    for (size_t i = 0; i < held; ++i) {
        const uint8_t* e = &entries[i * entryBytes];  // blue, green, red
        grey = grey && e[0] == e[1] && e[1] == e[2];
        inOrder = inOrder && e[0] == i && e[1] == i && e[2] == i;
    }
    std::string shown = std::to_string(held) + " entries";
    if (held != stated) shown += " (" + std::to_string(stated) + " stated)";
    if (held == 0) shown = "none";
    else if (inOrder) shown += ", grey in index order";
    else if (grey) shown += ", grey, not in index order (the import keeps the indices)";
    else shown += ", colours (the import keeps the indices, not the colours)";
    r.add("palette", "palette", Json{{"stated", stated}, {"held", held}, {"grey", held > 0 && grey},
                                     {"grey_in_index_order", held > 0 && inOrder}},
          shown);
}

Report describeBitmap(const formats::InputFile& file) {
    Report r;
    r.kind = "bitmap";
    r.data["kind"] = "bitmap";
    auto header = formats::readBitmapHeader(file);
    if (header) {
        const formats::BitmapHeader& h = *header;
        r.add("width", "width", h.width, std::to_string(h.width));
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
        addPalette(r, file, h);
    } else {
        r.add("file_bytes", "file size", file.size());
    }
    // Usable when either import takes it.
    Json imports;
    for (uint16_t bits : {uint16_t(8), uint16_t(24)}) {
        const std::string refusal = bitmapRefusal(file, bits);
        const std::string name = "bmp" + std::to_string(bits);
        imports[name] = {{"takes", refusal.empty()}, {"refusal", refusal.empty() ? Json() : Json(refusal)}};
        r.lines.emplace_back(name + " import", refusal.empty() ? "takes it" : refusal);
        r.usable = r.usable || refusal.empty();
    }
    r.data["imports"] = imports;
    // For scripts, the refusal of the import its bit count is meant for.
    const bool for24 = header && header->bitCount == 24;
    r.data["refusal"] = r.usable ? Json() : imports[for24 ? "bmp24" : "bmp8"]["refusal"];
    return r;
}

Report describeRaw(const std::string& path, const formats::InputFile& file) {
    Report r;
    r.kind = "RAW data file";
    r.data["kind"] = "raw";
    r.add("header_file", "header file", formats::rawHeaderName(path), formats::rawHeaderName(path));
    auto header = formats::readRawHeader(path);
    if (!header) {
        r.add("data_bytes", "data", file.size(), std::to_string(file.size()) + " bytes");
        r.refuse(rawHeaderRefusal(path, header.reason()));
        return r;
    }
    const formats::RawHeader& h = *header;
    r.add("width", "width", h.width, std::to_string(h.width));
    r.add("height", "height", h.height, std::to_string(h.height));
    static const char* const kTypeWords[] = {"", "1-byte samples", "16-bit samples", "4-byte long samples",
                                             "32-bit samples"};
    r.add("data_type", "data type", h.dataType, std::to_string(h.dataType) + " (" + kTypeWords[h.dataType] + ")");
    const formats::Status size = formats::checkRawSize(h);
    if (size) {
        addSize(r, "data_bytes", "data", formats::rawDataSize(h), file.size());
    } else {
        r.add("data_bytes", "data", Json{{"expected", nullptr}, {"found", file.size()}, {"state", "unknown"}},
              std::to_string(file.size()) + " bytes found");
    }
    r.usable = true;
    if (const char* refusal = conv::rawRefusal(h, file.size())) r.refuse(refusal);
    return r;
}

// The value of one MDI item of the driver's record in a side file's text; empty when absent.
std::string recordedItem(const std::string& xml, const std::string& key) {
    const std::string open = "<MDI key=\"" + key + "\">";
    const size_t at = xml.find(open);
    if (at == std::string::npos) return {};
    const size_t end = xml.find('<', at + open.size());
    return end == std::string::npos ? std::string() : xml.substr(at + open.size(), end - at - open.size());
}

// The side file GDAL keeps beside a Quillon file, when there is one: what it records and whether
// it was written for these contents.
void addSideFile(Report& r, const std::string& path, const formats::InputFile& file) {
    const std::string name = formats::quillonSideFileName(path);
    auto side = formats::InputFile::open(name);
    if (!side) return;
    std::string xml(size_t(std::min<uint64_t>(side->size(), uint64_t(1) << 20)), '\0');
    if (!side->readAt(0, xml.data(), xml.size())) return;
    static const std::pair<const char*, const char*> kKinds[] = {
        {"<GeoTransform>", "georeferencing"}, {"<SRS", "coordinate system"}, {"<GCPList", "GCPs"},
        {"<NoDataValue", "nodata"}, {"<Description>", "band descriptions"}, {"<ColorInterp>", "colour interpretation"},
        {"<ColorTable", "colour table"}, {"STATISTICS_", "statistics"}, {"<Histograms", "histograms"}};
    Json records = Json::array();
    std::string shown;
    for (const auto& [tag, words] : kKinds) {
        if (xml.find(tag) == std::string::npos) continue;
        records.push_back(words);
        shown += std::string(shown.empty() ? "" : ", ") + words;
    }
    const std::string type = recordedItem(xml, "SAMPLE_TYPE");
    const std::string recorded = recordedItem(xml, "FINGERPRINT");
    formats::QuillonFingerprint print(file.size());
    std::vector<uint8_t> bytes;
    bool readable = true;
    for (const auto& range : print.ranges()) {
        bytes.resize(size_t(range.end - range.begin));
        if (!file.readAt(range.begin, bytes.data(), bytes.size())) readable = false;
        print.feed(range.begin, bytes.data(), bytes.size());
    }
    const bool matches = readable && !recorded.empty() && recorded == print.text();
    if (!type.empty()) shown += std::string(shown.empty() ? "" : ", ") + "samples as " + type;
    shown = name + (shown.empty() ? "" : ": " + shown) +
            (matches ? "; written for this file" : "; written for other contents: GDAL sets it aside");
    r.add("side_file", "side file",
          Json{{"name", name},
               {"records", records},
               {"sample_type", type.empty() ? Json() : Json(type)},
               {"matches", matches}},
          shown);
}

Report describe(const std::string& path) {
    auto file = formats::InputFile::open(path);
    Report r;
    if (!file) {
        r.kind = "cannot be opened";
        r.data["kind"] = nullptr;
        r.refuse(cannotOpenMessage(path, file.reason()));
    } else {
        switch (classify(path, *file)) {
        case FileKind::Quillon:
            r = describeQuillon(*file);
            addSideFile(r, path, *file);
            break;
        case FileKind::Bitmap: r = describeBitmap(*file); break;
        case FileKind::Raw: r = describeRaw(path, *file); break;
        }
    }
    Json data{{"file", path}};
    data.update(r.data);
    data["usable"] = r.usable;
    if (!data.contains("refusal")) data["refusal"] = nullptr;
    r.data = std::move(data);
    return r;
}

void print(const std::string& path, const Report& r) {
    PrintText(stdout, path + ": " + r.kind + "\n");
    constexpr size_t kLabelWidth = 16;
    for (const auto& [label, shown] : r.lines) {
        // A message of several lines keeps its lines, each under the first.
        std::string value = shown;
        for (size_t at = value.find('\n'); at != std::string::npos; at = value.find('\n', at + 1))
            value.insert(at + 1, std::string(2 + kLabelWidth, ' '));
        PrintText(stdout, "  " + label + std::string(label.size() < kLabelWidth ? kLabelWidth - label.size() : 0, ' ') +
                              value + "\n");
    }
}

}  // namespace

FileKind classify(const std::string& path, const formats::InputFile& file) {
    uint8_t start[8] = {};
    auto read = file.readSome(0, start, sizeof start);
    const size_t n = read ? *read : 0;
    if (formats::hasQuillonMark(start, n)) return FileKind::Quillon;
    if (n >= 2 && start[0] == 'B' && start[1] == 'M') return FileKind::Bitmap;
    if (formats::InputFile::open(formats::rawHeaderName(path))) return FileKind::Raw;
    return FileKind::Quillon;
}

std::string rawHeaderRefusal(const std::string& dataFileName, formats::Reason reason) {
    std::string refusal = cannotOpenMessage(formats::rawHeaderName(dataFileName), reason);
    if (reason == formats::Reason::RawHeaderUnreadable) {
        const std::string detail = rawHeaderFormDetail(dataFileName);
        if (!detail.empty()) refusal += "\n" + detail.substr(0, detail.size() - 1);  // without its last newline
    }
    return refusal;
}

int runInfo(const std::vector<std::string>& paths, bool json, bool quiet) {
    bool allUsable = true;
    for (size_t i = 0; i < paths.size(); ++i) {
        const Report r = describe(paths[i]);
        allUsable = allUsable && r.usable;
        if (quiet) continue;
        if (json) {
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
