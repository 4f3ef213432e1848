/*
 * Turns a tag name on an entity into a placement in the world. tag_world_orientation is the main
 * way in: it sends a live client to client_tag_orientation and any other entity to the model
 * route, which reads the rest pose or, on CoD4, the zone models. Both routes first find the tag in
 * the model's own frame and only then set it on the entity's placement. The rules profile picks
 * the route and the precision, so the local step and the world step have to be changed together.
 * Rigs are built through the host's shared hit_rigs, and a lookup that fails gives none until the
 * outer call turns it into a LinkFailure.
 */
#include "game/link_tag.h"

#include "base/internal_error.h"
#include "base/text.h"
#include "game/entity/attachment_names.h"
#include "game/host/game_host.h"
#include "math/x87.h"
#include "world/bone_transforms.h"

namespace brov::game {

namespace {

using entity::EntityHandle;


// The callers pass the model text as the entity holds it, prefix included, so a failure reads
// 'xmodel/crate' and not 'crate'.
LinkFailure tag_missing(std::string_view tag, std::string model) {
    return LinkFailure{LinkError::TagMissing, std::string(tag), std::move(model)};
}

// A dead entity, an absent field and a field of another kind all give the same empty string, so
// callers can test for empty but cannot tell the causes apart.
std::string field_text(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle e,
                       std::string_view field) {
    const std::optional<gsc::Value> v = host.read_field(ctx, e.number, e.generation, ctx.intern_exact(field));
    if (!v || v->kind() != gsc::ValueKind::String) return {};
    return ctx.atoms().text(v->as_atom());
}

// From a bone up to its root: each parent until a negative one.
std::vector<std::size_t> chain_to_root(const world::Skeleton& skeleton, std::size_t bone) {
    // The bone itself comes first and the root last: with parents {-1, 0, 1}, bone 2 gives {2, 1,
    // 0}. The walk ends only on a negative parent, so the skeleton must hold no parent cycle.
    std::vector<std::size_t> chain;
    // Signed, because the root's parent is negative; an unsigned index would wrap round and the
    // loop would never end.
    std::int64_t at_bone = static_cast<std::int64_t>(bone);
    while (at_bone >= 0) {
        chain.push_back(static_cast<std::size_t>(at_bone));
        at_bone = at(skeleton.bones, static_cast<std::size_t>(at_bone)).parent;
    }
    return chain;
}

// A tag's bone together with the rig its index belongs to. The shared pointer keeps the skeleton
// alive for as long as the index and the pose are used. The pose stays empty after client_rig_tag
// and is filled by pose_client_tag or, with the rest pose, by entity_rig_tag.
struct PosedTag {
    std::shared_ptr<const HitRig> rig;
    std::size_t bone = 0;
    world::BonePose pose;
};

// The client's rig and the tag's bone on it.
std::optional<PosedTag> client_rig_tag(host::GameHost& host, std::uint32_t client, std::string_view tag) {
    const host::ClientGameState* record = host.client_record(client);
    // The asset source is dereferenced below, so it is tested here along with the client's record.
    if (record == nullptr || !record->in_use() || !host.assets.source) return std::nullopt;
    const std::optional<HitRigKey> key = host.link_services->client_hit_rig_key(host, client);
    if (!key) return std::nullopt;
    std::shared_ptr<const HitRig> rig = build_hit_rig(host.assets.hit_rigs, *host.assets.source, *key);
    if (!rig) return std::nullopt;
    // The bone index has meaning only on the rig built from this same key, so both calls must get
    // the same one.
    const std::optional<std::size_t> bone = rig_find_tag(host.assets.hit_rigs, *host.assets.source, *key, *rig, tag);
    if (!bone) return std::nullopt;
    // The pose is left empty on purpose: a test for the tag's existence needs no animation, and
    // pose_client_tag adds the pose when one is wanted.
    return PosedTag{std::move(rig), *bone, {}};
}

// The same with the chain from the bone to the root posed in the client's
// current animation.
std::optional<PosedTag> pose_client_tag(host::GameHost& host, std::uint32_t client, std::string_view tag) {
    std::optional<PosedTag> found = client_rig_tag(host, client, tag);
    if (!found) return std::nullopt;
    // Only the tag's bone and its ancestors are handed over for posing, since no other bone can
    // move the tag.
    const std::vector<std::size_t> chain = chain_to_root(found->rig->skeleton, found->bone);
    std::optional<world::BonePose> pose = host.link_services->pose_client_chain(host, client, *found->rig, chain);
    if (!pose) return std::nullopt;
    found->pose = std::move(*pose);
    return found;
}

// The bone's placement in the model's frame through the exact or the fast
// bone transforms of the posed chain.
std::optional<Orientation> bone_frame(const PosedTag& posed, bool exact) {
    const world::Skeleton& skeleton = posed.rig->skeleton;
    if (exact) {
        // The exact route needs the quantised pose. Without it the answer is none; there is no
        // silent change to the fast route, whose rounding differs.
        if (!posed.pose.quantised) return std::nullopt;
        const std::vector<world::BoneWorldFrame> frames =
            world::bone_world_transforms(skeleton.bones, *posed.pose.quantised);
        if (posed.bone >= frames.size()) return std::nullopt;
        return Orientation{frames[posed.bone].axis, frames[posed.bone].origin};
    }
    const std::vector<world::BoneBasis> bases = world::bases_from_world_pose(world::bone_tag_transforms(posed.pose, skeleton));
    if (posed.bone >= bases.size()) return std::nullopt;
    return Orientation{bases[posed.bone].axis, bases[posed.bone].origin};
}

// The rig of a non-client entity's model with its attachments, and the
// tag's bone on it.
std::optional<PosedTag> entity_rig_tag(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle entity,
                                       std::string_view model, std::string_view tag) {
    if (!host.assets.source) return std::nullopt;
    const HitRigKey key{strip_xmodel_prefix(model), entity_attachments(host, ctx, entity), 0};
    std::shared_ptr<const HitRig> rig = build_hit_rig(host.assets.hit_rigs, *host.assets.source, key);
    if (!rig) return std::nullopt;
    const std::optional<std::size_t> bone = rig_find_tag(host.assets.hit_rigs, *host.assets.source, key, *rig, tag);
    if (!bone) return std::nullopt;
    // Computed before the return because a braced list is evaluated from left to right: the rig
    // would already have been moved from when its rest pose was read.
    world::BonePose rest = rig_rest_pose(*rig);
    return PosedTag{std::move(rig), *bone, std::move(rest)};
}

// Applies the tag's pose first and the attach point's after it, so the factors cannot be swapped.
// With an attach point at (10, 0, 0) turned 90 degrees about z and a tag at (2, 0, 0), the offset
// turns to (0, 2, 0) and the result is (10, 2, 0).
TagPose compose_poses(const TagPose& attach, const TagPose& tag) {
    const math::Vec3 turned = math::rotate_by_quat(attach.rotation, tag.translation);
    return TagPose{math::quat_mul(attach.rotation, tag.rotation),
                   {attach.translation[0] + turned[0], attach.translation[1] + turned[1],
                    attach.translation[2] + turned[2]}};
}

// The tag's pose in the model's frame of a non-client entity on CoD2 and
// CoD4.
std::optional<TagPose> model_tag_pose(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle entity,
                                      std::string_view model, std::string_view tag) {
    if (host.rules().model_tags_from_zones) {
        LinkServices& services = *host.link_services;
        const std::vector<AttachmentPair> attachments = entity_attachments(host, ctx, entity);
        const std::string main = fold_name(strip_xmodel_prefix(model));
        // The main model is asked first, so a tag it holds hides one of the same name on an
        // attachment.
        if (std::optional<TagPose> pose = services.cod4_model_tag(host, main, tag)) return pose;
        for (const AttachmentPair& a : attachments) {
            const std::optional<TagPose> on_attached = services.cod4_model_tag(host, fold_name(a.model), tag);
            if (!on_attached) continue;
            // An attachment that names no tag keeps this default pose; otherwise the pose is
            // replaced by that of the attach point, which is looked up on the main model alone and
            // not on other attachments.
            TagPose attach;
            if (a.tag) {
                const std::optional<TagPose> point = services.cod4_model_tag(host, main, *a.tag);
                // An attach point that the main model lacks rules out this attachment only; a
                // later one that also has the tag can still answer.
                if (!point) continue;
                attach = *point;
            }
            return compose_poses(attach, *on_attached);
        }
        return std::nullopt;
    }
    const std::optional<PosedTag> found = entity_rig_tag(host, ctx, entity, model, tag);
    if (!found) return std::nullopt;
    const world::BoneWorld w =
        world::find_bone_chain(found->pose.local, found->rig->skeleton, static_cast<std::int64_t>(found->bone));
    return TagPose{w.q, w.t};
}

// The placement of a bone of a CoD1-family model's rig in its rest pose,
// through the exact bone transforms.
std::optional<Orientation> rest_bone_orientation(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle entity,
                                                 std::string_view model, std::string_view tag) {
    const std::optional<PosedTag> found = entity_rig_tag(host, ctx, entity, model, tag);
    if (!found) return std::nullopt;
    // The rest pose goes through the exact transforms under every CoD1-family profile.
    // player_tags_in_double affects only the later step into the world.
    return bone_frame(*found, true);
}

// Tries the client routes in order of preference. A CoD1-family host starts with the exact route
// if its rules ask for double, then takes the fast one; other hosts go straight to
// player_tag_pose, which is also the last resort for the CoD1 family. The tag counts as missing
// only when all of them give none.
TagOutcome client_tag_orientation(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle entity,
                                  const Orientation& base, std::string_view tag, bool follow) {
    const std::uint32_t client = entity.number;
    if (!follow) {
        if (client_rig_tag(host, client, tag)) return base;
        return tag_missing(tag, entity_model_text(host, ctx, entity));
    }
    if (host.rules().tags_from_cod1_rigs) {
        if (host.rules().player_tags_in_double) {
            if (const std::optional<Orientation> local = player_tag_local_orientation(host, client, tag, true)) {
                // The double route takes the origin from the base but the rotation from the
                // entity's "angles" field, so the axis in the base plays no part here.
                const math::Vec3 angles = entity_vector_field(host, ctx, entity, "angles");
                return local_to_world_f64(*local, placement_of(base.origin, angles));
            }
        }
        if (const std::optional<Orientation> local = player_tag_local_orientation(host, client, tag, false)) {
            return local_to_world_f32(*local, base);
        }
    }
    const host::ClientGameState* record = host.client_record(client);
    if (record != nullptr && record->in_use()) {
        if (const std::optional<math::Vec3> angles = host.link_services->client_pose_angles(host, client)) {
            if (const std::optional<TagPose> pose = player_tag_pose(host, client, tag)) {
                // player_tag_pose has already turned its result by the client's pose angles, and
                // the base brings a rotation of its own. Multiplying by the conjugate takes the
                // first turn off again: at yaw 90 a tag at (10, 0, 0) comes back as (0, 10, 0),
                // and this restores (10, 0, 0). It relies on both reads of the angles agreeing.
                const math::Quat back = math::quat_conjugate(client_angles_quat(*angles));
                const TagPose untouched{math::quat_mul(back, pose->rotation),
                                        math::rotate_by_quat(back, pose->translation)};
                return local_to_world_f32(orientation_of(untouched), base);
            }
        }
    }
    return tag_missing(tag, entity_model_text(host, ctx, entity));
}

}  // namespace

std::string strip_xmodel_prefix(std::string_view model) {
    // The loops are not repeated, so their order shows in mixed text: "xmodel\xmodel/m" passes the
    // slash loop untouched, loses the backslash prefix and ends as "xmodel/m". The match is
    // case-sensitive.
    constexpr std::string_view SLASH = "xmodel/";
    constexpr std::string_view BACKSLASH = "xmodel\\";
    while (model.starts_with(SLASH)) model.remove_prefix(SLASH.size());
    while (model.starts_with(BACKSLASH)) model.remove_prefix(BACKSLASH.size());
    return std::string(model);
}

std::string entity_model_text(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle entity) {
    return field_text(host, ctx, entity, "model");
}

std::string entity_classname_text(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle entity) {
    return field_text(host, ctx, entity, "classname");
}

math::Vec3 entity_vector_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle entity,
                               std::string_view field) {
    const std::optional<gsc::Value> v = host.read_field(ctx, entity.number, entity.generation, ctx.intern_exact(field));
    // A missing "angles" field therefore counts as no rotation, and a missing "origin" as the
    // world's origin.
    if (!v || v->kind() != gsc::ValueKind::Vector) return {0.0f, 0.0f, 0.0f};
    return v->as_vector();
}

std::vector<AttachmentPair> entity_attachments(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle entity) {
    std::vector<AttachmentPair> out;
    const entity::GameEntity* e = host.table().get(entity.number, entity.generation);
    if (e == nullptr) return out;
    // Taken by non-const reference so that the tag text can be moved out of each description.
    for (entity::AttachmentDescription& d :
         entity::attachment_model_paths(e->attachments, entity::MODEL_TEXT_ATTACHMENT_LIMIT, ctx.atoms())) {
        out.push_back(AttachmentPair{strip_xmodel_prefix(d.model_path), std::move(d.tag)});
    }
    return out;
}

std::optional<EntityModelSet> entity_model_set(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle entity) {
    const entity::GameEntity* e = host.table().get(entity.number, entity.generation);
    if (e == nullptr) return std::nullopt;
    std::string model = strip_xmodel_prefix(entity_model_text(host, ctx, entity));
    if (model.empty()) return std::nullopt;
    // The collision mask is indexed by position in the attachment list, so the list must keep its
    // order and drop no entry: a mask of 2 refers to the second attachment.
    return EntityModelSet{std::move(model), entity_attachments(host, ctx, entity), e->attachment_no_collision};
}

bool is_live_client_slot(const host::GameHost& host, EntityHandle entity) {
    if (entity.number >= 64) return false;
    // Looking up by generation as well as number keeps a stale handle from matching whoever holds
    // the slot now.
    const entity::GameEntity* e = host.table().get(entity.number, entity.generation);
    return e != nullptr && e->is_client();
}

math::Axis quat_pose_axis(const math::Quat& q) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    // For a unit quaternion this is the cosine of the turn. A quarter turn about z, (0, 0, 0.7071,
    // 0.7071), gives 0, so the x axis keeps nothing of itself and the cross product alone carries
    // it to (0, 1, 0).
    const float s = w * w - ((x * x + y * y) + z * z);
    math::Axis out{};
    for (std::size_t i = 0; i < 3; ++i) {
        math::Vec3 v{0.0f, 0.0f, 0.0f};
        v[i] = 1.0f;
        const float d = 2.0f * ((x * v[0] + y * v[1]) + z * v[2]);
        const math::Vec3 c = math::cross(math::Vec3{x, y, z}, v);
        const float k = 2.0f * w;
        // The grouping of the sums is part of the result: adding in another order can change the
        // last bits in single precision.
        out[i] = {(v[0] * s + x * d) + c[0] * k, (v[1] * s + y * d) + c[1] * k, (v[2] * s + z * d) + c[2] * k};
    }
    return out;
}

Orientation orientation_of(const TagPose& pose) { return Orientation{quat_pose_axis(pose.rotation), pose.translation}; }

math::Quat client_angles_quat(const math::Vec3& angles) {
    // The input holds pitch, yaw and roll at indices 0, 1 and 2, while the call takes yaw before
    // pitch.
    return math::euler_to_quat(0, math::deg_to_rad_x87(angles[1]), math::deg_to_rad_x87(angles[0]),
                               math::deg_to_rad_x87(angles[2]));
}

TagOutcome tag_world_orientation(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle entity,
                                 const Orientation& base, const std::optional<std::string_view>& tag, bool follow) {
    // Comes before the model test, so an entity without a model can still be a parent as long as
    // no tag is named.
    if (!tag) return base;
    // Clients branch off before the model text is read, so an empty "model" field does not fail a
    // client.
    if (is_live_client_slot(host, entity)) return client_tag_orientation(host, ctx, entity, base, *tag, follow);
    std::string model = entity_model_text(host, ctx, entity);
    if (model.empty()) return LinkFailure{LinkError::ParentHasNoModel, {}, {}};
    if (!host.rules().tags_from_cod1_rigs) {
        const std::optional<TagPose> pose = model_tag_pose(host, ctx, entity, model, *tag);
        if (!pose) return tag_missing(*tag, std::move(model));
        return local_to_world_f32(orientation_of(*pose), base);
    }
    const std::optional<Orientation> local = rest_bone_orientation(host, ctx, entity, model, *tag);
    if (!local) return tag_missing(*tag, std::move(model));
    if (!host.rules().player_tags_in_double) return local_to_world_f32(*local, base);
    const math::Vec3 angles = entity_vector_field(host, ctx, entity, "angles");
    // As for clients, the double route rebuilds the rotation from the entity's "angles" and takes
    // only the origin from the base, whereas the single route uses the whole base.
    return local_to_world_f64(*local, placement_of(base.origin, angles));
}

Outcome<void, LinkFailure> check_entity_tag(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle entity,
                                            std::string_view tag) {
    const Orientation base = placement_of({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    // Only success or failure matters here. With follow false a client is not posed at all, while
    // another entity goes through its full placement and the result is dropped.
    TagOutcome found = tag_world_orientation(host, ctx, entity, base, tag, false);
    if (!found) return std::move(found).error();
    return {};
}

// The result is not yet turned by any angles of the client, unlike that of player_tag_pose, so the
// caller still has to apply the client's placement.
std::optional<Orientation> player_tag_local_orientation(host::GameHost& host, std::uint32_t client,
                                                        std::string_view tag, bool exact) {
    const std::optional<PosedTag> posed = pose_client_tag(host, client, tag);
    if (!posed) return std::nullopt;
    return bone_frame(*posed, exact);
}

std::optional<math::Vec3> player_tag_world_position(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    EntityHandle client, std::string_view tag) {
    if (!host.rules().tags_from_cod1_rigs || !is_live_client_slot(host, client)) return std::nullopt;
    // One flag selects both the bone transforms and the sum into the world, which keeps exact
    // paired with double and fast with single. Unlike client_tag_orientation, this does not try
    // the fast route after the exact one gives none.
    const bool in_double = host.rules().player_tags_in_double;
    const std::optional<Orientation> local = player_tag_local_orientation(host, client.number, tag, in_double);
    if (!local) return std::nullopt;
    const math::Vec3 origin = entity_vector_field(host, ctx, client, "origin");
    const Orientation p = placement_of(origin, entity_vector_field(host, ctx, client, "angles"));
    return in_double ? local_to_world_f64(*local, p).origin : local_to_world_f32(*local, p).origin;
}

std::optional<TagPose> player_tag_pose(host::GameHost& host, std::uint32_t client, std::string_view tag) {
    const std::optional<math::Vec3> angles = host.link_services->client_pose_angles(host, client);
    if (!angles) return std::nullopt;
    const std::optional<PosedTag> posed = pose_client_tag(host, client, tag);
    if (!posed) return std::nullopt;
    const world::BoneWorld w =
        world::find_bone_chain(posed->pose.local, posed->rig->skeleton, static_cast<std::int64_t>(posed->bone));
    const math::Quat q = client_angles_quat(*angles);
    // Turned by the pose angles but with no origin added, so the translation is an offset from the
    // client's position.
    return TagPose{math::quat_mul(q, w.q), math::rotate_by_quat(q, w.t)};
}

}  // namespace brov::game
