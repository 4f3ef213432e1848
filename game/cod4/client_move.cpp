/*
 * Runs one usercmd of a CoD4 client: it gathers the shapes, settings and animation tables, unpacks
 * the player state from its wire slots, moves it and writes it back. Each move builds on what the
 * last one left in the client record and the motion state, such as the previous command, smoothed
 * velocity, sway and kept traces. Once the world is known to be there, the early exits come before
 * the write-back and leave the stored player state alone. The mantle block, body record, view
 * angles and death animation choices are refreshed afterwards, because they follow the new state.
 * A separate step places a client at a given eye position and view.
 */
#include "game/cod4/client_move.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/kept_by_revision.h"
#include "base/text.h"
#include "game/anim/player_anim_lookup.h"
#include "game/cod4/bullet_hits.h"
#include "game/cod4/client_record.h"
#include "game/cod4/collision_world.h"
#include "game/cod4/entity_state.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/host_state.h"
#include "game/cod4/level.h"
#include "game/cod4/player_anim_tables.h"
#include "game/cod4/pmove_anim.h"
#include "game/cod4/pmove_entry.h"
#include "game/cod4/pmove_trace.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/trace_bodies.h"
#include "game/cod4/weapon_sway.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "game/mantle_block.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {

namespace {

// The entity shapes and brush models a move's traces meet.
struct MoveShapeLists {
    std::vector<host::Cod4EntityShape> shapes;
    std::vector<host::Cod4BrushModelRef> brush_models;
};
// Hands the lists back to the thread's spare when the move ends, whichever
// way it ends.
struct GiveBackShapeLists {
    MoveShapeLists& lists;
    MoveShapeLists& spare;
    // Moving the vectors back keeps their capacity, so a later move on this thread can fill them
    // without allocating again.
    ~GiveBackShapeLists() { spare = std::move(lists); }
};

constexpr std::uint8_t SPECTATE_FREE_LOOK_COD4 = 0x10;
constexpr std::int32_t WEAPF_OFFHAND_OUT_COD4 = 0x2;
constexpr std::int32_t PMF_SHELLSHOCKED_COD4 = 0x10000;
constexpr std::uint32_t EF_TELEPORTED_COD4 = 0x2u;
constexpr std::int32_t PM_SPECTATOR_COD4 = 4;
// Degrees in one unit of a 16-bit angle, 360 / 65536, so a command angle of 16384 is 90 degrees.
constexpr float ANGLE_UNIT_COD4 = 0.0054931640625f;

// These slot numbers are worked out at compile time from the field names, for the places that
// touch single wire words without unpacking the whole state.
constexpr std::size_t PS_SHELLSHOCK_TIME = ps_slot_cod4("shellshockTime");
constexpr std::size_t PS_SHELLSHOCK_DURATION = ps_slot_cod4("shellshockDuration");
constexpr std::size_t PS_SLOT_VIEW_HEIGHT_CURRENT = ps_slot_cod4("viewHeightCurrent");
constexpr std::size_t PS_SLOT_COMMAND_TIME = ps_slot_cod4("commandTime");
constexpr std::array<std::size_t, 3> PS_VIEWANGLES{ps_slot_cod4("viewangles[0]"), ps_slot_cod4("viewangles[1]"),
                                                       ps_slot_cod4("viewangles[2]")};

WeaponSpeedScalesCod4 weapon_speed_scales(const HostState& cod4, std::int32_t weapon) {
    const std::vector<WeaponDefCod4>& rows = cod4.weapon_table.records;
    // A weapon number outside the table and a row without scales both end in the same default
    // scales.
    if (weapon < 0 || static_cast<std::size_t>(weapon) >= rows.size()) return {};
    const std::optional<std::array<float, 3>>& scales = rows[static_cast<std::size_t>(weapon)].move_scales;
    if (!scales) return {};
    return {(*scales)[0], (*scales)[1], (*scales)[2]};
}

SwayWeaponCod4 sway_weapon_block(const HostState& cod4, std::int32_t weapon) {
    const WeaponRecordCod4* record = cod4.weapon_cache.weapon(weapon);
    // A weapon without a record is passed on as a null pointer, so sway_weapon_cod4 decides what
    // such a weapon sways like.
    return sway_weapon_cod4(record != nullptr ? record->params.get() : nullptr);
}

}  // namespace

std::int32_t cvar_int_cod4(const CvarStore& cvars, std::string_view name) {
    const Cvar* cvar = cvar_find(cvars, name);
    // A missing cvar reads as 0 and cannot be told from one set to 0; a missing g_speed therefore
    // gives playing clients a speed of 0.
    return cvar != nullptr ? parse_int_lenient(cvar->value) : 0;
}

std::int32_t level_cvar_int(level::LevelState& state, std::string_view name) {
    return cvar_int_cod4(state.cvars(), name);
}

void spawn_mantle_block_cod4(script::Level& level, std::uint32_t client, const MantleResultCod4& mantle,
                             float height) {
    level::LevelState& state = *level.state;
    // Time the block outlives the mantle by. At clock 10000, with a mantle of 800 ms and a buffer
    // of 200, the block expires at 11000.
    const std::int32_t buffer = mantle_block_buffer_ms(state.cvars());
    gsc::vm::ThrowawayCtx scratch(level.vm);
    // The block needs an entity of its own for its number. If none can be spawned only the block
    // is lost; the move that started the mantle stands.
    Result<entity::EntityHandle> spawned = state.table().spawn_entity(scratch.ctx);
    if (!spawned) {
        log::warn(MANTLE_BLOCK_TARGET_COD4, "mantle block dropped: {}", spawned.error().message());
        return;
    }
    MantleBlockCod4 block;
    block.entity = *spawned;
    // The level clock wraps rather than overflowing.
    block.expiry = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.level_clock.time) +
                                             static_cast<std::uint32_t>(mantle.total_ms) +
                                             static_cast<std::uint32_t>(buffer));
    block.body.kind = TRACE_BODY_MANTLE;
    block.body.second = client;
    block.body.number = spawned->number;
    // The box stands on the point where the mantle ends: 30 units wide, starting at that height
    // and reaching up by the height of the player's body after the move.
    block.body.origin = mantle.end;
    block.body.mins = {-15.0f, -15.0f, 0.0f};
    block.body.maxs = {15.0f, 15.0f, height};
    block.body.contents = MANTLE_BODY_CONTENTS_COD4;
    cod4_host_state(state).frame.mantle_blocks.push_back(block);
}

std::int32_t clamp_command_time_cod4(std::int32_t server_time, std::int32_t level_time) {
    // At level time 5000 the allowed range is 4000 to 5200, so 3500 becomes 4000 and 6000 becomes
    // 5200. The bounds are 64-bit so that they cannot overflow near the ends of the clock; the
    // clamped result still fits 32 bits.
    const std::int64_t low = static_cast<std::int64_t>(level_time) - 1000;
    const std::int64_t high = static_cast<std::int64_t>(level_time) + 200;
    std::int64_t t = server_time;
    if (t < low) t = low;
    if (t > high) t = high;
    return static_cast<std::int32_t>(t);
}

UsercmdCod4 pmove_usercmd_cod4(const brov::cod4::Cod4UserCmd& cmd) {
    UsercmdCod4 out;
    out.serverTime = cmd.server_time;
    out.buttons = static_cast<std::int32_t>(cmd.buttons);
    out.angles = cmd.angles;
    // Here the numbered command fields receive their movement names, so a change to the command's
    // layout has to be followed in this function.
    out.weapon = cmd.field5;
    out.offHandIndex = cmd.field6;
    out.forwardmove = cmd.forward_move;
    out.rightmove = cmd.right_move;
    out.meleeChargeYaw = cmd.field9;
    out.meleeChargeDist = cmd.field10;
    return out;
}

std::vector<host::Cod4EntityShape> trace_shapes_cod4(std::span<const TraceBody> bodies) {
    std::vector<host::Cod4EntityShape> shapes;
    shapes.reserve(bodies.size());
    for (const TraceBody& body : bodies) shapes.push_back(trace_shape_cod4(body));
    return shapes;
}

// Returns a result only for a playing or dead client whose move ran. A spectator's move is run and
// stored too but returns nothing, so an empty result does not mean that nothing changed. The
// command's time is clamped in place, which the caller sees.
std::optional<ClientMoveResultCod4> client_move_cod4(script::Level& level, std::uint32_t client,
                                                     brov::cod4::Cod4UserCmd& cmd) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    // The client number indexes all three of these without further checks below, so it is held
    // against each of them first.
    if (client >= cod4.client_records.size() || client >= state.clients.records.size() ||
        client >= MOTION_CLIENTS_COD4) {
        internal_error("a CoD4 slot number past the client records");
    }

    // 1, 2. The clock, the settings and the bodies this move meets.
    const std::int32_t level_time = state.level_clock.time;
    const std::uint8_t spectate_mask = state.clients.records[client].spectate_forbidden;
    // Every player's move reads it from the same store.
    const std::int32_t g_speed =
        kept_by_revision(state.cvars(), [](const CvarStore& c) { return cvar_int_cod4(c, "g_speed"); });
    entity::SessionState session = entity::SessionState::None;
    {
        gsc::vm::ThrowawayCtx scratch(level.vm);
        session = host::read_client_session_state(state, scratch.ctx, client).state;
    }
    // A client without a session state is moved as a spectator.
    if (session == entity::SessionState::None) session = entity::SessionState::Spectator;
    // The shapes this move meets, in lists taken from the thread's spare and
    // handed back at the end, so that a move reached from inside this one
    // finds no spare and uses its own.
    thread_local MoveShapeLists spare;
    MoveShapeLists lists = std::move(spare);
    // Declared after `lists`, so it is destroyed first, while the lists it moves from still exist.
    const GiveBackShapeLists give_back{lists, spare};
    trace_body_shapes_cod4(cod4.client_records, client, cod4.frame.mantle_blocks, lists.shapes);
    const anim::PlayerAnimScript* tables = ensure_player_anims_cod4(cod4);

    // 3. The anim names, read once the tables are there.
    (void)player_anim_names_cod4(cod4);

    // 4 to 6.
    ClientRecordCod4& record = cod4.client_records[client];
    if (!record.player) return std::nullopt;
    // Written into the command itself, so the time check, the move, the stored previous command
    // and the result all use the same clamped time.
    cmd.server_time = clamp_command_time_cod4(cmd.server_time, level_time);
    brov::cod4::PlayerStateWireCod4& wire = *record.player;
    PlayerStateCod4 ps = read_ps_slots_cod4(wire);
    const std::int64_t ahead = static_cast<std::int64_t>(cmd.server_time) - ps.commandTime;
    // A command that is not ahead of the state's own time has nothing left to run. A state that
    // carries another client's number is moved regardless, so `ahead` can be zero or negative from
    // here on.
    if (!(ahead > 0 || ps.clientNum != static_cast<std::int32_t>(client))) return std::nullopt;

    // 7. Without a world only the time and the view move.
    if (!cod4.trace_world) {
        wire.ps[PS_SLOT_COMMAND_TIME] = static_cast<std::uint32_t>(cmd.server_time);
        for (std::size_t i = 0; i < 3; ++i) {
            // A command angle of 16384 is 90 degrees; with a delta of -30 the view becomes 60. The
            // slots hold raw words, so the float is stored by its bits.
            const float view = static_cast<float>(cmd.angles[i]) * ANGLE_UNIT_COD4 + ps.delta_angles[i];
            wire.ps[PS_VIEWANGLES[i]] = std::bit_cast<std::uint32_t>(view);
        }
        return std::nullopt;
    }

    // 8, 9.
    UsercmdCod4 previous = record.previous_move ? pmove_usercmd_cod4(*record.previous_move) : UsercmdCod4{};
    // A dead client still moves by the playing rules and keeps its command history; only the death
    // animation choices at the end tell the two apart.
    const bool playing = session == entity::SessionState::Playing || session == entity::SessionState::Dead;
    if (session == entity::SessionState::Intermission) return std::nullopt;
    if (playing) {
        ps.speed = g_speed;
        const std::int64_t shock_end = static_cast<std::int64_t>(static_cast<std::int32_t>(wire.ps[PS_SHELLSHOCK_TIME])) +
                                       static_cast<std::int32_t>(wire.ps[PS_SHELLSHOCK_DURATION]);
        // The flag goes at the very millisecond the shock ends: a start of 3000 and a duration of
        // 2000 clear it at level time 5000.
        if (shock_end <= level_time) ps.pm_flags &= ~PMF_SHELLSHOCKED_COD4;
    } else {
        // A spectator who follows someone is not moved here, and the stored state stays as it is.
        if ((ps.otherFlags & OTHER_FLAG_FOLLOWING_COD4) != 0) return std::nullopt;
        ps.pm_type = PM_SPECTATOR_COD4;
        // The mask lists what is forbidden, so a set free-look bit means a speed of 0.
        ps.speed = (spectate_mask & SPECTATE_FREE_LOOK_COD4) != 0 ? 0 : 400;
        // Keeps buttons held in the last playing command from counting as held before this
        // spectator move. The stored command itself is not cleared.
        previous = UsercmdCod4{};
    }

    // 10, 11.
    ps.velocity_xy = record.smoothed_velocity;
    // Like the smoothed velocity, this value travels in the client record between moves: loaded
    // here and saved after the move. Leaving out either half would break the chain from one move
    // to the next.
    ps.pmove_carried = record.pmove_carried;
    // Read before the move can add events, so that the result tells where this move's events
    // begin.
    const std::int32_t old_event_sequence = ps.events.eventSequence;
    const WeaponSpeedScalesCod4 scales = weapon_speed_scales(cod4, ps.weapon);
    brush_model_refs_into_cod4(cod4.brush_models, lists.brush_models);
    // The trace is built over both lists, so they have to be filled before this point and must
    // outlive the move.
    PmoveWorldTraceCod4 trace(host::Cod4TraceContext{*cod4.trace_world, lists.shapes, lists.brush_models},
                              cod4.motion.kept_traces[client], cod4.trace_world);
    const RulesCod4 rules = cod4.motion.rules ? *cod4.motion.rules : default_rules_cod4();
    const UsercmdCod4 move_cmd = pmove_usercmd_cod4(cmd);

    // 12. The move.
    PmoveResultCod4 moved;
    if (!playing) {
        moved = init_pmove_cod4(ps, move_cmd, previous, trace, rules, scales);
    } else {
        const bool offhand_out = (ps.weapFlags & WEAPF_OFFHAND_OUT_COD4) != 0;
        const SwayWeaponCod4 active = sway_weapon_block(cod4, offhand_out ? ps.offHandIndex : ps.weapon);
        const SwayWeaponCod4 current = sway_weapon_block(cod4, ps.weapon);
        // The sway's time step is kept between 0 and 200 ms: 50 stays 50, 350 becomes 200, and a
        // command behind the state's time gives 0.
        const std::int32_t msec = ahead < 200 ? static_cast<std::int32_t>(ahead > 0 ? ahead : 0) : 200;
        // The sway is advanced before the move, so the aim comes from the state as the command
        // found it.
        cod4.motion.aim[client] =
            update_weapon_sway_cod4(cod4.motion.sway[client], ps, active, current, level_time, msec);
        const PlayerAnimContextCod4 anim = player_anim_context_cod4(cod4, tables, offhand_out ? ps.offHandIndex : ps.weapon);
        // Without animation tables the move still runs and is handed no animation context.
        moved = run_pmove_cod4(ps, move_cmd, previous, trace, rules, scales, cod4.weapon_cache,
                               tables != nullptr ? &anim : nullptr, nullptr);
    }

    // 13. Back into the record.
    write_ps_slots_cod4(ps, wire);
    record.smoothed_velocity = ps.velocity_xy;
    record.pmove_carried = ps.pmove_carried;
    // Spectator commands are not remembered, so the next playing move compares against the last
    // command that was played.
    if (playing) record.previous_move = cmd;

    // 14. A started mantle leaves its block.
    const float height = body_height_cod4(static_cast<std::uint32_t>(ps.pm_flags));
    if (moved.mantle.started != 0) spawn_mantle_block_cod4(level, client, moved.mantle, height);

    // 15 to 17.
    ClientBodyCod4& body = cod4.motion.bodies[client];
    if (body.in_use) {
        body.origin = ps.origin;
        body.velocity = ps.velocity;
        body.yaw = ps.viewangles[1];
        body.height = height;
    }
    // Given only the level and the client, so it has to come after the moved state is written
    // back.
    set_view_angles_cod4(level, client);
    if (!playing) return std::nullopt;
    // Refreshed after each move in the Playing state, so a dead client keeps the choices of its
    // last living move.
    if (session == entity::SessionState::Playing) death_anim_choices_cod4(level, client);
    return ClientMoveResultCod4{old_event_sequence, cmd.server_time, std::move(moved.touches)};
}

void client_command_step_cod4(script::Level& level, std::uint32_t client, const math::Vec3& eye,
                              const math::Vec3& angles) {
    brov::cod4::PlayerStateSlots* slots = used_player_slots_cod4(level, client);
    if (slots == nullptr) return;
    const ClientRecordCod4& record = cod4_host_state(*level.state).client_records[client];
    const float view_height = std::bit_cast<float>((*slots)[PS_SLOT_VIEW_HEIGHT_CURRENT]);
    // Turns the eye point back into an origin: with the eye at 160 and a view height of 60 the
    // origin lies at 101, one unit above the plain difference.
    const math::Vec3 origin{eye[0], eye[1], eye[2] - view_height + 1.0f};
    (*slots)[PS_SLOT_E_FLAGS] ^= EF_TELEPORTED_COD4;
    const brov::cod4::Cod4UserCmd* last = record.last_usercmd ? &*record.last_usercmd : nullptr;
    set_client_view_angles_cod4(*slots, origin, angles, last);
    set_view_angles_cod4(level, client);
}

std::vector<DeathAnimChoiceCod4> death_anim_choices_from_cod4(const PlayerStateCod4& ps, std::int32_t buttons,
                                                              const PlayerAnimContextCod4& anim) {
    std::vector<DeathAnimChoiceCod4> choices;
    if (anim.script == nullptr) return choices;
    const anim::ScriptEntry* death = anim::find_anim_by_name(anim.script->parsed, "death");
    if (death == nullptr) return choices;
    const anim::ScriptClause* item = match_anim_item_cod4(ps, buttons, anim, death->clauses);
    if (item == nullptr) return choices;
    // The longer list sets the number of variants: three legs and two torso entries give three
    // choices.
    const std::size_t variants = std::max(item->legs.size(), item->torso.size());
    for (std::size_t i = 0; i < variants; ++i) {
        // Each variant starts from a fresh copy, so the animations and timers of one do not leak
        // into the next and the caller's state stays unchanged.
        PlayerStateCod4 copy = ps;
        const std::int32_t result = start_player_anim_cod4(copy, *anim.script, *item, static_cast<std::int32_t>(i),
                                                           ANIM_START_FORCE_COD4 | ANIM_START_SET_TIMERS_COD4);
        choices.push_back({copy.legsAnim, copy.torsoAnim, copy.legsTimer, copy.torsoTimer, result});
    }
    return choices;
}

void death_anim_choices_cod4(script::Level& level, std::uint32_t client) {
    HostState& cod4 = cod4_host_state(*level.state);
    if (client >= MOTION_CLIENTS_COD4 || client >= cod4.client_records.size()) {
        internal_error("a CoD4 slot number past the client records");
    }
    std::vector<DeathAnimChoiceCod4>& choices = cod4.motion.death_anims[client];
    const anim::PlayerAnimScript* tables = ensure_player_anims_cod4(cod4);
    const ClientRecordCod4& record = cod4.client_records[client];
    if (tables == nullptr || !record.player) {
        // Cleared rather than left, so no choices from an earlier state remain when they cannot be
        // worked out anew.
        choices.clear();
        return;
    }
    // Unpacked again from the stored slots, so a call after a move sees the state that move wrote
    // back.
    const PlayerStateCod4 ps = read_ps_slots_cod4(*record.player);
    const auto buttons = static_cast<std::int32_t>(cod4.last_buttons[client]);
    choices = death_anim_choices_from_cod4(ps, buttons, player_anim_context_cod4(cod4, tables, ps.weapon));
}

}  // namespace brov::game::cod4
