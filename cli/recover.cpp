#include "cli/recover.h"

#include <algorithm>

#include "cli/console.h"
#include "cli/usage.h"
#include "convert/conversion.h"
#include "convert/messages.h"
#include "formats/commit_record.h"
#include "formats/file_io.h"
#include "formats/path_names.h"

namespace cli {

namespace {

const char kNothingStopped[] = "途中で止まった変換はありません: ";
const char kPutBack[] = "すべての出力ファイルを変換前のファイルに戻しました";
const char kFinishedNow[] = "すべての出力ファイルを新しいファイルにそろえました";
}  // namespace

const char kRecoverFirst[] = "エラー\n途中で止まった変換の出力ファイルには、先に vqconv-cli recover を実行してください";

namespace {

std::string notice(const formats::StoppedCommit& c) {
    return conv::stoppedCommitText(c) + "\nvqconv-cli recover " + formats::folderOf(c.records.front()) + "\n";
}

}  // namespace

int runRecover(const std::string& folder, bool quiet) {
    const auto commits = formats::stoppedCommitsIn(folder);
    if (commits.empty()) {
        if (!quiet) PrintText(stdout, std::string(kNothingStopped) + folder + "\n");
        return kConverted;
    }
    int status = kConverted;
    for (const auto& c : commits) {
        if (!quiet) PrintText(stdout, notice(c));
        bool madeNew = false;
        if (formats::Status s = formats::recover(c, madeNew); !s) {
            PrintText(stderr, uitext::reasonMessage(formats::Reason::CommitNotRecovered) + std::string("\n"));
            status = kFailed;
            continue;
        }
        if (!quiet) PrintText(stdout, std::string(madeNew ? kFinishedNow : kPutBack) + "\n");
    }
    return status;
}

bool tellStoppedCommits(const std::vector<std::string>& names) {
    std::vector<std::string> folders, canonical, told;
    bool shared = false;
    for (const auto& name : names) {
        auto output = formats::identifyOutput(name);
        if (!output) continue;
        folders.push_back(formats::folderOf(output->canonical));
        canonical.push_back(output->canonical);
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const auto& folder : folders)
        for (const auto& c : formats::stoppedCommitsIn(folder)) {
            if (std::find(told.begin(), told.end(), c.records.front()) != told.end()) continue;
            told.insert(told.end(), c.records.begin(), c.records.end());
            PrintText(stderr, notice(c));
            for (const auto& o : c.outputs)
                if (std::find(canonical.begin(), canonical.end(), o.target) != canonical.end()) shared = true;
        }
    return shared;
}

}  // namespace cli
