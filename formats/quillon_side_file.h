#pragma once
// The side file GDAL keeps beside a Quillon file (NAME.qln.aux.xml) and the driver's record in it
// (metadata domain "QUILLON"), read here without GDAL so that `vqconv-cli info` and the driver
// judge a side file with one reader and give one verdict.
//
//   SAMPLE_TYPE           UINT, INT or FLOAT: the type everything else there was written under
//   FINGERPRINT           SIZE:HASH, the size and XXH64 hash of the whole Quillon file it was
//                         written for
//   IDENTITY              device, inode, size, modification and change times (ns) of that file
//                         as it was when the record was made; optional
//   OVERVIEW_FINGERPRINT  the same two for NAME.qln.ovr, the overviews built for those contents
//   OVERVIEW_IDENTITY
//
// Opening compares the identity first: while the file is the same inode with the same size and
// times, nothing can have written to it (every write moves the change time, which no program can
// set back), so the body is not read. Otherwise (a copy, a move, a touch, a write) the whole file
// is hashed and compared with FINGERPRINT, so a copy made with its side file still counts.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

std::string quillonSideFileName(const std::string& quillonName);
std::string quillonOverviewName(const std::string& quillonName);

constexpr const char* kSideFileDomain = "QUILLON";
constexpr const char* kSampleTypeKey = "SAMPLE_TYPE";
constexpr const char* kFingerprintKey = "FINGERPRINT";
constexpr const char* kIdentityKey = "IDENTITY";
constexpr const char* kOverviewFingerprintKey = "OVERVIEW_FINGERPRINT";
constexpr const char* kOverviewIdentityKey = "OVERVIEW_IDENTITY";
// A larger side file is refused as too large rather than read: GDAL's own reading of one grows
// faster than its size (16 MiB of metadata items took 3 s here, 62 MB 11 s).
constexpr uint64_t kMaxSideFileBytes = uint64_t(8) << 20;

// XXH64 of a whole file, fed from start to end in pieces of any size; text() is "SIZE:HASH".
class ContentFingerprint {
public:
    void feed(const uint8_t* data, size_t n);
    uint64_t hash() const;
    std::string text() const;

private:
    void stripe(const uint8_t* p);
    uint64_t lanes_[4] = {0x9E3779B185EBCA87ull + 0xC2B2AE3D27D4EB4Full, 0xC2B2AE3D27D4EB4Full, 0,
                          0 - 0x9E3779B185EBCA87ull};
    uint8_t pending_[32] = {};
    size_t pendingBytes_ = 0;
    uint64_t total_ = 0;
};

// The hash of everything read(offset, buffer, n) gives for a file of that size, read in pieces
// of a few MiB; nullopt when a read fails.
std::optional<std::string> fingerprintOfFile(uint64_t size,
                                             const std::function<bool(uint64_t, uint8_t*, size_t)>& read);

struct FileIdentity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t mtimeSeconds = 0, mtimeNanoseconds = 0, ctimeSeconds = 0, ctimeNanoseconds = 0;
    uint32_t owner = 0;  // not part of text()
    std::string text() const;
};
// Whether this system gives files an identity at all (Windows here does not).
bool filesHaveIdentity();
// nullopt where the system gives none (Windows here, or a failed stat).
std::optional<FileIdentity> identityOfPath(const std::string& path);
std::optional<FileIdentity> identityOfDescriptor(int fd);
// True once the clock that stamps files has moved past the identity's change time, waiting a few
// milliseconds for it if needed: a write in the same tick would leave the times as they are.
// False when it does not (a file stamped by another machine's clock ahead of this one): the
// identity is then not recorded, and the contents are hashed on every open.
bool identitySettled(const FileIdentity& identity);
// What a name leads to (links followed), for telling why a side file cannot be opened.
enum class PathKind { None, File, Folder, Other, Unknown };
PathKind pathKind(const std::string& path, std::string& why);

// The user this program runs as, where there is one.
std::optional<uint32_t> currentUser();

// What the side file holds, as its reader found it.
struct SideFileRecord {
    std::string sampleType, fingerprint, identity, overviewFingerprint, overviewIdentity;
    // What else it keeps, in words ("georeferencing", "nodata", "statistics"...).
    std::vector<std::string> kinds;
};

// A side file's text read as XML: the driver's record, or why it is not a side file GDAL can
// use ("not well-formed XML: ... at byte N", "its root is not PAMDataset"). Time and memory
// grow with the text's length, never faster.
struct SideFileParse {
    bool ok = false;
    std::string why;
    SideFileRecord record;
};
SideFileParse parseSideFile(std::string_view text);

// How a side file was found, by whoever looked (the driver through GDAL's file layer, `info`
// through the converter's).
struct SideFileLook {
    enum class State { Absent, Folder, NotAFile, TooLarge, Unreadable, ForeignOwner, Text } state = State::Absent;
    std::string why;   // Unreadable: the system's reason; ForeignOwner: the owner
    std::string text;  // Text: its bytes
};
// Takes a side file of size bytes into look as Text, read whole by the caller's own file layer;
// Unreadable ("a read failed") where the read fails.
void takeSideFileText(SideFileLook& look, uint64_t size, const std::function<bool(char* buffer, size_t n)>& read);
// Whether the side file at sideName is another user's: owned by neither the Quillon file's owner
// nor the user this program runs as. Put beside one's own Quillon file, it may have been written
// for other contents: look is then ForeignOwner, naming its owner. Where its owner cannot be read
// beside a Quillon file whose owner could, look is Unreadable and this is true too. Never so where
// files have no owners here.
bool sideFileOfAnotherUser(const std::string& sideName, const std::optional<FileIdentity>& quillon, SideFileLook& look);

// The verdict on a side file beside a Quillon file, the same for the driver and `info`.
struct SideFileVerdict {
    enum class Kind {
        Absent,      // none there
        Current,     // written for these very contents: used
        Stale,       // written for other contents: set aside, and replaced by the next save
        Unrecorded,  // records no fingerprint: set aside, and replaced by the next save
        Unusable,    // damaged, a folder, unreadable, too large, another user's: told, never written
    } kind = Kind::Absent;
    std::string why;  // Unusable: in words, "it is a folder"
    SideFileRecord record;
    bool hashedWholeFile = false;
    std::string contentFingerprint;  // when hashed
};
// identityNow: the Quillon file's as it is (nullopt where there is none); hashFile: its whole
// contents' fingerprint, asked for only when the identity does not settle it (nullopt: it
// could not be read, and the side file is not used).
SideFileVerdict judgeSideFile(const SideFileLook& look, const std::optional<FileIdentity>& identityNow,
                              const std::function<std::optional<std::string>()>& hashFile);

// The overviews beside a Quillon file (NAME.qln.ovr), judged against the record of a side file
// that was itself found current: true when they were built for these contents.
bool overviewsCurrent(const SideFileRecord& record, const std::optional<FileIdentity>& identityNow,
                      const std::function<std::optional<std::string>()>& hashFile);

// The words said of a verdict after the side file's name: "set aside: it was written for other
// contents of this name", "not used: it is a folder".
std::string sideFileVerdictWords(const SideFileVerdict& verdict);

}  // namespace formats
