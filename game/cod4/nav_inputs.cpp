/*
 * Collects a map's script brush models and packs them with the movement parameters, world and move
 * hooks into the input that navigation probes run on, under a key hashed from a text of the
 * parameters and models. It also tests ledge drops: a drop counts only if a second one, aimed
 * straight at the first landing, comes down close by. The public ledge functions differ in whose
 * world they use and share one check.
 */
#include "game/cod4/nav_inputs.h"

#include <cmath>
#include <fmt/format.h>

#include "base/float_text.h"
#include "base/hash.h"
#include "math/math.h"
#include "net/codec.h"

namespace brov::game::cod4 {
namespace {

// The result feeds the key's hash, so a change to the order or the separators changes every key
// that lists a brush model.
void append_vector(std::string& text, const math::Vec3& v) {
    text += float_text(v[0]);
    text += ' ';
    text += float_text(v[1]);
    text += ' ';
    text += float_text(v[2]);
}

}  // namespace

std::vector<BrushModelEntity> brush_model_entities(std::span<const world::SpawnArgs> entities) {
    std::vector<BrushModelEntity> out;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const std::string* classname = entities[i].first("classname");
        if (!classname || *classname != "script_brushmodel") continue;
        // The index passed is the position in the whole entity list, not among the brush models.
        // An entity that gives no record is skipped without shifting later indices.
        if (auto record = world::read_model_entity(entities[i], static_cast<std::uint32_t>(i))) {
            out.push_back(*record);
        }
    }
    return out;
}

void NavBrushInput::probe_move(nav::ProbeBody& body, std::array<std::int32_t, 3>& delta_angles,
                               nav::ProbeStateCache& cache, std::int32_t previous_time,
                               const nav::ProbeCmd& cmd) const {
    nav_probe_move_cod4(*this, body, delta_angles, cache, previous_time, cmd);
}

// The probe inputs passed in are ignored; the move runs on this object's own data.
void NavBrushInput::probe_move_in(const nav::ProbeInputs&, nav::ProbeBody& body,
                                  std::array<std::int32_t, 3>& delta_angles, nav::ProbeStateCache& cache,
                                  std::int32_t previous_time, const nav::ProbeCmd& cmd) const {
    probe_move(body, delta_angles, cache, previous_time, cmd);
}

nav::ProbeWeapon NavBrushInput::speed_weapon(const std::string&) const { return {}; }

nav::ProbeBox NavBrushInput::player_box(const nav::ProbeBody& body, const nav::ProbeStateCache&) const {
    return nav::stance_box(body);
}

// Models are written in list order, so the same models in another order give another text. An
// unset drop probe also differs from "off" here, though the ledge check treats the two alike.
std::string nav_input_text(const nav::MoveParams& params, std::span<const BrushModelEntity> brush_models) {
    std::string text = fmt::format("params {} {} {} {} {} {}", float_text(params.half_width),
                                   float_text(params.height), float_text(params.step_height),
                                   float_text(params.speed), float_text(params.gravity),
                                   params.drop_probe ? (*params.drop_probe ? "on" : "off") : "unset");
    text += " models";
    for (const BrushModelEntity& m : brush_models) {
        text += fmt::format(" [{} {} ", m.model, m.ordinal);
        append_vector(text, m.origin);
        text += ' ';
        append_vector(text, m.angles);
        text += ']';
    }
    return text;
}

std::unique_ptr<NavBrushInput> nav_brush_input(std::shared_ptr<const world::CollisionWorld> world,
                                               const nav::MoveParams& params,
                                               std::vector<BrushModelEntity> brush_models,
                                               ProbeMoveHooks hooks) {
    auto input = std::make_unique<NavBrushInput>();
    // The key must be made before the brush models are moved out below. It covers parameters and
    // models; the world and hooks do not enter it.
    input->key_text = fmt::format("cod4 {:016x}", hash_str_default(nav_input_text(params, brush_models)));
    input->brush_models = std::move(brush_models);
    input->params = params;
    input->world = std::move(world);
    input->hooks = std::move(hooks);
    return input;
}

// Scales degrees to 65536 steps a turn without wrapping: 90 gives 16384 and 360 gives 65536. The
// half is added before truncation whatever the sign.
std::int32_t yaw_to_usercmd_angle(float yaw) { return net::trunc_to_i32(yaw * 182.04445f + 0.5f); }

namespace {

std::optional<math::Vec3> nav_ledge_probe_in(const NavLedgeProbe& probe, const world::CollisionWorld& world,
                                             const math::Vec3& start, float yaw) {
    // An unset option counts as off, and an empty drop hook ends the check before it is called.
    if (!probe.params.drop_probe.value_or(false) || !probe.drop) return std::nullopt;
    const float half_width = probe.params.half_width;
    std::optional<math::Vec3> first =
        probe.drop(start, yaw, half_width, world, probe.params, yaw_to_usercmd_angle(yaw));
    if (!first) return std::nullopt;
    // The first drop may land off the given yaw, so the heading is taken again from start to
    // landing: one 30 along x and 30 along y gives 45 degrees.
    const float straight = math::atan2f((*first)[1] - start[1], (*first)[0] - start[0]) * 57.29578f;
    std::optional<math::Vec3> second =
        probe.drop(start, straight, half_width, world, probe.params, yaw_to_usercmd_angle(straight));
    if (!second) return std::nullopt;
    const float dx = (*second)[0] - (*first)[0];
    const float dy = (*second)[1] - (*first)[1];
    const float dz = (*second)[2] - (*first)[2];
    // Both limits are inclusive. Landings apart by (6, 8, 10) are 10 apart on the ground and 10 in
    // height, so the drop passes, and the first landing is the answer.
    if (std::sqrt(dx * dx + dy * dy) <= 16.0f && std::fabs(dz) <= 18.0f) return first;
    return std::nullopt;
}

}  // namespace

std::optional<math::Vec3> nav_ledge_probe(const NavLedgeProbe& probe, const math::Vec3& start, float yaw) {
    if (!probe.world) return std::nullopt;
    return nav_ledge_probe_in(probe, *probe.world, start, yaw);
}

// Uses the caller's world, not the one in the stored probe, so the null check above is not needed
// here.
std::optional<math::Vec3> NavLedgeMantles::mantle_end(const world::CollisionWorld& world, const math::Vec3& start,
                                                     float yaw_degrees) const {
    return nav_ledge_probe_in(probe_, world, start, yaw_degrees);
}

// The probe comes by value, so the reset clears this call's copy and leaves the caller's probe as
// it was.
std::optional<math::Vec3> nav_ledge_probe_once(NavLedgeProbe probe, const math::Vec3& start, float yaw) {
    std::optional<math::Vec3> landing = nav_ledge_probe(probe, start, yaw);
    probe.world.reset();
    return landing;
}

}  // namespace brov::game::cod4
