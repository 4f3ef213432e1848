#pragma once
// The probe that finds where a player would end after mantling over an
// obstacle ahead, for the CoD4 level preparation, and the navigation ledge
// walk run through it.

#include <cstdint>
#include <functional>
#include <optional>

#include "game/cod4/nav_inputs.h"
#include "game/cod4/nav_probe.h"
#include "game/cod4/player_state.h"
#include "math/vec3.h"
#include "world/collision/clip_world.h"

namespace brov::game::cod4 {

inline constexpr std::uint32_t MANTLE_PROBE_MASK = 0x1000000u;
inline constexpr std::uint32_t MANTLE_SURFACE_FLAGS = 0x6000000u;
inline constexpr std::int32_t MANTLE_JUMP_BUTTON = 0x400;
inline constexpr std::int32_t MANTLE_IN_PROGRESS = 0x4;

// The CoD4 player move the probe simulates with (the CoD4 movement's to
// give; tests give doubles).
class MantleMoveContext {
public:
    virtual ~MantleMoveContext() = default;
    // One move of `state` by `cmd`, as the mantle probe runs it.
    virtual void move(PlayerStateCod4& state, const UsercmdCod4& cmd) = 0;
    // Whether the state's movement flags let a jump start a mantle.
    virtual bool jump_allowed(const PlayerStateCod4& state) const = 0;
};

// Where a player standing at `origin` and facing `yaw` (degrees) ends after
// mantling over what stands within 64 units ahead; none without such an
// obstacle (or one whose surface does not allow it), after 20 moves without
// a mantle, a jump that started none, or 70 moves. `yaw_units` is the yaw as
// a usercmd angle.
std::optional<math::Vec3> mantle_probe(const world::ClipWorld& clip, const math::Vec3& origin, float yaw,
                                       float half_width, std::int32_t yaw_units, MantleMoveContext& moves);

// Reads the movement flag of a CoD4 player state that lets a jump start a
// mantle.
using MantleJumpAllowed = std::function<bool(const PlayerStateCod4&)>;

// The navigation ledge probe's walk (`DropProbe`) as the mantle
// probe over the world's clip map, the player moved by `hooks.pmove` (with
// `hooks.trace` over the world alone and the walk's move parameters) and
// the jump allowed by `jump_allowed`. Each call answers none when the world
// has no clip map or the CoD4 player movement or its flag reader is absent.
DropProbe mantle_drop_probe(ProbeMoveHooks hooks, MantleJumpAllowed jump_allowed);

}  // namespace brov::game::cod4
