// What a sample means against its size, ENVI's codes and the names the GDAL driver reads: the
// rule vqconv-cli envi writes headers by and the driver opens files by.
#include <gtest/gtest.h>

#include "formats/describe.h"

namespace {

using formats::SampleFormat;
using formats::SampleType;

TEST(SampleFormat, EachSizeAndMeaningHasOneFormatAndEnviCode) {
    struct Case {
        uint32_t bits;
        SampleType type;
        SampleFormat format;
        int enviCode;  // 0: no header can be written
    } cases[] = {
        {8, SampleType::Unsigned, SampleFormat::UInt8, 1},
        {8, SampleType::Signed, SampleFormat::None, 0},
        {8, SampleType::Float, SampleFormat::None, 0},
        {16, SampleType::Unsigned, SampleFormat::UInt16, 12},
        {16, SampleType::Signed, SampleFormat::Int16, 2},
        {16, SampleType::Float, SampleFormat::None, 0},
        {32, SampleType::Unsigned, SampleFormat::UInt32, 13},
        {32, SampleType::Signed, SampleFormat::Int32, 3},
        {32, SampleType::Float, SampleFormat::Float32, 4},
        // Sizes a Quillon file may state but no conversion reads.
        {0, SampleType::Unsigned, SampleFormat::None, 0},
        {12, SampleType::Unsigned, SampleFormat::None, 0},
        {24, SampleType::Unsigned, SampleFormat::None, 0},
        {64, SampleType::Float, SampleFormat::None, 0},
    };
    for (const auto& c : cases) {
        const SampleFormat format = formats::sampleFormat(c.bits, c.type);
        SCOPED_TRACE(std::to_string(c.bits) + " bits as " + formats::sampleTypeName(c.type));
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(formats::enviDataType(format), c.enviCode);
        if (format == SampleFormat::None) continue;
        // Back from the format and from the ENVI code to what was asked.
        EXPECT_EQ(formats::sampleBitsOf(format), c.bits);
        EXPECT_EQ(formats::sampleTypeOf(format), c.type);
        EXPECT_EQ(formats::sampleTypeOfEnviCode(c.enviCode), c.type);
    }
}

TEST(SampleFormat, EnviCodesWithoutAFormatReadAsUnsigned) {
    // 5 float64, 6 complex64, 9 complex128, 14 int64, 15 uint64, and codes ENVI does not have.
    for (int code : {-1, 0, 5, 6, 9, 14, 15, 99})
        EXPECT_EQ(formats::sampleTypeOfEnviCode(code), SampleType::Unsigned) << code;
}

TEST(SampleTypeNames, ReadInAnyCaseAndNothingElse) {
    struct Case {
        const char* name;
        std::optional<SampleType> type;
    } cases[] = {
        {"UINT", SampleType::Unsigned}, {"uint", SampleType::Unsigned}, {"UInt", SampleType::Unsigned},
        {"INT", SampleType::Signed},    {"int", SampleType::Signed},    {"FLOAT", SampleType::Float},
        {"Float", SampleType::Float},   {"", std::nullopt},             {"IN", std::nullopt},
        {"INT ", std::nullopt},         {"UINT16", std::nullopt},       {"FLOAT32", std::nullopt},
        {"SIGNED", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(formats::sampleTypeNamed(c.name), c.type) << '"' << c.name << '"';
    for (SampleType type : {SampleType::Unsigned, SampleType::Signed, SampleType::Float})
        EXPECT_EQ(formats::sampleTypeNamed(formats::sampleTypeName(type)), type);
}

}  // namespace
