#pragma once
// Quillon files for the export tests, with samples that tell where they came from, and a
// readable log of what the user saw.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/file_io.h"
#include "formats/quillon.h"
#include "support/support.h"

// Byte k (0 = first stored) of the sample of channel c, line j, column i. Neighbouring
// channels, lines, columns and the bytes of one sample all differ, so a swap, a flip or an
// interleave mistake changes the output.
inline uint8_t tellingByte(uint32_t c, uint32_t j, uint32_t i, uint32_t k) {
    return static_cast<uint8_t>(c * 97 + j * 29 + i * 5 + k * 61 + 7);
}

// A whole Quillon file: the header, then every line of every channel from tellingByte, written
// line by line and channel by channel as the file stores them.
inline Bytes quillonFile(const fmt::QuillonHeader& h) {
    auto header = fmt::makeQuillonHeader(h);
    Bytes file(header.begin(), header.end());
    for (uint32_t j = 0; j < h.lineCount; ++j)
        for (uint32_t c = 0; c < h.channelCount; ++c)
            for (uint32_t i = 0; i < h.pixelCount; ++i)
                for (uint32_t k = 0; k < h.sampleBits / 8; ++k) file.push_back(tellingByte(c, j, i, k));
    return file;
}

// The events of a scripted run, one line each: "open TITLE | FILTER", "save TITLE | FILTER |
// EXT", "message TEXT", "error TEXT", "Max 6", "StepIt x6".
inline std::vector<std::string> eventLog(const vcl::ScriptedBackend& backend) {
    using Kind = vcl::ScriptEvent::Kind;
    std::vector<std::string> out;
    for (const auto& e : backend.events) {
        switch (e.kind) {
        case Kind::OpenDialog: out.push_back("open " + e.text + " | " + e.filter); break;
        case Kind::SaveDialog: out.push_back("save " + e.text + " | " + e.filter + " | " + e.defaultExt); break;
        case Kind::Message: out.push_back("message " + e.text); break;
        case Kind::Error: out.push_back("error " + e.text); break;
        case Kind::Progress:
            out.push_back(e.text == "StepIt" ? "StepIt x" + std::to_string(e.value)
                                             : e.text + " " + std::to_string(e.value));
            break;
        }
    }
    return out;
}

// Sets fmt::fault::writeBudget for one scope.
class WriteBudget {
public:
    explicit WriteBudget(long long bytes) { fmt::fault::writeBudget = bytes; }
    ~WriteBudget() { fmt::fault::writeBudget = -1; }
    WriteBudget(const WriteBudget&) = delete;
    WriteBudget& operator=(const WriteBudget&) = delete;
};
