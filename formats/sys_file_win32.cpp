// The file layer's system calls on Windows. Names are UTF-8 inside and UTF-16 at the API, with
// the "\\?\" prefix beyond the old 260-character limit. Inputs are opened sharing reading only,
// so nobody can write, rename or delete them while we read them. A file is identified by its
// volume serial number and file index. Renames go through MoveFileExW with
// MOVEFILE_WRITE_THROUGH, which returns only once the new name is on the disk.
#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/file_io.h"
#include "formats/hidden_names.h"
#include "formats/sys_file.h"
#include "formats/wide.h"

namespace formats::sys {

namespace {

constexpr DWORD kMaxCall = DWORD(1) << 30;  // one ReadFile/WriteFile call moves at most this
// Runs of pieces up to this size are read or written through one buffer in one call.
constexpr size_t kGatherBytes = size_t(1) << 20;

HANDLE h(Handle file) { return reinterpret_cast<HANDLE>(file); }
Handle handleOf(HANDLE file) { return reinterpret_cast<Handle>(file); }

std::string withSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The name in capitals, as names compare on Windows, by kernel32's locale-independent case
// mapping (user32's CharUpperBuffW would tie the command line to the window system); false when
// it cannot be mapped.
bool caseFold(std::wstring& name) {
    if (name.empty()) return true;
    std::wstring upper(name.size(), L'\0');
    const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(), static_cast<int>(name.size()),
                                  upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (n != static_cast<int>(name.size())) return false;
    name = std::move(upper);
    return true;
}

bool idOf(HANDLE file, FileId& id, DWORD* attributes = nullptr, uint64_t* size = nullptr) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return false;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if (attributes) *attributes = info.dwFileAttributes;
    if (size) *size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return true;
}

// Opened for its attributes only: never in the way of another open of the file, ours included.
HANDLE openForQuery(const std::string& path) {
    return ::CreateFileW(windowsPath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A hidden name in path's folder, as on POSIX.
std::string randomNameBeside(const std::string& path) {
    static std::atomic<uint64_t> counter{0};
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    const uint64_t bits = (uint64_t(::GetCurrentProcessId()) << 40) ^ uint64_t(now.QuadPart) ^
                          (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    return hiddenNameBeside(path, bits);
}

// Exactly n bytes at position unless the file ends first; false on an I/O error.
bool readAt(HANDLE file, uint64_t position, uint8_t* p, size_t n, size_t& done) {
    done = 0;
    while (done < n) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(position + done);
        at.OffsetHigh = static_cast<DWORD>((position + done) >> 32);
        DWORD got = 0;
        if (!::ReadFile(file, p + done, static_cast<DWORD>(std::min<size_t>(n - done, kMaxCall)), &got, &at))
            return ::GetLastError() == ERROR_HANDLE_EOF;
        if (got == 0) return true;  // the end of the file
        done += got;
    }
    return true;
}

bool writeAll(HANDLE file, const uint8_t* p, size_t n) {
    while (n > 0) {
        DWORD written = 0;
        if (!::WriteFile(file, p, static_cast<DWORD>(std::min<size_t>(n, kMaxCall)), &written, nullptr) ||
            written == 0) {
            noteFailure({}, written == 0 && ::GetLastError() == 0 ? long(ERROR_DISK_FULL) : long(::GetLastError()));
            return false;
        }
        p += written;
        n -= written;
    }
    return true;
}

std::vector<uint8_t>& gatherBuffer() {
    thread_local std::vector<uint8_t> buffer;
    return buffer;
}

}  // namespace

Expected<Handle> openInput(const std::string& path, InputInfo& info) {
    HANDLE file = ::CreateFileW(windowsPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD attributes = ::GetFileAttributesW(windowsPath(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Reason::NotRegularFile;
        return Reason::CannotOpen;
    }
    DWORD attributes = 0;
    if (::GetFileType(file) != FILE_TYPE_DISK || !idOf(file, info.id, &attributes, &info.size) ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(file);
        return Reason::NotRegularFile;
    }
    return handleOf(file);
}

Expected<size_t> readPieces(Handle file, uint64_t position, Piece* pieces, int count) {
    // Runs of pieces (lines, and the gaps between them) are read in one call each and spread:
    // every call is a round trip to Wine's server, and a copy costs far less.
    auto& buffer = gatherBuffer();
    size_t done = 0;
    for (int i = 0; i < count;) {
        int end = i;
        size_t run = 0;
        while (end < count && run + pieces[end].size <= kGatherBytes) run += pieces[end++].size;
        if (end - i <= 1) {  // one piece, or one larger than the buffer: straight into place
            size_t got = 0;
            if (!readAt(h(file), position + done, static_cast<uint8_t*>(pieces[i].data), pieces[i].size, got))
                return Reason::ReadFailed;
            done += got;
            if (got < pieces[i].size) break;  // the end of the file
            ++i;
            continue;
        }
        if (buffer.size() < run) buffer.resize(run);
        size_t got = 0;
        if (!readAt(h(file), position + done, buffer.data(), run, got)) return Reason::ReadFailed;
        for (size_t at = 0; i < end && at < got; at += pieces[i++].size)
            std::copy_n(buffer.data() + at, std::min(pieces[i].size, got - at), static_cast<uint8_t*>(pieces[i].data));
        done += got;
        if (got < run) break;
        i = end;
    }
    return done;
}

void closeInput(Handle file) { ::CloseHandle(h(file)); }

bool identify(const std::string& path, FileId& id) {
    HANDLE file = openForQuery(path);
    if (file == INVALID_HANDLE_VALUE) {
        noteFailure(path, static_cast<long>(::GetLastError()));
        return false;
    }
    const bool ok = idOf(file, id);
    ::CloseHandle(file);
    return ok;
}

Expected<Target> resolveTarget(const std::string& name) {
    if (name.empty() || name.back() == '/' || name.back() == '\\') return Reason::OutputCreate;
    Target t;
    t.path = name;
    HANDLE file = openForQuery(name);
    if (file == INVALID_HANDLE_VALUE) {
        // Only "no such file" makes a new name (a missing folder is refused below); anything
        // else leaves the name's file unknown.
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            noteFailure(name, static_cast<long>(error));
            return Reason::OutputUnchecked;
        }
    } else {
        DWORD attributes = 0;
        const bool ok = idOf(file, t.id, &attributes);
        if (!ok) {
            ::CloseHandle(file);
            return Reason::OutputUnchecked;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || ::GetFileType(file) != FILE_TYPE_DISK) {
            ::CloseHandle(file);
            return Reason::OutputCreate;  // a folder, a device...
        }
        t.exists = true;
        t.look = attributes;
        // A symbolic link is written through: the file it leads to is the one replaced.
        if (::GetFileAttributesW(windowsPath(name).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) {
            std::wstring final(32768, L'\0');
            DWORD n = ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()),
                                                  FILE_NAME_NORMALIZED);
            if (n > 0 && n < final.size()) {
                final.resize(n);
                if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) final = L"\\\\" + final.substr(8);
                else if (final.rfind(L"\\\\?\\", 0) == 0) final = final.substr(4);
                t.path = narrow(final);
            }
        }
        ::CloseHandle(file);
    }
    // A folder that is not there can take no file.
    const std::wstring folder = windowsPath(folderOf(t.path));
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_DIRECTORY;
        // A folder that is not there, whichever of the two the system says.
        noteFailure(folderOf(t.path), error == ERROR_FILE_NOT_FOUND ? long(ERROR_PATH_NOT_FOUND) : long(error));
        return Reason::OutputCreate;
    }
    std::wstring full(32768, L'\0');
    const std::wstring wide = windowsPath(t.path);
    DWORD n = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size()) return Reason::OutputCreate;
    full.resize(n);
    // Windows names ignore case: "a.bmp" and "A.bmp" are one file, so they compare as one.
    if (!caseFold(full)) return Reason::OutputCreate;
    t.canonical = withSlashes(narrow(full));
    return t;
}

namespace {
// Windows has no nameless files: a hidden name of our own, removed unless committed.
Expected<Handle> createHidden(const Target& target, std::string& name, SECURITY_ATTRIBUTES* security) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = randomNameBeside(target.path);
        HANDLE file = ::CreateFileW(windowsPath(name).c_str(), GENERIC_WRITE, 0, security, CREATE_NEW,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file != INVALID_HANDLE_VALUE) return handleOf(file);
        if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    noteFailure(target.path, static_cast<long>(::GetLastError()));
    name.clear();
    return Reason::OutputCreate;
}

// The security identifier of the user this program runs as; empty where it cannot be learned.
std::vector<unsigned char> userSid() {
    std::vector<unsigned char> user;
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return user;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size ? size : 1);
    if (size && ::GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
        PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
        user.assign(static_cast<unsigned char*>(sid), static_cast<unsigned char*>(sid) + ::GetLengthSid(sid));
    }
    ::CloseHandle(token);
    return user;
}

// Those besides the user who may write any file of the machine anyway.
bool mayWriteAnything(PSID sid) {
    return ::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           ::IsWellKnownSid(sid, WinCreatorOwnerRightsSid);  // the owner, who is the user where this is asked
}
}  // namespace

Expected<Handle> createTemporary(const Target& target, std::string& name) { return createHidden(target, name, nullptr); }

Expected<Handle> createPrivateTemporary(const Target& target, std::string& name) {
    std::vector<unsigned char> user = userSid();
    BYTE system[SECURITY_MAX_SID_SIZE], administrators[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof system, administratorsSize = sizeof administrators;
    EXPLICIT_ACCESS_W grants[3]{};
    PSID sids[3] = {user.data(), system, administrators};
    PACL acl = nullptr;
    SECURITY_DESCRIPTOR descriptor;
    bool made = !user.empty() && ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize) &&
                ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administratorsSize);
    for (int i = 0; made && i < 3; ++i) {
        grants[i].grfAccessPermissions = FILE_ALL_ACCESS;
        grants[i].grfAccessMode = SET_ACCESS;
        grants[i].grfInheritance = NO_INHERITANCE;
        grants[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        grants[i].Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
        grants[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i]);
    }
    // Protected: the folder's inheritable entries (such as a drive's "Authenticated Users may
    // change") are not merged in.
    made = made && ::SetEntriesInAclW(3, grants, nullptr, &acl) == ERROR_SUCCESS &&
           ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           // Owned by the user even where the process's files go to the Administrators group (a
           // prompt run as administrator): the record is then still found as the user's own.
           ::SetSecurityDescriptorOwner(&descriptor, user.data(), FALSE) &&
           ::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
           ::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    if (!made) {
        noteFailure(target.path, static_cast<long>(::GetLastError()));
        if (acl) ::LocalFree(acl);
        name.clear();
        return Reason::OutputCreate;
    }
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), &descriptor, FALSE};
    auto file = createHidden(target, name, &security);
    ::LocalFree(acl);
    return file;
}

Status writePieces(Handle file, Piece* pieces, int count) {
    // Windows has no gathering write for ordinary files: pieces are gathered here, as every
    // call is a round trip to Wine's server.
    if (count > 1) {
        auto& buffer = gatherBuffer();
        for (int i = 0; i < count;) {
            size_t used = 0;
            if (buffer.size() < kGatherBytes) buffer.resize(kGatherBytes);
            for (; i < count && used + pieces[i].size <= kGatherBytes; ++i) {
                std::copy_n(static_cast<const uint8_t*>(pieces[i].data), pieces[i].size, buffer.data() + used);
                used += pieces[i].size;
            }
            if (used == 0) {  // one piece larger than the buffer
                if (!writeAll(h(file), static_cast<const uint8_t*>(pieces[i].data), pieces[i].size))
                    return Reason::OutputWrite;
                ++i;
            } else if (!writeAll(h(file), buffer.data(), used)) {
                return Reason::OutputWrite;
            }
        }
        return {};
    }
    for (int i = 0; i < count; ++i)
        if (!writeAll(h(file), static_cast<const uint8_t*>(pieces[i].data), pieces[i].size)) return Reason::OutputWrite;
    return {};
}

Status syncData(Handle file) {
    if (!::FlushFileBuffers(h(file))) {
        noteFailure({}, static_cast<long>(::GetLastError()));
        return Reason::OutputWrite;
    }
    return {};
}

Status nameTemporary(Handle, const Target&, std::string& name) {
    return name.empty() ? Status(Reason::OutputCreate) : Status();  // named from the start
}

Status takeLook(Handle file, const std::string& name, const Target& target) {
    // The temporary is hidden while it is one; it comes out with the attributes of the file it
    // replaces (read-only aside: such a file is refused by the rename), or as a new file made
    // by a program: archive, nothing hidden.
    constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    DWORD attributes = target.exists ? (target.look & kKept) : FILE_ATTRIBUTE_ARCHIVE;
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    bool done = false;
    if (file != kNoHandle) {
        FILE_BASIC_INFO basic{};  // times of 0 stay as they are
        basic.FileAttributes = attributes;
        done = ::SetFileInformationByHandle(h(file), FileBasicInfo, &basic, sizeof basic);
    } else {
        done = ::SetFileAttributesW(windowsPath(name).c_str(), attributes);
    }
    if (!done) {
        noteFailure(target.path, static_cast<long>(::GetLastError()));
        return Reason::OutputCreate;
    }
    return {};
}

uint32_t newFileLook(const std::string&) { return FILE_ATTRIBUTE_ARCHIVE; }

Status closeOutput(Handle file) {
    if (!::CloseHandle(h(file))) return Reason::OutputWrite;
    return {};
}

namespace {
Status moveName(const std::string& from, const std::string& to, DWORD flags) {
    if (!::MoveFileExW(windowsPath(from).c_str(), windowsPath(to).c_str(), flags | MOVEFILE_WRITE_THROUGH)) {
        noteFailure(to, static_cast<long>(::GetLastError()));
        return Reason::OutputCreate;
    }
    return {};
}
}  // namespace

Status placeOver(Handle& file, std::string& name, const Target& target) {
    Status s = closeHeld(file);  // a file open without sharing cannot be renamed
    if (s) s = moveName(name, target.path, MOVEFILE_REPLACE_EXISTING);
    if (s) name.clear();
    return s;
}

Status placeNew(Handle& file, std::string& name, const Target& target) {
    Status s = closeHeld(file);
    if (s) s = moveName(name, target.path, 0);  // without REPLACE_EXISTING: a file there stays
    if (s) name.clear();
    return s;
}

Status keepOlder(const std::string& target, std::string& backupName, bool& movedAside) {
    movedAside = false;
    DWORD error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        backupName = randomNameBeside(target);
        const std::wstring backup = windowsPath(backupName), older = windowsPath(target);
        if (::CreateHardLinkW(backup.c_str(), older.c_str(), nullptr)) return {};
        error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
        // No hard links here (FAT, some network shares): the file itself steps aside under the
        // hidden name, untouched, and steps back on a rollback.
        if (::MoveFileExW(older.c_str(), backup.c_str(), MOVEFILE_WRITE_THROUGH)) {
            movedAside = true;
            return {};
        }
        error = ::GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) continue;
        break;
    }
    noteFailure(target, static_cast<long>(error));
    backupName.clear();
    return Reason::OutputCreate;
}

Status replace(const std::string& from, const std::string& to) { return moveName(from, to, MOVEFILE_REPLACE_EXISTING); }

Status removeName(const std::string& name) {
    if (!::DeleteFileW(windowsPath(name).c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) return Reason::OutputWrite;
    return {};
}

// MOVEFILE_WRITE_THROUGH has put every rename on the disk already; Windows has no call that
// syncs a folder's entries.
Status syncFolderOf(const std::string&) { return {}; }

Expected<Handle> openFolderLock(const std::string& folder, FileId& id) {
    // Windows cannot lock a folder, and a lock file would stay in it: a mutex named after the
    // folder's identity (its volume's serial number and its file index) stands for it, among
    // the programs of this machine, however the folder is spelt.
    HANDLE query = openForQuery(folder);
    if (query == INVALID_HANDLE_VALUE) {
        noteFailure(folder, static_cast<long>(::GetLastError()));
        return Reason::OutputCreate;
    }
    const bool known = idOf(query, id);
    if (!known) noteFailure(folder, static_cast<long>(::GetLastError()));
    ::CloseHandle(query);
    if (!known) return Reason::OutputCreate;
    wchar_t name[80];
    std::swprintf(name, 80, L"Global\\vqconv-folder-%08llx-%016llx", static_cast<unsigned long long>(id.volume),
                  static_cast<unsigned long long>(id.index));
    HANDLE lock = ::CreateMutexW(nullptr, FALSE, name);
    if (!lock) {
        noteFailure(folder, static_cast<long>(::GetLastError()));
        return Reason::OutputCreate;
    }
    return handleOf(lock);
}

namespace {
// The locks this thread holds: a Windows mutex is taken again by its owner without waiting.
thread_local std::vector<HANDLE> held;
}  // namespace

LockTry tryLockFolder(Handle lock) {
    const DWORD waited = ::WaitForSingleObject(h(lock), 0);
    // Abandoned: its holder ended without giving it back; it is ours now all the same.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        held.push_back(h(lock));
        return LockTry::Taken;
    }
    return waited == WAIT_TIMEOUT ? LockTry::Busy : LockTry::Failed;
}

void unlockFolder(Handle lock) {
    const auto it = std::find(held.begin(), held.end(), h(lock));
    if (it != held.end()) {
        held.erase(it);
        ::ReleaseMutex(h(lock));
    }
    ::CloseHandle(h(lock));
}

// ---- What the commit's record needs ----

std::string freshNameBeside(const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = randomNameBeside(path);
        if (::GetFileAttributesW(windowsPath(name).c_str()) == INVALID_FILE_ATTRIBUTES &&
            ::GetLastError() == ERROR_FILE_NOT_FOUND)
            return name;
    }
    return randomNameBeside(path);
}

bool identifyOpen(Handle file, FileId& id) { return idOf(h(file), id); }

Expected<bool> lookAtName(const std::string& path, FileId& id) {
    HANDLE file = ::CreateFileW(windowsPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return false;
        noteFailure(path, static_cast<long>(error));
        return Reason::OutputUnchecked;
    }
    const bool known = idOf(file, id);
    ::CloseHandle(file);
    if (!known) return Reason::OutputUnchecked;
    return true;
}

// Temporaries are named from the start here: never nameless.
Status nameTemporaryAs(Handle, const std::string&) { return Reason::OutputCreate; }

Status keepOlderAs(const std::string& target, const std::string& backupName, bool& movedAside) {
    movedAside = false;
    const std::wstring backup = windowsPath(backupName), older = windowsPath(target);
    if (::CreateHardLinkW(backup.c_str(), older.c_str(), nullptr)) return {};
    DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
        // No hard links here (FAT, some network shares): the file itself steps aside.
        if (::MoveFileExW(older.c_str(), backup.c_str(), MOVEFILE_WRITE_THROUGH)) {
            movedAside = true;
            return {};
        }
        error = ::GetLastError();
    }
    noteFailure(target, static_cast<long>(error));
    return Reason::OutputCreate;
}

Status moveBack(const std::string& from, const std::string& to) { return moveName(from, to, 0); }

namespace {
// Whether the file's owner is the user this program runs as.
bool ownedByUser(HANDLE file, const std::vector<unsigned char>& user) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (user.empty() || ::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                          nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool same = ::EqualSid(owner, const_cast<unsigned char*>(user.data())) != 0;
    ::LocalFree(descriptor);
    return same;
}

// Whether anyone but the user, the system and the administrators may write the file, or change
// who may: an entry allowing it, no access list at all (everyone may), or one that cannot be read
// or judged.
bool othersMayWrite(HANDLE file, const std::vector<unsigned char>& user) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (user.empty() || ::GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                          nullptr, &descriptor) != ERROR_SUCCESS)
        return true;
    constexpr DWORD kWrites = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    bool others = acl == nullptr;
    for (DWORD i = 0; !others && i < acl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(acl, i, &entry)) {
            others = true;
            break;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceFlags & INHERIT_ONLY_ACE) continue;  // for files made in it, not for itself
        switch (header->AceType) {
            case ACCESS_DENIED_ACE_TYPE:
            case ACCESS_DENIED_OBJECT_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
                break;  // takes rights away: never lets anyone write
            case ACCESS_ALLOWED_ACE_TYPE: {
                const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
                PSID sid = const_cast<DWORD*>(&allowed->SidStart);
                if ((allowed->Mask & kWrites) && !::EqualSid(sid, const_cast<unsigned char*>(user.data())) &&
                    !mayWriteAnything(sid))
                    others = true;
                break;
            }
            default:
                others = true;  // allowing on conditions this does not read: not judged, so not trusted
        }
    }
    ::LocalFree(descriptor);
    return others;
}
}  // namespace

Expected<Handle> openFound(const std::string& path, FoundFile& found) {
    HANDLE file = ::CreateFileW(windowsPath(path).c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        noteFailure(path, static_cast<long>(::GetLastError()));
        return Reason::CannotOpen;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) {
        ::CloseHandle(file);
        return Reason::CannotOpen;
    }
    found.id.volume = info.dwVolumeSerialNumber;
    found.id.index = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    found.size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    found.regular = (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    found.oneLink = info.nNumberOfLinks == 1;
    const std::vector<unsigned char> user = userSid();
    found.usersOwn = ownedByUser(file, user);
    found.othersMayWrite = othersMayWrite(file, user);
    return handleOf(file);
}

Status appendSynced(const std::string& path, const FileId& id, const std::string& text) {
    HANDLE file = ::CreateFileW(windowsPath(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        noteFailure(path, static_cast<long>(::GetLastError()));
        return Reason::OutputWrite;
    }
    FileId now;
    bool done = idOf(file, now) && now == id &&
                writeAll(file, reinterpret_cast<const uint8_t*>(text.data()), text.size()) && ::FlushFileBuffers(file);
    done = ::CloseHandle(file) && done;
    return done ? Status() : Status(Reason::OutputWrite);
}

std::string reopenPath(Handle) { return {}; }

// ---- What went wrong ----

std::string failureText(long code) {
    switch (code) {
    case ERROR_ACCESS_DENIED: return "アクセス権がありません";
    case ERROR_WRITE_PROTECT: return "読み取り専用です";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "ディスクの空きが足りません";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "ほかのプログラムが使用中です";
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY: return "フォルダがありません";
    default: break;
    }
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring wide = n && text ? std::wstring(text, n) : std::wstring();
    if (text) ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.'))
        wide.pop_back();
    if (wide.empty()) return "エラー " + std::to_string(code);
    return narrow(wide);
}

}  // namespace formats::sys
