#pragma once
// The command tokenizer: one line of console or configuration text split into
// words the way the games' command interpreters split them.

#include <string>
#include <string_view>
#include <vector>

namespace brov {

// At most this many words are kept from one text; the rest is ignored.
inline constexpr std::size_t MAX_COMMAND_WORDS = 256;

// Splits `text` into words. Every byte below '!' separates words. A double
// quote begins a word that ends at the next double quote or at the end of the
// text (the quotes are not part of it; "" is an empty word). A word outside
// quotes ends at a byte below '!', at a double quote, or where "//" or "/*"
// begins; "//" ends the words of the text; "/*" skips to just after the next
// "*/" and, without one, ends the words. Never fails.
std::vector<std::string> tokenize_command_text(std::string_view text);

}  // namespace brov
