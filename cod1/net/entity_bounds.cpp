#include "cod1/net/entity_bounds.h"

#include <cmath>
#include <optional>

#include "net/named_rows.h"

namespace brov::cod1 {

namespace {
constexpr std::uint32_t BRUSH_MODEL_SOLID = 0xFFFFFF;

// The fields the box is built from. None begins with "_union.", so each row
// found once is the first of its name, as a lookup by name finds it.
constexpr net::FieldNames<21> CORE_FIELDS{
    {"eType",          "solid",          "index",          "pos.trType",      "pos.trTime",
     "pos.trDuration", "pos.trBase[0]",  "pos.trBase[1]",  "pos.trBase[2]",   "pos.trDelta[0]",
     "pos.trDelta[1]", "pos.trDelta[2]", "apos.trType",    "apos.trTime",     "apos.trDuration",
     "apos.trBase[0]", "apos.trBase[1]", "apos.trBase[2]", "apos.trDelta[0]", "apos.trDelta[1]",
     "apos.trDelta[2]"}};
constexpr std::size_t CORE_POS = CORE_FIELDS.id("pos.trType");
constexpr std::size_t CORE_APOS = CORE_FIELDS.id("apos.trType");
// The base's place among a trajectory's nine members.
constexpr std::size_t TRAJECTORY_BASE = 3;
static_assert(CORE_FIELDS.id("pos.trBase[0]") == CORE_POS + TRAJECTORY_BASE);
static_assert(CORE_FIELDS.id("apos.trBase[0]") == CORE_APOS + TRAJECTORY_BASE);
static_assert(CORE_FIELDS.id("apos.trDelta[2]") == CORE_APOS + 8);

// The trajectory whose nine members start at list position `first`, each
// word taken as the netfield read by name gives it.
template <typename Word>
net::Trajectory trajectory_of(const Word& word, std::size_t first) {
    net::Trajectory tr;
    tr.trType = static_cast<net::TrajectoryType>(static_cast<std::int32_t>(word(first)));
    tr.trTime = static_cast<std::int32_t>(word(first + 1));
    tr.trDuration = static_cast<std::int32_t>(word(first + 2));
    for (std::size_t i = 0; i < 3; ++i) {
        tr.trBase[i] = net::word_to_float(word(first + TRAJECTORY_BASE + i));
        tr.trDelta[i] = net::word_to_float(word(first + 6 + i));
    }
    return tr;
}
}  // namespace

InlineModelBounds entity_type_box(std::int32_t etype) {
    switch (etype) {
    case 1:
    case 2: return {{-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, 70.0f}};
    case 8: return {};
    case 11: return {{-32.0f, -32.0f, 0.0f}, {32.0f, 32.0f, 56.0f}};
    default: return {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
    }
}

void read_entity_core_fields(EntityCore& result, const EntityWorldView& world, const net::Cod1NetfieldSet& set,
                             net::Words entity_words, std::int32_t time) {
    // Every state of every frame comes through here, so the rows are found
    // once for the whole list rather than once per field asked for.
    const net::NamedRows<CORE_FIELDS.size()> rows = net::named_rows<CORE_FIELDS>(set.entity);
    const auto word = [&](std::size_t id) -> std::uint32_t {
        const std::optional<std::size_t> row = rows.row(id);
        if (!row || *row >= entity_words.size()) return 0;
        return entity_words[*row];
    };
    const auto etype = static_cast<std::int32_t>(word(CORE_FIELDS.id("eType")));
    math::Vec3 origin{};
    math::Vec3 angles{};
    if (etype == 5 || etype == 8) {
        origin = net::evaluate_trajectory(trajectory_of(word, CORE_POS), time);
        angles = net::evaluate_trajectory(trajectory_of(word, CORE_APOS), time);
    } else {
        for (std::size_t i = 0; i < 3; ++i) {
            origin[i] = net::word_to_float(word(CORE_POS + TRAJECTORY_BASE + i));
            angles[i] = net::word_to_float(word(CORE_APOS + TRAJECTORY_BASE + i));
        }
    }
    const bool brush = word(CORE_FIELDS.id("solid")) == BRUSH_MODEL_SOLID;
    const std::uint32_t index = word(CORE_FIELDS.id("index"));
    entity_bounds_from_core(result, world, origin, angles, brush, index, entity_type_box(etype));
}

void entity_bounds_from_core(EntityCore& result, const EntityWorldView& world, const math::Vec3& origin,
                             const math::Vec3& angles, bool is_brush_model, std::uint32_t model_index,
                             const InlineModelBounds& type_box) {
    InlineModelBounds box = type_box;
    const auto models = world.inline_models();
    if (is_brush_model && model_index < models.size()) {
        box = models[model_index];
        // NaN angles count as rotated: only three exact zeros do not.
        if (!(angles[0] == 0.0f && angles[1] == 0.0f && angles[2] == 0.0f)) {
            const float x = std::max(std::fabs(box.mins[0]), std::fabs(box.maxs[0]));
            const float y = std::max(std::fabs(box.mins[1]), std::fabs(box.maxs[1]));
            const float z = std::max(std::fabs(box.mins[2]), std::fabs(box.maxs[2]));
            const float r = std::sqrt((x * x) + (y * y) + (z * z));
            box = {{-r, -r, -r}, {r, r, r}};
        }
    }
    for (int i = 0; i < 3; ++i) {
        result.absmin[i] = (origin[i] + box.mins[i]) - 1.0f;
        result.absmax[i] = (origin[i] + box.maxs[i]) + 1.0f;
    }
    world.collect_box_leafs_into(result.absmin, result.absmax, result.leafs);
}

}  // namespace brov::cod1
