/*
 * Cuts a map's entity text into blocks of line pairs and derives positions, boxes and inline model
 * numbers from them. split_entity_blocks does the cutting and keeps repeated keys in line order;
 * parse_entity_string folds its result into one map per entity, so the two shapes can answer
 * differently for a repeated key. Readers of SpawnArgs take the first exact match, except
 * spawn_arg, while readers of EntityKeyMap see the last line. Missing or malformed input ends as a
 * null pointer, an empty optional, a zero vector or a skipped entity.
 */
#include "world/entity_text.h"

#include <algorithm>

#include "base/command_text.h"

namespace brov::world {

namespace {

const std::string* find_key(const EntityKeyMap& entity, std::string_view key) { return find_exact(entity, key); }

// All or nothing: "5 x 7" gives (0, 0, 0) and not (5, 0, 0), because parse_vec3 hands back no
// partial vector.
math::Vec3 vec3_or_zero(const std::string* value) {
    if (!value) return {0, 0, 0};
    return parse_vec3(*value).value_or(math::Vec3{0, 0, 0});
}

}  // namespace

// The result points into `pairs`, so it must not be used after pairs are added or removed.
const std::string* SpawnArgs::first(std::string_view key) const {
    for (const auto& [k, v] : pairs) {
        if (k == key) return &v;
    }
    return nullptr;
}

const std::string* spawn_arg(const SpawnArgs& args, std::string_view key) {
    // Walking from the back makes the first hit the last matching line: with wait=1 followed by
    // WAIT=2, looking up "wait" gives "2".
    for (auto it = args.pairs.rbegin(); it != args.pairs.rend(); ++it) {
        if (equal_folded(it->first, key)) return &it->second;
    }
    return nullptr;
}

const std::string* spawn_arg_exact(const SpawnArgs& args, std::string_view key) { return args.first(key); }

std::vector<SpawnArgs> split_entity_blocks(std::string_view text) {
    std::vector<SpawnArgs> out;
    std::size_t open = text.find('{');
    while (open != std::string_view::npos) {
        const std::size_t next = text.find('{', open + 1);
        std::string_view piece =
            text.substr(open + 1, next == std::string_view::npos ? std::string_view::npos : next - open - 1);
        // The piece already stops at the next "{", so an unclosed body ends there; without a "}"
        // the whole piece is the body.
        piece = piece.substr(0, piece.find('}'));
        SpawnArgs args;
        while (!piece.empty()) {
            const std::size_t lf = piece.find('\n');
            std::string_view line = piece.substr(0, lf);
            // Only a line that ended in a line feed loses its carriage return; the last line of a
            // body goes to the parser as it is.
            if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (auto pair = keyvalue_line_parse(line)) args.pairs.push_back(std::move(*pair));
            if (lf == std::string_view::npos) break;
            piece.remove_prefix(lf + 1);
        }
        out.push_back(std::move(args));
        open = next;
    }
    return out;
}

std::vector<EntityKeyMap> parse_entity_string(std::string_view text) {
    std::vector<SpawnArgs> blocks = split_entity_blocks(text);
    std::vector<EntityKeyMap> out;
    out.reserve(blocks.size());
    for (SpawnArgs& block : blocks) {
        EntityKeyMap map;
        // The keys and values are moved out, which is fine because `blocks` is local; a later line
        // overwrites an earlier one with the same key.
        for (auto& [k, v] : block.pairs) map.insert_or_assign(std::move(k), std::move(v));
        out.push_back(std::move(map));
    }
    return out;
}

std::optional<math::Vec3> parse_vec3(std::string_view value) {
    const std::vector<std::string_view> words = split_white_space(value);
    if (words.size() < 3) return std::nullopt;
    math::Vec3 v{};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto f = parse_float_strict(words[i]);
        if (!f) return std::nullopt;
        v[i] = *f;
    }
    return v;
}

std::optional<std::uint64_t> parse_inline_model_number(std::string_view model) {
    // The emptiness test must come first, since model[0] on an empty view is undefined.
    if (model.empty() || model[0] != '*') return std::nullopt;
    return parse_u64_digits(model.substr(1), true);
}

std::optional<SpawnBox> entity_spawn_box(const SpawnArgs& args, std::span<const InlineModelBoxes> model_bounds) {
    const std::string* origin_text = args.first("origin");
    if (!origin_text) return std::nullopt;
    const auto origin = parse_vec3(*origin_text);
    if (!origin) return std::nullopt;
    const math::Vec3& o = *origin;
    const std::string* model = args.first("model");
    // Once the model starts with "*", this branch returns in every case, so a bad number never
    // reaches the radius and height below.
    if (model && !model->empty() && (*model)[0] == '*') {
        const auto n = parse_inline_model_number(*model);
        if (!n || *n >= model_bounds.size()) return std::nullopt;
        const auto& [mins, maxs] = model_bounds[*n];
        return SpawnBox{{o[0] + mins[0], o[1] + mins[1], o[2] + mins[2]}, {o[0] + maxs[0], o[1] + maxs[1], o[2] + maxs[2]}};
    }
    const std::string* radius_text = args.first("radius");
    const std::string* height_text = args.first("height");
    if (!radius_text || !height_text) return std::nullopt;
    const auto radius = parse_float_strict(*radius_text);
    const auto height = parse_float_strict(*height_text);
    if (!radius || !height) return std::nullopt;
    const float r = *radius;
    // The origin is the centre of the cylinder's base: the radius widens x and y both ways, the
    // height only raises the top.
    return SpawnBox{{o[0] - r, o[1] - r, o[2]}, {o[0] + r, o[1] + r, o[2] + *height}};
}

// Only "model" decides whether there is a result; "classname" is not looked at, and a bad origin
// or angles falls back to zero.
std::optional<ModelEntity> read_model_entity(const SpawnArgs& args, std::uint32_t ordinal) {
    const std::string* model = args.first("model");
    if (!model) return std::nullopt;
    const auto n = parse_inline_model_number(*model);
    if (!n) return std::nullopt;
    return ModelEntity{*n, ordinal + 1, vec3_or_zero(args.first("origin")), vec3_or_zero(args.first("angles"))};
}

std::vector<math::Vec3> read_gameobject_origins(std::span<const EntityKeyMap> entities) {
    std::vector<math::Vec3> out;
    for (const EntityKeyMap& e : entities) {
        const std::string* names = find_key(e, "script_gameobjectname");
        if (!names) continue;
        const auto words = split_white_space(*names);
        // Whole words are compared, so "dm bas" matches and "base" does not.
        if (std::find(words.begin(), words.end(), std::string_view("bas")) == words.end()) continue;
        if (const auto origin = entity_origin(e)) out.push_back(*origin);
    }
    return out;
}

std::optional<math::Vec3> entity_origin(const EntityKeyMap& entity) {
    const std::string* origin = find_key(entity, "origin");
    if (!origin) return std::nullopt;
    return parse_vec3(*origin);
}

std::optional<std::pair<math::Vec3, math::Vec3>> read_entity_placements_cod2(
    std::span<const EntityKeyMap> entities, std::size_t* cursor, const std::function<bool(std::string_view)>& accept) {
    while (*cursor < entities.size()) {
        // The cursor moves before any check, so a rejected entity is not visited again, and once
        // it reaches the end further calls give none.
        const EntityKeyMap& e = entities[(*cursor)++];
        const std::string* classname = find_key(e, "classname");
        if (!classname || !accept(*classname)) continue;
        const auto origin = entity_origin(e);
        if (!origin) continue;
        return std::make_pair(*origin, vec3_or_zero(find_key(e, "angles")));
    }
    return std::nullopt;
}

std::optional<math::Vec3> find_info_player_start(std::span<const EntityKeyMap> entities) {
    for (const EntityKeyMap& e : entities) {
        const std::string* classname = find_key(e, "classname");
        if (!classname || *classname != "info_player_start") continue;
        // A start with an unusable origin does not end the search; a later one can still answer.
        if (const auto origin = entity_origin(e)) return origin;
    }
    return std::nullopt;
}

}  // namespace brov::world
