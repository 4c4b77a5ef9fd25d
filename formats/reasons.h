#pragma once
// Every refusal the program gives, file reasons and refused choices alike, and what each says:
// the Japanese message the window and the command line show (empty for the one that ends a
// conversion silently) and English words, read after a file's name ("<path>: cannot be read")
// by GDAL and beside the Japanese by scripts. The identifiers are a stable interface: scripts
// read them from vqconv-cli's --json output, so a name is never changed or reused.
// The list below makes the enum and the table of texts both, so a reason cannot be added
// without its two texts.
#include <cstddef>

// X(name, Japanese message, English words)
#define VQCONV_REASONS(X) \
    /* Reading any file */ \
    /* open failed: the window's conversion ends without a message */ \
    X(CannotOpen, "", "cannot be opened") \
    /* the command line's words for an input that did not open (the window says nothing) */ \
    X(InputUnopened, "エラー\n入力ファイルを開けません", "input cannot be opened") \
    /* a folder, FIFO or device given as an input */ \
    X(NotRegularFile, "エラー\nこのファイルは通常のファイルではありません", "not a regular file") \
    /* an input could not be read (again), or came up short */ \
    X(ReadFailed, "エラー\n入力ファイルを読み込めません", "cannot be read") \
    /* Bitmaps */ \
    /* no "BM" mark, or too short for its headers */ \
    X(NotBitmap, "エラー\nこのファイルはビットマップファイルではありません", "not a bitmap file") \
    /* neither 8 nor 24 bits per pixel */ \
    X(BitmapBitCount, "エラー\nこのファイルのビットカウントには対応していません", \
      "a bit count other than 8 or 24 bits per pixel") \
    /* a 24-bit bitmap picked for the 8-bit import */ \
    X(BitmapIs24Bit, "エラー\nこのファイルのビットカウントは24ビットです", \
      "a 24-bit bitmap, for the 24-bit import") \
    /* an 8-bit bitmap picked for the 24-bit import */ \
    X(BitmapIs8Bit, "エラー\nこのファイルのビットカウントは8ビットです", "an 8-bit bitmap, for the 8-bit import") \
    /* pixel data is not stored uncompressed */ \
    X(BitmapCompressed, "エラー\n圧縮されたビットマップファイルには対応していません", \
      "compressed pixel data") \
    /* width or height above 65535, or a negative width */ \
    X(BitmapSizeOutOfRange, "エラー\nこのファイルの画像サイズには対応していません", \
      "a width or height above 65535, or a negative width") \
    /* pixel data offset outside the file, or rows past its end */ \
    X(BitmapTruncated, "エラー\nこのファイルは途中で切れています", "cut short: its pixel data reaches past its end") \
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
    X(RawHeaderUnreadable, "エラー\nRAWヘッダファイルを読み取れません", \
      "its RAW header file is not three lines of a number and a word") \
    /* data type not 1 to 4 */ \
    X(RawDataType, "エラー\nRAWヘッダファイルのデータタイプが正しくありません", \
      "a RAW header file data type other than 1 to 4") \
    /* data type 1: one-byte samples */ \
    X(RawOneByte, "エラー\nこのファイルは１バイトのRAWファイルです", "one-byte RAW samples (data type 1)") \
    /* data type 3: four-byte longs */ \
    X(RawFourByteLong, "エラー\nこのファイルは４バイトLongのRAWファイルです", \
      "four-byte long RAW samples (data type 3)") \
    /* width or height below 0 or above 65535 */ \
    X(RawSizeRange, "エラー\nRAWヘッダファイルの画像サイズが範囲外です", \
      "a RAW header file width or height outside 0 to 65535") \
    /* the data file cannot be opened */ \
    X(RawDataMissing, "エラー\nRAWファイルを開けません", "the RAW data file cannot be opened") \
    /* the data file is shorter than its header file states */ \
    X(RawDataTruncated, "エラー\nRAWファイルがヘッダファイルの記載より短いです", \
      "the RAW data file is shorter than its header file states") \
    /* Choices of one conversion's inputs */ \
    /* a channel count that names none of the combo box's items */ \
    X(ChannelCountChoices, "エラー\nチャンネル数は 1 から 12 の中から選んでください", \
      "a channel count other than 1 to 12") \
    /* a byte order that names neither item */ \
    X(ByteOrderChoices, "エラー\nバイトオーダは Little Endian か Big Endian を選んでください", \
      "a byte order other than Little Endian or Big Endian") \
    /* a later channel's width differs from the first channel's */ \
    X(PixelCountDiffers, "エラー\nこのファイルのピクセル数が違います", "a pixel count other than the first channel's") \
    /* a later channel's height differs from the first channel's */ \
    X(LineCountDiffers, "エラー\nこのファイルのライン数が違います", "a line count other than the first channel's") \
    /* channels of one RAW import with different data types */ \
    X(RawTypesDiffer, "エラー\nこのファイルのデータタイプが違います", "a data type other than the first channel's") \
    /* output names given in advance (the command line's) that are not one per channel */ \
    X(OutputCountDiffers, "エラー\n出力ファイル名の数がチャンネル数と違います", \
      "a number of output names other than the channel count") \
    /* a folder dropped on a conversion */ \
    X(DropFolder, "エラー\nフォルダはドロップできません。ファイルをドロップしてください", \
      "a folder, where files are dropped") \
    /* Outputs */ \
    /* the output (or its temporary file) cannot be created */ \
    X(OutputCreate, "エラー\n出力ファイルを作成できません", "cannot be created") \
    /* a write failed: a full disk, an I/O error */ \
    X(OutputWrite, "エラー\n出力ファイルを書き込めません（ディスクの空きが足りない可能性があります）", \
      "cannot be written (the disk may be full)") \
    /* an output name is the name of a file this conversion reads */ \
    X(OutputIsInput, "エラー\n出力ファイル名が入力ファイルと同じです", "is the file being read") \
    /* two outputs of one conversion name the same file */ \
    X(OutputNamedTwice, "エラー\n出力ファイル名が重複しています", "named twice among the outputs") \
    /* what an output name leads to cannot be learned (not "no such file") */ \
    X(OutputUnchecked, "エラー\n出力ファイルの状態を確かめられません", "cannot be looked at") \
    /* a commit failed part way and a name could not get its older file back */ \
    X(OutputsMixed, "エラー\n出力ファイルを作成できず、元のファイルに戻せなかった名前があります", \
      "failed part way: some names hold new files, their older files kept aside") \
    /* the output's folder can be written but not read (a drop box) */ \
    X(OutputFolderUnreadable, \
      "エラー\n出力先のフォルダは読み取りが許可されていないため、出力ファイルを作成できません", \
      "its folder can be written but not read") \
    /* a file under an ENVI header's name that is no ENVI header (vqconv-cli envi) */ \
    X(NotEnviHeader, "エラー\nENVIヘッダ以外のファイルは置き換えません", "exists and is not an ENVI header") \
    /* a commit a crash stopped could not be put right */ \
    X(CommitNotRecovered, "エラー\n途中で止まった変換を元に戻せません", "a stopped conversion cannot be put right") \
    /* an output name among a stopped commit's outputs, on the command line, which asks nothing */ \
    X(StoppedCommitFirst, \
      "エラー\n途中で止まった変換の出力ファイルには、先に vqconv-cli recover を実行してください", \
      "an output of a conversion that stopped part way: run vqconv-cli recover first") \
    /* the records of stopped commits in a folder cannot be read (vqconv-cli recover) */ \
    X(RecordsUnreadable, "エラー\n途中で止まった変換の記録を読めません", \
      "the records of conversions that stopped part way cannot be read") \
    /* Anything */ \
    /* a buffer could not be had */ \
    X(OutOfMemory, "エラー\nメモリが足りません", "out of memory") \
    /* a thread (or another resource of the system) could not be had */ \
    X(NoResource, "エラー\n処理に必要なシステムの資源を確保できません", "a system resource cannot be had") \
    /* the command line's own message could not be written: the conversion stopped before its commit */ \
    X(MessageNotWritten, "エラー\nメッセージを書き込めないため、変換を中止しました", \
      "a message cannot be written: the conversion stopped")

namespace formats {

enum class Reason {
#define VQCONV_REASON_NAME(name, japanese, english) name,
    VQCONV_REASONS(VQCONV_REASON_NAME)
#undef VQCONV_REASON_NAME
};

// A reason's two texts.
struct ReasonText {
    const char* identifier;  // the enum's name: "RawDataTruncated"
    const char* japanese;  // the conversions' message, "エラー\n..."; "" for CannotOpen
    const char* english;   // GDAL's words after the file's name: "<path>: cannot be read"
};

// Indexed by the reason, in the list's order.
inline constexpr ReasonText kReasonTexts[] = {
#define VQCONV_REASON_TEXT(name, japanese, english) {#name, japanese, english},
    VQCONV_REASONS(VQCONV_REASON_TEXT)
#undef VQCONV_REASON_TEXT
};

constexpr const ReasonText& reasonText(Reason reason) {
    return kReasonTexts[static_cast<std::size_t>(reason)];
}

}  // namespace formats
