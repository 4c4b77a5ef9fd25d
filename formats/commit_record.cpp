#include "formats/commit_record.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>

#include "formats/wide.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "formats/file_io.h"
#include "formats/hidden_names.h"
#include "formats/path_names.h"
#include "formats/sys_file.h"

namespace formats {

namespace {

// The record's first line; then one line per output: its name, its older file's second name
// and the new file's hidden name, tab-separated, each escaped. recover appends its decision
// ("restore" or "finish") as a last line, synced before it acts, so a cut during recover is
// taken up the same way.
const char kMagic[] = "vqconv commit record 1\n";
const char kRestore[] = "restore";
const char kFinish[] = "finish";
constexpr size_t kMostRecordBytes = size_t(4) << 20;

std::string escaped(const std::string& name) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c == '%' || c == 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

bool unescaped(const std::string& text, std::string& name) {
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
        if (i + 2 >= text.size()) return false;
        const int hi = digit(text[i + 1]), lo = digit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        name += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::string contentOf(const std::vector<RecordedOutput>& outputs) {
    std::string text = kMagic;
    for (const auto& o : outputs) text += escaped(o.target) + "\t" + escaped(o.backup) + "\t" + escaped(o.temp) + "\n";
    return text;
}

// The outputs' part of a record, without recover's decision.
std::string outputsPart(const std::string& text) {
    size_t end = sizeof kMagic - 1;
    for (size_t next; (next = text.find('\n', end)) != std::string::npos && text.find('\t', end) < next;) end = next + 1;
    return text.substr(0, end);
}

bool parse(const std::string& text, std::vector<RecordedOutput>& outputs, int& decided) {
    if (text.compare(0, sizeof kMagic - 1, kMagic) != 0) return false;
    decided = 0;
    size_t at = sizeof kMagic - 1;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // a decision cut short: none
        const std::string line = text.substr(at, end - at);
        if (line == kRestore || line == kFinish) {
            decided = line == kRestore ? -1 : 1;
            break;
        }
        const size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (a == std::string::npos) break;  // no output, nor a whole decision
        if (b == std::string::npos) return false;
        RecordedOutput o;
        if (!unescaped(line.substr(0, a), o.target) || !unescaped(line.substr(a + 1, b - a - 1), o.backup) ||
            !unescaped(line.substr(b + 1), o.temp) || o.target.empty())
            return false;
        outputs.push_back(std::move(o));
        at = end + 1;
    }
    return !outputs.empty();
}

// The whole of a small file, or false.
bool readSmall(const std::string& path, std::string& text) {
    auto file = InputFile::open(path);
    if (!file || file->size() > kMostRecordBytes) return false;
    text.assign(size_t(file->size()), '\0');
    return bool(file->readAt(0, text.data(), text.size()));
}

bool exists(const std::string& path) {
    FileId id;
    return identify(path, id);
}

// The same file, or two files of the same bytes.
bool sameBytes(const std::string& a, const std::string& b) {
    FileId ia, ib;
    if (!identify(a, ia) || !identify(b, ib)) return false;
    if (ia == ib) return true;
    auto fa = InputFile::open(a), fb = InputFile::open(b);
    if (!fa || !fb || fa->size() != fb->size()) return false;
    std::vector<char> x(1 << 16), y(1 << 16);
    for (uint64_t at = 0; at < fa->size();) {
        const size_t n = size_t(std::min<uint64_t>(x.size(), fa->size() - at));
        if (!fa->readAt(at, x.data(), n) || !fb->readAt(at, y.data(), n)) return false;
        if (!std::equal(x.begin(), x.begin() + ptrdiff_t(n), y.begin())) return false;
        at += n;
    }
    return true;
}

std::filesystem::path fsPath(const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8Of(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

// The hidden names in folder that hold a record.
std::vector<std::pair<std::string, std::string>> recordsIn(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(fsPath(folder), error), end; !error && it != end; it.increment(error)) {
        const std::string name = utf8Of(it->path().filename());
        if (!isHiddenName(name)) continue;
        const std::string path = nameIn(folder, name);
        std::string text;
        if (readSmall(path, text) && text.compare(0, sizeof kMagic - 1, kMagic) == 0) found.emplace_back(path, text);
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Appends a line to a record and syncs it.
Status appendSynced(const std::string& path, const std::string& line) {
#ifdef _WIN32
    std::FILE* f = _wfopen(windowsPath(path).c_str(), L"ab");
    if (!f) return Reason::OutputWrite;
    bool done = std::fwrite(line.data(), 1, line.size(), f) == line.size() && std::fflush(f) == 0 && _commit(_fileno(f)) == 0;
    done = std::fclose(f) == 0 && done;
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return Reason::OutputWrite;
    sys::Piece piece{const_cast<char*>(line.data()), line.size()};
    bool done = bool(sys::writePieces(fd, &piece, 1)) && ::fsync(fd) == 0;
    done = ::close(fd) == 0 && done;
#endif
    return done ? Status() : Status(Reason::OutputWrite);
}

std::vector<std::string> foldersOf(const std::vector<RecordedOutput>& outputs) {
    std::vector<std::string> folders;
    for (const auto& o : outputs) folders.push_back(folderOf(o.target));
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

Status syncFolders(const std::vector<std::string>& folders) {
    for (const auto& folder : folders)
        if (Status s = sys::syncFolderOf(nameIn(folder, ".")); !s) return s;
    return {};
}

}  // namespace

Expected<CommitRecord> CommitRecord::write(const std::vector<RecordedOutput>& outputs,
                                           const std::vector<std::string>& folders) {
    CommitRecord record;
    // The older files' second names and the new files' hidden names on the disk before the
    // record that lists them: a record found after a cut always finds them.
    if (Status s = syncFolders(folders); !s) return s.reason();
    std::string text = contentOf(outputs);
    for (const auto& folder : folders) {
        sys::Target beside;
        beside.path = nameIn(folder, "record");
        std::string name;
        // A failure is told with the folder's name: the record's own is hidden.
        auto named = [&] {
            if (sys::lastFailure().code != 0 && sys::lastFailure().path.empty())
                sys::noteFailure(folder, sys::lastFailure().code);
        };
        auto handle = sys::createTemporary(beside, name);
        if (!handle) {
            named();
            record.remove();
            return handle.reason();
        }
        sys::Piece piece{text.data(), text.size()};
        Status s = sys::writePieces(*handle, &piece, 1);
        if (s) s = sys::syncData(*handle);
        if (s) s = sys::nameTemporary(*handle, beside, name);
        const Status closed = sys::closeOutput(*handle);
        if (s) s = closed;
        if (!name.empty()) record.paths_.push_back(name);
        if (!s) {
            named();
            record.remove();
            return s.reason();
        }
    }
    // The record's names on the disk before any output's name changes.
    if (Status s = syncFolders(folders); !s) {
        record.remove();
        return s.reason();
    }
    return record;
}

bool CommitRecord::remove() {
    std::vector<std::string> kept;  // names that could not be removed
    for (const auto& path : paths_)
        if (!sys::removeName(path)) kept.push_back(path);
    paths_ = std::move(kept);
    return paths_.empty();
}

bool StoppedCommit::allNew() const { return std::all_of(isNew.begin(), isNew.end(), [](bool b) { return b; }); }
bool StoppedCommit::allOld() const { return std::none_of(isNew.begin(), isNew.end(), [](bool b) { return b; }); }

std::vector<StoppedCommit> stoppedCommitsIn(const std::string& folder) {
    std::vector<StoppedCommit> commits;
    for (const auto& [path, text] : recordsIn(folder)) {
        StoppedCommit c;
        if (!parse(text, c.outputs, c.decided)) continue;
        bool known = false;
        for (const auto& other : commits)
            if (std::find(other.records.begin(), other.records.end(), path) != other.records.end()) known = true;
        if (known) continue;
        // The same record in the commit's other folders.
        for (const auto& f : foldersOf(c.outputs))
            for (const auto& [otherPath, otherText] : recordsIn(f))
                if (outputsPart(otherText) == outputsPart(text)) c.records.push_back(otherPath);
        if (std::find(c.records.begin(), c.records.end(), path) == c.records.end()) c.records.push_back(path);
        for (const auto& o : c.outputs) {
            bool isNew;
            if (!o.temp.empty() && exists(o.temp))
                isNew = false;  // the new file still waits under its hidden name
            else if (o.backup.empty())
                isNew = exists(o.target);
            else if (!exists(o.backup))
                // Second names go only once every name has its new file, or as recover puts
                // them back.
                isNew = c.decided != -1;
            else
                isNew = exists(o.target) && !sameBytes(o.target, o.backup);
            c.isNew.push_back(isNew);
        }
        commits.push_back(std::move(c));
    }
    return commits;
}

bool stoppedCommitOf(const std::string& name, StoppedCommit& found) {
    auto target = sys::resolveTarget(name);
    if (!target) return false;
    for (auto& c : stoppedCommitsIn(folderOf(target->canonical)))
        for (const auto& o : c.outputs)
            if (o.target == target->canonical) {
                found = std::move(c);
                return true;
            }
    return false;
}

Status recover(const StoppedCommit& commit, bool& madeNew) {
    madeNew = commit.decided ? commit.decided > 0 : commit.allNew();
    const auto folders = foldersOf(commit.outputs);
    if (!commit.decided)
        for (const auto& path : commit.records)
            if (Status s = appendSynced(path, std::string(madeNew ? kFinish : kRestore) + "\n"); !s) return s;
    for (size_t i = 0; i < commit.outputs.size(); ++i) {
        const RecordedOutput& o = commit.outputs[i];
        if (!madeNew) {
            if (!o.backup.empty()) {
                if (exists(o.backup)) {
                    const bool back = exists(o.target) && sameBytes(o.target, o.backup);
                    if (Status s = back ? sys::removeName(o.backup) : sys::replace(o.backup, o.target); !s) return s;
                }  // else put back already, by a recover a cut stopped
            } else if (commit.isNew[i]) {
                if (Status s = sys::removeName(o.target); !s) return s;
            }
        } else if (!o.backup.empty()) {
            if (Status s = sys::removeName(o.backup); !s) return s;
        }
        if (!o.temp.empty())
            if (Status s = sys::removeName(o.temp); !s) return s;
    }
    // Every name as it ends on the disk before the record goes, so a cut meanwhile leaves the
    // record to be taken up again.
    if (Status s = syncFolders(folders); !s) return s;
    for (const auto& path : commit.records)
        if (Status s = sys::removeName(path); !s) return s;
    return syncFolders(folders);
}

// The commit's side of the record: a member of the transaction, for its outputs' names.
Expected<CommitRecord> OutputTransaction::writeRecord(const std::vector<std::string>& folders) {
    std::vector<RecordedOutput> outputs;
    for (auto& f : files_) {
        // A new file that will replace one takes its hidden name now (placeOver would give it
        // one anyway), so the record can say where it waits; one for a free name is linked to
        // that name straight from having none.
        if (f->target_.exists)
            if (Status s = sys::nameTemporary(f->handle_.get(), f->target_, f->temp_); !s) return s.reason();
        const std::string folder = folderOf(f->target_.canonical);
        auto beside = [&](const std::string& name) { return name.empty() ? name : nameIn(folder, baseNameOf(name)); };
        outputs.push_back({f->target_.canonical, beside(f->backup_), beside(f->temp_)});
    }
    return CommitRecord::write(outputs, folders);
}

}  // namespace formats
