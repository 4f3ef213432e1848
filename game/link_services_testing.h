#pragma once
// Test support: link services for test doubles that answer only the
// services a test looks at; no client is posed, no frame is paused,
// weapons are kept in files only and nothing is traced or written.

#include "game/link_services.h"

namespace brov::game::testing {

class LinkServicesTesting : public LinkServices {
  public:
    std::optional<HitRigKey> client_hit_rig_key(host::GameHost&, std::uint32_t) override { return std::nullopt; }
    std::optional<world::BonePose> pose_client_chain(host::GameHost&, std::uint32_t, const HitRig&,
                                                     std::span<const std::size_t>) override {
        return std::nullopt;
    }
    std::optional<math::Vec3> client_pose_angles(host::GameHost&, std::uint32_t) override { return std::nullopt; }
    bool frame_paused(host::GameHost&) override { return false; }
    std::optional<TurretInfo> stored_turret_info(host::GameHost&, std::string_view) override { return std::nullopt; }
    // A record with the weapon's name and the rest pitch alone.
    TurretRecord build_turret_record(std::string_view weapon, const TurretInfo&, const TurretSpawnArgs&,
                                     float rest_pitch) override {
        return bare_turret_record(weapon, rest_pitch);
    }
    // Network state, releases, clip traces and bullet bodies are not looked
    // at: nothing is written and nothing is met.
    void set_loop_sound(host::GameHost&, entity::EntityHandle, std::uint32_t) override {}
    void add_entity_event(host::GameHost&, entity::EntityHandle, std::int32_t, std::int32_t) override {}
    void release_turret_user(host::GameHost&, const TurretRecord&) override {}
    std::optional<float> cod2_clip_trace(const math::Vec3&, const math::Vec3&, std::uint32_t) override {
        return std::nullopt;
    }
    std::optional<EntityHit> bullet_trace_models_bodies(host::GameHost&, gsc::vm::ScriptCtx&, const math::Vec3&,
                                                        const math::Vec3&, const PassRecord&) override {
        return std::nullopt;
    }
};

}  // namespace brov::game::testing
