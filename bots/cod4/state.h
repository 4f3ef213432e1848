#pragma once
// The CoD4 bots' state beside the shared bot host state: the per-level and
// per-tick tables the CoD4 bot behaviour reads and writes, its lifetimes,
// and the purges and resets that keep them to their bots and levels. Main
// thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bots/cod4/adapter.h"
#include "bots/cod4/gun.h"
#include "bots/cod4/probe_memo.h"
#include "bots/host_state.h"
#include "bots/sight.h"
#include "game/cod4/entity_hits.h"
#include "game/cod4/player_state.h"
#include "world/collision/clip_world.h"
#include "world/collision/world.h"

namespace brov::bots::cod4 {

// The level a bot host state belongs to.
struct Cod4LevelKey {
    std::uint32_t server_id = 0;
    std::string map_name;
    bool operator==(const Cod4LevelKey&) const = default;
};

// The last hit a victim took: its attacker and the level time.
struct DamageMemoryEntry {
    std::uint64_t attacker = 0;
    std::int32_t time = 0;
    bool operator==(const DamageMemoryEntry&) const = default;
};

// What the bots trace with once the level's graph is in: the collision
// world of line traces and the clip map of box traces.
struct Cod4CollisionHandles {
    std::shared_ptr<const world::CollisionWorld> world;
    std::shared_ptr<const world::ClipWorld> clip_map;
};

// The CoD4 part of the bot host state. Its lifetimes: the settings flags,
// `level_key`, `bot_classes` and the probe memo live as long as the record;
// `collision_handles` and `nav_signature` until the map changes; the
// per-tick fields (marked) are cleared at the end of each tick; the rest
// lives one level. The turret and throw-back tables of bots/cod4/gun are
// its own: the turret rows and the use override per tick, the rest per
// level.
struct Cod4BotHostState : Cod4GunTables {
    bool objectives = true;
    bool turrets = true;
    bool throwback_enabled = true;
    std::optional<Cod4LevelKey> level_key;
    // Bot slot to class index 0..4.
    std::map<std::uint64_t, std::uint32_t> bot_classes;
    ProbeMemo probe_memo;

    std::optional<Cod4CollisionHandles> collision_handles;
    std::vector<std::uint8_t> nav_signature;

    // Per tick.
    std::unordered_map<std::uint64_t, ClientView> client_views;
    std::int32_t bot_clock = 0;
    bool gametype_is_dm = false;
    std::map<std::uint64_t, std::vector<std::string>> pending_server_commands;
    // The game's solid entities as they block the bots' sight, and each
    // one's collision by entity number, which the sight line is traced
    // against once it enters the entity's box.
    std::vector<SightBlocker> blocker_list;
    std::map<std::uint32_t, game::cod4::EntityCollisionCod4> blocker_shapes;

    // The weapon indexes each bot was seen holding, first seen first, at
    // most 63.
    std::map<std::uint64_t, std::vector<std::uint32_t>> weapon_lists;
    std::set<std::uint64_t> crouch_hold;
    std::map<std::uint64_t, std::int32_t> crouch_event_seen;
    // By victim entity number.
    std::map<std::uint64_t, DamageMemoryEntry> damage_memory;
    std::uint64_t damage_events_seen = 0;
    std::optional<std::int32_t> first_level_time;
    std::optional<std::int32_t> next_bot_time;
    // Set only while a tick runs.
    std::optional<std::int32_t> current_bot_time;
    // Bot slot to the far node of the route edge being crossed, while that
    // edge carries flag 4.
    std::map<std::uint64_t, std::uint32_t> route_edge_notes;
    std::map<std::uint64_t, std::uint32_t> route_edge_done;
    std::map<std::uint64_t, bool> frag_hold;
    // The brain adapter's memories: the game's weapon-switch orders per bot,
    // each client's last event sequence looked at for gunfire, the blasts and
    // projectiles already heard, the last tick's projectiles whose state
    // word was 0 and each bot's attacker tracker.
    std::map<std::uint64_t, WeaponSwitchOrder> pending_weapon_switch;
    std::unordered_map<std::uint64_t, std::int32_t> fire_event_seen;
    std::vector<game::entity::EntityHandle> seen_blast_ids;
    std::vector<Cod4ProjectileRow> remembered_projectiles;
    std::map<std::uint64_t, AttackerTracker> attacker_trackers;
    // Per tick: the note of the bot looked at last.
    std::optional<AttackerNote> attacker_note;
    // One byte per client slot: in play at the last tick's landing.
    std::vector<std::uint8_t> in_play;
};

using BotHostStateCod4 = BotHostState<Cod4BotHostState>;

Cod4BotHostState new_cod4_bot_tables();
BotHostStateCod4 new_bot_host_state_cod4(bool shoot);
// Forgets `slot` in every per-client table of the CoD4 part.
void purge_bot_client_cod4(Cod4BotHostState& part, std::uint64_t slot);
// Fresh per-level tables that keep, of `tables`, what outlives a level:
// the level key, the settings flags, `bot_classes` and the probe memo, and
// with `same_map` the collision handles and the navigation signature.
void reset_bot_tables_cod4(Cod4BotHostState& tables, bool same_map);
// Notices a new level by its key (server id, map name): the first key is
// only stored; a later change rebuilds the bots' world (keeping the graph
// when only the server id changed), starts every bot's life anew and resets
// the per-level tables.
void track_level_change_cod4(BotHostStateCod4& state, std::uint32_t server_id, std::string_view map_name);

// The sight line against a blocker of the tick: whether its collision is
// hit before the line's end.
BlockerTrace bot_blocker_trace_cod4(const Cod4BotHostState& part);

}  // namespace brov::bots::cod4
