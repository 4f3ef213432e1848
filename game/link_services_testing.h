#pragma once
// Test support: link services for test doubles that answer only the
// services a test looks at; no client is posed and no frame is paused.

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
};

}  // namespace brov::game::testing
