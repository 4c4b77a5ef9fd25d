// One fuzz target: VQCONV_FUZZ_TARGET names the function of fuzz/targets.h it drives.
#include "fuzz/targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::VQCONV_FUZZ_TARGET(data, size);
}
