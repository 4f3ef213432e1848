#include "cod1/net/entity_bounds.h"

#include <cmath>

#include "net/entity_core_fields.h"

namespace brov::cod1 {

namespace {
constexpr std::uint32_t BRUSH_MODEL_SOLID = 0xFFFFFF;
}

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
    const auto etype =
        static_cast<std::int32_t>(net::netfield_get_core(set, entity_words, net::EntityCoreField::EType));
    math::Vec3 origin{};
    math::Vec3 angles{};
    if (etype == 5 || etype == 8) {
        origin = net::evaluate_trajectory(net::read_trajectory_fields(set, entity_words, "pos"), time);
        angles = evaluate_trajectory(read_trajectory_fields(set, entity_words, "apos"), time);
    } else {
        const auto pos = net::netfield_get_pos_base(set, entity_words);
        const auto apos = net::netfield_get_apos_base(set, entity_words);
        for (int i = 0; i < 3; ++i) {
            origin[i] = net::word_to_float(pos[i]);
            angles[i] = net::word_to_float(apos[i]);
        }
    }
    const bool brush = net::netfield_get_core(set, entity_words, net::EntityCoreField::Solid) == BRUSH_MODEL_SOLID;
    const std::uint32_t index = net::netfield_get_core(set, entity_words, net::EntityCoreField::Index);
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
    result.leafs = world.collect_box_leafs(result.absmin, result.absmax);
}

}  // namespace brov::cod1
