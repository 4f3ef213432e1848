#include "game/cod1/end_frame.h"

#include <fmt/format.h>

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "game/cod1/attachments.h"
#include "game/cod1/compass.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/end_frame_steps.h"
#include "game/cod1/snapshot_rules.h"
#include "game/cod1/follow_frame.h"
#include "game/cod1/player_state_fields.h"
#include "game/cod1/push.h"
#include "world/mapworld.h"
#include "game/cod1/sim_ops.h"
#include "game/cod1/player_slot.h"
#include "game/cod1/vehicle_steps.h"
#include "game/cod1/vehicle_steps_level.h"
#include "platform/tick_trace.h"

namespace brov::game::cod1 {
namespace {

constexpr std::uint32_t EF_VOTED = 1u << 17;
constexpr std::uint32_t EF_BIT_19 = 1u << 19;
constexpr std::uint32_t EF_COMPASS_FRIEND = 1u << 20;

// The check stays at the call site: the trace is off on nearly every
// frame, and formatting is the part worth a call.
[[gnu::noinline]] void write_trace_line(std::string_view format, std::size_t slot) {
    platform::tick_trace_write(fmt::format(fmt::runtime(format), slot));
}

inline void trace_line(std::string_view format, std::size_t slot) {
    if (platform::tick_trace_on()) write_trace_line(format, slot);
}

// A rider sits where its seat is on the posed vehicle, its client entity
// with it.
void seat_vehicle_rider(LevelCod1& level, PlayerSlotsCod1 slots, std::size_t i) {
    if (!level.state) return;
    LevelVehicleStepsHost vehicles(level, slots);
    const std::optional<math::Vec3> seat = place_vehicle_rider(vehicles, *slots[i]->player);
    if (!seat) return;
    const std::optional<game::entity::EntityHandle> entity =
        level.state->table().entity_handle_at(static_cast<std::uint32_t>(i));
    if (!entity) return;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    game::host::set_client_origin(*level.state, scratch.ctx, *entity, *seat);
}

// The player's box as the compass's view test sees it.
std::pair<math::Vec3, math::Vec3> compass_box(const PlayerCod1& player) {
    const PlayerMoveState& ps = player.move.ps;
    const float side = ps.small_box ? 8.0f : 15.0f;
    const float height = player_box_height_cod1(ps);
    return {{ps.origin[0] - side, ps.origin[1] - side, ps.origin[2]},
            {ps.origin[0] + side, ps.origin[1] + side, ps.origin[2] + height}};
}

// The sources of eFlags bits 17 (the client called a vote) and 19 (its
// time has not run out) from its game-side record; none without one.
void refresh_eflag_sources(PlayerCod1& player, const game::host::ClientGameState* record, std::int32_t frame_time) {
    std::uint32_t bits = 0;
    if (record != nullptr) {
        if (record->voted) bits |= EF_VOTED;
        if (frame_time < record->eflag_19_until) bits |= EF_BIT_19;
    }
    player.eflag_bits = (player.eflag_bits & ~(EF_VOTED | EF_BIT_19)) | bits;
}

// Every player's compass friend. The friend shown last is the one the word
// names in its low six bits (none while the word is 0), so the search goes
// on after it. `sessions` holds each slot's script session as the frame's
// loop read it after the slot's follow step; empty, each is read again.
void update_compass(LevelCod1& level, PlayerSlotsCod1 slots, LevelFollowGameCod1& game,
                    std::span<const entity::SessionState> sessions) {
    if (!level.state) return;
    game::level::LevelState& host = *level.state;
    // Kept from frame to frame on the thread; every entry starts anew.
    thread_local std::vector<CompassCandidateCod1> candidates;
    candidates.assign(slots.size(), CompassCandidateCod1{});
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const PlayerSlotCod1* const slot = slots[i];
        if (slot == nullptr || !slot->player) continue;
        const PlayerCod1& player = *slot->player;
        CompassCandidateCod1& c = candidates[i];
        c.has_player = true;
        c.status = i < sessions.size() ? sessions[i] : game.session(i).state.value_or(entity::SessionState::None);
        c.session_playing = player.session() == LifeState::Playing;
        c.compass_visible = *c.status == entity::SessionState::Playing && c.session_playing;
        c.team = game.team(i);
        c.exclusion = entity_is_broadcast(host.table(), static_cast<std::uint32_t>(i));
        c.flag_byte = c.compass_visible ? 1 : 0;
        c.origin = player.move.ps.origin;
        c.yaw = player.move.ps.viewangles[1];
    }
    const world::MapWorld* map = host.geometry.map_world;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        PlayerSlotCod1* const slot = slots[i];
        if (slot == nullptr || !slot->player) continue;
        trace_line("ClientEndFrame compass slot {}", i);
        PlayerCod1& player = *slot->player;
        refresh_eflag_sources(player, host.client_record(static_cast<std::uint32_t>(i)), level.frame_time);
        const math::Vec3 eye = client_view_point(*slot).eye;
        // The function holds one pointer to what it reads, which the
        // function keeps in place rather than on the heap.
        struct CompassSight {
            const world::MapWorld* map;
            PlayerSlotsCod1* slots;
            world::Viewer viewer;
        };
        const CompassSight sight{map, &slots, map != nullptr ? viewer_at(*map, eye) : world::Viewer{}};
        std::function<bool(std::size_t)> visible;
        if (map != nullptr) {
            visible = [at = &sight](std::size_t k) {
                const auto [mins, maxs] = compass_box(*(*at->slots)[k]->player);
                return world::check_box_visibility(*at->map, at->viewer, mins, maxs, false, 0.0f);
            };
        }
        const std::uint32_t info = static_cast<std::uint32_t>(player.compass_friend_info);
        const std::uint32_t previous = info != 0 ? info & 63u : world::ENTITY_NUM_NONE;
        const CompassAnswerCod1 answer =
            update_compass_friends_cod1(candidates, i, previous, eye, map != nullptr ? &visible : nullptr);
        if (answer.result == COMPASS_NOT_ELIGIBLE) continue;
        player.compass_friend_info = answer.found ? static_cast<std::int32_t>(answer.found->word) : 0;
        if (answer.found) {
            player.eflag_bits = (player.eflag_bits & ~EF_COMPASS_FRIEND) | (answer.result != 0 ? EF_COMPASS_FRIEND : 0u);
        }
    }
}

}  // namespace

void register_attachments_cod1(LevelCod1& level, PlayerSlotsCod1 slots, std::int32_t protocol) {
    if (!level.state) return;
    const entity::EntityTable& table = level.state->table();
    gsc::vm::ThrowawayCtx scratch(level.vm);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) continue;
        const auto number = static_cast<std::uint32_t>(i);
        // Most clients wear nothing: their registration would make no
        // configstring, and their session reads were made this frame already.
        const entity::GameEntity* e = table.get(number, table.generation(number));
        if (e == nullptr || e->attachments.empty()) continue;
        (void)attachment_config_indices(*level.state, scratch.ctx, number, protocol);
    }
}

namespace {

// The poses the hit tests of the next frame start from. A slot without a
// player has none. A player's are written again by his own end frame
// further on, and nothing in between reads them, so writing them here too
// would only be written over.
void refresh_hit_poses(LevelCod1& level, PlayerSlotsCod1 slots) {
    if (!level.state) return;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const PlayerSlotCod1* const slot = slots[i];
        if (slot == nullptr || !slot->player) refresh_hit_poses_cod1(level, nullptr, i);
    }
}

}  // namespace

std::uint32_t end_frame_contents_cod1(const PlayerCod1& player, entity::SessionState script_session) {
    return plays_by_script_session(player, script_session) ? CONTENTS_BODY_COD1 : 0;
}

void run_client_end_frames_cod1(LevelCod1& level, FrameInputsCod1& inputs, const SnapshotArchiveCod1& archive,
                                bool compass_reads_sessions) {
    if (inputs.client_slots.empty()) return;
    PlayerSlotsCod1 slots = inputs.client_slots;
    LevelFollowGameCod1 level_game(level);
    // Each slot's session is read by its follow step and asked again right
    // after it; the second answer is taken from the first.
    FollowStepSessionCod1 game(level_game);
    world::TraceContext trace;
    trace.world = inputs.collision_world;
    const world::TraceContext* context = inputs.collision_world != nullptr ? &trace : nullptr;
    // The sessions' room is kept from frame to frame; taken out while in
    // use, so a frame run from inside this one makes its own.
    thread_local std::vector<entity::SessionState> sessions_room;
    std::vector<entity::SessionState> script_sessions = std::move(sessions_room);
    script_sessions.assign(slots.size(), entity::SessionState::None);
    // No step of the loop takes, frees or refills a slot, and each slot's
    // steps move only its own player, so the slots the stuck-player scans
    // walk are read once for all of them and each slot's entry again after
    // its own steps; kept like the sessions' room.
    thread_local PushScanCod1 push_room;
    PushScanCod1 push_scan = std::move(push_room);
    push_scan.read(slots);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        trace_line("ClientEndFrame slot {}", i);
        run_follow_frame(slots, i, &game, archive, context, inputs.level_time);
        const entity::SessionState code =
            game.session_after_step(i).state.value_or(entity::SessionState::None);
        script_sessions[i] = code;
        if (code != entity::SessionState::None && level.state) {
            if (game::host::ClientGameState* record = level.state->client_record(static_cast<std::uint32_t>(i))) {
                record->playing = code == entity::SessionState::Playing;
            }
        }
        PlayerSlotCod1* const slot = slots[i];
        if (slot == nullptr || !slot->player) continue;
        PlayerCod1& player = *slot->player;
        player.move.contents = end_frame_contents_cod1(player, code);
        push_apart_stuck_player_cod1(inputs, level.state ? level.state->randoms.game.get() : nullptr, i, push_scan);
        damage_feedback(player, inputs.level_time);
        if (player.vehicle_link) {
            seat_vehicle_rider(level, slots, i);
            push_scan.refresh(slots, i);
        }
    }
    // Between a slot's read and the compass only the later follow steps
    // write script cells, each its own slot's follow cells, origin and
    // angles, and the pushes and seats move players: no client's
    // "sessionstate" changes, so the compass takes the frame's reads.
    update_compass(level, slots, level_game,
                   compass_reads_sessions ? std::span<const entity::SessionState>() : script_sessions);
    register_attachments_cod1(level, slots, inputs.protocol);
    refresh_hit_poses(level, slots);
    run_flame_burns_cod1(level, inputs);
    run_player_end_frames_cod1(level, inputs, script_sessions);
    sessions_room = std::move(script_sessions);
    push_room = std::move(push_scan);
}

}  // namespace brov::game::cod1
