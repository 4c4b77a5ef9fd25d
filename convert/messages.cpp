/*
 * Builds the Japanese texts for dialogs, messages and refusals from the numbers, names and reasons
 * passed in, and the English detail lines for a RAW header that is out of form. The functions
 * share no changing state, so they can be called in any order. Names and paths go into the text as
 * given, while the bytes quoted from a faulty header line are filtered first. A refusal's wording
 * comes from the reasons' table, and refusalMessage picks the text that names the file where there
 * is one and puts the detail below.
 */
#include "convert/messages.h"

#include <string>

#include "formats/path_names.h"

namespace uitext {

namespace {
// Channel numbers 1 to 9 are written with full-width digits, 10 to 12 with ASCII digits.
std::string channelNumber(int k) {
    // For k = 3 the last byte is 0x90 + 3 = 0x93, the full-width 3. The cast is required, as a
    // braced list does not accept an int narrowed to char.
    if (k >= 1 && k <= 9) {
        // U+FF11..U+FF19: EF BC 91..99
        return std::string{'\xEF', '\xBC', static_cast<char>(0x90 + k)};
    }
    return std::to_string(k);
}
}  // namespace

std::string stoppedCommit(const std::vector<std::string>& newOnes, const std::vector<std::string>& oldOnes) {
    // The separator goes before a name once the text holds something, so two names give "a, b"
    // with no comma at either end.
    auto listed = [](const std::vector<std::string>& names) {
        std::string text;
        for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
        return text.empty() ? std::string("-") : text;
    };
    return "注意\n前回の変換が途中で止まったため、出力ファイルの一部だけが新しくなっています\n新しいファイル: " +
           listed(newOnes) + "\n古いままのファイル: " + listed(oldOnes);
}

std::string bitmapOpenTitle(int k) { return "ビットマップファイル" + channelNumber(k) + "を開く"; }
std::string rawOpenTitle(int k) { return "RAWファイル" + channelNumber(k) + "を開く"; }
// Unlike the two open titles above, this one has ASCII digits for 1 to 9 as well, so it does not
// go through channelNumber.
std::string exportSaveTitle(int k) { return "保存先ファイル名 " + std::to_string(k) + " を指定する"; }

std::string bitmapExportChannels(int channels) {
    return "画像データファイルは" + std::to_string(channels) + "ファイルあります";
}
std::string rawExportSize(int pixelCount, int lineCount) {
    return "ピクセル数は " + std::to_string(pixelCount) + " です。ライン数は " + std::to_string(lineCount) + " です";
}
std::string rawExportChannels(int channels) {
    return "画像データファイルは " + std::to_string(channels) + " ファイルあります";
}

std::string nameTakenByChannel(int channel) {
    return "このファイル名は既にチャンネル " + std::to_string(channel) + " の保存先に指定されています\n別のファイル名を指定してください";
}
std::string dropCount(int files) {
    return "エラー\nこの変換にはファイルを " + std::to_string(files) + " つドロップしてください";
}

std::string outputUnchecked(const std::string& name) {
    return "エラー\n出力ファイル " + name + " の状態を確かめられません";
}
std::string folderNotSynced(const std::string& folder) {
    return "注意\n出力ファイルは置き換えましたが、フォルダ " + folder + " の内容をディスクに書き込めませんでした";
}
std::string leftoverNotRemoved(const std::string& name) {
    return "注意\n変換は終わりましたが、一時ファイル " + name + " を削除できませんでした";
}

std::string olderNameNotRemoved(const std::string& name) {
    return "注意\n変換は終わりましたが、置き換えられた元のファイルの別名 " + name + " を削除できませんでした";
}
std::string leftoverAfterFailure(const std::string& name) {
    return "注意\n一時ファイル " + name + " を削除できませんでした";
}
std::string olderNameAfterFailure(const std::string& name) {
    return "注意\n元のファイルは元の名前に戻りましたが、その別名 " + name + " を削除できませんでした";
}
std::string folderBusy(const std::string& folder) {
    return "注意\n別の変換がフォルダ " + folder + " に書き込んでいます。終わるまで待ちます";
}
// The order of the tests matters: a name that holds no file is reported first, whatever older is.
// Only for a name holding the new file does an empty older mean that there was no file before the
// conversion.
std::string unrestoredLine(const std::string& name, const std::string& older, bool holdsNew) {
    if (!holdsNew) return name + ": ファイルがありません。元のファイルは " + older + " にあります";
    if (older.empty()) return name + ": 新しいファイルのままです（元のファイルはありませんでした）";
    return name + ": 新しいファイルのままです。元のファイルは " + older + " にあります";
}
std::string recordNotUsed(const std::string& path, int why) {
    // Any value of why other than 1 and 2 is told as a damaged record.
    const char* reason = why == 1 ? "ほかのユーザーの記録です" : why == 2 ? "フォルダの外のファイルを指しています" : "壊れています";
    return std::string("注意\n次の記録は使いません（") + reason + "）: " + path;
}
// The command shown takes the record's folder, not the record itself, so it is cut from the path
// here.
std::string recordKeptLine(const std::string& record) {
    return "記録: " + record + "（vqconv-cli recover " + formats::folderOf(record) + " で元に戻せます）";
}
// A failure with no file to name shows the cause alone, without a leading ": ".
std::string failureLine(const std::string& path, const std::string& cause) {
    return path.empty() ? cause : path + ": " + cause;
}

// The Japanese column of the reasons' table (formats/reasons.h).
const char* reasonMessage(formats::Reason reason) { return formats::reasonText(reason).japanese; }

std::string headerFileMissing(const std::string& headerFileName) {
    return headerFileName + "\nRAWヘッダファイルが見つかりません。\nデータファイルと同じフォルダにあるか確認してください。";
}
std::string headerFileUnopened(const std::string& headerFileName) {
    return headerFileName + "\nRAWヘッダファイルを開けません。";
}

std::string rawHeaderFormDetail(const std::string& headerFileName, const formats::RawHeaderFormFault& fault,
                                const std::string& linePrefix) {
    // Both tables are indexed by fault.entry, which must be 0, 1 or 2; entry 1 gives: height, as
    // in "480 height". A change to the order of the header's lines has to be made in both.
    static const char* const kEntries[] = {"width", "height", "data type"};
    static const char* const kExamples[] = {"640 width", "480 height", "2 data_type"};
    const std::string entry = std::string(kEntries[fault.entry]) + ", as in \"" + kExamples[fault.entry] + "\"";
    std::string where;
    if (fault.ended) {
        where = headerFileName + " ends before the line of the " + entry;
    } else {
        // The line as it was found, in plain characters: it may hold any bytes.
        std::string shown;
        for (char c : fault.text) shown += c >= 0x20 && c < 0x7f ? c : '?';
        where = headerFileName + ", line " + std::to_string(fault.line) + ": \"" + shown +
                "\" is not a number and one word (the " + entry + ")";
    }
    return linePrefix + where + "\n" + linePrefix +
           "a RAW header file holds three lines, each a number and one word: \"640 width\",\n"
           "  \"480 height\", \"2 data_type\" (2: 16-bit samples, 4: 32-bit), with CR LF or LF line ends\n";
}

// The name is used only for OutputUnchecked; with any other reason, or an empty name, the table's
// text stands without it.
std::string refusalMessage(formats::Reason reason, const std::string& name, const std::string& detail) {
    std::string text = reason == formats::Reason::OutputUnchecked && !name.empty() ? outputUnchecked(name)
                                                                                    : reasonMessage(reason);
    if (!detail.empty()) text += "\n" + detail;
    return text;
}

}  // namespace uitext
