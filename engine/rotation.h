#pragma once
// The token reader of the CoD1 map rotation text (`sv_mapRotation`,
// `sv_mapRotationCurrent`): blanks and comments are skipped, double-quoted
// tokens may hold blanks, and tokens are cut at 1023 bytes.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brov::engine {

inline constexpr std::size_t MAX_ROTATION_TOKEN = 1023;

// Takes the next token off the front of `text`, which afterwards holds what
// follows it; none (and `text` empty) when no token is left. Only the part
// before a NUL byte counts. Bytes below '!' and from 0x80 are blanks; "//"
// skips to the line end, "/*" past the next "*/". In a quoted token \" is a
// quote and, with `backslash_escape`, \\ a backslash. The token keeps its
// first 1023 bytes (the rest is consumed) and comes back as valid UTF-8.
std::optional<std::string> next_rotation_token(std::string& text, bool backslash_escape);

// A word of a game's rotation that takes a value beyond "map" and
// "gametype": a cvar it sets or, without a cvar, "exec" of a file.
struct RotationKeyword {
    std::string_view keyword;
    std::string_view cvar;
};

// What a rotation step asks for besides its map: a console command ("exec
// {}") or a cvar assignment.
struct RotationAction {
    enum class Kind : std::uint8_t { Command, Cvar };
    Kind kind = Kind::Command;
    std::string name;  // the cvar, for `Cvar`
    std::string value;
    friend bool operator==(const RotationAction&, const RotationAction&) = default;
};

// The result of one step over the rotation text: either a map name or the
// warning that forces a restart instead.
struct RotationAdvance {
    std::vector<std::string> unknown_keywords;
    std::vector<RotationAction> actions;
    std::optional<std::string> gametype;
    std::optional<std::string> map;
    std::string error;  // set exactly when `map` is none
};

// Reads words off the front of `current` up to the first map (an empty
// remainder starts over from `rotation`, also when it holds no word).
// "map" and "gametype" (any case) take the next word; so do `keywords`;
// every other word is unknown.
RotationAdvance advance_map_rotation(std::string_view rotation, std::string& current,
                                     std::span<const RotationKeyword> keywords, bool backslash_escape);

}  // namespace brov::engine
