// The command text services on any bytes: the tokenizer keeps at most 256
// words, a join is at most 1023 bytes, sanitized text is printable ASCII,
// and replacing control characters never changes a text that has none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/command_text.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_command_text {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (brov::tokenize_command_text(bytes).size() > brov::MAX_COMMAND_WORDS) std::abort();
    if (const auto joined = brov::join_command_args(bytes)) {
        if (joined->size() > brov::MAX_JOINED_ARGS) std::abort();
    }
    for (const char c : brov::sanitize_text(bytes)) {
        if (c < 0x20 || c > 0x7E) std::abort();
    }
    if (brov::clean_text_63(bytes).size() > 63) std::abort();
    std::string storage;
    const std::string_view replaced = brov::replace_control_chars(bytes, storage);
    std::string again;
    if (brov::replace_control_chars(replaced, again).data() != replaced.data()) std::abort();
    return 0;
}

}  // namespace brov_fuzz_command_text
