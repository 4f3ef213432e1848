#pragma once
// What a CoD1 or UO player uses when he presses use: the item, turret, use
// trigger or usable mover in front of him, or a UO vehicle his view ray
// meets. Candidates come from a box around the view origin, must lie within
// 128 units in a cone of cosine 0.76 around the view line, and score their
// distance plus up to 256 for how far off the line they lie; the first in
// score order that the world does not hide wins, unless a vehicle is
// nearer. The search reads the host and changes nothing. Main thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/entity/table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/pickup.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game {

struct UseTarget {
    enum class Kind : std::int8_t { None = -1, Item = 0, Turret = 1, Trigger = 2, Vehicle = 3, Mover = 4 };
    Kind kind = Kind::None;
    entity::EntityHandle entity;
};

// Where the search reads the player's weapons from when it is given no
// weapons of its own: only an item weighed asks for them, and most searches
// weigh none, so they are read then, once.
class UseSearchWeapons {
  public:
    virtual ~UseSearchWeapons() = default;
    virtual WeaponState read() const = 0;
};

// What the search reads of the player's game record.
struct UseSearchPlayer {
    WeaponState weapons;
    // When set, the weapons come from here and `weapons` is not read.
    const UseSearchWeapons* weapons_source = nullptr;
    // The use-block word and the turret byte: turrets are offered only while
    // the word is 0 and the byte set.
    std::uint32_t use_block = 0;
    bool turret_allowed = false;
};

// The use target of client `client` from its view origin and view angles
// (pitch, yaw, roll in degrees).
UseTarget find_use_target(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                          const math::Vec3& view_origin, const math::Vec3& view_angles, const UseSearchPlayer& player,
                          WeaponDefs defs);

// The view direction of pitch and yaw (degrees), each through radians
// rounded to single precision and our sine and cosine.
math::Vec3 use_view_forward(const math::Vec3& view_angles);

// Where a ray from `start` along `dir` enters the box; none when it misses.
std::optional<float> ray_box_entry(const math::Vec3& start, const math::Vec3& dir, const math::Vec3& mins,
                                   const math::Vec3& maxs);

// A UO vehicle as the use test sees it.
struct VehicleUseFacts {
    bool has_free_seat = false;
    std::uint32_t flags = 0;
    std::int32_t state = 0;
    std::int32_t health = 0;
    // The `sessionteam` texts of its occupants.
    std::vector<std::string> occupant_teams;
};
// Whether a player of team `team` (already in a vehicle or not, with his
// use-block word) may use the vehicle.
bool vehicle_usable_by(const VehicleUseFacts& vehicle, bool player_in_vehicle, std::uint32_t use_block,
                       std::string_view team);

}  // namespace brov::game
