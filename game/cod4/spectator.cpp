/*
 * Chooses what a spectating client sees at the end of a frame and writes it into that client's own
 * player state. Three views are tried in order: a past state of the followed client from the frame
 * archive, the latest state of the follow target from the client archive, and free spectating,
 * which needs no other client. The first two overwrite the whole player state through take_entry
 * and then patch flags and times, so a patch made before the copy would be lost. The follow target
 * and the archived-view marks live in the client record and carry over between frames.
 */
#include "game/cod4/spectator.h"

#include <algorithm>
#include <optional>
#include <string>

#include "base/internal_error.h"
#include "base/text.h"
#include "game/cod4/client_think.h"
#include "game/cod4/host_state.h"
#include "game/cod4/poses_archive.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/wire.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "game/script/client_cells.h"
#include "gsc/vm/throwaway_ctx.h"
#include "world/entity_numbers.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::PlayerStateSlots;

constexpr std::size_t SP_PM_TYPE = ps_slot_cod4("pm_type");
constexpr std::size_t SP_OTHER_FLAGS = ps_slot_cod4("otherFlags");
constexpr std::size_t SP_E_FLAGS = ps_slot_cod4("eFlags");
constexpr std::size_t SP_VIEWMODEL_INDEX = ps_slot_cod4("viewmodelIndex");
constexpr std::size_t SP_DELTA_TIME = ps_slot_cod4("deltaTime");
constexpr std::size_t SP_KILLCAM_ENTITY = ps_slot_cod4("killCamEntity");
// Times that are shifted only when set. deltaTime is left out because archived_view shifts it even
// when it is 0.
constexpr std::array<std::size_t, 6> SP_SHIFTED_TIMES{ps_slot_cod4("commandTime"),       ps_slot_cod4("pm_time"),
                                                      ps_slot_cod4("foliageSoundTime"),  ps_slot_cod4("jumpTime"),
                                                      ps_slot_cod4("viewHeightLerpTime"), ps_slot_cod4("shellshockTime")};
// Words of a wire HUD element.
constexpr std::size_t HUD_TYPE = 0;
constexpr std::size_t HUD_FADE_START_TIME = 11;
constexpr std::size_t HUD_SCALE_START_TIME = 20;
constexpr std::size_t HUD_MOVE_START_TIME = 26;
constexpr std::size_t HUD_TIME = 28;

constexpr std::uint32_t OTHER_FLAG_FOLLOWING = 0x2u;
constexpr std::uint32_t OTHER_FLAG_SPECTATING = 0x8u;
constexpr std::uint32_t OTHER_FLAG_FREE_LOOK = 0x10u;
// The three bits 0x4, 0x8 and 0x10. The next mask adds the following bit 0x2, since the follow
// view rewrites that one too.
constexpr std::uint32_t OTHER_FLAGS_VIEW_BITS = 0x1cu;
constexpr std::uint32_t OTHER_FLAGS_FOLLOW_CLEARED = 0x1eu;
// Bits of a client's `spectate_forbidden` mask, where a set bit forbids.
constexpr std::uint8_t MASK_FREE_LOOK = 0x10u;
constexpr std::uint8_t MASK_ALL_TEAMS = 0x7u;
constexpr std::uint32_t PM_SPECTATOR = 4;
constexpr std::uint32_t NO_KILLCAM_ENTITY = world::ENTITY_NUM_NONE;
constexpr std::int32_t ARCHIVE_STEP_MS = 50;

bool usable(const ClientSnapshotCod4& entry) {
    return entry && (entry->ps[SP_OTHER_FLAGS] & OTHER_FLAG_PLAYER_COD4) != 0;
}

// Bit n forbids team n, so a mask of 0x5 forbids teams 0 and 2. The mask has 8 bits, so a team
// number of 8 or more is not forbidden, and the shift stays in range.
bool team_forbidden(std::uint8_t mask, std::uint8_t team) { return team < 8 && (mask & (1u << team)) != 0; }

// Gives nothing both when the field has no text and when the text is not a plain integer; the
// callers then use their own default.
std::optional<std::int32_t> field_int(script::Level& level, gsc::vm::ScriptCtx& ctx, std::uint32_t client,
                                      std::string_view field) {
    const std::optional<std::string> text = host::client_field_text(*level.state, ctx, client, field);
    return text ? parse_i32_strict(*text) : std::nullopt;
}

// Reads one word of the archived entry, so the search need not build the full state of an entry it
// may pass over.
bool usable(const ArchivedClientCod4& entry) {
    return entry.base && (archived_ps_word_cod4(entry, SP_OTHER_FLAGS) & OTHER_FLAG_PLAYER_COD4) != 0;
}

// Copies the entry over the spectator, keeping the spectator's voted flag.
PlayerStateSlots& take_entry(ClientRecordCod4& record, const brov::cod4::PlayerStateWireCod4& entry) {
    // Read before the copy below overwrites it. `record.player` must be set.
    const std::uint32_t voted = record.player->ps[SP_E_FLAGS] & EF_VOTED_COD4;
    *record.player = entry;
    PlayerStateSlots& ps = record.player->ps;
    ps[SP_E_FLAGS] = (ps[SP_E_FLAGS] & ~EF_VOTED_COD4) | voted;
    return ps;
}

// A time of 0 means unset and stays 0; with d = -20, 9000 becomes 8980.
void add_if_set(std::uint32_t& word, std::int32_t d) {
    if (word != 0) word = static_cast<std::uint32_t>(static_cast<std::int32_t>(word) + d);
}

// The archived view: true when it was given.
bool archived_view(script::Level& level, gsc::vm::ScriptCtx& ctx, std::uint32_t client) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    ClientRecordCod4& record = cod4.client_records[client];
    const host::ClientSessionState session = host::read_client_session_state(state, ctx, client);
    const auto field_a = static_cast<std::int32_t>(session.archive_time);
    const std::int32_t followed = session.spectator_client;
    if (!record.player || !host::live_client_handle(state, client) || followed < 0 || field_a <= 0) return false;
    // The clamp rules out a division by zero and keeps the frame length at 1 ms or more.
    const std::int64_t fps = std::clamp(cod4.fps, 1, 1000);
    const std::int64_t frame_ms = 1000 / fps;
    const std::int32_t p = field_int(level, ctx, client, "psoffsettime").value_or(0);
    std::int64_t a = field_a;
    std::int64_t offset = a - p;
    // The archive is looked up `psoffsettime` ms later than `archivetime` alone would say; an
    // offset at or below 0 points at no past frame.
    if (offset <= 0) return false;

    const std::deque<ArchivedFrameCod4>& frames = cod4.end_frame.frame_archive;
    const ArchivedClientCod4* found = nullptr;
    std::int64_t target = 0;
    std::int32_t found_time = 0;
    // Looks for a frame in which the followed client is usable, taking 50 ms off `a` after each
    // miss, all within one end frame. The last try is made with `a` at exactly 0: 120 goes 70, 20,
    // 0. With no `psoffsettime` the offset reaches 0 together with `a`, so the walk returns before
    // that try and the field keeps its value.
    while (true) {
        // The offset is cut to whole frames: at 20 fps, 5000 ms is 100 frames or 5000 ms back, 70
        // ms is 1 frame or 50 ms, and 30 ms is the current time.
        target = state.level_clock.time - offset * fps / 1000 * frame_ms;
        // The oldest frame at or after the target; the archive is newest first.
        const auto frame = std::find_if(frames.rbegin(), frames.rend(),
                                        [&](const ArchivedFrameCod4& f) { return f.time >= target; });
        if (frame != frames.rend() && static_cast<std::size_t>(followed) < frame->clients.size() &&
            usable(frame->clients[static_cast<std::size_t>(followed)])) {
            found = &frame->clients[static_cast<std::size_t>(followed)];
            found_time = frame->time;
            break;
        }
        if (a == 0) break;
        a = a > ARCHIVE_STEP_MS ? a - ARCHIVE_STEP_MS : 0;
        offset = a - p;
        if (offset <= 0) return false;
    }
    // Stored even when nothing was found, in which case `a` is 0 and the next end frame gives up
    // at once. After a hit, the next search starts from the shortened time.
    if (a != field_a) script::set_client_cell_archivetime(state, client, static_cast<std::int32_t>(a));
    if (found == nullptr) return false;

    const std::int32_t kill_entity = field_int(level, ctx, client, "killcamentity").value_or(-1);
    PlayerStateSlots& ps = take_entry(record, archived_client_state_cod4(*found));
    // Zero or negative, as the frame found is at or after the target.
    const auto d = static_cast<std::int32_t>(target - found_time);
    for (const std::size_t at : SP_SHIFTED_TIMES) add_if_set(ps[at], d);
    for (brov::cod4::HudElemCod4& elem : record.player->hud_archival) {
        // The first element of type 0 ends the list.
        if (elem[HUD_TYPE] == 0) break;
        add_if_set(elem[HUD_TIME], d);
        add_if_set(elem[HUD_SCALE_START_TIME], d);
        add_if_set(elem[HUD_MOVE_START_TIME], d);
        // A fade start is also capped at the level time; the sum is taken in 64 bits so that it
        // cannot overflow.
        if (elem[HUD_FADE_START_TIME] != 0) {
            const std::int64_t fade = std::int64_t{static_cast<std::int32_t>(elem[HUD_FADE_START_TIME])} + d;
            elem[HUD_FADE_START_TIME] = static_cast<std::uint32_t>(std::min<std::int64_t>(fade, state.level_clock.time));
        }
    }
    ps[SP_DELTA_TIME] = static_cast<std::uint32_t>(static_cast<std::int32_t>(ps[SP_DELTA_TIME]) + d);
    ps[SP_OTHER_FLAGS] = OTHER_FLAG_FOLLOWING;
    ps[SP_KILLCAM_ENTITY] = kill_entity < 0 ? NO_KILLCAM_ENTITY : static_cast<std::uint32_t>(kill_entity);
    record.archived_view = true;
    // Counted from `a` without `psoffsettime`, in whole frames: 1000 ms at 20 fps gives -20 frames
    // of 50 ms.
    record.archived_view_time = static_cast<std::int32_t>(state.level_clock.time + frame_ms * (a * fps / -1000));
    client_team_hud_cod4(level, client, false);
    return true;
}

// The follow view: true when it was given.
bool follow_view(script::Level& level, gsc::vm::ScriptCtx& ctx, std::uint32_t client, std::uint8_t mask) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    ClientRecordCod4& record = cod4.client_records[client];
    const auto slots = static_cast<std::int32_t>(std::min(cod4.client_records.size(), END_FRAME_CLIENTS_COD4));
    std::int32_t target = record.follow_target;
    // With no target set, one is picked only for a client that may not look around freely; others
    // are left to free spectating.
    if (target < 0) {
        if ((mask & MASK_FREE_LOOK) == 0 || slots == 0) return false;
        // Slot 0 comes last: three slots are tried as 1, 2, 0.
        for (std::int32_t step = 1; step <= slots; ++step) {
            const std::int32_t candidate = step % slots;
            if (candidate == static_cast<std::int32_t>(client)) continue;
            const auto c = static_cast<std::uint32_t>(candidate);
            if (!cod4.client_records[c].player) continue;
            if (host::read_client_session_state(state, ctx, c).state != entity::SessionState::Playing) continue;
            if (team_forbidden(mask, host::read_client_session_team(state, ctx, c))) continue;
            target = candidate;
            break;
        }
        if (target < 0) return false;
        // If a check below refuses this choice, free_spectating sets it back to -1 in the same
        // frame.
        record.follow_target = target;
    }
    if (target >= slots) return false;
    const ClientSnapshotCod4 entry = cod4.end_frame.client_archive.at(static_cast<std::size_t>(target));
    // The team is checked again on each frame, so a follow ends when the target's team or the mask
    // changes.
    if (!entry || !usable(entry) ||
        team_forbidden(mask, host::read_client_session_team(state, ctx, static_cast<std::uint32_t>(target)))) {
        return false;
    }
    PlayerStateSlots& ps = take_entry(record, *entry);
    // Gives 0xa within the cleared bits when free look is forbidden and 0x1a when it is allowed.
    ps[SP_OTHER_FLAGS] = (ps[SP_OTHER_FLAGS] & ~OTHER_FLAGS_FOLLOW_CLEARED) | OTHER_FLAG_FOLLOWING |
                         OTHER_FLAG_SPECTATING | ((mask & MASK_FREE_LOOK) == 0 ? OTHER_FLAG_FREE_LOOK : 0u);
    client_team_hud_cod4(level, client, false);
    return true;
}

void free_spectating(script::Level& level, std::uint32_t client, std::uint8_t mask) {
    ClientRecordCod4& record = cod4_host_state(*level.state).client_records[client];
    PlayerStateSlots* ps = &record.player->ps;
    // Runs once per follow, as the flag is cleared here. `ps` is taken anew after the call, so
    // that nothing rests on the earlier pointer.
    if (((*ps)[SP_OTHER_FLAGS] & OTHER_FLAG_FOLLOWING) != 0) {
        stop_following_cod4(level, client, record.last_usercmd.value_or(brov::cod4::Cod4UserCmd{}));
        ps = &record.player->ps;
        (*ps)[SP_OTHER_FLAGS] = 0;
        (*ps)[SP_PM_TYPE] = PM_SPECTATOR;
    }
    record.follow_target = -1;
    // A mask of 0x7 or 0x17 leaves the spectating bit off; 0x3 still sets it.
    const std::uint32_t spectating = (mask & MASK_ALL_TEAMS) == MASK_ALL_TEAMS ? 0u : OTHER_FLAG_SPECTATING;
    (*ps)[SP_OTHER_FLAGS] = ((*ps)[SP_OTHER_FLAGS] & ~OTHER_FLAGS_VIEW_BITS) | spectating;
    (*ps)[SP_VIEWMODEL_INDEX] = 0;
}

}  // namespace

void spectator_end_frame_cod4(script::Level& level, std::uint32_t client) {
    level::LevelState& state = *level.state;
    HostState& cod4 = cod4_host_state(state);
    if (client >= cod4.client_records.size() || client >= END_FRAME_CLIENTS_COD4 ||
        client >= state.clients.records.size()) {
        internal_error("a CoD4 slot number past the client records");
    }
    gsc::vm::ThrowawayCtx scratch(level.vm);
    // Comes before the player check because it makes its own; the two views after it use
    // `record.player` unchecked. The forbidden teams do not apply to the archived view.
    if (archived_view(level, scratch.ctx, client)) return;
    if (!cod4.client_records[client].player) return;
    const std::uint8_t mask = state.clients.records[client].spectate_forbidden;
    if (follow_view(level, scratch.ctx, client, mask)) return;
    free_spectating(level, client, mask);
}

}  // namespace brov::game::cod4
