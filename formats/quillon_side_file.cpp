/*
 * Decides whether the XML side file of a Quillon file was written for its present contents.
 * ContentFingerprint condenses a file to "size:hash"; XmlReader turns the side file's text into a
 * tree, from which parseSideFile takes the recorded fingerprints, identities and kinds of data. A
 * SideFileLook, filled in part by sideFileOfAnotherUser and takeSideFileText, carries the side
 * file's state into judgeSideFile, and sideFileVerdictWords phrases the verdict. Hashing the whole
 * file is the last resort, after the recorded identity and size have been compared.
 */
#include "formats/quillon_side_file.h"

#include <algorithm>
#include <memory>
#include <new>

namespace formats {

std::string quillonSideFileName(const std::string& quillonName) { return quillonName + ".aux.xml"; }
std::string quillonOverviewName(const std::string& quillonName) { return quillonName + ".ovr"; }

// ---- XXH64 ----

namespace {
// The five primes of XXH64. With another value the hashes change, and fingerprints already
// recorded no longer match.
constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull, kP2 = 0xC2B2AE3D27D4EB4Full, kP3 = 0x165667B19E3779F9ull,
                   kP4 = 0x85EBCA77C2B2AE63ull, kP5 = 0x27D4EB2F165667C5ull;

// r has to be 1 to 63: with 0 the right shift would be by 64, which is undefined.
uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
// Written out so the compiler sees one little-endian load.
uint64_t load64(const uint8_t* p) {
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24 |
           uint64_t(p[4]) << 32 | uint64_t(p[5]) << 40 | uint64_t(p[6]) << 48 | uint64_t(p[7]) << 56;
}
uint64_t load32(const uint8_t* p) { return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24; }
// One XXH64 round. The hash relies on unsigned arithmetic wrapping modulo 2^64.
uint64_t round64(uint64_t acc, uint64_t input) { return rotl(acc + input * kP2, 31) * kP1; }
uint64_t merge64(uint64_t acc, uint64_t lane) { return (acc ^ round64(0, lane)) * kP1 + kP4; }

// Gives sixteen digits, the highest first, with leading zeros: 255 becomes "00000000000000ff".
std::string hex64(uint64_t v) {
    std::string text;
    for (int shift = 60; shift >= 0; shift -= 4) text += "0123456789abcdef"[(v >> shift) & 0xF];
    return text;
}
}  // namespace

// Mixes one block of 32 bytes, eight into each lane; p must have all 32 readable.
void ContentFingerprint::stripe(const uint8_t* p) {
    for (int i = 0; i < 4; ++i) lanes_[i] = round64(lanes_[i], load64(p + 8 * i));
}

// The result depends on the bytes and not on how they were cut into calls; up to 31 bytes wait in
// pending_ between calls. With 20 waiting and 50 new ones, 12 complete the block, 32 are mixed
// straight from data and 6 are left waiting.
void ContentFingerprint::feed(const uint8_t* data, size_t n) {
    total_ += n;
    if (pendingBytes_ > 0) {
        const size_t take = std::min(n, 32 - pendingBytes_);
        std::copy(data, data + take, pending_ + pendingBytes_);
        pendingBytes_ += take;
        data += take;
        n -= take;
        // All of data went into pending_; going on would mix a block that is not full yet.
        if (pendingBytes_ < 32) return;
        stripe(pending_);
        pendingBytes_ = 0;
    }
    // The lanes in locals: bytes may alias anything, members would be stored on every stripe.
    uint64_t v0 = lanes_[0], v1 = lanes_[1], v2 = lanes_[2], v3 = lanes_[3];
    for (; n >= 32; data += 32, n -= 32) {
        v0 = round64(v0, load64(data));
        v1 = round64(v1, load64(data + 8));
        v2 = round64(v2, load64(data + 16));
        v3 = round64(v3, load64(data + 24));
    }
    lanes_[0] = v0;
    lanes_[1] = v1;
    lanes_[2] = v2;
    lanes_[3] = v3;
    // Nothing is waiting at this point, so the rest, 0 to 31 bytes, goes to the start of pending_.
    std::copy(data, data + n, pending_);
    pendingBytes_ = n;
}

// Leaves the members as they are, so more can be fed afterwards.
uint64_t ContentFingerprint::hash() const {
    uint64_t h;
    // Below 32 bytes no block has been mixed and the lanes hold nothing of the input; it all comes
    // in through the tail below.
    if (total_ >= 32) {
        h = rotl(lanes_[0], 1) + rotl(lanes_[1], 7) + rotl(lanes_[2], 12) + rotl(lanes_[3], 18);
        for (uint64_t lane : lanes_) h = merge64(h, lane);
    } else {
        h = kP5;
    }
    h += total_;
    const uint8_t* p = pending_;
    size_t n = pendingBytes_;
    // The tail goes in steps of 8, then at most one of 4, then single bytes: 15 waiting bytes are
    // taken as 8, 4, 1, 1, 1.
    for (; n >= 8; p += 8, n -= 8) h = rotl(h ^ round64(0, load64(p)), 27) * kP1 + kP4;
    if (n >= 4) {
        h = rotl(h ^ (load32(p) * kP1), 23) * kP2 + kP3;
        p += 4;
        n -= 4;
    }
    for (; n > 0; ++p, --n) h = rotl(h ^ (*p * kP5), 11) * kP1;
    // The closing mix lets high bits reach low ones. Its order and shift amounts are part of
    // XXH64.
    h ^= h >> 33;
    h *= kP2;
    h ^= h >> 29;
    h *= kP3;
    h ^= h >> 32;
    return h;
}

// The size in front lets contentsMatch refuse a file of another length without reading it.
std::string ContentFingerprint::text() const { return std::to_string(total_) + ":" + hex64(hash()); }

// Asks read for a piece by offset, buffer and count. A failed allocation or read gives nothing, so
// a partly read file gets no fingerprint. A size of 0 calls read not once and gives the
// fingerprint of empty input.
std::optional<std::string> fingerprintOfFile(uint64_t size,
                                             const std::function<bool(uint64_t, uint8_t*, size_t)>& read) {
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(size_t(std::min<uint64_t>(size, uint64_t(4) << 20)));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    ContentFingerprint print;
    for (uint64_t at = 0; at < size;) {
        // The last piece may be shorter: 10 MiB are read as 4, 4 and 2.
        const size_t n = size_t(std::min<uint64_t>(buffer.size(), size - at));
        if (!read(at, buffer.data(), n)) return std::nullopt;
        print.feed(buffer.data(), n);
        at += n;
    }
    return print.text();
}

// contentsMatch compares this text as a whole, so a change of format makes recorded identities
// stop matching and leads to hashing.
std::string FileIdentity::text() const {
    // Nanoseconds are padded to nine digits: 5 s and 42 ns give "5.000000042".
    auto ns = [](int64_t s, int64_t n) {
        std::string digits = std::to_string(n);
        return std::to_string(s) + "." + std::string(digits.size() < 9 ? 9 - digits.size() : 0, '0') + digits;
    };
    return std::to_string(device) + ":" + std::to_string(inode) + ":" + std::to_string(size) + ":" +
           ns(mtimeSeconds, mtimeNanoseconds) + ":" + ns(ctimeSeconds, ctimeNanoseconds);
}

// ---- XML ----

namespace {

// text joins the character data before, between and after the children; what is inside a child
// stays with the child.
struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<std::unique_ptr<XmlElement>> children;

    // Of repeated attributes the first is found. The pointer leads into this element and is good
    // as long as its attributes stay unchanged.
    const std::string* attribute(std::string_view key) const {
        for (const auto& [k, v] : attributes)
            if (k == key) return &v;
        return nullptr;
    }
};

// A reader of the XML GDAL writes: elements, attributes, text with the five named entities and
// character references, comments, CDATA, processing instructions and a DOCTYPE without an
// internal subset. Each byte is looked at a bounded number of times; nesting is limited.
class XmlReader {
public:
    // Keeps a view, so the text must outlive the reader; the tree holds copies and does not need
    // it.
    explicit XmlReader(std::string_view text) : s_(text) {}

    // Gives the root, or null with why set. at_ is not reset between calls, so a reader serves for
    // one document.
    std::unique_ptr<XmlElement> document(std::string& why) {
        // Steps over a UTF-8 byte order mark, which misc would not recognise as space.
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
        std::unique_ptr<XmlElement> root;
        if (!misc() || !expectElementStart()) return fail(why);
        root = element(0);
        if (!root || !misc()) return fail(why);
        // misc stops at the first thing it does not know, so whatever is left does not belong
        // after the root.
        if (at_ != s_.size()) {
            error_ = "text after the root element";
            return fail(why);
        }
        return root;
    }

private:
    static constexpr int kMaxDepth = 256;

    std::unique_ptr<XmlElement> fail(std::string& why) {
        // An empty error_ means that the text ran out.
        why = "not well-formed XML: " + (error_.empty() ? std::string("it ends early") : error_) + " at byte " +
              std::to_string(at_);
        return nullptr;
    }
    bool more() const { return at_ < s_.size(); }
    bool startsWith(std::string_view p) const { return s_.substr(at_, p.size()) == p; }
    static bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void skipSpace() {
        while (more() && space(s_[at_])) ++at_;
    }
    bool skipPast(std::string_view end, const char* what) {
        const size_t found = s_.find(end, at_);
        if (found == std::string_view::npos) {
            error_ = std::string("an unterminated ") + what;
            // Puts the byte reported by fail at the end of the text, where the search gave up.
            at_ = s_.size();
            return false;
        }
        at_ = found + end.size();
        return true;
    }
    // Whitespace, comments, processing instructions and a DOCTYPE outside the root.
    bool misc() {
        for (;;) {
            skipSpace();
            if (startsWith("<?")) {
                if (!skipPast("?>", "processing instruction")) return false;
            } else if (startsWith("<!--")) {
                if (!skipPast("-->", "comment")) return false;
            } else if (startsWith("<!DOCTYPE")) {
                const size_t end = s_.find('>', at_);
                // An internal subset can hold a '>' of its own, so the first one found would not
                // end the DOCTYPE; a '[' before it is therefore refused.
                if (end == std::string_view::npos || s_.substr(at_, end - at_).find('[') != std::string_view::npos) {
                    error_ = "a DOCTYPE this reader does not take";
                    return false;
                }
                at_ = end + 1;
            } else {
                return true;
            }
        }
    }
    bool expectElementStart() {
        if (startsWith("<") && !startsWith("</")) return true;
        error_ = more() ? "no root element" : "";
        return false;
    }
    // Takes everything up to a delimiter without checking the characters. It may come back empty
    // and not move at_, so a caller has to test for that or it could loop on the spot.
    std::string name() {
        const size_t begin = at_;
        while (more() && !space(s_[at_]) && s_[at_] != '/' && s_[at_] != '>' && s_[at_] != '=' && s_[at_] != '<' &&
               s_[at_] != '"' && s_[at_] != '\'')
            ++at_;
        return std::string(s_.substr(begin, at_ - begin));
    }
    // Text up to the stop character, entities decoded.
    bool characters(char stop, std::string& out) {
        // Reaching the end of the text is no failure here; element tests more() after each call.
        while (more() && s_[at_] != stop) {
            const char c = s_[at_];
            if (c == '<' && stop != '<') {
                error_ = "a '<' inside an attribute value";
                return false;
            }
            if (c != '&') {
                out += c;
                ++at_;
                continue;
            }
            const size_t end = s_.find(';', at_);
            // At most 11 characters may stand between '&' and ';', which leaves room for
            // "#x10FFFF" and keeps a stray '&' from swallowing a long stretch.
            if (end == std::string_view::npos || end - at_ > 12) {
                error_ = "a '&' that begins no entity";
                return false;
            }
            const std::string_view entity = s_.substr(at_ + 1, end - at_ - 1);
            static const std::pair<std::string_view, char> kNamed[] = {
                {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
            bool known = false;
            for (const auto& [n, ch] : kNamed)
                if (entity == n) {
                    out += ch;
                    known = true;
                }
            if (!known && entity.size() > 1 && entity[0] == '#') {
                const bool hex = entity[1] == 'x';
                uint32_t code = 0;
                // At least one digit has to follow: "&#x;" is refused.
                bool digits = entity.size() > (hex ? 2u : 1u);
                for (size_t i = hex ? 2 : 1; i < entity.size() && digits; ++i) {
                    const char d = entity[i];
                    int v = d >= '0' && d <= '9' ? d - '0' : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                                                         : hex && d >= 'A' && d <= 'F'   ? d - 'A' + 10
                                                                                         : -1;
                    // Testing code before it is multiplied keeps it within 32 bits: 0x10FFFF, the
                    // largest that passes, grows to at most 0x10FFFFF and is refused afterwards.
                    if (v < 0 || code > 0x10FFFF) digits = false;
                    else code = code * (hex ? 16 : 10) + uint32_t(v);
                }
                // Zero is refused too, as XML has no such character.
                if (digits && code > 0 && code <= 0x10FFFF) {
                    appendUtf8(out, code);
                    known = true;
                }
            }
            if (!known) {
                error_ = "an unknown entity &" + std::string(entity) + ";";
                return false;
            }
            // Goes on behind the entity, so decoded text is not decoded again: "&amp;lt;" gives
            // "&lt;".
            at_ = end + 1;
        }
        return true;
    }
    // c must be at most 0x10FFFF, which characters has tested. 0x20AC takes the three-byte branch
    // and gives E2 82 AC.
    static void appendUtf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    // At '<' of a start tag.
    std::unique_ptr<XmlElement> element(int depth) {
        // Each level is a recursive call, so the limit bounds the use of the stack. The root has
        // depth 0, and 256 is the deepest level taken.
        if (depth > kMaxDepth) {
            error_ = "elements nested more than " + std::to_string(kMaxDepth) + " deep";
            return nullptr;
        }
        ++at_;
        auto e = std::make_unique<XmlElement>();
        e->name = name();
        if (e->name.empty()) {
            error_ = "a tag without a name";
            return nullptr;
        }
        const auto neverClosed = [&]() {
            error_ = "<" + e->name + "> is never closed";
            return nullptr;
        };
        for (;;) {
            skipSpace();
            if (!more()) return neverClosed();
            if (startsWith("/>")) {
                at_ += 2;
                return e;
            }
            if (s_[at_] == '>') {
                ++at_;
                break;
            }
            std::string key = name();
            skipSpace();
            // An empty key also catches a stray '/', '=' or quote, which name() does not move
            // past.
            if (key.empty() || !more() || s_[at_] != '=') {
                error_ = "an attribute without a value in <" + e->name + ">";
                return nullptr;
            }
            ++at_;
            skipSpace();
            if (!more() || (s_[at_] != '"' && s_[at_] != '\'')) {
                error_ = "an unquoted attribute value in <" + e->name + ">";
                return nullptr;
            }
            // The value ends at the same kind of quote, so the other kind may stand inside it.
            const char quote = s_[at_++];
            std::string value;
            if (!characters(quote, value)) return nullptr;
            if (!more()) return neverClosed();
            ++at_;
            e->attributes.emplace_back(std::move(key), std::move(value));
        }
        for (;;) {
            // Stops at '<' or at the end of the text. The forms that begin with '<' are told apart
            // below, and what matches none of them is read as a child.
            if (!characters('<', e->text)) return nullptr;
            if (!more()) return neverClosed();
            if (startsWith("</")) {
                at_ += 2;
                const std::string end = name();
                skipSpace();
                if (!more()) return neverClosed();
                // After the spaces just skipped, "</a >" closes <a> as well.
                if (end != e->name || s_[at_] != '>') {
                    error_ = "<" + e->name + "> closed by </" + end + ">";
                    return nullptr;
                }
                ++at_;
                return e;
            }
            if (startsWith("<!--")) {
                if (!skipPast("-->", "comment")) return nullptr;
            } else if (startsWith("<![CDATA[")) {
                at_ += 9;
                const size_t begin = at_;
                if (!skipPast("]]>", "CDATA section")) return nullptr;
                // at_ is already behind "]]>", hence the 3. The section is taken as it stands,
                // with no entities decoded.
                e->text.append(s_.substr(begin, at_ - 3 - begin));
            } else if (startsWith("<?")) {
                if (!skipPast("?>", "processing instruction")) return nullptr;
            } else {
                auto child = element(depth + 1);
                if (!child) return nullptr;
                e->children.push_back(std::move(child));
            }
        }
    }

    std::string_view s_;
    size_t at_ = 0;
    std::string error_;
};

bool named(const XmlElement& e, std::string_view n) { return e.name == n; }

// Keeps each kind once, in the order first met: statistics in three bands give one entry.
void addKind(std::vector<std::string>& kinds, const char* kind) {
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
}

// What a PAMDataset or PAMRasterBand keeps, in words.
void collectKinds(const XmlElement& e, std::vector<std::string>& kinds) {
    static const std::pair<std::string_view, const char*> kElements[] = {
        {"GeoTransform", "georeferencing"},   {"SRS", "coordinate system"},     {"GCPList", "GCPs"},
        {"NoDataValue", "nodata"},            {"Description", "band descriptions"}, {"ColorInterp", "colour interpretation"},
        {"ColorTable", "colour table"},       {"CategoryNames", "categories"}, {"Histograms", "histograms"},
        {"UnitType", "units"},                {"Offset", "offset"},             {"Scale", "scale"}};
    for (const auto& child : e.children) {
        for (const auto& [n, words] : kElements)
            if (named(*child, n)) addKind(kinds, words);
        if (named(*child, "Metadata")) {
            const std::string* domain = child->attribute("domain");
            // The block with our own record would otherwise count as metadata the file keeps.
            if (domain && *domain == kSideFileDomain) continue;
            for (const auto& item : child->children) {
                const std::string* key = item->attribute("key");
                // Searching from position 0 alone makes this a test of the prefix. An item without
                // a key counts as metadata.
                if (key && key->rfind("STATISTICS_", 0) == 0) addKind(kinds, "statistics");
                else addKind(kinds, "metadata");
            }
        }
        // A band adds to the same list, so the result does not tell which band a kind came from.
        if (named(*child, "PAMRasterBand")) collectKinds(*child, kinds);
    }
}

}  // namespace

// ok is set at the very end; both earlier returns leave the cause in why.
SideFileParse parseSideFile(std::string_view text) {
    SideFileParse parse;
    XmlReader reader(text);
    const std::unique_ptr<XmlElement> root = reader.document(parse.why);
    if (!root) return parse;
    if (!named(*root, "PAMDataset")) {
        parse.why = "its root element is <" + root->name + ">, not <PAMDataset>";
        return parse;
    }
    for (const auto& child : root->children) {
        if (!named(*child, "Metadata")) continue;
        const std::string* domain = child->attribute("domain");
        // The record is looked for in blocks directly under the root; one inside a band is not
        // read.
        if (!domain || *domain != kSideFileDomain) continue;
        for (const auto& item : child->children) {
            const std::string* key = item->attribute("key");
            if (!named(*item, "MDI") || !key) continue;
            const std::pair<const char*, std::string*> kKeys[] = {
                {kSampleTypeKey, &parse.record.sampleType},
                {kFingerprintKey, &parse.record.fingerprint},
                {kIdentityKey, &parse.record.identity},
                {kOverviewFingerprintKey, &parse.record.overviewFingerprint},
                {kOverviewIdentityKey, &parse.record.overviewIdentity}};
            // Other keys are passed over. When a key is repeated, the last one stands.
            for (const auto& [k, field] : kKeys)
                if (*key == k) *field = item->text;
        }
    }
    collectKinds(*root, parse.record.kinds);
    parse.ok = true;
    return parse;
}

namespace {

// The fingerprint decides when the identity does not: the identity is a shortcut, never a
// verdict of its own against the fingerprint.
bool contentsMatch(const std::string& fingerprint, const std::string& identity,
                   const std::optional<FileIdentity>& identityNow,
                   const std::function<std::optional<std::string>()>& hashFile, bool& hashed, std::string& hash) {
    // Without a recorded fingerprint nothing can match, whatever the identity says.
    if (fingerprint.empty()) return false;
    if (!identity.empty() && identityNow && identityNow->text() == identity) return true;
    // A fingerprint of another size cannot match: no need to read.
    const size_t colon = fingerprint.find(':');
    // With "1024:..." recorded and a size of 1025 now, the answer is no and hashed stays unset.
    if (identityNow && colon != std::string::npos && fingerprint.substr(0, colon) != std::to_string(identityNow->size))
        return false;
    // Set before the call, so the caller learns of the attempt even when it fails; hash is filled
    // on success alone.
    hashed = true;
    const std::optional<std::string> now = hashFile();
    // A file that cannot be hashed counts as not matching.
    if (!now) return false;
    hash = *now;
    return *now == fingerprint;
}

}  // namespace

// Absent returns at once, and the states without text end as Unusable with a cause. Text that does
// not parse is Unusable as well; without a fingerprint it is Unrecorded, and otherwise
// contentsMatch chooses between Current and Stale. hashFile is called at most once, and not at all
// when identity or size settles the matter.
SideFileVerdict judgeSideFile(const SideFileLook& look, const std::optional<FileIdentity>& identityNow,
                              const std::function<std::optional<std::string>()>& hashFile) {
    using State = SideFileLook::State;
    SideFileVerdict verdict;
    switch (look.state) {
    case State::Absent: verdict.kind = SideFileVerdict::Kind::Absent; return verdict;
    case State::Folder: verdict.why = "it is a folder"; break;
    case State::NotAFile: verdict.why = "it is not a regular file"; break;
    case State::TooLarge:
        // The shift by 20 turns bytes into MiB.
        verdict.why = "it is larger than " + std::to_string(kMaxSideFileBytes >> 20) + " MiB, more than a side file holds";
        break;
    case State::Unreadable: verdict.why = "it cannot be read (" + look.why + ")"; break;
    case State::ForeignOwner:
        verdict.why = "it belongs to another user (" + look.why + ") than the Quillon file and this program";
        break;
    case State::Text: {
        SideFileParse parse = parseSideFile(look.text);
        if (!parse.ok) {
            verdict.why = "it is damaged: " + parse.why;
            break;
        }
        // Moved before the tests below, so Unrecorded and Stale verdicts also carry the record
        // with its kinds.
        verdict.record = std::move(parse.record);
        if (verdict.record.fingerprint.empty()) {
            verdict.kind = SideFileVerdict::Kind::Unrecorded;
            return verdict;
        }
        const bool match = contentsMatch(verdict.record.fingerprint, verdict.record.identity, identityNow, hashFile,
                                         verdict.hashedWholeFile, verdict.contentFingerprint);
        verdict.kind = match ? SideFileVerdict::Kind::Current : SideFileVerdict::Kind::Stale;
        return verdict;
    }
    }
    // The cases that broke out of the switch end here, each with why set.
    verdict.kind = SideFileVerdict::Kind::Unusable;
    return verdict;
}

// The same test as for the Quillon file, on the overview's own fingerprint and identity, so
// identityNow and hashFile must be those of the overview file. A record without an overview
// fingerprint gives false and hashes nothing.
bool overviewsCurrent(const SideFileRecord& record, const std::optional<FileIdentity>& identityNow,
                      const std::function<std::optional<std::string>()>& hashFile) {
    bool hashed = false;
    std::string hash;
    return contentsMatch(record.overviewFingerprint, record.overviewIdentity, identityNow, hashFile, hashed, hash);
}

std::string sideFileVerdictWords(const SideFileVerdict& verdict) {
    using Kind = SideFileVerdict::Kind;
    // why is quoted for Unusable, the one kind for which judgeSideFile sets it.
    switch (verdict.kind) {
    case Kind::Absent: return "none";
    case Kind::Current: return "written for this file";
    case Kind::Stale: return "set aside: it was written for other contents of this name";
    case Kind::Unrecorded: return "set aside: it records no fingerprint of the Quillon file it was written for";
    case Kind::Unusable: return "not used, and left as it is: " + verdict.why;
    }
    return {};
}

// Room for size bytes is made before the read, so the caller has to settle the size first. read
// must fill all n bytes or return false.
void takeSideFileText(SideFileLook& look, uint64_t size, const std::function<bool(char* buffer, size_t n)>& read) {
    look.text.resize(size_t(size));
    if (!read(look.text.data(), look.text.size())) {
        look.state = SideFileLook::State::Unreadable;
        look.why = "a read failed";
        // Part of the text may have arrived; it is dropped so that an Unreadable look carries
        // none.
        look.text.clear();
        return;
    }
    look.state = SideFileLook::State::Text;
}

// True means that look already holds the final state and cause; false leaves look untouched.
bool sideFileOfAnotherUser(const std::string& sideName, const std::optional<FileIdentity>& quillon, SideFileLook& look) {
    // Without an identity for the Quillon file there is no owner to compare with.
    if (!quillon) return false;
    const auto side = identityOfPath(sideName);
    if (!side) {  // whose it is cannot be learned: not trusted
        look.state = SideFileLook::State::Unreadable;
        look.why = "its owner cannot be read";
        return true;
    }
    const auto me = currentUser();
    // Either owner will do: that of the Quillon file or the user running the program. When the
    // current user is unknown, the first comparison decides alone.
    if (side->owner == quillon->owner || (me && side->owner == *me)) return false;
    look.state = SideFileLook::State::ForeignOwner;
    // judgeSideFile puts this in brackets: "it belongs to another user (uid 1000)".
    look.why = "uid " + std::to_string(side->owner);
    return true;
}

}  // namespace formats
