// Runs any sequence of "wwwdl" subcommands (one per line, the first byte of
// the input choosing where a redirect is sent) through the acknowledgements
// of the three games: a drop always carries a reason, and nothing else does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/wwwdl.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_wwwdl {

namespace {

template <typename Step>
void check(const brov::engine::WwwAnswerOf<Step>& a, Step drop) {
    if ((a.value == drop) != !a.reason.empty()) __builtin_trap();
    if (a.value > drop) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t redirect_mask = data[0];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    brov::engine::WwwFlags cod1;
    brov::engine::DownloadState cod2;
    brov::engine::DownloadState cod4;
    std::size_t line = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view sub = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (redirect_mask & (1u << (line % 8))) {
            cod1.redirected = true;
            cod2.www_redirected = true;
            cod4.www_redirected = true;
        }
        check(brov::engine::www_download_ack_cod1(cod1, sub, "client", "file"), brov::engine::WWW_COD1_DROP);
        check(brov::engine::www_download_ack_cod2(cod2, sub, "client"), brov::engine::WWW_DROP);
        check(brov::engine::www_download_ack_cod4(cod4, sub, "client"), brov::engine::WWW_DROP);
        if (cod4.www_acked && !cod4.www_redirected) __builtin_trap();
        ++line;
    }
    return 0;
}

}  // namespace brov_fuzz_wwwdl
