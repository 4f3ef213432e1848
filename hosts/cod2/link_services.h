#pragma once
// What a served CoD2 level lends the shared game code: the trace of a zero
// box through the level's clip map, which the sight and
// physics traces of the scripts and the blasts' sight test stop at; and,
// while the level loads, the bullet trace through the level's world. The
// level load installs both before the level's scripts run; the level's
// rules keep the link services as long as the level lives and take over the
// builtin services themselves. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "game/builtins/cod2_combat.h"
#include "game/link_services.h"
#include "math/vec3.h"
#include "world/collision/clip_world.h"
#include "world/collision/world.h"

namespace brov::hosts::cod2 {

class LinkServicesCod2 final : public game::LinkServices {
  public:
    // `clip_map` may be null: a level without one traces through nothing.
    explicit LinkServicesCod2(std::shared_ptr<const world::ClipWorld> clip_map) : clip_map_(std::move(clip_map)) {}

    // The fraction of the clip map's trace under `mask`; none without a clip
    // map.
    std::optional<float> cod2_clip_trace(const math::Vec3& start, const math::Vec3& end, std::uint32_t mask) override;
    // A CoD2 player's hit rig is the level rules' own (`Cod2HitRig`, posed by
    // their body poses), not one of the shared rigs these hooks build, so no
    // shared rig key, chain or pose angles stand for a CoD2 client.
    std::optional<game::HitRigKey> client_hit_rig_key(game::host::GameHost&, std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<world::BonePose> pose_client_chain(game::host::GameHost&, std::uint32_t, const game::HitRig&,
                                                     std::span<const std::size_t>) override {
        return std::nullopt;
    }
    std::optional<math::Vec3> client_pose_angles(game::host::GameHost&, std::uint32_t) override {
        return std::nullopt;
    }
    // A CoD2 frame always lasts 50 ms: none is paused.
    bool frame_paused(game::host::GameHost&) override { return false; }
    // None: the CoD2 bullet meets the players in its own body stage, on
    // their posed hit boxes, which a body part here would pre-empt at their
    // outer box; the sight test meets them in `sighttracepassed` itself.
    std::optional<game::EntityHit> bullet_trace_models_bodies(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                              const math::Vec3& start, const math::Vec3& end,
                                                              const game::PassRecord& pass) override;
    // CoD2 keeps every weapon in a file: no turret definition besides.
    std::optional<game::TurretInfo> stored_turret_info(game::host::GameHost&, std::string_view) override {
        return std::nullopt;
    }
    // The CoD2 turret step reads the definition itself; the spawn adds the
    // aim limits and fire sounds to this record.
    game::TurretRecord build_turret_record(std::string_view weapon, const game::TurretInfo&,
                                           const game::TurretSpawnArgs&, float rest_pitch) override {
        return game::bare_turret_record(weapon, rest_pitch);
    }
    // The entity's own loop sound and event ring, which the entity states
    // send.
    void set_loop_sound(game::host::GameHost& host, game::entity::EntityHandle entity, std::uint32_t sound) override {
        game::set_entity_loop_sound(host, entity, sound);
    }
    void add_entity_event(game::host::GameHost& host, game::entity::EntityHandle entity, std::int32_t event,
                          std::int32_t parameter) override {
        game::add_entity_event_of(host, entity, event, parameter);
    }
    // CoD2's removal of a used turret does not raise its user: the frame's
    // pending releases put him back (game/cod2/turret).
    void release_turret_user(game::host::GameHost&, const game::TurretRecord&) override {}

  private:
    std::shared_ptr<const world::ClipWorld> clip_map_;
};

// Whether a bullet from `start` reaches `end` through the level's world; a
// level without one lets every bullet through.
bool bullet_path_clear_cod2(const world::CollisionWorld* collision, const math::Vec3& start, const math::Vec3& end);

// The builtin services of a loading level, until its rules take over: the
// level's map `main()` and game type start may already ask whether a bullet
// gets through. `collision` may be null and must outlive the services.
class LoadBuiltinServicesCod2 final : public game::builtins::Cod2BuiltinServices {
  public:
    explicit LoadBuiltinServicesCod2(const world::CollisionWorld* collision) : collision_(collision) {}

    bool bullet_trace_cod1(game::host::GameHost& host, gsc::vm::ScriptCtx& ctx, const math::Vec3& start,
                           const math::Vec3& end, bool with_bodies,
                           std::optional<game::entity::EntityHandle> pass) override;
    // A blast hurts players only, and none is in the level while it loads.
    void cod2_radius_damage(game::host::GameHost&, gsc::vm::ScriptCtx&, const math::Vec3&, float, float,
                            float) override {}

  private:
    const world::CollisionWorld* collision_;
};

}  // namespace brov::hosts::cod2
