#include "gdal/quillon_dataset.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#endif

#include "cpl_conv.h"
#include "cpl_string.h"
#include "formats/bytes.h"
#include "formats/describe.h"
#include "gdal/quillon_band.h"
#include "gdal/quillon_errors.h"
#include "gdal/quillon_scratch.h"
#include "gdal/quillon_side.h"

namespace {

// What 16- and 32-bit samples mean, as the open option SAMPLE_TYPE or the side file says;
// GDT_Unknown where the meaning does not fit the sample size. 8-bit samples are bytes whatever
// is asked (with a warning from the caller).
GDALDataType sampleType(uint32_t sampleBits, const char* meaning) {
    const std::optional<formats::SampleType> type = formats::sampleTypeNamed(meaning);
    if (!type) return GDT_Unknown;
    if (sampleBits == 8) return GDT_Byte;
    return gdalTypeOf(formats::sampleFormat(sampleBits, *type));
}

// The sample meaning an ENVI header beside the file gives (`vqconv-cli envi --type` writes
// NAME.hdr), so the type chosen there holds whichever driver opens the file; empty when there is
// no such header.
std::string enviMeaning(const char* path) {
    const std::string name = CPLResetExtension(path, "hdr");
    VSIStatBufL stat;
    if (VSIStatL(name.c_str(), &stat) != 0 || stat.st_size > 65536) return {};
    VSILFILE* fp = VSIFOpenL(name.c_str(), "rb");
    if (fp == nullptr) return {};
    std::string meaning;
    const char* line = CPLReadLineL(fp);
    if (line && STARTS_WITH(line, "ENVI")) {
        while ((line = CPLReadLineL(fp)) != nullptr) {
            char** pair = CSLTokenizeString2(line, "=", CSLT_STRIPLEADSPACES | CSLT_STRIPENDSPACES);
            if (CSLCount(pair) == 2 && EQUAL(pair[0], "data type")) {
                meaning = formats::sampleTypeName(formats::sampleTypeOfEnviCode(atoi(pair[1])));
            }
            CSLDestroy(pair);
        }
    }
    VSIFCloseL(fp);
    return meaning;
}

}  // namespace

// The one pairing of the sample formats with GDAL's types.
namespace {
constexpr std::pair<formats::SampleFormat, GDALDataType> kGdalTypes[] = {
    {formats::SampleFormat::UInt8, GDT_Byte},   {formats::SampleFormat::UInt16, GDT_UInt16},
    {formats::SampleFormat::Int16, GDT_Int16},  {formats::SampleFormat::UInt32, GDT_UInt32},
    {formats::SampleFormat::Int32, GDT_Int32},  {formats::SampleFormat::Float32, GDT_Float32},
};
}  // namespace

GDALDataType gdalTypeOf(formats::SampleFormat format) {
    for (const auto& [f, type] : kGdalTypes)
        if (f == format) return type;
    return GDT_Unknown;
}

formats::SampleFormat sampleFormatOf(GDALDataType type) {
    for (const auto& [format, t] : kGdalTypes)
        if (t == type) return format;
    return formats::SampleFormat::None;
}

QuillonDataset::~QuillonDataset() {
    closing_ = true;
    if (scratch_ && fp_) {
        // Everything, the side file too, lands through the scratch: never straight under a name.
        FlushCache(true);
        const std::string side = writeFailed_ ? std::string() : sideFileText();
        fingerprint_ = verifiedFingerprint_;
        VSILFILE* fp = fp_;
        fp_ = nullptr;  // closed by land; the side file is given again from fingerprint_
        scratch_->land(fp, header_, writeFailed_, side,
                       [this](const std::string& identity) { return sideFileTextWithIdentity(identity); });
        SetPamFlags((GetPamFlags() & ~GPF_DIRTY) | GPF_NOSAVE);
    } else {
        FlushCache(true);
        if (overviewsBuilt_) {
            // The overviews' file is closed, so what is recorded of it is what stays.
            oOvManager.CloseDependentDatasets();
            MarkPamDirty();
        }
        if (wrote_ && (sideLoaded_ || overviewsBuilt_) && !(GetPamFlags() & GPF_NOSAVE))
            MarkPamDirty();  // the samples changed: the side file follows them
        FlushCache(true);
    }
    if (fp_) VSIFCloseL(fp_);
    // GDAL's PAM saves again in its own destructor when anything is left to save, and without
    // the driver's record: all was saved above, or lands with the file.
    SetPamFlags((GetPamFlags() & ~GPF_DIRTY) | GPF_NOSAVE);
}

int QuillonDataset::Identify(GDALOpenInfo* info) {
    return info->pabyHeader != nullptr && formats::hasQuillonMark(info->pabyHeader, size_t(info->nHeaderBytes));
}

GDALDataset* QuillonDataset::Open(GDALOpenInfo* info) {
    if (!Identify(info) || info->fpL == nullptr) return nullptr;
    const char* path = info->pszFilename;
    // The size is asked for only once the header can hold the fields.
    const size_t headerBytes = size_t(info->nHeaderBytes);
    uint64_t fileSize = 0;
    if (headerBytes >= formats::kQuillonFieldsSize) {
        if (VSIFSeekL(info->fpL, 0, SEEK_END) != 0) {
            reportReason(CPLE_FileIO, path, formats::Reason::ReadFailed);
            return nullptr;
        }
        fileSize = VSIFTellL(info->fpL);
    }
    auto described = formats::describeQuillon(info->pabyHeader, headerBytes, fileSize);
    if (!described) {
        reportReason(CPLE_OpenFailed, path, described.reason());
        return nullptr;
    }
    if (!described->raster) {
        reportReason(CPLE_OpenFailed, path, described->raster.reason());
        return nullptr;
    }
    const formats::QuillonHeader header = described->header;
    if (!GDALCheckDatasetDimensions(int(header.pixelCount), int(header.lineCount)) ||
        !GDALCheckBandCount(int(header.channelCount), FALSE))
        return nullptr;

    std::unique_ptr<QuillonDataset> dataset(new QuillonDataset);
    dataset->SetDescription(path);

    // The side file counts only when it was written for these very contents; one that cannot be
    // used is told and never written.
    std::string recorded;
    bool sideUsable = false, refresh = false;
    dataset->PamInitialize();
    const char* pamName = dataset->BuildPamFilename();
    const std::string sideName = pamName ? pamName : formats::quillonSideFileName(path);
    const std::optional<formats::FileIdentity> identity = quillon::identityOfOpen(info->fpL, path);
    const formats::SideFileVerdict verdict =
        formats::judgeSideFile(quillon::lookAtSideFile(sideName, identity), identity, [&]() -> std::optional<std::string> {
            const std::string print = quillon::fingerprintOf(info->fpL, fileSize);
            if (print.empty()) return std::nullopt;
            return print;
        });
    using Kind = formats::SideFileVerdict::Kind;
    switch (verdict.kind) {
    case Kind::Absent: break;
    case Kind::Current:
        sideUsable = true;
        recorded = verdict.record.sampleType;
        dataset->verifiedFingerprint_ = verdict.record.fingerprint;
        dataset->openIdentity_ = identity;
        // A copy (or a file touched) was hashed whole: its side file learns its identity at the
        // next save, so later opens need not read it again.
        refresh = verdict.hashedWholeFile && identity.has_value();
        break;
    case Kind::Stale:
    case Kind::Unrecorded:
        CPLError(CE_Warning, CPLE_AppDefined, "%s: %s; its georeferencing, nodata, statistics and sample type are not used",
                 sideName.c_str(), formats::sideFileVerdictWords(verdict).c_str());
        break;
    case Kind::Unusable:
        dataset->sideBlocked_ = verdict.why;
        CPLError(CE_Warning, CPLE_AppDefined,
                 "%s: %s; the file opens without its georeferencing, nodata and sample type, and what GDAL "
                 "computes for it is not saved",
                 sideName.c_str(), formats::sideFileVerdictWords(verdict).c_str());
        break;
    }

    // Overviews count only when the side file found current records them as built for these
    // contents.
    const std::string overviews = formats::quillonOverviewName(path);
    VSIStatBufL ovrStat;
    if (VSIStatL(overviews.c_str(), &ovrStat) == 0) {
        const bool current =
            sideUsable && formats::overviewsCurrent(verdict.record, quillon::identityOfNamed(overviews),
                                                    [&]() { return quillon::fingerprintOfNamed(overviews); });
        if (current) {
            dataset->overviewFingerprint_ = verdict.record.overviewFingerprint;
            dataset->overviewIdentity_ = verdict.record.overviewIdentity;
        } else {
            dataset->overviewsSetAside_ = true;
            CPLError(CE_Warning, CPLE_AppDefined, "%s: set aside: %s; its overviews are not used (gdaladdo builds them again)",
                     overviews.c_str(),
                     sideUsable && !verdict.record.overviewFingerprint.empty()
                         ? "they were built for other contents of this name"
                         : "no current side file records them as built for these contents");
        }
    }

    if (recorded.empty()) recorded = enviMeaning(path);
    const char* asked = CSLFetchNameValue(info->papszOpenOptions, "SAMPLE_TYPE");
    const char* meaning = asked ? asked : !recorded.empty() ? recorded.c_str() : "UINT";
    GDALDataType type = sampleType(header.sampleBits, meaning);
    if (type == GDT_Unknown && !asked) {
        CPLError(CE_Warning, CPLE_AppDefined, "%s: the side file's SAMPLE_TYPE=%s does not fit %u-bit samples: read as UINT",
                 path, meaning, header.sampleBits);
        type = sampleType(header.sampleBits, "UINT");
    }
    if (type == GDT_Unknown) {
        CPLError(CE_Failure, CPLE_IllegalArg,
                 "%s: SAMPLE_TYPE=%s does not fit its %u-bit samples: UINT takes any, INT 16 or 32 bits, "
                 "FLOAT 32 bits",
                 path, meaning, header.sampleBits);
        return nullptr;
    }
    if (asked && header.sampleBits == 8 && !EQUAL(asked, "UINT"))
        CPLError(CE_Warning, CPLE_AppDefined, "%s: SAMPLE_TYPE=%s applies to 16- and 32-bit samples: 8-bit samples are read as Byte",
                 path, asked);

    dataset->nRasterXSize = int(header.pixelCount);
    dataset->nRasterYSize = int(header.lineCount);
    dataset->eAccess = info->eAccess;
    dataset->header_ = header;
    dataset->type_ = type;
    // GDAL opened the file for the access asked for ("rb" or "r+b"): the bands read through it.
    dataset->fp_ = info->fpL;
    info->fpL = nullptr;
    if (!dataset->addBands(header, type)) return nullptr;
    // Said before the side file (if any) is read, so it never counts as a change to save there.
    dataset->SetMetadataItem("INTERLEAVE", "LINE", "IMAGE_STRUCTURE");
    dataset->SetPamFlags(dataset->GetPamFlags() & ~GPF_DIRTY);
    if (sideUsable) {
        dataset->TryLoadXML();
        dataset->sideLoaded_ = true;
        if (refresh) dataset->MarkPamDirty();
    }
    dataset->oOvManager.Initialize(dataset.get(), path);
    return dataset.release();
}

bool QuillonDataset::addBands(const formats::QuillonHeader& header, GDALDataType type) {
    // GDAL's raw bands step from line to line by an int.
    const uint64_t lineOffset = uint64_t(header.channelCount) * header.lineBytes();
    if (lineOffset > uint64_t(INT_MAX)) {
        CPLError(CE_Failure, CPLE_NotSupported,
                 "%s: one line of all %u channels is %llu bytes, more than GDAL's raw bands reach (2 GiB)",
                 GetDescription(), header.channelCount, static_cast<unsigned long long>(lineOffset));
        return false;
    }
    for (uint32_t c = 0; c < header.channelCount; ++c) {
        auto band = std::make_unique<QuillonBand>(this, int(c) + 1, fp_, formats::quillonBodyOffset(header, 0, c),
                                                  int(header.sampleBytes()), int(lineOffset), type,
                                                  RawRasterBand::ByteOrder::ORDER_BIG_ENDIAN,
                                                  RawRasterBand::OwnFP::NO);
        if (!band->usable()) {
            reportReason(CPLE_OutOfMemory, GetDescription(), formats::Reason::OutOfMemory);
            return false;
        }
        SetBand(int(c) + 1, band.release());
    }
    return true;
}

void QuillonDataset::addInfoBands(int count, GDALDataType type) {
    for (int b = 1; b <= count; ++b) SetBand(b, new QuillonInfoBand(this, b, type));
}

namespace {

// One line's samples in the file's (big-endian) order.
void toFileOrder(uint8_t* dst, const uint8_t* samples, size_t bytes, int sampleBytes, bool swap) {
    if (!swap)
        std::copy(samples, samples + bytes, dst);
    else if (sampleBytes == 2)
        formats::copySwapped16(dst, samples, bytes / 2);
    else
        formats::copySwapped32(dst, samples, bytes / 4);
}

// Bytes written at a place in the file; the disk starts on them at once when writeback is a
// descriptor (see writebackHandle).
bool writeAt(VSILFILE* fp, uint64_t at, const uint8_t* data, size_t bytes, int writeback) {
    if (VSIFSeekL(fp, at, SEEK_SET) != 0 || VSIFWriteL(data, 1, bytes, fp) != bytes) return false;
#if defined(__linux__)
    if (writeback > 0) ::sync_file_range(writeback, off64_t(at), off64_t(bytes), SYNC_FILE_RANGE_WRITE);
#else
    (void)writeback;
#endif
    return true;
}

}  // namespace

int QuillonDataset::writebackHandle() {
    // A new file is synced before it takes its name: the disk starts on each run as soon as it
    // is written, so the sync at the close waits for the last few only.
#if defined(__linux__)
    if (scratch_ && !isVirtualName(GetDescription())) {
        const int fd = int(reinterpret_cast<intptr_t>(VSIFGetNativeFileDescriptorL(fp_)));
        if (fd > 0) return fd;
    }
#endif
    return -1;
}

CPLErr QuillonDataset::IRasterIO(GDALRWFlag rw, int x, int y, int width, int height, void* data, int bufferWidth,
                                 int bufferHeight, GDALDataType bufferType, int bandCount, int* bandMap,
                                 GSpacing pixelSpace, GSpacing lineSpace, GSpacing bandSpace,
                                 GDALRasterIOExtraArg* extra) {
    const int sampleBytes = int(header_.sampleBytes());
    bool whole = rw == GF_Write && eAccess == GA_Update && fp_ != nullptr && !infoOnly_ && x == 0 && width == nRasterXSize &&
                 bufferWidth == width && bufferHeight == height && bufferType == type_ &&
                 bandCount == nBands && pixelSpace == sampleBytes && lineSpace >= GSpacing(width) * sampleBytes &&
                 GDALGetDataTypeSizeBytes(type_) == sampleBytes;
    for (int b = 0; whole && b < bandCount; ++b) whole = bandMap[b] == b + 1;
    if (!whole)
        return RawDataset::IRasterIO(rw, x, y, width, height, data, bufferWidth, bufferHeight, bufferType, bandCount,
                                     bandMap, pixelSpace, lineSpace, bandSpace, extra);

    // Whole lines of every band: straight to the file in its order, a few MiB at a time, past
    // GDAL's cache (whose copies of these lines are dropped, changed or not: they are older).
    noteWrite();
    const size_t lineBytes = size_t(header_.lineBytes());
    const size_t rowBytes = lineBytes * size_t(nBands);
    const int linesPerRun = int(std::clamp<size_t>((size_t(8) << 20) / rowBytes, 1, size_t(height)));
    std::vector<uint8_t> run;
    try {
        run.resize(rowBytes * size_t(linesPerRun));
    } catch (const std::bad_alloc&) {
        return RawDataset::IRasterIO(rw, x, y, width, height, data, bufferWidth, bufferHeight, bufferType, bandCount,
                                     bandMap, pixelSpace, lineSpace, bandSpace, extra);
    }
    for (int b = 1; b <= nBands; ++b)
        for (int line = y; line < y + height; ++line) GetRasterBand(b)->FlushBlock(0, line, FALSE);
    const bool swap = sampleBytes > 1 && uint16_t{1} != CPL_MSBWORD16(1);
    const int writeback = writebackHandle();
    const auto* samples = static_cast<const uint8_t*>(data);
    for (int first = 0; first < height; first += linesPerRun) {
        const int lines = std::min(linesPerRun, height - first);
        for (int j = 0; j < lines; ++j)
            for (int b = 0; b < nBands; ++b)
                toFileOrder(run.data() + size_t(j) * rowBytes + size_t(b) * lineBytes,
                            samples + GSpacing(first + j) * lineSpace + GSpacing(b) * bandSpace, lineBytes,
                            sampleBytes, swap);
        const uint64_t at = formats::quillonBodyOffset(header_, uint64_t(y + first), 0);
        if (!writeAt(fp_, at, run.data(), rowBytes * size_t(lines), writeback))  // the bands try, and say why
            return RawDataset::IRasterIO(rw, x, y, width, height, data, bufferWidth, bufferHeight, bufferType,
                                         bandCount, bandMap, pixelSpace, lineSpace, bandSpace, extra);
        if (extra && extra->pfnProgress &&
            !extra->pfnProgress(double(first + lines) / height, "", extra->pProgressData)) {
            CPLError(CE_Failure, CPLE_UserInterrupt, "User terminated");
            return CE_Failure;
        }
    }
    for (int b = 1; b <= nBands; ++b) static_cast<QuillonBand*>(GetRasterBand(b))->forgetLoadedLine();
    return CE_None;
}

void QuillonDataset::FlushCache(bool atClosing) {
    if (fp_ && eAccess == GA_Update && !infoOnly_) writeCachedLinesInOrder();
    // Whatever is left (a line whose run could not be written) goes through the bands as before,
    // which report a failure as they always have.
    RawDataset::FlushCache(atClosing);
}

bool QuillonDataset::writeCachedLinesInOrder() {
    const size_t lineBytes = size_t(header_.lineBytes());
    const int sampleBytes = int(header_.sampleBytes());
    for (int b = 1; b <= nBands; ++b) {
        int blockWidth = 0, blockHeight = 0;
        GetRasterBand(b)->GetBlockSize(&blockWidth, &blockHeight);
        if (blockWidth != nRasterXSize || blockHeight != 1 ||
            GDALGetDataTypeSizeBytes(GetRasterBand(b)->GetRasterDataType()) != sampleBytes)
            return true;  // not lines of samples as the file holds them: the bands write their own
    }
    const bool swap = sampleBytes > 1 && uint16_t{1} != CPL_MSBWORD16(1);
    const size_t capacity = std::max(lineBytes, size_t(8) << 20);
    std::vector<uint8_t> run;
    std::vector<GDALRasterBlock*> held;  // the run's blocks, clean once it is on the file
    uint64_t runStart = 0;
    bool wrote = false;
    const int writeback = writebackHandle();
    const auto writeRun = [&]() {
        const bool ok = run.empty() || writeAt(fp_, runStart, run.data(), run.size(), writeback);
        for (GDALRasterBlock* block : held) {
            if (ok) block->MarkClean();
            block->DropLock();
        }
        wrote = wrote || (ok && !run.empty());
        held.clear();
        run.clear();
        return ok;
    };
    bool ok = true;
    try {
        run.reserve(std::min<uint64_t>(capacity, formats::quillonFileSize(header_)));
    } catch (const std::bad_alloc&) {
        return true;  // the bands write line by line
    }
    for (int line = 0; ok && line < nRasterYSize; ++line) {
        for (int b = 1; ok && b <= nBands; ++b) {
            GDALRasterBlock* block = GetRasterBand(b)->TryGetLockedBlockRef(0, line);
            if (block == nullptr) continue;
            if (!block->GetDirty()) {
                block->DropLock();
                continue;
            }
            const uint64_t at = formats::quillonBodyOffset(header_, uint64_t(line), uint64_t(b - 1));
            if (!run.empty() && (at != runStart + run.size() || run.size() + lineBytes > capacity)) ok = writeRun();
            if (!ok) {
                block->DropLock();
                break;
            }
            if (run.empty()) runStart = at;
            const size_t end = run.size();
            run.resize(end + lineBytes);
            toFileOrder(run.data() + end, static_cast<const uint8_t*>(block->GetDataRef()), lineBytes, sampleBytes,
                        swap);
            held.push_back(block);
        }
    }
    if (ok) ok = writeRun();
    else writeRun();  // lets go of the blocks, left changed for the bands to write
    if (wrote) {
        noteWrite();
        for (int b = 1; b <= nBands; ++b) static_cast<QuillonBand*>(GetRasterBand(b))->forgetLoadedLine();
    }
    return ok;
}

std::string QuillonDataset::sideFileText() {
    // Decided before the fingerprint, which reads the whole file: unsigned samples with nothing
    // else to keep get no side file.
    CPLXMLNode* kept = pamTree(nullptr);
    const bool keep = quillon::holdsMoreThanRecord(kept) || !EQUAL(quillon::meaningOf(type_), "UINT");
    CPLDestroyXMLNode(kept);
    if (!keep) return {};
    CPLXMLNode* tree = SerializeToXML(nullptr);
    if (tree == nullptr) return {};
    char* serialized = CPLSerializeXMLTree(tree);
    std::string text = serialized;
    CPLFree(serialized);
    CPLDestroyXMLNode(tree);
    return text;
}

CPLXMLNode* QuillonDataset::pamTree(const char* path) {
    CPLXMLNode* tree = GDALPamDataset::SerializeToXML(path);
    if (tree == nullptr) tree = CPLCreateXMLNode(nullptr, CXT_Element, "PAMDataset");
    // The file itself says how it is laid out.
    for (CPLXMLNode* node = tree->psChild; node; node = node->psNext) {
        if (node->eType == CXT_Element && EQUAL(node->pszValue, "Metadata") &&
            EQUAL(CPLGetXMLValue(node, "domain", ""), "IMAGE_STRUCTURE")) {
            CPLRemoveXMLChild(tree, node);
            CPLDestroyXMLNode(node);
            break;
        }
    }
    return tree;
}

CPLXMLNode* QuillonDataset::SerializeToXML(const char* path) {
    CPLXMLNode* tree = pamTree(path);
    formats::SideFileRecord record;
    record.sampleType = quillon::meaningOf(type_);
    if (fp_) {
        VSIFFlushL(fp_);
        const std::string name = GetDescription();
        // A new file's temporary has no name yet: its identity is taken once it has.
        const auto before = scratch_ ? std::nullopt : quillon::identityOfOpen(fp_, name);
        if (!wrote_ && !verifiedFingerprint_.empty()) {
            record.fingerprint = verifiedFingerprint_;
            if (before && openIdentity_ && before->text() == openIdentity_->text() && formats::identitySettled(*before))
                record.identity = before->text();
        } else {
            VSIFSeekL(fp_, 0, SEEK_END);
            record.fingerprint = quillon::fingerprintOf(fp_, VSIFTellL(fp_));
            const auto after = scratch_ ? std::nullopt : quillon::identityOfOpen(fp_, name);
            if (before && after && before->text() == after->text() && formats::identitySettled(*after))
                record.identity = after->text();
            verifiedFingerprint_ = record.fingerprint;
        }
    } else {
        record.fingerprint = fingerprint_;
        record.identity = identityAfterCommit_;
    }
    if (overviewsBuilt_) {
        if (closing_) {
            const std::string overviews = formats::quillonOverviewName(GetDescription());
            if (const auto print = quillon::fingerprintOfNamed(overviews)) {
                record.overviewFingerprint = *print;
                const auto id = quillon::identityOfNamed(overviews);
                if (id && formats::identitySettled(*id)) record.overviewIdentity = id->text();
            }
        }
    } else if (!wrote_) {
        record.overviewFingerprint = overviewFingerprint_;
        record.overviewIdentity = overviewIdentity_;
    }
    quillon::putRecord(tree, record);
    return tree;
}

std::string QuillonDataset::sideFileTextWithIdentity(const std::string& identity) {
    identityAfterCommit_ = identity;
    const std::string text = sideFileText();
    identityAfterCommit_.clear();
    return text;
}

CPLErr QuillonDataset::XMLInit(CPLXMLNode* tree, const char* path) {
    // Band statistics, histograms and nodata hold only under the type they were written under.
    if (!EQUAL(quillon::recordedSampleType(tree).c_str(), quillon::meaningOf(type_))) quillon::dropTypedBandInfo(tree);
    return GDALPamDataset::XMLInit(tree, path);
}

CPLErr QuillonDataset::TrySaveXML() {
    if (scratch_ || infoOnly_) return CE_None;  // lands with the file
    if (!sideBlocked_.empty()) {
        // A side file that cannot be used is the user's to mend: left as found.
        if ((GetPamFlags() & GPF_DIRTY) && !warnedNotSaved_) {
            warnedNotSaved_ = true;
            CPLError(CE_Warning, CPLE_AppDefined,
                     "%s: not saved: its side file %s %s; what GDAL computed or was given for it (statistics, "
                     "georeferencing, nodata...) is kept in memory only, and the side file is left as it is",
                     GetDescription(), formats::quillonSideFileName(GetDescription()).c_str(), sideBlocked_.c_str());
        }
        SetPamFlags(GetPamFlags() & ~GPF_DIRTY);
        return CE_None;
    }
    return GDALPamDataset::TrySaveXML();
}

CPLErr QuillonDataset::IBuildOverviews(const char* resampling, int overviewCount, const int* overviewList,
                                       int bandCount, const int* bandList, GDALProgressFunc progress,
                                       void* progressData, CSLConstList options) {
    // Overviews built for other contents go first: levels not asked for again would stay stale.
    if (overviewsSetAside_) {
        overviewsSetAside_ = false;
        oOvManager.CloseDependentDatasets();
        const std::string overviews = formats::quillonOverviewName(GetDescription());
        VSIStatBufL stat;
        if (VSIStatL(overviews.c_str(), &stat) == 0 && VSI_ISREG(stat.st_mode) && VSIUnlink(overviews.c_str()) != 0) {
            CPLError(CE_Failure, CPLE_FileIO, "%s: the overviews built for other contents cannot be removed: %s",
                     overviews.c_str(), VSIStrerror(errno));
            return CE_Failure;
        }
    }
    const CPLErr result = RawDataset::IBuildOverviews(resampling, overviewCount, overviewList, bandCount, bandList,
                                                      progress, progressData, options);
    if (result == CE_None) {
        overviewsBuilt_ = overviewCount > 0;
        overviewFingerprint_.clear();
        overviewIdentity_.clear();
        MarkPamDirty();
    }
    return result;
}

namespace {
// The name GDAL last removed through the driver, so that a copy stopped under it can say so.
thread_local std::string lastDeleted;
}  // namespace

bool QuillonDataset::takeDeleted(const char* name) {
    const bool deleted = lastDeleted == name;
    lastDeleted.clear();
    return deleted;
}

std::string QuillonDataset::sideFileProblem(const char* name) {
    const std::string side = formats::quillonSideFileName(name);
    const formats::SideFileVerdict verdict = formats::judgeSideFile(
        quillon::lookAtSideFile(side, quillon::identityOfNamed(name)), quillon::identityOfNamed(name),
        []() { return std::optional<std::string>(); });
    if (verdict.kind != formats::SideFileVerdict::Kind::Unusable) return {};
    return "its side file " + side + " cannot be used and is left as it is: " + verdict.why +
           "; mend or remove it first";
}

CPLErr QuillonDataset::Delete(const char* name) {
    const std::string problem = sideFileProblem(name);
    if (!problem.empty()) {
        CPLError(CE_Failure, CPLE_AppDefined, "%s: not removed: %s", name, problem.c_str());
        return CE_Failure;
    }
    if (VSIUnlink(name) != 0) {
        CPLError(CE_Failure, CPLE_FileIO, "%s: cannot be removed: %s", name, VSIStrerror(errno));
        return CE_Failure;
    }
    lastDeleted = name;
    VSIStatBufL stat;
    for (const std::string& beside : {formats::quillonSideFileName(name), formats::quillonOverviewName(name)})
        if (VSIStatL(beside.c_str(), &stat) == 0 && VSI_ISREG(stat.st_mode)) VSIUnlink(beside.c_str());
    return CE_None;
}
