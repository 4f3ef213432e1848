/*
 * Finds where a named tag of a script entity is in the world and answers two script builtins with
 * its origin or its angles. Both go through entity_tag_transform, which tries the vehicle list or
 * else a posed player skeleton, and falls back to the base pose of the entity's model, placed by
 * its own fields or its missile record. The player path also leaves state behind: it keeps and
 * queues a copy of the upper-body pose, once per client and level time.
 */
#include "game/cod4/tags.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/text.h"
#include "cod4/skel.h"
#include "game/cod4/anim.h"
#include "game/cod4/builtin_checks.h"
#include "game/cod4/frame_routines.h"
#include "game/cod4/hit_boxes_pose.h"
#include "game/cod4/missile_spawn.h"
#include "game/cod4/player_anim_tables.h"
#include "game/fields/read.h"
#include "game/host/client_fields.h"
#include "game/host/game_host.h"
#include "game/script/context.h"
#include "math/math.h"

namespace brov::game::cod4 {

namespace {

constexpr float TAG_RAD_TO_DEG = 57.29578f;

float tag_angle_deg(float y, float x) { return static_cast<float>(math::atan2(y, x)) * TAG_RAD_TO_DEG; }

// An absent field or one of another kind reads as the zero vector, so an entity without angles
// counts as unturned and no error arises here.
math::Vec3 vector_field_or_zero(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h,
                                std::string_view name) {
    const std::optional<gsc::Value> v =
        fields::read_script_field(host, ctx, h.number, h.generation, script::intern(ctx, name));
    if (!v || v->kind() != gsc::ValueKind::Vector) return {};
    return v->as_vector();
}

std::string model_text(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle h) {
    const std::optional<gsc::Value> v =
        fields::read_script_field(host, ctx, h.number, h.generation, script::intern(ctx, "model"));
    if (!v || v->kind() != gsc::ValueKind::String) return {};
    return std::string(ctx.atoms().text(v->as_atom()));
}

// The last world model of the missile's weapon, counted from 1 in the
// registered names; empty for index 0, past the names or without an asset.
std::string missile_weapon_model(const HostState& cod4, std::uint32_t weapon) {
    if (weapon == 0 || weapon > cod4.weapon_names.size()) return {};
    // The index counts from 1: with two registered names, weapon 2 reads weapon_names[1] and
    // weapon 3 is refused above.
    const auto it = cod4.weapon_defs.find(fold_name(cod4.weapon_names[weapon - 1]));
    if (it == cod4.weapon_defs.end() || !it->second || it->second->world_models.empty()) return {};
    return it->second->world_models.back().value_or(std::string());
}

const HelicopterCod4* vehicle_of(const HostState& cod4, entity::EntityHandle h) {
    for (const HelicopterCod4& v : cod4.vehicles) {
        if (v.entity == h) return &v;
    }
    return nullptr;
}

// One of the twelve values of a turned bone: three products summed in the
// extended format in order, then `tail` added, rounded to single once.
float x87_row_sum(const math::Vec3& a, const std::array<math::Vec3, 3>& y, std::size_t k,
                  std::optional<float> tail) {
    // Column k of the row `a` times the matrix `y`. Nothing is narrowed between the steps, since a
    // rounding there could change the last bit of the result.
    math::Ext80 sum = math::x87_mul(math::x87_from_f32(a[0]), math::x87_from_f32(y[0][k]));
    sum = math::x87_add(sum, math::x87_mul(math::x87_from_f32(a[1]), math::x87_from_f32(y[1][k])));
    sum = math::x87_add(sum, math::x87_mul(math::x87_from_f32(a[2]), math::x87_from_f32(y[2][k])));
    if (tail) sum = math::x87_add(sum, math::x87_from_f32(*tail));
    return math::x87_to_f32(sum);
}

}  // namespace

// Doubling first puts the factor 2 of the usual formula into each product. For a quarter turn
// about z, (0, 0, h, h) with h² = 0.5, zz and wz are both 1, so forward is (0, 1, 0) and left is
// (-1, 0, 0). Nothing is normalized, so a quaternion of another length gives rows that are not
// unit vectors.
math::Axis tag_quat_rows(const math::Quat& q) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float x2 = x + x, y2 = y + y, z2 = z + z;
    const float xx = x * x2, yy = y * y2, zz = z * z2;
    const float xy = x * y2, xz = x * z2, yz = y * z2;
    const float wx = w * x2, wy = w * y2, wz = w * z2;
    return {{
        {1.0f - (yy + zz), xy + wz, xz - wy},
        {xy - wz, 1.0f - (xx + zz), yz + wx},
        {xz + wy, yz - wx, 1.0f - (xx + yy)},
    }};
}

TagAxisTransform compose_entity_tag(const math::Vec3& origin, const math::Vec3& angles, const TagPose& tag) {
    const math::Axis e = math::angles_to_axis(angles[0], angles[1], angles[2]);
    const math::Axis m = tag_quat_rows(tag.rotation);
    const math::Vec3& t = tag.position;
    TagAxisTransform out;
    for (std::size_t k = 0; k < 3; ++k) {
        // The second entity row points right while a tag's y runs left, hence the minus. With
        // angles of zero that row is (0, -1, 0), so a tag y of 4 gives 0 - 4 * -1 = 4. The
        // brackets fix the order of the roundings; regrouping the terms can change the last bits.
        out.origin[k] = ((origin[k] + t[0] * e[0][k]) - t[1] * e[1][k]) + t[2] * e[2][k];
        for (std::size_t i = 0; i < 3; ++i) {
            out.axis[i][k] = (m[i][0] * e[0][k] - m[i][1] * e[1][k]) + m[i][2] * e[2][k];
        }
    }
    return out;
}

// Yaw and pitch come from the forward row alone. The roll compares the heights of the left and up
// rows, which in a rotation share the cosine of the pitch as a factor, so it cancels in the
// arctangent.
math::Vec3 tag_axis_angles(const math::Axis& axis) {
    const math::Vec3& a = axis[0];
    float yaw = tag_angle_deg(a[1], a[0]);
    if (yaw < 0.0f) yaw += 360.0f;
    // Forward's height is negated because a positive pitch looks down: a forward z of 0.5 with a
    // level length of 0.866 gives -30, raised to 330 below.
    float pitch = tag_angle_deg(-a[2], std::sqrt(a[0] * a[0] + a[1] * a[1]));
    if (pitch < 0.0f) pitch += 360.0f;
    const float roll = tag_angle_deg(axis[1][2], axis[2][2]);
    return {pitch, yaw, roll};
}

ModelMap model_map_from_bone_poses(const BonePoseTableCod4& poses) {
    ModelMap out;
    for (const auto& [name, bones] : poses) {
        // A null bone list leaves the model out of the map, rather than entering it without tags.
        if (!bones) continue;
        ModelTags tags;
        std::vector<TagPose> rest;
        for (const BonePoseRecordCod4& bone : *bones) {
            tags.tag_names.push_back(bone.name);
            // Rotation comes first in TagPose. The two lists grow together, so a name and its pose
            // share an index.
            rest.push_back(TagPose{bone.rotation, bone.translation});
        }
        tags.tag_poses = std::move(rest);
        out.insert_or_assign(name, std::move(tags));
    }
    return out;
}

math::Vec3 drop_start_position(const HostState& cod4, std::uint32_t client) {
    if (const math::Vec3* rewound = cod4.bullets.antilag.find(client)) return *rewound;
    if (client >= cod4.motion.bodies.size()) return {};
    return cod4.motion.bodies[client].origin;
}

std::optional<TagAxisTransform> player_tag_transform(HitBoxHostCod4& host, HostState& cod4,
                                                     std::uint32_t client, std::string_view tag) {
    // The client number indexes the per-client pose arrays below. entity_tag_transform passes the
    // number of an entity that may be no player, and this test turns the larger ones away.
    if (client >= HIT_POSE_CLIENTS_COD4) return std::nullopt;
    const std::optional<std::string> model_name = host.entity_model(client);
    const brov::cod4::PlayerStateSlots* ps = host.player_state(client);
    if (!model_name || ps == nullptr || !ensure_player_anims_cod4(host)) return std::nullopt;
    const std::shared_ptr<const world::Skeleton> skeleton = ensure_hitbox_model_cod4(host, *model_name);
    if (!skeleton) return std::nullopt;
    const auto bone = std::find_if(skeleton->bones.begin(), skeleton->bones.end(),
                                   [&](const world::SkeletonBone& b) { return equal_folded(b.name, tag); });
    if (bone == skeleton->bones.end()) return std::nullopt;
    const auto index = static_cast<std::size_t>(bone - skeleton->bones.begin());

    // The lookups above come first so that an unknown tag or a missing model queues nothing.
    HitPosesCod4& poses = host.hit_poses();
    const std::int32_t now = host.level_time();
    BodyPoseRecordCod4& kept = poses.bodies[client];
    // `updated` is tested too, so a slot never used cannot pass for current through its initial
    // time. The copy is taken before the pose call below and so holds the bytes as this call found
    // them; it stays queued even if posing fails. Two calls at time 1000 queue one entry, a call
    // at 1050 a second.
    if (!kept.updated || kept.level_time != now) {
        kept.updated = true;
        kept.level_time = now;
        kept.bytes = poses.records[client].upper_body;
        poses.pending.push_back(PendingPoseCopyCod4{client, now, kept.bytes});
    }

    const ClientBodyCod4* body = client < cod4.motion.bodies.size() ? &cod4.motion.bodies[client] : nullptr;
    const bool body_in_use = body != nullptr && body->in_use;
    // A body in use may be rewound here, but only in its place: the yaw below is still the body's
    // own. Without such a body the place is the player state's and the yaw the one posing
    // returned.
    const math::Vec3 position =
        body_in_use ? drop_start_position(cod4, client) : player_state_origin_cod4(*ps);
    const std::optional<PosedHitBoxesCod4> posed = pose_player_hitbox_cod4(host, client, position, true);
    // The posed list is checked on its own, as a host may return fewer bones than the skeleton
    // has, such as none when a rig hook fails.
    if (!posed || index >= posed->bones.size()) return std::nullopt;
    const float yaw = body_in_use ? body->yaw : posed->yaw;

    const world::BoneWorld& b = posed->bones[index];
    const brov::cod4::AxisMatrixCod4 rows = brov::cod4::quat_to_matrix(brov::cod4::posed_bone_transform_cod4(b.q, b.t));

    const float radians = math::deg_to_rad_x87(yaw);
    const float c = math::cosf(radians);
    const float s = math::sinf(radians);
    // Rows of a turn about z by the yaw. At yaw 90 they carry a bone at (1, 0, 0) to (0, 1, 0), so
    // with the player at (50, 60, 70) it ends at (50, 61, 70).
    const std::array<math::Vec3, 3> y{{{c, s, 0.0f}, {-s, c, 0.0f}, {0.0f, 0.0f, 1.0f}}};
    TagAxisTransform out;
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < 3; ++i) {
            out.axis[i][k] = x87_row_sum({rows[3 * i], rows[3 * i + 1], rows[3 * i + 2]}, y, k, std::nullopt);
        }
        // The player's place is the tail of the extended sum, so the origin is rounded once;
        // adding it to a finished float would round twice.
        out.origin[k] = x87_row_sum(b.t, y, k, position[k]);
    }
    return out;
}

// Only references are held, so the object must not outlive the host or the context.
ScriptPoseHostCod4::ScriptPoseHostCod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx)
    : host_(host), ctx_(ctx) {}

HitPosesCod4& ScriptPoseHostCod4::hit_poses() { return cod4_host_state(host_).hit_poses; }

std::int32_t ScriptPoseHostCod4::level_time() { return host_.level_clock.time; }

std::int32_t ScriptPoseHostCod4::previous_level_time() { return cod4_host_state(host_).previous_level_time; }

std::uint32_t ScriptPoseHostCod4::client_count() {
    return static_cast<std::uint32_t>(
        std::min(cod4_host_state(host_).client_records.size(), HIT_POSE_CLIENTS_COD4));
}

const brov::cod4::PlayerStateSlots* ScriptPoseHostCod4::player_state(std::uint32_t client) {
    const HostState& cod4 = cod4_host_state(host_);
    if (client >= cod4.client_records.size() || !cod4.client_records[client].player) return nullptr;
    return &cod4.client_records[client].player->ps;
}

bool ScriptPoseHostCod4::playing(std::uint32_t client) {
    return host::read_client_session_state(host_, ctx_, client).state == entity::SessionState::Playing;
}

std::optional<std::string> ScriptPoseHostCod4::entity_model(std::uint32_t entity) {
    const std::optional<host::ClientModel> model = host::entity_model_name(host_, ctx_, entity);
    if (!model) return std::nullopt;
    return model->model;
}

Result<std::shared_ptr<const PlayerAnimSetCod4>> ScriptPoseHostCod4::load_player_anims() {
    auto set =
        std::dynamic_pointer_cast<const PlayerAnimSetCod4>(cod4_host_state(host_).motion.player_anim_source);
    if (!set) return make_error("the level found no player anim set");
    return set;
}

Result<std::shared_ptr<const world::Skeleton>> ScriptPoseHostCod4::build_hitbox_model(
    std::string_view model) {
    const HitRigHooksCod4& hooks = cod4_host_state(host_).hit_poses.rig_hooks;
    if (!hooks.build) return make_error("the level builds no hit-box models");
    return hooks.build(model);
}

bool ScriptPoseHostCod4::has_anim_tree() {
    return ensure_player_anims_cod4(cod4_host_state(host_)) != nullptr;
}

void ScriptPoseHostCod4::advance_anim_clock(std::uint32_t client, std::int32_t time, std::int32_t elapsed,
                                            float blend) {
    HostState& cod4 = cod4_host_state(host_);
    const anim::PlayerAnimScript* tables = ensure_player_anims_cod4(cod4);
    const brov::cod4::PlayerStateSlots* ps = player_state(client);
    // Missing state or tables, or a slot past the records, leaves the clock alone without an
    // error.
    if (ps == nullptr || tables == nullptr || client >= cod4.hit_poses.records.size()) return;
    advance_anim_clock_cod4(cod4.hit_poses.records[client], *tables, anim_host_input_cod4(*ps, client), time,
                            elapsed, blend);
}

void ScriptPoseHostCod4::advance_pose(std::uint32_t client, const HitPoseInputsCod4& inputs,
                                      HitPoseRecordCod4& record) {
    pose_for_anim_flags(record, inputs, inputs.elapsed, client);
}

std::vector<world::BoneWorld> ScriptPoseHostCod4::posed_bones(std::uint32_t client,
                                                              const world::Skeleton& model,
                                                              const math::Vec3&) {
    HitPosesCod4& poses = cod4_host_state(host_).hit_poses;
    // Without a pose hook the skeleton stands in its bind pose, so tags can still answer; a pose
    // hook that fails gives an empty list instead. The origin is ignored here, and
    // player_tag_transform adds the player's place afterwards.
    if (!poses.rig_hooks.pose) return world::bone_tag_transforms(world::bind_pose(model, false, 1), model);
    if (client >= poses.records.size()) return {};
    return poses.rig_hooks.pose(model, poses.records[client], host_.level_clock.time)
        .value_or(std::vector<world::BoneWorld>{});
}

gsc::VmResult<TagAxisTransform> entity_tag_transform(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     gsc::Receiver self, std::span<const gsc::Value> args) {
    gsc::VmResult<entity::EntityHandle> receiver = cod4_entity_receiver(self);
    if (!receiver) return receiver.error();
    if (args.empty() || args[0].kind() != gsc::ValueKind::String)
        return gsc::VmError::bad_type("takes a tag name");
    const std::string tag(ctx.atoms().text(args[0].as_atom()));
    const entity::EntityHandle h = *receiver;
    std::string model = model_text(host, ctx, h);
    HostState& cod4 = cod4_host_state(host);

    // The vehicle record's own origin, angles and model are used, not the entity's fields. If that
    // model lacks the tag, the lookup goes on to the fields below without trying the player path.
    if (const HelicopterCod4* v = vehicle_of(cod4, h)) {
        const EntityPose pose{v->origin, v->angles, v->model};
        if (const std::optional<TagTransform> t = entity_tag_world_transform(cod4.models, pose, tag)) {
            return TagAxisTransform{t->position, tag_quat_rows(t->rotation)};
        }
    } else {
        ScriptPoseHostCod4 poser(host, ctx);
        // An empty answer is not an error: a player whose skeleton lacks the bone goes on to the
        // base pose of his model field.
        if (std::optional<TagAxisTransform> t = player_tag_transform(poser, cod4, h.number, tag)) return *t;
    }

    math::Vec3 origin = vector_field_or_zero(host, ctx, h, "origin");
    math::Vec3 angles = vector_field_or_zero(host, ctx, h, "angles");
    // A missile's record replaces the fields for place and angles, while its weapon names the
    // model only when the model field is empty.
    if (const std::optional<MissileRecordCod4> missile = find_missile_cod4(cod4, h)) {
        origin = missile->origin;
        angles = missile->angles;
        if (model.empty()) model = missile_weapon_model(cod4, missile->weapon);
    }
    const std::optional<TagPose> local = model_tag_pose(cod4.models, model, tag);
    if (!local) {
        return gsc::VmError::custom(
            fmt::format("tag '{}' does not exist in model '{}' (or any attached submodels)", tag, model));
    }
    return compose_entity_tag(origin, angles, *local);
}

gsc::VmResult<gsc::Value> builtin_gettagorigin_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    gsc::Receiver self, std::span<const gsc::Value> args) {
    gsc::VmResult<TagAxisTransform> t = entity_tag_transform(host, ctx, self, args);
    if (!t) return t.error();
    return gsc::Value::vector(t->origin);
}

gsc::VmResult<gsc::Value> builtin_gettagangles_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    gsc::Receiver self, std::span<const gsc::Value> args) {
    gsc::VmResult<TagAxisTransform> t = entity_tag_transform(host, ctx, self, args);
    if (!t) return t.error();
    return gsc::Value::vector(tag_axis_angles(t->axis));
}

}  // namespace brov::game::cod4
