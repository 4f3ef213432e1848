#pragma once
// The CoD1/UO client command pass and client think.
//
// A client's datagram only queues what it carries on the client's slot: the
// requests the game must see (kill, menu answers, seat changes) and the
// decoded usercmds, each stamped with the server's packet counter. Once per
// server frame, `run_client_commands_cod1` replays everything queued since
// the last frame, for all clients together, in the order the packets
// arrived, so what one client did before another reaches the game in that
// order whatever the slot numbers. Each usercmd runs the client think: the
// player moves in steps of at most 66 ms up to the usercmd's time (held to a
// window around the game time, so a client cannot run the clock ahead or
// replay a long stall), its entity is linked at the new place, and the
// player's state is published to the game records.
//
// The think's steps that other parts of the game own (aim, weapon actions,
// vehicle contact, animation, trigger touches, the use key, turret views,
// the client log, the kill callback, the op kinds) go through
// `ThinkStepsCod1`; its move step is the product move, which tests replace
// to watch the slices a think asks for.
//
// Main thread only. Log target "brov_server::server::cod1_think".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/cod1/client_views.h"
#include "game/cod1/vehicle_contact.h"
#include "game/cod1/pmove.h"
#include "game/cod1/frame.h"
#include "game/cod1/server_view.h"
#include "game/cod1/sim_ops.h"
#include "math/vec3.h"
#include "world/collision/move_trace.h"
#include "world/collision/world.h"

namespace brov::game::cod1 {

inline constexpr std::string_view COD1_THINK_TARGET = "brov_server::server::cod1_think";

// At most this many usercmds of one client run in one pass before its
// backlog collapses to the newest.
inline constexpr std::uint64_t THINK_BACKLOG_CAP = 32;
// The longest step of one move, and the most of a usercmd's time one think
// moves.
inline constexpr std::int32_t THINK_STEP_MS = 66;
inline constexpr std::int32_t THINK_MOVE_MS = 1000;
// How far a usercmd's time may lie behind and ahead of the game time 50 ms
// ago.
inline constexpr std::int32_t THINK_WINDOW_BEHIND_MS = 1000;
inline constexpr std::int32_t THINK_WINDOW_AHEAD_MS = 200;

inline constexpr std::uint8_t BUTTON_ATTACK = 0x01;
inline constexpr std::uint8_t BUTTON_FOLLOW_TOGGLE = 0x10;
inline constexpr std::uint8_t BUTTON_FOLLOW_PREVIOUS = 0x20;
inline constexpr std::uint8_t BUTTON_USE = 0x40;

// The contents bits of the entities a player move clips against.
inline constexpr std::uint32_t ENTITY_BOX_CONTENTS = 0x404000;

// A player the moves of the pass clip against: its client number, origin,
// box and contents, as the traces take a body.
using PlayerBody = world::EntityShape;
// A linked entity the moves of the pass clip against, in absolute bounds.
using EntityBox = world::EntityBox;

// One move event a think keeps for the animation step.
struct ThinkEventCod1 {
    MoveEvent event;
    std::int32_t time = 0;  // the usercmd's held time
    std::uint8_t movetype = 0;
};

// What the thinks of one client gather during a pass for the animation and
// the weapon-change notice.
struct ThinkAccumulatorCod1 {
    std::vector<ThinkEventCod1> events;
    bool holds_usercmd = false;
    brov::cod1::UserCmdCod1 usercmd{};
    // The player's weapon at its first think of the pass.
    bool weapon_recorded = false;
    std::uint8_t recorded_weapon = 0;
    // The player's weapon before the last move.
    bool present = false;
    std::uint8_t weapon_before = 0;
    bool weapon_differs = false;
};

// A client's session as the game side sees it.
struct SessionView {
    bool spectating = false;
    std::int32_t spectator_client = -1;
    std::uint8_t permission = 0;
};

// Built once per pass and lent to every think and command step of it.
struct ThinkContextCod1 {
    std::vector<PlayerBody> bodies;
    // While `bounded_bodies` is the count of `bodies`: the grown box of each
    // body at its index (`world::grown_bounds`), in room of whole fours,
    // kept with them as the pass collects and refreshes them, so that a
    // move's scope reads the bodies near it alone.
    std::vector<world::GrownBounds> body_bounds;
    std::size_t bounded_bodies = 0;
    std::vector<EntityBox> entity_boxes;
    // One per slot; the pass's result.
    std::vector<ThinkResultCod1> results;
    std::vector<ThinkAccumulatorCod1> accumulators;
    // Per slot: set once the backlog cap trimmed the client's queue.
    std::vector<std::uint8_t> backlog_trimmed;
    std::vector<std::uint8_t> playing;
    std::vector<SessionView> sessions;
    std::vector<std::uint32_t> teams;
    // Per slot: the use button as the last think left it.
    std::vector<std::uint8_t> use_held;
    const world::CollisionWorld* world = nullptr;
    float fall_damage_min_height = 256.0f;
    float fall_damage_max_height = 480.0f;
    std::size_t slot_count = 0;
    std::int32_t game_time = 0;
    // The game time 50 ms earlier, which the think's window is centred on.
    std::int32_t t50 = 0;
    // The pass's syncs of the game's client records: it starts only for the
    // product steps, under which nothing of the pass changes a slot's synced
    // facts but the follow keys of the thinking client, which it marks.
    ClientRecordSyncCod1 record_sync;
};

// `sync_game_client_records` of the view through the pass's record sync;
// nothing without a running level.
void sync_game_client_records(ServerViewCod1 server, ThinkContextCod1& ctx);

// What one think's move produced, for the steps after it.
struct MoveResultCod1 {
    // A view of the think's own touch list, which outlives the result.
    std::span<const std::uint32_t> touched;
    bool playing = false;
    float yaw = 0.0f;
    math::Vec3 origin{};
    std::uint8_t pm_type = 0;
    math::Vec3 eye{};
    math::Vec3 view_angles{};
    std::optional<std::uint8_t> changed_weapon;
    bool on_ground = false;
    Stance stance = Stance::Stand;
    std::uint8_t buttons = 0;
};

// The think's and the pass's steps that other parts of the game own, with
// the move, the kill callback and the op kinds; the product's are
// `default_think_steps`, and tests replace them to watch the calls.
class ThinkStepsCod1 {
  public:
    virtual ~ThinkStepsCod1() = default;

    // One slice of the player move: the usercmd stamped with the slice's end
    // time, the slice in seconds. Appends the slice's events to `events`.
    virtual void pmove(PlayerCod1& player, const brov::cod1::UserCmdCod1& command, float frame_time,
                       const world::TraceContext& context, const game::weapon::WeaponTable& weapons,
                       MoveEvents& events) = 0;
    // Whether the next slice holds the jump (up_move 20).
    virtual bool jump_held(const PlayerCod1& player) const = 0;
    // The movetype byte of the move's events, which the animation reads.
    virtual std::uint8_t step_movetype(PlayerCod1& player, const brov::cod1::UserCmdCod1& command) = 0;

    // The pass reaches a new packet, a new game instant: what is posed of
    // the players for one instant is posed again.
    virtual void new_game_instant(LevelCod1& level) = 0;
    // Before the think's own aim update (`update_weapon_aim_cod1`).
    virtual void update_weapon_aim(PlayerCod1& player, std::size_t client, std::int32_t msec, std::int32_t t50) = 0;
    // The vehicle the player overlaps before its move (UO), with the push
    // already applied to the player; none without one.
    virtual std::optional<VehicleContactResult> vehicle_contact(LevelCod1& level, PlayerCod1& player,
                                                                std::size_t client,
                                                                const world::TraceContext& trace) = 0;
    // The hit and crush damage of a contact that pushed or crushed the
    // player, at the frame's game time.
    virtual void vehicle_contact_damage(LevelCod1& level, PlayerCod1& player, std::size_t client,
                                        const VehicleContactResult& contact, std::int32_t game_time) = 0;
    // Before the think builds the weapon actions of the move's events.
    virtual void build_weapon_actions(PlayerCod1& player, std::size_t client, std::span<const MoveEvent> events) = 0;
    // Before the think applies a fire event's kicks.
    virtual void view_kick(PlayerCod1& player, std::size_t client, const MoveEvent& event) = 0;
    // Before the think carries out the weapon actions it built.
    virtual void carry_out_weapon_actions(LevelCod1& level, PlayerCod1& player, std::size_t client) = 0;
    virtual void run_player_anim_script(LevelCod1& level, PlayerCod1& player, std::size_t client,
                                        const ThinkAccumulatorCod1& accumulator) = 0;
    virtual void touch_entity_triggers(LevelCod1& level, std::size_t client, std::int32_t time,
                                       const math::Vec3& origin) = 0;
    virtual void touch_notify_pair(LevelCod1& level, std::size_t client, std::uint8_t buttons,
                                   const math::Vec3& eye, const math::Vec3& view_angles) = 0;
    virtual void apply_seat_transitions(ServerViewCod1 server) = 0;
    // Before the think applies the turret views (`apply_think_turret_views`).
    virtual void apply_turret_views(LevelCod1& level, PlayerCod1& player, std::size_t client,
                                    const math::Vec3& origin, Stance stance, const math::Vec3& view_angles) = 0;
    virtual void client_log_ran_line(std::size_t slot, std::int32_t time, std::span<const MoveEvent> events) = 0;
    // True when the player was killed and its kill callback started
    // (`game::script::run_player_killed_callback`).
    virtual bool run_player_killed_callback(LevelCod1& level, std::size_t client) = 0;
    virtual void vehicle_seat_command(LevelCod1& level, std::size_t client, bool previous) = 0;
    // `cod1::apply_sim_op`.
    virtual void apply_sim_op(PlayerCod1& player, LevelCod1& level, std::size_t client, const SimOpCod1& op,
                              std::int32_t time, std::int32_t command_time) = 0;
};

// The product steps.
ThinkStepsCod1& default_think_steps();

// Where the product steps' client log line goes: the server's client log
// sets it while it writes; unset, nothing is logged.
using ThinkLogRanLineCod1 = void (*)(std::size_t slot, std::int32_t time,
                                     std::span<const MoveEvent> events);
void set_think_log_ran_line_cod1(ThinkLogRanLineCod1 log);

// The pass: every slot's queued requests and usercmds in packet order,
// then the publication of every player. One think result per slot; with no
// level the usercmds of entered clients still move them and the requests
// are taken without effect.
std::vector<ThinkResultCod1> run_client_commands_cod1(ServerViewCod1 server,
                                                      ThinkStepsCod1& steps = default_think_steps());
// The same pass with its results written over `results`, whose earlier
// list the next pass on this thread fills again instead of a new one.
void run_client_commands_into_cod1(ServerViewCod1 server, ThinkStepsCod1& steps,
                                   std::vector<ThinkResultCod1>& results);

// The bodies of the players whose entity is linked with contents.
std::vector<PlayerBody> collect_player_bodies(const ServerViewCod1& server);
// Replaces `client`'s body by its current one (none without contents),
// and leaves the context's grown boxes those of its bodies.
void refresh_player_body(ThinkContextCod1& context, const ServerViewCod1& server, std::size_t client);
// Makes the context's grown boxes those of its bodies as they stand.
void bound_player_bodies(ThinkContextCod1& context);
// The grown boxes of the context's bodies, one per body, or none when they
// are not those of the bodies as they stand.
std::span<const world::GrownBounds> player_body_bounds(const ThinkContextCod1& context);
// The linked entities whose link contents share a bit with 0x404000.
std::vector<EntityBox> collect_entity_boxes(LevelCod1& level);
// The same, written over `boxes` in the room it has.
void collect_entity_boxes_into(LevelCod1& level, std::vector<EntityBox>& boxes);

// Delivers a menu answer to the scripts as the notify "menuresponse" on the
// client's entity, at once. `menu_index` names a menu configstring (empty
// text outside them); otherwise `menu_name` is the menu.
void client_command_to_script(LevelCod1& level, std::size_t client, std::optional<std::int32_t> menu_index,
                              std::string_view menu_name, std::string_view response);

// Runs the front usercmd of `client`'s queue: holds its time to the window
// around T50 (the game time 50 ms ago), moves the player up to it and
// publishes the result. More than 32 usercmds of one client in one pass
// collapse to the newest; a usercmd not after the command time moves
// nothing, but the newest raw time still keeps its angles and move bytes.
void client_think_usercmd_cod1(ServerViewCod1 server, ThinkStepsCod1& steps, ThinkContextCod1& context,
                               std::size_t client);

// The move of one think: slices of at most 66 ms from `start` to the
// usercmd's time, at most its last second; the events in order.
void step_player_move_cod1(ThinkStepsCod1& steps, PlayerCod1& player, std::int32_t start,
                           const brov::cod1::UserCmdCod1& cmd, const world::TraceContext& context,
                           const game::weapon::WeaponTable& weapons, MoveEvents& events);

// Appends the move's events to the accumulator with the usercmd's held time
// and each event's movetype byte.
void record_think_events(ThinkAccumulatorCod1& accumulator, std::span<const MoveEvent> events,
                         std::span<const std::uint8_t> movetypes, std::int32_t time);

// Keeps a usercmd's angles, follow button and move bytes on a player that
// did not move with it.
void keep_usercmd_input(PlayerCod1& player, const brov::cod1::UserCmdCod1& cmd);

// The player's spectator target on attack (next) and 0x20 (previous).
void cycle_follow_target(PlayerCod1& player, std::int32_t spectator_client, std::uint8_t view_byte,
                         std::uint8_t old_buttons, std::uint8_t new_buttons, std::size_t slot_count,
                         std::span<const std::uint8_t> playing, std::span<const std::uint32_t> teams);

// Hands the client's accumulated events to the animation step and, when
// its weapon changed over the pass, queues the weapon-change notice; then
// clears the accumulator.
void flush_think_accumulator(ServerViewCod1 server, ThinkStepsCod1& steps, ThinkContextCod1& context,
                             std::size_t client);

// The "kill" command's game side.
void run_kill_command(ServerViewCod1 server, ThinkStepsCod1& steps, ThinkContextCod1& context,
                      std::size_t client);

// Links the player's entity in the area tree with its box.
void link_player_entity_cod1(LevelCod1& level, const PlayerCod1& player, std::size_t client);

// Runs the queued ops of every client that has any.
void run_pending_client_ops(ServerViewCod1 server, ThinkStepsCod1& steps, ThinkContextCod1& context,
                            std::int32_t time);

}  // namespace brov::game::cod1
