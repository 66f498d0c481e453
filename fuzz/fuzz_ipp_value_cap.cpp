// The cap on an IPP attribute's values: any bytes as an answer, fed whole and in pieces whose
// size the first byte picks. What is kept must not depend on the pieces, never be more than
// was given, and an answer under the cap must pass byte for byte (but for a record cut off at
// the end whose tag and name length, 7 bytes at most, wait for the rest).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/ipp_value_cap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = data[0] % 16 + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    platform::detail::IppValueCap whole;
    std::string all;
    whole.Feed(bytes, length, all);
    platform::detail::IppValueCap pieces;
    std::string some;
    for (std::size_t at = 0; at < length; at += piece) {
        pieces.Feed(bytes + at, length - at < piece ? length - at : piece, some);
    }
    if (all != some || whole.LeftOut() != pieces.LeftOut() || all.size() > length) std::abort();
    const std::string_view given(bytes, length);
    if (whole.LeftOut() == 0 && (!given.starts_with(all) || length - all.size() > 7)) {
        std::abort();
    }
    return 0;
}
