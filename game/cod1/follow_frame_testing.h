#pragma once
// Test support: a follow game in which every slot answers as one without a
// live client entity: no session, team 3, and writes that go nowhere.

#include <cstddef>
#include <cstdint>

#include "game/cod1/follow_frame.h"

namespace brov::game::cod1::testing {

class FollowGameTesting : public FollowGameCod1 {
public:
    FollowSessionCod1 session(std::size_t) override { return {}; }
    std::uint32_t team(std::size_t) override { return 3; }
    void set_archivetime(std::size_t, std::int32_t) override {}
    void set_spectator_client(std::size_t, std::int32_t) override {}
    void set_origin_angles(std::size_t, const math::Vec3&, float) override {}
};

}  // namespace brov::game::cod1::testing
