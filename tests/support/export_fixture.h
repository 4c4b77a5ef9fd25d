#pragma once
// Quillon files for the export tests, with samples that tell where they came from, and a
// readable log of what the user saw.
#include <cstdint>
#include <string>
#include <vector>

#include "convert/messages.h"
#include "formats/bitmap.h"
#include "formats/file_io.h"
#include "formats/quillon.h"
#include "support/faults.h"
#include "support/support.h"

// Byte k (0 = first stored) of the sample of channel c, line j, column i. Neighbouring
// channels, lines, columns and the bytes of one sample all differ, so a swap, a flip or an
// interleave mistake changes the output.
inline uint8_t tellingByte(uint32_t c, uint32_t j, uint32_t i, uint32_t k) {
    return static_cast<uint8_t>(c * 97 + j * 29 + i * 5 + k * 61 + 7);
}

// A whole Quillon file: the header, then every line of every channel from tellingByte, written
// line by line and channel by channel as the file stores them.
inline Bytes quillonFile(const formats::QuillonHeader& h) {
    auto header = formats::makeQuillonHeader(h);
    Bytes file(header.begin(), header.end());
    for (uint32_t j = 0; j < h.lineCount; ++j)
        for (uint32_t c = 0; c < h.channelCount; ++c)
            for (uint32_t i = 0; i < h.pixelCount; ++i)
                for (uint32_t k = 0; k < h.sampleBits / 8; ++k) file.push_back(tellingByte(c, j, i, k));
    return file;
}

// Channel c's grey bitmap as the export must write it from quillonFile's samples: the bottom
// image line first, each row padded with zeros to a multiple of 4.
inline Bytes expectedBitmap(uint32_t width, uint32_t height, uint32_t c) {
    auto header = formats::makeGreyBitmapHeader(width, height);
    Bytes b(header.begin(), header.end());
    const uint32_t stride = (width + 3) / 4 * 4;
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t i = 0; i < width; ++i) b.push_back(tellingByte(c, height - 1 - r, i, 0));
        b.insert(b.end(), stride - width, 0);
    }
    return b;
}

// Channel c's RAW data file from quillonFile's samples: lines from the top, the bytes of each
// sample in reverse order.
inline Bytes expectedRaw(const formats::QuillonHeader& h, uint32_t c) {
    const uint32_t b = h.sampleBits / 8;
    Bytes out;
    for (uint32_t j = 0; j < h.lineCount; ++j)
        for (uint32_t i = 0; i < h.pixelCount; ++i)
            for (uint32_t k = b; k-- > 0;) out.push_back(tellingByte(c, j, i, k));
    return out;
}

// Its RAW header file, CR LF line ends.
inline std::string expectedRawHeaderText(const formats::QuillonHeader& h) {
    return std::to_string(h.pixelCount) + " width\r\n" + std::to_string(h.lineCount) + " height\r\n" +
           (h.sampleBits == 16 ? "2" : "4") + " data_type\r\n";
}

// One event of a scripted run (or one expected) as a line: "open TITLE | FILTER", "save TITLE |
// FILTER | EXT", "message TEXT", "error TEXT", "Max 6", "StepIt x6".
template <class Event>
std::string logLine(const Event& e) {
    using Kind = vcl::ScriptEvent::Kind;
    switch (e.kind) {
    case Kind::OpenDialog: return "open " + e.text + " | " + e.filter;
    case Kind::SaveDialog: return "save " + e.text + " | " + e.filter + " | " + e.defaultExt;
    case Kind::Message: return "message " + e.text;
    case Kind::Error: return "error " + e.text;
    case Kind::Question: return "question " + e.text;
    case Kind::Progress: break;
    }
    return e.text == "StepIt" ? "StepIt x" + std::to_string(e.value) : e.text + " " + std::to_string(e.value);
}

// The events of a scripted run, one line each.
inline std::vector<std::string> eventLog(const vcl::ScriptedBackend& backend) {
    std::vector<std::string> out;
    for (const auto& e : backend.events) out.push_back(logLine(e));
    return out;
}

// What an export shows up to its last save dialog, as eventLog writes it: the open dialog, the
// counts of the Quillon file, and `dialogs` save dialogs (8 bits: bitmaps; else RAW files).
inline const std::string kExportOpenLine = "open quillonファイルを開く | quillonファイル (*.qln) | *.qln";
inline std::vector<std::string> exportSaveLines(uint32_t sampleBits, size_t dialogs) {
    const std::string filter = sampleBits == 8 ? " | BMPファイル (*.bmp) | *.bmp | .bmp" : " | RAWファイル (*.*) | *.* | 0";
    std::vector<std::string> out;
    for (size_t k = 1; k <= dialogs; ++k) out.push_back("save " + uitext::exportSaveTitle(int(k)) + filter);
    return out;
}
inline std::vector<std::string> exportStartLines(const formats::QuillonHeader& h, size_t dialogs) {
    const std::string channels = std::to_string(h.channelCount);
    std::vector<std::string> out = {kExportOpenLine};
    if (h.sampleBits == 8) {
        out.push_back("message 画像データファイルは" + channels + "ファイルあります");
    } else {
        out.push_back("message ピクセル数は " + std::to_string(h.pixelCount) + " です。ライン数は " +
                      std::to_string(h.lineCount) + " です");
        out.push_back("message 画像データファイルは " + channels + " ファイルあります");
    }
    for (const auto& line : exportSaveLines(h.sampleBits, dialogs)) out.push_back(line);
    return out;
}

// A whole export of in.qln, a file of this shape, each channel written to the next name given;
// lines() is what the user saw of a run that finished.
struct ExportExample {
    ExportExample(const formats::QuillonHeader& shape, const std::vector<std::string>& outputs)
        : header(shape), quillon(quillonFile(shape)) {
        writeFile(dir / "in.qln", quillon);
        std::vector<std::optional<std::string>> answers = {dir / "in.qln"};
        for (const auto& name : outputs) answers.push_back(dir / name);
        s.click(s.form().Button4, answers);
    }
    std::vector<std::string> finishedLines() const {
        std::vector<std::string> out = exportStartLines(header, header.channelCount);
        for (const auto& e : finishedEvents(static_cast<long long>(header.lineCount) * header.channelCount))
            out.push_back(logLine(e));
        return out;
    }
    formats::QuillonHeader header;
    TempDir dir;
    Bytes quillon;
    ScriptedForm s;
};
