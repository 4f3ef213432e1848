#pragma once
// Test support: link services for test doubles that answer only the
// services a test looks at; no client is posed, no frame is paused and
// weapons are kept in files only.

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
};

}  // namespace brov::game::testing
