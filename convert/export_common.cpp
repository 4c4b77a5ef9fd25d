#include "convert/export_common.h"

#include <exception>
#include <limits>

#include "convert/conversion.h"
#include "vcl/vcl.h"

namespace conv {

ExportProgress::ExportProgress(TProgressBar& bar, uint64_t rows)
    : bar_(bar), exceptionsOnEntry_(std::uncaught_exceptions()) {
    // The bar counts in 32 bits. Up to 12 channels of 65535 lines fit; beyond that (more
    // channels than any import writes) several rows make one step.
    constexpr uint64_t kMaxSteps = std::numeric_limits<int32_t>::max();
    if (rows > kMaxSteps) rowsPerStep_ = (rows + kMaxSteps - 1) / kMaxSteps;
    bar_.Min = 0;
    bar_.Max = static_cast<int>(rows / rowsPerStep_);
    bar_.Position = 0;
    bar_.Step = 1;
}

ExportProgress::~ExportProgress() {
    if (std::uncaught_exceptions() > exceptionsOnEntry_) bar_.Position = 0;
}

void ExportProgress::rowDone() {
    Application->ProcessMessages();
    if (++pending_ < rowsPerStep_) return;
    pending_ = 0;
    bar_.StepIt();
}

}  // namespace conv
