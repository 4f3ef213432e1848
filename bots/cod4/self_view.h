#pragma once
// The CoD4 bots' per-tick self view: one bot's `nav::BotSelfView` filled
// from its client snapshot in the bots' world, its weapon slot list, the
// level's weapon facts and projectiles, and the gathered navigation source.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/text.h"
#include "bots/self_view.h"
#include "math/vec3.h"

namespace brov::bots::cod4 {

// The facts of one weapon index the bots read (index 0 and gaps: absent).
struct Cod4BotWeapon {
    bool present = false;
    std::uint32_t weapon_type = 0;
    std::uint32_t weapon_class = 0;
    std::uint32_t offhand_class = 0;
    std::uint32_t ammo_index = 0;
    std::uint32_t clip_index = 0;
    bool clip_only = false;
    std::int32_t clip_size = 0;
    std::int32_t fire_time = 0;
    std::int32_t rechamber_time = 0;
    bool bolt_action = false;
    std::int32_t reload_time = 0;
    std::int32_t reload_empty_time = 0;
    std::int32_t reload_start_time = 0;
    bool segmented_reload = false;
    std::int32_t drop_time = 0;
    std::int32_t raise_time = 0;
    // 0: full auto.
    std::int32_t fire_mode = 0;
    bool aims_down_sight = false;
    bool cook_off_hold = false;
    // Not 0: a scoped weapon.
    std::int32_t scope = 0;
    // A frag whose value here is positive is an explosive to the bots.
    float projectile_value = 0.0f;
};

// A bot's snapshot of its client as the bots' world keeps it each tick.
struct Cod4ClientSnapshot {
    bots::BotBodyFacts body;
    std::int32_t pm_type = 0;
    std::int32_t pm_flags = 0;
    // Bit 0x4: in play.
    std::uint8_t flags = 0;
    math::Vec3 delta_angles_deg{};
    std::int32_t weapon_state = 0;
    std::int32_t current_weapon = 0;
    std::array<std::uint32_t, 4> owned{};
    std::array<std::int32_t, 128> reserve_ammo{};
    std::array<std::int32_t, 128> clip_ammo{};
    // The weapon index at each slot position (slot number = position + 1).
    std::vector<std::int32_t> weapon_slots;
};

struct Cod4Projectile {
    math::Vec3 position{};
    bool skip = false;
    std::optional<std::uint64_t> owner;
    std::int32_t weapon = 0;
};

struct Cod4SelfViewHost {
    // By client number; empty: no snapshot.
    std::span<const std::optional<Cod4ClientSnapshot>> snapshots;
    std::span<const bots::BotGameState> game;
    std::span<const Cod4BotWeapon> weapons;
    std::span<const Cod4Projectile> projectiles;
    const CvarStore* cvars = nullptr;
};

// The no-view record (target tag 2) without a snapshot for the client or
// while the bots' world has no gathered navigation source.
bots::BotSelfView build_bot_self_view_cod4(const bots::BotSelfViewWorld& world, const Cod4SelfViewHost& host,
                                           std::uint64_t client, const bots::BotTargetRecord& target);

}  // namespace brov::bots::cod4
