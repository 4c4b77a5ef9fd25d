#pragma once
// What can go wrong with a file, and what each reason says: the conversions' Japanese message
// (empty for the one that ends a conversion silently) and the GDAL plugin's English words.
// The list below makes the enum and the table of texts both, so a reason cannot be added
// without its two texts.
#include <cstddef>

// X(name, Japanese message, English words)
#define VQCONV_REASONS(X) \
    /* Reading any file */ \
    /* open failed: the conversion ends without a message */ \
    X(CannotOpen, "", "cannot be used") \
    /* a folder, FIFO or device given as an input */ \
    X(NotRegularFile, "エラー\nこのファイルは通常のファイルではありません", "not a regular file") \
    /* an input could not be read (again), or came up short */ \
    X(ReadFailed, "エラー\n入力ファイルを読み込めません", "cannot be read") \
    /* Bitmaps */ \
    /* no "BM" mark, or too short for its headers */ \
    X(NotBitmap, "エラー\nこのファイルはビットマップファイルではありません", "cannot be used") \
    /* neither 8 nor 24 bits per pixel */ \
    X(BitmapBitCount, "エラー\nこのファイルのビットカウントには対応していません", "cannot be used") \
    /* pixel data is not stored uncompressed */ \
    X(BitmapCompressed, "エラー\n圧縮されたビットマップファイルには対応していません", \
      "cannot be used") \
    /* width or height above 65535, or a negative width */ \
    X(BitmapSizeOutOfRange, "エラー\nこのファイルの画像サイズには対応していません", \
      "cannot be used") \
    /* pixel data offset outside the file, or rows past its end */ \
    X(BitmapTruncated, "エラー\nこのファイルは途中で切れています", "cannot be used") \
    /* Quillon files */ \
    /* too short for the header fields */ \
    X(QuillonTooShort, "エラー\nこのファイルはquillonファイルとして短すぎます", \
      "too short for a Quillon header") \
    /* shorter than its header implies */ \
    X(QuillonTruncated, "エラー\nこのファイルはヘッダの示す長さより短く、破損しています", \
      "shorter than its Quillon header states") \
    /* sample bits not 8, 16 or 32 */ \
    X(QuillonSampleBits, "エラー\nこのファイルのサンプルビット数には対応していません", \
      "sample bits other than 8, 16 or 32") \
    /* a pixel, line or channel count of 0 (refused where a raster needs samples) */ \
    X(QuillonNoSamples, "エラー\nこのファイルには画素がありません", \
      "a pixel, line or channel count of 0") \
    /* the interleave tag is not "BIL" (the conversions never read it) */ \
    X(QuillonInterleave, "エラー\nこのファイルはライン単位のインターリーブ（BIL）ではありません", \
      "interleave tag other than BIL") \
    /* RAW files */ \
    /* the three numbers and words cannot all be read */ \
    X(RawHeaderUnreadable, "エラー\nRAWヘッダファイルを読み取れません", "cannot be used") \
    /* data type not 1 to 4 */ \
    X(RawDataType, "エラー\nRAWヘッダファイルのデータタイプが正しくありません", "cannot be used") \
    /* width or height below 0 or above 65535 */ \
    X(RawSizeRange, "エラー\nRAWヘッダファイルの画像サイズが範囲外です", "cannot be used") \
    /* the data file cannot be opened */ \
    X(RawDataMissing, "エラー\nRAWファイルを開けません", "cannot be used") \
    /* the data file is shorter than its header file states */ \
    X(RawDataTruncated, "エラー\nRAWファイルがヘッダファイルの記載より短いです", "cannot be used") \
    /* Outputs */ \
    /* the output (or its temporary file) cannot be created */ \
    X(OutputCreate, "エラー\n出力ファイルを作成できません", "cannot be created") \
    /* a write failed: a full disk, an I/O error */ \
    X(OutputWrite, "エラー\n出力ファイルを書き込めません（ディスクの空きが足りない可能性があります）", \
      "cannot be written (the disk may be full)") \
    /* an output name is the name of a file this conversion reads */ \
    X(OutputIsInput, "エラー\n出力ファイル名が入力ファイルと同じです", "is the file being read") \
    /* two outputs of one conversion name the same file */ \
    X(OutputNamedTwice, "エラー\n出力ファイル名が重複しています", "cannot be used") \
    /* what an output name leads to cannot be learned (not "no such file") */ \
    X(OutputUnchecked, "エラー\n出力ファイルの状態を確かめられません", "cannot be used") \
    /* channels of one RAW import with different data types */ \
    X(RawTypesDiffer, "エラー\nこのファイルのデータタイプが違います", "cannot be used") \
    /* a commit failed part way and a name could not get its older file back */ \
    X(OutputsMixed, "エラー\n出力ファイルを作成できず、元のファイルに戻せなかった名前があります", \
      "cannot be used") \
    /* the output's folder can be written but not read (a drop box) */ \
    X(OutputFolderUnreadable, \
      "エラー\n出力先のフォルダは読み取りが許可されていないため、出力ファイルを作成できません", \
      "cannot be used") \
    /* Anything */ \
    /* a buffer could not be had */ \
    X(OutOfMemory, "エラー\nメモリが足りません", "out of memory")

namespace formats {

enum class Reason {
#define VQCONV_REASON_NAME(name, japanese, english) name,
    VQCONV_REASONS(VQCONV_REASON_NAME)
#undef VQCONV_REASON_NAME
};

// A reason's two texts.
struct ReasonText {
    const char* japanese;  // the conversions' message, "エラー\n..."; "" for CannotOpen
    const char* english;   // GDAL's words after the file's name: "<path>: cannot be read"
};

// Indexed by the reason, in the list's order.
inline constexpr ReasonText kReasonTexts[] = {
#define VQCONV_REASON_TEXT(name, japanese, english) {japanese, english},
    VQCONV_REASONS(VQCONV_REASON_TEXT)
#undef VQCONV_REASON_TEXT
};

constexpr const ReasonText& reasonText(Reason reason) {
    return kReasonTexts[static_cast<std::size_t>(reason)];
}

}  // namespace formats
