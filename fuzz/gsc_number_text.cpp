// Script number texts from arbitrary bytes: client text reaches the integer
// and float readers through casts, and their results are printed back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gsc/value.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_gsc_number_text {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto i = brov::gsc::parse_int_text(text);
    auto f = brov::gsc::parse_float_text(text);
    bool zero = brov::gsc::text_is_zero(text);
    if (i) (void)brov::gsc::format_script_number(static_cast<float>(*i));
    if (f) (void)brov::gsc::format_script_number(*f);
    (void)zero;
    return 0;
}

}  // namespace brov_fuzz_gsc_number_text
