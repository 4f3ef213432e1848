#pragma once
// What CoD4 bullets and weapon fire keep in the host state: the
// penetration depth table, read at most once per level host, the ring of
// player hits by bullets and melee swings, the ring of bullet rays fired,
// the antilag table of the shot being handled and each client's gun kick.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "game/cod4/antilag.h"
#include "math/vec3.h"

namespace brov::game::cod4 {

// Surface types in the order of the surface bits (bits 20 to 24) and of the
// table's columns: 0 "default" to 28 "paintedmetal".
inline constexpr std::size_t SURFACE_TYPE_COUNT_COD4 = 29;
// Penetration types 0 none, 1 small, 2 medium, 3 large.
inline constexpr std::size_t PENETRATION_TYPE_COUNT_COD4 = 4;

// Depths by penetration type, then surface type; row 0 and column 0 stay 0.
using BulletPenTable = std::array<std::array<float, SURFACE_TYPE_COUNT_COD4>, PENETRATION_TYPE_COUNT_COD4>;

struct BulletPenStateCod4 {
    // Set by the first load, whatever it found; never cleared in the host's
    // life.
    bool tried = false;
    std::optional<BulletPenTable> table;
};

inline constexpr std::size_t HIT_LOG_CAPACITY_COD4 = 4096;
inline constexpr std::size_t SHOT_LOG_CAPACITY_COD4 = 4096;

// Oldest first; a full ring drops its oldest entry and counts it.
template <typename Entry, std::size_t Capacity>
struct BoundedLogCod4 {
    std::deque<Entry> entries;
    std::uint64_t dropped = 0;

    void append(const Entry& entry) {
        if (entries.size() >= Capacity) {
            entries.pop_front();
            ++dropped;
        }
        entries.push_back(entry);
    }
};

struct HitLogEntryCod4 {
    std::uint32_t attacker = 0;
    std::uint32_t victim = 0;
    std::uint32_t location = 0;

    friend bool operator==(const HitLogEntryCod4&, const HitLogEntryCod4&) = default;
};

using HitLogCod4 = BoundedLogCod4<HitLogEntryCod4, HIT_LOG_CAPACITY_COD4>;

// One bullet ray: who fired it when, from where, and its end without and
// with the spread.
struct ShotLogEntryCod4 {
    std::uint32_t shooter = 0;
    std::int32_t time = 0;
    math::Vec3 start{};
    math::Vec3 aim_end{};
    math::Vec3 end{};
};
using ShotLogCod4 = BoundedLogCod4<ShotLogEntryCod4, SHOT_LOG_CAPACITY_COD4>;

struct BulletStateCod4 {
    BulletPenStateCod4 pen;
    HitLogCod4 hit_log;
    ShotLogCod4 shot_log;
    // Client number to rewound origin, filled only while one fire event is
    // handled (emptied after, its storage kept).
    AntilagTableCod4 antilag;
    // Each client's accumulated gun kick (pitch, yaw).
    std::array<std::array<float, 2>, 64> gun_kicks{};
};

}  // namespace brov::game::cod4
