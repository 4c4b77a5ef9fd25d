#include "gdal/quillon_side.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cpl_string.h"
#include "formats/describe.h"
#include "formats/quillon.h"
#include "gdal/quillon_dataset.h"

namespace quillon {

namespace {

bool isRecord(const CPLXMLNode* node) {
    return node->eType == CXT_Element && EQUAL(node->pszValue, "Metadata") &&
           EQUAL(CPLGetXMLValue(node, "domain", ""), kDomain);
}

void removeChild(CPLXMLNode* parent, CPLXMLNode* child) {
    CPLRemoveXMLChild(parent, child);
    CPLDestroyXMLNode(child);
}

}  // namespace

std::string fingerprintOf(VSILFILE* fp, uint64_t fileSize) {
    formats::QuillonFingerprint print(fileSize);
    std::vector<uint8_t> buffer;
    for (const auto& range : print.ranges()) {
        buffer.resize(size_t(range.end - range.begin));
        if (VSIFSeekL(fp, range.begin, SEEK_SET) != 0 ||
            VSIFReadL(buffer.data(), 1, buffer.size(), fp) != buffer.size())
            return {};
        print.feed(range.begin, buffer.data(), buffer.size());
    }
    return print.text();
}

const char* meaningOf(GDALDataType type) {
    return formats::sampleTypeName(formats::sampleTypeOf(sampleFormatOf(type)));
}

Record recordIn(const CPLXMLNode* pamDataset) {
    Record record;
    for (const CPLXMLNode* node = pamDataset ? pamDataset->psChild : nullptr; node; node = node->psNext) {
        if (!isRecord(node)) continue;
        for (const CPLXMLNode* item = node->psChild; item; item = item->psNext) {
            if (item->eType != CXT_Element || !EQUAL(item->pszValue, "MDI")) continue;
            const char* key = CPLGetXMLValue(item, "key", "");
            const char* value = CPLGetXMLValue(item, nullptr, "");
            if (EQUAL(key, "SAMPLE_TYPE")) record.sampleType = value;
            if (EQUAL(key, "FINGERPRINT")) record.fingerprint = value;
        }
    }
    return record;
}

void putRecord(CPLXMLNode* pamDataset, const Record& record) {
    for (CPLXMLNode* node = pamDataset->psChild; node;) {
        CPLXMLNode* next = node->psNext;
        if (isRecord(node)) removeChild(pamDataset, node);
        node = next;
    }
    CPLXMLNode* metadata = CPLCreateXMLNode(pamDataset, CXT_Element, "Metadata");
    CPLAddXMLAttributeAndValue(metadata, "domain", kDomain);
    for (const auto& [key, value] : {std::pair{"SAMPLE_TYPE", &record.sampleType}, {"FINGERPRINT", &record.fingerprint}}) {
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

bool holdsMoreThanRecord(const CPLXMLNode* pamDataset) {
    for (const CPLXMLNode* node = pamDataset ? pamDataset->psChild : nullptr; node; node = node->psNext)
        if (node->eType == CXT_Element && !isRecord(node)) return true;
    return false;
}

}  // namespace quillon
