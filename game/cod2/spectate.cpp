/*
 * Lets a spectator follow another player, live or some time behind. During a client's think the
 * buttons choose a follow_target or give it up; at the end of the frame that target, or the one a
 * script set, is resolved to an archived frame state or to the live player and stored in the
 * spectator's record. follow_target is thus the wish, while follow_mode, followed_client and
 * followed_frame_state describe what is being watched. Leaving a follow needs those last three to
 * place the free camera, so they are read before they are cleared. Team permissions are checked
 * both when choosing and again at each frame's end.
 */
#include "game/cod2/spectate.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "base/internal_error.h"
#include "base/text.h"
#include "game/cod2/commands.h"
#include "game/entity/fields.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/movement/lean.h"
#include "game/script/client_cells.h"
#include "game/script/context.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/x87.h"
#include "world/collision/query.h"

namespace brov::game::cod2 {

namespace {

constexpr entity::SessionState SESSION_SPECTATOR = entity::SessionState::Spectator;
// Bit 4 of the same mask whose bit n forbids team n in forbids_team.
constexpr std::uint8_t FORBID_FREELOOK = 0x10;
constexpr std::uint32_t BUTTON_LEAVE_FOLLOW = 0x4;
constexpr std::uint32_t BUTTON_FOLLOW_PREVIOUS = 0x1000;

// The frame state's word layout: two ammo arrays, then the archived and the
// current HUD elements of 32 words each.
constexpr std::size_t HUD_WORD = 128;
// With 31 records of 32 words, the archived elements fill words 128 to 1119 and the current ones
// words 1120 to 2111.
constexpr std::size_t HUD_RECORDS = 31;
constexpr std::size_t HUD_RECORD_WORDS = 32;
// The four offsets below are the words of a HUD record that hold level times and have to move with
// the frame.
constexpr std::size_t HUD_FADE_START = 9;
constexpr std::size_t HUD_TIME = 13;
constexpr std::size_t HUD_SCALE_START = 19;
constexpr std::size_t HUD_MOVE_START = 24;

// memcpy reads the word without asking for an aligned buffer; the index is not checked, so it must
// lie inside the state.
std::uint32_t word_at(const Cod2FrameStateBytes& s, std::size_t word) {
    std::uint32_t v = 0;
    std::memcpy(&v, s.data() + word * 4, 4);
    return v;
}

void set_word(Cod2FrameStateBytes& s, std::size_t word, std::uint32_t v) { std::memcpy(s.data() + word * 4, &v, 4); }

// With only_nonzero a stored 0 stays 0, as it stands for a time that is not set. The sum is
// unsigned, so an overflow wraps instead of being undefined.
void add_to_word(Cod2FrameStateBytes& s, std::size_t word, std::int32_t delta, bool only_nonzero) {
    const std::uint32_t v = word_at(s, word);
    if (only_nonzero && v == 0) return;
    set_word(s, word, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)) + static_cast<std::uint32_t>(delta));
}

// The frame-state word of each named player-state value.
std::size_t ps_word_of(std::string_view name) {
    // Counts rows in visiting order, the same order player_state_from_frame_state reads the words
    // in. The name must match a row exactly, since an unmatched one gives the first row's word.
    std::size_t index = 0;
    std::size_t found = 0;
    brov::cod2::Cod2PlayerState probe;
    brov::cod2::visit_player_fields(probe, [&](std::string_view row, auto&) {
        if (row == name) found = index;
        ++index;
    });
    return COD2_FRAME_STATE_PS_WORD + found;
}

host::ClientSessionState session_of(const Cod2GameView& game, gsc::vm::ScriptCtx& ctx, std::uint64_t client) {
    return host::read_client_session_state(game.state(), ctx, static_cast<std::uint32_t>(client));
}

std::uint8_t team_of(const Cod2GameView& game, gsc::vm::ScriptCtx& ctx, std::uint64_t client) {
    return host::read_client_session_team(game.state(), ctx, static_cast<std::uint32_t>(client));
}

std::uint8_t permission_of(const Cod2GameView& game, std::uint64_t client) {
    return brov::at(game.state().clients.records, static_cast<std::size_t>(client)).spectate_forbidden;
}

// A permission of 0x06 forbids teams 1 and 2. The bound of 8 also keeps the shift in range for odd
// team numbers.
bool forbids_team(std::uint8_t permission, std::uint32_t team) { return team < 8 && ((permission >> team) & 1u) != 0; }

// Needs a record, a client in the game and the in-play flag, so an unused slot or a player who is
// not playing cannot be followed live.
bool watchable(const Cod2GameView& game, std::uint64_t client) {
    const Cod2ClientRecord* rec = game.record(client);
    if (rec == nullptr) return false;
    const host::ClientGameState* c = game.state().client_record(static_cast<std::uint32_t>(client));
    return c != nullptr && c->in_game && (rec->ps.pm_flags & PMF_IN_PLAY) != 0;
}

std::int32_t psoffsettime_of(const Cod2GameView& game, gsc::vm::ScriptCtx& ctx, std::uint64_t client) {
    const std::optional<std::string> text =
        host::client_field_text(game.state(), ctx, static_cast<std::uint32_t>(client), "psoffsettime");
    return text ? parse_psoffsettime(*text) : 0;
}

// Lookups of delays at or past this one all start at the same archived
// frame (the clamp to the look-back or the archived span), so they answer
// alike.
std::int64_t last_distinct_delay(const Cod2ClientArchive* archive) {
    // Without a working archive all positive delays fail alike, so 0 is already the last one that
    // differs.
    if (archive == nullptr || !archive->enabled()) return 0;
    const std::int64_t span = std::min(archive->frames_archived(), ARCHIVE_FOLLOW_FRAMES);
    // With a span of 100 frames this is 5049, the last delay that makes 100 steps of 50 ms; 5050
    // makes 101 and is clamped to the same start.
    return 50 * (std::max<std::int64_t>(span, 0) + 1) - 1;
}

// Moves the frame bytes into the record. A null state marks a live follow, for which
// stop_following_cod2 reads the followed client's own record.
void take_follow(Cod2ClientRecord& rec, std::uint64_t target, FollowState state, std::uint8_t mode) {
    rec.followed_client = target;
    rec.followed_team = state.team;
    rec.follow_mode = mode;
    rec.followed_frame_state = std::move(state.state);
}

}  // namespace

// Accepts an optional sign and digits, nothing else: "-50" gives -50, while "", "+", "5 " and
// numbers outside 32 bits give 0.
std::int32_t parse_psoffsettime(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return 0;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        value = value * 10 + (text[i] - '0');
        // Stops long before the 64-bit value could overflow, yet lets 2147483648 pass, because
        // with a minus sign it is the lowest valid number; the check after the loop refuses it as
        // a positive one.
        if (value > std::int64_t{1} << 31) return 0;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) return 0;
    return static_cast<std::int32_t>(value);
}

// Puts the camera 40 units behind and 10 above the eye along the view's own axes and adds 15 to
// the pitch. From {0, 0, 60} with zero angles the target is {-40, 0, 70} and the angles become
// {15, 0, 0}.
std::pair<math::Vec3, math::Vec3> trace_chase_camera(const math::Vec3& eye, const math::Vec3& angles,
                                                     const world::CollisionWorld* world) {
    const math::Axis axis = math::angles_to_entity_axis(angles[0], angles[1], angles[2]);
    math::Vec3 target{};
    for (std::size_t k = 0; k < 3; ++k) {
        const float back = eye[k] + axis[0][k] * -40.0f;
        target[k] = back + axis[2][k] * 10.0f;
    }
    math::Vec3 position = target;
    // A box of 8 units each way is swept from the eye to the target and the camera stops where it
    // stops, which keeps it out of walls. Without a world the target is taken as it is.
    if (world != nullptr) {
        position = world::trace_box_player_solid(*world, eye, target, {-8.0f, -8.0f, -8.0f}, {8.0f, 8.0f, 8.0f}).endpos;
    }
    return {position, {angles[0] + 15.0f, angles[1], angles[2]}};
}

brov::cod2::Cod2PlayerState player_state_from_frame_state(const Cod2FrameStateBytes& state) {
    brov::cod2::Cod2PlayerState ps;
    // The index grows by one per visited field, so the field order must stay the word order of the
    // frame state.
    std::size_t index = COD2_FRAME_STATE_PS_WORD;
    brov::cod2::visit_player_fields(ps, [&](std::string_view, auto& value) {
        const std::uint32_t word = word_at(state, index++);
        using T = std::remove_reference_t<decltype(value)>;
        if constexpr (std::is_same_v<T, float>) {
            // An exponent of all ones is an infinity or a NaN; it becomes 0 so that it cannot
            // spread through the camera math.
            value = (word & 0x7f800000u) == 0x7f800000u ? 0.0f : std::bit_cast<float>(word);
        } else {
            value = static_cast<T>(word);
        }
    });
    return ps;
}

// Moves the times of an old frame into the present. For a frame of time 1000 shown at 6000 the
// delta is 5000, and a commandTime of 900 becomes 5900.
void shift_frame_state_times(Cod2FrameStateBytes& state, std::int32_t delta, std::int32_t level_time) {
    // Static, because finding a word walks through the player fields and the answer stays the same
    // for every state.
    static const std::array<std::size_t, 6> nonzero_times = {ps_word_of("commandTime"),      ps_word_of("pm_time"),
                                                             ps_word_of("foliageSoundTime"), ps_word_of("jumpTime"),
                                                             ps_word_of("viewHeightLerpTime"),
                                                             ps_word_of("shellshockTime")};
    static const std::size_t delta_time = ps_word_of("deltaTime");
    for (std::size_t word : nonzero_times) add_to_word(state, word, delta, true);
    // deltaTime is a difference for which 0 is an ordinary value, so it is shifted even then.
    add_to_word(state, delta_time, delta, false);
    for (std::size_t r = 0; r < HUD_RECORDS; ++r) {
        const std::size_t base = HUD_WORD + r * HUD_RECORD_WORDS;
        for (std::size_t field : {HUD_FADE_START, HUD_SCALE_START, HUD_MOVE_START, HUD_TIME})
            add_to_word(state, base + field, delta, true);
        // A fade may not start in the future: a start later than level_time is pulled back to it.
        const auto fade = static_cast<std::int32_t>(word_at(state, base + HUD_FADE_START));
        if (fade > level_time) set_word(state, base + HUD_FADE_START, static_cast<std::uint32_t>(level_time));
    }
}

// Answers with a frame, "use the live state" or "not found", and may rewrite `delay` to the one it
// really used. follow_state_at passes its own copy, so its callers do not see that change.
ArchiveLookup find_archived_client_state(const Cod2ClientArchive* archive, bool enabled, std::uint64_t client,
                                         std::int64_t& delay, std::int32_t level_time) {
    // Tested before the archive, so a live follow works with the archive off.
    if (delay <= 0) return ArchiveUseLive{};
    if (!enabled || archive == nullptr) return ArchiveNotFound{};
    const std::int64_t archived = archive->frames_archived();
    const std::int64_t held = std::clamp<std::int64_t>(archive->frames_held(), 0, archived);
    // One archived frame stands for 50 ms and the remainder is dropped: with 1000 frames archived,
    // a delay of 120 makes 2 steps and starts at frame 998.
    const std::int64_t steps = delay / 50;
    std::int64_t start = archived - steps;
    if (start < archived - ARCHIVE_FOLLOW_FRAMES) {
        delay = 60000;
        start = archived - ARCHIVE_FOLLOW_FRAMES;
    }
    // Asking for more than was archived starts at the first frame and reports the archived span at
    // 20 frames a second: 100 frames give 5000 ms.
    if (start < 0 || steps > archived) {
        delay = saturate_i32(archived * 1000 / 20);
        start = 0;
    }
    // Only the newest `held` frames can still be read. With 1000 archived and 200 held, a start of
    // 700 is raised to 800.
    const std::int64_t frame = std::max(start, archived - held);
    // A delay under 50 ms makes no step, so the frame equals `archived`, which is not recorded
    // yet, and the live state below is used. An archive with no held frames ends there too.
    if (frame <= archived - 1) {
        std::optional<Cod2ClientArchive::Entry> entry = archive->client_entry(frame, client);
        if (!entry) return ArchiveNotFound{};
        // A separate copy, since the HUD clearing and the time shift below change the bytes.
        auto state = std::make_unique<Cod2FrameStateBytes>(entry->state);
        // The current HUD elements are the follower's own.
        std::fill(state->begin() + (HUD_WORD + HUD_RECORDS * HUD_RECORD_WORDS) * 4,
                  state->begin() + (HUD_WORD + 2 * HUD_RECORDS * HUD_RECORD_WORDS) * 4, std::uint8_t{0});
        shift_frame_state_times(*state, saturate_i32(std::int64_t{level_time} - entry->time), level_time);
        return ArchiveFound{std::move(state), entry->team};
    }
    delay = 0;
    return ArchiveUseLive{};
}

// An archived frame counts even when its player can no longer be watched now; watchable() is asked
// for the live case alone. The team comes from the same moment as the picture, so the permission
// check fits what is shown.
std::optional<FollowState> follow_state_at(const Cod2GameView& game, std::uint64_t target, std::int64_t delay) {
    const bool enabled = game.archive != nullptr && game.archive->enabled();
    ArchiveLookup found = find_archived_client_state(game.archive, enabled, target, delay, game.level_time);
    if (ArchiveFound* f = std::get_if<ArchiveFound>(&found)) return FollowState{std::move(f->state), f->team};
    if (std::holds_alternative<ArchiveNotFound>(found)) return std::nullopt;
    if (!watchable(game, target)) return std::nullopt;
    gsc::vm::ThrowawayCtx scratch(game.level.vm);
    return FollowState{nullptr, team_of(game, scratch.ctx, target)};
}

// Picks the next player in the given direction, 1 or -1, and stores the choice in follow_target;
// the view itself changes in spectator_end_frame_cod2. On false the old target stays.
bool follow_cycle_cod2(const Cod2GameView& game, std::uint64_t client, std::int32_t direction) {
    gsc::vm::ThrowawayCtx scratch(game.level.vm);
    const host::ClientSessionState session = session_of(game, scratch.ctx, client);
    Cod2ClientRecord* rec = game.record(client);
    // A target set by script has priority, so the buttons cannot change it.
    if (session.state != SESSION_SPECTATOR || session.spectator_client >= 0 || rec == nullptr) return false;
    std::int64_t limit = 0;
    if (game.state().server.cvars != nullptr) {
        if (const Cvar* cvar = cvar_find(*game.state().server.cvars, "sv_maxclients")) limit = parse_int_lenient(cvar->value);
    }
    const auto records = static_cast<std::int64_t>(game.records.size());
    // A limit of 0 or less, or no cvar, means all records; a larger limit is cut to the records
    // that exist.
    const std::int64_t count = limit <= 0 ? records : std::min(limit, records);
    if (count <= 0) return false;
    const std::uint8_t permission = permission_of(game, client);
    // With no target the walk starts from 0, so among four clients going forward it looks at 1, 2,
    // 3 and then 0.
    const std::int64_t start = std::max<std::int64_t>(rec->follow_target, 0);
    std::int64_t p = start;
    // The walk ends after it examined the start itself, or after every
    // candidate once when the start lies past them.
    for (std::int64_t step = 0; step < count; ++step) {
        p += direction;
        // A start past the last candidate wraps as well: from 7 with four clients the first one
        // looked at going forward is 0.
        if (p >= count) p = 0;
        if (p < 0) p = count - 1;
        const auto candidate = static_cast<std::uint64_t>(p);
        if (watchable(game, candidate) && !forbids_team(permission, team_of(game, scratch.ctx, candidate))) {
            rec->follow_target = static_cast<std::int32_t>(p);
            return true;
        }
        if (p == start) return false;
    }
    return false;
}

// Ends the follow and leaves the spectator at the chase camera of the player last watched. A
// client who was not following loses his target but is not moved.
void stop_following_cod2(const Cod2GameView& game, std::uint64_t client) {
    Cod2ClientRecord* rec = game.record(client);
    if (rec == nullptr) return;
    rec->follow_target = -1;
    // The frame and the mode are taken out first, because the camera below is built from them
    // after the record is cleared.
    std::unique_ptr<Cod2FrameStateBytes> taken = std::move(rec->followed_frame_state);
    const std::uint8_t old_mode = rec->follow_mode;
    const std::uint64_t followed = rec->followed_client;
    rec->follow_mode = FOLLOW_NONE;
    if (old_mode == FOLLOW_NONE) return;
    std::optional<brov::cod2::Cod2PlayerState> seen;
    // A delayed follow is left from the archived picture; using the live player here would make
    // the view jump to where he is now.
    if (taken) {
        seen = player_state_from_frame_state(*taken);
    } else if (const Cod2ClientRecord* other = game.record(followed)) {
        seen = other->ps;
    }
    if (!seen) return;
    math::Vec3 eye = {seen->origin[0], seen->origin[1], seen->origin[2] + seen->viewHeightCurrent};
    // Leans the eye sideways along the watched player's yaw, so the camera starts from the eye the
    // follower saw through.
    eye = movement::apply_lean_offset(eye, math::deg_to_rad_x87(seen->viewangles[1]), seen->leanf, 1);
    const auto [position, angles] = trace_chase_camera(eye, seen->viewangles, game.collision);
    rec = game.record(client);
    if (rec == nullptr) return;
    brov::cod2::Cod2PlayerState& ps = rec->ps;
    ps.origin = position;
    ps.velocity = {};
    ps.eFlags &= ~0x300;
    ps.pm_flags &= ~(0x40 | 0x400000);
    // The deltas make up for the angles of the last user command, so the view does not turn when
    // follow ends. A yaw of 90 is 16384 units; with a command angle of 1000 the delta is 15384.
    // The mask wraps negative differences, so 0 minus 1000 gives 64536.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::int32_t units = truncate_f32_saturated(65536.0f * angles[i] / 360.0f);
        ps.delta_angles[i] = static_cast<std::int32_t>(
            (static_cast<std::uint32_t>(units) - static_cast<std::uint32_t>(rec->last_cmd.angles[i])) & 0xffffu);
    }
    ps.viewangles = angles;
    // Writes the new place to the level entity as well, so scripts read the same origin as the
    // player state holds.
    if (const auto h = host::live_client_handle(game.state(), static_cast<std::uint32_t>(client))) {
        script::write_origin_closure(game.level.vm, game.state(), *h, position, game.level_time);
    }
}

// Returns false while a spectator's record is in a follow mode. The mode is set at the end of a
// frame, so a target picked here does not change the answer in the same call.
bool spectator_think_cod2(const Cod2GameView& game, std::uint64_t client, std::uint32_t buttons,
                          std::uint32_t old_buttons) {
    gsc::vm::ThrowawayCtx scratch(game.level.vm);
    const host::ClientSessionState session = session_of(game, scratch.ctx, client);
    if (session.state != SESSION_SPECTATOR) return true;
    Cod2ClientRecord* rec = game.record(client);
    // The exclusive or reacts to the button going down as well as up. Scripted follows and clients
    // without free look are kept out of this exit.
    if (rec != nullptr && session.spectator_client < 0 && (permission_of(game, client) & FORBID_FREELOOK) == 0 &&
        rec->follow_target >= 0 && ((buttons ^ old_buttons) & BUTTON_LEAVE_FOLLOW) != 0) {
        stop_following_cod2(game, client);
    }
    // Only newly pressed buttons count, so holding one does not run through the players; attack
    // wins when both go down together.
    const std::uint32_t pressed = buttons & ~old_buttons;
    if ((pressed & BUTTON_ATTACK) != 0) {
        (void)follow_cycle_cod2(game, client, 1);
    } else if ((pressed & BUTTON_FOLLOW_PREVIOUS) != 0) {
        (void)follow_cycle_cod2(game, client, -1);
    }
    rec = game.record(client);
    return rec == nullptr || rec->follow_mode == FOLLOW_NONE;
}

// Resolves whom the spectator sees for this frame: first the script's target, then his own, and
// otherwise the free camera. It depends on the follow_target that spectator_think_cod2 may have
// changed before.
void spectator_end_frame_cod2(const Cod2GameView& game, std::uint64_t client) {
    level::LevelState& state = game.state();
    const auto number = static_cast<std::uint32_t>(client);
    gsc::vm::ThrowawayCtx scratch(game.level.vm);
    const host::ClientSessionState session = session_of(game, scratch.ctx, client);
    Cod2ClientRecord* rec = game.record(client);
    if (session.state != SESSION_SPECTATOR) {
        // Just clears the follow; stop_following_cod2 would also move a player who has left the
        // spectators to the camera's place.
        if (rec != nullptr) {
            rec->follow_target = -1;
            rec->follow_mode = FOLLOW_NONE;
            rec->followed_frame_state.reset();
        }
        return;
    }
    const std::uint8_t permission = permission_of(game, client);
    const std::int32_t offset = psoffsettime_of(game, scratch.ctx, client);
    const std::int32_t scripted = session.spectator_client;
    if (scripted >= 0) {
        if (rec != nullptr) rec->follow_target = scripted;
        const std::int64_t distinct = last_distinct_delay(game.archive);
        // Looks for the longest delay up to the scripted one that gives a permitted view, lowering
        // the client's archivetime cell on the way. The live view at 0 is the last try.
        for (;;) {
            std::int32_t m = script::entity_client_record(state, number);
            if (m < 0) {
                script::set_client_cell_archivetime(state, number, 0);
                m = 0;
            }
            const std::int64_t delay = saturate_i32(std::int64_t{m} - offset);
            std::optional<FollowState> r = follow_state_at(game, static_cast<std::uint64_t>(scripted), delay);
            if (r && !forbids_team(permission, r->team)) {
                if (rec != nullptr) take_follow(*rec, static_cast<std::uint64_t>(scripted), std::move(*r), FOLLOW_SCRIPTED);
                return;
            }
            if (m == 0) break;
            // Every delay past the last distinct one fails alike: go down to
            // it at once rather than 50 ms per step.
            std::int64_t next = std::int64_t{m} - 50;
            // With no offset, m 1000 and a last distinct delay of 249, this takes off 16 steps and
            // lands on 200, the first multiple of 50 within the limit.
            if (delay > distinct) next = std::int64_t{m} - 50 * ((delay - distinct + 49) / 50);
            // A remainder under 50 goes negative, for example 30 to -20, and the top of the loop
            // turns that into 0, so the live view is still tried.
            script::set_client_cell_archivetime(state, number, static_cast<std::int32_t>(std::max<std::int64_t>(next, -50)));
        }
        // Has to be written before the cycle below, because follow_cycle_cod2 refuses to pick
        // while a scripted target is set.
        script::set_client_cell_spectatorclient(state, number, -1);
        if (rec != nullptr) rec->follow_target = -1;
    }
    rec = game.record(client);
    // A client without free look is given a player to follow as soon as he has no target; if
    // nobody qualifies he still ends in the branch below.
    if ((permission & FORBID_FREELOOK) != 0 && (rec == nullptr || rec->follow_target < 0)) {
        (void)follow_cycle_cod2(game, client, 1);
    }
    rec = game.record(client);
    if (rec == nullptr || rec->follow_target < 0) {
        stop_following_cod2(game, client);
        return;
    }
    const std::int64_t delay = saturate_i32(std::int64_t{offset} + script::entity_client_record(state, number));
    const auto target = static_cast<std::uint64_t>(rec->follow_target);
    std::optional<FollowState> r = follow_state_at(game, target, delay);
    // His own target gets one try at this delay, with no search through shorter ones; a view that
    // is gone or forbidden ends the follow.
    if (!r || forbids_team(permission, r->team)) {
        stop_following_cod2(game, client);
        return;
    }
    take_follow(*rec, target, std::move(*r), FOLLOW_TARGET);
}

}  // namespace brov::game::cod2
