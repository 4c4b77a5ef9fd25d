#pragma once
// Quillon files as GDAL datasets: one band per channel, read and written in place through GDAL's
// raw raster bands (whole lines, big-endian, one band's line after another's).
#include <memory>

#include "formats/quillon.h"
#include "rawdataset.h"

class QuillonScratch;

class QuillonDataset final : public RawDataset {
public:
    ~QuillonDataset() override;

    static int Identify(GDALOpenInfo* info);
    static GDALDataset* Open(GDALOpenInfo* info);
    static GDALDataset* Create(const char* name, int width, int height, int bands, GDALDataType type,
                               char** options);
    static GDALDataset* CreateCopy(const char* name, GDALDataset* source, int strict, char** options,
                                   GDALProgressFunc progress, void* progressData);

    // A band's write failed: a dataset made by Create then never takes its name.
    void noteWriteFailure() { writeFailed_ = true; }

private:
    QuillonDataset() = default;
    // One RawRasterBand per channel over fp_, samples read as type.
    bool addBands(const formats::QuillonHeader& header, GDALDataType type);

    VSILFILE* fp_ = nullptr;
    formats::QuillonHeader header_;
    // Set for a dataset made by Create: its samples wait in a scratch file until it is closed.
    std::unique_ptr<QuillonScratch> scratch_;
    bool writeFailed_ = false;
};
