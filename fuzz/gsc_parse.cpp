// Fuzzes the GSC parser and the uninitialised-variable check: the first byte
// chooses the dialect, the rest is the source. A parsed file is printed,
// copied, and every function is checked.
#include "gsc/ast.h"
#include "gsc/parse.h"
#include "gsc/uninit.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_gsc_parse {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto dialect = static_cast<brov::gsc::ScriptDialect>(data[0] % 3);
    std::string_view source(reinterpret_cast<const char*>(data + 1), size - 1);
    auto result = brov::gsc::parse_file(source, dialect);
    if (!result) return 0;
    for (const auto& function : result->functions) {
        (void)brov::gsc::tree_text(brov::gsc::clone(function));
        (void)brov::gsc::check_uninitialised(function, dialect);
    }
    return 0;
}

}  // namespace brov_fuzz_gsc_parse
