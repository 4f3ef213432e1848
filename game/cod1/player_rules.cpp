#include "game/cod1/player_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include "base/internal_error.h"
#include "base/log.h"
#include "game/cod1/player_ops.h"
#include "game/cod1/pmove_stance.h"
#include "game/cod1/spawn_move.h"
#include "net/codec.h"

namespace brov::game::cod1 {

namespace {


bool has_solid_contents(const PlayerCod1& player) {
    return (player.move.contents & CONTENTS_SOLID_PLAYER_COD1) != 0;
}

math::Vec3 player_mins(const PlayerMoveState& ps) { return player_mins_for_stance(ps); }

// An optional's assignment, with the two empty sides (most players have no
// vehicle anims and no gunner records) settled without the copy's call.
template <typename T>
void assign_unless_both_empty(std::optional<T>& to, const std::optional<T>& from) {
    if (!to && !from) return;
    to = from;
}

// A shared pointer's assignment, passed by when both sides already hold the
// same pointer through the same owner (so from one frame to the next), which
// spares the use count its two atomic steps.
template <typename T>
void assign_shared(std::shared_ptr<T>& to, const std::shared_ptr<T>& from) {
    if (to.get() == from.get() && !to.owner_before(from) && !from.owner_before(to)) return;
    to = from;
}

// The pose record's members, so that one added to the record and not to the
// assignment below stops the build.
struct PoseRecordMembersCod1 : PoseRecordValuesCod1 {
    std::shared_ptr<const PlayerModelKeyCod1> model_key;
    VehicleAnimSetsCod1 vehicle_anims;
    std::uint64_t values_stamp;
};
static_assert(sizeof(PoseRecordMembersCod1) == sizeof(PoseRecordCod1));

// The pose record's assignment member by member, as the record's own would
// run it, with the empty vehicle anim sets passed by, and the plain values
// and the vehicle anim sets passed by when the stamp says they are already
// the same: the think's publish copies the player's record, cold since the
// last end frame, into a hit pose that already holds it, and the sets'
// flags sit on a line of their own on both sides.
void assign_pose_record(std::optional<PoseRecordCod1>& to, const std::optional<PoseRecordCod1>& from) {
    if (!from || !to) {
        to = from;
        return;
    }
    PoseRecordCod1& t = *to;
    const PoseRecordCod1& f = *from;
    // The model key is set after the rebuild's stamp, so it is assigned
    // whatever the stamps say.
    assign_shared(t.model_key, f.model_key);
    if (f.values_stamp != 0 && t.values_stamp == f.values_stamp) return;
    static_cast<PoseRecordValuesCod1&>(t) = f;
    t.values_stamp = f.values_stamp;
    assign_unless_both_empty(t.vehicle_anims.current, f.vehicle_anims.current);
    assign_unless_both_empty(t.vehicle_anims.fading, f.vehicle_anims.fading);
}

void assign_gunner_anims(std::array<std::optional<GunnerAnimRecord>, 2>& to,
                         const std::array<std::optional<GunnerAnimRecord>, 2>& from) {
    assign_unless_both_empty(to[0], from[0]);
    assign_unless_both_empty(to[1], from[1]);
}

}  // namespace

std::uint8_t protocol_variant_cod1(std::int32_t protocol) {
    if (protocol == 6) return 1;
    if (protocol == 22) return 2;
    return 0;
}

PlayerCod1 new_player_cod1(const math::Vec3& origin, float yaw, const std::array<std::int32_t, 3>& angles) {
    PlayerCod1 player;
    player.move = game::cod1::pmove_client_cod1(origin, yaw, angles);
    return player;
}

void respawn_player_cod1(PlayerCod1& player, LifeState session, const math::Vec3& origin, float yaw,
                         const std::array<std::int32_t, 3>& angles) {
    PlayerCod1 fresh = new_player_cod1(origin, yaw, angles);
    // What belongs to the player rather than to the spawn.
    fresh.pose = std::move(player.pose);
    fresh.model_key = std::move(player.model_key);
    fresh.model_config = std::move(player.model_config);
    fresh.anim_blocks = std::move(player.anim_blocks);
    fresh.settings = player.settings;
    fresh.move.ps.variant = player.move.ps.variant;
    fresh.move.ps.small_box = player.move.ps.small_box;
    fresh.move.ps.ladder_yaw_cap = player.move.ps.ladder_yaw_cap;
    fresh.move.ps.lmg_yaw_cap = player.move.ps.lmg_yaw_cap;
    fresh.view_model = player.view_model;
    fresh.shellshock_index = player.shellshock_index;
    fresh.shellshock_time = player.shellshock_time;
    fresh.shellshock_duration = player.shellshock_duration;
    fresh.forced_dead = player.forced_dead;
    fresh.carried_stat = player.carried_stat;
    fresh.teleport_toggle = player.teleport_toggle;
    fresh.head_icon = player.head_icon;
    fresh.head_icon_team = player.head_icon_team;

    fresh.move.life_state = session;
    fresh.spawned = true;
    fresh.move.contents = session == LifeState::Playing ? CONTENTS_BODY_COD1 : 0;
    fresh.move.ps.speed =
        session == LifeState::Spectating ? SPECTATOR_MOVE_SPEED : static_cast<float>(fresh.settings.speed);
    fresh.placed_by_seat = false;
    fresh.move.solid = has_solid_contents(fresh) ? pack_solid_bounds(
                                                       player_mins(fresh.move.ps),
                                                       player_maxs_for_stance(fresh.move.ps))
                                                 : 0;
    player = std::move(fresh);
}

void after_spawn_flags_cod1(PlayerCod1& player, const world::TraceContext* context) {
    const LifeState session = player.session();
    player.playing = session == LifeState::Playing;
    if (session == LifeState::Intermission) return;
    if (session != LifeState::Playing || !player.dead_flag) {
        player.spawned = false;
        return;
    }
    if (context == nullptr) return;
    // A player who respawns dead settles where he fell.
    Cod1Steps steps;
    for (const float frame_time : {0.066f, 0.034f}) {
        for (const MoveEvent& e :
             pmove_dead_cod1(steps, player.move.ps, *context, frame_time)) {
            player.move.ps.events.push(e.event, e.parm);
        }
    }
    player.move.dead_move_ran = true;
}

void write_player_hit_pose_cod1(const PlayerCod1& player, std::uint32_t client,
                                std::optional<HitPoseCod1>& out) {
    if (player.session() != LifeState::Playing) {
        out.reset();
        return;
    }
    // Every field is written, so a pose already held is reused in place
    // rather than built aside and moved in.
    HitPoseCod1& pose = out ? *out : out.emplace();
    assign_pose_record(pose.pose, player.pose);
    pose.anim_blocks = player.anim_blocks;
    assign_gunner_anims(pose.gunner_anims, player.pose_anim_slots);
    assign_shared(pose.model_key, player.model_key);
    pose.client = client;
    pose.origin = player.move.ps.origin;
    pose.mins = player_mins(player.move.ps);
    pose.maxs = player_maxs_for_stance(player.move.ps);
}

namespace {

// Every member of `from` but its pose record into `to`; `to`'s pose record,
// for the caller to fill.
decltype(HitPoseCod1::pose)& assign_hit_pose_but_its_pose(HitPoseCod1& to, const HitPoseCod1& from) {
    // Bound by name so that a member added to the hit pose and not copied
    // here stops the build.
    auto& [pose, anim_blocks, gunner_anims, model_key, client, origin, mins, maxs] = to;
    anim_blocks = from.anim_blocks;
    assign_gunner_anims(gunner_anims, from.gunner_anims);
    assign_shared(model_key, from.model_key);
    client = from.client;
    origin = from.origin;
    mins = from.mins;
    maxs = from.maxs;
    return pose;
}

}  // namespace

void copy_hit_pose_cod1(const std::optional<HitPoseCod1>& from, std::optional<HitPoseCod1>& to) {
    if (!from || !to) {
        to = from;
        return;
    }
    assign_pose_record(assign_hit_pose_but_its_pose(*to, *from), from->pose);
}

namespace {

// The pose values, their stamp and the vehicle anim sets of `from` into
// `to`, passed by when the stamp says they are already the same; the model
// key stays `to`'s own.
void assign_pose_values(PoseRecordCod1& to, const PoseRecordCod1& from) {
    if (from.values_stamp != 0 && to.values_stamp == from.values_stamp) return;
    static_cast<PoseRecordValuesCod1&>(to) = from;
    to.values_stamp = from.values_stamp;
    assign_unless_both_empty(to.vehicle_anims.current, from.vehicle_anims.current);
    assign_unless_both_empty(to.vehicle_anims.fading, from.vehicle_anims.fading);
}

// A takes B's pose values as its own, before B's change while A still
// stands for them. While the flag is set both poses are there.
void own_hit_pose_a_values(PublishedPlayerCod1& published) {
    if (!published.a_pose_is_b) return;
    published.a_pose_is_b = false;
    assign_pose_values(*published.hit_pose_a->pose, *published.hit_pose_b->pose);
}

// Whether writing the player's hit pose into B leaves B's pose values, their
// stamp and vehicle anim sets as they are: the pose copy then takes the
// model key alone.
bool keeps_hit_pose_b_values(const PublishedPlayerCod1& published, const PlayerCod1& player) {
    if (player.session() != LifeState::Playing || !player.pose) return false;
    if (!published.hit_pose_b || !published.hit_pose_b->pose) return false;
    const std::uint64_t stamp = player.pose->values_stamp;
    return stamp != 0 && published.hit_pose_b->pose->values_stamp == stamp;
}

}  // namespace

void write_hit_pose_b_cod1(PublishedPlayerCod1& published, const PlayerCod1& player, std::uint32_t client) {
    if (published.a_pose_is_b && !keeps_hit_pose_b_values(published, player)) own_hit_pose_a_values(published);
    write_player_hit_pose_cod1(player, client, published.hit_pose_b);
}

void take_hit_pose_a_from_b_cod1(PublishedPlayerCod1& published, bool body) {
    if (!body || !published.hit_pose_b) {
        published.hit_pose_a.reset();
        published.a_pose_is_b = false;
        return;
    }
    const HitPoseCod1& from = *published.hit_pose_b;
    if (!published.hit_pose_a) published.hit_pose_a.emplace();
    auto& pose = assign_hit_pose_but_its_pose(*published.hit_pose_a, from);
    if (!from.pose) {
        pose.reset();
        published.a_pose_is_b = false;
        return;
    }
    if (!pose) pose.emplace();
    assign_shared(pose->model_key, from.pose->model_key);
    published.a_pose_is_b = true;
}

void publish_hit_poses_cod1(PublishedPlayerCod1& published, const PlayerCod1* player, std::uint32_t client) {
    // A is taken from B right after B is written, so B's values need not
    // become A's own first.
    published.a_pose_is_b = false;
    if (player == nullptr) {
        published.hit_pose_a.reset();
        published.hit_pose_b.reset();
        return;
    }
    write_player_hit_pose_cod1(*player, client, published.hit_pose_b);
    take_hit_pose_a_from_b_cod1(published, (player->move.contents & CONTENTS_BODY_COD1) != 0);
}

void set_hit_pose_a_cod1(PublishedPlayerCod1& published, std::optional<HitPoseCod1> pose) {
    published.hit_pose_a = std::move(pose);
    published.a_pose_is_b = false;
}

std::optional<HitPoseCod1> hit_pose_a_cod1(const PublishedPlayerCod1& published) {
    std::optional<HitPoseCod1> a = published.hit_pose_a;
    if (published.a_pose_is_b) assign_pose_values(*a->pose, *published.hit_pose_b->pose);
    return a;
}

std::optional<HitPoseCod1> player_hit_pose_cod1(const PlayerCod1& player, std::uint32_t client) {
    std::optional<HitPoseCod1> pose;
    write_player_hit_pose_cod1(player, client, pose);
    return pose;
}

float player_box_height_cod1(const PlayerMoveState& move) {
    // The slide's box reads only the stance fields, so the height comes from
    // them as the slide would set its copies, without a slid copy of the
    // whole move record.
    if (move.small_box || move.dead_box) return 70.0f;
    return player_maxs_for_stance(move)[2];
}

PlayerSummaryCod1 player_summary_cod1(const PlayerSlotCod1* slot) {
    PlayerSummaryCod1 out;
    if (slot == nullptr) {
        out.linked = SlotLinkCod1::free_slot;
        return out;
    }
    if (!slot->player) return out;
    const PlayerCod1& player = *slot->player;
    const PlayerMoveState& ps = player.move.ps;
    out.horizontal_velocity = {ps.velocity[0], ps.velocity[1]};
    out.health = player.settings.health;
    out.contents = static_cast<std::int32_t>(player.move.contents);
    out.origin = ps.origin;
    out.mins = player_mins(ps);
    out.maxs = player_maxs_for_stance(ps);
    out.move_speed = ps.speed;
    out.playing = player.playing;
    out.alive_playing = player.playing && !player.dead_flag;
    out.linked = player.turret_index != NO_TURRET_INDEX || player.vehicle_link.has_value()
                     ? SlotLinkCod1::linked
                     : SlotLinkCod1::none;
    return out;
}

}  // namespace brov::game::cod1
