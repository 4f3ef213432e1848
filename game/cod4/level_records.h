#pragma once
// What the CoD4 level frame keeps in the CoD4 layer of the level state
// between frames: what the scripts were last told of each player's weapon
// and movement, the entities the frame frees in its script-ops phase, the
// decoded player states the scripts read, the boxes the CoD4 traces test
// besides the world (players and mantle blocks), and the brush models of
// the moment those boxes were taken. Records only; the frame's routines
// live in `level`, `trace_bodies` and `dropped_weapons`. Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "game/cod4/entity_state.h"
#include "game/cod4/player_state.h"
#include "game/entity/table.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// Per client: the weapon index the weapon code keeps current, the index last
// announced, and the three states last announced. All start as zero and
// false.
struct WeaponNotifyCod4 {
    std::uint32_t current_weapon = 0;
    std::uint32_t announced_weapon = 0;
    bool firing = false;
    bool night_vision = false;
    bool sprinting = false;
};

inline constexpr std::uint32_t TRACE_BODY_PLAYER = 0;
inline constexpr std::uint32_t TRACE_BODY_MANTLE = 1;
inline constexpr std::uint32_t PLAYER_BODY_CONTENTS_COD4 = 0x2000000u;
inline constexpr std::uint32_t MANTLE_BODY_CONTENTS_COD4 = 0x10000u;

// A player's height by stance: 30 prone (`pm_flags` bit 1), else 50
// crouched (bit 2), else 70. Its body, its area link and its pickups use it.
inline float body_height_cod4(std::uint32_t pm_flags) {
    if ((pm_flags & 0x1u) != 0) return 30.0f;
    if ((pm_flags & 0x2u) != 0) return 50.0f;
    return 70.0f;
}

// A box the CoD4 traces test besides the world.
struct TraceBody {
    // TRACE_BODY_PLAYER or TRACE_BODY_MANTLE.
    std::uint32_t kind = TRACE_BODY_PLAYER;
    // 0 for a player; the mantling client's number for a mantle block.
    std::uint32_t second = 0;
    // The client slot number, or the block's entity number.
    std::uint32_t number = 0;
    math::Vec3 origin{};
    // Corners relative to `origin`.
    math::Vec3 mins{};
    math::Vec3 maxs{};
    std::uint32_t contents = PLAYER_BODY_CONTENTS_COD4;

    friend bool operator==(const TraceBody&, const TraceBody&) = default;
};

// The box a mantling player leaves behind until `expiry` (level time). The
// shared mantle-block list keeps two absolute corners only, so the CoD4
// frame keeps its own, with the body the traces test.
struct MantleBlockCod4 {
    entity::EntityHandle entity{};
    std::int32_t expiry = 0;
    TraceBody body;
};

struct LevelFrameCod4 {
    std::array<WeaponNotifyCod4, 64> weapon_notify{};
    // Freed, in order, by the next script-ops phase.
    std::vector<entity::EntityHandle> entities_to_free;
    // One per client slot: the decoded player state, none for an empty slot.
    std::vector<std::optional<PlayerStateCod4>> player_view =
        std::vector<std::optional<PlayerStateCod4>>(64);
    std::vector<MantleBlockCod4> mantle_blocks;
    std::vector<TraceBody> trace_bodies;
    // The brush models as they stood when `trace_bodies` was built.
    std::vector<BrushModelEntityState> trace_brush_models;
};

}  // namespace brov::game::cod4
