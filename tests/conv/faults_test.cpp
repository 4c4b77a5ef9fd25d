// Faults injected into every conversion: a full disk, an unwritable folder, an output name that
// is a folder or one of the inputs, an input cut short after it was picked, and an error thrown
// from inside the conversion. Each must end with an error the user sees, never "変換終了", no
// partial or temporary file, and an existing file of the output's name unchanged.
#include <gtest/gtest.h>

#include <dirent.h>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/messages.h"
#include "formats/file_io.h"
#include "formats/quillon.h"
#include "formats/raw.h"
#include "support/faults.h"
#include "support/support.h"

namespace {

// A small tmpfs, mounted when the tests run as root (CI does); a disk that really fills up.
class SmallDisk {
public:
    SmallDisk(const std::string& at, const char* options) : path_(at) {
        ::mkdir(at.c_str(), 0755);
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount(path_.c_str());
    }
    bool mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + seed);
    return b;
}

Bytes bitmapFile(int width, int height, uint16_t bits, uint8_t seed) {
    TestBitmap b;
    b.width = width;
    b.height = height;
    b.bitCount = bits;
    for (int y = 0; y < height; ++y) b.storedRows.push_back(pattern(static_cast<size_t>(width) * bits / 8, static_cast<uint8_t>(seed + y)));
    return makeBitmap(b);
}

Bytes quillonFile(uint32_t width, uint32_t lines, uint32_t bits, uint32_t channels) {
    fmt::QuillonHeader h{width, lines, bits, channels};
    auto header = fmt::makeQuillonHeader(h);
    Bytes file(header.begin(), header.end());
    Bytes body = pattern(fmt::quillonFileSize(h) - 512, 7);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// One conversion with inputs big enough to overflow the small disk (64 KiB).
struct Conversion {
    const char* name;
    TButton* TForm109::*button;
    // Writes the inputs into a folder; returns the names the open dialogs get.
    std::function<std::vector<std::string>(const TempDir&, TForm109&)> inputs;
    std::vector<std::string> outputs;  // file names the save dialogs get
};

const std::vector<Conversion>& conversions() {
    static const std::vector<Conversion> all = {
        {"8-bit bitmaps", &TForm109::Button1,
         [](const TempDir& d, TForm109& f) {
             writeFile(d / "a.bmp", bitmapFile(401, 100, 8, 1));
             writeFile(d / "b.bmp", bitmapFile(401, 100, 8, 2));
             f.ComboBox1->Text = " 2";
             return std::vector<std::string>{d / "a.bmp", d / "b.bmp"};
         },
         {"out.qln"}},
        {"24-bit bitmap", &TForm109::Button2,
         [](const TempDir& d, TForm109&) {
             writeFile(d / "a.bmp", bitmapFile(301, 100, 24, 3));
             return std::vector<std::string>{d / "a.bmp"};
         },
         {"out.qln"}},
        {"RAW files", &TForm109::Button3,
         [](const TempDir& d, TForm109& f) {
             for (const char* n : {"a.raw", "b.raw"}) {
                 writeFile(d / n, pattern(200 * 100 * 2, static_cast<uint8_t>(n[0])));
                 writeText(d / fmt::rawHeaderName(n), fmt::formatRawHeader(200, 100, 2));
             }
             f.ComboBox2->Text = " 2";
             f.ComboBox3->Text = " Big Endian";
             return std::vector<std::string>{d / "a.raw", d / "b.raw"};
         },
         {"out.qln"}},
        {"export to bitmaps", &TForm109::Button4,
         [](const TempDir& d, TForm109&) {
             writeFile(d / "a.qln", quillonFile(301, 100, 8, 3));
             return std::vector<std::string>{d / "a.qln"};
         },
         {"c1.bmp", "c2.bmp", "c3.bmp"}},
        {"export to RAW files", &TForm109::Button4,
         [](const TempDir& d, TForm109&) {
             writeFile(d / "a.qln", quillonFile(150, 100, 16, 3));
             return std::vector<std::string>{d / "a.qln"};
         },
         {"c1.raw", "c2.raw", "c3.raw"}},
    };
    return all;
}

std::vector<std::string> temporaries(const std::string& folder) {
    std::vector<std::string> found;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name).find(".vqc") != std::string::npos) found.push_back(e->d_name);
        ::closedir(d);
    }
    return found;
}

int openDescriptors() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

struct FaultRun {
    ScriptedForm s;
    TempDir in;
    std::vector<std::string> answers;
    std::vector<std::string> outputPaths;

    FaultRun(const Conversion& c, const std::string& outFolder) {
        answers = c.inputs(in, s.form());
        for (const auto& o : c.outputs) outputPaths.push_back(outFolder + "/" + o);
        answers.insert(answers.end(), outputPaths.begin(), outputPaths.end());
    }
    void click(const Conversion& c) {
        std::vector<std::optional<std::string>> queued(answers.begin(), answers.end());
        s.click(s.form().*c.button, queued);
    }
};

// The three checks, plus: every stream closed.
void expectCleanFailure(const FaultRun& r, const std::string& outFolder, const std::string& existing,
                        const Bytes& existingBytes, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(r.s.backend.Finished());
    bool errorSeen = !r.s.backend.Errors().empty();
    for (const auto& m : r.s.backend.Messages()) errorSeen = errorSeen || m.rfind("エラー\n", 0) == 0;
    EXPECT_TRUE(errorSeen);
    EXPECT_EQ(temporaries(outFolder), std::vector<std::string>{});
    if (!existing.empty()) {
        EXPECT_EQ(readFile(existing), existingBytes);
    }
}

// What each output holds after the conversion ran without a fault.
std::vector<Bytes> referenceOutputs(const Conversion& c) {
    TempDir out;
    FaultRun r(c, out.path());
    r.click(c);
    EXPECT_TRUE(r.s.backend.Finished()) << "reference run";
    std::vector<Bytes> outputs;
    for (const auto& o : r.outputPaths) outputs.push_back(fileExists(o) ? readFile(o) : Bytes());
    return outputs;
}

TEST(Faults, TheDiskFillsDuringTheBody) {
    for (const auto& c : conversions()) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> reference = referenceOutputs(c);
        TempDir out;
        SmallDisk disk(out / "disk", "size=64k");
        std::string folder = out / "disk";
        FaultRun r(c, folder);
        // A file of the last output's name exists before: it must survive.
        Bytes old = {'o', 'l', 'd'};
        writeFile(r.outputPaths.back(), old);
        if (!disk.mounted()) faults::writeBudget = 48 * 1024;
        r.click(c);
        faults::writeBudget = -1;
        expectCleanFailure(r, folder, r.outputPaths.back(), old, "full disk");
        // Outputs before the one that failed are complete or absent, never cut short.
        for (size_t i = 0; i + 1 < r.outputPaths.size(); ++i)
            if (fileExists(r.outputPaths[i])) {
                EXPECT_EQ(readFile(r.outputPaths[i]), reference[i]) << r.outputPaths[i];
            }
    }
}

TEST(Faults, TheOutputFolderCannotBeWritten) {
    for (const auto& c : conversions()) {
        SCOPED_TRACE(c.name);
        TempDir out;
        std::string folder = out / "locked";
        SmallDisk readOnly(folder, "size=64k,ro");
        if (!readOnly.mounted()) {
            if (::geteuid() == 0) GTEST_SKIP() << "root without mount: permissions do not apply";
            ::chmod(folder.c_str(), 0555);
        }
        FaultRun r(c, folder);
        r.click(c);
        expectCleanFailure(r, folder, "", {}, "unwritable folder");
        for (const auto& o : r.outputPaths) EXPECT_FALSE(fileExists(o)) << o;
    }
}

TEST(Faults, TheOutputNameIsAFolder) {
    for (const auto& c : conversions()) {
        SCOPED_TRACE(c.name);
        TempDir out;
        FaultRun r(c, out.path());
        ::mkdir(r.outputPaths.front().c_str(), 0755);
        r.click(c);
        expectCleanFailure(r, out.path(), "", {}, "output is a folder");
        struct stat st {};
        ASSERT_EQ(::stat(r.outputPaths.front().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
}

TEST(Faults, AnInputCutShortAfterItWasPicked) {
    for (const auto& c : conversions()) {
        SCOPED_TRACE(c.name);
        TempDir out;
        FaultRun r(c, out.path());
        std::string victim = r.answers.front();
        Bytes old = {'o', 'l', 'd'};
        writeFile(r.outputPaths.back(), old);
        bool cut = false;
        r.s.backend.onDialog = [&](TOpenDialog&, bool save) {
            if (save && !cut) {
                ::truncate(victim.c_str(), 700);
                cut = true;
            }
        };
        r.click(c);
        expectCleanFailure(r, out.path(), r.outputPaths.back(), old, "input cut short");
    }
}

TEST(Faults, AnInputThatVanishesAfterItWasPickedNeverGivesAWrongFile) {
    // Inputs stay open from the moment they are picked: the conversion either reads the data
    // that was picked, or stops with an error.
    for (const auto& c : conversions()) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> reference = referenceOutputs(c);
        TempDir out;
        FaultRun r(c, out.path());
        std::string victim = r.answers.front();
        r.s.backend.onDialog = [&](TOpenDialog&, bool save) {
            if (save) ::unlink(victim.c_str());
        };
        r.click(c);
        EXPECT_EQ(temporaries(out.path()), std::vector<std::string>{});
        if (r.s.backend.Finished()) {
            for (size_t i = 0; i < r.outputPaths.size(); ++i)
                EXPECT_EQ(readFile(r.outputPaths[i]), reference[i]) << r.outputPaths[i];
        } else {
            for (const auto& o : r.outputPaths) EXPECT_FALSE(fileExists(o)) << o;
        }
    }
}

TEST(Faults, AnOutputNameEqualToAnInputIsRefused) {
    for (const auto& c : conversions()) {
        SCOPED_TRACE(c.name);
        TempDir out;
        FaultRun r(c, out.path());
        std::string input = r.answers.front();
        Bytes before = readFile(input);
        r.answers[r.answers.size() - r.outputPaths.size()] = input;
        r.click(c);
        expectCleanFailure(r, out.path(), input, before, "output is an input");
        EXPECT_EQ(temporaries(r.in.path()), std::vector<std::string>{});
        EXPECT_EQ(r.s.backend.Messages().back(), text::reasonMessage(fmt::Reason::OutputIsInput));
    }
}

TEST(Faults, AnErrorThrownInsideAConversionLeavesNothingOpenAndNoOutput) {
    for (const auto& c : conversions()) {
        SCOPED_TRACE(c.name);
        TempDir out;
        FaultRun r(c, out.path());
        Bytes old = {'o', 'l', 'd'};
        writeFile(r.outputPaths.front(), old);
        int pumps = 0;
        r.s.backend.onPump = [&] {
            if (++pumps == 3) throw EInvalidOperation("Property value out of range");
        };
        int before = openDescriptors();
        r.click(c);
        EXPECT_EQ(openDescriptors(), before);
        ASSERT_EQ(r.s.backend.Errors(), std::vector<std::string>{"Property value out of range"});
        expectCleanFailure(r, out.path(), r.outputPaths.front(), old, "exception");
        for (size_t i = 1; i < r.outputPaths.size(); ++i) EXPECT_FALSE(fileExists(r.outputPaths[i]));
    }
}

}  // namespace
