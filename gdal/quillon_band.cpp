/*
 * Passes band writes on to GDAL's raw band while keeping the owning dataset informed of changes
 * and failures, and hides overviews the dataset has set aside. The sample-less band at the end
 * only carries a shape and type.
 */
#include "gdal/quillon_band.h"

#include "gdal/quillon_dataset.h"

// The write is noted before it is tried, so one that fails partway still counts.
CPLErr QuillonBand::IWriteBlock(int blockX, int blockY, void* data) {
    static_cast<QuillonDataset*>(poDS)->noteWrite();
    return noted(RawRasterBand::IWriteBlock(blockX, blockY, data));
}

CPLErr QuillonBand::IRasterIO(GDALRWFlag rw, int x, int y, int width, int height, void* data, int bufferWidth,
                              int bufferHeight, GDALDataType bufferType, GSpacing pixelSpace, GSpacing lineSpace,
                              GDALRasterIOExtraArg* extra) {
    if (rw == GF_Write) static_cast<QuillonDataset*>(poDS)->noteWrite();
    const CPLErr result = RawRasterBand::IRasterIO(rw, x, y, width, height, data, bufferWidth, bufferHeight,
                                                   bufferType, pixelSpace, lineSpace, extra);
    return rw == GF_Write ? noted(result) : result;
}

// Cached blocks may reach the file only here, long after the caller's write returned success.
CPLErr QuillonBand::FlushCache(bool atClosing) { return noted(RawRasterBand::FlushCache(atClosing)); }

int QuillonBand::GetOverviewCount() {
    if (static_cast<QuillonDataset*>(poDS)->overviewsSetAside()) return 0;
    return RawRasterBand::GetOverviewCount();
}

GDALRasterBand* QuillonBand::GetOverview(int index) {
    if (static_cast<QuillonDataset*>(poDS)->overviewsSetAside()) return nullptr;
    return RawRasterBand::GetOverview(index);
}

// Anything but CE_None counts as a failure, even a warning; the result passes through unchanged.
CPLErr QuillonBand::noted(CPLErr result) {
    if (result != CE_None) static_cast<QuillonDataset*>(poDS)->noteWriteFailure();
    return result;
}

// The dataset's raster size must be set first, since it is copied here.
QuillonInfoBand::QuillonInfoBand(GDALDataset* dataset, int band, GDALDataType type) {
    poDS = dataset;
    nBand = band;
    eDataType = type;
    nRasterXSize = dataset->GetRasterXSize();
    nRasterYSize = dataset->GetRasterYSize();
    nBlockXSize = nRasterXSize;
    nBlockYSize = 1;
}
