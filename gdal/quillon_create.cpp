// New Quillon files from GDAL: Create (samples written in any order, into the output) and
// CreateCopy (a source read line by line, straight into the output transaction). Both refuse
// what a Quillon file cannot hold before a byte is written, both write the header and body the
// conversions write for the same samples, and both keep what the file cannot hold (georeferencing,
// nodata, colours, metadata, the sample type) in its side file, landed with it.
#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <vector>

#include "formats/bytes.h"
#include "formats/file_io.h"
#include "gdal/quillon_dataset.h"
#include "gdal/quillon_errors.h"
#include "gdal/quillon_scratch.h"
#include "gdal/quillon_side.h"

namespace {

// Signed and float samples are stored as their bit patterns, as the RAW import stores them.
uint32_t sampleBitsOf(GDALDataType type) { return formats::sampleBitsOf(sampleFormatOf(type)); }

// What to ask gdal_translate for instead of a type a Quillon file cannot hold.
const char* typeHint(GDALDataType type) {
    switch (type) {
    case GDT_Float64:
    case GDT_CFloat32:
    case GDT_CFloat64: return " (gdal_translate -ot Float32 converts them; complex samples keep their real part)";
    case GDT_CInt16:
    case GDT_CInt32:
    case GDT_Int64: return " (gdal_translate -ot Int32 converts them; complex samples keep their real part)";
    case GDT_UInt64: return " (gdal_translate -ot UInt32 converts them)";
    default: return "";
    }
}

// The header for a new file, or a reported refusal (sampleBits 0).
formats::QuillonHeader plannedHeader(const char* name, int width, int height, int bands, GDALDataType type) {
    formats::QuillonHeader header;
    const uint32_t bits = sampleBitsOf(type);
    if (bits == 0) {
        CPLError(CE_Failure, CPLE_NotSupported,
                 "%s: a Quillon file holds Byte, UInt16, Int16, UInt32, Int32 or Float32 samples, not %s%s", name,
                 GDALGetDataTypeName(type), typeHint(type));
        return header;
    }
    if (width < 1 || height < 1 || uint32_t(width) > formats::kMaxQuillonDimension ||
        uint32_t(height) > formats::kMaxQuillonDimension) {
        CPLError(CE_Failure, CPLE_IllegalArg, "%s: a Quillon file is 1 to %u pixels wide and high, not %d x %d", name,
                 formats::kMaxQuillonDimension, width, height);
        return header;
    }
    if (bands < 1 || uint32_t(bands) > 65535) {
        CPLError(CE_Failure, CPLE_IllegalArg, "%s: a Quillon file holds 1 to 65535 channels, not %d", name, bands);
        return header;
    }
    // Read back through GDAL's raw bands, which step from line to line by an int.
    if (uint64_t(bands) * uint64_t(width) * (bits / 8) > uint64_t(INT_MAX)) {
        CPLError(CE_Failure, CPLE_IllegalArg,
                 "%s: %d channels of %d %u-bit samples make a line of more than 2 GiB, more than GDAL reads", name,
                 bands, width, bits);
        return header;
    }
    header.pixelCount = uint32_t(width);
    header.lineCount = uint32_t(height);
    header.channelCount = uint32_t(bands);
    header.sampleBits = bits;
    return header;
}

// A name no output can take (empty, a folder, a device), refused before anything is made.
// So is a name whose side file cannot be used (damaged, a folder, unreadable): it is the user's
// to mend, and a new file would have to replace it.
bool outputNameUsable(const char* name) {
    const std::string problem = QuillonDataset::sideFileProblem(name);
    if (!problem.empty()) {
        CPLError(CE_Failure, CPLE_OpenFailed, "%s: nothing was written: %s", name, problem.c_str());
        return false;
    }
    if (isVirtualName(name)) return true;  // GDAL's file layer says when it opens it
    auto target = formats::identifyOutput(name);
    if (target) return true;
    reportReason(CPLE_OpenFailed, name, target.reason());
    return false;
}

// Machine order to the file's big-endian order, in place.
void toBigEndian(uint8_t* data, size_t bytes, uint32_t sampleBits) {
    if (uint16_t{1} == CPL_MSBWORD16(1)) return;  // a big-endian machine
    if (sampleBits == 16) formats::swapBytes16(data, bytes / 2);
    if (sampleBits == 32) formats::swapBytes32(data, bytes / 4);
}


// What a copy cannot keep: warned, or with strict refused before anything is written.
bool tellLoss(const char* name, bool strict, const std::string& what) {
    CPLError(strict ? CE_Failure : CE_Warning, CPLE_NotSupported, "%s: %s%s", name, what.c_str(),
             strict ? " (refused: -strict)" : "");
    return !strict;
}

}  // namespace

GDALDataset* QuillonDataset::Create(const char* name, int width, int height, int bands, GDALDataType type,
                                    char** /*options*/) {
    const formats::QuillonHeader header = plannedHeader(name, width, height, bands, type);
    if (header.sampleBits == 0 || !outputNameUsable(name)) return nullptr;

    auto scratch = std::make_unique<QuillonScratch>(name);
    VSILFILE* fp = scratch->open(header);
    if (fp == nullptr) return nullptr;
    std::unique_ptr<QuillonDataset> dataset(new QuillonDataset);
    dataset->nRasterXSize = width;
    dataset->nRasterYSize = height;
    dataset->eAccess = GA_Update;
    dataset->header_ = header;
    dataset->type_ = type;
    dataset->fp_ = fp;
    dataset->SetDescription(name);
    if (!dataset->addBands(header, type)) {
        // Nothing lands: the scratch goes (a virtual target is removed).
        dataset->fp_ = nullptr;
        scratch->discard(fp);
        return nullptr;
    }
    dataset->scratch_ = std::move(scratch);
    return dataset.release();
}

GDALDataset* QuillonDataset::CreateCopy(const char* name, GDALDataset* source, int strict, char** /*options*/,
                                        GDALProgressFunc progress, void* progressData) {
    if (progress == nullptr) progress = GDALDummyProgress;
    const int bands = source->GetRasterCount();
    GDALDataType type = bands > 0 ? source->GetRasterBand(1)->GetRasterDataType() : GDT_Unknown;

    // Bands of mixed types become one type: the smallest that holds them all where a Quillon
    // file takes it, else the first band's.
    GDALDataType all = type;
    std::string types = bands > 0 ? GDALGetDataTypeName(type) : "";
    for (int b = 2; b <= bands; ++b) {
        const GDALDataType t = source->GetRasterBand(b)->GetRasterDataType();
        if (t != type && types.find(GDALGetDataTypeName(t)) == std::string::npos)
            types += std::string(", ") + GDALGetDataTypeName(t);
        all = GDALDataTypeUnion(all, t);
    }
    if (all != type) {
        const GDALDataType chosen = sampleBitsOf(all) ? all : type;
        if (!tellLoss(name, strict, "bands of mixed types (" + types + ") cannot be kept: every band is written as " +
                                        GDALGetDataTypeName(chosen)))
            return nullptr;
        type = chosen;
    }
    for (int b = 1; b <= bands; ++b) {
        const char* pixelType = source->GetRasterBand(b)->GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
        if (type == GDT_Byte && pixelType && EQUAL(pixelType, "SIGNEDBYTE")) {
            if (!tellLoss(name, strict,
                          "signed bytes (PIXELTYPE=SIGNEDBYTE) cannot be kept: they are written as unsigned Byte, "
                          "-1 reading back as 255"))
                return nullptr;
            break;
        }
    }
    if (bands > 0 && source->GetRasterBand(1)->GetMaskFlags() == GMF_PER_DATASET &&
        !tellLoss(name, strict, "its mask band cannot be kept"))
        return nullptr;

    const formats::QuillonHeader header =
        plannedHeader(name, source->GetRasterXSize(), source->GetRasterYSize(), bands, type);
    if (header.sampleBits == 0 || !outputNameUsable(name)) return nullptr;

    // What GDAL keeps beside the file, taken from the source before anything is written.
    std::unique_ptr<QuillonDataset> info(new QuillonDataset);
    info->nRasterXSize = source->GetRasterXSize();
    info->nRasterYSize = source->GetRasterYSize();
    info->type_ = type;
    info->infoOnly_ = true;
    info->SetDescription(name);
    info->addInfoBands(bands, type);
    info->CloneInfo(source, GCIF_PAM_DEFAULT & ~GCIF_MASK);

    // Whole lines of every channel at a time, a few MiB, laid out as the body: line 1 of channel
    // 1, 2, ..., then line 2.
    const size_t lineBytes = size_t(header.lineBytes());
    const size_t rowBytes = lineBytes * header.channelCount;
    const uint32_t linesPerChunk = uint32_t(std::clamp<size_t>((size_t(8) << 20) / rowBytes, 1, header.lineCount));
    std::vector<uint8_t> chunk;
    try {
        chunk.resize(rowBytes * linesPerChunk);
    } catch (const std::bad_alloc&) {
        reportReason(CPLE_OutOfMemory, name, formats::Reason::OutOfMemory);
        return nullptr;
    }

    QuillonOutput output(name);
    if (!output.open()) return nullptr;
    // The contents are hashed as they are written, when they will have a side file.
    const bool keepsSide = !info->sideFileText().empty();
    formats::ContentFingerprint print;
    const auto headerBytes = formats::makeQuillonHeader(header);
    if (!output.write(headerBytes.data(), headerBytes.size())) return nullptr;
    if (keepsSide) print.feed(headerBytes.data(), headerBytes.size());
    const int sampleBytes = int(header.sampleBytes());
    for (uint32_t line = 0; line < header.lineCount; line += linesPerChunk) {
        const uint32_t lines = std::min(linesPerChunk, header.lineCount - line);
        if (source->RasterIO(GF_Read, 0, int(line), int(header.pixelCount), int(lines), chunk.data(),
                             int(header.pixelCount), int(lines), type, bands, nullptr, sampleBytes,
                             GSpacing(rowBytes), GSpacing(lineBytes), nullptr) != CE_None)
            return nullptr;  // GDAL has said why; the output removes the temporary
        const size_t bytes = rowBytes * lines;
        toBigEndian(chunk.data(), bytes, header.sampleBits);
        if (!output.write(chunk.data(), bytes)) return nullptr;
        if (keepsSide) print.feed(chunk.data(), bytes);
        if (!progress(double(line + lines) / header.lineCount, nullptr, progressData)) {
            // GDAL removes a file under the name before a driver is asked to copy.
            if (QuillonDataset::takeDeleted(name))
                CPLError(CE_Failure, CPLE_UserInterrupt,
                         "%s: stopped; nothing was written, and the older file of this name, which GDAL removed "
                         "before the copy began, is gone",
                         name);
            else
                CPLError(CE_Failure, CPLE_UserInterrupt, "%s: stopped; nothing was written", name);
            return nullptr;
        }
    }
    info->fingerprint_ = print.text();
    QuillonDataset::takeDeleted(name);
    if (!output.commit(info->sideFileText(),
                       [&info](const std::string& identity) { return info->sideFileTextWithIdentity(identity); }))
        return nullptr;
    if (STARTS_WITH(name, "/vsistdout")) return info.release();  // nothing to open again
    const char* const quillonOnly[] = {"Quillon", nullptr};
    return GDALDataset::Open(name, GDAL_OF_RASTER, quillonOnly);
}
