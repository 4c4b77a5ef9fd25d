// vqbench-data: makes the benchmark's inputs (random samples from a fixed seed) and checks the
// converter's outputs byte for byte against what they must hold.
//
// Written apart from the converter: nothing from formats/ or convert/ is used, so a mistake
// that the converter's reader and writer share cannot hide here. Every file is streamed in
// lines or blocks, so checking a file of several GiB takes a few MB of memory.
//
//   vqbench-data fill  SIZE SEED OUT                   SIZE random bytes
//   vqbench-data bmp8  W H SEED OUT                    8-bit bitmap, grey palette, random indices
//   vqbench-data bmp24 W H SEED OUT                    24-bit bitmap
//   vqbench-data raw   W H BYTES SEED OUT              RAW data file and OUT.hd1
//   vqbench-data qln   W H BITS CHANNELS SEED OUT      Quillon file with a random body
//   vqbench-data expect KIND ARGS...                   the expected bytes, to stdout
//   vqbench-data check [--skip-expected N] [--skip-file N] FILE KIND ARGS...
//   vqbench-data time REPORT CMD ARGS...                runs CMD; writes to REPORT its wall time, peak
//                                                      memory and CPU time (see runTimed)
//
// KIND (what a conversion must produce from its inputs):
//   qln-bmp8 IN.bmp...                   Quillon file from 8-bit bitmaps
//   qln-bmp24 IN.bmp                     Quillon file from a 24-bit bitmap (red, green, blue)
//   qln-raw little|big BYTES W H IN...   Quillon file from RAW data files
//   bmp-qln IN.qln CHANNEL               grey bitmap of one channel (counted from 1)
//   raw-qln IN.qln CHANNEL               little-endian RAW data file of one channel
//   hd1 W H BYTES                        RAW header file text
//
// check exits 0 when FILE holds exactly the expected bytes (after the skipped ones), 1 with the
// first differing offset otherwise.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

uint64_t number(const char* text) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') fail(std::string("not a number: ") + text);
    return v;
}

// ---- byte helpers: shifts only, so the machine's byte order never matters ----

void putLE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void putLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void putBE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
uint32_t getLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t getBE16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

uint64_t rowStride(uint64_t width, uint64_t bytesPerPixel) { return (width * bytesPerPixel + 3) / 4 * 4; }

// Reverses each sample of `bytes` bytes in place (2 or 4; 1 leaves the line as it is).
void reverseSamples(uint8_t* p, size_t n, unsigned bytes) {
    if (bytes == 2) {
        for (size_t i = 0; i + 1 < n; i += 2) std::swap(p[i], p[i + 1]);
    } else if (bytes == 4) {
        for (size_t i = 0; i + 3 < n; i += 4) {
            std::swap(p[i], p[i + 3]);
            std::swap(p[i + 1], p[i + 2]);
        }
    }
}

// ---- random bytes from a fixed seed (splitmix64) ----

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    void fill(uint8_t* p, size_t n) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t v = next();
            std::memcpy(p + i, &v, 8);
        }
        if (i < n) {
            uint64_t v = next();
            std::memcpy(p + i, &v, n - i);
        }
    }

private:
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint64_t state_;
};

// ---- files ----

class Reader {
public:
    explicit Reader(const std::string& path) : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) fail("cannot open " + path);
    }
    ~Reader() { ::close(fd_); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // Up to n bytes from offset; fewer only at the end of the file.
    size_t readSome(uint64_t offset, uint8_t* p, size_t n) const {
        size_t done = 0;
        while (done < n) {
            ssize_t r = ::pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) fail("cannot read " + path_);
            if (r == 0) break;
            done += static_cast<size_t>(r);
        }
        return done;
    }
    void readAt(uint64_t offset, uint8_t* p, size_t n) const {
        if (readSome(offset, p, n) != n) fail(path_ + " is shorter than its header says");
    }

private:
    std::string path_;
    int fd_;
};

// Where expected bytes go: stdout, a new file, or a comparison with an existing file.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void put(const uint8_t* p, size_t n) = 0;
    void put(const std::vector<uint8_t>& v) { put(v.data(), v.size()); }
};

class FileSink : public Sink {
public:
    explicit FileSink(const std::string& path) : path_(path) {
        file_ = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
        if (!file_) fail("cannot create " + path);
        std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    }
    using Sink::put;
    ~FileSink() override {
        if (file_ && file_ != stdout) std::fclose(file_);
    }
    void put(const uint8_t* p, size_t n) override {
        if (n && std::fwrite(p, 1, n, file_) != n) fail("cannot write " + path_);
    }
    void finish() {
        if (std::fflush(file_) != 0) fail("cannot write " + path_);
        if (file_ != stdout) {
            if (std::fclose(file_) != 0) fail("cannot write " + path_);
            file_ = nullptr;
        }
    }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
};

class CompareSink : public Sink {
public:
    CompareSink(const std::string& path, uint64_t skipExpected, uint64_t skipFile)
        : file_(path), skipExpected_(skipExpected), filePos_(skipFile), buffer_(1 << 20) {}
    using Sink::put;
    void put(const uint8_t* p, size_t n) override {
        if (skipExpected_ > 0) {
            uint64_t drop = std::min<uint64_t>(skipExpected_, n);
            skipExpected_ -= drop;
            p += drop;
            n -= static_cast<size_t>(drop);
        }
        while (n > 0 && !differs_) {
            size_t take = std::min(n, buffer_.size());
            size_t got = file_.readSome(filePos_, buffer_.data(), take);
            for (size_t i = 0; i < got; ++i) {
                if (buffer_[i] != p[i]) {
                    differs_ = true;
                    firstDifference_ = filePos_ + i;
                    break;
                }
            }
            if (!differs_ && got < take) {
                differs_ = true;
                firstDifference_ = filePos_ + got;
                shortFile_ = true;
            }
            filePos_ += take;
            p += take;
            n -= take;
        }
    }
    // 0 when equal; prints the first difference otherwise.
    int verdict(const std::string& path) {
        if (!differs_) {
            uint8_t extra;
            if (file_.readSome(filePos_, &extra, 1) != 0) {
                std::fprintf(stderr, "%s: longer than expected (%llu bytes expected)\n", path.c_str(),
                             static_cast<unsigned long long>(filePos_));
                return 1;
            }
            return 0;
        }
        std::fprintf(stderr, "%s: %s at byte %llu\n", path.c_str(), shortFile_ ? "ends early" : "differs",
                     static_cast<unsigned long long>(firstDifference_));
        return 1;
    }

private:
    Reader file_;
    uint64_t skipExpected_;
    uint64_t filePos_;
    std::vector<uint8_t> buffer_;
    bool differs_ = false;
    bool shortFile_ = false;
    uint64_t firstDifference_ = 0;
};

// ---- headers as the converter must write them (and as the inputs are made) ----

std::vector<uint8_t> quillonHeader(uint32_t width, uint32_t height, uint32_t bits, uint32_t channels) {
    std::vector<uint8_t> h(512, 0);
    std::memcpy(h.data(), "KORVELIN    ", 12);
    putBE16(&h[12], width);
    putBE16(&h[14], height);
    h[24] = h[25] = static_cast<uint8_t>(bits);
    putBE16(&h[64], 1);
    putBE16(&h[66], 1);
    putBE16(&h[80], 1);
    putBE16(&h[82], 1);
    putBE16(&h[84], 0);
    putBE16(&h[86], channels);
    std::memcpy(&h[132], "BIL", 4);  // with its zero byte
    return h;
}

// 8-bit bitmaps: file header, info header and a grey palette of 256 entries (1078 bytes).
std::vector<uint8_t> greyBitmapHeader(uint32_t width, uint32_t height) {
    const uint32_t image = static_cast<uint32_t>(rowStride(width, 1) * height);
    std::vector<uint8_t> h(1078, 0);
    h[0] = 'B';
    h[1] = 'M';
    putLE32(&h[2], image + 1078);
    putLE32(&h[10], 1078);
    putLE32(&h[14], 40);
    putLE32(&h[18], width);
    putLE32(&h[22], height);
    putLE16(&h[26], 1);
    putLE16(&h[28], 8);
    putLE32(&h[34], image);
    for (uint32_t i = 0; i < 256; ++i) h[54 + 4 * i] = h[55 + 4 * i] = h[56 + 4 * i] = static_cast<uint8_t>(i);
    return h;
}

std::vector<uint8_t> colourBitmapHeader(uint32_t width, uint32_t height) {
    const uint32_t image = static_cast<uint32_t>(rowStride(width, 3) * height);
    std::vector<uint8_t> h(54, 0);
    h[0] = 'B';
    h[1] = 'M';
    putLE32(&h[2], image + 54);
    putLE32(&h[10], 54);
    putLE32(&h[14], 40);
    putLE32(&h[18], width);
    putLE32(&h[22], height);
    putLE16(&h[26], 1);
    putLE16(&h[28], 24);
    putLE32(&h[34], image);
    putLE32(&h[38], 2835);  // 72 dots per inch, as picture editors write
    putLE32(&h[42], 2835);
    return h;
}

std::string hd1Text(uint64_t width, uint64_t height, uint64_t bytes) {
    return std::to_string(width) + " width\r\n" + std::to_string(height) + " height\r\n" + std::to_string(bytes) +
           " data_type\r\n";
}

void writeText(const std::string& path, const std::string& text) {
    FileSink s(path);
    s.put(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    s.finish();
}

struct BitmapSize {
    uint32_t width, height;
};

BitmapSize bitmapSize(const Reader& r) {
    uint8_t b[8];
    r.readAt(18, b, 8);
    auto w = static_cast<int32_t>(getLE32(b)), h = static_cast<int32_t>(getLE32(b + 4));
    if (w < 0 || h < 0) fail("negative bitmap size");
    return {static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
}

struct QuillonSize {
    uint32_t width, height, bits, channels;
};

QuillonSize quillonSize(const Reader& r) {
    uint8_t h[88];
    r.readAt(0, h, sizeof h);
    return {getBE16(h + 12), getBE16(h + 14), h[24], getBE16(h + 86)};
}

// ---- making inputs ----

void makeFill(uint64_t size, uint64_t seed, const std::string& out) {
    Random random(seed);
    FileSink s(out);
    std::vector<uint8_t> block(1 << 20);
    for (uint64_t done = 0; done < size;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
        random.fill(block.data(), n);
        s.put(block.data(), n);
        done += n;
    }
    s.finish();
}

// Rows hold random samples and random fill bytes: the converter must not copy the fill.
void makeBitmap(uint32_t width, uint32_t height, unsigned bytesPerPixel, uint64_t seed, const std::string& out) {
    FileSink s(out);
    s.put(bytesPerPixel == 1 ? greyBitmapHeader(width, height) : colourBitmapHeader(width, height));
    Random random(seed);
    std::vector<uint8_t> row(rowStride(width, bytesPerPixel));
    for (uint32_t y = 0; y < height; ++y) {
        random.fill(row.data(), row.size());
        s.put(row);
    }
    s.finish();
}

void makeRaw(uint32_t width, uint32_t height, unsigned bytes, uint64_t seed, const std::string& out) {
    makeFill(uint64_t(width) * height * bytes, seed, out);
    writeText(out + ".hd1", hd1Text(width, height, bytes));
}

void makeQuillon(uint32_t width, uint32_t height, unsigned bits, uint32_t channels, uint64_t seed,
                 const std::string& out) {
    FileSink s(out);
    s.put(quillonHeader(width, height, bits, channels));
    Random random(seed);
    std::vector<uint8_t> line(uint64_t(width) * channels * (bits / 8));
    for (uint32_t y = 0; y < height; ++y) {
        random.fill(line.data(), line.size());
        s.put(line);
    }
    s.finish();
}

// ---- expected outputs ----

void expectQuillonFromBitmaps8(const std::vector<std::string>& inputs, Sink& s) {
    std::vector<std::unique_ptr<Reader>> files;
    for (const auto& name : inputs) files.push_back(std::make_unique<Reader>(name));
    const BitmapSize size = bitmapSize(*files[0]);
    for (auto& f : files) {
        BitmapSize other = bitmapSize(*f);
        if (other.width != size.width || other.height != size.height) fail("inputs differ in size");
    }
    s.put(quillonHeader(size.width, size.height, 8, static_cast<uint32_t>(files.size())));
    const uint64_t stride = rowStride(size.width, 1);
    std::vector<uint8_t> line(size.width);
    for (uint64_t y = 0; y < size.height; ++y) {
        for (auto& f : files) {
            f->readAt(1078 + (size.height - 1 - y) * stride, line.data(), line.size());
            s.put(line);
        }
    }
}

void expectQuillonFromBitmap24(const std::string& input, Sink& s) {
    Reader f(input);
    const BitmapSize size = bitmapSize(f);
    s.put(quillonHeader(size.width, size.height, 8, 3));
    const uint64_t stride = rowStride(size.width, 3);
    std::vector<uint8_t> row(size.width * 3u), red(size.width), green(size.width), blue(size.width);
    for (uint64_t y = 0; y < size.height; ++y) {
        f.readAt(54 + (size.height - 1 - y) * stride, row.data(), row.size());
        for (size_t x = 0; x < size.width; ++x) {
            blue[x] = row[3 * x];
            green[x] = row[3 * x + 1];
            red[x] = row[3 * x + 2];
        }
        s.put(red);
        s.put(green);
        s.put(blue);
    }
}

void expectQuillonFromRaw(bool littleEndian, unsigned bytes, uint32_t width, uint32_t height,
                          const std::vector<std::string>& inputs, Sink& s) {
    std::vector<std::unique_ptr<Reader>> files;
    for (const auto& name : inputs) files.push_back(std::make_unique<Reader>(name));
    s.put(quillonHeader(width, height, bytes * 8, static_cast<uint32_t>(files.size())));
    std::vector<uint8_t> line(uint64_t(width) * bytes);
    for (uint64_t y = 0; y < height; ++y) {
        for (auto& f : files) {
            f->readAt(y * line.size(), line.data(), line.size());
            if (littleEndian) reverseSamples(line.data(), line.size(), bytes);
            s.put(line);
        }
    }
}

void expectBitmapFromQuillon(const std::string& input, uint32_t channel, Sink& s) {
    Reader f(input);
    const QuillonSize q = quillonSize(f);
    if (q.bits != 8 || channel < 1 || channel > q.channels) fail("no such 8-bit channel");
    s.put(greyBitmapHeader(q.width, q.height));
    std::vector<uint8_t> row(rowStride(q.width, 1), 0);
    for (uint64_t stored = 0; stored < q.height; ++stored) {
        const uint64_t y = q.height - 1 - stored;
        f.readAt(512 + (y * q.channels + (channel - 1)) * q.width, row.data(), q.width);
        s.put(row);
    }
}

void expectRawFromQuillon(const std::string& input, uint32_t channel, Sink& s) {
    Reader f(input);
    const QuillonSize q = quillonSize(f);
    const unsigned bytes = q.bits / 8;
    if ((bytes != 2 && bytes != 4) || channel < 1 || channel > q.channels) fail("no such 16/32-bit channel");
    const uint64_t lineBytes = uint64_t(q.width) * bytes;
    std::vector<uint8_t> line(lineBytes);
    for (uint64_t y = 0; y < q.height; ++y) {
        f.readAt(512 + (y * q.channels + (channel - 1)) * lineBytes, line.data(), line.size());
        reverseSamples(line.data(), line.size(), bytes);
        s.put(line);
    }
}

void expect(const std::vector<std::string>& a, Sink& s) {
    if (a.empty()) fail("expect: no kind");
    const std::string& kind = a[0];
    std::vector<std::string> rest(a.begin() + 1, a.end());
    if (kind == "qln-bmp8" && !rest.empty()) return expectQuillonFromBitmaps8(rest, s);
    if (kind == "qln-bmp24" && rest.size() == 1) return expectQuillonFromBitmap24(rest[0], s);
    if (kind == "qln-raw" && rest.size() >= 5) {
        if (rest[0] != "little" && rest[0] != "big") fail("byte order: little or big");
        std::vector<std::string> inputs(rest.begin() + 4, rest.end());
        return expectQuillonFromRaw(rest[0] == "little", static_cast<unsigned>(number(rest[1].c_str())),
                                    static_cast<uint32_t>(number(rest[2].c_str())),
                                    static_cast<uint32_t>(number(rest[3].c_str())), inputs, s);
    }
    if (kind == "bmp-qln" && rest.size() == 2)
        return expectBitmapFromQuillon(rest[0], static_cast<uint32_t>(number(rest[1].c_str())), s);
    if (kind == "raw-qln" && rest.size() == 2)
        return expectRawFromQuillon(rest[0], static_cast<uint32_t>(number(rest[1].c_str())), s);
    if (kind == "hd1" && rest.size() == 3) {
        std::string t = hd1Text(number(rest[0].c_str()), number(rest[1].c_str()), number(rest[2].c_str()));
        return s.put(reinterpret_cast<const uint8_t*>(t.data()), t.size());
    }
    fail("unknown kind or wrong arguments: " + kind);
}

// ---- timing a command ----

// /usr/bin/time's job with a finer clock: wall time from fork to reaped child in nanoseconds,
// without this program's own start. The child is forked from this small process, not from the
// Python driver, because the kernel keeps the peak memory of the image a process had before exec
// (a child forked from Python would start at Python's size). Returns the child's exit status.
int runTimed(const std::string& report, char** cmd) {
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = fork();
    if (pid < 0) fail("fork failed");
    if (pid == 0) {
        execvp(cmd[0], cmd);
        std::fprintf(stderr, "vqbench-data: cannot run %s\n", cmd[0]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) fail("wait4 failed");
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    auto ns = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec; };
    auto us = [](const timeval& t) { return static_cast<long long>(t.tv_sec) * 1'000'000LL + t.tv_usec; };
    std::string text = "wall_ns " + std::to_string(ns(t1) - ns(t0)) + "\nmaxrss_kb " + std::to_string(usage.ru_maxrss) +
                       "\nuser_us " + std::to_string(us(usage.ru_utime)) + "\nsys_us " +
                       std::to_string(us(usage.ru_stime)) + "\n";
    writeText(report, text);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int run(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) fail("no command (see the top of bench/data_tool.cpp)");
    const std::string& cmd = a[0];
    auto n = [&](size_t i) { return number(a.at(i).c_str()); };
    auto u32 = [&](size_t i) {
        uint64_t v = n(i);
        if (v > 65535) fail("sizes above 65535 do not fit the Quillon header");
        return static_cast<uint32_t>(v);
    };
    if (cmd == "time" && a.size() >= 3) {
        return runTimed(a[1], argv + 3);
    } else if (cmd == "fill" && a.size() == 4) {
        makeFill(n(1), n(2), a[3]);
    } else if (cmd == "bmp8" && a.size() == 5) {
        makeBitmap(u32(1), u32(2), 1, n(3), a[4]);
    } else if (cmd == "bmp24" && a.size() == 5) {
        makeBitmap(u32(1), u32(2), 3, n(3), a[4]);
    } else if (cmd == "raw" && a.size() == 6) {
        makeRaw(u32(1), u32(2), static_cast<unsigned>(n(3)), n(4), a[5]);
    } else if (cmd == "qln" && a.size() == 7) {
        makeQuillon(u32(1), u32(2), static_cast<unsigned>(n(3)), u32(4), n(5), a[6]);
    } else if (cmd == "expect") {
        FileSink out("-");
        expect(std::vector<std::string>(a.begin() + 1, a.end()), out);
        out.finish();
    } else if (cmd == "check") {
        uint64_t skipExpected = 0, skipFile = 0;
        size_t i = 1;
        for (; i + 1 < a.size() && a[i].rfind("--", 0) == 0; i += 2) {
            if (a[i] == "--skip-expected") skipExpected = n(i + 1);
            else if (a[i] == "--skip-file") skipFile = n(i + 1);
            else fail("unknown option " + a[i]);
        }
        if (i + 1 >= a.size()) fail("check FILE KIND ARGS...");
        CompareSink compare(a[i], skipExpected, skipFile);
        expect(std::vector<std::string>(a.begin() + static_cast<long>(i) + 1, a.end()), compare);
        return compare.verdict(a[i]);
    } else {
        fail("unknown command or wrong arguments: " + cmd);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vqbench-data: %s\n", e.what());
        return 2;
    }
}
