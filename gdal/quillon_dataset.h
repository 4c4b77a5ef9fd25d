#pragma once
// Quillon files as GDAL datasets: one band per channel, read and written in place through GDAL's
// raw raster bands (whole lines, big-endian, one band's line after another's). What the file
// cannot hold lives in NAME.qln.aux.xml through GDAL's PAM (see quillon_side.h).
#include <memory>
#include <optional>
#include <string>

#include "formats/describe.h"
#include "formats/quillon.h"
#include "formats/quillon_side_file.h"
#include "rawdataset.h"

// GDAL's type for each format of samples (formats/describe.h), and back: None for a type a
// Quillon file cannot hold.
GDALDataType gdalTypeOf(formats::SampleFormat format);
formats::SampleFormat sampleFormatOf(GDALDataType type);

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
    // Removes a Quillon file with its side file and overviews, as GDAL does before it writes a
    // new file under the name; refuses, removing nothing, while the side file cannot be used.
    static CPLErr Delete(const char* name);
    // Why a Quillon file's side file cannot be used (damaged, a folder, unreadable...), with what
    // to do; empty when it can, or there is none.
    static std::string sideFileProblem(const char* name);
    // True when GDAL removed that name through Delete since last asked.
    static bool takeDeleted(const char* name);

    // The overviews beside the file were built for other contents: none are offered.
    bool overviewsSetAside() const { return overviewsSetAside_; }

    // A band's write failed: a dataset made by Create then never takes its name.
    void noteWriteFailure() { writeFailed_ = true; }
    // A band wrote samples: a side file gets the contents' new fingerprint.
    void noteWrite() { wrote_ = true; }

    // Writes the lines GDAL holds changed in its cache in the file's order (line 1 of every band,
    // then line 2...), several MiB at a time, before GDAL drops them.
    void FlushCache(bool atClosing) override;

protected:
    // Whole lines of every band written at once go straight to the file in its order, past
    // GDAL's cache; anything else through the bands.
    CPLErr IRasterIO(GDALRWFlag rw, int x, int y, int width, int height, void* data, int bufferWidth,
                     int bufferHeight, GDALDataType bufferType, int bandCount, int* bandMap, GSpacing pixelSpace,
                     GSpacing lineSpace, GSpacing bandSpace, GDALRasterIOExtraArg* extra) override;
    CPLXMLNode* SerializeToXML(const char* path) override;
    CPLErr XMLInit(CPLXMLNode* tree, const char* path) override;
    CPLErr TrySaveXML() override;
    CPLErr IBuildOverviews(const char* resampling, int overviewCount, const int* overviewList, int bandCount,
                           const int* bandList, GDALProgressFunc progress, void* progressData,
                           CSLConstList options) override;

private:
    QuillonDataset() = default;
    // One RawRasterBand per channel over fp_, samples read as type.
    bool addBands(const formats::QuillonHeader& header, GDALDataType type);
    // Bands that hold only what GDAL keeps beside the file, for a copy's side file.
    void addInfoBands(int count, GDALDataType type);
    // The side file's text for these contents, or empty when there is nothing to keep.
    std::string sideFileText();
    // What GDAL's PAM keeps of the dataset, without the layout (the file says it) or the record.
    CPLXMLNode* pamTree(const char* path);
    // The side file again once the new file has its name, with the identity it has there.
    std::string sideFileTextWithIdentity(const std::string& identity);
    // The changed lines of GDAL's cache written in file order, runs of neighbours at once; false
    // after a reported failure.
    bool writeCachedLinesInOrder();
    // The descriptor of a new file's temporary, to start the disk on what is written; -1 else.
    int writebackHandle();

    VSILFILE* fp_ = nullptr;
    formats::QuillonHeader header_;
    GDALDataType type_ = GDT_Byte;
    // The fingerprint of the contents where fp_ cannot give it (a copy's info dataset, a new
    // file once it is closed), and the identity its name has after the commit.
    std::string fingerprint_;
    std::string identityAfterCommit_;
    // The side file found current on opening: the fingerprint it gave, with the file's identity
    // then, and the record of the overviews built for these contents.
    std::string verifiedFingerprint_;
    std::optional<formats::FileIdentity> openIdentity_;
    std::string overviewFingerprint_, overviewIdentity_;
    // Why the side file cannot be used (damaged, a folder, unreadable...): it is never written.
    std::string sideBlocked_;
    bool warnedNotSaved_ = false;
    bool overviewsSetAside_ = false;
    bool overviewsBuilt_ = false;
    bool closing_ = false;
    // Set for a dataset made by Create: its samples go into the output's temporary, which takes
    // its name (with the side file) when the dataset is closed.
    std::unique_ptr<QuillonScratch> scratch_;
    bool writeFailed_ = false;
    bool wrote_ = false;
    bool sideLoaded_ = false;
    // Holds only what a copy keeps beside its file: never saved by itself.
    bool infoOnly_ = false;
};
