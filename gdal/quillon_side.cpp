/*
 * Handles what GDAL keeps beside a Quillon file, in two halves. One goes through GDAL's file
 * layer: it fingerprints contents, takes the identity of a real file and judges a side file before
 * its text is taken. The other works on a parsed PAMDataset tree in memory, reading, replacing or
 * testing for the driver's record, and leaves saving the tree to the caller. Loops that remove
 * nodes take psNext first, because the node is freed under them.
 */
#include "gdal/quillon_side.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "cpl_string.h"
#include "formats/describe.h"
#include "formats/quillon.h"
#include "gdal/quillon_dataset.h"
#include "gdal/quillon_scratch.h"

namespace quillon {

namespace {

bool isRecord(const CPLXMLNode* node) {
    return node->eType == CXT_Element && EQUAL(node->pszValue, "Metadata") &&
           EQUAL(CPLGetXMLValue(node, "domain", ""), kDomain);
}

// Unlinking comes first: CPLDestroyXMLNode frees the node, its children and any siblings still
// chained after it.
void removeChild(CPLXMLNode* parent, CPLXMLNode* child) {
    CPLRemoveXMLChild(parent, child);
    CPLDestroyXMLNode(child);
}

}  // namespace

std::string fingerprintOf(VSILFILE* fp, uint64_t fileSize) {
    const auto print = formats::fingerprintOfFile(fileSize, [fp](uint64_t at, uint8_t* buffer, size_t n) {
        // A failed seek or a short read fails the whole fingerprint, which comes out as an empty
        // string.
        return VSIFSeekL(fp, at, SEEK_SET) == 0 && VSIFReadL(buffer, 1, n, fp) == n;
    });
    return print ? *print : std::string();
}

std::optional<std::string> fingerprintOfNamed(const std::string& name) {
    VSILFILE* fp = VSIFOpenL(name.c_str(), "rb");
    if (fp == nullptr) return std::nullopt;
    std::optional<std::string> print;
    if (VSIFSeekL(fp, 0, SEEK_END) == 0) {
        // The handle stands at the end here, so VSIFTellL gives the file's size; the reads then
        // seek for themselves.
        const std::string text = fingerprintOf(fp, VSIFTellL(fp));
        if (!text.empty()) print = text;
    }
    VSIFCloseL(fp);
    return print;
}

std::optional<formats::FileIdentity> identityOfOpen(VSILFILE* fp, const std::string& name) {
    if (fp == nullptr || isVirtualName(name)) return std::nullopt;
    // GDAL hands the descriptor back as a pointer value, null when the handle has none, so 0
    // cannot count as a descriptor below.
    const int fd = int(reinterpret_cast<intptr_t>(VSIFGetNativeFileDescriptorL(fp)));
    return fd > 0 ? formats::identityOfDescriptor(fd) : std::nullopt;
}

std::optional<formats::FileIdentity> identityOfNamed(const std::string& name) {
    if (isVirtualName(name)) return std::nullopt;
    return formats::identityOfPath(name);
}

// Existence, kind, size and the check for another user's file come first; the side file is opened
// only when all of them pass. Each early return carries the state that stopped it, and an absent
// name gives the look as constructed.
formats::SideFileLook lookAtSideFile(const std::string& sideName, const std::optional<formats::FileIdentity>& quillon) {
    using State = formats::SideFileLook::State;
    formats::SideFileLook look;
    VSIStatBufL stat;
    // A stat may fail without setting errno, so an older value is cleared. 0 then counts as
    // absent, like ENOENT and ENOTDIR, while EACCES gives Unreadable.
    errno = 0;
    if (VSIStatExL(sideName.c_str(), &stat, VSI_STAT_EXISTS_FLAG | VSI_STAT_NATURE_FLAG | VSI_STAT_SIZE_FLAG) != 0) {
        if (errno == 0 || errno == ENOENT || errno == ENOTDIR) return look;
        look.state = State::Unreadable;  // it may be there: a check that cannot be made refuses
        look.why = strerror(errno);
        return look;
    }
    if (VSI_ISDIR(stat.st_mode)) {
        look.state = State::Folder;
        return look;
    }
    if (!VSI_ISREG(stat.st_mode)) {
        look.state = State::NotAFile;
        return look;
    }
    if (uint64_t(stat.st_size) > formats::kMaxSideFileBytes) {
        look.state = State::TooLarge;
        return look;
    }
    if (formats::sideFileOfAnotherUser(sideName, quillon, look)) return look;
    // Cleared again so that a failed open reports its own error, or the fixed text when errno
    // stays 0.
    errno = 0;
    VSILFILE* fp = VSIFOpenL(sideName.c_str(), "rb");
    if (fp == nullptr) {
        look.state = State::Unreadable;
        look.why = errno ? strerror(errno) : "GDAL's file layer cannot open it";
        return look;
    }
    formats::takeSideFileText(look, uint64_t(stat.st_size),
                              [&](char* buffer, size_t n) { return VSIFReadL(buffer, 1, n, fp) == n; });
    VSIFCloseL(fp);
    return look;
}

const char* meaningOf(GDALDataType type) {
    return formats::sampleTypeName(formats::sampleTypeOf(sampleFormatOf(type)));
}

// A null tree gives an empty string. If several items carry the key, the last one wins, since the
// walk does not stop at the first.
std::string recordedSampleType(const CPLXMLNode* pamDataset) {
    std::string type;
    for (const CPLXMLNode* node = pamDataset ? pamDataset->psChild : nullptr; node; node = node->psNext) {
        if (!isRecord(node)) continue;
        for (const CPLXMLNode* item = node->psChild; item; item = item->psNext)
            if (item->eType == CXT_Element && EQUAL(item->pszValue, "MDI") &&
                EQUAL(CPLGetXMLValue(item, "key", ""), formats::kSampleTypeKey))
                type = CPLGetXMLValue(item, nullptr, "");
    }
    return type;
}

// Every earlier record goes, duplicates included, so that exactly one is left. The tree must not
// be null.
void putRecord(CPLXMLNode* pamDataset, const formats::SideFileRecord& record) {
    for (CPLXMLNode* node = pamDataset->psChild; node;) {
        CPLXMLNode* next = node->psNext;
        if (isRecord(node)) removeChild(pamDataset, node);
        node = next;
    }
    CPLXMLNode* metadata = CPLCreateXMLNode(pamDataset, CXT_Element, "Metadata");
    CPLAddXMLAttributeAndValue(metadata, "domain", kDomain);
    const std::pair<const char*, const std::string*> items[] = {
        {formats::kSampleTypeKey, &record.sampleType},
        {formats::kFingerprintKey, &record.fingerprint},
        {formats::kIdentityKey, &record.identity},
        {formats::kOverviewFingerprintKey, &record.overviewFingerprint},
        {formats::kOverviewIdentityKey, &record.overviewIdentity}};
    for (const auto& [key, value] : items) {
        if (value->empty()) continue;
        CPLXMLNode* item = CPLCreateXMLElementAndValue(metadata, "MDI", value->c_str());
        CPLAddXMLAttributeAndValue(item, "key", key);
    }
}

void dropTypedBandInfo(CPLXMLNode* pamDataset) {
    for (CPLXMLNode* band = pamDataset->psChild; band; band = band->psNext) {
        if (band->eType != CXT_Element || !EQUAL(band->pszValue, "PAMRasterBand")) continue;
        for (CPLXMLNode* node = band->psChild; node;) {
            CPLXMLNode* next = node->psNext;
            if (node->eType == CXT_Element) {
                if (EQUAL(node->pszValue, "NoDataValue") || EQUAL(node->pszValue, "Histograms")) {
                    removeChild(band, node);
                } else if (EQUAL(node->pszValue, "Metadata")) {
                    // Metadata of any domain is searched, but only STATISTICS_ items go:
                    // STATISTICS_MINIMUM is removed, other items stay, and so does the Metadata
                    // element, even when emptied.
                    for (CPLXMLNode* item = node->psChild; item;) {
                        CPLXMLNode* nextItem = item->psNext;
                        if (item->eType == CXT_Element &&
                            STARTS_WITH_CI(CPLGetXMLValue(item, "key", ""), "STATISTICS_"))
                            removeChild(node, item);
                        item = nextItem;
                    }
                }
            }
            node = next;
        }
    }
}

// Only elements directly under the root count, not attributes: a tree with just the record gives
// false, as does a null one, while a single PAMRasterBand gives true.
bool holdsMoreThanRecord(const CPLXMLNode* pamDataset) {
    for (const CPLXMLNode* node = pamDataset ? pamDataset->psChild : nullptr; node; node = node->psNext)
        if (node->eType == CXT_Element && !isRecord(node)) return true;
    return false;
}

}  // namespace quillon
