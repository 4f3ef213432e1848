// Fuzzes the GSC lexer: the first byte chooses the dialect, the rest is the
// source. Every input must give tokens ending in one Eof, or one error.
#include "base/internal_error.h"
#include "gsc/lex.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_gsc_lex {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto dialect = static_cast<brov::gsc::ScriptDialect>(data[0] % 3);
    std::string_view source(reinterpret_cast<const char*>(data + 1), size - 1);
    auto result = brov::gsc::tokenize(source, dialect);
    if (result) {
        const auto& tokens = *result;
        if (tokens.empty() || tokens.back().kind != brov::gsc::TokenKind::Eof) {
            brov::internal_error("token list does not end in Eof");
        }
        for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
            if (tokens[i].kind == brov::gsc::TokenKind::Eof) brov::internal_error("Eof before the end");
            (void)brov::gsc::token_debug(tokens[i]);
        }
    }
    return 0;
}

}  // namespace brov_fuzz_gsc_lex
