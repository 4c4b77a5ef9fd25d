#include "gdal/quillon_dataset.h"

#include <climits>
#include <memory>

#include "cpl_string.h"
#include "gdal/quillon_band.h"
#include "gdal/quillon_errors.h"
#include "gdal/quillon_scratch.h"

namespace {

// What 16- and 32-bit samples mean, as the open option SAMPLE_TYPE says; GDT_Unknown where the
// meaning does not fit the sample size.
GDALDataType sampleType(uint32_t sampleBits, const char* meaning) {
    const bool isSigned = EQUAL(meaning, "INT");
    const bool isFloat = EQUAL(meaning, "FLOAT");
    if (!isSigned && !isFloat && !EQUAL(meaning, "UINT")) return GDT_Unknown;
    switch (sampleBits) {
    case 8: return isSigned || isFloat ? GDT_Unknown : GDT_Byte;
    case 16: return isFloat ? GDT_Unknown : isSigned ? GDT_Int16 : GDT_UInt16;
    case 32: return isFloat ? GDT_Float32 : isSigned ? GDT_Int32 : GDT_UInt32;
    default: return GDT_Unknown;
    }
}

}  // namespace

QuillonDataset::~QuillonDataset() {
    FlushCache(true);
    if (scratch_ && fp_) scratch_->land(fp_, header_, writeFailed_);
    if (fp_) VSIFCloseL(fp_);
}

int QuillonDataset::Identify(GDALOpenInfo* info) {
    return info->pabyHeader != nullptr && formats::hasQuillonMark(info->pabyHeader, size_t(info->nHeaderBytes));
}

GDALDataset* QuillonDataset::Open(GDALOpenInfo* info) {
    if (!Identify(info) || info->fpL == nullptr) return nullptr;
    const char* path = info->pszFilename;
    if (size_t(info->nHeaderBytes) < formats::kQuillonFieldsSize) {
        reportReason(CPLE_OpenFailed, path, formats::Reason::QuillonTooShort);
        return nullptr;
    }
    const formats::QuillonHeader header = formats::parseQuillonFields(info->pabyHeader);
    if (VSIFSeekL(info->fpL, 0, SEEK_END) != 0) {
        reportReason(CPLE_FileIO, path, formats::Reason::ReadFailed);
        return nullptr;
    }
    const uint64_t fileSize = VSIFTellL(info->fpL);
    if (formats::Status s = formats::checkQuillonRaster(header, info->pabyHeader, size_t(info->nHeaderBytes), fileSize); !s) {
        reportReason(CPLE_OpenFailed, path, s.reason());
        return nullptr;
    }
    const char* meaning = CSLFetchNameValueDef(info->papszOpenOptions, "SAMPLE_TYPE", "UINT");
    const GDALDataType type = sampleType(header.sampleBits, meaning);
    if (type == GDT_Unknown) {
        CPLError(CE_Failure, CPLE_IllegalArg,
                 "%s: SAMPLE_TYPE=%s does not fit its %u-bit samples: UINT takes any, INT 16 or 32 bits, "
                 "FLOAT 32 bits",
                 path, meaning, header.sampleBits);
        return nullptr;
    }
    if (!GDALCheckDatasetDimensions(int(header.pixelCount), int(header.lineCount)) ||
        !GDALCheckBandCount(int(header.channelCount), FALSE))
        return nullptr;

    std::unique_ptr<QuillonDataset> dataset(new QuillonDataset);
    dataset->nRasterXSize = int(header.pixelCount);
    dataset->nRasterYSize = int(header.lineCount);
    dataset->eAccess = info->eAccess;
    dataset->header_ = header;
    // GDAL opened the file for the access asked for ("rb" or "r+b"): the bands read through it.
    dataset->fp_ = info->fpL;
    info->fpL = nullptr;
    dataset->SetDescription(path);
    if (!dataset->addBands(header, type)) return nullptr;
    // Said before the side file (if any) is read, so it never counts as a change to save there.
    dataset->SetMetadataItem("INTERLEAVE", "LINE", "IMAGE_STRUCTURE");
    dataset->TryLoadXML();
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
