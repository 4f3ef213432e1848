#pragma once
// The CoD4 use key: mounting turrets, picking up weapons lying on the
// ground, and triggering the other use entities. When a picked-up weapon
// needs room, the held one is dropped so that it takes the picked-up item's
// resting place and angles instead of being thrown (the weapon swap). Main
// thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/game_kind.h"
#include "cod4/net/delta.h"
#include "game/entity/table.h"
#include "game/script/load.h"
#include "game/traces/entity_traces.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// The picked-up item as the caller holds it.
struct PickedUpItemCod4 {
    entity::EntityHandle entity{};
    math::Vec3 origin{};
    math::Vec3 angles{};
    // Copied to the dropped item unchanged.
    std::uint32_t value = 0;
};

// The world trace of a box, passing entity `pass`, with content mask `mask`.
using BoxTraceCod4 = std::function<host::Cod4TraceResult(const math::Vec3& start, const math::Vec3& end,
                                                           const math::Vec3& mins, const math::Vec3& maxs,
                                                           std::uint32_t pass, std::uint32_t mask)>;

// Where the dropped weapon rests: `origin` lifted by up to 2 units and let
// down again by a (-1, -1, -1)..(1, 1, 1) box; `origin` itself without a
// world, or when a trace starts in solid.
math::Vec3 swapped_item_position_cod4(const BoxTraceCod4* trace, const math::Vec3& origin);

// The pending weapon events of the host.
using WeaponEventQueueCod4 = std::vector<std::int32_t>;

// What the swap needs of the CoD4 host, its combat and its builtins.
class UseKeySwapHostCod4 {
public:
    virtual ~UseKeySwapHostCod4() = default;
    // The weapon drop with no throw direction, replacing `replace`: whether
    // it succeeded, and the new item when it created one.
    struct Drop {
        bool ok = false;
        std::optional<entity::EntityHandle> item;
    };
    virtual Drop drop_weapon(std::uint32_t client, std::uint32_t weapon, entity::EntityHandle replace) = 0;
    // Removes the weapon from the client, queueing what that causes.
    virtual void take_weapon(std::uint32_t client, std::uint32_t weapon, WeaponEventQueueCod4& queue) = 0;
    virtual WeaponEventQueueCod4& pending_weapon_events() = 0;
    // The level's world trace; none without a collision world.
    virtual const BoxTraceCod4* world_trace() = 0;
    // Writes both positions, zeroes the other two vectors, and sets the
    // angles and value of the item's record; false when the item list has
    // no record of it.
    virtual bool place_item(entity::EntityHandle item, const math::Vec3& position, const math::Vec3& angles,
                            std::uint32_t value) = 0;
};

// Drops the client's weapon in place of the picked-up item and takes it
// away; the dropped item's handle, or none (a failed drop still takes the
// weapon).
std::optional<entity::EntityHandle> cod4_use_key_update(UseKeySwapHostCod4& host, std::uint32_t client,
                                                        const PickedUpItemCod4& item, std::uint32_t weapon);

// Whether the client may mount the turret: the turret has a position and a
// record nobody holds, the client a player state, no grenade in hand and
// ground under him, and the turret's yaw arc, centred on its angles, takes
// in the direction from the client to the turret.
bool can_use_turret_cod4(script::Level& level, std::uint32_t client, entity::EntityHandle turret);

struct HostState;

// Whether the player state's weapon bits hold weapon `w`; 128 and above
// never.
bool holds_weapon_cod4(const brov::cod4::PlayerStateSlots& ps, std::uint64_t w);

// Whether client `client` may take weapon `weapon` lying as item `item`:
// not with weapons disabled or while mantling, not while barred as its
// dropper, not a weapon outside the list, and not when his offhand
// secondary rules the weapon out or he holds it already, unless its
// alternate mode is one he may still take. Any other `game` than CoD4 is an
// internal error.
bool can_pick_up_weapon_cod4(GameKind game, const HostState& cod4, std::uint32_t client,
                             const brov::cod4::PlayerStateSlots& ps, entity::EntityHandle item,
                             std::uint32_t weapon);

// The use of a live entity the client's use key held long enough: a turret
// is mounted when `can_use_turret_cod4` allows it (its "trigger" first); a
// dropped weapon the client may take is picked up ("touch" first), a held
// primary dropped in its place when two are held, and its item is freed
// ("trigger" with the client's entity and the exchanged item); any other
// entity gets "trigger" with the client's entity. Nothing happens for a
// client without a live entity or a target that is no longer live.
void use_key_cod4(script::Level& level, std::uint32_t client, entity::EntityHandle target);

}  // namespace brov::game::cod4
