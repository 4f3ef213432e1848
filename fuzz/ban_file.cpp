// Feeds arbitrary text through the ban store: the start-up rewrite, the
// token walk, the lookups and the removal by name, all in memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/log.h"
#include "engine/bans.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_ban_file {

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        brov::log::init("off", "never");
        return true;
    }();
    (void)quiet;
    using namespace brov::engine;
    std::string text(reinterpret_cast<const char*>(data), size);

    std::size_t cursor = 0;
    std::size_t last = 0;
    while (auto token = next_ban_token(text, cursor)) {
        if (cursor > text.size() || cursor <= last) __builtin_trap();
        if (token->data() < text.data() || token->data() + token->size() > text.data() + text.size()) __builtin_trap();
        last = cursor;
    }

    BanList bans;
    bans.text = text;
    load_ban_file(bans);
    if (!bans.text) __builtin_trap();
    (void)ban_list_contains(bans, 16909060);
    (void)ban_list_contains(bans, -1);
    (void)ban_list_contains_guid(bans, "abc");
    std::size_t before = bans.text->size();
    std::optional<std::size_t> removed = unban_by_name(bans, "bob");
    if (!removed || !bans.text || bans.text->size() > before) __builtin_trap();
    if (*removed == 0 && bans.text->size() != before) __builtin_trap();
    (void)append_ban(bans, "123", text);
    if (!ban_list_contains(bans, 123)) __builtin_trap();
    return 0;
}

}  // namespace brov_fuzz_ban_file
