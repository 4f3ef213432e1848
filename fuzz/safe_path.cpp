// Feeds outside names to the path rule and the stock archive tests.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/pk3.h"
#include "common/safe_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto path = brov::safe_relative_path(text)) {
        if (path->is_absolute() || path->empty()) __builtin_trap();
        for (const auto& part : *path) {
            if (part == ".." || part == "." || part.empty()) __builtin_trap();
        }
    }
    int stock = brov::is_stock_iw_archive(text, "main") ? 1 : 0;
    for (const brov::Cod1Protocol* p : {&brov::cod1_protocol_1_1(), &brov::cod1_protocol_1_5(), &brov::cod1_protocol_uo()}) {
        stock += brov::find_pak_name(text, *p) ? 1 : 0;
    }
    return stock > 4 ? 1 : 0;
}
