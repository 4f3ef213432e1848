#pragma once
// Test support: CoD4 link answers for test doubles that answer only those a
// test looks at: every model has radius 0, no tags and no collision, no
// entity is a present client and every weapon registers.

#include <optional>
#include <string_view>

#include "game/host_hooks/cod4_link_hooks.h"

namespace brov::game::host::testing {

class Cod4LinkHooksTesting : public Cod4LinkHooks {
  public:
    double cod4_model_radius(GameHost&, std::string_view) override { return 0.0; }
    std::optional<ClientLinkCod4> cod4_client_link(GameHost&, entity::EntityHandle) override { return std::nullopt; }
    std::optional<TagPose> cod4_model_tag(GameHost&, std::string_view, std::string_view) override {
        return std::nullopt;
    }
    // No model is in the zones or collides, so no body is built.
    std::optional<std::vector<world::ModelBone>> cod4_zone_model_tags(GameHost&, std::string_view) override {
        return std::nullopt;
    }
    bool cod4_model_collides(GameHost&, std::string_view) override { return false; }
    std::shared_ptr<const void> cod4_trace_body(GameHost&, std::span<const TraceBodyPart>) override { return nullptr; }
    world::ModelBounds cod4_trace_body_bounds(const void*) override { return {}; }
    // Every weapon registers.
    Status cod4_register_weapon(GameHost&, std::string_view) override { return ok(); }
};

}  // namespace brov::game::host::testing
