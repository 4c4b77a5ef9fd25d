#include "gdal/quillon_band.h"

#include "gdal/quillon_dataset.h"

CPLErr QuillonBand::IWriteBlock(int blockX, int blockY, void* data) {
    return noted(RawRasterBand::IWriteBlock(blockX, blockY, data));
}

CPLErr QuillonBand::IRasterIO(GDALRWFlag rw, int x, int y, int width, int height, void* data, int bufferWidth,
                              int bufferHeight, GDALDataType bufferType, GSpacing pixelSpace, GSpacing lineSpace,
                              GDALRasterIOExtraArg* extra) {
    const CPLErr result = RawRasterBand::IRasterIO(rw, x, y, width, height, data, bufferWidth, bufferHeight,
                                                   bufferType, pixelSpace, lineSpace, extra);
    return rw == GF_Write ? noted(result) : result;
}

CPLErr QuillonBand::FlushCache(bool atClosing) { return noted(RawRasterBand::FlushCache(atClosing)); }

CPLErr QuillonBand::noted(CPLErr result) {
    if (result != CE_None) static_cast<QuillonDataset*>(poDS)->noteWriteFailure();
    return result;
}
