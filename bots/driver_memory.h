#pragma once
// What the bots' frame keeps between frames, beside the bot map in a game's
// bot host state: the per-bot caches and memories (keyed by client slot and
// purged per slot when its client leaves), the probe memory shared by all
// bots, the active-player flags of the last frame, the bot commands other
// code queued, and the frame's counters, which only grow.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bots/drive_planner.h"
#include "bots/record.h"
#include "math/vec3.h"
#include "nav/follower_core.h"
#include "nav/probe.h"

namespace brov::bots {

struct FrameRouteSurvey;

struct SightCacheEntry {
    std::int32_t time = 0;
    Sighting sight;
};

struct CoverCacheEntry {
    std::int32_t time = 0;
    CoverChoice cover;
};

// The hunt search's answer for the target point it ran for.
struct HuntCacheEntry {
    math::Vec3 target_point{};
    std::uint32_t kind = 0;
    math::Vec3 point{};
};

// A bot's remembered clear-shot spot and since when it holds.
struct SpotMemoryEntry {
    bool present = false;
    math::Vec3 point{};
    std::int32_t time = 0;
};

// A give-way answer: the side point and a value, with the teammate given
// way to and where the bot stood when the give-way began, so that the next
// frame can carry it on.
struct GiveWayAnswer {
    math::Vec3 point{};
    float value = 0.0f;
    std::uint64_t teammate = 0;
    math::Vec3 recorded{};
};

// Two anchors a bot has stood near, with the frames it stayed: the near one
// within 5 units, the far one within 30.
struct StuckCounter {
    math::Vec3 near_anchor{};
    std::uint32_t near_count = 0;
    math::Vec3 far_anchor{};
    std::uint32_t far_count = 0;
};

// A remembered entity state under its (entity number, sub-key).
struct ProbeKey {
    std::uint32_t entity = 0;
    std::uint32_t sub_key = 0;
    bool operator==(const ProbeKey&) const = default;
};
struct ProbeKeyHash {
    std::size_t operator()(const ProbeKey& key) const {
        return std::hash<std::uint64_t>()((std::uint64_t{key.entity} << 32) | key.sub_key);
    }
};

// An entity state a wall probe saw.
struct ProbeSeen {
    ProbeKey key;
    std::uint8_t state = 0;
    bool operator==(const ProbeSeen&) const = default;
};

// A bot's wall probes: the eight answers and the entity states they saw.
struct WallProbes {
    std::array<ProbeHit, 8> hits{};
    std::vector<ProbeSeen> seen;
};

// A bot's last blocked-direction answer and the origin it was made at.
struct BlockedDirections {
    math::Vec3 origin{};
    std::array<std::uint8_t, 8> blocked{};
};

// A bot command another part of the server asked to run.
struct QueuedBotCommand {
    std::uint64_t slot = 0;
    std::string text;
};

// An entry of the driver's marker list; tag 1 refers to `slot`'s client.
struct BotMarker {
    std::uint32_t tag = 0;
    std::uint64_t slot = 0;
    bool operator==(const BotMarker&) const = default;
};

struct BotDriverMemory {
    std::map<std::uint64_t, SightCacheEntry> sight_cache;
    std::map<std::uint64_t, CoverCacheEntry> cover_cache;
    std::map<std::uint64_t, HuntCacheEntry> hunt_cache;
    std::map<std::uint64_t, SpotMemoryEntry> spot_memory;
    std::map<std::uint64_t, GiveWayAnswer> give_way_memory;
    std::map<std::uint64_t, nav::FollowerState> route_map;
    // The route survey of the frame running or last run, which its route
    // steps and plans read.
    std::shared_ptr<const FrameRouteSurvey> route_survey;
    // The drive planner's states of the bots in a driver's seat.
    DriveStates drive_memory;
    std::map<std::uint64_t, StuckCounter> stuck_counters;
    std::unordered_map<ProbeKey, std::uint8_t, ProbeKeyHash> probe_memory;
    std::map<std::uint64_t, math::Vec3> probe_positions;
    // The wall probes last taken at `probe_positions`.
    std::map<std::uint64_t, WallProbes> probe_results;
    std::map<std::uint64_t, BlockedDirections> blocked_memory;
    // The step-check answers of the bots' wall probes, per 8-unit cell, for
    // the level: the frame's walls probes write them, the plans read them.
    nav::StepCache step_cache;
    // One byte per client slot: 1 when the slot was in play at the end of
    // the last frame's landing.
    std::vector<std::uint8_t> active_flags;
    std::vector<QueuedBotCommand> queued_bot_commands;
    std::vector<BotMarker> markers;
    std::uint64_t route_runs = 0;
    std::uint64_t route_outcomes = 0;
    std::uint64_t frame_counter = 0;
};

}  // namespace brov::bots
