/*
 * Gives the tests their common tools: temporary folders, file and hex helpers, a form driven by a
 * scripted backend, child processes, and builders for test bitmaps and expected events. Names are
 * UTF-8 strings throughout and become file system paths only in fsPath(). ScriptedForm installs
 * its backend before it creates the form, and click() queues the answers before it presses the
 * button. runCli() runs the command-line program with its output sent to files in a TempDir and
 * reads them back once the program has ended. Helpers that need fork() are built only where the
 * platform has it.
 */
#include "support/support.h"

#include "formats/hidden_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <unistd.h>
#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#endif

namespace {
// Names are UTF-8 on every platform; std::filesystem takes them as such only from char8_t.
std::filesystem::path fsPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string utf8Of(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}
}  // namespace

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        // The shift leaves the upper 32 bits, which fit the eight hex digits; the name takes 20
        // characters of the 32.
        std::snprintf(name, sizeof name, "vqconv-test-%08llx", static_cast<unsigned long long>(random() >> 32));
        auto candidate = std::filesystem::temp_directory_path() / name;
        // create_directory() returns false when the folder is already there, and another name is
        // then tried. A folder is therefore taken only if this object made it, which matters
        // because the destructor removes everything in it.
        if (std::filesystem::create_directory(candidate)) {
            path_ = utf8Of(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
    // The overloads with an error code report file system errors without throwing, as a destructor
    // needs. A folder that cannot be removed is left behind silently.
    std::error_code ec;
    // Folders a test made read-only must become writable again to be removed.
    std::filesystem::permissions(fsPath(path_), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(fsPath(path_), ec);
}

std::vector<std::string> TempDir::list() const { return listFolder(path_); }

std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(fsPath(folder))) names.push_back(utf8Of(e.path().filename()));
    // The iterator's order is unspecified; sorting lets tests compare the list with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> temporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& name : listFolder(folder))
        if (formats::isHiddenName(name)) found.push_back(name);
    return found;
}

int openFileCount() {
    // The count includes the entries "." and ".." and the descriptor opened for the listing
    // itself. With only descriptors 0, 1 and 2 open it gives 6, so compare two counts and do not
    // read one as a total. Without /proc it gives 0.
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

Bytes readFile(const std::string& path) {
    std::ifstream in(fsPath(path), std::ios::binary);
    // A file that cannot be opened throws, so it cannot be mistaken for an empty one, which gives
    // empty Bytes.
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string readText(const std::string& path) {
    const Bytes b = readFile(path);
    return std::string(b.begin(), b.end());
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writeText(const std::string& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    // symlink_status() does not follow links, so a link whose target is gone still counts as
    // existing. An error in the lookup counts as not existing.
    return std::filesystem::exists(std::filesystem::symlink_status(fsPath(path), ec));
}

Bytes hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text) {
        // Other characters are skipped, even between the two digits of a pair: "0A 1f" gives 10
        // and 31, and "A B" gives 171. A single digit left at the end is dropped.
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
    // Exactly enough for a space, two digits and the terminator.
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

// The range is not checked: from + n must not exceed the size of bytes.
Bytes slice(const Bytes& bytes, size_t from, size_t n) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + n));
}

ScriptedForm::ScriptedForm() {
    // The backend must be in place before the application and the form are set up. Clear() then
    // drops whatever that recorded, so a test starts with an empty list of events.
    vcl::SetBackend(&backend);
    Application->Initialize();
    Application->CreateForm(Form109);
    backend.Clear();
}

ScriptedForm::~ScriptedForm() {
    // Undoes the constructor in reverse: the form is destroyed while the backend is still set, and
    // the pointer is cleared so that the deleted form cannot be reached through it.
    delete Form109;
    Form109 = nullptr;
    vcl::SetBackend(nullptr);
}

void ScriptedForm::click(TButton* button, const std::vector<std::optional<std::string>>& answers) {
    // These go behind answers left over from an earlier click, which would be used first.
    for (const auto& a : answers) backend.Answer(a);
    Application->Initialize();  // picks up whether the backend wants every pump
    button->Click();
}

#ifndef _WIN32
// Returns the raw wait status and not the exit code; take it apart with WIFEXITED and WEXITSTATUS.
int inChild(const std::function<int()>& part) {
    std::fflush(nullptr);  // what the child prints is its own
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int status = part();
        // _exit() runs no exit handlers or static destructors, which are the parent's business,
        // but it does not flush stdio either, so that is done here.
        std::fflush(nullptr);
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

void unprivileged(const std::function<void()>& part) {
    if (::geteuid() != 0) return part();
    // Must differ from 0 and 1, the statuses the child uses for passed and failed checks.
    constexpr int kNotNobody = 3;
    // A child does this because setting the real, effective and saved ids cannot be undone; the
    // test program itself has to stay root.
    const int status = inChild([&] {
        // The order matters: groups first, the user last. Once the user id is given up, the
        // process may no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            return kNotNobody;
        part();
        // Failures are noted in the child's copy of the test state, which the parent never sees,
        // so the exit status carries them over.
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged part ended with wait status " << status;
    ASSERT_NE(WEXITSTATUS(status), kNotNobody) << "could not become nobody";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a check failed as nobody (above)";
}

std::string aclOf(const std::string& path) {
    std::string shown;
    if (FILE* p = ::popen(("getfacl --omit-header '" + path + "' 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) shown.append(buffer, n);
        // Output from a getfacl that failed is thrown away, so an empty string is the one sign of
        // failure. The failure is added to the test without stopping it.
        if (::pclose(p) != 0) shown.clear();
    }
    if (shown.empty()) ADD_FAILURE() << "getfacl cannot read the access control list of " << path;
    return shown;
}
#else
// Windows has no fork; the checks that need one are left out there, and nobody is root.
void unprivileged(const std::function<void()>& part) { part(); }
#endif

std::vector<Bytes> tellingRows(size_t width, size_t count, size_t bytesPerPixel) {
    std::vector<Bytes> rows;
    for (size_t r = 0; r < count; ++r) {
        Bytes row;
        // Neighbouring bytes and rows differ, so a swapped or shifted row shows up. Row 0 starts
        // 1, 4, 7 and row 1 starts 38, 41, 44; values wrap at 256, so row 7 starts with 260 stored
        // as 4.
        for (size_t i = 0; i < width * bytesPerPixel; ++i) row.push_back(static_cast<uint8_t>(r * 37 + i * 3 + 1));
        rows.push_back(row);
    }
    return rows;
}

std::vector<ExpectedEvent> finishedEvents(long long steps) {
    using Kind = vcl::ScriptEvent::Kind;
    // The steps appear as one event because ScriptedBackend folds StepIt calls in a row into a
    // count. The backend's recordProgress must be on for a record to match this.
    return {
        {Kind::Progress, "Min", "", "", 0},       {Kind::Progress, "Max", "", "", steps},
        {Kind::Progress, "Position", "", "", 0},  {Kind::Progress, "Step", "", "", 1},
        {Kind::Progress, "StepIt", "", "", steps}, {Kind::Message, "変換終了", "", "", 0},
        {Kind::Progress, "Position", "", "", 0},
    };
}

bool progressTouched(const vcl::ScriptedBackend& backend) {
    for (const auto& e : backend.events)
        if (e.kind == vcl::ScriptEvent::Kind::Progress) return true;
    return false;
}

#if defined(VQCONV_CLI) && defined(_WIN32)
#include <windows.h>

namespace {
std::wstring wideOf(const std::string& utf8) {
    // wchar_t has 16 bits on Windows, so the UTF-16 units carry over one by one, surrogate pairs
    // included.
    std::u16string s = fsPath(utf8).u16string();
    return std::wstring(s.begin(), s.end());
}
// One argument as the run-time's command-line parser reads it back.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}
}  // namespace

CliResult runCli(const std::vector<std::string>& args) {
    TempDir capture;
    const std::string outPath = capture / "out", errPath = capture / "err";
    // TRUE makes the handles inheritable; together with the same flag in CreateProcessW, this lets
    // the child write to the two files.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = ::CreateFileW(wideOf(outPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    HANDLE err = ::CreateFileW(wideOf(errPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    std::wstring command = quoted(wideOf(VQCONV_CLI));
    for (const auto& a : args) command += L" " + quoted(wideOf(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    CliResult result;
    // Under load Wine now and then fails to start a process (ERROR_INTERNAL_ERROR: the new
    // process ended before it was set up, so none of the program ran); it is started again.
    bool started = false;
    DWORD startError = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        // CreateProcessW may write into the command line, so it gets the string's own buffer and
        // not a constant.
        started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
        if (started) break;
        startError = ::GetLastError();
        if (startError != ERROR_INTERNAL_ERROR) break;
        ::Sleep(200);
    }
    // A failure to start or to learn the exit status shows in the test's own failure, not as a
    // program that said nothing.
    std::string failure;
    if (started) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (::GetExitCodeProcess(process.hProcess, &code))
            result.exitCode = static_cast<int>(code);
        else
            failure = "(the test could not read vqconv-cli's exit status: error " + std::to_string(::GetLastError()) + ")";
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    } else {
        failure = "(the test could not start vqconv-cli: error " + std::to_string(startError) + ")";
    }
    ::CloseHandle(out);
    ::CloseHandle(err);
    // Read only after the program has ended and this side's handles are closed, so the output is
    // complete.
    Bytes o = readFile(outPath), e = readFile(errPath);
    result.out.assign(o.begin(), o.end());
    result.err.assign(e.begin(), e.end());
    result.err += failure;
    return result;
}
#elif defined(VQCONV_CLI)
#include <sys/wait.h>
#include <unistd.h>

CliResult runCli(const std::vector<std::string>& args) {
    TempDir capture;
    const std::string outPath = capture / "out", errPath = capture / "err";
    CliResult result;
    pid_t pid = ::fork();
    if (pid == 0) {
        // Redirected in the child, so the test program's own stdout and stderr stay where they
        // were.
        FILE* o = std::freopen(outPath.c_str(), "w", stdout);
        FILE* e = std::freopen(errPath.c_str(), "w", stderr);
        // The same status is used below when the program cannot be executed; 127 is also the
        // shell's status for a command not found.
        if (!o || !e) ::_exit(127);
        std::vector<char*> argv;
        std::string program = VQCONV_CLI;
        argv.push_back(program.data());
        // execv() wants writable char pointers. The copies own the text and must not change once
        // the pointers are taken.
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal has no exit code; -1 cannot be confused with a real one, which
    // lies between 0 and 255.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    Bytes o = readFile(outPath), e = readFile(errPath);
    result.out.assign(o.begin(), o.end());
    result.err.assign(e.begin(), e.end());
    return result;
}
#endif

// Builds a bitmap file from the fields as they are given, even when they contradict each other, so
// that tests can also make malformed files.
Bytes makeBitmap(const TestBitmap& b) {
    auto put32 = [](Bytes& out, size_t at, uint32_t v) {
        // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto put16 = [](Bytes& out, size_t at, uint32_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // The 12-byte OS/2 core header: 16-bit fields, 3-byte palette entries, nothing else.
    const bool core = b.infoHeaderSize == 12;
    const size_t entryBytes = core ? 3 : 4;
    const uint64_t absWidth = b.width < 0 ? 0 : static_cast<uint64_t>(b.width);
    // A row is rounded up to whole groups of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31)
    // / 32 is 4, so 16 bytes. A negative width counts as 0 and gives a stride of 0, hence no
    // padding.
    const uint64_t stride = (absWidth * b.bitCount + 31) / 32 * 4;
    const size_t palette = b.bitCount <= 8 ? size_t(b.paletteEntries) * entryBytes : 0;
    // The lower limits, 14 + 12 and 14 + 40, keep the fixed writes below inside the buffer even
    // when the stated header size is smaller.
    const size_t headers = std::max<size_t>(14 + size_t(b.infoHeaderSize) + palette, core ? 26 : 54);
    const size_t offset = b.pixelDataOffset < 0 ? headers : static_cast<size_t>(b.pixelDataOffset);

    Bytes out(headers, 0);
    out[0] = static_cast<uint8_t>(b.mark[0]);
    out[1] = static_cast<uint8_t>(b.mark[1]);
    put32(out, 10, static_cast<uint32_t>(offset));
    put32(out, 14, b.infoHeaderSize);
    if (core) {
        put16(out, 18, static_cast<uint32_t>(b.width));
        put16(out, 20, static_cast<uint32_t>(b.height));
        out[22] = 1;  // planes
        put16(out, 24, b.bitCount);
    } else {
        put32(out, 18, static_cast<uint32_t>(b.width));
        put32(out, 22, static_cast<uint32_t>(b.height));
        out[26] = 1;  // planes
        put16(out, 28, b.bitCount);
        put32(out, 30, b.compression);
        // Worked out from the stride, so it differs from the bytes stored when a row is longer
        // than that.
        put32(out, 34, static_cast<uint32_t>(stride * b.storedRows.size()));
    }
    for (size_t i = 0; i < palette / entryBytes; ++i) {  // a coloured palette: indices must not be looked up
        uint8_t* e = &out[14 + size_t(b.infoHeaderSize) + entryBytes * i];
        e[0] = static_cast<uint8_t>(255 - i);
        e[1] = static_cast<uint8_t>(i * 7);
        e[2] = static_cast<uint8_t>(i);
    }
    // An offset past the headers leaves a gap of zeros. With a smaller one the pixels still follow
    // the headers, whatever the field says.
    out.resize(std::max(headers, offset));  // an offset inside the headers stays only stated
    for (const Bytes& row : b.storedRows) {
        out.insert(out.end(), row.begin(), row.end());
        // Short rows are filled up to the stride; longer ones are kept whole.
        for (size_t i = row.size(); i < stride; ++i) out.push_back(b.fill);
    }
    // Written last, because the file's size is known only now.
    put32(out, 2, static_cast<uint32_t>(out.size()));
    return out;
}

void expectEvents(const std::vector<vcl::ScriptEvent>& events, const std::vector<ExpectedEvent>& expected) {
    // Stops here on a mismatch, since the loop indexes both lists by the same number. It leaves
    // only this function; the calling test goes on. The startName of an event is not compared.
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(events[i].text, expected[i].text) << i;
        EXPECT_EQ(events[i].filter, expected[i].filter) << i;
        EXPECT_EQ(events[i].defaultExt, expected[i].defaultExt) << i;
        EXPECT_EQ(events[i].value, expected[i].value) << i;
    }
}

std::string refusalText(const std::string& shown) {
    const size_t first = shown.find('\n');
    // When there is no first line break, npos is passed on, because npos + 1 would wrap to 0 and
    // search from the start.
    const size_t second = first == std::string::npos ? first : shown.find('\n', first + 1);
    // Keeps the first two lines without the break that ends them: "a\nb\nc" gives "a\nb", while a
    // text with fewer than two breaks comes back whole.
    return second == std::string::npos ? shown : shown.substr(0, second);
}
