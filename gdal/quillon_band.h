#pragma once
// One channel as GDAL's raw raster band, telling its dataset when a write fails. Colours and
// category names go to GDAL's PAM, kept in the side file, not to the raw band's own fields.
#include "rawdataset.h"

class QuillonBand final : public RawRasterBand {
public:
    using RawRasterBand::RawRasterBand;

    // The band could have its line buffer.
    bool usable() const { return pLineStart != nullptr; }
    // The file changed under the band's line buffer: the next read reads it again.
    void forgetLoadedLine() { nLoadedScanline = NO_SCANLINE_LOADED; }

    CPLErr IWriteBlock(int blockX, int blockY, void* data) override;
    CPLErr IRasterIO(GDALRWFlag rw, int x, int y, int width, int height, void* data, int bufferWidth,
                     int bufferHeight, GDALDataType bufferType, GSpacing pixelSpace, GSpacing lineSpace,
                     GDALRasterIOExtraArg* extra) override;
    CPLErr FlushCache(bool atClosing) override;
    // None while the overviews beside the file were built for other contents.
    int GetOverviewCount() override;
    GDALRasterBand* GetOverview(int index) override;

    GDALColorTable* GetColorTable() override { return GDALPamRasterBand::GetColorTable(); }
    CPLErr SetColorTable(GDALColorTable* table) override { return GDALPamRasterBand::SetColorTable(table); }
    GDALColorInterp GetColorInterpretation() override { return GDALPamRasterBand::GetColorInterpretation(); }
    CPLErr SetColorInterpretation(GDALColorInterp interp) override {
        return GDALPamRasterBand::SetColorInterpretation(interp);
    }
    char** GetCategoryNames() override { return GDALPamRasterBand::GetCategoryNames(); }
    CPLErr SetCategoryNames(char** names) override { return GDALPamRasterBand::SetCategoryNames(names); }

private:
    CPLErr noted(CPLErr result);
};

// A band with no samples: what GDAL keeps beside a file being copied, before the file exists.
class QuillonInfoBand final : public GDALPamRasterBand {
public:
    QuillonInfoBand(GDALDataset* dataset, int band, GDALDataType type);

protected:
    CPLErr IReadBlock(int, int, void*) override { return CE_Failure; }
};
