#pragma once
// What the CoD2 game's per-client steps (commands, spectating, use key,
// turrets, look-at and identify) work on: the level with its script host
// and records, the client records by slot, the level's collision world and
// the level time. A plain view over records the level rules own; it is made
// for one step and never kept. Main thread only.

#include <array>
#include <cmath>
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

// The players' line boxes of a step by slot, each kept as its box, which
// the line test reads, and again as its two horizontal axes' corners, axis
// by axis side by side (four slots to a block, the slots past the count
// and those out of play at +inf), so that a line's test gives up the boxes
// off its horizontal bands four at a time before it reads any box.
class PlayerLineBoxes {
public:
    static constexpr std::size_t BLOCK = 4;
    // `count` slots, none in play.
    void reset(std::size_t count) {
        boxes_.assign(count, PlayerLineBox{});
        const std::size_t padded = (count + BLOCK - 1) / BLOCK * BLOCK;
        for (std::vector<float>& row : rows_) row.assign(padded, INFINITY);
    }
    // `slot` below the count.
    void set(std::size_t slot, const PlayerLineBox& box) {
        boxes_[slot] = box;
        for (std::size_t axis = 0; axis < 2; ++axis) {
            rows_[2 * axis][slot] = box.in_play ? box.low[axis] : INFINITY;
            rows_[2 * axis + 1][slot] = box.in_play ? box.high[axis] : INFINITY;
        }
    }
    std::size_t size() const { return boxes_.size(); }
    std::span<const PlayerLineBox> boxes() const { return boxes_; }
    // The low (`high` false) or high corners of horizontal axis `axis`
    // (0 or 1) of every slot, padded to whole blocks.
    const float* corners(std::size_t axis, bool high) const { return rows_[2 * axis + (high ? 1 : 0)].data(); }
    std::size_t blocks() const { return rows_[0].size() / BLOCK; }

private:
    std::vector<PlayerLineBox> boxes_;
    std::array<std::vector<float>, 4> rows_;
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
    // the step keeps them; none: the line tests read the records.
    const PlayerLineBoxes* line_boxes = nullptr;

    level::LevelState& state() const { return *level.state; }
    // The record of `slot` in use, or null (also for a slot past the list).
    Cod2ClientRecord* record(std::uint64_t slot) const {
        if (slot >= records.size() || !records[slot]) return nullptr;
        return &*records[slot];
    }
};

}  // namespace brov::game::cod2
