/*
 * Finds which player a line hits, and where on the body, by testing it against boxes on the
 * player's posed bones. A trace first finds the nearest wall or static model; each hittable player
 * is then tried with a plain box, and only those it touches are posed and tested bone by bone.
 * Poses, clocks and models live in the host's HitPosesCod4, where time stamps keep a player from
 * being advanced twice at one level time. The level host at the end supplies that state and passes
 * the posing work to bound hooks.
 */
#include "game/cod4/hit_boxes.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/log.h"
#include "cod4/collision/collision_world.h"
#include "game/cod4/collision_world.h"
#include "game/host/client_fields.h"
#include "game/host/level_state.h"
#include "gsc/vm/throwaway_ctx.h"
#include "world/bone_transforms.h"
#include "game/cod4/hit_boxes_pose.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/client_move.h"
#include "game/cod4/frame_routines.h"
#include "game/combat/combat_tables.h"
#include "math/unit_vec.h"
#include "math/x87.h"
#include "platform/tick_profile.h"

namespace brov::game::cod4 {

namespace {

using brov::cod4::PlayerStateSlots;

// These slot numbers are worked out from field names at compile time, so the hot paths below index
// the player state directly.
constexpr std::size_t HB_PM_TYPE = ps_slot_cod4("pm_type");
constexpr std::size_t HB_PM_FLAGS = ps_slot_cod4("pm_flags");
constexpr std::size_t HB_OTHER_FLAGS = ps_slot_cod4("otherFlags");
constexpr std::size_t HB_E_FLAGS = ps_slot_cod4("eFlags");
constexpr std::size_t HB_LEGS_ANIM = ps_slot_cod4("legsAnim");
constexpr std::size_t HB_TORSO_ANIM = ps_slot_cod4("torsoAnim");
constexpr std::size_t HB_MOVEMENT_DIR = ps_slot_cod4("movementDir");
constexpr std::size_t HB_VIEW_PITCH = ps_slot_cod4("viewangles[0]");
constexpr std::size_t HB_VIEW_YAW = ps_slot_cod4("viewangles[1]");
constexpr std::size_t HB_LEAN = ps_slot_cod4("leanf");
constexpr std::size_t HB_TORSO_PITCH = ps_slot_cod4("fTorsoPitch");
constexpr std::size_t HB_WAIST_PITCH = ps_slot_cod4("fWaistPitch");
constexpr std::uint32_t OTHER_FLAG_HITTABLE = 0x4;

bool hittable_pm_type(std::uint32_t pm_type) { return pm_type == 0 || pm_type == 1 || pm_type == 6; }

math::Vec3 hit_box_corner(const math::Vec3& a, const math::Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

// A point in the frame of a player standing at `origin` turned by `yaw`.
math::Vec3 into_player_frame(const math::Vec3& p, const math::Vec3& origin, const math::Axis& axis) {
    // The axis rows are unit vectors at right angles, so three dot products undo the turn. With
    // yaw 90 and origin (10, 0, 0), the point (10, 5, 0) gives d = (0, 5, 0) and comes out as (5,
    // 0, 0), five units ahead of the player.
    const math::Vec3 d{p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
    return {d[0] * axis[0][0] + d[1] * axis[0][1] + d[2] * axis[0][2],
            d[0] * axis[1][0] + d[1] * axis[1][1] + d[2] * axis[1][2],
            d[0] * axis[2][0] + d[1] * axis[2][1] + d[2] * axis[2][2]};
}

// The nearer of the world trace and the static models; a static-model hit
// must be strictly nearer.
CollisionHitCod4 nearer_collision_limit(std::optional<CollisionHitCod4> world, const std::optional<CollisionHitCod4>& statics) {
    CollisionHitCod4 limit = world.value_or(CollisionHitCod4{});
    // On a tie the world hit stays, with its own entity and surface flags.
    if (statics && statics->fraction < limit.fraction) {
        limit = *statics;
        limit.entity = ENTITY_WORLD_COD4;
    }
    return limit;
}

}  // namespace

// The reverse of the turn in into_player_frame: the axis rows are added up, weighted by the
// normal's parts. At yaw 90 a normal of (1, 0, 0) becomes (0, 1, 0). No origin is involved,
// because a normal is a direction.
math::Vec3 box_normal_into_world_cod4(float yaw, const math::Vec3& normal) {
    const math::Axis axis = math::angles_to_entity_axis(0.0f, yaw, 0.0f);
    math::Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = normal[0] * axis[0][i] + normal[1] * axis[1][i] + normal[2] * axis[2][i];
    }
    return out;
}

// The slot checks come first because they only read memory, while the level host's answer to
// `playing` needs a script context. A true result also means player_state was not null, which the
// trace loops rely on when they dereference it.
bool player_hittable_cod4(HitBoxHostCod4& host, std::uint32_t client) {
    const PlayerStateSlots* ps = host.player_state(client);
    if (ps == nullptr) return false;
    if (!hittable_pm_type((*ps)[HB_PM_TYPE]) || ((*ps)[HB_OTHER_FLAGS] & OTHER_FLAG_HITTABLE) == 0) return false;
    return host.playing(client);
}

std::shared_ptr<const PlayerAnimSetCod4> ensure_player_anims_cod4(HitBoxHostCod4& host) {
    HitPosesCod4& poses = host.hit_poses();
    if (!poses.anims_tried) {
        // The flag records the attempt and not its success. After a failed load the set stays
        // null, the warning is logged once, and later calls return null at once.
        poses.anims_tried = true;
        Result<std::shared_ptr<const PlayerAnimSetCod4>> loaded = host.load_player_anims();
        if (loaded) {
            poses.anims = *loaded;
        } else {
            log::warn(COMBAT_TARGET_COD4, "cod4 hit poses: {:#}", loaded.error());
        }
    }
    return poses.anims;
}

std::shared_ptr<const world::Skeleton> ensure_hitbox_model_cod4(HitBoxHostCod4& host, std::string_view model) {
    HitPosesCod4& poses = host.hit_poses();
    // A null model kept from a failed build is returned here too, so the build and its warning are
    // not repeated for every shot.
    if (const std::shared_ptr<const world::Skeleton>* kept = poses.models.find(model)) return *kept;
    Result<std::shared_ptr<const world::Skeleton>> built = host.build_hitbox_model(model);
    std::shared_ptr<const world::Skeleton> entry;
    if (built) {
        entry = *built;
    } else {
        log::warn(COMBAT_TARGET_COD4, "cod4 hit pose {}: {:#}", model, built.error());
    }
    poses.models.insert_or_assign(model, entry);
    return entry;
}

// Moves the waiting pose copies into the client records. Stamping advanced_at also tells
// pose_player_hitbox_cod4 that this level time is done: after a copy for time 500, a hit test at
// time 500 uses the copied pose and does not advance it again.
void apply_pose_requests_cod4(HitBoxHostCod4& host) {
    HitPosesCod4& poses = host.hit_poses();
    for (const PendingPoseCopyCod4& copy : poses.pending) {
        if (copy.client >= poses.records.size()) continue;
        HitPoseRecordCod4& record = poses.records[copy.client];
        // If two copies for one client carry the same level time, the first one wins.
        if (record.advanced_at == copy.level_time) continue;
        record.advanced_at = copy.level_time;
        record.upper_body = copy.bytes;
    }
    poses.pending.clear();
}

// Gives the player's model and bones for a hit test, advancing the pose first when asked and when
// this level time has not been posed yet. It returns nothing if the client has no model name or
// state, lies past the record arrays, or if the anim set or hit-box model is unavailable.
std::optional<PosedHitBoxesCod4> pose_player_hitbox_cod4(HitBoxHostCod4& host, std::uint32_t client,
                                                         const math::Vec3& origin, bool advance) {
    const std::optional<std::string> model_name = host.entity_model(client);
    const PlayerStateSlots* ps = host.player_state(client);
    if (!model_name || ps == nullptr || client >= HIT_POSE_CLIENTS_COD4) return std::nullopt;
    if (!ensure_player_anims_cod4(host)) return std::nullopt;
    std::shared_ptr<const world::Skeleton> model = ensure_hitbox_model_cod4(host, *model_name);
    if (!model) return std::nullopt;

    HitPosesCod4& poses = host.hit_poses();
    HitPoseRecordCod4& record = poses.records[client];
    const PlayerPoseInputCod4& stored = poses.inputs[client];
    const std::int32_t now = host.level_time();
    PosedHitBoxesCod4 posed;
    // This yaw sets the frame the line is carried into, so it follows the stored input, the same
    // yaw the pose is advanced with below.
    posed.yaw = stored.valid ? stored.yaw : slot_float(*ps, HB_VIEW_YAW);
    // Later tests at the same level time skip this block and reuse the pose, leaving `fresh`
    // false.
    if (advance && record.advanced_at != now) {
        platform::ProfileScope span("bodies/pose");
        record.advanced_at = now;
        HitPoseInputsCod4 inputs;
        inputs.origin = origin;
        inputs.pitch = slot_float(*ps, HB_VIEW_PITCH);
        inputs.yaw = slot_float(*ps, HB_VIEW_YAW);
        inputs.legs_anim = (*ps)[HB_LEGS_ANIM];
        inputs.torso_anim = (*ps)[HB_TORSO_ANIM];
        // Bit 0x10 of pm_flags is moved up to 0x40000 and merged into the entity flags, so the
        // pose code gets both in one word.
        inputs.flags = (*ps)[HB_E_FLAGS] | (((*ps)[HB_PM_FLAGS] & 0x10u) << 14);
        inputs.movement_dir = static_cast<std::uint8_t>((*ps)[HB_MOVEMENT_DIR] & 0xFFu);
        inputs.lean = slot_float(*ps, HB_LEAN);
        inputs.torso_pitch = slot_float(*ps, HB_TORSO_PITCH);
        inputs.waist_pitch = slot_float(*ps, HB_WAIST_PITCH);
        // The input stored by the frame's clock update replaces the view angles and lean. Torso
        // and waist pitch have no stored copy and still come from the player state.
        if (stored.valid) {
            inputs.pitch = stored.pitch;
            inputs.yaw = stored.yaw;
            inputs.roll = stored.roll;
            inputs.lean = stored.lean;
        }
        inputs.elapsed = now - host.previous_level_time();
        // update_player_anim_clock_cod4 stamps the same clock_at, so the clock moves once per
        // level time whichever runs first. It must move before advance_pose, which works from the
        // clocks as they then stand.
        if (host.has_anim_tree() && record.clock_at != now) {
            record.clock_at = now;
            host.advance_anim_clock(client, now, inputs.elapsed, ANIM_CLOCK_BLEND_COD4);
        }
        host.advance_pose(client, inputs, record);
        posed.fresh = true;
    }
    posed.bones = host.posed_bones(client, *model, origin);
    // The move has to follow posed_bones, which still reads the model through this pointer.
    posed.model = std::move(model);
    posed.upper_body = record.upper_body;
    return posed;
}

// Tests the line against one player's posed hit boxes, looking no further than max_fraction.
// Waiting pose copies are applied first, so that the pose step sees them. A player who cannot be
// posed counts as a miss.
PlayerShotHit player_hit_test_cod4(HitBoxHostCod4& host, std::uint32_t client, const math::Vec3& origin,
                                   const math::Vec3& start, const math::Vec3& end,
                                   const world::HitPriorities& priority_table, float max_fraction, bool advance) {
    apply_pose_requests_cod4(host);
    PlayerShotHit out;
    const std::optional<PosedHitBoxesCod4> posed = pose_player_hitbox_cod4(host, client, origin, advance);
    if (!posed) return out;
    platform::ProfileScope span("bodies/bones");
    const math::Axis axis = math::angles_to_entity_axis(0.0f, posed->yaw, 0.0f);
    // Both spans are cut to the shorter list, so a box is never paired with a bone that is not
    // there.
    const std::size_t count = std::min(posed->model->bones.size(), posed->bones.size());
    world::BoneTraceResult trace;
    // The line is brought into the player's frame instead of moving every box into the world.
    // Turning and shifting keep lengths in proportion, so the fraction holds for the world line as
    // well, but the normal stays in the player's frame until the caller turns it back.
    world::trace_bone_boxes(trace, std::span<const world::SkeletonBone>(posed->model->bones.data(), count),
                            std::span<const world::BoneWorld>(posed->bones.data(), count),
                            into_player_frame(start, origin, axis), into_player_frame(end, origin, axis),
                            priority_table, max_fraction, true);
    out.kind = static_cast<std::uint8_t>(trace.state);
    if (trace.state != world::BoneTraceState::NoHit) {
        out.hit = true;
        out.client = client;
        out.fraction = trace.fraction;
        out.hit_location = trace.hit_location;
        out.normal = trace.normal;
    }
    // The body record is written only by the call that advanced the pose, so repeated tests at one
    // level time do not write it again.
    if (advance && posed->fresh) {
        BodyPoseRecordCod4& body = host.hit_poses().bodies[client];
        body.updated = true;
        body.level_time = host.level_time();
        body.bytes = posed->upper_body;
    }
    return out;
}

// Traces one shot and returns the nearest thing it meets, a wall or a player. best.fraction starts
// at the wall and shrinks with each player hit, so a player behind the wall or behind a nearer
// player is not reported.
PlayerShotHit trace_players_for_shot_cod4(HitBoxHostCod4& host, const math::Vec3& start, const math::Vec3& end,
                                          std::uint32_t shooter, const world::HitPriorities& priority_table,
                                          const AntilagTableCod4& antilag_table, std::uint32_t mask) {
    PlayerShotHit best;
    {
        platform::ProfileScope span("trace/world");
        const std::optional<CollisionHitCod4> world = host.walkable_world_trace(start, end, mask & SHOT_WORLD_MASK_COD4);
        // Without a world result the static models are not traced either, and `best` keeps its
        // defaults for the player loop.
        if (world) {
            const CollisionHitCod4 limit = nearer_collision_limit(world, host.static_model_trace(start, end, mask));
            best.fraction = limit.fraction;
            best.surface_flags = limit.surface_flags;
            best.start_solid = limit.start_solid;
            best.normal = limit.normal;
        }
    }
    platform::ProfileScope span("trace/bodies");
    const std::uint32_t count = host.client_count();
    for (std::uint32_t client = 0; client < count; ++client) {
        if (client == shooter || !player_hittable_cod4(host, client)) continue;
        // A player listed in the antilag table is tested at the origin given there, and the others
        // at their present origin. Both the plain box and the bone test use the chosen origin.
        const math::Vec3* rewound = antilag_table.find(client);
        const math::Vec3 origin = rewound != nullptr ? *rewound : player_state_origin_cod4(*host.player_state(client));
        // This cheap test on the whole player box avoids posing players the line does not reach
        // before best.fraction.
        if (!combat::segment_touches_box(start, end, hit_box_corner(origin, PLAYER_HIT_BOX_MINS_COD4),
                                         hit_box_corner(origin, PLAYER_HIT_BOX_MAXS_COD4), best.fraction)) {
            continue;
        }
        const PlayerShotHit hit =
            player_hit_test_cod4(host, client, origin, start, end, priority_table, best.fraction, true);
        // Only a strictly nearer hit replaces the best. If clients 2 and 5 are both hit at 0.4,
        // client 2 stays because it is tested first.
        if (hit.hit && hit.fraction < best.fraction) {
            best.hit = true;
            best.client = client;
            best.fraction = hit.fraction;
            best.hit_location = hit.hit_location;
            // The flags held so far belong to the wall behind, so they must not be reported with a
            // player hit.
            best.surface_flags = 0;
            best.kind = hit.kind;
            best.normal = box_normal_into_world_cod4(slot_float(*host.player_state(client), HB_VIEW_YAW), hit.normal);
        }
    }
    return best;
}

// The general trace: unlike the shot trace it reports an entity number, uses the default hit
// priorities and takes each player's present origin. Players are tried only up to the nearest hit
// so far.
PlayerTraceCod4 trace_players_for_hit_cod4(HitBoxHostCod4& host, const math::Vec3& start, const math::Vec3& end,
                                           bool skip_flag, std::uint32_t skip_client, std::uint32_t mask) {
    PlayerTraceCod4 out;
    if (const std::optional<CollisionHitCod4> world = host.world_trace(start, end, mask & NON_PLAYER_MASK_COD4)) {
        const CollisionHitCod4 limit = nearer_collision_limit(world, host.static_model_trace(start, end, mask));
        out.fraction = limit.fraction;
        out.normal = limit.normal;
        out.surface_flags = limit.surface_flags;
        out.start_solid = limit.start_solid;
        // A trace that runs its full length without starting in something solid has hit nothing,
        // so the limit's entity is not passed on.
        out.entity = limit.fraction < 1.0f || limit.start_solid != 0 ? limit.entity : ENTITY_NONE_COD4;
    }
    // This compares the masks as numbers: a mask no greater than NON_PLAYER_MASK_COD4 skips the
    // players altogether.
    if (mask > NON_PLAYER_MASK_COD4) {
        const std::uint32_t count = host.client_count();
        for (std::uint32_t client = 0; client < count; ++client) {
            // skip_client counts only while skip_flag is set, so a caller with nobody to leave out
            // can pass any number.
            if ((skip_flag && client == skip_client) || !player_hittable_cod4(host, client)) continue;
            const PlayerStateSlots& ps = *host.player_state(client);
            const math::Vec3 origin = player_state_origin_cod4(ps);
            if (!combat::segment_touches_box(start, end, hit_box_corner(origin, PLAYER_HIT_BOX_MINS_COD4),
                                             hit_box_corner(origin, PLAYER_HIT_BOX_MAXS_COD4), out.fraction)) {
                continue;
            }
            const PlayerShotHit hit = player_hit_test_cod4(host, client, origin, start, end,
                                                           combat::default_hit_priority(), out.fraction, true);
            if (!hit.hit || !(hit.fraction < out.fraction)) continue;
            out.fraction = hit.fraction;
            out.entity = client;
            out.surface_flags = 0;
            out.hit_location = hit.hit_location;
            // The trace state of the bone test goes into start_solid, so the check after the loop
            // covers players as well as the world.
            out.start_solid = hit.kind;
            out.normal = box_normal_into_world_cod4(slot_float(ps, HB_VIEW_YAW), hit.normal);
        }
    }
    // A trace that starts inside something has no surface to take a normal from, so the normal
    // points back along the line. From (0, 0, 0) to (10, 0, 0) it is (-1, 0, 0).
    if ((out.start_solid & 1u) != 0) {
        out.normal = math::unit_vec3_and_len({start[0] - end[0], start[1] - end[1], start[2] - end[2]}).unit;
    }
    return out;
}

// Stores the aim that later hit tests in the frame use, then advances the anim clock if this level
// time has not been done yet.
void update_player_anim_clock_cod4(HitBoxHostCod4& host, std::uint32_t client) {
    if (client >= HIT_POSE_CLIENTS_COD4) return;
    const PlayerStateSlots* ps = host.player_state(client);
    if (ps == nullptr) return;
    HitPosesCod4& poses = host.hit_poses();
    // The input is stored before the check for an anim tree, so hit tests get the stored yaw even
    // on a level without one.
    poses.inputs[client] =
        PlayerPoseInputCod4{true, slot_float(*ps, HB_VIEW_PITCH), slot_float(*ps, HB_VIEW_YAW), 0.0f, slot_float(*ps, HB_LEAN)};
    if (!host.has_anim_tree()) return;
    HitPoseRecordCod4& record = poses.records[client];
    const std::int32_t now = host.level_time();
    if (record.clock_at == now) return;
    record.clock_at = now;
    host.advance_anim_clock(client, now, now - host.previous_level_time(), ANIM_CLOCK_BLEND_COD4);
}

// Keeps a copy of the client's pose record for an entity, so that the client's later poses do not
// change it. The generation tells a reused entity number apart: a snapshot from an older
// generation is replaced by a new one.
std::optional<BodyPoseSnapshotCod4> body_pose_snapshot_cod4(HitBoxHostCod4& host, std::uint32_t entity,
                                                            std::uint32_t generation, std::uint32_t client) {
    HitPosesCod4& poses = host.hit_poses();
    if (const auto cached = poses.snapshots.find(entity);
        cached != poses.snapshots.end() && cached->second.generation == generation) {
        return cached->second;
    }
    const std::optional<std::string> model = host.entity_model(entity);
    if (!model || client >= poses.records.size()) return std::nullopt;
    BodyPoseSnapshotCod4 snapshot{generation, *model, poses.records[client]};
    poses.snapshots.insert_or_assign(entity, snapshot);
    // The caller gets its own copy, so changes made to it do not reach the kept snapshot.
    return snapshot;
}

HitPosesCod4& LevelHitBoxHostCod4::hit_poses() { return cod4_host_state(*level_.state).hit_poses; }

std::int32_t LevelHitBoxHostCod4::level_time() { return level_.state->level_clock.time; }

std::int32_t LevelHitBoxHostCod4::previous_level_time() { return cod4_host_state(*level_.state).previous_level_time; }

// The count is capped at the size of the pose arrays, so the trace loops never index past them.
std::uint32_t LevelHitBoxHostCod4::client_count() {
    return static_cast<std::uint32_t>(
        std::min(cod4_host_state(*level_.state).client_records.size(), HIT_POSE_CLIENTS_COD4));
}

// Returns a pointer into the client record itself, or null when the number is past the records or
// the record holds no player.
const PlayerStateSlots* LevelHitBoxHostCod4::player_state(std::uint32_t client) {
    const HostState& cod4 = cod4_host_state(*level_.state);
    if (client >= cod4.client_records.size() || !cod4.client_records[client].player) return nullptr;
    return &cod4.client_records[client].player->ps;
}

bool LevelHitBoxHostCod4::playing(std::uint32_t client) {
    gsc::vm::ThrowawayCtx scratch(level_.vm);
    return host::read_client_session_state(*level_.state, scratch.ctx, client).state == entity::SessionState::Playing;
}

std::optional<std::string> LevelHitBoxHostCod4::entity_model(std::uint32_t entity) {
    // A corpse is no script entity: it wears the model of the client it
    // was cloned from.
    if (const std::optional<CorpseHitData> corpse = level_corpse_data_cod4(level_, entity)) {
        entity = static_cast<std::uint32_t>(corpse->client_num);
    }
    gsc::vm::ThrowawayCtx scratch(level_.vm);
    const std::optional<host::ClientModel> model = host::entity_model_name(*level_.state, scratch.ctx, entity);
    if (!model) return std::nullopt;
    return model->model;
}

std::optional<CollisionHitCod4> LevelHitBoxHostCod4::walkable_world_trace(const math::Vec3& start,
                                                                         const math::Vec3& end, std::uint32_t mask) {
    const HostState& cod4 = cod4_host_state(*level_.state);
    if (!cod4.trace_world) return std::nullopt;
    // Zero extents make this a plain line trace, and whatever it hits is reported as the world.
    const host::Cod4TraceResult r = cod4.trace_world->walkable_trace(start, end, {0, 0, 0}, {0, 0, 0}, mask);
    return CollisionHitCod4{r.fraction, r.normal, r.surface_flags, ENTITY_WORLD_COD4,
                            r.start_solid};
}

std::optional<CollisionHitCod4> LevelHitBoxHostCod4::world_trace(const math::Vec3& start, const math::Vec3& end,
                                                                std::uint32_t mask) {
    const HostState& cod4 = cod4_host_state(*level_.state);
    if (!cod4.trace_world) return std::nullopt;
    // Entity shapes and brush models join this trace, so its result can name an entity, unlike the
    // walkable trace.
    const std::vector<host::Cod4EntityShape> shapes = trace_shapes_cod4(cod4.frame.trace_bodies);
    const std::vector<host::Cod4BrushModelRef> models = brush_model_refs_cod4(cod4.brush_models);
    const host::Cod4TraceContext context{*cod4.trace_world, shapes, models};
    const host::Cod4TraceResult r =
        host::cod4_trace(context, start, end, {0, 0, 0}, {0, 0, 0}, ENTITY_NONE_COD4, mask);
    return CollisionHitCod4{r.fraction, r.normal, r.surface_flags, r.entity,
                            r.start_solid};
}

std::optional<CollisionHitCod4> LevelHitBoxHostCod4::static_model_trace(const math::Vec3& start,
                                                                       const math::Vec3& end, std::uint32_t mask) {
    const HostState& cod4 = cod4_host_state(*level_.state);
    if (!cod4.trace_world) return std::nullopt;
    const brov::cod4::collision::CollisionWorldCod4& world = cod4.trace_world->world();
    world::ClipTraceResult record;
    // The record is read only when the trace reports a hit. A miss returns nothing, which
    // nearer_collision_limit takes as no static model in the way.
    if (!brov::cod4::collision::trace_static_models_cod4(world.static_shapes, world.static_tree, start, end, mask,
                                                         record)) {
        return std::nullopt;
    }
    return CollisionHitCod4{record.fraction, record.normal, record.surface_flags, ENTITY_WORLD_COD4,
                            record.startsolid};
}

Result<std::shared_ptr<const PlayerAnimSetCod4>> LevelHitBoxHostCod4::load_player_anims() {
    // An unbound hook becomes an error here, which ensure_player_anims_cod4 logs once and
    // remembers as a null set.
    if (!posing_.load_player_anims) return Error("the level has no player anim set");
    return posing_.load_player_anims();
}

Result<std::shared_ptr<const world::Skeleton>> LevelHitBoxHostCod4::build_hitbox_model(std::string_view model) {
    if (!posing_.build_hitbox_model) return Error("the level builds no hit-box models");
    return posing_.build_hitbox_model(model);
}

bool LevelHitBoxHostCod4::has_anim_tree() {
    // A level whose setup found a player anim set builds it at the first
    // question; one without has no tree and says nothing.
    if (cod4_host_state(*level_.state).motion.player_anim_source && !ensure_player_anims_cod4(*this)) return false;
    // An unbound hook counts as no tree, which makes the callers leave the anim clock alone.
    return posing_.has_anim_tree && posing_.has_anim_tree();
}

void LevelHitBoxHostCod4::advance_anim_clock(std::uint32_t client, std::int32_t time, std::int32_t elapsed,
                                             float blend) {
    if (posing_.advance_anim_clock) posing_.advance_anim_clock(client, time, elapsed, blend);
}

void LevelHitBoxHostCod4::advance_pose(std::uint32_t client, const HitPoseInputsCod4& inputs,
                                       HitPoseRecordCod4& record) {
    // With no hook bound the record keeps its pose, although the caller has already stamped the
    // level time.
    if (posing_.advance_pose) posing_.advance_pose(client, inputs, record);
}

std::vector<world::BoneWorld> LevelHitBoxHostCod4::posed_bones(std::uint32_t client, const world::Skeleton& model,
                                                               const math::Vec3& origin) {
    // Without a posing hook the hit test still works, on the model's bind pose. That pose is the
    // same for every client and does not use the origin.
    if (posing_.posed_bones) return posing_.posed_bones(client, model, origin);
    return world::bone_tag_transforms(world::bind_pose(model, false, 1), model);
}

}  // namespace brov::game::cod4
