// The side file's reader, the verdict `info` and the GDAL driver share, the whole-file
// fingerprint and the file identity that spares reading a file nothing has written to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "formats/quillon_side_file.h"
#include "support/support.h"

namespace {

using formats::SideFileLook;
using formats::SideFileVerdict;

// A side file shared by the reader, verdict and owner tests. It holds traps for a reader that
// searches text instead of parsing: a FINGERPRINT in another domain ahead of the real one, an
// attribute in single quotes, and a character reference inside the fingerprint. The identity must
// stay equal to the fields set in the verdict test, and the 582 in both records is the file size.
const std::string kWritten =
    "<?xml version=\"1.0\"?>\n<!-- by GDAL -->\n<PAMDataset>\n"
    "  <SRS dataAxisToSRSAxisMapping=\"1,2\">PROJCS[\"WGS 84 / UTM zone 33N\"]</SRS>\n"
    "  <GeoTransform>  5.0e+05,  3.0e+01,  0.0e+00,  4.0e+06,  0.0e+00, -3.0e+01</GeoTransform>\n"
    "  <PAMRasterBand band=\"1\">\n    <NoDataValue>-9999</NoDataValue>\n"
    "    <Metadata><MDI key=\"STATISTICS_MINIMUM\">-50</MDI></Metadata>\n  </PAMRasterBand>\n"
    "  <Metadata domain=\"OTHER\"><MDI key=\"FINGERPRINT\">9:not this one</MDI></Metadata>\n"
    "  <Metadata domain=\"QUILLON\">\n    <MDI key=\"SAMPLE_TYPE\">INT</MDI>\n"
    "    <MDI key='FINGERPRINT'>582:71&#x33;264416e6e1362</MDI>\n"
    "    <MDI key=\"IDENTITY\">1:2:582:3.000000004:5.000000006</MDI>\n  </Metadata>\n</PAMDataset>\n";

TEST(SideFileReader, ReadsTheRecordAsXmlAndRefusesWhatIsNotWellFormed) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::string why;  // part of the reason, when refused
    };
    // Well-formed on purpose, with 300 elements inside the root, so that depth is the one reason
    // to refuse it.
    std::string nested = "<PAMDataset>";
    for (int i = 0; i < 300; ++i) nested += "<a>";
    for (int i = 0; i < 300; ++i) nested += "</a>";
    nested += "</PAMDataset>";
    const std::vector<Case> cases = {
        {"as GDAL writes it", kWritten, true, ""},
        {"cut in half", kWritten.substr(0, kWritten.size() / 2), false, "never closed"},
        {"nothing", "", false, "ends early"},
        {"an end tag of another element", "<PAMDataset><Metadata></PAMDataset>", false, "closed by </PAMDataset>"},
        {"another root", "<VRTDataset/>", false, "not <PAMDataset>"},
        {"an unknown entity", "<PAMDataset><SRS>&nbsp;</SRS></PAMDataset>", false, "unknown entity &nbsp;"},
        {"an unquoted attribute", "<PAMDataset><Metadata domain=QUILLON/></PAMDataset>", false, "unquoted"},
        {"text after the root", "<PAMDataset/>x", false, "after the root"},
        {"two roots", "<PAMDataset/><PAMDataset/>", false, "after the root"},
        {"a '<' in an attribute", "<PAMDataset a=\"<\"/>", false, "'<' inside an attribute"},
        {"nested too deep", nested, false, "nested more than"},
        {"an empty record", "<PAMDataset><Metadata domain='QUILLON'/></PAMDataset>", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const formats::SideFileParse parse = formats::parseSideFile(c.text);
        EXPECT_EQ(parse.ok, c.ok) << parse.why;
        // Just a fragment of the reason is matched, so the wording around it may change without
        // breaking the test.
        if (!c.ok) {
            EXPECT_NE(parse.why.find(c.why), std::string::npos) << parse.why;
        }
    }
    const formats::SideFileParse parse = formats::parseSideFile(kWritten);
    // Only the driver's own domain counts; references are decoded.
    EXPECT_EQ(parse.record.sampleType, "INT");
    // The reference &#x33; is the digit 3, so "71&#x33;264..." has to come back as "713264...".
    EXPECT_EQ(parse.record.fingerprint, "582:713264416e6e1362");
    EXPECT_EQ(parse.record.identity, "1:2:582:3.000000004:5.000000006");
    // Vectors compare element by element, so the order of the kinds is checked as well as their
    // presence.
    EXPECT_EQ(parse.record.kinds, (std::vector<std::string>{"coordinate system", "georeferencing", "nodata",
                                                            "statistics", "metadata"}));
}

// Walks the order of the decision. A matching identity settles it as current without a read; a
// different size settles it as stale, also without a read. Otherwise the whole file is hashed once
// and the fingerprints are compared.
TEST(SideFileVerdict, TheIdentitySparesTheReadAndTheFingerprintDecides) {
    formats::FileIdentity recorded;
    // These values spell the IDENTITY text in kWritten, "1:2:582:3.000000004:5.000000006": device,
    // inode, size, then the two times with nanoseconds padded to nine digits. Changing one side
    // alone breaks the untouched case.
    recorded.device = 1, recorded.inode = 2, recorded.size = 582;
    recorded.mtimeSeconds = 3, recorded.mtimeNanoseconds = 4, recorded.ctimeSeconds = 5, recorded.ctimeNanoseconds = 6;
    // Another inode with the same size: the identity no longer matches, so the contents have to
    // decide.
    formats::FileIdentity copied = recorded;
    copied.inode = 99;
    // A single nanosecond field differs, 7 instead of 6, which must be enough to force the hash.
    formats::FileIdentity touched = recorded;
    touched.ctimeNanoseconds = 7;
    formats::FileIdentity longer = copied;
    longer.size = 583;
    const std::string fingerprint = "582:713264416e6e1362";

    SideFileLook text;
    text.state = SideFileLook::State::Text;
    text.text = kWritten;
    // Usable georeferencing but no QUILLON domain, hence no fingerprint to compare with.
    SideFileLook unrecorded = text;
    unrecorded.text = "<PAMDataset><GeoTransform>1,2,3,4,5,6</GeoTransform></PAMDataset>";
    auto state = [](SideFileLook::State s, const char* why = "") {
        SideFileLook look;
        look.state = s;
        look.why = why;
        return look;
    };
    struct Case {
        const char* name;
        SideFileLook look;
        std::optional<formats::FileIdentity> now;
        // What the hashing callback returns; nullopt plays a file that cannot be read.
        std::optional<std::string> hashNow;
        SideFileVerdict::Kind kind;
        // Whether the callback is expected to run at all.
        bool hashes;
        std::string why;
    };
    // Several rows carry a hash that would give the wrong answer if it were consulted. The
    // untouched file has a fingerprint that does not match yet is current, and the file of another
    // size has a matching one yet is stale. The damaged row keeps 40 characters of kWritten, which
    // ends on the '<' that opens the root tag.
    const std::vector<Case> cases = {
        {"the same file, untouched", text, recorded, "582:0000000000000000", SideFileVerdict::Kind::Current, false, ""},
        {"a copy of the same bytes", text, copied, fingerprint, SideFileVerdict::Kind::Current, true, ""},
        {"written in place", text, touched, "582:1111111111111111", SideFileVerdict::Kind::Stale, true, ""},
        {"another size", text, longer, fingerprint, SideFileVerdict::Kind::Stale, false, ""},
        {"a copy that cannot be read", text, copied, std::nullopt, SideFileVerdict::Kind::Stale, true, ""},
        {"no identity here (Windows)", text, std::nullopt, fingerprint, SideFileVerdict::Kind::Current, true, ""},
        {"no fingerprint", unrecorded, recorded, fingerprint, SideFileVerdict::Kind::Unrecorded, false, ""},
        {"none", state(SideFileLook::State::Absent), recorded, fingerprint, SideFileVerdict::Kind::Absent, false, ""},
        {"a folder", state(SideFileLook::State::Folder), recorded, fingerprint, SideFileVerdict::Kind::Unusable, false,
         "it is a folder"},
        {"unreadable", state(SideFileLook::State::Unreadable, "Permission denied"), recorded, fingerprint,
         SideFileVerdict::Kind::Unusable, false, "it cannot be read (Permission denied)"},
        {"too large", state(SideFileLook::State::TooLarge), recorded, fingerprint, SideFileVerdict::Kind::Unusable,
         false, "larger than 8 MiB"},
        {"damaged", [&] { SideFileLook l = text; l.text.resize(40); return l; }(), recorded, fingerprint,
         SideFileVerdict::Kind::Unusable, false, "it is damaged: not well-formed XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int reads = 0;
        // Counts its calls, so the test sees whether the file was really read and not just what
        // the verdict reports in hashedWholeFile.
        const SideFileVerdict verdict = formats::judgeSideFile(c.look, c.now, [&]() {
            ++reads;
            return c.hashNow;
        });
        EXPECT_EQ(int(verdict.kind), int(c.kind));
        EXPECT_EQ(reads, c.hashes ? 1 : 0);
        EXPECT_EQ(verdict.hashedWholeFile, c.hashes);
        if (!c.why.empty()) {
            EXPECT_NE(formats::sideFileVerdictWords(verdict).find(c.why), std::string::npos);
        }
    }
}

// The printed form is the length in bytes, a colon and 16 hex digits, so "abc" starts with "3:".
TEST(SideFileFingerprint, IsXxh64OfEveryByteInAnyPieces) {
    // Published XXH64 values (seed 0).
    const std::vector<std::pair<std::string, std::string>> known = {
        {"", "0:ef46db3751d8e999"},
        {"a", "1:d24ec4f1a98c6e5b"},
        {"abc", "3:44bc2cf5ad770999"},
        {"Nobody inspects the spammish repetition", "39:fbcea83c8a378bf1"},
    };
    for (const auto& [text, print] : known) {
        formats::ContentFingerprint whole, bytes;
        whole.feed(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        // Feeding one byte at a time must give the same result as one call, which exercises
        // whatever state is carried between calls. For the empty text this loop feeds nothing,
        // while the line above feeds zero bytes; both must print the same.
        for (char c : text) bytes.feed(reinterpret_cast<const uint8_t*>(&c), 1);
        EXPECT_EQ(whole.text(), print) << text;
        EXPECT_EQ(bytes.text(), print) << text;
    }
    // One bit anywhere in a body larger than the old 16 sampled blocks changes it.
    std::vector<uint8_t> body(300000, 0x5A);
    // Stands in for reading a file: copies n bytes from offset at and reports success. It does no
    // bounds check, so the ranges asked for must stay within the size passed in.
    const auto of = [](const std::vector<uint8_t>& b) {
        return formats::fingerprintOfFile(b.size(), [&b](uint64_t at, uint8_t* out, size_t n) {
            std::copy(b.begin() + ptrdiff_t(at), b.begin() + ptrdiff_t(at + n), out);
            return true;
        });
    };
    const auto before = of(body);
    // The first byte, the last byte and two in between. Flipping the lowest bit turns 0x5A into
    // 0x5B and leaves the length alone, so a difference must come from the hash.
    for (size_t at : {size_t(0), size_t(6000), size_t(150001), body.size() - 1}) {
        std::vector<uint8_t> changed = body;
        changed[at] ^= 1;
        EXPECT_NE(of(changed), before) << at;
    }
}

TEST(SideFileIdentity, AWriteAfterItWasRecordedChangesIt) {
    // Written and recorded within one tick of the clock that stamps files, then written again at
    // once, in place and at the same size: the identity recorded must still tell.
    if (!formats::filesHaveIdentity()) GTEST_SKIP() << "no file identity here: contents are hashed on every open";
    TempDir dir;
    const std::string path = dir / "f.qln";
    // Repeated because where a write falls within a clock tick varies from run to run. Each round
    // truncates and rewrites the same path.
    for (int round = 0; round < 20; ++round) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("0123456789", f);
        // Closing flushes the stdio buffer, so the bytes have reached the file before its identity
        // is taken.
        std::fclose(f);
        const auto recorded = formats::identityOfPath(path);
        ASSERT_TRUE(recorded.has_value());
        // The identity must already count as settled here, straight after the write, without the
        // test waiting.
        ASSERT_TRUE(formats::identitySettled(*recorded));
        // "r+b" overwrites without truncating: the file keeps its inode and its ten bytes, and
        // only the first changes from '0' to 'X'. That leaves the timestamps to show the write.
        f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fputc('X', f);
        std::fclose(f);
        const auto now = formats::identityOfPath(path);
        ASSERT_TRUE(now.has_value());
        EXPECT_NE(now->text(), recorded->text()) << "round " << round;
    }
}

}  // namespace

#ifndef _WIN32  // files have owners
namespace {

// Whose a side file beside one's own Quillon file is decides whether it may be used at all: one
// another user may have put there is not, and neither is one whose owner cannot be read.
TEST(SideFileOwner, OnlyTheUsersOrTheQuillonOwnersIsTaken) {
    TempDir dir;
    const std::string side = dir / "f.qln.aux.xml";
    FILE* f = std::fopen(side.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(kWritten.c_str(), f);
    std::fclose(f);
    // Any uid but the user's own will do; 65533 is the fallback for when the test itself runs as
    // 65534.
    const uint32_t me = *formats::currentUser(), other = me == 65534 ? 65533 : 65534;
    auto quillonOf = [](uint32_t owner) {
        formats::FileIdentity identity;
        identity.owner = owner;
        return std::optional<formats::FileIdentity>(identity);
    };
    // Handing a file to another uid is tried only as root. For other users the rows with a foreign
    // side owner are skipped with a message, which leaves the first and the fourth.
    const bool mayGiveAway = me == 0;
    struct Case {
        const char* what;
        std::string name;
        std::optional<formats::FileIdentity> quillon;
        uint32_t sideOwner;
        bool refused;
        // Rows that are not refused expect Absent even though the side file exists: the owner
        // check reports a state only when it refuses.
        SideFileLook::State state;
    } cases[] = {
        {"the user's own, beside another's Quillon file", side, quillonOf(other), me, false, SideFileLook::State::Absent},
        {"the Quillon owner's, read by another user", side, quillonOf(other), other, false, SideFileLook::State::Absent},
        {"another user's, beside one's own", side, quillonOf(me), other, true, SideFileLook::State::ForeignOwner},
        {"its owner cannot be read", dir / "gone.aux.xml", quillonOf(me), me, true, SideFileLook::State::Unreadable},
        {"no identity for the Quillon file", side, std::nullopt, other, false, SideFileLook::State::Absent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.sideOwner != me && !mayGiveAway) {
            std::printf("  not tried here (giving a file away needs root): %s\n", c.what);
            continue;
        }
        // Done for each row that is tried, since the rows share one file and would otherwise
        // inherit the previous owner. A group of -1 leaves the group unchanged. In the row whose
        // owner cannot be read, the name checked is "gone.aux.xml", which was not created, and not
        // this file.
        ASSERT_EQ(::chown(side.c_str(), c.sideOwner, gid_t(-1)), 0);
        SideFileLook look;
        EXPECT_EQ(formats::sideFileOfAnotherUser(c.name, c.quillon, look), c.refused);
        EXPECT_EQ(look.state, c.state);
        if (c.state == SideFileLook::State::ForeignOwner) {
            // The reason names the side file's owner, for example "uid 65534".
            EXPECT_EQ(look.why, "uid " + std::to_string(other));
        }
    }
}

}  // namespace
#endif
