// The file layer's promises where Windows differs from POSIX: UTF-16 names (Japanese, and longer
// than 260 characters), inputs nobody can delete, empty or replace while we read them, the
// same-file check by volume and file index, and outputs that appear only when complete.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>

#include "formats/file_io.h"
#include "formats/wide.h"
#include "support/faults.h"
#include "support/support.h"

namespace {

TEST(WindowsFiles, JapaneseAndLongNamesRoundTrip) {
    TempDir dir;
    std::string deep = dir.path();
    while (deep.size() < 300) {
        deep += "/フォルダ_" + std::string(40, 'x');
        ASSERT_TRUE(::CreateDirectoryW(formats::windowsPath(deep).c_str(), nullptr)) << deep.size();
    }
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"japanese", dir / "変換テスト.qln"},
        {"beyond 260 characters", deep + "/出力ファイル.qln"},
    };
    for (const auto& c : cases) {
        const Bytes content = hex("51 4C 4E 00 FF 0A 0D");
        {
            formats::OutputTransaction t;
            auto out = t.create(c.path);
            ASSERT_TRUE(out) << c.name;
            ASSERT_TRUE((*out)->write(content.data(), content.size())) << c.name;
            ASSERT_TRUE(t.commit()) << c.name;
        }
        auto in = formats::InputFile::open(c.path);
        ASSERT_TRUE(in) << c.name;
        Bytes back(content.size());
        ASSERT_TRUE(in->readAt(0, back.data(), back.size())) << c.name;
        EXPECT_EQ(back, content) << c.name;
        EXPECT_TRUE(in->isSameFileAs(c.path)) << c.name;
    }
    EXPECT_EQ(readFile(dir / "変換テスト.qln"), hex("51 4C 4E 00 FF 0A 0D"));
}

TEST(WindowsFiles, NamesThatDifferOnlyInCaseAreOneFile) {
    const std::pair<const char*, const char*> names[] = {{"a.bmp", "A.BMP"}, {"ä.bmp", "Ä.BMP"}, {"ｑ.qln", "Ｑ.QLN"}};
    for (const auto& [name, other] : names) {
        for (bool exists : {false, true}) {
            SCOPED_TRACE(std::string(name) + (exists ? ", an older file" : ", new names"));
            TempDir dir;
            if (exists) writeText(dir / name, "older");
            formats::OutputTransaction t;
            ASSERT_TRUE(t.create(dir / name));
            auto again = t.create(dir / other);
            ASSERT_FALSE(again);
            EXPECT_EQ(again.reason(), formats::Reason::OutputNamedTwice);
        }
    }
}

TEST(WindowsFiles, AnOpenInputCannotBeDeletedEmptiedOrReplaced) {
    TempDir dir;
    writeFile(dir / "in.bmp", hex("42 4D 01 02 03"));
    writeFile(dir / "other", hex("00"));
    auto in = formats::InputFile::open(dir / "in.bmp");
    ASSERT_TRUE(in);
    const std::wstring name = formats::windowsPath(dir / "in.bmp");
    EXPECT_FALSE(::DeleteFileW(name.c_str()));
    EXPECT_FALSE(::MoveFileExW(formats::windowsPath(dir / "other").c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING));
    HANDLE w = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             TRUNCATE_EXISTING, 0, nullptr);
    EXPECT_EQ(w, INVALID_HANDLE_VALUE);
    if (w != INVALID_HANDLE_VALUE) ::CloseHandle(w);
    // Others may still read it.
    HANDLE r = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(r, INVALID_HANDLE_VALUE);
    if (r != INVALID_HANDLE_VALUE) ::CloseHandle(r);
    EXPECT_EQ(readFile(dir / "in.bmp"), hex("42 4D 01 02 03"));
}

TEST(WindowsFiles, SameFileByVolumeAndIndex) {
    TempDir dir;
    writeFile(dir / "a", hex("01"));
    writeFile(dir / "b", hex("01"));
    ASSERT_TRUE(::CreateHardLinkW(formats::windowsPath(dir / "a-link").c_str(), formats::windowsPath(dir / "a").c_str(), nullptr));
    auto in = formats::InputFile::open(dir / "a");
    ASSERT_TRUE(in);
    struct Case {
        const char* name;
        std::string path;
        bool same;
    } cases[] = {
        {"itself", dir / "a", true},
        {"backslashes", dir.path() + "\\a", true},
        {"a hard link", dir / "a-link", true},
        {"another file, same bytes", dir / "b", false},
        {"missing", dir / "c", false},
    };
    for (const auto& c : cases) EXPECT_EQ(in->isSameFileAs(c.path), c.same) << c.name;
}

TEST(WindowsFiles, AnOutputAppearsOnlyWhenCompleteAndALateFailureKeepsEveryOlderFile) {
    struct Case {
        const char* name;
        long long writeBudget;
        int failRename;
    } cases[] = {
        {"disk full in the second output", 1000, 0},
        {"the second rename fails", -1, 2},
    };
    for (const auto& c : cases) {
        TempDir dir;
        writeFile(dir / "a.qln", hex("AA BB"));
        writeFile(dir / "b.raw", hex("CC"));
        {
            formats::OutputTransaction t;
            auto a = t.create(dir / "a.qln");
            auto b = t.create(dir.path() + "\\b.raw");
            ASSERT_TRUE(a && b) << c.name;
            Bytes big(1 << 20, 0x5A);
            ASSERT_TRUE((*a)->write(big.data(), big.size())) << c.name;
            faults::writeBudget = c.writeBudget;
            faults::failRenameNumber = c.failRename;
            formats::Status written = (*b)->write(big.data(), big.size());
            EXPECT_EQ(readFile(dir / "a.qln"), hex("AA BB")) << c.name;
            if (written) {
                EXPECT_FALSE(t.commit()) << c.name;
            }
            faults::reset();
        }
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.qln", "b.raw"})) << c.name;  // no temporary left
        EXPECT_EQ(readFile(dir / "a.qln"), hex("AA BB")) << c.name;
        EXPECT_EQ(readFile(dir / "b.raw"), hex("CC")) << c.name;
    }
}

TEST(WindowsFiles, EveryOutputIsFlushedBeforeAnyRename) {
    TempDir dir;
    faults::reset();
    {
        formats::OutputTransaction t;
        for (const char* name : {"x.bmp", "y.bmp"}) {
            auto out = t.create(dir / name);
            ASSERT_TRUE(out);
            ASSERT_TRUE((*out)->write("BM", 2));
        }
        ASSERT_TRUE(t.commit());
    }
    auto events = faults::events();
    faults::reset();
    // Both outputs synced, then the commit's record, then the two renames.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, faults::Event::DataSynced);
    EXPECT_EQ(events[1].kind, faults::Event::DataSynced);
    EXPECT_EQ(events[2].kind, faults::Event::DataSynced);
    EXPECT_EQ(faults::expectSyncedBeforeRenamed(events).size(), 2u);
    EXPECT_EQ(readFile(dir / "y.bmp"), hex("42 4D"));
}

TEST(WindowsFiles, NoHandleIsLeftOpen) {
    TempDir dir;
    writeFile(dir / "in", hex("01 02 03"));
    writeFile(dir / "older", hex("04"));
    DWORD before = 0, after = 0;
    ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &before));
    for (int round = 0; round < 3; ++round) {
        auto in = formats::InputFile::open(dir / "in");
        ASSERT_TRUE(in);
        EXPECT_FALSE(formats::InputFile::open(dir / "missing"));
        EXPECT_FALSE(formats::InputFile::open(dir.path()));
        formats::OutputTransaction committed, abandoned;
        for (const char* name : {"older", "new"}) {
            auto out = committed.create(dir / name);
            ASSERT_TRUE(out);
            ASSERT_TRUE((*out)->write("x", 1));
        }
        ASSERT_TRUE(committed.commit());
        ASSERT_TRUE(abandoned.create(dir / "never"));
    }
    ASSERT_TRUE(::GetProcessHandleCount(::GetCurrentProcess(), &after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"in", "new", "older"}));
}

// The attributes of a name as a folder listing (Explorer, dir, an open dialog) sees them; 0 when
// the listing does not show it.
DWORD listedAttributes(const std::string& path) {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileW(formats::windowsPath(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    ::FindClose(search);
    return found.dwFileAttributes;
}

TEST(WindowsFiles, OutputsAreListedAndReplacedFilesKeepTheirAttributes) {
    // Each row: the older files' attributes (0: no older file), for one output and for three.
    struct Row {
        const char* name;
        DWORD older;
    } rows[] = {
        {"new names", 0},
        {"visible older files", FILE_ATTRIBUTE_ARCHIVE},
        {"older files without the archive mark", FILE_ATTRIBUTE_NORMAL},
        {"hidden older files stay hidden", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
    };
    for (const auto& row : rows) {
        for (int outputs : {1, 3}) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(outputs) + " outputs");
            TempDir dir;
            std::vector<std::string> names;
            for (int i = 0; i < outputs; ++i) names.push_back(dir / ("out" + std::to_string(i) + ".bmp"));
            std::vector<DWORD> before;  // as the listing shows them (Wine shows no file without archive)
            for (const auto& name : names) {
                if (!row.older) continue;
                writeText(name, "older");
                ASSERT_TRUE(::SetFileAttributesW(formats::windowsPath(name).c_str(), row.older));
                before.push_back(listedAttributes(name));
            }
            {
                formats::OutputTransaction t;
                for (const auto& name : names) {
                    auto out = t.create(name);
                    ASSERT_TRUE(out);
                    ASSERT_TRUE((*out)->write("BM", 2));
                }
                ASSERT_TRUE(t.commit());
            }
            for (size_t i = 0; i < names.size(); ++i) {
                const std::string& name = names[i];
                const DWORD listed = listedAttributes(name);
                ASSERT_NE(listed, 0u) << name << " is not listed";
                if (row.older) {
                    EXPECT_EQ(listed, before[i]) << name;
                } else {
                    EXPECT_EQ(listed & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u) << name;
                }
                EXPECT_EQ(readFile(name), hex("42 4D"));
            }
            EXPECT_EQ(dir.list().size(), names.size()) << "no temporary left";
        }
    }
}

TEST(WindowsFiles, ANameThatCannotBeLookedAtIsRefused) {
    // A failed look at an existing output name, or at the attributes the temporary is to take:
    // refused, the older file as it was.
    struct Row {
        const char* name;
        const char* call;
        int nth;
        formats::Reason reason;
        bool atCreate;
    } rows[] = {
        {"identity when the output is made", "GetFileInformationByHandle", 1, formats::Reason::OutputUnchecked, true},
        {"the attributes of the temporary", "SetFileInformationByHandle", 1, formats::Reason::OutputCreate, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        writeText(dir / "a.qln", "older");
        formats::Status result;
        {
            formats::OutputTransaction t;
            faults::reset();
            if (row.atCreate) faults::inject(row.call, "", ERROR_ACCESS_DENIED, row.nth);
            auto out = t.create(dir / "a.qln");
            if (!out) {
                result = out.reason();
            } else {
                ASSERT_TRUE((*out)->write("BM", 2));
                if (!row.atCreate) faults::inject(row.call, "", ERROR_ACCESS_DENIED, row.nth);
                result = t.commit();
            }
            faults::reset();
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.reason(), row.reason);
        EXPECT_EQ(dir.list(), std::vector<std::string>{"a.qln"});
        EXPECT_EQ(readFile(dir / "a.qln"), Bytes({'o', 'l', 'd', 'e', 'r'}));
    }
}

}  // namespace
