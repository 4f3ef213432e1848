#pragma once
// Test support: a move policy that does nothing but write down which step
// the core asked for, in order, and lets a test decide the answers of the
// steps that answer (jump, ladder, prone fit) or watch the record at a step.
// Not a stand-in for the real steps: the product has none.

#include <functional>
#include <string>
#include <vector>

#include "game/cod1/pmove_core.h"

namespace brov::game::cod1 {

// A player standing on a flat floor at `origin`, with the stock speed and
// gravity.
inline PlayerMoveState standing_player(const math::Vec3& origin, std::uint8_t variant) {
    PlayerMoveState s;
    s.origin = origin;
    s.variant = variant;
    s.speed = 190.0f;
    s.gravity = 800.0f;
    s.on_ground = true;
    s.ground_plane = true;
    s.ground_normal = {0, 0, 1};
    return s;
}

struct RecordingMoveSteps {
    std::vector<std::string> log;
    bool jump = false;
    bool ladder = false;
    bool fits = true;
    bool record = true;
    // Called at the named step with the record as it is then.
    std::function<void(const std::string&, PlayerMoveState&)> watch;

    void note(const char* step, PlayerMoveState& s) {
        if (record) log.emplace_back(step);
        if (watch) watch(step, s);
    }

    void prone_move_cancel(PlayerMoveState& s, const UserCmdCod1&, const weapon::WeaponTable&) {
        note("prone_move_cancel", s);
    }
    void aim_spread(PlayerMoveState& s, const MoveCommand&, const weapon::WeaponDef*, float) { note("aim_spread", s); }
    void ladder_yaw_cap(PlayerMoveState& s, const MoveCommand&, const world::TraceContext&) { note("ladder_yaw_cap", s); }
    void prone_direction(PlayerMoveState& s, const MoveCommand&, const world::TraceContext&, float) {
        note("prone_direction", s);
    }
    void stance(PlayerMoveState& s, MoveCommand&, const world::TraceContext&, float, MoveEvents&) { note("stance", s); }
    void view_height(PlayerMoveState& s, std::int32_t) { note("view_height", s); }
    void ads(PlayerMoveState& s, const MoveCommand& c, const world::TraceContext&, const weapon::WeaponTable&,
             MoveEvents&) {
        s.ads_held = c.ads_pressed;
        note("ads", s);
    }
    void sprint(PlayerMoveState& s, const MoveCommand&, const weapon::WeaponTable&) { note("sprint", s); }
    void breath(PlayerMoveState& s, const MoveCommand&, float, MoveEvents&) { note("breath", s); }
    void prone_pitch(PlayerMoveState& s, const world::TraceContext&, float, MoveEvents&) { note("prone_pitch", s); }
    bool ladder_check(PlayerMoveState& s, const MoveCommand&, const world::TraceContext&) {
        note("ladder_check", s);
        return ladder;
    }
    void ladder_move(PlayerMoveState& s, MoveCommand&, const world::TraceContext&, float, MoveEvents&) {
        note("ladder_move", s);
    }
    bool jump_check(PlayerMoveState& s, MoveCommand&, const world::TraceContext&, MoveEvents&) {
        note("jump_check", s);
        return jump;
    }
    void weapon(PlayerMoveState& s, MoveCommand&, const weapon::WeaponTable&, std::int32_t, MoveEvents&) {
        note("weapon", s);
    }
    bool prone_fits(PlayerMoveState& s, const world::TraceContext&) {
        note("prone_fits", s);
        return fits;
    }
};

}  // namespace brov::game::cod1
