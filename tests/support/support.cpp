#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vqconv-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Folders a test made read-only must become writable again to be removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::list() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writeText(const std::string& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

Bytes hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
        if (digits.size() == 2) {
            out.push_back(static_cast<uint8_t>(std::stoi(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return out;
}

std::string toHex(const Bytes& bytes) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

ScriptedForm::ScriptedForm() {
    vcl::SetBackend(&backend);
    Application->Initialize();
    Application->CreateForm(Form109);
    backend.Clear();
}

ScriptedForm::~ScriptedForm() {
    delete Form109;
    Form109 = nullptr;
    vcl::SetBackend(nullptr);
}

void ScriptedForm::click(TButton* button, const std::vector<std::optional<std::string>>& answers) {
    for (const auto& a : answers) backend.Answer(a);
    Application->Initialize();  // picks up whether the backend wants every pump
    button->Click();
}

#ifdef VQCONV_CLI
#include <sys/wait.h>
#include <unistd.h>

CliResult runCli(const std::vector<std::string>& args) {
    TempDir capture;
    const std::string outPath = capture / "out", errPath = capture / "err";
    CliResult result;
    pid_t pid = ::fork();
    if (pid == 0) {
        FILE* o = std::freopen(outPath.c_str(), "w", stdout);
        FILE* e = std::freopen(errPath.c_str(), "w", stderr);
        if (!o || !e) ::_exit(127);
        std::vector<char*> argv;
        std::string program = VQCONV_CLI;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    Bytes o = readFile(outPath), e = readFile(errPath);
    result.out.assign(o.begin(), o.end());
    result.err.assign(e.begin(), e.end());
    return result;
}
#endif

Bytes makeBitmap(const TestBitmap& b) {
    auto put32 = [](Bytes& out, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    const uint64_t absWidth = b.width < 0 ? 0 : static_cast<uint64_t>(b.width);
    const uint64_t stride = (absWidth * b.bitCount + 31) / 32 * 4;
    const size_t palette = b.bitCount <= 8 ? size_t(b.paletteEntries) * 4 : 0;
    const size_t headers = std::max<size_t>(14 + size_t(b.infoHeaderSize) + palette, 54);
    const size_t offset = b.pixelDataOffset < 0 ? headers : static_cast<size_t>(b.pixelDataOffset);

    Bytes out(headers, 0);
    out[0] = static_cast<uint8_t>(b.mark[0]);
    out[1] = static_cast<uint8_t>(b.mark[1]);
    put32(out, 10, static_cast<uint32_t>(offset));
    put32(out, 14, b.infoHeaderSize);
    put32(out, 18, static_cast<uint32_t>(b.width));
    put32(out, 22, static_cast<uint32_t>(b.height));
    out[26] = 1;  // planes
    out[28] = static_cast<uint8_t>(b.bitCount);
    out[29] = static_cast<uint8_t>(b.bitCount >> 8);
    put32(out, 30, b.compression);
    put32(out, 34, static_cast<uint32_t>(stride * b.storedRows.size()));
    for (size_t i = 0; i < palette / 4; ++i) {  // a coloured palette: indices must not be looked up
        uint8_t* e = &out[14 + size_t(b.infoHeaderSize) + 4 * i];
        e[0] = static_cast<uint8_t>(255 - i);
        e[1] = static_cast<uint8_t>(i * 7);
        e[2] = static_cast<uint8_t>(i);
    }
    out.resize(std::max(headers, offset));  // an offset inside the headers stays only stated
    for (const Bytes& row : b.storedRows) {
        out.insert(out.end(), row.begin(), row.end());
        for (size_t i = row.size(); i < stride; ++i) out.push_back(b.fill);
    }
    put32(out, 2, static_cast<uint32_t>(out.size()));
    return out;
}

void expectEvents(const std::vector<vcl::ScriptEvent>& events, const std::vector<ExpectedEvent>& expected) {
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(events[i].text, expected[i].text) << i;
        EXPECT_EQ(events[i].filter, expected[i].filter) << i;
        EXPECT_EQ(events[i].defaultExt, expected[i].defaultExt) << i;
        EXPECT_EQ(events[i].value, expected[i].value) << i;
    }
}
