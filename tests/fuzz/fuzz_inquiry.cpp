// INQUIRY answers come from the drive: any bytes. The identification shown in
// the drive list is at most 27 bytes of them and ends at a zero byte.
#include <span>

#include "drive/discovery.h"
#include "tests/fuzz/fuzz_support.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = inquiry_identification(std::span<const uint8_t>(data, size));
    fuzz::check(text == kInquiryErrorText || text.size() <= 27, "the identification is at most 27 bytes");
    fuzz::check(text.find('\0') == std::string::npos, "the identification ends at a zero byte");
    return 0;
}
