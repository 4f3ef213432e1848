#pragma once
// What the team deal keeps of a level between frames: each defending
// team's watched bomb zone, the players of the last deal and where players
// went out of play, the bots' exposure at their objectives, the teams'
// flag points and sightings, the post memory and the flag carriers last
// seen. Emptied per slot when a client leaves and as a whole at a level
// start.

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "bots/posts_plan.h"
#include "bots/queries.h"
#include "math/vec3.h"

namespace brov::bots {

// Where a team last saw the carrier of its own flag.
struct CarrierSighting {
    std::uint32_t active = 0;
    math::Vec3 point{};
    std::int32_t seen_at = 0;
    bool operator==(const CarrierSighting&) const = default;
};

// A team's flag point, when known.
struct FlagInput {
    bool present = false;
    math::Vec3 point{};
    bool operator==(const FlagInput&) const = default;
};

// The bomb zone a defending team watches, until `expires_at`.
struct PreferredZone {
    std::uint64_t present = 0;
    std::uint64_t zone = 0;
    std::int32_t expires_at = 0;
    bool operator==(const PreferredZone&) const = default;
};

// Where a player of `team` went out of play, and when.
struct RecentEvent {
    std::int32_t team = 0;
    math::Vec3 point{};
    std::int32_t time = 0;
    bool operator==(const RecentEvent&) const = default;
};

struct TeamDealMemory {
    // Index 0 team 1, index 1 team 2; they hold for `zones_serial`.
    std::array<PreferredZone, 2> preferred_zones{};
    std::uint8_t zones_serial = 0;
    std::map<std::uint64_t, std::pair<std::int32_t, math::Vec3>> last_players;
    std::vector<RecentEvent> recent_events;
    std::map<std::uint64_t, float> exposure;
    std::array<FlagInput, 2> flag_inputs{};
    std::vector<TeamSighting> team_sightings;
    PostMemory posts;
    std::array<CarrierSighting, 2> carriers{};
};

}  // namespace brov::bots
