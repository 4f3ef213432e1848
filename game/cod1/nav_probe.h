#pragma once
// The CoD1/UO player move as the navigation probes' default probe: a probe
// command runs through `update_view_angles` with the real move steps, sliced
// like a client's command (at most 66 ms a slice, at most its last second),
// against the walk's world with no entity shapes, no pass entity and no
// trace tape. The whole move record lasts in the walker's cache slot between
// commands; a body the walker changed behind the probe's back starts again
// from the body alone.

#include <array>
#include <cstdint>
#include <string>

#include "game/cod1/pmove.h"
#include "nav/move_probe.h"

namespace brov::game::cod1 {

class NavProbeCod1 final : public nav::MoveProbe {
public:
    // Needs the walk's world: raises the internal error "the CoD1 probe
    // moves only in a walk's world".
    void probe_move(nav::ProbeBody& body, std::array<std::int32_t, 3>& delta_angles, nav::ProbeStateCache& cache,
                    std::int32_t previous_time, const nav::ProbeCmd& cmd) const override;
    void probe_move_in(const nav::ProbeInputs& inputs, nav::ProbeBody& body, std::array<std::int32_t, 3>& delta_angles,
                       nav::ProbeStateCache& cache, std::int32_t previous_time,
                       const nav::ProbeCmd& cmd) const override;
    // A weapon table whose one entry, weapon 0, is built from the single
    // key "moveSpeedScale".
    nav::ProbeWeapon speed_weapon(const std::string& move_speed_scale) const override;
    nav::ProbeBox player_box(const nav::ProbeBody& body, const nav::ProbeStateCache& cache) const override;
    std::string key() const override { return "cod1"; }
};

// The move record of a fresh probe player made from its body: fall damage
// from 256 to 480 units, speed and gravity from the body, the ground normal
// up with the ground-plane flag clear, the body's move variant.
PlayerMoveState nav_probe_state_cod1(const nav::ProbeBody& body);

}  // namespace brov::game::cod1
