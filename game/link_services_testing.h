#pragma once
// Test support: link services for test doubles that answer only the
// services a test looks at; no frame is paused.

#include "game/link_services.h"

namespace brov::game::testing {

class LinkServicesTesting : public LinkServices {
  public:
    bool frame_paused(host::GameHost&) override { return false; }
};

}  // namespace brov::game::testing
