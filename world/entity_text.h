#pragma once
// A map's entity text cut into entities and key/value pairs, the three-number
// vector reader, and the small readers that pull positions, angles, inline
// models and boxes out of one entity's keys.
//
// The grammar has no errors: the text is cut at every "{" (the piece before
// the first is dropped, and every later piece is an entity, an empty last one
// included); an entity's body ends at its first "}"; each line of the body
// (line feeds, a carriage return before one dropped) is read by
// `keyvalue_line_parse`, and only the first pair of a line counts. Anything
// else is skipped. All key comparisons here are exact (bytes, case kept).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "world/collision/trace.h"

namespace brov::world {

// One entity's pairs in line order; a repeated key occurs once per line.
struct SpawnArgs {
    std::vector<std::pair<std::string, std::string>> pairs;

    // The value of the first pair whose key is exactly `key`, or null.
    const std::string* first(std::string_view key) const;
};

// The value of the last pair whose key equals `key` ignoring ASCII case, or
// null.
const std::string* spawn_arg(const SpawnArgs& args, std::string_view key);
// The value of the first pair whose key is exactly `key`, or null.
const std::string* spawn_arg_exact(const SpawnArgs& args, std::string_view key);

// One entity's pairs keyed exactly; of a repeated key the last line wins.
using EntityKeyMap = ExactNameTable<std::string>;

struct SpawnBox {
    math::Vec3 mins{};
    math::Vec3 maxs{};
};

// Inline model bounds, one per model in model order.
using InlineModelBoxes = std::pair<math::Vec3, math::Vec3>;

std::vector<SpawnArgs> split_entity_blocks(std::string_view text);
std::vector<EntityKeyMap> parse_entity_string(std::string_view text);

// The first three words of `value` (split at White_Space), each a whole
// single-precision number (`parse_float_strict`); words after the third are
// ignored. None when there are fewer than three or one does not parse.
std::optional<math::Vec3> parse_vec3(std::string_view value);

// The number after "*" of an inline model name: an unsigned decimal, with an
// optional "+", that fits in 64 bits. None for anything else.
std::optional<std::uint64_t> parse_inline_model_number(std::string_view model);

// The entity's box: with a "model" starting with "*", origin + that inline
// model's bounds (none when the number does not parse or is not below
// `model_bounds.size()`; no radius is tried); otherwise the cylinder box of
// "radius" and "height" from the origin. None without a parsable "origin".
std::optional<SpawnBox> entity_spawn_box(const SpawnArgs& args, std::span<const InlineModelBoxes> model_bounds);

struct ModelEntity {
    std::uint64_t model = 0;    // the inline model number
    std::uint32_t ordinal = 0;  // the caller's ordinal + 1
    math::Vec3 origin{};
    math::Vec3 angles{};
};

// A "script_brushmodel"'s model, origin and angles (each (0, 0, 0) when
// missing or not parsing); none unless "model" is "*" and a number.
std::optional<ModelEntity> read_model_entity(const SpawnArgs& args, std::uint32_t ordinal);

// The origins of the entities whose "script_gameobjectname" holds the word
// "bas" and whose "origin" parses, in entity order.
std::vector<math::Vec3> read_gameobject_origins(std::span<const EntityKeyMap> entities);

// `parse_vec3` of "origin"; none without the key.
std::optional<math::Vec3> entity_origin(const EntityKeyMap& entity);

// Walks `entities` from `*cursor`, leaving it after the entity returned: the
// next one whose "classname" passes `accept` and whose "origin" parses, with
// its angles ((0, 0, 0) when missing or not parsing). None at the end.
std::optional<std::pair<math::Vec3, math::Vec3>> read_entity_placements_cod2(
    std::span<const EntityKeyMap> entities, std::size_t* cursor, const std::function<bool(std::string_view)>& accept);

// The origin of the first "info_player_start" whose origin parses.
std::optional<math::Vec3> find_info_player_start(std::span<const EntityKeyMap> entities);

}  // namespace brov::world
