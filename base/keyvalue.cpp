#include "base/keyvalue.h"

#include <cstddef>

namespace brov {

namespace {

constexpr std::string_view HEADER = "weaponfile";

}  // namespace

KeyValueFile parse_keyvalue_file(std::string_view text) { return parse_keyvalue_file(text, KeyValueSplit{}); }

KeyValueFile parse_keyvalue_file(std::string_view text, const KeyValueSplit& split) {
    KeyValueFile out;
    if (split.skip_all_leading_backslashes) {
        const std::size_t first = text.find_first_not_of('\\');
        if (first == std::string_view::npos) return out;
        text.remove_prefix(first);
    } else if (text.starts_with('\\')) {
        text.remove_prefix(1);
    }

    // Tokens run to the next backslash; the text after the last one is a
    // token too, even when empty. `more` says whether another token follows.
    std::size_t pos = 0;
    bool more = true;
    auto next_token = [&] {
        const std::size_t end = text.find('\\', pos);
        more = end != std::string_view::npos;
        const std::size_t stop = more ? end : text.size();
        const std::string_view token = text.substr(pos, stop - pos);
        pos = stop + 1;
        return token;
    };

    std::string_view key = next_token();
    if (split.skip_header && more && equal_folded(key, HEADER)) key = next_token();
    // A key needs a value token after it, which only a backslash gives.
    while (more) {
        const std::string_view value = next_token();
        out.try_emplace(key, std::string(value));
        if (!more) return out;
        key = next_token();
    }
    if (split.keep_lone_key) out.try_emplace(key, std::string());
    return out;
}

const std::string* keyvalue_nonempty(const KeyValueFile& file, std::string_view key) {
    const std::string* value = file.find(key);
    return value != nullptr && !value->empty() ? value : nullptr;
}

std::vector<std::string> values_of_keys(std::span<const std::string_view> keys, const KeyValueFile& file) {
    std::vector<std::string> out;
    for (const std::string_view key : keys) {
        if (const std::string* value = keyvalue_nonempty(file, key)) out.push_back(*value);
    }
    return out;
}

}  // namespace brov
