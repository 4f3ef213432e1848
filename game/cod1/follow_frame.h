#pragma once
// Following another player on CoD1/UO: the per-frame step that turns a
// spectator's "sessionstate", "spectatorclient" and "archivetime" into the
// view its slot keeps (live, or from the snapshot archive for the killcam),
// the end of following, the hand-over when a followed client leaves, the
// archive's per-slot entries and the followed playerState each follower is
// sent. The game's script fields are read and written through
// `FollowGameCod1`, so the step runs without a level (nobody then has a
// script session) and tests drive it with plain values. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "game/cod1/follow_view.h"
#include "game/cod1/player_slot.h"
#include "game/cod1/player_state_fields.h"
#include "game/cod1/snapshot_archive.h"
#include "game/entity/fields.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/vm/throwaway_ctx.h"
#include "math/vec3.h"
#include "world/collision/move_trace.h"

namespace brov::game::cod1 {

struct LevelCod1;

// The script session of a client: none without a live client entity, else
// its "sessionstate", with the follow fields and the game record's
// spectate-permission byte (bit t: team t may not be followed; bit 4: always
// follow somebody).
struct FollowSessionCod1 {
    std::optional<entity::SessionState> state;
    std::int32_t spectator_client = -1;
    std::int32_t archivetime = 0;
    std::uint8_t permission = 0;
};

// The game side of following, answered over the running level's client
// entities.
class FollowGameCod1 {
public:
    virtual ~FollowGameCod1() = default;
    virtual FollowSessionCod1 session(std::size_t) = 0;
    // 0 none, 1 axis, 2 allies, 3 other.
    virtual std::uint32_t team(std::size_t) = 0;
    virtual void set_archivetime(std::size_t, std::int32_t) = 0;
    virtual void set_spectator_client(std::size_t, std::int32_t) = 0;
    // The client entity's origin, then its angles (0, yaw, 0).
    virtual void set_origin_angles(std::size_t, const math::Vec3&, float) = 0;
};

// The follow game over a running level's client entities. Lives within one
// step of the frame (the VM's tables stay where they are meanwhile).
class LevelFollowGameCod1 final : public FollowGameCod1 {
public:
    explicit LevelFollowGameCod1(LevelCod1& level) : level_(level) {}
    FollowSessionCod1 session(std::size_t slot) override;
    std::uint32_t team(std::size_t slot) override;
    void set_archivetime(std::size_t slot, std::int32_t value) override;
    void set_spectator_client(std::size_t slot, std::int32_t value) override;
    void set_origin_angles(std::size_t slot, const math::Vec3& origin, float yaw) override;

private:
    // The context the reads go through, made at the first read. A read
    // queues nothing, so one context serves every read of the step.
    gsc::vm::ScriptCtx& read_ctx();

    LevelCod1& level_;
    std::optional<gsc::vm::ThrowawayCtx> read_scratch_;
};

// A follow game that answers the session of the follower of one follow step
// from what the step itself read of it. Only the game's own writes change a
// client's script session here, so a read stays good until the next write;
// any write forgets it. Every call goes on to `inner` as it was made.
class FollowStepSessionCod1 final : public FollowGameCod1 {
  public:
    explicit FollowStepSessionCod1(FollowGameCod1& inner) : inner_(inner) {}
    FollowSessionCod1 session(std::size_t slot) override;
    std::uint32_t team(std::size_t slot) override { return inner_.team(slot); }
    void set_archivetime(std::size_t slot, std::int32_t value) override;
    void set_spectator_client(std::size_t slot, std::int32_t value) override;
    void set_origin_angles(std::size_t slot, const math::Vec3& origin, float yaw) override;

    // What `inner.session(slot)` answers now: the last read of `slot` when
    // nothing was written since, else a fresh read. Forgets what it kept.
    FollowSessionCod1 session_after_step(std::size_t slot);

  private:
    FollowGameCod1& inner_;
    std::optional<std::size_t> kept_slot_;
    FollowSessionCod1 kept_{};
};

// The follow step of slot `follower` (nothing for a free slot or one
// without a player). `game` is null without a level. A spectator takes the
// view it may have of its chosen client (or keeps the one it follows, or,
// with permission bit 4, the first it may follow), counting "archivetime"
// down 50 ms at a time until a view is found; a player that is playing or
// dead again is put back where its last view was.
void run_follow_frame(PlayerSlotsCod1 slots, std::size_t follower, FollowGameCod1* game,
                      const SnapshotArchiveCod1& archive, const world::TraceContext* trace, std::int32_t level_time);

// Ends following: a follower with a view is left behind the followed
// player's eye, looking at it, with its velocity and its last followed state
// as the stored base.
void stop_following(PlayerSlotCod1& slot, const world::TraceContext* trace);

// The chase-camera point 40 units back and 10 up from `eye` along the view,
// pulled in by a box trace of +-8 when a trace context is given.
math::Vec3 trace_chase_camera(const world::TraceContext* trace, const math::Vec3& eye, const math::Vec3& angles);

// Client `leaving` leaves its slot: its spectating followers move on to the
// next playing slot after it (with `auto_next` and no "spectatorclient" of
// their own) or stop following.
void refollow_after_leave(PlayerSlotsCod1 slots, std::size_t leaving, FollowGameCod1* game,
                          const world::TraceContext* trace, bool auto_next);

// A number no earlier call gave in this process, never 0: the stamps of the
// clients' objective lists and the revisions of the level's objectives.
std::uint64_t next_objectives_stamp();

// The objectives `client` of `team` is sent: every objective of the level
// that is active (state not 0) and belongs to no team (0) or to `team` is
// copied whole into the client's own list, every other has only its state
// set to 0 there; the list is returned. A client past the game records
// gets sixteen zeroed objectives. A call that changes the client's list, or
// finds it never stamped, gives the record a fresh `objectives_stamp`.
net::Objectives team_objectives(game::level::LevelState& level, std::uint32_t client, std::uint32_t team);

// The per-slot player views of an archive entry: the state of every slot in
// use whose player plays or lies dead, its eye, view angles and origin; with
// a level, its HUD lists and objectives as its team sees them. With
// `own_values_saved` (the frame's preparation kept each playing slot's state
// in `follow.saved_values`, and nothing since has changed a player) those
// states are copied rather than filled again.
std::vector<std::shared_ptr<const ArchivedPlayerViewCod1>> archive_client_views(
    ConstPlayerSlotsCod1 slots, game::level::LevelState* level, std::span<const std::int32_t> teams,
    std::int32_t protocol, bool own_values_saved = false);

// The followed playerState a follower is sent this tick.
struct FollowStateCod1 {
    PlayerStateValues values;
    std::uint32_t followed = 0;
    math::Vec3 eye{};
    std::uint8_t from_archive = FOLLOW_LIVE;
};
// One entry per slot; none for a slot that follows nobody with a view. An
// archived view whose frame left the ring gives none.
std::vector<std::optional<FollowStateCod1>> build_follow_states(ConstPlayerSlotsCod1 slots,
                                                                const SnapshotArchiveCod1& archive,
                                                                std::int32_t now, std::int32_t protocol);
// The same into `out`, whose room serves again.
void build_follow_states_into(ConstPlayerSlotsCod1 slots, const SnapshotArchiveCod1& archive, std::int32_t now,
                              std::int32_t protocol, std::vector<std::optional<FollowStateCod1>>& out);

// "pm_flags" loses bits 16 and 18 and gains 16, bit 17 becomes `chosen`;
// "eFlags" bit 17 is the follower's own.
void mark_follow_flags(PlayerStateValues& values, bool chosen, std::uint32_t own_eflags,
                       const game::wire::WireProtocol& protocol);

// The fields a follower in a lower slot takes from the followed slot's
// saved values, since they were built before the followed player's frame.
void copy_follow_player_fields(PlayerStateValues& values, const PlayerStateValues& saved,
                               const game::wire::WireProtocol& protocol);

// The velocity and teleport toggle (eFlags bit 3) of an archived state.
void archived_velocity_and_teleport(const PlayerStateValues& values, const game::wire::WireProtocol& protocol,
                                    math::Vec3& velocity, std::uint8_t& teleport);

// A client's session as the client command pass sees it.
struct SpectateStatusCod1 {
    bool spectating = false;
    std::int32_t spectator_client = -1;
    std::uint8_t permission = 0;
};
std::vector<SpectateStatusCod1> spectate_status_rows(ConstPlayerSlotsCod1 slots,
                                                     FollowGameCod1* game);

}  // namespace brov::game::cod1
