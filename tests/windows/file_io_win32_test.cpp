// The file layer's promises where Windows differs from POSIX: UTF-16 names (Japanese, and longer
// than 260 characters), inputs nobody can delete, empty or replace while we read them, the
// same-file check by volume and file index, outputs that appear only when complete, and a
// commit's record trusted only while nobody else may write it.
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/commit_record.h"
#include "formats/file_io.h"
#include "formats/hidden_names.h"
#include "formats/wide.h"
#include "support/faults.h"
#include "support/support.h"

namespace {

// The long case grows a folder chain until its path passes 300 UTF-8 bytes. Each level adds 54
// bytes but only 46 UTF-16 units, since the four kana take three bytes each, so the byte count
// runs ahead of the character count Windows limits.
TEST(WindowsFiles, JapaneseAndLongNamesRoundTrip) {
    TempDir dir;
    std::string deep = dir.path();
    while (deep.size() < 300) {
        deep += "/フォルダ_" + std::string(40, 'x');
        // CreateDirectoryW makes only the last component of a path, so each level has to exist
        // before the next is appended.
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
        // A zero byte, 0xFF, a line feed and a carriage return: code that stops at a zero or
        // translates line ends would change these bytes or their number.
        const Bytes content = hex("51 4C 4E 00 FF 0A 0D");
        {
            // The output and its transaction are destroyed at the end of this block, so the
            // reading below starts after the writer is gone.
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
    // Read once more through the readFile helper instead of InputFile, so the name is checked by a
    // second route.
    EXPECT_EQ(readFile(dir / "変換テスト.qln"), hex("51 4C 4E 00 FF 0A 0D"));
}

// The second name is asked for while the first output is still pending. With no older file there
// is no file on disk under either name whose identity could be compared, so the names themselves
// must be recognised as equal. The pairs with ä and the full-width ｑ fail if only ASCII letters
// are folded.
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

// Each attempt needs the system to grant delete or write access to a file that is already open, so
// the refusals come from what the input's handle does not share. The handle in stays alive to the
// end of the test for that reason.
TEST(WindowsFiles, AnOpenInputCannotBeDeletedEmptiedOrReplaced) {
    TempDir dir;
    writeFile(dir / "in.bmp", hex("42 4D 01 02 03"));
    writeFile(dir / "other", hex("00"));
    auto in = formats::InputFile::open(dir / "in.bmp");
    ASSERT_TRUE(in);
    const std::wstring name = formats::windowsPath(dir / "in.bmp");
    EXPECT_FALSE(::DeleteFileW(name.c_str()));
    // Replacing a file removes the one at the target name, which an open handle without delete
    // sharing prevents.
    EXPECT_FALSE(::MoveFileExW(formats::windowsPath(dir / "other").c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING));
    // This call shares reading and writing itself, so it does not conflict with the input's own
    // read access; a refusal shows that the input denies writers. TRUNCATE_EXISTING would empty
    // the file at the moment of opening.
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

// The hard link is a second name of one file and must match; b holds the same byte as a and must
// not, so neither names nor contents can decide. A missing name gives false and not an error.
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
        // Bytes that writes to disk files may still take. With 1000, a WriteFile of 1 MiB is cut
        // to 1000 bytes, the budget falls to 0, and the next call fails with ERROR_DISK_FULL. A
        // negative value sets no limit.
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
            // Joined with a backslash on purpose, so one transaction handles both separators.
            auto b = t.create(dir.path() + "\\b.raw");
            ASSERT_TRUE(a && b) << c.name;
            Bytes big(1 << 20, 0x5A);
            ASSERT_TRUE((*a)->write(big.data(), big.size())) << c.name;
            // The faults are set after the first output's write has returned, so that they are
            // aimed at the second output and the commit.
            faults::writeBudget = c.writeBudget;
            faults::failRenameNumber = c.failRename;
            // A full disk may show here or only at the commit, so either is accepted: when the
            // write reports success, the commit must fail. In the rename row the failure comes
            // after the first rename, so a.qln has to get its older bytes back.
            formats::Status written = (*b)->write(big.data(), big.size());
            EXPECT_EQ(readFile(dir / "a.qln"), hex("AA BB")) << c.name;
            if (written) {
                EXPECT_FALSE(t.commit()) << c.name;
            }
            // Reset while t is still alive, so that whatever its destructor cleans up runs without
            // injected failures.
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
    // This is a copy, so the reset on the next line does not empty the list the checks use.
    auto events = faults::events();
    faults::reset();
    // Both outputs synced, then the commit's record, then the two renames.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, faults::Event::DataSynced);
    EXPECT_EQ(events[1].kind, faults::Event::DataSynced);
    EXPECT_EQ(events[2].kind, faults::Event::DataSynced);
    // Both kinds of event carry the file's index, and the injected MoveFileExW reads it from the
    // source before renaming. A rename can thus be paired with the flush of the same file although
    // its name has changed.
    EXPECT_EQ(faults::expectSyncedBeforeRenamed(events).size(), 2u);
    EXPECT_EQ(readFile(dir / "y.bmp"), hex("42 4D"));
}

// The count covers the whole process, so it is taken before the first round and again when every
// object of the last round is destroyed. Each round passes through refused opens, a commit and an
// abandoned transaction; three rounds make a leak in any of these add up.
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
        // A folder is not an input: opening one must be refused, and without keeping a handle.
        EXPECT_FALSE(formats::InputFile::open(dir.path()));
        formats::OutputTransaction committed, abandoned;
        for (const char* name : {"older", "new"}) {
            auto out = committed.create(dir / name);
            ASSERT_TRUE(out);
            ASSERT_TRUE((*out)->write("x", 1));
        }
        ASSERT_TRUE(committed.commit());
        // Left uncommitted, so its output is dropped at the end of the round and "never" is
        // missing from the listing below.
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
    // The search goes through the folder's listing and does not open the file. A * or ? in the
    // path would be taken as a pattern, so callers pass plain names.
    HANDLE search = ::FindFirstFileW(formats::windowsPath(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    ::FindClose(search);
    return found.dwFileAttributes;
}

TEST(WindowsFiles, OutputsAreListedAndReplacedFilesKeepTheirAttributes) {
    // Each row: the older files' attributes (0: no older file), for one output and for three.
    struct Row {
        const char* name;
        // FILE_ATTRIBUTE_NORMAL stands for no other attribute but is not zero itself, so that row
        // still makes older files; 0 is left to mean that there are none.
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
                // Filled only in rows with older files, one entry for each name in the same order,
                // so before[i] may be read only when row.older is set.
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
                    // Compared with what was listed before the commit and not with row.older,
                    // because the file system may not keep every attribute it was given.
                    EXPECT_EQ(listed, before[i]) << name;
                } else {
                    // A new file may carry other marks, such as archive; only those that would
                    // hide it from a user are ruled out.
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
        // True sets the fault before create; false sets it between the write and the commit, so
        // that calls made while creating the output do not use it up.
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
            // The injected call returns FALSE with ERROR_ACCESS_DENIED as its last error and does
            // not reach the system.
            if (row.atCreate) faults::inject(row.call, "", ERROR_ACCESS_DENIED, row.nth);
            auto out = t.create(dir / "a.qln");
            if (!out) {
                // A refused create and a failed commit end in the same Status, so both rows share
                // the checks below.
                result = out.reason();
            } else {
                ASSERT_TRUE((*out)->write("BM", 2));
                if (!row.atCreate) faults::inject(row.call, "", ERROR_ACCESS_DENIED, row.nth);
                result = t.commit();
            }
            // Faults end before t is destroyed, so removing the temporary meets none of them.
            faults::reset();
        }
        ASSERT_FALSE(result);
        EXPECT_EQ(result.reason(), row.reason);
        EXPECT_EQ(dir.list(), std::vector<std::string>{"a.qln"});
        EXPECT_EQ(readFile(dir / "a.qln"), Bytes({'o', 'l', 'd', 'e', 'r'}));
    }
}


// The user this program runs as, in SDDL's form (S-1-5-21-...).
std::wstring userInSddl() {
    HANDLE token = nullptr;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    // The first call has no buffer and is expected to fail; it only reports the size needed, which
    // is why its result is not checked.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    EXPECT_TRUE(::GetTokenInformation(token, TokenUser, info.data(), size, &size));
    ::CloseHandle(token);
    wchar_t* text = nullptr;
    // The Sid pointer leads into info's own buffer, so info must stay alive and unresized until
    // the text is made.
    EXPECT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid, &text));
    std::wstring sid = text ? text : L"";
    ::LocalFree(text);
    return sid;
}

// Sets a file's or folder's access list from its SDDL form, ME standing for the user; a
// protected one inherits nothing.
void setAccess(const std::string& path, std::wstring sddl) {
    // Each ME becomes the user's SID, so (A;;FA;;;ME) turns into (A;;FA;;;S-1-5-21-...). The loop
    // ends because a SID's text holds no ME itself.
    for (size_t at; (at = sddl.find(L"ME")) != std::wstring::npos;) sddl.replace(at, 2, userInSddl());
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    // acl points into descriptor and is not a copy, so descriptor is freed only after the list has
    // been set.
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
    std::wstring name = formats::windowsPath(path);
    // The PROTECTED flag cuts off inheritance from the folder even if the text has no P. For
    // D:NO_ACCESS_CONTROL the pointer passed is null, which gives the file no list at all and so
    // lets everyone do everything; an empty list would let nobody in.
    EXPECT_EQ(::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      present ? acl : nullptr, nullptr),
              DWORD(ERROR_SUCCESS));
    ::LocalFree(descriptor);
}

// A file's or folder's access list (or, asked for, its owner) in SDDL's form.
std::wstring accessOf(const std::string& path, SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring name = formats::windowsPath(path);
    // A failure gives an empty string, in which a search for an expected part finds nothing. The
    // same what goes into both calls, so the text holds just the part asked for, such as O:BA for
    // an owner.
    if (::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, what, nullptr, nullptr, nullptr, nullptr, &descriptor) !=
        ERROR_SUCCESS)
        return {};
    wchar_t* text = nullptr;
    ::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, what, &text, nullptr);
    std::wstring sddl = text ? text : L"";
    ::LocalFree(text);
    ::LocalFree(descriptor);
    return sddl;
}

// While it lives, what this process makes is owned by the Administrators group, as in a prompt
// run as administrator; made is false where the system does not let it be so.
class AdministratorsOwnNewFiles {
public:
    // Saves the token's default owner, then replaces it. Each early return leaves made false, and
    // the destructor then changes nothing back and only closes the token if it was opened.
    AdministratorsOwnNewFiles() {
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_ADJUST_DEFAULT, &token_)) return;
        DWORD size = 0;
        ::GetTokenInformation(token_, TokenOwner, nullptr, 0, &size);
        before_.resize(size ? size : 1);
        if (!size || !::GetTokenInformation(token_, TokenOwner, before_.data(), size, &size)) return;
        BYTE administrators[SECURITY_MAX_SID_SIZE];
        DWORD length = sizeof administrators;
        TOKEN_OWNER owner{administrators};
        // The system accepts as default owner only the user or a group the token may assign as
        // owner, so this fails in a process without administrator rights.
        made = ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &length) &&
               ::SetTokenInformation(token_, TokenOwner, &owner, sizeof owner);
    }
    ~AdministratorsOwnNewFiles() {
        // before_ holds a TOKEN_OWNER whose pointer leads into the same buffer; it is still valid
        // because the vector has not been resized since it was filled.
        if (made) ::SetTokenInformation(token_, TokenOwner, before_.data(), DWORD(before_.size()));
        if (token_) ::CloseHandle(token_);
    }
    // A copy would restore the owner and close the token a second time.
    AdministratorsOwnNewFiles(const AdministratorsOwnNewFiles&) = delete;
    AdministratorsOwnNewFiles& operator=(const AdministratorsOwnNewFiles&) = delete;
    bool made = false;

private:
    HANDLE token_ = nullptr;
    std::vector<unsigned char> before_;
};

formats::FileId idOf(const std::string& path) {
    formats::FileId id;
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value; on
    // failure the test is marked failed and the id is returned as it stands.
    EXPECT_TRUE(formats::sys::identify(path, id)) << path;
    return id;
}

// A commit stopped after its first rename: r1 holds its new file, r2 its older one, and the
// record the commit wrote (through the program's own writer) names both. It is acted on only
// while nobody but the user, the system and the administrators may write it, in a folder where
// everyone may write included: the record's access list is its own.
TEST(WindowsFiles, ARecordIsActedOnOnlyWhileNobodyElseMayWriteIt) {
    struct Case {
        const char* name;
        // OICI makes files and folders created inside inherit an entry, so the row's list would
        // give everyone (WD as the last field) full access to a record that merely inherited.
        const wchar_t* folderAccess;  // before the commit; null: as made
        // WD has two meanings by position: in (A;;FW;;;WD) it is the group Everyone, in
        // (A;;WD;;;BU) it is the right to change the access list, given to the built-in users.
        // That right is as good as writing, since its holder can grant himself the rest.
        const wchar_t* recordAccess;  // after the commit; null: as written
        bool actedOn;
        const wchar_t* kept = nullptr;  // what the system must keep of the access list set for the row to
                                        // stand (Wine keeps only what a file's mode can hold)
        bool asAdministrator = false;   // written while the process's files go to the Administrators group
    } cases[] = {
        {"as the commit writes it", nullptr, nullptr, true},
        {"written in a prompt run as administrator", nullptr, nullptr, true, nullptr, true},
        {"in a folder where everyone may write and whose files inherit that", L"D:P(A;OICI;FA;;;ME)(A;OICI;FA;;;WD)",
         nullptr, true, L"OICI"},
        {"everyone may write it", nullptr, L"D:P(A;;FA;;;ME)(A;;FW;;;WD)", false},
        {"the users may change who may write it", nullptr, L"D:P(A;;FA;;;ME)(A;;WD;;;BU)", false, L";;;BU)"},
        {"it has no access list at all", nullptr, L"D:NO_ACCESS_CONTROL", false, L"NO_ACCESS_CONTROL"},
        {"only the system and the administrators besides the user", nullptr, L"D:P(A;;FA;;;ME)(A;;FA;;;SY)(A;;FA;;;BA)",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto kept = [&](const std::string& path) {
            // True when the row asks for nothing to be kept or the part is found. Otherwise the
            // row is skipped with a note and does not fail, as the state it tests cannot be set up
            // here.
            if (!c.kept || accessOf(path).find(c.kept) != std::wstring::npos) return true;
            std::printf("[   NOTE   ] not tried here, the system keeps no such access list: %s\n", c.name);
            return false;
        };
        // Set before any file is made, so that the files created below inherit from it.
        if (c.folderAccess) setAccess(dir.path(), c.folderAccess);
        if (c.folderAccess && !kept(dir.path())) continue;
        const std::string folder = dir.path();
        writeText(dir / "r1", "older r1");
        writeText(dir / "r2", "older r2");
        // Numbers 3 and 4 name the new files, written now; 1 and 2 name the older ones and get
        // their files only after the record is written, as hard links.
        const std::string new1 = formats::hiddenNameBeside(dir / "r", 3), new2 = formats::hiddenNameBeside(dir / "r", 4);
        const std::string older1 = formats::hiddenNameBeside(dir / "r", 1), older2 = formats::hiddenNameBeside(dir / "r", 2);
        writeText(new1, "new r1");
        writeText(new2, "new r2");
        formats::RecordText text;
        text.folders = {{".", idOf(folder)}};
        // Identities are taken here, while r1 and r2 still hold their older files. They stay true
        // later: a hard link shares its file's identity, and a file keeps its own when renamed, so
        // r1 will then show the identity recorded as fresh.
        auto output = [&](const char* name, const std::string& older, const std::string& fresh) {
            formats::RecordedOutput o;
            o.target = name;
            o.hadOlder = true;
            o.older = idOf(dir / name);
            o.olderName = formats::baseNameOf(older);
            o.fresh = idOf(fresh);
            o.freshName = formats::baseNameOf(fresh);
            return o;
        };
        text.outputs = {output("r1", older1, new1), output("r2", older2, new2)};
        // An optional, so the changed owner can be ended right after the record is written; a
        // continue ends it too.
        std::optional<AdministratorsOwnNewFiles> administrator;
        if (c.asAdministrator) {
            administrator.emplace();
            writeText(dir / "probe", "");
            // A successful change of the token does not prove that new files follow it, so the
            // owner of a real file is looked at as well.
            const bool takes = administrator->made && accessOf(dir / "probe", OWNER_SECURITY_INFORMATION) == L"O:BA";
            ::DeleteFileW(formats::windowsPath(dir / "probe").c_str());
            if (!takes) {
                std::printf("[   NOTE   ] not tried here, new files stay the user's: %s\n", c.name);
                continue;
            }
        }
        auto record = formats::CommitRecord::write(text, {folder});
        administrator.reset();
        ASSERT_TRUE(record);
        ASSERT_EQ(record->paths().size(), 1u);
        // This holds for the administrator row too: the record belongs to the user although the
        // process's new files went to the group at that time.
        EXPECT_EQ(accessOf(record->paths()[0], OWNER_SECURITY_INFORMATION), L"O:" + userInSddl());
        // The links must come before the rename. Replacing r1 removes that name from its older
        // file, whose bytes then live on only under older1.
        ASSERT_TRUE(::CreateHardLinkW(formats::windowsPath(older1).c_str(), formats::windowsPath(dir / "r1").c_str(), nullptr));
        ASSERT_TRUE(::CreateHardLinkW(formats::windowsPath(older2).c_str(), formats::windowsPath(dir / "r2").c_str(), nullptr));
        // Only r1 is renamed. With r2 still older and new2 still under its hidden name, the folder
        // looks as it does when a commit stops between its two renames.
        ASSERT_TRUE(::MoveFileExW(formats::windowsPath(new1).c_str(), formats::windowsPath(dir / "r1").c_str(),
                                  MOVEFILE_REPLACE_EXISTING));
        // Changed only after the record is written, as another user's access would be added to a
        // finished record.
        if (c.recordAccess) setAccess(record->paths()[0], c.recordAccess);
        if (c.recordAccess && !kept(record->paths()[0])) continue;

        auto found = formats::stoppedCommitsIn(folder);
        ASSERT_TRUE(found);
        if (!c.actedOn) {
            EXPECT_TRUE(found->commits.empty());
            // The record is reported as doubtful and not passed over in silence, and r1 keeps its
            // new bytes because nothing is undone on its word.
            ASSERT_EQ(found->doubtful.size(), 1u);
            EXPECT_EQ(found->doubtful[0].why, formats::RecordDoubt::AnotherUsers);
            EXPECT_EQ(readFile(dir / "r1"), Bytes({'n', 'e', 'w', ' ', 'r', '1'})) << "nothing acted on";
            continue;
        }
        EXPECT_TRUE(found->doubtful.empty());
        ASSERT_EQ(found->commits.size(), 1u);
        formats::Recovered done;
        // Recovery goes back and not forward here: r1 gets its older file again and r2 keeps the
        // one it has, so madeNew is false.
        ASSERT_TRUE(formats::recover(found->commits[0], done));
        EXPECT_FALSE(done.madeNew);
        EXPECT_EQ(readFile(dir / "r1"), Bytes({'o', 'l', 'd', 'e', 'r', ' ', 'r', '1'}));
        EXPECT_EQ(readFile(dir / "r2"), Bytes({'o', 'l', 'd', 'e', 'r', ' ', 'r', '2'}));
        // The record, new2 and both older links must be gone as well; new1 had already lost its
        // hidden name in the rename.
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"r1", "r2"})) << "no hidden name left";
    }
}

}  // namespace
