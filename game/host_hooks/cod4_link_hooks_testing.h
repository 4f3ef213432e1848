#pragma once
// Test support: CoD4 link answers for test doubles that answer only those a
// test looks at: every model has radius 0 and no tags, and no entity is a
// present client.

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
};

}  // namespace brov::game::host::testing
