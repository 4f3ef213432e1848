#pragma once
// The CoD2 bots' host state and the per-frame steps that give bots and test
// clients a life without packets: the bot step of a server frame (upkeep,
// the test clients' random commands, then the bots' tick), the delivery of
// what the server sent each bot (activating connected bots and
// acknowledging the commands it hands over), the bots' step at a level
// load, and the summary of the two flags of a capture-the-flag game that
// the bots read. The server host owns the state (absent until bots are in
// use) and answers the steps through `Cod2BotHost`. Main thread only; the
// in-bot-step marker is thread-local.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bots/queries.h"
#include "bots/turret.h"
#include "cod2/net/usercmd.h"
#include "game/entity/table.h"
#include "math/vec3.h"

namespace brov::bots::cod2 {

// A grenade the noise scan saw in flight: where it was launched and when
// (level ms).
struct Cod2LiveGrenade {
    math::Vec3 position{};
    std::int32_t time = 0;
    bool operator==(const Cod2LiveGrenade&) const = default;
};

// Who last hurt a bot, as the attacker note keeps and publishes it. The
// vector is the damage direction's first two components and `amount` its
// third; all three stay zero for a hit from the world. `valid` is 0 or 1 in
// a bot's memory; the published note holds 2 when there is none.
inline constexpr std::uint8_t COD2_NO_ATTACKER_NOTE = 2;
struct Cod2AttackerNote {
    std::uint64_t bot = 0;
    std::uint8_t valid = COD2_NO_ATTACKER_NOTE;
    std::uint64_t attacker = 0;
    // When the note was made (memory) or how old it is (published), ms.
    std::int32_t time = 0;
    std::int32_t age = 0;
    std::array<float, 2> vector{};
    float amount = 0.0f;
    bool operator==(const Cod2AttackerNote&) const = default;
};

// A bot's attacker memory: the damage counter last seen and the note made
// from it.
struct Cod2AttackerMemory {
    std::int32_t damage_count = 0;
    Cod2AttackerNote note;
    bool operator==(const Cod2AttackerMemory&) const = default;
};

// A bot's grenade lob under way: the view angles (pitch, yaw, degrees) to
// throw with, the ticks it has lasted (0 when it starts), the offhand
// grenade and three bytes kept with it.
struct Cod2LobEntry {
    std::array<float, 2> angles{};
    std::int32_t counter = 0;
    std::uint8_t weapon = 0;
    std::array<std::uint8_t, 3> extra{};
    bool operator==(const Cod2LobEntry&) const = default;
};

// The grenade-lob aim one bot takes this tick: a copy of its lob entry.
struct Cod2LookOverride {
    bool active = false;
    std::uint64_t bot = 0;
    Cod2LobEntry lob;
    bool operator==(const Cod2LookOverride&) const = default;
};

// The turret or pickup action of one bot this tick; kind all ones is none.
// `kind` is the pickup part: 0 walk to the item, 1 turn toward it
// (`angles`, pitch and yaw in degrees), 2 no pickup; `weapon` is the weapon
// to hold while picking up when `weapon_flag` is set, and `use` presses use
// for the item. `mode` is the turret part: 0 walking to the chosen turret
// (`turret_press` presses use to mount), 1 on a turret (`turret_angles`,
// `turret_press` fires, `leave` presses use to dismount), 2 no turret.
// `pickup_chosen` copies the bot's pickup memory: it has an item to go for.
inline constexpr std::uint32_t COD2_NO_USE_REQUEST = 0xFFFFFFFFu;
inline constexpr std::uint32_t COD2_PICKUP_WALK = 0;
inline constexpr std::uint32_t COD2_PICKUP_TURN = 1;
inline constexpr std::uint32_t COD2_PICKUP_NONE = 2;
inline constexpr std::uint8_t COD2_TURRET_WALK = 0;
inline constexpr std::uint8_t COD2_TURRET_ON = 1;
inline constexpr std::uint8_t COD2_TURRET_NONE = 2;
struct Cod2UseRequest {
    std::uint32_t kind = COD2_NO_USE_REQUEST;
    std::array<float, 2> angles{};
    bool weapon_flag = false;
    std::uint8_t weapon = 0;
    bool use = false;
    std::uint64_t bot = 0;
    std::uint8_t mode = COD2_TURRET_NONE;
    bool turret_press = false;
    bool leave = false;
    std::array<float, 2> turret_angles{};
    bool pickup_chosen = false;
    bool operator==(const Cod2UseRequest&) const = default;
};

// A bot's turret memory: the turret it chose and when, when it last had a
// target on it (or mounted it), the use key's alternation (use is asked
// for every other tick) and whether it has been on this turret.
struct Cod2TurretMemory {
    bool claimed = false;
    game::entity::EntityHandle turret;
    std::int32_t chosen_at = 0;
    std::int32_t last_activity = 0;
    bool use_toggle = false;
    bool mounted = false;
    bool operator==(const Cod2TurretMemory&) const = default;
};

// An item a bot gave up on, and when (level ms).
struct Cod2TriedPickup {
    game::entity::EntityHandle item;
    std::int32_t time = 0;
    bool operator==(const Cod2TriedPickup&) const = default;
};

// A bot's pickup memory: the items given up on (each for 20000 ms), the
// chosen item with its centre and the time of the choice, and the use
// key's alternation.
struct Cod2PickupMemory {
    std::vector<Cod2TriedPickup> tried;
    bool chosen = false;
    game::entity::EntityHandle item;
    math::Vec3 point{};
    std::int32_t chosen_at = 0;
    bool use_toggle = false;
    bool operator==(const Cod2PickupMemory&) const = default;
};

// What the brain adapter keeps per bot slot across ticks: the throw mark
// (present while the bot's command selects its grenade), the bots the game
// told to crouch, the last event sequence seen for the stance events, the
// view angles last sent, and the number of lobs thrown by all bots.
struct Cod2AdapterMemory {
    std::map<std::uint64_t, bool> throw_marks;
    std::set<std::uint64_t> forced_crouch;
    std::unordered_map<std::uint64_t, std::int32_t> stance_sequences;
    std::map<std::uint64_t, std::array<float, 3>> view_memory;
    std::uint32_t lob_count = 0;
    bool operator==(const Cod2AdapterMemory&) const = default;
};

// One turret of the level as the bots see it (bots/turret.h).
using BotTurret = bots::BotTurret;

// What the game hooks read and keep. Per tick (emptied by the end of the
// tick): the weapons chosen from weapon menus, the level time, whether the
// game is "dm", the turrets, the lob aim, the published attacker note and
// the use request. Kept across ticks: the previous tick's level time, the
// grenades in flight (35 s), each client's last event sequence, each
// bot's attacker, turret and pickup memories, the lobs under way, the
// brain adapter's memory and each bot's retreat stage.
struct Cod2HookTables {
    std::vector<std::pair<std::uint64_t, std::string>> weapon_choices;
    std::int32_t level_time = 0;
    bool gametype_is_dm = false;
    std::vector<BotTurret> turrets;
    Cod2LookOverride look_override;
    Cod2AttackerNote attacker_note;
    Cod2UseRequest use_request;
    std::int32_t last_noise_time = 0;
    std::vector<Cod2LiveGrenade> live_grenades;
    std::unordered_map<std::uint64_t, std::int32_t> event_sequences;
    std::map<std::uint64_t, Cod2AttackerMemory> attacker_memory;
    // By bot slot, kept across ticks.
    std::map<std::uint64_t, Cod2TurretMemory> turret_memory;
    std::map<std::uint64_t, Cod2PickupMemory> pickup_memory;
    // Each bot's lob under way, kept until it is thrown or given up.
    std::map<std::uint64_t, Cod2LobEntry> lobs;
    Cod2AdapterMemory adapter;
    // Per bot slot, its retreat stage of the last tick (0 none, 1 mode 0, 2
    // another mode, 3 counting, 4 mode 2).
    std::map<std::uint64_t, std::uint8_t> retreat_stages;
};

// A connection's state as the bot steps see it; the values are the
// engine's connection states.
enum class BotConnState : std::uint8_t { Zombie = 0, Connected = 1, Primed = 2, Active = 3 };

// One connection slot as the bot steps read it. `last_sent` is the number of
// the last reliable message queued to the client; `acknowledged` and
// `acknowledged_sent` are the two counters an acknowledgement moves.
struct Cod2BotConnection {
    bool in_use = false;
    bool bot = false;
    BotConnState state = BotConnState::Zombie;
    std::int32_t last_sent = 0;
    std::int32_t acknowledged = 0;
    std::int32_t acknowledged_sent = 0;
    bool operator==(const Cod2BotConnection&) const = default;
};

// What one bot keeps for the level it plays: the tables the bot code fills
// as it learns the level, empty in a fresh state.
struct Cod2BotState {
    std::map<std::uint32_t, std::int32_t> entity_memory;
    std::map<std::uint32_t, std::int32_t> goal_times;
    bool operator==(const Cod2BotState&) const = default;
};

struct Cod2BotHostState {
    // The bots by client slot.
    std::map<std::uint64_t, Cod2BotState> bots;
    // The bot slots in slot order, rebuilt from `bots` at each delivery.
    std::vector<std::uint64_t> bot_list;

    // What the bots' tick keeps and reads beside the generic driver memory.
    // Per bot slot, the reliable server commands the game sent it since the
    // last delivery, in the order sent; filled at "bots/manage", read by the
    // menu answers and emptied at the end of each tick.
    std::map<std::uint64_t, std::vector<std::string>> pending_server_commands;
    // The quick chat gate's memory of who spoke last.
    QuickStatementState quick_statements;
    // Per bot slot, flag 4 of the route edge it crossed in the last route
    // step; false without one.
    std::map<std::uint64_t, bool> route_edge_flags;
    // The game hooks' tables.
    Cod2HookTables hooks;
    // Whether bots consider the level's turrets; set when the state is made.
    bool turrets_enabled = true;
};

// What the bot steps need of the server host.
class Cod2BotHost {
public:
    virtual ~Cod2BotHost() = default;
    virtual bool level_loaded() const = 0;
    virtual std::size_t connection_count() const = 0;
    // `slot` below `connection_count()`.
    virtual Cod2BotConnection connection(std::size_t slot) const = 0;
    // Writes back the state byte and the two acknowledgement counters.
    virtual void store_connection(std::size_t slot, const Cod2BotConnection& conn) = 0;
    // The texts of the reliable commands numbered `first` to `last` queued
    // for `slot`, in order; empty when `first` is past `last`.
    virtual std::vector<std::string> server_commands(std::size_t slot, std::int32_t first,
                                                     std::int32_t last) const = 0;
    virtual void queue_client_begin(std::size_t slot) = 0;
    // A test client's random command; none for a slot that has none.
    virtual std::optional<brov::cod2::Cod2UserCmd> test_client_command(std::size_t slot) = 0;
    virtual void client_think(std::size_t slot, const brov::cod2::Cod2UserCmd& cmd) = 0;
    virtual void flush_game_commands() = 0;
    // The bot code's own upkeep at the start of the step.
    virtual void bot_upkeep() = 0;
    // The bots' tick while a level is loaded.
    virtual void bot_tick() = 0;
};

// A fresh bot state: empty tables.
Cod2BotState new_cod2_bot_state();

// Rebuilds the bot list from the bot map and replaces the pending server
// commands with `commands`.
void store_pending_server_commands(Cod2BotHostState& state,
                                   std::map<std::uint64_t, std::vector<std::string>> commands);

// Forgets `slot` in every per-client table of the CoD2 part.
void purge_bot_client_cod2(Cod2BotHostState& part, std::uint64_t slot);

// `deliver_bot_server_commands_cod2`: for every bot of the map whose
// connection is in use, in slot order: a connected bot becomes active (and
// begins while a level is loaded); then the commands sent to it after the
// last one it acknowledged are collected, in order, and acknowledged. The
// collected texts become the state's pending server commands. A bot slot
// past the connections is an internal error.
void deliver_bot_server_commands_cod2(Cod2BotHostState& state, Cod2BotHost& host);

// Whether the current thread is inside the bots' tick.
bool in_bot_step();

// The frame's bot step: upkeep; while a level is loaded every active bot
// connection with a random command thinks it; without a bot state nothing
// more; with no level the bots' commands are delivered and the game
// commands flushed; else the host's bots' tick, inside the bot step's
// marker.
void cod2_bot_frame(Cod2BotHostState* state, Cod2BotHost& host);
inline void cod2_bot_frame(std::optional<Cod2BotHostState>& state, Cod2BotHost& host) {
    cod2_bot_frame(state ? &*state : nullptr, host);
}

// `bot_map_load_step_cod2`: `rebuild_world` (the bots' world for the new
// level, told whether the map stayed), then every bot gets a fresh state.
void bot_map_load_step_cod2(Cod2BotHostState& state, bool same_map, const std::function<void(bool)>& rebuild_world);

// One team's flag as the bots' capture-the-flag reader collects it.
struct Cod2TeamFlagRecord {
    bool present = false;
    bool at_base = false;
    bool carried = false;
    std::array<float, 3> position{};
    // The identity part: the flag's entity number.
    std::uint32_t flag_entity = 1023;
    // The home part: where the flag stands at its base.
    std::array<float, 3> home{};
    std::int32_t value = 0;
};

struct Cod2CtfFlagSummary {
    std::uint32_t flag_entity = 1023;       // team i's
    std::array<float, 3> enemy_home{};      // team 1 − i's
    std::int32_t at_base = 0;
    std::array<float, 3> at_base_position{};
    std::int32_t lying = 0;
    std::array<float, 3> lying_position{};
    std::int32_t value = 0;
    bool operator==(const Cod2CtfFlagSummary&) const = default;
};

// The summaries of team indexes `first` to `last` − 1 over the two flags; an
// index past the two is an internal error.
std::vector<Cod2CtfFlagSummary> cod2_ctf_flag_summary(const std::array<Cod2TeamFlagRecord, 2>& flags,
                                                      std::size_t first, std::size_t last);

}  // namespace brov::bots::cod2
