/*
 * Each target takes one input, pushes it through the format code or the form, and aborts when a
 * promised relation does not hold; a refused input is a normal outcome, and a target that returns
 * gives 0. The header targets and sideFile work on the bytes in memory. The import and export
 * targets write the input into a scratch folder, queue the file names a user would choose, press a
 * button of Form109 and inspect what was left behind, while commitRecord and quillonDescription do
 * some of both. The folder, form and scripted backend outlive a single input, so a target clears
 * the folder before using it and sets the form's fields before the click.
 */
#include "fuzz/targets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "form/Unit109.h"
#include "formats/bitmap.h"
#include "formats/commit_record.h"
#include "formats/describe.h"
#include "formats/file_io.h"
#include "formats/hidden_names.h"
#include "formats/path_names.h"
#include "formats/quillon.h"
#include "formats/quillon_side_file.h"
#include "formats/raw.h"
#include "support/scripted_backend.h"

namespace fuzz {
namespace {

// Ends by abort and not by a return value, so libFuzzer sees a crash and keeps the input that
// caused it.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

void expect(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

// ---- a scratch folder and a window, made once per process ----

struct Session {
    std::string dir;
    // The constructor hands out this member's address, so the Session must not be copied or moved;
    // the static in session() keeps it in one place.
    vcl::ScriptedBackend backend;

    Session() {
        const char* base = std::getenv("TMPDIR");
        struct stat st {};
        // /dev/shm comes first because it is held in memory on Linux and the targets rewrite files
        // for each input. TMPDIR is used where it does not exist, and /tmp where TMPDIR is not set
        // either.
        std::string root = ::stat("/dev/shm", &st) == 0 ? "/dev/shm" : (base ? base : "/tmp");
        std::string pattern = root + "/vqconv-fuzz-XXXXXX";
        // mkdtemp replaces the XXXXXX inside the string itself, so pattern holds the real folder
        // name only after this call.
        if (!::mkdtemp(pattern.data())) fail("cannot make a scratch folder");
        dir = pattern;
        // The backend goes in before the application starts and the form is created, so that what
        // they ask of a backend while starting already reaches the scripted one.
        vcl::SetBackend(&backend);
        backend.recordProgress = false;
        Application->Initialize();
        Application->CreateForm(Form109);
    }
    // rmdir removes only an empty folder, hence the clear first. After an abort no destructor
    // runs, and the folder stays with the files of the failing input.
    ~Session() {
        clear();
        ::rmdir(dir.c_str());
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Collects the names before anything acts on them, so clear() deletes after the directory has
    // been closed and not while it is being read. A folder that cannot be opened gives an empty
    // list.
    std::vector<std::string> list() const {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            ::closedir(d);
        }
        return names;
    }

    // Files of the previous input would otherwise pass for outputs of this one, for instance an
    // old out.qln after an import that refused its bitmap. unlink takes files and not subfolders,
    // so this relies on the folder being flat.
    void clear() {
        for (const auto& n : list()) ::unlink(path(n).c_str());
    }

    // Replaces a file of the same name. A size of zero leaves an empty file and never touches
    // data, which may then be null.
    void write(const std::string& name, const uint8_t* data, size_t size) {
        FILE* f = std::fopen(path(name).c_str(), "wb");
        if (!f) fail("cannot write an input");
        if (size && std::fwrite(data, 1, size, f) != size) fail("cannot write an input");
        std::fclose(f);
    }

    // UINT64_MAX stands for a file that is not there, which keeps it apart from an empty file of
    // size 0.
    uint64_t sizeOf(const std::string& name) const {
        struct stat st {};
        return ::stat(path(name).c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : UINT64_MAX;
    }

    // The count includes "." and ".." and the descriptor opendir itself holds, so it means
    // something only when compared with another count taken the same way. Where /proc/self/fd
    // cannot be opened it is 0 both times.
    static int openDescriptors() {
        int n = 0;
        if (DIR* d = ::opendir("/proc/self/fd")) {
            while (::readdir(d)) ++n;
            ::closedir(d);
        }
        return n;
    }

    // Clicks the button with the answers queued and checks what must hold after any conversion.
    bool click(TButton* button, const std::vector<std::string>& answers) {
        // Events and unread answers of the last click go first: a conversion that stopped early
        // leaves answers in the queue, and the next one would take them for its own.
        backend.events.clear();
        backend.answers.clear();
        for (const auto& a : answers) backend.Answer(a);
        int before = openDescriptors();
        // The checks that follow read files and events at once, so the conversion has to be over
        // when Click returns.
        button->Click();
        expect(openDescriptors() == before, "a file was left open");
        expect(backend.Errors().empty(), "an error reached the error display");
        for (const auto& n : list()) expect(!formats::isHiddenName(n), "temporary file left: " + n);
        bool finished = backend.Finished();
        // A refusal is known by the start of its message, which rfind with position 0 tests. The
        // two may each be absent, but one conversion must not both refuse and report that it
        // finished.
        for (const auto& m : backend.Messages()) {
            bool refusal = m.rfind("エラー\n", 0) == 0;
            expect(!(refusal && finished), "a refusal and the closing message in one conversion");
        }
        return finished;
    }
};

// Built at the first call, so a target that works on bytes alone never makes a folder or a form.
Session& session() {
    static Session s;
    return s;
}

// The length comes from the header fields in the file and not from the file system, which gives
// checkImportOutput two independent numbers to compare.
uint64_t quillonSizeOf(const std::string& path) {
    auto in = formats::InputFile::open(path);
    expect(in.ok(), "output missing");
    auto h = formats::readQuillonHeader(*in);
    expect(h.ok(), "output header unreadable");
    return formats::quillonFileSize(*h);
}

// An import that finished wrote a Quillon file as long as its header says; one that did not
// wrote nothing.
void checkImportOutput(const Session& s, bool finished) {
    uint64_t outSize = s.sizeOf("out.qln");
    if (!finished) {
        expect(outSize == UINT64_MAX, "output left by a conversion that did not finish");
        return;
    }
    expect(outSize == quillonSizeOf(s.path("out.qln")), "output size disagrees with its header");
}

}  // namespace

int quillonHeader(const uint8_t* data, size_t size) {
    // parseQuillonFields gets a pointer and no length, so shorter inputs must stop here or it
    // would read past the end.
    if (size < formats::kQuillonFieldsSize) return 0;
    formats::QuillonHeader h = formats::parseQuillonFields(data);
    auto again = formats::makeQuillonHeader(h);
    formats::QuillonHeader back = formats::parseQuillonFields(again.data());
    expect(back.pixelCount == h.pixelCount && back.lineCount == h.lineCount &&
               back.sampleBits == h.sampleBits && back.channelCount == h.channelCount,
           "header fields do not survive a write and a read");
    if (formats::checkQuillonBody(h, size)) {
        expect(formats::quillonFileSize(h) <= size, "accepted a body longer than the file");
        if (h.lineCount > 0 && h.channelCount > 0)
            expect(formats::quillonBodyOffset(h, h.lineCount - 1, h.channelCount - 1) + h.lineBytes() <= size,
                   "last line outside the file");
    }
    // The GDAL driver's stricter check, on the header bytes GDAL hands it (up to 1024).
    if (formats::checkQuillonRaster(h, data, std::min<size_t>(size, 1024), size)) {
        expect(h.pixelCount > 0 && h.lineCount > 0 && h.channelCount > 0, "a raster of no samples accepted");
        // The implication runs one way: a header may suit the conversions and still be no raster,
        // but not the reverse.
        expect(formats::checkQuillonBody(h, size).ok(), "a raster the conversions would refuse accepted");
    }
    return 0;
}

int bitmapHeader(const uint8_t* data, size_t size) {
    auto parsed = formats::parseBitmapHeader(data, size);
    if (!parsed) return 0;
    const formats::BitmapHeader h = *parsed;
    // The same header is judged once as input for the 8-bit import and once for the 24-bit one. A
    // refusal by either is fine; the checks apply to whichever accepts it.
    for (uint16_t bits : {uint16_t(8), uint16_t(24)}) {
        auto image = formats::checkBitmap(h, size, bits);
        if (!image) continue;
        expect(image->width <= 65535 && image->height <= 65535, "accepted a size a header cannot hold");
        // An accepted image may be empty, and height - 1 would then wrap to a huge row number. For
        // the others the first and last rows are tried, since either may be the one stored last in
        // the file.
        if (image->height == 0 || image->width == 0) continue;
        // Every row's pixels lie inside the file.
        for (uint64_t y : {uint64_t(0), uint64_t(image->height - 1)})
            expect(formats::storedRowOffset(*image, y) + image->pixelBytes() <= size, "row outside the file");
    }
    return 0;
}

int rawHeader(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto h = formats::parseRawHeader(text);
    // A header file in the three-line form always reads; one that does not read has a line to
    // point at.
    const formats::RawHeaderFormFault fault = formats::findRawHeaderFormFault(text);
    expect(fault.text.size() <= formats::RawHeaderFormFault::kShownLineBytes, "shown line too long");
    // A text in form may still be refused, but then for another reason than being unreadable. The
    // next line is the other direction: an unreadable text must have a fault to show to the user.
    if (!fault.found) expect(h.ok() || h.reason() != formats::Reason::RawHeaderUnreadable, "in form yet unreadable");
    if (!h && h.reason() == formats::Reason::RawHeaderUnreadable) expect(fault.found, "unreadable yet in form");
    if (!h) return 0;
    expect(h->dataType >= 1 && h->dataType <= 4, "accepted a data type outside 1 to 4");
    if (formats::checkRawSize(*h)) {
        // Width and height are signed here, so the lower bound needs its own test. Once both lie
        // in 0 to 65535, the casts to uint32_t below lose nothing.
        expect(h->width >= 0 && h->width <= 65535 && h->height >= 0 && h->height <= 65535, "size out of range");
        // What the writer makes of it reads back the same.
        if (h->dataType == 2 || h->dataType == 4) {
            std::string again = formats::formatRawHeader(static_cast<uint32_t>(h->width),
                                                     static_cast<uint32_t>(h->height), h->dataType);
            auto back = formats::parseRawHeader(again);
            expect(back.ok() && back->width == h->width && back->height == h->height &&
                       back->dataType == h->dataType,
                   "written header does not read back");
        }
    }
    return 0;
}

// The first byte chooses the channel count; the rest is one bitmap used for every channel, and
// a second bitmap (after a 0xFF 0x00 separator, when present) for the last channel.
int importBitmaps8(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Session& s = session();
    s.clear();
    // Gives 1 to 3 channels: a first byte of 7 leaves remainder 1 and so means 2 channels.
    int channels = data[0] % 3 + 1;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    auto cut = rest.find(std::string_view("\xFF\x00", 2));
    std::string_view first = rest.substr(0, cut);
    // Without a separator cut is npos, so first has already taken the whole rest and second
    // repeats it. With one, the + 2 steps over its two bytes, and either part may be empty.
    std::string_view second = cut == std::string_view::npos ? first : rest.substr(cut + 2);
    s.write("a.bmp", reinterpret_cast<const uint8_t*>(first.data()), first.size());
    s.write("b.bmp", reinterpret_cast<const uint8_t*>(second.data()), second.size());
    Form109->ComboBox1->Text = ChannelCountItem(channels);
    std::vector<std::string> answers;
    // The order is the order in which the form asks: one bitmap per channel, then the output.
    // Three channels queue a.bmp, a.bmp, b.bmp, out.qln; a single channel queues b.bmp and
    // out.qln, and a.bmp goes unused.
    for (int c = 1; c < channels; ++c) answers.push_back(s.path("a.bmp"));
    answers.push_back(s.path("b.bmp"));
    answers.push_back(s.path("out.qln"));
    bool finished = s.click(Form109->Button1, answers);
    checkImportOutput(s, finished);
    return 0;
}

// No byte is set aside for options, so a plain 24-bit bitmap file serves as an input unchanged.
int importBitmap24(const uint8_t* data, size_t size) {
    Session& s = session();
    s.clear();
    s.write("in.bmp", data, size);
    bool finished = s.click(Form109->Button2, {s.path("in.bmp"), s.path("out.qln")});
    checkImportOutput(s, finished);
    return 0;
}

// Byte 0: channel count and byte order. Then the header file text up to a zero byte, then the
// data file.
int importRaw(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Session& s = session();
    s.clear();
    int channels = data[0] % 3 + 1;
    // The top bit picks the byte order, while the whole byte, that bit included, picks the channel
    // count. 0x80 is 128, which leaves remainder 2, so it means 3 channels in big-endian order.
    bool big = data[0] & 0x80;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    auto zero = rest.find('\0');
    std::string_view header = rest.substr(0, zero);
    // Without a zero byte the whole rest is header text and the data file is empty.
    std::string_view body = zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1);
    // The header file is never among the answers; the conversion has to find it by its name, the
    // data file's with .hd1 added.
    s.write("in.raw.hd1", reinterpret_cast<const uint8_t*>(header.data()), header.size());
    s.write("in.raw", reinterpret_cast<const uint8_t*>(body.data()), body.size());
    Form109->ComboBox2->Text = ChannelCountItem(channels);
    Form109->ComboBox3->Text = big ? kBigEndianItem : kLittleEndianItem;
    // Every channel is read from the same data file, so one header and one body are enough for up
    // to three channels.
    std::vector<std::string> answers(static_cast<size_t>(channels), s.path("in.raw"));
    answers.push_back(s.path("out.qln"));
    bool finished = s.click(Form109->Button3, answers);
    checkImportOutput(s, finished);
    return 0;
}

int exportQuillon(const uint8_t* data, size_t size) {
    Session& s = session();
    s.clear();
    s.write("in.qln", data, size);
    std::vector<std::string> answers{s.path("in.qln")};
    // Sixteen names are queued whatever the header says, because the channel count is not known to
    // be readable yet. Those left over are dropped by the next click.
    for (int c = 0; c < 16; ++c) answers.push_back(s.path("out" + std::to_string(c)));
    bool finished = s.click(Form109->Button4, answers);
    std::vector<std::string> names = s.list();
    // Leaving here also guards the parse below, which reads the fields from data without a length
    // and relies on a finished export having found them there. The one name allowed to remain is
    // in.qln, the input itself.
    if (!finished) {
        expect(names.size() == 1, "outputs left by an export that did not finish");
        return 0;
    }
    // Every output a finished export wrote has the size its header implies.
    formats::QuillonHeader h = formats::parseQuillonFields(data);
    // Stops at 16 because no more output names than that were queued.
    for (uint32_t c = 0; c < h.channelCount && c < 16; ++c) {
        std::string name = "out" + std::to_string(c);
        if (h.sampleBits == 8) {
            // Bitmap rows are padded to a multiple of 4 bytes, so 5 grey pixels take 8 bytes a
            // row. RAW data has no padding, which is why the other branch multiplies the plain
            // counts.
            expect(s.sizeOf(name) == formats::kGreyBitmapHeaderSize + formats::rowStride(h.pixelCount, 1) * h.lineCount,
                   "bitmap size wrong");
        } else {
            // Widening the first factor makes the whole product 64-bit; large header fields could
            // overflow a 32-bit one.
            expect(s.sizeOf(name) == uint64_t(h.pixelCount) * h.lineCount * h.sampleBytes(), "RAW size wrong");
            expect(s.sizeOf(name + ".hd1") != UINT64_MAX, "RAW header file missing");
        }
    }
    return 0;
}

int sideFile(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const formats::SideFileParse parse = formats::parseSideFile(text);
    // Exactly one of the two must hold. A text that was read has no reason, giving true != false;
    // a refused one has a reason, giving false != true. Success with a reason, or refusal without
    // one, fails.
    expect(parse.ok != !parse.why.empty(), "a side file neither read nor refused with a reason");
    if (parse.ok) {
        // Whitespace after the root changes nothing.
        const formats::SideFileParse again = formats::parseSideFile(std::string(text) + "\n");
        expect(again.ok && again.record.fingerprint == parse.record.fingerprint &&
                   again.record.identity == parse.record.identity && again.record.kinds == parse.record.kinds,
               "a side file read differently with a newline after it");
    }
    // The verdict on it: one that cannot be read as XML is unusable, never used.
    formats::SideFileLook look;
    // The look is filled in by hand, as if the text had already been fetched, so no file is
    // needed. The callback below gives one fixed answer, which leaves the text as the sole thing
    // that varies.
    look.state = formats::SideFileLook::State::Text;
    look.text.assign(text);
    const formats::SideFileVerdict verdict =
        formats::judgeSideFile(look, std::nullopt, []() { return std::optional<std::string>("0:0"); });
    // Holds in both directions: text the parser refuses must be judged unusable, and text it reads
    // may get another verdict but not that one.
    expect(parse.ok == (verdict.kind != formats::SideFileVerdict::Kind::Unusable), "verdict and reader disagree");
    // The fingerprint of the bytes is the same whatever pieces they come in.
    formats::ContentFingerprint whole, pieces;
    whole.feed(data, size);
    for (size_t at = 0; at < size;) {
        // The input's own bytes choose the cuts, so a failure repeats exactly. A piece is 1 to 41
        // bytes long: a byte of 100 leaves 18 and gives 19. It is at least 1, so the loop
        // advances, and min keeps the last piece inside the input. For an empty input, one feed of
        // length 0 is compared with none.
        const size_t n = std::min<size_t>(size - at, 1 + data[at] % 41);
        pieces.feed(data + at, n);
        at += n;
    }
    expect(whole.text() == pieces.text(), "the fingerprint depends on how the bytes are fed");
    return 0;
}

int commitRecord(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    formats::RecordText record;
    formats::RecordDoubt doubt;
    // Text that is refused skips these checks but still goes through the folder part below, where
    // it must be coped with as a file.
    if (formats::readRecordText(text, record, doubt)) {
        // What is accepted names only names in its own folder and hidden names of ours, and
        // reads back the same once written.
        expect(record.here < record.folders.size(), "its own folder is among its folders");
        for (const auto& o : record.outputs) {
            expect(o.folder < record.folders.size(), "an output's folder is among its folders");
            expect(!o.target.empty() && o.target.find('/') == std::string::npos && o.target != "..",
                   "an output's name is one in its folder");
            for (const auto* hidden : {&o.olderName, &o.freshName})
                expect(hidden->empty() || formats::isHiddenName(*hidden), "a hidden name is one of ours");
        }
        formats::RecordText again;
        expect(formats::readRecordText(formats::recordText(record), again, doubt), "a record written reads back");
        // The two written forms are compared with each other and not with the input, so an
        // accepted input need not be laid out as the writer would do it.
        expect(formats::recordText(again) == formats::recordText(record), "a record written reads back the same");
    }
    // Found in a folder: read under the folder's lock, never acted on here, and whatever it names
    // lies in that folder.
    Session& s = session();
    s.clear();
    // The record has to carry a hidden name, as that is how one is recognised in a folder. The
    // fixed number gives the same name each time, and the path is cut off because write() adds the
    // folder itself.
    const std::string name = formats::baseNameOf(formats::hiddenNameBeside(s.path("x"), 0x5eed));
    s.write(name, data, size);
    ::chmod(s.path(name).c_str(), 0600);
    auto found = formats::stoppedCommitsIn(s.dir);
    // Bad content in the record must not make the search of the folder fail. The loops below then
    // check the outputs whose folder entry is not empty.
    expect(bool(found), "the scratch folder can be read");
    for (const auto& c : found->commits)
        for (const auto& o : c.outputs)
            if (!c.folders[o.folder].empty())
                expect(formats::folderOf(o.target) == s.dir, "an output found lies in the record's folder");
    s.clear();
    return 0;
}

// The Quillon describer GDAL opens a file with, from the bytes GDAL hands it (up to 1024 of the
// file's start), judged on its own and against the describer info uses on the file itself.
int quillonDescription(const uint8_t* data, size_t size) {
    // The describer is given the bytes at hand and the full size separately. For a file of 5000
    // bytes it sees 1024, yet must judge the body against 5000.
    const size_t atHand = std::min<size_t>(size, 1024);
    const auto fromBytes = formats::describeQuillon(data, atHand, size);
    if (!fromBytes) {
        // The one refusal allowed is for too few bytes to hold the fields; odd values in a
        // complete header have to be described, not refused.
        expect(atHand < formats::kQuillonFieldsSize && fromBytes.reason() == formats::Reason::QuillonTooShort,
               "a header refused that the bytes at hand hold");
    } else {
        const formats::QuillonDescription& d = *fromBytes;
        const formats::SizeCheck& body = d.body;
        switch (body.state) {
        case formats::SizeState::Whole: expect(body.found == body.expected, "a whole body of another size"); break;
        // (A file that ends inside its header is short whatever its body.)
        case formats::SizeState::Short:
            expect(body.found < body.expected || d.endsInsideHeader, "a short body that is not");
            break;
        case formats::SizeState::Beyond: expect(body.found > body.expected, "bytes beyond that are not"); break;
        case formats::SizeState::Unknown: expect(!d.knownSampleBits(), "no size expected of known samples"); break;
        }
        // Measured with the full size and not with atHand, which is capped and says nothing about
        // where the file ends.
        expect(d.endsInsideHeader == (size < formats::kQuillonHeaderSize), "a header end misplaced");
        if (d.conversions) {
            expect(d.knownSampleBits() && body.state != formats::SizeState::Short &&
                       formats::quillonFileSize(d.header) <= size,
                   "the conversions take a body the file does not hold");
        }
        // A raster must meet what the conversions ask and more: at least one sample, and the
        // interleave tag byte for byte.
        if (d.raster) {
            expect(d.conversions.ok() && d.header.pixelCount > 0 && d.header.lineCount > 0 && d.header.channelCount > 0,
                   "a raster taken that the conversions refuse, or of no samples");
            expect(d.hasInterleaveTag && std::memcmp(d.interleaveTag.data(), formats::kInterleaveTag, formats::kInterleaveTagSize) == 0,
                   "a raster taken without its interleave tag");
        }
    }
    // The same bytes as a file: the describer that reads the file says what the one of the bytes says.
    Session& s = session();
    s.clear();
    s.write("in.qln", data, size);
    auto file = formats::InputFile::open(s.path("in.qln"));
    expect(file.ok(), "the scratch file does not open");
    const auto fromFile = formats::describeQuillon(*file);
    expect(fromFile.ok() == fromBytes.ok(), "the two describers disagree on the header");
    // The check above showed that both accept or both refuse, so past this line fromBytes holds a
    // description too and can be dereferenced.
    if (!fromFile) return 0;
    const formats::QuillonDescription &a = *fromBytes, &b = *fromFile;
    expect(a.header.pixelCount == b.header.pixelCount && a.header.lineCount == b.header.lineCount &&
               a.header.sampleBits == b.header.sampleBits && a.header.channelCount == b.header.channelCount,
           "the two describers read other fields");
    expect(a.body.state == b.body.state && a.body.expected == b.body.expected && a.body.found == b.body.found &&
               a.endsInsideHeader == b.endsInsideHeader,
           "the two describers measure the body otherwise");
    // For conversions and raster only acceptance is compared, so the two describers may word a
    // refusal differently without failing here.
    expect(a.conversions.ok() == b.conversions.ok() && a.raster.ok() == b.raster.ok() && a.marked == b.marked &&
               a.hasInterleaveTag == b.hasInterleaveTag && a.interleaveTag == b.interleaveTag,
           "the two describers judge otherwise");
    return 0;
}

}  // namespace fuzz
