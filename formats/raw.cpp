#include "formats/raw.h"

#include <array>
#include <utility>

#include "formats/file_io.h"

namespace formats {

// What the export writes is what the import reads back.
static_assert(rawDataTypeForSampleBits(16) == kRawDataType2Byte && rawDataTypeForSampleBits(32) == kRawDataType4Byte);
static_assert(rawSampleBytes(kRawDataType4ByteLong) == 4 && rawDataTypeForSampleBits(8) == 0);

namespace {

constexpr char kHeaderSuffix[] = ".hd1";
constexpr int kEndOfText = -1;
constexpr char kTextEnd = 26;  // text mode takes this byte as the end of the file
// Larger magnitudes are held at this value: far outside every accepted range, and no overflow.
constexpr int64_t kNumberCap = int64_t(1) << 40;

// The bytes of a header file as text mode reads them: CR dropped, byte 26 ends the text.
template <class Fetch>
class TextReader {
public:
    explicit TextReader(Fetch fetch) : fetch_(std::move(fetch)) {}

    int peek() {
        if (!havePeeked_) {
            peeked_ = nextText();
            havePeeked_ = true;
        }
        return peeked_;
    }
    void take() { havePeeked_ = false; }

private:
    int nextText() {
        if (ended_) return kEndOfText;
        for (;;) {
            int c = fetch_();
            if (c == '\r') continue;
            if (c == kEndOfText || c == kTextEnd) {
                ended_ = true;
                return kEndOfText;
            }
            return c;
        }
    }

    Fetch fetch_;
    int peeked_ = kEndOfText;
    bool havePeeked_ = false;
    bool ended_ = false;
};

bool isWhiteSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

template <class Reader>
void skipWhiteSpace(Reader& in) {
    while (isWhiteSpace(in.peek())) in.take();
}

// A decimal number with an optional sign, after any white space, as "%ld" reads one.
template <class Reader>
bool readNumber(Reader& in, int64_t& value) {
    skipWhiteSpace(in);
    bool negative = false;
    if (in.peek() == '+' || in.peek() == '-') {
        negative = in.peek() == '-';
        in.take();
    }
    if (in.peek() < '0' || in.peek() > '9') return false;
    int64_t magnitude = 0;
    while (in.peek() >= '0' && in.peek() <= '9') {
        if (magnitude < kNumberCap) magnitude = magnitude * 10 + (in.peek() - '0');
        in.take();
    }
    if (magnitude > kNumberCap) magnitude = kNumberCap;
    value = negative ? -magnitude : magnitude;
    return true;
}

// One run of non-blank characters after any white space, as "%s" reads one; its text is not
// kept, so its length does not matter.
template <class Reader>
bool skipWord(Reader& in) {
    skipWhiteSpace(in);
    if (in.peek() == kEndOfText) return false;
    while (in.peek() != kEndOfText && !isWhiteSpace(in.peek())) in.take();
    return true;
}

template <class Reader>
Expected<RawHeader> parseEntries(Reader& in) {
    int64_t width = 0, height = 0, dataType = 0;
    // The word after each number is required: it is what separates one number from the next.
    if (!readNumber(in, width) || !skipWord(in)) return Reason::RawHeaderUnreadable;
    if (!readNumber(in, height) || !skipWord(in)) return Reason::RawHeaderUnreadable;
    if (!readNumber(in, dataType) || !skipWord(in)) return Reason::RawHeaderUnreadable;
    // Whatever follows the third word is not read.
    if (dataType < kRawDataType1Byte || dataType > kRawDataType4Byte) return Reason::RawDataType;
    RawHeader h;
    h.width = width;
    h.height = height;
    h.dataType = static_cast<int>(dataType);
    return h;
}

// Whether one line of a header file is in form: white space, a number with an optional sign,
// then one word (glued to the number or not), then white space alone.
class LineForm {
public:
    void add(int c) {
        const bool space = isWhiteSpace(c);
        const bool digit = c >= '0' && c <= '9';
        switch (state_) {
        case Lead: state_ = space ? Lead : (c == '+' || c == '-') ? Sign : digit ? Digits : Bad; break;
        case Sign: state_ = digit ? Digits : Bad; break;
        case Digits: state_ = digit ? Digits : space ? AfterDigits : Word; break;
        case AfterDigits: state_ = space ? AfterDigits : Word; break;
        case Word: state_ = space ? Trail : Word; break;
        case Trail: state_ = space ? Trail : Bad; break;
        case Bad: break;
        }
    }
    bool blank() const { return state_ == Lead; }
    bool inForm() const { return state_ == Word || state_ == Trail; }

private:
    enum State { Lead, Sign, Digits, AfterDigits, Word, Trail, Bad } state_ = Lead;
};

template <class Reader>
RawHeaderFormFault findFormFault(Reader& in) {
    RawHeaderFormFault fault;
    int64_t line = 0;
    for (int entry = 0; entry < 3;) {
        if (in.peek() == kEndOfText) {
            fault.found = true;
            fault.entry = entry;
            fault.ended = true;
            fault.line = line;
            return fault;
        }
        ++line;
        LineForm form;
        std::string shown;
        for (int c; (c = in.peek()) != kEndOfText && c != '\n'; in.take()) {
            form.add(c);
            if (shown.size() < RawHeaderFormFault::kShownLineBytes) shown += static_cast<char>(c);
        }
        if (in.peek() == '\n') in.take();
        if (form.blank()) continue;
        if (!form.inForm()) {
            fault.found = true;
            fault.entry = entry;
            fault.line = line;
            fault.text = std::move(shown);
            return fault;
        }
        ++entry;
    }
    return fault;
}

// Runs read over the text of a data file's header file, fetched in chunks, so a header file of
// any length costs no more memory than a short one.
template <class Result, class Read>
Expected<Result> readHeaderFile(const InputFile& headerFile, Read read) {
    const InputFile* file = &headerFile;
    std::array<uint8_t, 4096> chunk;
    uint64_t chunkOffset = 0;
    size_t chunkSize = 0, at = 0;
    bool readFailed = false;  // an I/O error is no end of the text
    auto fetch = [&]() -> int {
        if (at == chunkSize) {
            chunkOffset += chunkSize;
            auto got = file->readSome(chunkOffset, chunk.data(), chunk.size());
            readFailed = !got;
            chunkSize = got ? *got : 0;
            at = 0;
            if (chunkSize == 0) return kEndOfText;
        }
        return chunk[at++];
    };
    TextReader<decltype(fetch)> in(fetch);
    Expected<Result> result = read(in);
    if (readFailed) return Reason::ReadFailed;
    return result;
}

// Runs read over the text of a header file held in memory.
template <class Read>
auto readStoredText(std::string_view stored, Read read) {
    size_t at = 0;
    auto fetch = [&]() -> int {
        return at < stored.size() ? static_cast<unsigned char>(stored[at++]) : kEndOfText;
    };
    TextReader<decltype(fetch)> in(fetch);
    return read(in);
}

}  // namespace

std::string rawHeaderName(const std::string& dataFileName) { return dataFileName + kHeaderSuffix; }

std::string formatRawHeader(uint32_t width, uint32_t height, int dataType) {
    std::string text = std::to_string(width) + " width\r\n" + std::to_string(height) + " height\r\n";
    // The third line is one of two fixed texts, for the data types the converter writes.
    for (const RawDataTypeRow& row : kRawDataTypes)
        if (row.converted && row.dataType == dataType) text += std::to_string(dataType) + " data_type\r\n";
    return text;
}

Expected<RawHeader> parseRawHeader(std::string_view stored) {
    return readStoredText(stored, [](auto& in) { return parseEntries(in); });
}

Expected<RawHeader> readRawHeader(const InputFile& headerFile) {
    return readHeaderFile<RawHeader>(headerFile, [](auto& in) { return parseEntries(in); });
}

Expected<RawHeader> readRawHeader(const std::string& dataFileName) {
    auto file = InputFile::open(rawHeaderName(dataFileName));
    if (!file) return file.reason();
    return readRawHeader(*file);
}

RawHeaderFormFault findRawHeaderFormFault(std::string_view stored) {
    return readStoredText(stored, [](auto& in) { return findFormFault(in); });
}

Expected<RawHeaderFormFault> readRawHeaderFormFault(const InputFile& headerFile) {
    return readHeaderFile<RawHeaderFormFault>(headerFile,
                                              [](auto& in) -> Expected<RawHeaderFormFault> { return findFormFault(in); });
}

Expected<RawHeaderFormFault> readRawHeaderFormFault(const std::string& dataFileName) {
    auto file = InputFile::open(rawHeaderName(dataFileName));
    if (!file) return file.reason();
    return readRawHeaderFormFault(*file);
}

Status checkRawDataType(const RawHeader& h) {
    if (h.dataType == kRawDataType1Byte) return Reason::RawOneByte;
    if (h.dataType == kRawDataType4ByteLong) return Reason::RawFourByteLong;
    return {};
}

Status checkRawData(const RawHeader& h, uint64_t dataFileSize) {
    if (dataFileSize < rawDataSize(h)) return Reason::RawDataTruncated;
    return {};
}

Status checkRawImport(const RawHeader& h, uint64_t dataFileSize) {
    if (Status s = checkRawDataType(h); !s) return s;
    if (Status s = checkRawSize(h); !s) return s;
    return checkRawData(h, dataFileSize);
}

Status checkRawSize(const RawHeader& h) {
    if (h.width < 0 || h.width > kMaxQuillonDimension || h.height < 0 || h.height > kMaxQuillonDimension)
        return Reason::RawSizeRange;
    return {};
}

}  // namespace formats
