#pragma once
// One channel as GDAL's raw raster band, telling its dataset when a write fails.
#include "rawdataset.h"

class QuillonBand final : public RawRasterBand {
public:
    using RawRasterBand::RawRasterBand;

    // The band could have its line buffer.
    bool usable() const { return pLineStart != nullptr; }

    CPLErr IWriteBlock(int blockX, int blockY, void* data) override;
    CPLErr IRasterIO(GDALRWFlag rw, int x, int y, int width, int height, void* data, int bufferWidth,
                     int bufferHeight, GDALDataType bufferType, GSpacing pixelSpace, GSpacing lineSpace,
                     GDALRasterIOExtraArg* extra) override;
    CPLErr FlushCache(bool atClosing) override;

private:
    CPLErr noted(CPLErr result);
};
