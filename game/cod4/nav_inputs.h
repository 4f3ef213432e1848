#pragma once
// What a CoD4 level start hands the navigation job besides the map: the
// map's script brush models as an extra input, with the key text that keeps
// graphs built with them apart from graphs built without them in the
// navigation cache, and the ledge probe that finds where a player who walks
// off an edge lands.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/cod4/nav_probe.h"
#include "math/vec3.h"
#include "nav/move_probe.h"
#include "nav/phases.h"
#include "world/collision/world.h"
#include "world/entity_text.h"

namespace brov::game::cod4 {

// A "script_brushmodel" of the map: its inline model, its position in the
// entity list plus 1, its origin and angles.
using BrushModelEntity = world::ModelEntity;

// The script brush models of `entities`, in entity order: an entity counts
// when its first "classname" is exactly "script_brushmodel" and its "model"
// is "*" and a number.
std::vector<BrushModelEntity> brush_model_entities(std::span<const world::SpawnArgs> entities);

// The extra navigation input, shared with the navigation job: the CoD4
// move probe.
struct NavBrushInput final : nav::MoveProbe {
    std::vector<BrushModelEntity> brush_models;
    std::string key_text;  // "cod4 " and 16 lower-case hex digits
    nav::MoveParams params;
    std::shared_ptr<const world::CollisionWorld> world;
    ProbeMoveHooks hooks;

    // Moves a probe body one command with the CoD4 player movement.
    void probe_move(nav::ProbeBody& body, std::array<std::int32_t, 3>& delta_angles,
                    nav::ProbeStateCache& cache, std::int32_t previous_time,
                    const nav::ProbeCmd& cmd) const override;
    // The same: the input holds its world and brush models, and the CoD4
    // move takes its speeds from its settings, not from a walk's weapon.
    void probe_move_in(const nav::ProbeInputs& inputs, nav::ProbeBody& body,
                       std::array<std::int32_t, 3>& delta_angles, nav::ProbeStateCache& cache,
                       std::int32_t previous_time, const nav::ProbeCmd& cmd) const override;
    // None: the CoD4 probe move reads no weapon.
    nav::ProbeWeapon speed_weapon(const std::string& move_speed_scale) const override;
    // The box of the body's stance (the step writes the stance from the
    // move's view height, whose box it traces with).
    nav::ProbeBox player_box(const nav::ProbeBody& body, const nav::ProbeStateCache& cache) const override;
    std::string key() const override { return key_text; }
};

// The text `nav_brush_input` hashes for its key: every parameter, then
// every value of every brush model.
std::string nav_input_text(const nav::MoveParams& params, std::span<const BrushModelEntity> brush_models);

std::unique_ptr<NavBrushInput> nav_brush_input(std::shared_ptr<const world::CollisionWorld> world,
                                               const nav::MoveParams& params,
                                               std::vector<BrushModelEntity> brush_models,
                                               ProbeMoveHooks hooks = {});

// The simulated walk forward off `start` along `yaw` (degrees) with a box
// of `half_width`; `yaw_units` is the yaw as a usercmd angle. The landing
// point, or none when the walker does not come to rest on ground.
using DropProbe = std::function<std::optional<math::Vec3>(
    const math::Vec3& start, float yaw, float half_width, const world::CollisionWorld& world,
    const nav::MoveParams& params, std::int32_t yaw_units)>;

// A yaw in degrees as a usercmd angle: Y × 182.04445 + 0.5 truncated toward
// zero (saturating, NaN 0).
std::int32_t yaw_to_usercmd_angle(float yaw);

// The ledge probe the graph builder calls.
struct NavLedgeProbe {
    std::shared_ptr<const world::CollisionWorld> world;
    nav::MoveParams params;
    DropProbe drop;
};

// Where a walk off `start` along `yaw` lands: the first landing, when a
// second walk straight towards it lands within 16 units across and 18 up or
// down of it; else none. None while the probe switch is off.
std::optional<math::Vec3> nav_ledge_probe(const NavLedgeProbe& probe, const math::Vec3& start, float yaw);
// The same, releasing the probe's world after the call.
std::optional<math::Vec3> nav_ledge_probe_once(NavLedgeProbe probe, const math::Vec3& start, float yaw);

// The ledge probe as the graph build's mantle source: a mantle's end is
// where the probe lands, with the probe's parameters and drop walk in the
// build's world (the probe's own world is not read).
class NavLedgeMantles final : public nav::MantleSource {
public:
    explicit NavLedgeMantles(NavLedgeProbe probe) : probe_(std::move(probe)) {}
    std::optional<math::Vec3> mantle_end(const world::CollisionWorld& world, const math::Vec3& start,
                                         float yaw_degrees) const override;

private:
    NavLedgeProbe probe_;
};

}  // namespace brov::game::cod4
