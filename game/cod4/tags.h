#pragma once
// Where a named tag of an entity is in the world, for `gettagorigin`,
// `gettagangles` and the weapon drop. Three kinds of entity have tags: a
// vehicle of the level's vehicle list answers from its posed model; a player
// from the bones of his posed hit-box skeleton (posed at most once per level
// time, the pose shared with the hit tests), turned by his yaw in the
// extended arithmetic the client predicts with; every other entity (a
// missile through its record) from the model's base-pose tags turned by the
// entity's axis in single precision. Names of models and tags compare with
// ASCII case folding. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/cod4/hit_boxes.h"
#include "game/cod4/host_state.h"
#include "game/cod4/model_body_records.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"
#include "math/x87.h"

namespace brov::game::cod4 {

// A tag in the world: its origin and its axis rows forward, left, up.
struct TagAxisTransform {
    math::Vec3 origin{};
    math::Axis axis{};
};

// The rotation rows of a quaternion (x, y, z, w) in single precision, with
// the doubled components first; a non-unit quaternion is used as it is.
math::Axis tag_quat_rows(const math::Quat& q);

// The tag at model-space pose `tag` on an entity at `origin` with `angles`
// (degrees): each product and sum rounded to single, in the fixed order
// origin + x·forward − y·right + z·up.
TagAxisTransform compose_entity_tag(const math::Vec3& origin, const math::Vec3& angles, const TagPose& tag);

// (pitch, yaw, roll) in degrees of a tag axis: pitch and yaw raised by 360
// when negative, the roll left in −180 to 180.
math::Vec3 tag_axis_angles(const math::Axis& axis);

// The model map of the level's base poses: per model its bones as tags in
// model order, each at its rest translation and rotation.
ModelMap model_map_from_bone_poses(const BonePoseTableCod4& poses);

// The start of a drop from client `client`: its rewound origin while a
// bullet event is handled and its antilag table (`bullets.antilag`, empty
// outside the event) holds the client, else its body record's origin (zero
// for a slot past the records). A script the shot's damage runs sees the
// rewound place this way.
math::Vec3 drop_start_position(const HostState& cod4, std::uint32_t client);

// The tag named `tag` on client `client`'s posed skeleton; none without a
// pose (no model, player state, animation set or hit-box model) or without
// that bone. The first call at a level time keeps the pose for the body and
// queues its copy for the hit tests; every call poses the bones.
std::optional<TagAxisTransform> player_tag_transform(HitBoxHostCod4& host, HostState& cod4,
                                                     std::uint32_t client, std::string_view tag);

// The hit-box host a builtin poses players with: the level's records, its
// rig hooks and anim set, and the builtin's own context for the fields.
// The traces answer none: posing needs none.
class ScriptPoseHostCod4 final : public HitBoxHostCod4 {
  public:
    ScriptPoseHostCod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx);
    HitPosesCod4& hit_poses() override;
    std::int32_t level_time() override;
    std::int32_t previous_level_time() override;
    std::uint32_t client_count() override;
    const brov::cod4::PlayerStateSlots* player_state(std::uint32_t client) override;
    bool playing(std::uint32_t client) override;
    std::optional<std::string> entity_model(std::uint32_t entity) override;
    std::optional<CollisionHitCod4> walkable_world_trace(const math::Vec3&, const math::Vec3&,
                                                         std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<CollisionHitCod4> world_trace(const math::Vec3&, const math::Vec3&,
                                                std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<CollisionHitCod4> static_model_trace(const math::Vec3&, const math::Vec3&,
                                                       std::uint32_t) override {
        return std::nullopt;
    }
    Result<std::shared_ptr<const PlayerAnimSetCod4>> load_player_anims() override;
    Result<std::shared_ptr<const world::Skeleton>> build_hitbox_model(std::string_view model) override;
    bool has_anim_tree() override;
    void advance_anim_clock(std::uint32_t client, std::int32_t level_time, std::int32_t elapsed,
                            float blend) override;
    void advance_pose(std::uint32_t client, const HitPoseInputsCod4& inputs,
                      HitPoseRecordCod4& record) override;
    std::vector<world::BoneWorld> posed_bones(std::uint32_t client, const world::Skeleton& model,
                                              const math::Vec3& origin) override;

  private:
    host::GameHost& host_;
    gsc::vm::ScriptCtx& ctx_;
};

// The receiver's tag from the first argument: "needs an entity receiver" and
// "takes a tag name" as BadType, a model without the tag as Custom "tag '{}'
// does not exist in model '{}' (or any attached submodels)".
gsc::VmResult<TagAxisTransform> entity_tag_transform(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                     gsc::Receiver self, std::span<const gsc::Value> args);

// self getTagOrigin(tag) and self getTagAngles(tag): Vectors.
gsc::VmResult<gsc::Value> builtin_gettagorigin_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    gsc::Receiver self, std::span<const gsc::Value> args);
gsc::VmResult<gsc::Value> builtin_gettagangles_cod4(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                    gsc::Receiver self, std::span<const gsc::Value> args);

}  // namespace brov::game::cod4
