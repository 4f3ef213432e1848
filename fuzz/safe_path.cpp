// Feeds outside names to the path rule and the stock archive tests.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cod1/archives.h"
#include "fs/safe_path.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_safe_path {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto path = brov::fs::safe_relative_path(text)) {
        if (path->is_absolute() || path->empty()) __builtin_trap();
        for (const auto& part : *path) {
            if (part == ".." || part == "." || part.empty()) __builtin_trap();
        }
    }
    int stock = brov::fs::is_stock_iw_archive(text, "main") ? 1 : 0;
    for (const brov::cod1::Cod1Protocol* p : {&brov::cod1::cod1_protocol_1_1(), &brov::cod1::cod1_protocol_1_5(), &brov::cod1::cod1_protocol_uo()}) {
        stock += brov::cod1::find_pak_name(text, *p) ? 1 : 0;
    }
    return stock > 4 ? 1 : 0;
}

}  // namespace brov_fuzz_safe_path
