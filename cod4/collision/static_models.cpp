/*
 * Turns clip map records into placed shapes in one pass: a record is checked, its model index is
 * resolved to a model, and position, axis rows and bounds are read from its raw bytes. Surfaces
 * are cached per map model index for the length of one call, so the returned shapes end up as
 * their owners. The first bad record ends the conversion with an error and no shapes.
 */
#include "cod4/collision/static_models.h"

#include <optional>
#include <string_view>

#include "base/byte_cursor.h"

namespace brov::cod4::collision {

namespace {

// Returns a reference into the caller's vectors, so nothing is copied and the result lives no
// longer than they do. Null zones are skipped.
const assets::model::XModel& placeholder_target(const assets::model::XModel& model,
                                                std::span<const std::vector<assets::model::XModel>* const> others) {
    const std::string_view name = model.name;
    if (name.empty() || name.front() != ',') return model;
    const std::string_view wanted = name.substr(1);
    for (const std::vector<assets::model::XModel>* zone : others) {
        if (zone == nullptr) continue;
        for (const assets::model::XModel& candidate : *zone) {
            if (candidate.name == wanted) return candidate;
        }
    }
    return model;
}

math::Vec3 static_vec3(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return {ByteCursor::load_f32(bytes.data() + at), ByteCursor::load_f32(bytes.data() + at + 4),
            ByteCursor::load_f32(bytes.data() + at + 8)};
}

}  // namespace

CollSurfaces coll_surfaces_of(const assets::model::XModel& model) {
    CollSurfaces parts;
    parts.reserve(model.coll_surfaces.size());
    for (const assets::model::XModelCollSurface& s : model.coll_surfaces) {
        parts.push_back({s.triangles, s.mins, s.maxs, static_cast<std::int32_t>(s.value), s.contents, s.surface_flags});
    }
    return parts;
}

Result<std::vector<StaticModelShape>> convert_static_models(
    std::span<const assets::model::XModel> map_models,
    std::span<const std::vector<assets::model::XModel>* const> other_zones,
    std::span<const assets::world::ClipMapStaticModel> records) {
    std::vector<std::shared_ptr<const CollSurfaces>> cache(map_models.size());
    std::vector<StaticModelShape> shapes;
    shapes.reserve(records.size());
    for (std::size_t k = 0; k < records.size(); ++k) {
        const assets::world::ClipMapStaticModel& record = records[k];
        if (!record.model || *record.model >= map_models.size()) {
            return make_error("static model {} has no xmodel", k);
        }
        // The furthest read below is the float at 68 + 8, which ends at byte 80, so this one check
        // covers every fixed offset.
        if (record.bytes.size() < STATIC_MODEL_RECORD_BYTES) {
            return make_error("static model {}: {} bytes", k, record.bytes.size());
        }
        const assets::model::XModel& model = placeholder_target(map_models[*record.model], other_zones);
        // The key is the record's index, not the resolved model: two map models that resolve to
        // the same outside model get a copy each.
        std::shared_ptr<const CollSurfaces>& slot = cache[*record.model];
        if (!slot) slot = std::make_shared<const CollSurfaces>(coll_surfaces_of(model));
        StaticModelShape shape;
        shape.surfaces = slot;
        shape.origin = static_vec3(record.bytes, 8);
        // The rows start at 20, 32 and 44; the last ends at 56, where the bounds begin.
        for (std::size_t row = 0; row < 3; ++row) shape.axis[row] = static_vec3(record.bytes, 20 + 12 * row);
        shape.abs_mins = static_vec3(record.bytes, 56);
        shape.abs_maxs = static_vec3(record.bytes, 68);
        // Contents and the skip flag come from the resolved model, so a placeholder's own values
        // count only when nothing replaced it.
        shape.contents = model.contents;
        shape.skip = (model.flags & 0x80) != 0;
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

}  // namespace brov::cod4::collision
