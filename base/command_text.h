#pragma once
// The command text services every command path shares (consoles, rcon,
// configuration files, client commands, gametype list files): the
// tokenizer, the rebuilding of a command's argument text, and the cleaning
// of texts that reach players, logs or console lines.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brov {

// At most this many words are kept from one text; the rest is ignored.
inline constexpr std::size_t MAX_COMMAND_WORDS = 256;

// Splits `text` into words. A byte separates words when, read as a signed
// 8-bit value, it is below '!': so the control bytes, the blank and every
// byte of a non-ASCII character (0x80 to 0xFF). A double quote begins a
// word that ends at the next double quote or at the end of the text (the
// quotes are not part of it; "" is an empty word; separators and comment
// markers inside count as text). A word outside quotes ends at a separator,
// at a double quote, or where "//" or "/*" begins; "//" ends the words of the
// text; "/*" skips to just after the next "*/", searched from its own
// asterisk (so "/*/" is a whole comment) and, without one, ends the words.
// No limit on a word's length. Never fails.
std::vector<std::string> tokenize_command_text(std::string_view text);

// None below three words, else the words from the second on joined by
// single blanks.
std::optional<std::string> join_command_args_tail(std::span<const std::string> words);

// The words from `first` on joined by single blanks; empty past the end.
std::string join_command_args_rest(std::span<const std::string> words, std::size_t first);

// The longest argument text `join_command_args` builds.
inline constexpr std::size_t MAX_JOINED_ARGS = 1023;

// The words of `text` joined by single blanks; none when it has no word. A
// word is taken while the text so far plus the word stays at most 1022 bytes
// (the blank before it is not counted, so the result can reach 1023 bytes);
// the first word that does not fit ends the join, so a first word of 1023
// bytes gives the empty text.
std::optional<std::string> join_command_args(std::string_view text);

// `text` with every character below U+0020 and every one from U+007F to
// U+009F turned into a blank; an ill-formed UTF-8 sequence counts as one
// U+FFFD (kept as the bytes it was). Answers `text` itself (no copy) when it
// holds none of them; otherwise the view points into `storage`.
std::string_view replace_control_chars(std::string_view text, std::string& storage);
std::string replace_control_chars(std::string_view text);

// `text` with the colour codes ("^" and the character after it, unless that
// is another "^") removed and every character outside printable ASCII
// dropped; a caret before a caret, and one at the very end, stays. The
// result is printable ASCII only.
std::string sanitize_text(std::string_view text);

// `sanitize_text` cut to at most 63 bytes: the names that console commands
// and chat lines print.
std::string clean_text_63(std::string_view text);

// A console word of decimal digits only, optionally after one "+" when
// `allow_plus`, as an unsigned 64-bit number. None for no digits, any other
// byte or overflow.
std::optional<std::uint64_t> parse_u64_digits(std::string_view text, bool allow_plus);

}  // namespace brov
