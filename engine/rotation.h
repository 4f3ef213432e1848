#pragma once
// The token reader of the CoD1 map rotation text (`sv_mapRotation`,
// `sv_mapRotationCurrent`): blanks and comments are skipped, double-quoted
// tokens may hold blanks, and tokens are cut at 1023 bytes.

#include <optional>
#include <string>

namespace brov::engine {

inline constexpr std::size_t MAX_ROTATION_TOKEN = 1023;

// Takes the next token off the front of `text`, which afterwards holds what
// follows it; none (and `text` empty) when no token is left. Only the part
// before a NUL byte counts. Bytes below '!' and from 0x80 are blanks; "//"
// skips to the line end, "/*" past the next "*/". In a quoted token \" is a
// quote and, with `backslash_escape`, \\ a backslash. The token keeps its
// first 1023 bytes (the rest is consumed) and comes back as valid UTF-8.
std::optional<std::string> next_rotation_token(std::string& text, bool backslash_escape);

}  // namespace brov::engine
