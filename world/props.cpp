/*
 * Turns the misc_model entities of a map into collision. The entity text is parsed into
 * placements, and each distinct model name is loaded once into a table shared by the placements.
 * From that set come three forms: partitions shared between placements of one model, triangles
 * baked into world space, or one box per solid placement. A failed load stays in the table as a
 * null model, which the consumers skip, while a name absent from the table is an internal error.
 * The props-only world takes the baked triangles and swaps the thread's asset source while it
 * works.
 */
#include "world/props.h"

#include <algorithm>
#include <cmath>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "math/math.h"
#include "math/quat.h"
#include "world/collision/build.h"
#include "world/collision/soup.h"
#include "world/xmodel_load.h"

namespace brov::world {

namespace {

constexpr const char* PROPS_LOG_TARGET = "brov_common::props";

// Returns a pointer into the map, or null when the key is absent. The pointer belongs to the map,
// so it must be used before the map is moved away.
const std::string* key_of(const EntityKeyMap& keys, std::string_view key) {
    const auto it = keys.find(key);
    return it == keys.end() ? nullptr : &it->second;
}

// A missing key and text that is not a number both give nullopt, so callers treat them alike.
// White space is trimmed first because the strict parser takes the whole text: " 90 " reads as 90.
std::optional<float> one_number(const std::string* value) {
    if (value == nullptr) return std::nullopt;
    return parse_float_strict(trim_white_space(*value));
}

// Negative factors pass and mirror the model. Zero would flatten it, and NaN or infinity would
// spread into all its coordinates.
bool usable_scale(float v) { return std::isfinite(v) && v != 0.0f; }

// NaN needs its own test: comparisons with it are false, so std::max and std::min called in this
// order would hand it through unchanged.
float clamp_unit(float v) {
    if (std::isnan(v)) return 0.0f;
    return std::min(std::max(v, 0.0f), 1.0f);
}

// Tells two cases apart: a null pointer in the table means the load failed and the caller skips
// the placement, while a missing entry means the set was not filled by the rules of
// read_misc_models. The reference points into the set.
const std::shared_ptr<const world::XModelV14>& model_of(const PropSet& set, const std::string& name) {
    const auto it = set.models.find(name);
    if (it == set.models.end()) internal_error("no entry found for key");
    return it->second;
}

// Moves a model-space point into the world. The axis rows already carry the scale, so it must not
// be applied again here. With origin {1, 2, 3} and a first row of {2, 0, 0}, the point {8, 0, 0}
// lands on {17, 2, 3}.
math::Vec3 place(const PropPlacement& p, const std::array<math::Vec3, 3>& axis, const math::Vec3& v) {
    math::Vec3 out{};
    for (int i = 0; i < 3; ++i) out[i] = ((p.origin[i] + v[0] * axis[0][i]) + v[1] * axis[1][i]) + v[2] * axis[2][i];
    return out;
}

}  // namespace

std::vector<PropPlacement> parse_misc_models(std::string_view entity_string) {
    std::vector<PropPlacement> out;
    // Taken by non-const reference because the key map is moved into the placement at the end of
    // the loop.
    for (EntityKeyMap& keys : parse_entity_string(entity_string)) {
        const std::string* classname = key_of(keys, "classname");
        const std::string* model_value = key_of(keys, "model");
        // An entity of another class, or a misc_model without a model key, is passed over
        // silently. A model key with an unusable value gets the warning below.
        if (classname == nullptr || *classname != "misc_model" || model_value == nullptr) continue;
        std::string model = *model_value;
        // Must come before the prefix test, so that "xmodel\prop_barrel" is accepted, and so that
        // both spellings give the same name and share one load.
        std::replace(model.begin(), model.end(), '\\', '/');
        if (model.size() < 7 || model.compare(0, 7, "xmodel/") != 0) {
            log::warn(PROPS_LOG_TARGET, "misc_model references non-xmodel '{}', skipping it", model);
            continue;
        }
        PropPlacement p;
        p.model = model.substr(7);
        // An origin that does not parse leaves the prop at the world origin instead of dropping
        // it.
        if (const std::string* v = key_of(keys, "origin")) p.origin = parse_vec3(*v).value_or(math::Vec3{});
        std::optional<math::Vec3> angles;
        if (const std::string* v = key_of(keys, "angles")) angles = parse_vec3(*v);
        // A readable "angles" wins over "angle". The single number is used as yaw when "angles" is
        // missing or does not parse: "bad" with an angle of 45 gives {0, 45, 0}.
        if (angles) {
            p.angles = *angles;
        } else if (const auto yaw = one_number(key_of(keys, "angle"))) {
            p.angles = {0.0f, *yaw, 0.0f};
        }
        float u = 1.0f;
        if (const auto s = one_number(key_of(keys, "modelscale")); s && usable_scale(*s)) u = *s;
        p.scale = {u, u, u};
        if (const std::string* v = key_of(keys, "modelscale_vec")) {
            if (const auto vec = parse_vec3(*v)) {
                // The vector replaces the uniform scale, and an unusable component falls back to
                // 1, not to modelscale: 3 with "2 0 3" gives {2, 1, 3}. A vector that does not
                // parse as a whole leaves {3, 3, 3}.
                for (int i = 0; i < 3; ++i) p.scale[i] = usable_scale((*vec)[i]) ? (*vec)[i] : 1.0f;
            }
        }
        if (const std::string* v = key_of(keys, "lightingprecalc")) {
            if (const auto vec = parse_vec3(*v)) {
                for (int i = 0; i < 3; ++i) p.lighting[i] = clamp_unit((*vec)[i]);
            }
        }
        // Kept last, since the pointers from key_of above refer into this map.
        p.entity_keys = std::move(keys);
        out.push_back(std::move(p));
    }
    return out;
}

PropSet read_misc_models(const fs::AssetSource& source, std::string_view entity_string) {
    PropSet set;
    set.placements = parse_misc_models(entity_string);
    std::vector<std::string> names;
    for (const PropPlacement& p : set.placements) {
        // Collects names in the order of first use without repeats, so a model placed many times
        // is requested once.
        if (std::find(names.begin(), names.end(), p.model) == names.end()) names.push_back(p.model);
    }
    std::vector<fs::XModelResult> loaded = load_models(names, source);
    // The loop below pairs results with names by index, so a different count would attach models
    // to the wrong names.
    if (loaded.size() != names.size()) internal_error("model loads gave a result per name");
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (loaded[i]) {
            set.models.emplace(names[i], std::move(*loaded[i]));
        } else {
            log::warn(PROPS_LOG_TARGET, "prop {}: {:#}, skipping its placements", names[i], loaded[i].error());
            // The null entry keeps the rule that each placement's name can be found, which
            // model_of depends on.
            set.models.emplace(names[i], nullptr);
        }
    }
    return set;
}

// Builds the rotation from pitch, yaw and roll in degrees, in that order, and scales each row by
// its own factor. The scale therefore acts along the model's axes before it is turned: yaw 90 with
// scale {2, 1, 1} gives a forward row of about {0, 2, 0}, so the long side lies along world y.
// Positive pitch tips forward downwards, hence the -sp.
std::array<math::Vec3, 3> prop_placement_axis(const math::Vec3& angles, const math::Vec3& scale) {
    float sp = 0, cp = 0, sy = 0, cy = 0, sr = 0, cr = 0;
    math::sincosf(angles[0] * 0.017453292f, sp, cp);
    math::sincosf(angles[1] * 0.017453292f, sy, cy);
    math::sincosf(angles[2] * 0.017453292f, sr, cr);
    const math::Vec3 forward{cp * cy, cp * sy, -sp};
    const math::Vec3 left{sr * sp * cy - cr * sy, sr * sp * sy + cr * cy, sr * cp};
    const math::Vec3 up{cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp};
    std::array<math::Vec3, 3> axis{};
    for (int i = 0; i < 3; ++i) {
        axis[0][i] = forward[i] * scale[0];
        axis[1][i] = left[i] * scale[1];
        axis[2][i] = up[i] * scale[2];
    }
    return axis;
}

// Makes one partition for each surface with non-zero contents, holding a half-open range into the
// triangle list. The ranges count from the start of this model's own list, and load_static_props
// shifts them when it joins several models.
PropCollisionLists build_prop_collision(const world::XModelV14& model) {
    PropCollisionLists out;
    for (const ModelCollisionSurface& surface : model.collision) {
        if (surface.contents == 0) continue;
        StaticPartition part;
        part.first_triangle = out.triangles.size();
        for (const CollisionTriangle& t : surface.triangles)
            out.triangles.push_back({{t.p0, t.p1, t.p2}, surface.contents, surface.flags});
        part.end_triangle = out.triangles.size();
        // A bone index past the model's bones is accepted and treated as an identity frame.
        if (surface.bone < model.bones.size()) {
            const ModelBone& bone = model.bones[surface.bone];
            part.rotation = math::quat_conjugate(bone.world_rotation);
            // Stores the inverse of the bone's frame. Since conj(q) * (p - t) equals conj(q) * p -
            // conj(q) * t, the translation is the rotated bone position, negated. A bone at {10,
            // 0, 0} turned 90 degrees about z gives {0, 10, 0}.
            const math::Vec3 r = math::rotate_by_quat(part.rotation, bone.world_translation);
            part.translation = {-r[0], -r[1], -r[2]};
        } else {
            // Negative zeros are what negating the vector part of the identity quaternion gives,
            // so this matches the conjugate taken in the other branch down to the sign bits.
            part.rotation = {-0.0f, -0.0f, -0.0f, 1.0f};
            part.translation = {0.0f, 0.0f, 0.0f};
        }
        part.mins = surface.mins;
        part.maxs = surface.maxs;
        out.partitions.push_back(part);
    }
    return out;
}

StaticCollisionSet load_static_props(const PropSet& set) {
    StaticCollisionSet out;
    // Maps a model name to its half-open range of partitions in the output, so further placements
    // of that model reuse the range and add no triangles.
    ExactNameTable<std::pair<std::uint64_t, std::uint64_t>> cache;
    for (const PropPlacement& p : set.placements) {
        const std::shared_ptr<const world::XModelV14>& model = model_of(set, p.model);
        if (!model) continue;
        auto it = cache.find(p.model);
        if (it == cache.end()) {
            PropCollisionLists lists = build_prop_collision(*model);
            // Both starts must be read before the lists are appended. With 100 triangles already
            // present, a partition covering 0 to 2 becomes 100 to 102.
            const std::uint64_t base = out.static_triangles.size();
            const std::uint64_t first = out.static_partitions.size();
            out.static_triangles.insert(out.static_triangles.end(), lists.triangles.begin(), lists.triangles.end());
            for (StaticPartition part : lists.partitions) {
                part.first_triangle += base;
                part.end_triangle += base;
                out.static_partitions.push_back(part);
            }
            it = cache.emplace(p.model, std::make_pair(first, static_cast<std::uint64_t>(out.static_partitions.size())))
                     .first;
        }
        const auto [first, end] = it->second;
        // A model without solid surfaces is cached with an empty range, so it is built once and
        // its placements are left out here.
        if (first == end) continue;
        out.static_models.push_back({first, end, p.origin, prop_placement_axis(p.angles, p.scale)});
    }
    std::size_t colliding_models = 0;
    for (const auto& entry : cache) colliding_models += entry.second.first != entry.second.second ? 1 : 0;
    log::info(PROPS_LOG_TARGET, "props: {}/{} placements collide, {} triangles in {} models", out.static_models.size(),
              set.placements.size(), out.static_triangles.size(), colliding_models);
    return out;
}

// Writes the triangles of each placement out in full in world space, so nothing is shared and a
// model placed twice contributes twice.
std::vector<StaticTriangle> prop_world_triangles(const PropSet& set) {
    std::vector<StaticTriangle> out;
    std::size_t colliding = 0;
    for (const PropPlacement& p : set.placements) {
        const std::shared_ptr<const world::XModelV14>& model = model_of(set, p.model);
        if (!model) continue;
        const auto axis = prop_placement_axis(p.angles, p.scale);
        const std::size_t before = out.size();
        for (const ModelCollisionSurface& surface : model->collision) {
            if (surface.contents == 0) continue;
            for (const CollisionTriangle& t : surface.triangles) {
                out.push_back({{place(p, axis, t.p0), place(p, axis, t.p1), place(p, axis, t.p2)}, surface.contents,
                               surface.flags});
            }
        }
        if (out.size() > before) ++colliding;
    }
    log::info(PROPS_LOG_TARGET, "props: {}/{} placements collide, {} triangles", colliding, set.placements.size(),
              out.size());
    return out;
}

std::vector<PropBox> place_static_prop_models(const PropSet& set) {
    std::vector<PropBox> out;
    for (const PropPlacement& p : set.placements) {
        const std::shared_ptr<const world::XModelV14>& model = model_of(set, p.model);
        if (!model) continue;
        std::uint32_t contents = 0;
        for (const ModelCollisionSurface& s : model->collision) contents |= s.contents;
        // Tests the combined contents of all surfaces. The mask leaves out bits 0x20000000, 0x8000
        // and 0x4, so a model carrying none but those gets no box, although load_static_props
        // still makes it collide.
        if ((contents & 0xDFFF7FFBu) == 0) continue;
        // Unit scale here, because the corners are scaled below and would otherwise be scaled
        // twice.
        const auto rows = prop_placement_axis(p.angles, math::Vec3{1.0f, 1.0f, 1.0f});
        PropBox box;
        bool first = true;
        for (const ModelCollisionSurface& s : model->collision) {
            for (int corner = 0; corner < 8; ++corner) {
                // The three low bits of corner pick maxs or mins for x, y and z; corner 5 takes
                // maxs x, mins y and maxs z. Going through all eight corners keeps the result
                // right when rotation or a negative scale swaps which corner is lowest.
                math::Vec3 c{(corner & 1) ? s.maxs[0] : s.mins[0], (corner & 2) ? s.maxs[1] : s.mins[1],
                         (corner & 4) ? s.maxs[2] : s.mins[2]};
                for (int i = 0; i < 3; ++i) c[i] *= p.scale[i];
                math::Vec3 w{};
                for (int i = 0; i < 3; ++i) w[i] = (c[0] * rows[0][i] + c[1] * rows[1][i]) + c[2] * rows[2][i];
                for (int i = 0; i < 3; ++i) {
                    // The first corner seeds the box. Starting from the zeroed box would stretch
                    // it to include the model's origin. Non-zero contents imply at least one
                    // surface, so a seed exists.
                    if (first || w[i] < box.mins[i]) box.mins[i] = w[i];
                    if (first || w[i] > box.maxs[i]) box.maxs[i] = w[i];
                }
                first = false;
            }
        }
        for (int i = 0; i < 3; ++i) {
            box.mins[i] += p.origin[i];
            box.maxs[i] += p.origin[i];
        }
        out.push_back(box);
    }
    return out;
}

std::vector<PropBox> read_props_for_script(const fs::AssetSource& source, std::string_view entity_string) {
    return place_static_prop_models(read_misc_models(source, entity_string));
}

std::vector<StaticTriangle> read_props_triangles(const fs::AssetSource& source, std::string_view entity_string) {
    return prop_world_triangles(read_misc_models(source, entity_string));
}

std::optional<CollisionWorld> build_props_collision(const std::shared_ptr<const fs::AssetSource>& source,
                                                    std::string_view entity_string) {
    // Checked before the swap below, so a null source leaves the thread's source untouched.
    if (!source) internal_error("props collision without an asset source");
    // Put the caller's source back however this scope ends.
    struct Restore {
        // Holds the source that was installed before. The destructor also runs on an exception or
        // the early return, so the caller's source comes back on those paths too.
        std::shared_ptr<const fs::AssetSource> previous;
        ~Restore() { restore_thread_asset_source(std::move(previous)); }
    } restore{set_thread_asset_source(source)};
    const std::vector<StaticTriangle> triangles = read_props_triangles(*source, entity_string);
    if (triangles.empty()) return std::nullopt;
    std::optional<CollisionWorld> world;
    // An empty map record supplies no geometry of its own, so the world consists of the prop
    // triangles.
    world.emplace(build_collision_world_from_triangles(BspFileV59{}, triangles));
    return world;
}

}  // namespace brov::world
