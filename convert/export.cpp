// Button4Click: a Quillon file back to one file per channel. The common start picks the file and
// reads its header; 8-bit samples go on to grey bitmaps, 16- and 32-bit samples to RAW files.
#include "app/Unit109.h"
#include "convert/conversion.h"
#include "convert/export_common.h"
#include "convert/messages.h"

void TForm109::Button4Click(TObject* /*Sender*/) {
    conv::run(*this, [this](conv::Job& job) {
        conv::QuillonSource source{job.open(job.askInput(text::kQuillonOpenTitle, text::kQuillonFilter)), {}};
        // A damaged or foreign file is refused here, before any message or save dialog.
        source.header = conv::must(fmt::readQuillonHeader(source.file));
        conv::must(fmt::checkQuillonBody(source.header, source.file.size()));
        if (source.header.sampleBits == 8)
            conv::exportBitmaps(job, source);
        else
            conv::exportRawFiles(job, source);
    });
}
