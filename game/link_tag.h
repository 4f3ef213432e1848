#pragma once
// The world placement of a named tag on an entity, for links, the follow
// step of linked entities and the tag checks of the builtins; the entity
// text readers and the model-name prefix rule the link code shares.
//
// A client is posed in its current animation; any other entity uses the
// rest pose of its model with the models attached to it. Each game, and
// within the CoD1 family each protocol, rounds as its retail game did: f32
// on CoD2, CoD4 and protocol 1, f64 sums rounded once on protocols 6 and 22.
// Nothing here logs (the hit rigs log their own failures). Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/outcome.h"
#include "game/entity/table.h"
#include "game/hitrig.h"
#include "game/host_types/game_host_fwd.h"
#include "game/link.h"
#include "game/link_services.h"
#include "gsc/vm/ctx.h"
#include "math/quat.h"
#include "math/vec3.h"

namespace brov::game {

using TagOutcome = Outcome<Orientation, LinkFailure>;

// Every leading "xmodel/" removed, then every leading "xmodel\" of what is
// left.
std::string strip_xmodel_prefix(std::string_view model);

// The entity's "model" and "classname" fields as text; empty when the field
// holds no string (or the entity is not alive).
std::string entity_model_text(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity);
std::string entity_classname_text(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity);

// A field's vector, or (0, 0, 0) when it holds none.
math::Vec3 entity_vector_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                               std::string_view field);

// The entity's first six attachments (`attachment_model_paths`) as
// (stripped model, tag) pairs in list order, an empty tag becoming none.
std::vector<AttachmentPair> entity_attachments(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                               entity::EntityHandle entity);

// An entity's model with what is attached to it.
struct EntityModelSet {
    std::string model;
    std::vector<AttachmentPair> attachments;
    // Bit i set: attachment i ignores collision.
    std::uint8_t no_collision = 0;
};
// None when the entity is not alive or its stripped model text is empty.
std::optional<EntityModelSet> entity_model_set(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                               entity::EntityHandle entity);

// Whether the number is a client slot (0 to 63) in use as a client.
bool is_live_client_slot(const host::GameHost& host, entity::EntityHandle entity);

// The axis of a quaternion pose: the unit vectors rotated by `q`, each as
// v·(w·w − (x·x + y·y + z·z)) + q·(2·(q·v)) + (q × v)·(2·w) in single.
math::Axis quat_pose_axis(const math::Quat& q);
// The pose as a placement.
Orientation orientation_of(const TagPose& pose);

// The rotation of a client's pose angles (degrees through `deg_to_rad_x87`):
// about z by yaw, then y by pitch, then x by roll.
math::Quat client_angles_quat(const math::Vec3& angles);

// The tag's placement on the entity given the entity's own placement
// `base`. No tag: `base`. Failures: `TagMissing` (tag, model text) or
// `ParentHasNoModel`. `follow` is set by the per-frame follow step and by a
// link without offsets; a client with `follow` false only has the tag's
// existence tested and gets `base` back.
TagOutcome tag_world_orientation(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle entity,
                                 const Orientation& base, const std::optional<std::string_view>& tag, bool follow);

// `tag_world_orientation` at the origin with zero angles and `follow` false.
Outcome<void, LinkFailure> check_entity_tag(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                            entity::EntityHandle entity, std::string_view tag);

// CoD1 family: the tag's placement in the player model's frame for the
// client's current animation, through the exact or the fast bone
// transforms; none when anything is missing.
std::optional<Orientation> player_tag_local_orientation(host::GameHost& host, std::uint32_t client,
                                                        std::string_view tag, bool exact);
// CoD1 family: the tag's world position on a live client; none on other
// hosts, for other entities or a missing tag.
std::optional<math::Vec3> player_tag_world_position(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    entity::EntityHandle client, std::string_view tag);
// Every game: the tag's rotation and translation on the client's posed
// chain, accumulated in single precision and turned by the client's pose
// angles.
std::optional<TagPose> player_tag_pose(host::GameHost& host, std::uint32_t client, std::string_view tag);

}  // namespace brov::game
