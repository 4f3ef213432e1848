/*
 * Decides each frame whom a spectator watches, live or out of the snapshot archive, and builds the
 * player state that the spectator is then shown. The frame step reads the script session, picks a
 * candidate and a delay, and copies the candidate's eye, angles and motion into the follower's
 * slot. The state builders later turn that stored view into wire fields, so they must run after
 * the step. Archived views come from per-client records made here as well. When a view ends, the
 * follower is either respawned at the watched player's origin or left at a chase camera behind the
 * eye, and both rely on the copy kept in the slot.
 */
#include "game/cod1/follow_frame.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

#include "base/internal_error.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/script/client_cells.h"
#include "game/wire/entity_state.h"
#include "game/wire/hud_records.h"
#include "game/wire/wire_protocol.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/frame.h"
#include "game/cod1/snapshot_rules.h"
#include "game/cod1/think_weapons.h"
#include "math/x87.h"

namespace brov::game::cod1 {
namespace {

// Shares the permission byte with the team bits, where a set bit t refuses team t.
constexpr std::uint8_t PERMIT_ALWAYS_FOLLOW = 0x10;
// Written to the slot's follow word while the follower watches a client of its own picking and
// lacks PERMIT_ALWAYS_FOLLOW.
constexpr std::uint32_t FOLLOW_WORD_FREE = 0x100000;
// Written to the follow word when nobody is watched and at least one of the three low permission
// bits is clear.
constexpr std::uint32_t FOLLOW_WORD_LOCKED = 0x80000;
constexpr std::uint32_t PMF_FOLLOW = 1u << 16;
constexpr std::uint32_t PMF_CHOSEN = 1u << 17;
constexpr std::uint32_t PMF_SPECTATOR_FREE = 1u << 18;
constexpr std::uint32_t EF_FOLLOWER_OWN = 1u << 17;
constexpr std::uint32_t EF_TELEPORT_BIT = 1u << 3;
constexpr std::int32_t ARCHIVE_STEP_MS = 50;
constexpr std::uint32_t CHASE_MASK = 1;

// Variant 0 maps to protocol 1, variant 1 to 6, and any other value to 22.
std::int32_t protocol_of_variant(std::uint8_t variant) { return variant == 0 ? 1 : variant == 1 ? 6 : 22; }

const game::wire::WireProtocol& wire(std::int32_t protocol) {
    return game::wire::cod1_wire_protocol(static_cast<std::uint32_t>(protocol));
}

// Gives null for an index past the end, an empty slot and a slot without a player alike, so
// callers may dereference `player` after one check.
const PlayerSlotCod1* player_slot(ConstPlayerSlotsCod1 slots, std::size_t i) {
    if (i >= slots.size()) return nullptr;
    const PlayerSlotCod1* slot = slots[i];
    return slot != nullptr && slot->player ? slot : nullptr;
}

// Returns the field's value and leaves its index in `row`, so the caller can write the changed
// value back. A field that the protocol lacks, or that lies past the stored fields, counts as an
// internal error rather than a zero.
std::uint32_t row_or_die(const PlayerStateValues& values, const game::wire::WireProtocol& protocol,
                         std::string_view name, std::size_t& row) {
    const std::optional<std::size_t> at = player_field_index(protocol, name);
    if (!at || *at >= values.fields.size()) internal_error("a player state without its follow rows");
    row = *at;
    return values.fields[*at];
}

// The view a follower has of candidate `f` at `g` ms back.
struct Evaluation {
    std::uint8_t view = FOLLOW_NO_VIEW;
    // Meaningful only when `view` is FOLLOW_ARCHIVED.
    std::int64_t frame = 0;
    // The delay really used, which can differ from the one asked for; run_follow_frame writes it
    // back to the session.
    std::int32_t g = 0;
};

// Answers which clients one follower may watch. Teams are read once on construction, so all checks
// of a frame agree; the archive is held by reference and must outlive the object.
class FollowChoice {
public:
    FollowChoice(PlayerSlotsCod1 slots, FollowGameCod1* game,
                 const SnapshotArchiveCod1& archive, std::uint8_t permission)
        : slots_(slots), game_(game), archive_(archive), permission_(permission) {
        // With permission 0 nobody is refused, so the team reads are skipped. Without a game each
        // client counts as team 3.
        if (permission_ != 0) {
            teams_.resize(slots_.size(), 3);
            for (std::size_t i = 0; i < slots_.size(); ++i) teams_[i] = game_ ? game_->team(i) : 3;
        }
    }

    bool playing(std::size_t f) const {
        const PlayerSlotCod1* slot = player_slot(slots_, f);
        return slot != nullptr && slot->player->playing;
    }

    // Permission 0x04, for example, refuses team 2 and admits the others. Team numbers from 8 up
    // have no bit in the byte and are allowed, which also keeps the shift in range.
    bool permitted(std::size_t f) const {
        if (permission_ == 0) return f < slots_.size();
        if (f >= teams_.size()) return false;
        const std::uint32_t team = teams_[f];
        return team >= 8 || (permission_ & (1u << team)) == 0;
    }

    // Judges one client at one delay, ignoring permission. A positive delay looks in the archive
    // and takes over the delay the archive settled on; a live view needs a playing client and a
    // delay of 0. With the archive disabled a positive delay therefore yields no view, and loop()
    // has to step down to 0.
    Evaluation evaluate(std::size_t f, std::int32_t g) const {
        Evaluation out;
        out.g = std::max(g, 0);
        const bool valid = playing(f);
        if (archive_.enabled && out.g > 0) {
            const ArchiveFrameChoiceCod1 choice = choose_archive_frame_cod1(archive_, out.g);
            out.g = choice.archivetime;
            if (choice.found) {
                const SnapshotArchiveEntry* entry = archive_entry_cod1(archive_, choice.frame);
                if (entry != nullptr && f < entry->views.size() && entry->views[f]) {
                    out.view = FOLLOW_ARCHIVED;
                    out.frame = choice.frame;
                }
                // A found frame settles the matter: if the client has no view in it, the live view
                // is not tried at this delay.
                return out;
            }
        }
        if (valid && out.g == 0) out.view = FOLLOW_LIVE;
        return out;
    }

    // Tries a single delay. A refused client loses the view but `g` is kept, since the caller
    // still compares it with the session's delay.
    Evaluation once(std::size_t f, std::int32_t g) const {
        Evaluation e = evaluate(f, g);
        if (!permitted(f)) e.view = FOLLOW_NO_VIEW;
        return e;
    }

    // Steps back 50 ms at a time until a view is found or nothing is left.
    Evaluation loop(std::size_t f, std::int32_t g) const {
        // With the archive disabled, a delay of 120 is tried as 120, 70, 20 and 0, because
        // evaluate() raises −30 to 0. A refused client walks down to 0 as well, so failure always
        // returns a delay of 0. The loop ends only if the archive does not raise the delay by a
        // whole step or more.
        for (;;) {
            Evaluation e = evaluate(f, g);
            const bool allowed = permitted(f);
            if (allowed && e.view != FOLLOW_NO_VIEW) return e;
            e.view = FOLLOW_NO_VIEW;
            if (e.g == 0) return e;
            g = e.g - ARCHIVE_STEP_MS;
        }
    }

    // The first client from slot 1 on (slot 0 last) that plays and may be
    // followed.
    std::optional<std::size_t> first_permitted() const {
        const std::size_t n = slots_.size();
        // With four slots the order is 1, 2, 3, 0. With no slots the body never runs, so the
        // modulo cannot divide by zero.
        for (std::size_t k = 1; k <= n; ++k) {
            const std::size_t i = k % n;
            if (playing(i) && permitted(i)) return i;
        }
        return std::nullopt;
    }

private:
    PlayerSlotsCod1 slots_;
    FollowGameCod1* game_;
    const SnapshotArchiveCod1& archive_;
    std::uint8_t permission_;
    std::vector<std::uint32_t> teams_;
};

// Forgets the view without moving the player, unlike stop_following(). The slot must have a
// player.
void clear_follow(PlayerSlotCod1& slot) {
    slot.follow.pm_flags_word = 0;
    slot.player->think.following = false;
    slot.follow.view.from_archive = FOLLOW_NO_VIEW;
    slot.follow.view.valid = false;
    slot.follow.view.chosen = false;
}

// Converts degrees to units of 1/65536 turn, truncating towards zero: 90 gives 16384. The result
// is not wrapped; the caller masks it to 16 bits.
std::int32_t short_angle(float degrees) {
    const double units = static_cast<double>(degrees) * 182.04444885253906;
    if (std::isnan(units)) return 0;
    // Converting an out-of-range double to an integer is undefined, so the value is clamped first;
    // NaN passes through a clamp and is caught above.
    const double clamped = std::clamp(units, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                      static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(clamped);
}

// Copies the chosen view into the follower's slot, so leaving the view later does not need the
// followed client. `e` must come from an evaluation of `f` that found a view: the slot or archive
// entry is dereferenced here without another check.
void take_view(PlayerSlotsCod1 slots, PlayerSlotCod1& slot, std::size_t f,
               const Evaluation& e, const SnapshotArchiveCod1& archive, std::int32_t protocol) {
    FollowViewCod1& view = slot.follow.view;
    slot.player->think.following = true;
    slot.player->think.followed_client = static_cast<std::uint32_t>(f);
    view.from_archive = e.view;
    view.frame = e.frame;
    if (e.view == FOLLOW_LIVE) {
        const PlayerSlotCod1& followed = *slots[f];
        view.eye = client_view_point(followed).eye;
        view.angles = followed.player->move.ps.viewangles;
        view.origin = followed.player->move.ps.origin;
        view.velocity = followed.player->move.ps.velocity;
        view.teleport = followed.player->teleport_toggle;
    } else {
        const ArchivedPlayerViewCod1& archived = *archive_entry_cod1(archive, e.frame)->views[f];
        view.eye = archived.eye;
        view.angles = archived.angles;
        view.origin = archived.origin;
        // The archived record keeps eye, angles and origin apart, but velocity and the teleport
        // bit exist only among its wire fields, so the protocol is needed to find them.
        archived_velocity_and_teleport(archived.values, wire(protocol), view.velocity, view.teleport);
    }
    view.valid = true;
}

}  // namespace

gsc::vm::ScriptCtx& LevelFollowGameCod1::read_ctx() {
    // The context is built on the first read and reused by later ones.
    if (!read_scratch_) read_scratch_.emplace(level_.vm);
    return read_scratch_->ctx;
}

// Leaves `state` empty when there is no level state or the script session is None. Callers take
// that as the sign to go by the player's own life state.
FollowSessionCod1 LevelFollowGameCod1::session(std::size_t slot) {
    FollowSessionCod1 out;
    if (!level_.state) return out;
    const game::host::ClientSessionState state =
        game::host::read_client_session_state(*level_.state, read_ctx(), static_cast<std::uint32_t>(slot));
    if (state.state == game::entity::SessionState::None) return out;
    out.state = state.state;
    out.spectator_client = state.spectator_client;
    out.archivetime = static_cast<std::int32_t>(state.archive_time);
    out.permission = state.flags;
    return out;
}

std::uint32_t LevelFollowGameCod1::team(std::size_t slot) {
    if (!level_.state) return 3;
    return game::host::read_client_session_team(*level_.state, read_ctx(), static_cast<std::uint32_t>(slot));
}

void LevelFollowGameCod1::set_archivetime(std::size_t slot, std::int32_t value) {
    if (level_.state) game::script::set_client_cell_archivetime(*level_.state, static_cast<std::uint32_t>(slot), value);
}

void LevelFollowGameCod1::set_spectator_client(std::size_t slot, std::int32_t value) {
    if (level_.state) {
        game::script::set_client_cell_spectatorclient(*level_.state, static_cast<std::uint32_t>(slot), value);
    }
}

void LevelFollowGameCod1::set_origin_angles(std::size_t slot, const math::Vec3& origin, float yaw) {
    if (!level_.state) return;
    // The write needs the live entity's number and generation; without a live entity nothing is
    // written.
    const std::optional<game::entity::EntityHandle> h =
        game::host::live_client_handle(*level_.state, static_cast<std::uint32_t>(slot));
    if (!h) return;
    gsc::vm::ThrowawayCtx scratch(level_.vm);
    level_.state->set_field_unchecked(scratch.ctx, h->number, h->generation, scratch.ctx.intern_exact("origin"),
                                      gsc::Value::vector(origin));
    // Only the yaw is passed on; pitch and roll become 0.
    level_.state->set_field_unchecked(scratch.ctx, h->number, h->generation, scratch.ctx.intern_exact("angles"),
                                      gsc::Value::vector({0.0f, yaw, 0.0f}));
}

// Remembers the last session read, so that session_after_step() can return it without a second
// read if nothing was written in between.
FollowSessionCod1 FollowStepSessionCod1::session(std::size_t slot) {
    kept_ = inner_.session(slot);
    kept_slot_ = slot;
    return kept_;
}

void FollowStepSessionCod1::set_archivetime(std::size_t slot, std::int32_t value) {
    // Any write, to whichever slot, makes the kept copy stale, so it is dropped before the inner
    // call.
    kept_slot_.reset();
    inner_.set_archivetime(slot, value);
}

void FollowStepSessionCod1::set_spectator_client(std::size_t slot, std::int32_t value) {
    kept_slot_.reset();
    inner_.set_spectator_client(slot, value);
}

void FollowStepSessionCod1::set_origin_angles(std::size_t slot, const math::Vec3& origin, float yaw) {
    kept_slot_.reset();
    inner_.set_origin_angles(slot, origin, yaw);
}

// Works once per read: the kept copy is given up here, and a second call or another slot goes to
// the inner game.
FollowSessionCod1 FollowStepSessionCod1::session_after_step(std::size_t slot) {
    const bool kept = kept_slot_ == slot;
    kept_slot_.reset();
    return kept ? kept_ : inner_.session(slot);
}

// Runs one frame for one slot. Spectators get a view or lose it, intermission drops the view, and
// everyone else returns to play, at the followed player's place if a view was still held. A
// missing slot or player is ignored.
void run_follow_frame(PlayerSlotsCod1 slots, std::size_t follower, FollowGameCod1* game,
                      const SnapshotArchiveCod1& archive, const world::TraceContext* trace, std::int32_t level_time) {
    if (follower >= slots.size()) return;
    PlayerSlotCod1* const found = slots[follower];
    if (found == nullptr || !found->player) return;
    PlayerSlotCod1& slot = *found;
    PlayerCod1& player = *slot.player;
    FollowSessionCod1 session = game ? game->session(follower) : FollowSessionCod1{};
    bool spectating = false;
    // Without a script session the defaults apply and the player's own life state decides.
    if (!session.state) {
        session = FollowSessionCod1{};
        spectating = player.session() == LifeState::Spectating;
    } else if (*session.state == entity::SessionState::Spectator) {
        spectating = true;
    } else if (*session.state == entity::SessionState::Intermission) {
        player.playing = false;
        clear_follow(slot);
        return;
    }

    if (spectating) {
        player.playing = false;
        const FollowChoice choice(slots, game, archive, session.permission);
        std::int32_t spectator_client = session.spectator_client;
        std::optional<std::size_t> candidate;
        Evaluation e;
        // Starts at the session's delay, so a path that evaluates nobody leaves the session's
        // archivetime unwritten.
        e.g = session.archivetime;
        bool fallback = false;
        if (spectator_client >= 0) {
            // A client chosen by the session may be watched at a shorter delay than asked, down to
            // live, before it is given up.
            e = choice.loop(static_cast<std::size_t>(spectator_client), session.archivetime);
            if (e.view != FOLLOW_NO_VIEW) {
                candidate = static_cast<std::size_t>(spectator_client);
            } else {
                // Cleared locally too, so the code below treats the follower as having no chosen
                // client and does not write −1 twice.
                spectator_client = -1;
                if (game) game->set_spectator_client(follower, -1);
                fallback = true;
            }
        } else if (player.think.following) {
            candidate = player.think.followed_client;
            // A client already followed gets one try at the asked delay. If that fails, following
            // stops this frame; a fallback pick can come no earlier than the next one.
            e = choice.once(*candidate, session.archivetime);
        } else {
            fallback = true;
        }
        if (fallback) {
            candidate.reset();
            e.view = FOLLOW_NO_VIEW;
            if ((session.permission & PERMIT_ALWAYS_FOLLOW) != 0) {
                if (const std::optional<std::size_t> first = choice.first_permitted()) {
                    candidate = first;
                    // After a failed search for a chosen client, `e.g` is 0 here, so the
                    // replacement is watched live. Otherwise it is still the session's delay.
                    e = choice.once(*first, e.g);
                }
            }
        }
        // Writing only on a difference also spares the session copy kept by FollowStepSessionCod1,
        // which any write would drop.
        if (game && e.g != session.archivetime) game->set_archivetime(follower, e.g);
        if (candidate && e.view != FOLLOW_NO_VIEW) {
            take_view(slots, slot, *candidate, e, archive, protocol_of_variant(slot.player->move.ps.variant));
            slot.follow.view.chosen = spectator_client >= 0;
            slot.follow.pm_flags_word =
                spectator_client < 0 && (session.permission & PERMIT_ALWAYS_FOLLOW) == 0 ? FOLLOW_WORD_FREE : 0;
        } else {
            stop_following(slot, trace);
            // Permission 3 gives FOLLOW_WORD_LOCKED, while 7, with teams 0 to 2 all refused, gives
            // 0. This comes after stop_following(), which leaves the word alone.
            slot.follow.pm_flags_word = (session.permission & 7u) != 7u ? FOLLOW_WORD_LOCKED : 0;
            // Only a negative value can arrive here; one such as −2 is brought to −1.
            if (spectator_client != -1 && game) game->set_spectator_client(follower, -1);
        }
        return;
    }

    // Playing or dead: back where the view was.
    const FollowViewCod1 view = slot.follow.view;
    if (view.valid && view.from_archive != FOLLOW_NO_VIEW) {
        player.teleport_toggle = view.teleport;
        // The player reappears at the followed client's origin with its yaw, not at the chase
        // camera.
        respawn_player_cod1(player, LifeState::Playing, view.origin, view.angles[1], slot.last_usercmd.angles);
        slot.follow.follow_moved = true;
        // The respawn above is always made as Playing, so a dead session has to be turned back
        // into a non-solid dead player afterwards, before the spawn flags are worked out.
        if (session.state == entity::SessionState::Dead) {
            player.dead_flag = true;
            player.move.dead = true;
            player.move.contents = 0;
            player.move.solid = 0;
            player.placed_by_seat = false;
        }
        after_spawn_flags_cod1(player, trace);
        slot.command_time = {level_time, level_time};
        if (game) game->set_origin_angles(follower, view.origin, view.angles[1]);
    }
    player.playing = true;
    // Comes last; otherwise the next frame would find the view still valid and respawn the player
    // again.
    clear_follow(slot);
}

// Places the camera 40 units behind the eye and 10 above it along the view's own axes. With zero
// angles, an eye at (0, 0, 64) gives (−40, 0, 74). A box 16 units wide is swept from the eye, so a
// wall in between stops the camera short of that point; without a world the point is used as it
// is.
math::Vec3 trace_chase_camera(const world::TraceContext* trace, const math::Vec3& eye, const math::Vec3& angles) {
    const math::Axis axis = math::angles_to_axis(angles[0], angles[1], angles[2]);
    math::Vec3 point{};
    for (std::size_t k = 0; k < 3; ++k) point[k] = eye[k] - axis[0][k] * 40.0f + axis[2][k] * 10.0f;
    if (trace == nullptr || trace->world == nullptr) return point;
    const world::TraceResult r =
        world::trace_world_and_entities(*trace, eye, point, {-8.0f, -8.0f, -8.0f}, {8.0f, 8.0f, 8.0f}, CHASE_MASK);
    return r.endpos;
}

// Leaves the follower as a free spectator at the chase camera with the followed player's velocity.
// If no view was held the player is not moved, but the following state is still cleared. The
// follow word is left to the caller.
void stop_following(PlayerSlotCod1& slot, const world::TraceContext* trace) {
    if (!slot.player) return;
    PlayerCod1& player = *slot.player;
    FollowViewCod1& view = slot.follow.view;
    if (view.valid && view.from_archive != FOLLOW_NO_VIEW) {
        PlayerMoveState& ps = player.move.ps;
        ps.origin = trace_chase_camera(trace, view.eye, view.angles);
        math::Vec3 angles = view.angles;
        angles[0] += 15.0f;
        angles = prone_view_angles(player, angles);
        ps.viewangles = angles;
        for (std::size_t k = 0; k < 3; ++k) {
            // Stores the angle minus the last command's angle, modulo 65536, so that command plus
            // delta gives the wanted view. For 90 degrees and a last command of 20000 it is 16384
            // − 20000 = −3616, kept as 61920.
            ps.delta_angles[k] = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(short_angle(angles[k]) - player.move.last_usercmd_angles[k]) & 0xffffu);
        }
        // The radian copies must match the view angles just set; pitch is stored negated.
        ps.yaw_radians = angles[1] * 0.017453292f;
        ps.pitch_radians_neg = -(angles[0] * 0.017453292f);
        ps.velocity = view.velocity;
        player.teleport_toggle = view.teleport;
        slot.follow.stored_base = slot.follow.last_followed;
        player.moved_since_stored = false;
    }
    player.think.following = false;
    view.from_archive = FOLLOW_NO_VIEW;
    view.valid = false;
}

// Handles each spectator who was watching the leaving client. One without a session-chosen client
// moves on to the next playing client if `auto_next` is set; otherwise following stops.
void refollow_after_leave(PlayerSlotsCod1 slots, std::size_t leaving, FollowGameCod1* game,
                          const world::TraceContext* trace, bool auto_next) {
    const std::size_t n = slots.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!slots[i] || !slots[i]->player) continue;
        PlayerSlotCod1& slot = *slots[i];
        PlayerCod1& player = *slot.player;
        if (!player.think.following || player.think.followed_client != leaving) continue;
        const FollowSessionCod1 session = game ? game->session(i) : FollowSessionCod1{};
        const bool treated = session.state ? *session.state == entity::SessionState::Spectator
                                           : player.session() == LifeState::Spectating;
        if (!treated) continue;
        const std::int32_t spectator_client = session.state ? session.spectator_client : -1;
        if (auto_next && spectator_client < 0) {
            std::optional<std::size_t> next;
            // With four slots and client 2 leaving, the order is 3, 0, 1, 2, so the leaving client
            // is considered last. Permission is not checked here; run_follow_frame() judges the
            // new client in its next step.
            for (std::size_t k = 1; k <= n; ++k) {
                const std::size_t at = (leaving + k) % n;
                const PlayerSlotCod1* s = player_slot(slots, at);
                if (s != nullptr && s->player->playing) {
                    next = at;
                    break;
                }
            }
            if (next) {
                // Only the number changes; the stored view still shows the old client until the
                // next follow step.
                player.think.followed_client = static_cast<std::uint32_t>(*next);
                continue;
            }
            stop_following(slot, trace);
        } else {
            stop_following(slot, trace);
        }
        // Keeps the session from naming the client that has gone.
        if (spectator_client != -1 && game) game->set_spectator_client(i, -1);
    }
}

std::uint64_t next_objectives_stamp() {
    // Relaxed: only its uniqueness matters, and the levels run on one thread.
    static std::atomic<std::uint64_t> last{0};
    // The first stamp is 1, which leaves 0 to mean that a record has never been stamped.
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Returns the objectives the client's team may see and updates the client's record of what it was
// last shown. The stamp changes only when the shown content does, so an equal stamp means equal
// objectives for that client. A client without a record gets an empty set.
net::Objectives team_objectives(game::level::LevelState& level, std::uint32_t client, std::uint32_t team) {
    net::Objectives out{};
    game::host::ClientGameState* record = level.client_record(client);
    if (record == nullptr) return out;
    bool changed = false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const game::objective::Objective& objective = level.objectives[i];
        std::array<std::uint32_t, 7>& kept = record->objectives[i];
        if (objective.state != game::objective::ObjectiveState::Empty &&
            (objective.team == 0 || objective.team == team)) {
            // Positions are compared as bits, so a NaN equals itself and does not count as a
            // change on every call.
            const std::array<std::uint32_t, 7> shown = {static_cast<std::uint32_t>(objective.state),
                                                        std::bit_cast<std::uint32_t>(objective.position[0]),
                                                        std::bit_cast<std::uint32_t>(objective.position[1]),
                                                        std::bit_cast<std::uint32_t>(objective.position[2]),
                                                        objective.icon,
                                                        objective.entity,
                                                        objective.team};
            if (shown != kept) {
                kept = shown;
                changed = true;
            }
        } else if (kept[0] != 0) {
            // Only the state is cleared; the other words keep their last values and are still
            // copied to the output.
            kept[0] = 0;
            changed = true;
        }
        out[i].state = kept[0];
        for (std::size_t f = 0; f < out[i].fields.size(); ++f) out[i].fields[f] = kept[f + 1];
    }
    // The first call stamps the record even if nothing is visible.
    if (changed || record->objectives_stamp == 0) record->objectives_stamp = next_objectives_stamp();
    return out;
}

// Makes one archive record per slot. Slots that are empty or not playing stay null, which
// FollowChoice reads as no view of that client in the frame.
std::vector<std::shared_ptr<const ArchivedPlayerViewCod1>> archive_client_views(
    ConstPlayerSlotsCod1 slots, game::level::LevelState* level, std::span<const std::int32_t> teams,
    std::int32_t protocol, bool own_values_saved) {
    std::vector<std::shared_ptr<const ArchivedPlayerViewCod1>> out(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const PlayerSlotCod1* slot = player_slot(slots, i);
        if (slot == nullptr || !slot->player->playing) continue;
        auto view = std::make_shared<ArchivedPlayerViewCod1>();
        const auto number = static_cast<std::int32_t>(i);
        // Saved values are used only if the caller vouches for them and the slot has them;
        // otherwise the fields are built afresh.
        if (own_values_saved && slot->follow.saved_values) {
            view->values = *slot->follow.saved_values;
        } else {
            view->values = fill_player_state_fields(*slot, wire(protocol), number, slot->command_time[0]);
        }
        if (level != nullptr) {
            // A client beyond the given teams counts as team 3, the same default as elsewhere in
            // the follow code.
            const std::uint32_t team = i < teams.size() ? static_cast<std::uint32_t>(teams[i]) : 3;
            auto [archived, live] = game::wire::cod1_write_hud_elems(*level, static_cast<std::uint32_t>(i), team);
            view->values.hud_archival = std::move(archived);
            view->values.hud_current = std::move(live);
            view->values.objectives = team_objectives(*level, static_cast<std::uint32_t>(i), team);
        }
        const ClientViewPoint point = client_view_point(*slot);
        view->eye = point.eye;
        view->angles = point.angles;
        view->origin = slot->player->move.ps.origin;
        out[i] = std::move(view);
    }
    return out;
}

// Turns a followed player's state into a follower's. The three follow bits are cleared first, so
// any the followed player carried do not leak through; a chosen client then gives bits 16 and 17,
// or 0x30000. In eFlags just bit 17 comes from the follower. Both rows must exist.
void mark_follow_flags(PlayerStateValues& values, bool chosen, std::uint32_t own_eflags,
                       const game::wire::WireProtocol& protocol) {
    std::size_t pm_row = 0;
    std::size_t ef_row = 0;
    std::uint32_t pm = row_or_die(values, protocol, "pm_flags", pm_row);
    const std::uint32_t ef = row_or_die(values, protocol, "eFlags", ef_row);
    pm &= ~(PMF_FOLLOW | PMF_SPECTATOR_FREE | PMF_CHOSEN);
    pm |= PMF_FOLLOW | (chosen ? PMF_CHOSEN : 0u);
    values.fields[pm_row] = pm;
    values.fields[ef_row] = (ef & ~EF_FOLLOWER_OWN) | (own_eflags & EF_FOLLOWER_OWN);
}

void copy_follow_player_fields(PlayerStateValues& values, const PlayerStateValues& saved,
                               const game::wire::WireProtocol& protocol) {
    for (std::string_view name : {"pm_type", "gravity", "speed", "viewmodelIndex", "damageEvent", "damageYaw",
                                  "damagePitch", "damageCount", "serverCursorHint", "serverCursorHintVal",
                                  "serverCursorHintString", "iCompassFriendInfo"}) {
        // A name that the protocol lacks, or whose row lies past either set of fields, is skipped,
        // unlike the strict lookup in row_or_die().
        const std::optional<std::size_t> row = player_field_index(protocol, name);
        if (row && *row < values.fields.size() && *row < saved.fields.size()) values.fields[*row] = saved.fields[*row];
    }
}

void archived_velocity_and_teleport(const PlayerStateValues& values, const game::wire::WireProtocol& protocol,
                                    math::Vec3& velocity, std::uint8_t& teleport) {
    for (std::size_t k = 0; k < 3; ++k) {
        const std::optional<std::size_t> row = player_field_index(protocol, k == 0 ? "velocity[0]" : k == 1 ? "velocity[1]" : "velocity[2]");
        // The rows hold raw 32-bit words, so the float is recovered from its bits; a missing row
        // gives 0.
        velocity[k] = row && *row < values.fields.size() ? std::bit_cast<float>(values.fields[*row]) : 0.0f;
    }
    const std::optional<std::size_t> ef = player_field_index(protocol, "eFlags");
    teleport = ef && *ef < values.fields.size() && (values.fields[*ef] & EF_TELEPORT_BIT) != 0 ? 1 : 0;
}

std::vector<std::optional<FollowStateCod1>> build_follow_states(ConstPlayerSlotsCod1 slots,
                                                                const SnapshotArchiveCod1& archive,
                                                                std::int32_t now, std::int32_t protocol) {
    std::vector<std::optional<FollowStateCod1>> out;
    build_follow_states_into(slots, archive, now, protocol, out);
    return out;
}

void build_follow_states_into(ConstPlayerSlotsCod1 slots, const SnapshotArchiveCod1& archive, std::int32_t now,
                              std::int32_t protocol, std::vector<std::optional<FollowStateCod1>>& out) {
    const game::wire::WireProtocol& proto = wire(protocol);
    // Clearing before resizing empties every entry, so a reused vector cannot carry over a state
    // from an earlier frame.
    out.clear();
    out.resize(slots.size());
    for (std::size_t s = 0; s < slots.size(); ++s) {
        const PlayerSlotCod1* slot = player_slot(slots, s);
        if (slot == nullptr || !slot->player->think.following || !slot->follow.view.valid) continue;
        const FollowViewCod1& view = slot->follow.view;
        const std::size_t f = slot->player->think.followed_client;
        // Built only for the follower's own eFlags, which mark_follow_flags() needs below.
        const PlayerStateValues own = fill_player_state_fields(*slot, proto, static_cast<std::int32_t>(s), 0);
        FollowStateCod1 state;
        state.followed = static_cast<std::uint32_t>(f);
        state.from_archive = view.from_archive;
        if (view.from_archive == FOLLOW_ARCHIVED) {
            const SnapshotArchiveEntry* entry = archive_entry_cod1(archive, view.frame);
            // The view stores a frame number, not the entry, so the entry is looked up and checked
            // again; if it cannot be found the follower gets no state.
            if (entry == nullptr || f >= entry->views.size() || !entry->views[f]) continue;
            const ArchivedPlayerViewCod1& archived = *entry->views[f];
            // Moves the recorded times to the present: an entry from 10000 shown at 12000 is
            // shifted by 2000.
            state.values = shift_archived_state_times(archived.values, now - entry->server_time, proto);
            state.eye = archived.eye;
        } else {
            const PlayerSlotCod1* followed = player_slot(slots, f);
            if (followed == nullptr) continue;
            state.values = fill_player_state_fields(*followed, proto, static_cast<std::int32_t>(f),
                                                    followed->command_time[0]);
            // Slot order matters: a follower in a lower slot than the followed client gets that
            // client's saved fields and events, while one in a higher slot gets the current ones.
            if (s < f) {
                if (followed->follow.saved_values) copy_follow_player_fields(state.values, *followed->follow.saved_values, proto);
                if (followed->follow.saved_events) {
                    const EventRing& ring = *followed->follow.saved_events;
                    game::wire::write_entity_events(state.values.fields, proto.player, ring.events, ring.parms,
                                                    ring.sequence);
                }
            }
            state.eye = client_view_point(*followed).eye;
        }
        std::size_t ef_row = 0;
        const std::uint32_t own_eflags = row_or_die(own, proto, "eFlags", ef_row);
        // Must come after the values are filled and copied, since those steps would overwrite the
        // follow bits.
        mark_follow_flags(state.values, view.chosen, own_eflags, proto);
        out[s] = std::move(state);
    }
}

std::vector<SpectateStatusCod1> spectate_status_rows(ConstPlayerSlotsCod1 slots,
                                                     FollowGameCod1* game) {
    std::vector<SpectateStatusCod1> out(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const PlayerSlotCod1* slot = player_slot(slots, i);
        // An empty slot keeps a default row, so row numbers stay equal to client numbers.
        if (slot == nullptr) continue;
        const FollowSessionCod1 session = game ? game->session(i) : FollowSessionCod1{};
        if (!session.state) {
            // Without a script session, the player's own life state answers, with no chosen client
            // and nobody refused.
            out[i] = SpectateStatusCod1{slot->player->session() == LifeState::Spectating, -1, 0};
            continue;
        }
        out[i] = SpectateStatusCod1{*session.state == entity::SessionState::Spectator,
                                    session.spectator_client, session.permission};
    }
    return out;
}

}  // namespace brov::game::cod1
