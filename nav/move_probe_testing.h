#pragma once
// A base for test probes that script only the move itself: the walk's world
// and weapon are passed over, no weapon is made for a speed scale, and the
// player box is the stance box.

#include <array>
#include <cstdint>
#include <string>

#include "nav/move_probe.h"

namespace brov::nav::testing {

class MoveProbeTesting : public MoveProbe {
public:
    void probe_move_in(const ProbeInputs&, ProbeBody& body, std::array<std::int32_t, 3>& delta_angles,
                       ProbeStateCache& cache, std::int32_t previous_time, const ProbeCmd& cmd) const override {
        probe_move(body, delta_angles, cache, previous_time, cmd);
    }
    ProbeWeapon speed_weapon(const std::string&) const override { return {}; }
    ProbeBox player_box(const ProbeBody& body, const ProbeStateCache&) const override { return stance_box(body); }
};

}  // namespace brov::nav::testing
