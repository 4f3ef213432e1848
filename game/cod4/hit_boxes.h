#pragma once
// CoD4 shots and melee swings hit players on the bone boxes of their posed
// hit-box models. A segment's limit is the nearest world and static-model
// impact; each eligible player whose coarse box the segment enters within
// that limit is posed (at his rewound origin when the shot has an antilag
// table) and his boxes traced under a hit-location priority; the nearest
// hit wins, the lower client on equal fractions. A pose advances at most
// once per level time, so the frame's clock update and every hit test of
// the frame share one pose. The hit-box models and the player animation set
// are built at their first use and a failure is logged once and kept.
//
// The level's collision traces and the shared player-pose code reach this
// module through `HitBoxHostCod4`. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "cod4/net/delta.h"
#include "game/cod4/antilag.h"
#include "game/cod4/hit_box_records.h"
#include "game/script/load.h"
#include "math/vec3.h"
#include "world/bone_trace.h"
#include "world/entity_numbers.h"
#include "world/skeleton.h"

namespace brov::game::cod4 {

// The coarse box around a player's origin.
inline constexpr math::Vec3 PLAYER_HIT_BOX_MINS_COD4{-64.0f, -64.0f, -32.0f};
inline constexpr math::Vec3 PLAYER_HIT_BOX_MAXS_COD4{64.0f, 64.0f, 72.0f};
// The world part of a shot's limit, and the mask above which traces try
// players.
inline constexpr std::uint32_t SHOT_WORLD_MASK_COD4 = 0x8068FF;
inline constexpr std::uint32_t NON_PLAYER_MASK_COD4 = 0x1FFFFFF;
inline constexpr std::uint32_t ENTITY_WORLD_COD4 = world::ENTITY_NUM_WORLD;
inline constexpr std::uint32_t ENTITY_NONE_COD4 = world::ENTITY_NUM_NONE;
// The blend of the anim clocks' body swing.
inline constexpr float ANIM_CLOCK_BLEND_COD4 = 0.2f;
// The single-player test's kind when nothing was posed or hit.
inline constexpr std::uint8_t SHOT_NOT_HIT_COD4 = 2;

struct PlayerShotHit {
    bool hit = false;
    std::uint32_t client = 0;
    // 1.0 when nothing was hit; the world limit's when no player was.
    float fraction = 1.0f;
    std::uint32_t hit_location = 0;
    std::uint32_t surface_flags = 0;
    bool start_solid = false;
    // The single-player test's bone-trace state: 0 hit, 1 inside a box,
    // 2 not hit.
    std::uint8_t kind = SHOT_NOT_HIT_COD4;
    // From `player_hit_test_cod4`, the struck box's normal in the player's
    // yaw frame; from `trace_players_for_shot_cod4`, in the world: the
    // struck box's turned by the player's yaw, else the world limit's.
    math::Vec3 normal{};
};

// One trace of the level's collision: the world (through `cod4_trace` or the
// walkable world trace) or its static models.
struct CollisionHitCod4 {
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
    std::uint32_t entity = ENTITY_NONE_COD4;
    bool start_solid = false;
};

// What the pose step reads of a player's state, with the override of the
// stored pose input applied.
struct HitPoseInputsCod4 {
    math::Vec3 origin{};
    float pitch = 0.0f;
    float yaw = 0.0f;
    float roll = 0.0f;
    std::uint32_t legs_anim = 0;
    std::uint32_t torso_anim = 0;
    // `eFlags` with `pm_flags` bit 4 moved to bit 18.
    std::uint32_t flags = 0;
    std::uint8_t movement_dir = 0;
    float lean = 0.0f;
    float torso_pitch = 0.0f;
    float waist_pitch = 0.0f;
    std::int32_t elapsed = 0;
};

// A player posed for the test: the hit-box model, its bones in model space,
// the pose's upper-body bytes and whether this call advanced it.
struct PosedHitBoxesCod4 {
    std::shared_ptr<const world::Skeleton> model;
    std::vector<world::BoneWorld> bones;
    PoseBytesCod4 upper_body{};
    bool fresh = false;
    float yaw = 0.0f;
};

class HitBoxHostCod4 {
public:
    virtual ~HitBoxHostCod4() = default;
    virtual HitPosesCod4& hit_poses() = 0;
    virtual std::int32_t level_time() = 0;
    virtual std::int32_t previous_level_time() = 0;
    virtual std::uint32_t client_count() = 0;
    // None for a slot without a player state.
    virtual const brov::cod4::PlayerStateSlots* player_state(std::uint32_t client) = 0;
    // Whether "sessionstate" is "playing".
    virtual bool playing(std::uint32_t client) = 0;
    // The entity's model; none without one.
    virtual std::optional<std::string> entity_model(std::uint32_t entity) = 0;
    // None without a collision world.
    virtual std::optional<CollisionHitCod4> walkable_world_trace(const math::Vec3& start, const math::Vec3& end,
                                                                std::uint32_t mask) = 0;
    virtual std::optional<CollisionHitCod4> world_trace(const math::Vec3& start, const math::Vec3& end,
                                                       std::uint32_t mask) = 0;
    // None when no static model is hit.
    virtual std::optional<CollisionHitCod4> static_model_trace(const math::Vec3& start, const math::Vec3& end,
                                                              std::uint32_t mask) = 0;
    virtual Result<std::shared_ptr<const PlayerAnimSetCod4>> load_player_anims() = 0;
    virtual Result<std::shared_ptr<const world::Skeleton>> build_hitbox_model(std::string_view model) = 0;
    // Whether the level has an anim tree.
    virtual bool has_anim_tree() = 0;
    // The shared player-pose code: the anim clock to `level_time`, the pose
    // toward `inputs`, and the posed bones of the model at `origin`.
    virtual void advance_anim_clock(std::uint32_t client, std::int32_t level_time, std::int32_t elapsed,
                                    float blend) = 0;
    virtual void advance_pose(std::uint32_t client, const HitPoseInputsCod4& inputs, HitPoseRecordCod4& record) = 0;
    virtual std::vector<world::BoneWorld> posed_bones(std::uint32_t client, const world::Skeleton& model,
                                                      const math::Vec3& origin) = 0;
};

// A struck box's normal, in the frame of a player turned by `yaw`, in the
// world.
math::Vec3 box_normal_into_world_cod4(float yaw, const math::Vec3& normal);

// Whether the slot may be hit: a player state with `pm_type` 0, 1 or 6 and
// `otherFlags` bit 4, "playing".
bool player_hittable_cod4(HitBoxHostCod4& host, std::uint32_t client);

// The lazy caches: none after a failure, which is logged once.
std::shared_ptr<const PlayerAnimSetCod4> ensure_player_anims_cod4(HitBoxHostCod4& host);
std::shared_ptr<const world::Skeleton> ensure_hitbox_model_cod4(HitBoxHostCod4& host, std::string_view model);

// Stores each pending pose copy whose client was not yet marked for its
// level time, then empties the list.
void apply_pose_requests_cod4(HitBoxHostCod4& host);

// The player posed at `origin`, advancing his pose when `advance` is set
// and it has not advanced at this level time; none without a model, a
// player state, the animation set or the hit-box model.
std::optional<PosedHitBoxesCod4> pose_player_hitbox_cod4(HitBoxHostCod4& host, std::uint32_t client,
                                                         const math::Vec3& origin, bool advance);

// The client's posed boxes against the segment up to `max_fraction`.
PlayerShotHit player_hit_test_cod4(HitBoxHostCod4& host, std::uint32_t client, const math::Vec3& origin,
                                   const math::Vec3& start, const math::Vec3& end,
                                   const world::HitPriorities& priority_table, float max_fraction, bool advance);

// The nearest player hit of a shot, the shooter passed over, each player at
// his antilag origin when the table holds one. Without a player hit the
// result is the world limit's, its normal included.
PlayerShotHit trace_players_for_shot_cod4(HitBoxHostCod4& host, const math::Vec3& start, const math::Vec3& end,
                                          std::uint32_t shooter, const world::HitPriorities& priority_table,
                                          const AntilagTableCod4& antilag_table, std::uint32_t mask);

// The trace of missiles and scripts: the world, the static models and, for
// a mask above 0x1FFFFFF, the players at their own origins.
struct PlayerTraceCod4 {
    float fraction = 1.0f;
    math::Vec3 normal{};
    std::uint32_t surface_flags = 0;
    // 1022 the world, 1023 nothing, else the client hit.
    std::uint32_t entity = ENTITY_NONE_COD4;
    bool start_solid = false;
    std::uint32_t hit_location = 0;
};
PlayerTraceCod4 trace_players_for_hit_cod4(HitBoxHostCod4& host, const math::Vec3& start, const math::Vec3& end,
                                           bool skip_flag, std::uint32_t skip_client, std::uint32_t mask);

// The frame's clock update: the pose input record, and the anim clock when
// the level has an anim tree.
void update_player_anim_clock_cod4(HitBoxHostCod4& host, std::uint32_t client);

// The pose a body keeps: the cached snapshot of the same generation, else a
// new one from the client's pose record when the entity has a model.
std::optional<BodyPoseSnapshotCod4> body_pose_snapshot_cod4(HitBoxHostCod4& host, std::uint32_t entity,
                                                            std::uint32_t generation, std::uint32_t client);

// The pose code a running level binds in. An empty loader or builder is an
// error at first use (logged once, as any failed build); an empty step does
// nothing; without `posed_bones` a model stands in its bind pose.
struct HitPosingCod4 {
    std::function<Result<std::shared_ptr<const PlayerAnimSetCod4>>()> load_player_anims;
    std::function<Result<std::shared_ptr<const world::Skeleton>>(std::string_view model)> build_hitbox_model;
    std::function<bool()> has_anim_tree;
    std::function<void(std::uint32_t client, std::int32_t level_time, std::int32_t elapsed, float blend)>
        advance_anim_clock;
    std::function<void(std::uint32_t client, const HitPoseInputsCod4& inputs, HitPoseRecordCod4& record)>
        advance_pose;
    std::function<std::vector<world::BoneWorld>(std::uint32_t client, const world::Skeleton& model,
                                                const math::Vec3& origin)>
        posed_bones;
};

// The hit tests' host over a running CoD4 level: its client records and
// their entities (a corpse's model is its client's), its collision world (the walkable clip-map trace for the
// shot limit, the full trace with the frame's bodies and brush models for
// the trace of missiles and scripts) and static models, and the bound pose
// code.
class LevelHitBoxHostCod4 final : public HitBoxHostCod4 {
public:
    LevelHitBoxHostCod4(script::Level& level, HitPosingCod4 posing) : level_(level), posing_(std::move(posing)) {}
    HitPosesCod4& hit_poses() override;
    std::int32_t level_time() override;
    std::int32_t previous_level_time() override;
    std::uint32_t client_count() override;
    const brov::cod4::PlayerStateSlots* player_state(std::uint32_t client) override;
    bool playing(std::uint32_t client) override;
    std::optional<std::string> entity_model(std::uint32_t entity) override;
    std::optional<CollisionHitCod4> walkable_world_trace(const math::Vec3& start, const math::Vec3& end,
                                                        std::uint32_t mask) override;
    std::optional<CollisionHitCod4> world_trace(const math::Vec3& start, const math::Vec3& end,
                                               std::uint32_t mask) override;
    std::optional<CollisionHitCod4> static_model_trace(const math::Vec3& start, const math::Vec3& end,
                                                      std::uint32_t mask) override;
    Result<std::shared_ptr<const PlayerAnimSetCod4>> load_player_anims() override;
    Result<std::shared_ptr<const world::Skeleton>> build_hitbox_model(std::string_view model) override;
    bool has_anim_tree() override;
    void advance_anim_clock(std::uint32_t client, std::int32_t level_time, std::int32_t elapsed,
                            float blend) override;
    void advance_pose(std::uint32_t client, const HitPoseInputsCod4& inputs, HitPoseRecordCod4& record) override;
    std::vector<world::BoneWorld> posed_bones(std::uint32_t client, const world::Skeleton& model,
                                              const math::Vec3& origin) override;

private:
    script::Level& level_;
    HitPosingCod4 posing_;
};

}  // namespace brov::game::cod4
