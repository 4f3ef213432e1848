#pragma once
// What a CoD1/UO bullet of the frame meets besides the world: the players
// (their posed hit rigs, or their boxes where no rig loads), the frame's
// posed models (script models, then vehicles) and the boxes of the level's
// live missiles. The think's shots, spots and bashes and the end frame's
// turret shots trace through one `BulletTargetsCod1`, and hand their effects
// on as the game events a drain takes. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "game/cod1/combat.h"
#include "game/cod1/hit_pose.h"
#include "game/cod1/player_slot.h"
#include "game/cod1/sim_ops.h"
#include "game/combat/bullet_trace.h"
#include "game/link_services.h"
#include "game/traces/shapes.h"

namespace brov::game::cod1 {

// The players and missiles one shot is traced against, taken at `time` (the
// pose time of the hit rigs). `protocol` 22 poses in single precision.
class BulletTargetsCod1 final : public game::cod1::CombatTraces {
  public:
    BulletTargetsCod1(game::host::GameHost& host, ConstPlayerSlotsCod1 slots,
                      std::int32_t time, std::int32_t protocol, LevelCod1* level = nullptr);

    // Every player whose body is solid, with the box of its stance.
    std::span<const game::cod1::CombatClient> clients() const { return clients_; }
    // The live missiles that have not gone off and are not waiting to fall,
    // each as its (-6, -6, 0) to (6, 6, 6) box about its position.
    std::span<const game::cod1::EntityCandidate> missiles() const {
        return std::span<const game::cod1::EntityCandidate>(entities_).subspan(models_.size());
    }
    // The posed models a shot may strike, in the order given (the frame's
    // script models, then its vehicles; `update_model_colliders`). A model
    // candidate is traced on its posed shape; one that takes damage is a
    // vehicle that takes damage or a script model of the level's
    // take-damage set.
    void set_models(const game::host::GameHost& host, std::vector<game::combat::BulletModelShape> models);
    // What a shot is traced against besides the bodies: the models, then the
    // missiles.
    std::span<const game::cod1::EntityCandidate> entities() const { return entities_; }
    // The players' bodies as the posed trace sees them.
    std::span<const game::host::HitBody> bodies() const { return bodies_; }
    // None when the level has no asset source to load rigs from.
    const game::host::PoseContext* pose() const { return context_.poser != nullptr ? &context_ : nullptr; }

    // One of the models traced on its shape with `mask`; else a missile box
    // entered before `best_fraction`, with the normal of the face nearest to
    // the entry point.
    std::optional<game::cod1::EntitySurfaceHit> trace_against_entity(
        const game::cod1::EntityCandidate& candidate, const math::Vec3& start, const math::Vec3& end,
        std::uint32_t mask, float best_fraction) override;
    std::optional<game::cod1::BodyPartHit> entity_field_value(
        const math::Vec3& start, const math::Vec3& end, std::span<const game::cod1::CandidateBody> candidates,
        const game::combat::LocationPriority& priority) override;

  private:
    game::cod1::HitRigPoser poser_;
    game::host::PoseContext context_;
    std::vector<game::cod1::CombatClient> clients_;
    std::vector<game::combat::BulletModelShape> models_;
    // One per model, then the missiles.
    std::vector<game::cod1::EntityCandidate> entities_;
    std::vector<game::host::HitBody> bodies_;
};

// The frame's posed models for the level's bullets: the script models, then
// the vehicles (`gather_model_trace_shapes` through a throwaway script
// context of the level).
std::vector<game::combat::BulletModelShape> update_model_colliders(LevelCod1& level);

// What one bullet of the frame did: the game events of its effects (see
// `sim_events_of_effects`), the entities it reached, and whether a client or
// an entity took its damage.
struct LevelShotCod1 {
    std::vector<SimEventCod1> events;
    std::vector<std::uint32_t> entities_hit;
    bool hit = false;
};

// One bullet from `start` to `end` by the client `shooter`, passing
// `ignore`: `targets` is given the frame's posed models
// (`update_model_colliders`) and the bullet is traced through them, the
// players, the missiles and the world of `options`, scaled by the level's
// location damage table. No tracer is drawn.
LevelShotCod1 fire_level_bullet_cod1(LevelCod1& level, BulletTargetsCod1& targets, std::int32_t shooter,
                                     const game::cod1::TraceIgnore& ignore, const math::Vec3& start,
                                     const math::Vec3& end, const game::cod1::ShotParams& shot,
                                     const game::cod1::BodyTraceOptions& options);

// The live missile boxes a bullet may strike (see `missiles()` above).
std::vector<game::cod1::EntityCandidate> missile_bullet_targets(const game::host::GameHost& host);

// The reached entity numbers as handles of live entities; numbers that name
// no live entity are left out.
std::vector<game::entity::EntityHandle> reached_handles(const game::host::GameHost& host,
                                                        std::span<const std::uint32_t> numbers);

// The shot's effects as game events, in order: an event effect becomes a
// temp entity whose attacker is `shooter`, a client or entity hit a damage
// event from the effect's owner, a segment a damage-trigger event of
// `shooter`.
std::vector<SimEventCod1> sim_events_of_effects(LevelCod1& level,
                                                std::span<const game::cod1::CombatEffect> effects,
                                                std::int64_t shooter);

// What a CoD1/UO level lends the shared game code: the script bullet
// trace's scene, with the bodies of the solid players of the
// running frame's slots posed at the level time. The scene lends no models:
// the builtin gathers the frame's own. One instance serves
// every level: the frame lends it its slots while it runs
// (`FrameSlotsLentCod1`), and outside a frame it holds none.
class LinkServicesCod1 final : public game::LinkServices, public game::combat::BulletSceneSource {
  public:
    void with_bullet_scene(game::host::GameHost& host,
                           const std::function<void(const game::combat::BulletTraceScene&)>& trace) override;
    // The entity's loop sound and event ring, where the snapshots take them.
    void set_loop_sound(game::host::GameHost& host, game::entity::EntityHandle entity, std::uint32_t sound) override;
    void add_entity_event(game::host::GameHost& host, game::entity::EntityHandle entity, std::int32_t event,
                          std::int32_t parameter) override;
    // A turret freed under its user: his link is remade around the spot he
    // mounted from, raised by 1 (the placement box 64 units about it unless
    // his game record lists him last), that spot becomes his linked origin,
    // and his leave (the stance event, the teleport, the end of the view
    // lock) joins the lent level's turret operations for his next think.
    void release_turret_user(game::host::GameHost& host, const game::TurretRecord& record) override;
    // CoD1 and UO trace their BSP's collision world: no clip map.
    std::optional<float> cod2_clip_trace(const math::Vec3&, const math::Vec3&, std::uint32_t) override {
        return std::nullopt;
    }
    // The shared entity trace that asks this is CoD2's; CoD1 and UO bullets
    // meet models and bodies in the scene above.
    std::optional<game::EntityHit> bullet_trace_models_bodies(game::host::GameHost&, gsc::vm::ScriptCtx&,
                                                              const math::Vec3&, const math::Vec3&,
                                                              const game::PassRecord&) override {
        return std::nullopt;
    }
    // CoD1 and UO keep every weapon in a file: no turret definition besides.
    std::optional<game::TurretInfo> stored_turret_info(game::host::GameHost&, std::string_view) override {
        return std::nullopt;
    }
    // The record of the turret's definition and the map's overrides.
    game::TurretRecord build_turret_record(std::string_view weapon, const game::TurretInfo& info,
                                           const game::TurretSpawnArgs& args, float rest_pitch) override {
        return game::turret_record_of_definition(weapon, info, args, rest_pitch);
    }

    // A frame whose game time step is 0 (`timescale` 0, a match timeout) is
    // paused; the frame lends its level's flag while it runs.
    bool frame_paused(game::host::GameHost&) override { return paused != nullptr && *paused; }

    // A player's tags come from the hit rig the bullets meet: the rig key of
    // his body, the chain posed as the frame's hit poser poses him at the
    // level time (his pose record's anims and aim when the frame lent its
    // level), and the body's angles (his view yaw alone). None for a slot
    // without a player or past the frame's slots, and no key for a player
    // whose body model was never set.
    std::optional<game::HitRigKey> client_hit_rig_key(game::host::GameHost& host, std::uint32_t client) override;
    std::optional<world::BonePose> pose_client_chain(game::host::GameHost& host, std::uint32_t client,
                                                     const game::HitRig& rig,
                                                     std::span<const std::size_t> chain) override;
    std::optional<math::Vec3> client_pose_angles(game::host::GameHost& host, std::uint32_t client) override;

    ConstPlayerSlotsCod1 slots;
    std::int32_t protocol = 1;
    const bool* paused = nullptr;
    LevelCod1* level = nullptr;
};
LinkServicesCod1& link_services_cod1();

// Lends the frame's slots to the link services while it lives.
class FrameSlotsLentCod1 {
  public:
    FrameSlotsLentCod1(LinkServicesCod1& services, ConstPlayerSlotsCod1 slots,
                       std::int32_t protocol)
        : services_(services) {
        services_.slots = slots;
        services_.protocol = protocol;
    }
    ~FrameSlotsLentCod1() { services_.slots = {}; }
    FrameSlotsLentCod1(const FrameSlotsLentCod1&) = delete;
    FrameSlotsLentCod1& operator=(const FrameSlotsLentCod1&) = delete;

  private:
    LinkServicesCod1& services_;
};

}  // namespace brov::game::cod1
