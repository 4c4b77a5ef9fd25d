#pragma once
// Small things many tests need: a temporary folder, whole-file reads and writes, and a window
// class driven by the scripted backend.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Unit109.h"
#include "vcl/scripted_backend.h"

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

Bytes readFile(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
void writeText(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);
Bytes hex(const std::string& text);  // "01 02 0a" -> bytes
std::string toHex(const Bytes& bytes);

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

// Runs vqconv-cli with the arguments; stdout and stderr captured.
struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};
CliResult runCli(const std::vector<std::string>& args);
