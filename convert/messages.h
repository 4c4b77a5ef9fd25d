#pragma once
// Every text the conversions show or put into a dialog, side by side.
#include <string>
#include <vector>

#include "formats/error.h"
#include "formats/raw.h"

namespace uitext {

// Dialogs
inline constexpr char kBmpFilter[] = "BMPファイル (*.bmp) | *.bmp";
inline constexpr char kQuillonFilter[] = "quillonファイル (*.qln) | *.qln";
inline constexpr char kRawFilter[] = "RAWファイル (*.*) | *.*";
inline constexpr char kSaveTitle[] = "保存先ファイル名を指定する";
inline constexpr char kQuillonExt[] = ".qln";
inline constexpr char kBmpExt[] = ".bmp";
inline constexpr char kRawExt[] = "0";
inline constexpr char kBmp24OpenTitle[] = "24ビットのビットファイルを開く";
inline constexpr char kQuillonOpenTitle[] = "quillonファイルを開く";
std::string bitmapOpenTitle(int k);  // "ビットマップファイル１を開く" ... "ビットマップファイル12を開く"
std::string rawOpenTitle(int k);     // "RAWファイル１を開く" ... "RAWファイル12を開く"
std::string exportSaveTitle(int k);  // "保存先ファイル名 2 を指定する"

// Messages
inline constexpr char kFinished[] = "変換終了";
std::string bitmapExportChannels(int channels);              // "画像データファイルは3ファイルあります"
std::string rawExportSize(int pixelCount, int lineCount);    // "ピクセル数は 640 です。ライン数は 480 です"
std::string rawExportChannels(int channels);                 // "画像データファイルは 4 ファイルあります"
// A save dialog's name an earlier channel's output already has: told, and the dialog shown again.
std::string nameTakenByChannel(int channel);  // "このファイル名は既にチャンネル 1 の保存先に…"
// Files dropped on a conversion's group that it cannot take.
std::string dropCount(int files);             // "エラー\nこの変換にはファイルを 3 つドロップしてください"
inline constexpr const char* kDropFolder = formats::reasonText(formats::Reason::DropFolder).japanese;

// An output name whose file cannot be looked at (a failed stat): refused, naming it.
std::string outputUnchecked(const std::string& name);
// Told after "変換終了": the outputs are in place, but the folder's entries may not be on the
// disk yet, or a hidden second name could not be removed.
std::string folderNotSynced(const std::string& folder);
// A hidden name that stayed: an output's temporary (after success, a second name of the
// output) or an older file's second name; told after "変換終了", or after a refusal.
std::string leftoverNotRemoved(const std::string& name);
std::string olderNameNotRemoved(const std::string& name);
std::string leftoverAfterFailure(const std::string& name);
std::string olderNameAfterFailure(const std::string& name);
// Told while a commit waits for a folder another conversion is writing to.
std::string folderBusy(const std::string& folder);
// Below the refusal of a commit whose rollback failed, one line per name not given back its
// older file: what the name holds and where its older file is.
std::string unrestoredLine(const std::string& name, const std::string& older, bool holdsNew);
// Below them: the commit's record, kept so that vqconv-cli recover can give every older file back.
std::string recordKeptLine(const std::string& record);
// Below a file error: the file and the cause, on a line of its own.
std::string failureLine(const std::string& path, const std::string& cause);
// The command line, when its closing message cannot be written: the outputs stay.
inline constexpr char kFinishedNotWritten[] = "注意\n変換は終わりましたが、終了のメッセージを書き込めませんでした";

// A commit a crash or power cut stopped, met later: which of its outputs hold new files and
// which old (each list ", "-joined, "-" when empty), on three lines.
std::string stoppedCommit(const std::vector<std::string>& newOnes, const std::vector<std::string>& oldOnes);
// Below it in the window: whether to put it right before the conversion goes on.
// A commit's record found beside an output and never acted on, and why (1 another user's, 2 it
// names a file outside its folder, 3 damaged): told, never refusing anything.
std::string recordNotUsed(const std::string& path, int why);
inline constexpr char kRecoverNow[] = "途中で止まった変換を今すぐ直しますか？";
// vqconv-cli recover: what it did, and below it each name it could not put right.
inline constexpr char kNothingStopped[] = "途中で止まった変換はありません: ";
inline constexpr char kPutBack[] = "すべての出力ファイルを変換前のファイルに戻しました";
inline constexpr char kFinishedNow[] = "すべての出力ファイルを新しいファイルにそろえました";
inline constexpr char kLeftAlone[] = "ほかのファイルに変わっているため、そのままにしました: ";
inline constexpr char kOlderKeptAt[] = "  元のファイルは次の名前で残してあります: ";
inline constexpr char kOlderMissing[] = "元のファイルが見つからないため、戻せませんでした: ";
inline constexpr char kFolderMissing[] = "この変換のフォルダが見つからないため、そこは直していません: ";

// The first line of an error the window's error display shows, and the command line prints.
inline constexpr char kErrorLead[] = "エラー\n";

// A refusal's message (formats/reasons.h); empty for the one that ends a conversion silently.
const char* reasonMessage(formats::Reason reason);
// A refusal as shown: its message, naming the name it concerns where the message has a form
// that names it (an output that cannot be looked at), then the detail lines below it.
std::string refusalMessage(formats::Reason reason, const std::string& name = {}, const std::string& detail = {});

// Over the RAW import's open dialog, which stays open: the data file's header file (named by its
// name alone, as a dialog names a file) is not beside it, or cannot be opened.
std::string headerFileMissing(const std::string& headerFileName);
std::string headerFileUnopened(const std::string& headerFileName);
// Below the refusal of a RAW header file out of form: which line is not (or where the text
// ended) and what the file should hold, each line begun with linePrefix and ended by a newline.
std::string rawHeaderFormDetail(const std::string& headerFileName, const formats::RawHeaderFormFault& fault,
                                const std::string& linePrefix);

}  // namespace uitext
