#pragma once
// One CoD1/UO game frame (`G_RunFrame_cod1`) and its script phase
// (`run_script_passes`).
//
// The frame push calls the frame once per 50 ms server frame, after the
// client command pass, with the level, what it lends of the server record
// (`FrameInputsCod1`) and the think results of that pass. The frame runs its
// steps in a fixed order, because the order is the contract the scripts and
// the clients see: scripts see the world as the last frame left it, queued
// spawns and operations land before any entity thinks, and every client's
// end of frame is written after all entities ran. What it hands back
// (`GameFrameOutput`) is what the server side must do next, or the level's
// fatal error.
//
// The steps that other parts of the game own go through `FrameStepsCod1`.
// Every step opens its profile span and writes its tick trace line here, so a
// trace shows the frame's shape whatever is built behind it.
//
// Main thread only. The frame keeps nothing between calls; what persists
// lives in the level and the client slots.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/game_commands.h"
#include "cod1/net/usercmd.h"
#include "game/cod1/player_slot.h"
#include "game/cod1/sim_ops.h"
#include "game/cod1/snapshot_archive.h"
#include "game/cod1/think_weapons_ops.h"
#include "game/combat/lochit_table.h"
#include "game/host_types/game_host_fwd.h"
#include "game/script/load.h"
#include "gsc/vm/vm.h"
#include "math/game_random.h"
#include "world/collision/world.h"

namespace brov::game::anim {
struct PlayerAnimScript;
}

namespace brov::game::cod1 {

// The static per-version switches of the frame and the steps it calls.
struct GameProfileCod1 {
    // Step 29 runs the timeout expiry (1.5 and UO).
    bool timeout_check = false;
    // The scheduler pass keeps the game time at the previous frame's while it
    // runs (1.5 and UO).
    bool game_time_hold = false;
    // Explosion damage traces pose the players (1.1 and 1.5).
    bool explosion_pose = false;
    // How far a turret's bullet reaches.
    float bullet_range = 8192.0f;
};

inline constexpr GameProfileCod1 GAME_PROFILE_COD1_11{false, false, true, 8192.0f};
inline constexpr GameProfileCod1 GAME_PROFILE_COD1_15{true, true, true, 8192.0f};
inline constexpr GameProfileCod1 GAME_PROFILE_COD1_UO{true, true, false, 10000.0f};

// The frame's profile of a CoD1-family game profile: UO's, 1.5's, and 1.1's
// for any other.
const GameProfileCod1& game_profile_cod1_of(const game::RulesProfile& profile);

// The running CoD1/UO level the server record holds (absent between levels):
// the loaded level (its level state with the entity table, the game-side
// client records and the queues, and its script VM), its game profile and
// what the frame keeps of it.
struct LevelCod1 : game::script::Level {
    // The profile follows the level state's game profile (1.1's without a
    // level state).
    LevelCod1(game::script::Level loaded);

    const GameProfileCod1* profile;

    // The level time the last script phase ran at; the game time that game
    // code reads is the level state's `level_clock.time`.
    std::int32_t frame_time = 0;
    // The real server time of the current frame.
    std::int32_t real_time = 0;
    // Kept in step with the server's counter (scripts add test clients).
    std::uint32_t test_client_count = 0;
    // The server's occupied slots, copied each frame.
    std::uint64_t occupied_slots = 0;
    // Set while the game time step is 0.
    bool paused = false;
    // The first fatal error level code stored; the frame hands it back.
    std::optional<std::string> fatal_error;
    // The ammo and sim ops queued on the players.
    PlayerOpQueuesCod1 player_ops;
    // The weapons the thinks changed, for the game-side records.
    std::vector<WeaponChangeNotice> weapon_change_notices;
    // What the command pass published of each player, by client number.
    std::vector<PublishedPlayerCod1> published;
    // The pending turret operations: the thinks take the aims, the turret
    // steps the leaves.
    std::vector<TurretOp> turret_ops;
    // The shots fired this frame, heard around their shooters.
    std::vector<RadiusEventCod1> radius_events;
    // The short-lived entities explosions spawned: each entity's kind word
    // and its two time words (level times), which the entity code reads.
    struct ExplosionEntity {
        game::entity::EntityHandle entity{};
        std::uint32_t kind = 0;
        std::array<std::int32_t, 2> times{};
    };
    std::vector<ExplosionEntity> explosion_entities;
    // The level's player anim script; none when it did not load, and then
    // players do not animate.
    std::shared_ptr<const game::anim::PlayerAnimScript> player_anims;
    // The hit-location multipliers the level start read, which the shots
    // and bashes of the level scale their damage by.
    game::combat::LocationDamageTable location_damage = game::combat::default_location_damage_table();
};

// Stores `text` as the level's fatal error unless one is stored: the first
// one wins.
void store_fatal_error(LevelCod1& level, std::string text);

// What a slot's client command pass handed to the frame. The packet numbers
// are those of the first and last usercmd the pass ran.
struct ThinkResultCod1 {
    std::int32_t first_command_time = 0;
    std::int32_t last_command_time = 0;
    std::uint64_t first_packet = 0;
    std::uint64_t last_packet = 0;
    std::uint64_t usercmds_run = 0;
    std::uint8_t flags = 0;
    // The buttons byte of the last usercmd the pass ran.
    std::uint8_t buttons = 0;
};

// The frame's client-command list: one think result per slot.
using ClientCommandListCod1 = std::vector<ThinkResultCod1>;

// What the frame reads of one client slot.
struct FrameSlotCod1 {
    // False for a free slot.
    bool in_use = false;
    // The slot's player record is present: with `in_use`, a player in the
    // world.
    bool has_player = false;
    brov::cod1::UserCmdCod1 last_usercmd{};

    bool player_in_world() const { return in_use && has_player; }
};


// What the frame asks of the server's own slot records.
class SlotServicesCod1 {
public:
    virtual ~SlotServicesCod1() = default;
    // Fills `slot` with an in-game test client: the server's record, its
    // fresh player and command times at `time`; a slot past the table
    // changes nothing.
    virtual void install_test_client(std::size_t slot, std::uint16_t number, std::string_view name,
                                     std::int32_t protocol, std::int32_t time) = 0;
};

// What the frame push lends the frame for one call.
struct FrameInputsCod1 {
    std::span<const FrameSlotCod1> slots;
    // The server's client slots themselves, for the steps that copy between
    // them and the game records, and what the frame asks of the server's
    // records; none in frames run without a server.
    PlayerSlotsCod1 client_slots;
    SlotServicesCod1* slot_services = nullptr;
    // 1 for 1.1, 6 for 1.5, 22 for UO.
    std::int32_t protocol = 1;
    // The version record's flag that selects the missiles' weapon-name list.
    bool weapon_name_flag = false;
    // The server's test-client counter, shared with the console's test
    // clients and bots: read at step 2, written at step 6.
    std::uint32_t* test_client_count = nullptr;
    std::uint64_t occupied_slots = 0;
    // The level time of this frame, and the real time (the level time plus
    // the accumulated difference between 50 ms and each frame's step).
    std::int32_t level_time = 0;
    std::int32_t real_time = 0;
    // The level's worlds, when it has them: movers and spawns need the
    // collision world, traces the second one.
    world::CollisionWorld* collision_world = nullptr;
    world::CollisionWorld* trace_world = nullptr;
    math::GameRandom* game_random = nullptr;
    // The stuck-player step's own source.
    math::GameRandom* frame_random = nullptr;
    // The snapshot archive's paused flag; the frame copies the level's into
    // it when given.
    bool* archive_paused = nullptr;
    // The archive the follow views of the end frames are taken from.
    const SnapshotArchiveCod1* snapshot_archive = nullptr;
};

// What a completed frame hands back.
struct GameFrameOutput {
    // The vote check's server commands.
    std::vector<std::string> vote_commands;
    // The console command lines the level queued.
    std::vector<std::string> console_lines;
    // The reliable server commands the level queued, each with its sequence
    // number.
    ServerCommandQueue server_commands;
    // What the timeout expiry said; false where it does not run (1.1).
    bool timeout_changed = false;
    bool scores_changed = false;
};

// A frame that stopped on the level's fatal error: its text.
struct GameFrameError {
    std::string text;
};

using GameFrameResult = std::variant<GameFrameOutput, GameFrameError>;

// The steps of the frame that other parts of the game own; `slot` is a
// player in the world. The frame's order of calls is the contract.
class FrameStepsCod1 {
public:
    virtual ~FrameStepsCod1() = default;

    // Steps 3 and 8: install the queued test clients.
    virtual void install_test_clients(LevelCod1&, FrameInputsCod1&) = 0;
    // Steps 4 and 27: publish the client slots to the game-side records.
    virtual void sync_game_client_records(LevelCod1&, FrameInputsCod1&) = 0;
    // Step 7: advance one player's gunner animations by 0.05 s.
    virtual void step_gunner_anims(LevelCod1&, FrameInputsCod1&, std::size_t slot) = 0;
    // Step 9.
    virtual void run_vehicle_fire_queue(LevelCod1&, FrameInputsCod1&) = 0;
    // Step 11: spawn every queued client ("ClientSpawn slot {}").
    virtual void drain_spawn_queue(LevelCod1&, FrameInputsCod1&) = 0;
    // Step 12.
    virtual void apply_weapon_change_notices(LevelCod1&, FrameInputsCod1&) = 0;
    // Steps 13 and 22, per player; then `discard_model_requests` once.
    virtual void sync_player_from_game(LevelCod1&, FrameInputsCod1&, std::size_t slot) = 0;
    virtual void discard_model_requests(LevelCod1&, FrameInputsCod1&) = 0;
    // Steps 14 and 22.
    virtual void drain_ammo_ops(LevelCod1&, FrameInputsCod1&) = 0;
    // Step 15.
    virtual void drain_player_links(LevelCod1&, FrameInputsCod1&) = 0;
    // Step 16, then `drain_level_sim_ops` (also in step 22).
    virtual void apply_seat_transitions(LevelCod1&, FrameInputsCod1&) = 0;
    virtual void drain_level_sim_ops(LevelCod1&, FrameInputsCod1&) = 0;
    // Step 17: empty the explosion list and build the client link list.
    virtual void prepare_entity_pass(LevelCod1&, FrameInputsCod1&) = 0;
    // Step 19.
    virtual void prune_entity_links(LevelCod1&, FrameInputsCod1&) = 0;
    // Step 20: every entity's step with what it yields; stops once the level
    // holds a fatal error.
    virtual void run_entity_pass(LevelCod1&, FrameInputsCod1&) = 0;
    // Step 22, per player, after the second drains; then the player's
    // placed-by-seat-transition flag is cleared.
    virtual void apply_player_settings(LevelCod1&, FrameInputsCod1&, std::size_t slot) = 0;
    virtual void clear_seat_placement(LevelCod1&, FrameInputsCod1&, std::size_t slot) = 0;
    // Step 23.
    virtual void run_vehicle_thinks(LevelCod1&, FrameInputsCod1&) = 0;
    // Step 25.
    virtual void run_client_end_frames(LevelCod1&, FrameInputsCod1&) = 0;
    // Step 26: drop the turret leaves still pending, keeping the others'
    // order.
    virtual void remove_turret_leaves(LevelCod1&, FrameInputsCod1&) = 0;
    // Step 28: the vote check at the real time; its server commands.
    virtual std::vector<std::string> run_check_vote(LevelCod1&, FrameInputsCod1&) = 0;
};

// Advances the level by one frame. No level: the empty output, nothing
// touched. A think-result list shorter than an occupied slot's number is the
// internal error "think results shorter than the slot table". A fatal error
// stored by the entity pass ends the frame there: the result carries its
// text and the level keeps none.
GameFrameResult G_RunFrame_cod1(LevelCod1* level, FrameInputsCod1& inputs, std::span<const ThinkResultCod1> thinks,
                                FrameStepsCod1& steps);

// The script phase at `level_time`: the client events, the queued notifies,
// the trigger sweeps and the scheduler pass, each in its span.
void run_script_passes(LevelCod1& level, std::int32_t level_time);

}  // namespace brov::game::cod1
