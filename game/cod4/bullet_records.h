#pragma once
// What CoD4 bullets keep in the host state: the penetration depth table,
// read at most once per level host, and the ring of player hits by bullets
// and melee swings.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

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

struct HitLogEntryCod4 {
    std::uint32_t attacker = 0;
    std::uint32_t victim = 0;
    std::uint32_t location = 0;

    friend bool operator==(const HitLogEntryCod4&, const HitLogEntryCod4&) = default;
};

// Oldest first; a full ring drops its oldest entry and counts it.
struct HitLogCod4 {
    std::deque<HitLogEntryCod4> entries;
    std::uint64_t dropped = 0;

    void append(const HitLogEntryCod4& entry) {
        if (entries.size() >= HIT_LOG_CAPACITY_COD4) {
            entries.pop_front();
            ++dropped;
        }
        entries.push_back(entry);
    }
};

struct BulletStateCod4 {
    BulletPenStateCod4 pen;
    HitLogCod4 hit_log;
};

}  // namespace brov::game::cod4
