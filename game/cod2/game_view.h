#pragma once
// What the CoD2 game's per-client steps (commands, spectating, use key,
// turrets, look-at and identify) work on: the level with its script host
// and records, the client records by slot, the level's collision world and
// the level time. A plain view over records the level rules own; it is made
// for one step and never kept. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "game/cod2/records.h"
#include "game/script/load.h"
#include "math/vec3.h"
#include "world/collision/world.h"

namespace brov::game::cod2 {

class Cod2ClientArchive;
class Cod2WeaponFiles;
class Cod2CombatSeams;
struct Cod2TurretInfoMap;

// A player's box as the look-at's line test reads it: the record's origin
// plus its mins (`low`) and plus its maxs (`high`), each the same sum the
// test makes, and whether the slot holds a record in play (pm_type up to
// PM_UFO); a slot out of play keeps no box.
struct PlayerLineBox {
    math::Vec3 low{};
    math::Vec3 high{};
    bool in_play = false;
};

struct Cod2GameView {
    script::Level& level;
    std::vector<std::optional<Cod2ClientRecord>>& records;
    // None without a level world: traces then find nothing.
    const world::CollisionWorld* collision = nullptr;
    std::int32_t level_time = 0;
    // The snapshot archive the follow reads; none: nothing archived.
    const Cod2ClientArchive* archive = nullptr;
    // The level's weapon files; none: no weapon file reads.
    Cod2WeaponFiles* weapon_files = nullptr;
    // The turrets' weapon information of the level; none: not kept.
    Cod2TurretInfoMap* turret_info = nullptr;
    // The level's combat seams; its level always gives them.
    const Cod2CombatSeams* seams = nullptr;
    // The players' boxes by slot, one per record, as the records stand, when
    // the step keeps them; empty: the line tests read the records.
    std::span<const PlayerLineBox> line_boxes{};

    level::LevelState& state() const { return *level.state; }
    // The record of `slot` in use, or null (also for a slot past the list).
    Cod2ClientRecord* record(std::uint64_t slot) const {
        if (slot >= records.size() || !records[slot]) return nullptr;
        return &*records[slot];
    }
};

}  // namespace brov::game::cod2
