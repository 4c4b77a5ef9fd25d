#pragma once
// Small things many tests need: a temporary folder, whole-file reads and writes, and a window
// class driven by the scripted backend.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "form/Unit109.h"
#include "support/scripted_backend.h"

using Bytes = std::vector<uint8_t>;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Every name in the folder, sorted; temporary files included.
    std::vector<std::string> list() const;

private:
    std::string path_;
};

// Every name in the folder, sorted.
std::vector<std::string> listFolder(const std::string& folder);
// The names in the folder that are a conversion's temporaries or second names.
std::vector<std::string> temporaries(const std::string& folder);
// How many files this process holds open; 0 where the system cannot tell (under Wine).
int openFileCount();

Bytes readFile(const std::string& path);
std::string readText(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
void writeText(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);
Bytes hex(const std::string& text);  // "01 02 0a" -> bytes
std::string toHex(const Bytes& bytes);
Bytes slice(const Bytes& bytes, size_t from, size_t n);

// A refusal as shown without what may follow its text (its first two lines): the line naming
// the file and the cause of a file error.
std::string refusalText(const std::string& shown);

// Runs part of a test in a child process (killed, or with other rights); its wait status.
int inChild(const std::function<int()>& part);
// Runs part of a test as a user without privileges, for the checks that root, who may write
// anywhere, would pass by: as root (CI) in a child process that has become nobody (65534), whose
// failed checks fail the test; as anyone else, here. Files it reads must be readable by all.
void unprivileged(const std::function<void()>& part);
// What getfacl shows of a file's access control list, without its header; where it cannot be
// read, empty and the test fails: a comparison of two lists that could not be read proves nothing
// (POSIX only).
std::string aclOf(const std::string& path);

// A window with the scripted backend: dialogs answered from a queue, everything recorded.
class ScriptedForm {
public:
    ScriptedForm();
    ~ScriptedForm();
    ScriptedForm(const ScriptedForm&) = delete;
    ScriptedForm& operator=(const ScriptedForm&) = delete;
    TForm109& form() { return *Form109; }
    vcl::ScriptedBackend backend;
    // Queues the answers (std::nullopt cancels) and clicks the button.
    void click(TButton* button, const std::vector<std::optional<std::string>>& answers);
};

// Whether a scripted run moved or set the progress bar at all.
bool progressTouched(const vcl::ScriptedBackend& backend);

// Runs vqconv-cli with the arguments; stdout and stderr captured.
struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
CliResult runCli(const std::vector<std::string>& args);

// A bitmap file for tests. The rows are given in file order (the first is stored row 0), each
// holding its pixel bytes only; they are padded with `fill` to the row stride, a fill that
// differs from every sample so that fill bytes read by mistake show. The pixel data follows
// the info header and palette unless pixelDataOffset says otherwise (an offset inside the
// headers is only written into the header; the rows then follow the headers).
struct TestBitmap {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 8;
    std::vector<Bytes> storedRows = {};
    uint32_t infoHeaderSize = 40;   // 12: the OS/2 core header, 16-bit width and height, 3-byte palette entries
    uint32_t compression = 0;
    uint32_t paletteEntries = 256;  // written for bit counts up to 8 only
    int64_t pixelDataOffset = -1;   // -1: right after the palette
    uint8_t fill = 0xEE;
    char mark[2] = {'B', 'M'};
};
Bytes makeBitmap(const TestBitmap& bitmap);
// Rows of pixel bytes in file order, each byte telling its row and column.
std::vector<Bytes> tellingRows(size_t width, size_t count, size_t bytesPerPixel = 1);
// A copy of the bitmap with one change: a row that differs from a good file in one field.
template <class Change>
TestBitmap with(TestBitmap bitmap, Change change) {
    change(bitmap);
    return bitmap;
}

// What a scripted run should have recorded, event by event.
struct ExpectedEvent {
    vcl::ScriptEvent::Kind kind;
    std::string text, filter, defaultExt;
    long long value;
};
void expectEvents(const std::vector<vcl::ScriptEvent>& events, const std::vector<ExpectedEvent>& expected);
// What a conversion that finished in `steps` steps records after its last dialog: the progress
// bar set up, stepped, the closing message, the bar back at 0.
std::vector<ExpectedEvent> finishedEvents(long long steps);
