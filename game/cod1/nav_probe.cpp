/*
 * Moves a navigation probe's body by running the CoD1 player move on it, one command at a time.
 * The body is a plain value without the full move state, so that state travels beside it in a
 * cache slot and is used again only while the body's origin and velocity still match what the last
 * command left. A command picks its record, loads the angle offsets, runs the move slices on the
 * record's state, and copies the result back to the body. The record's origin and velocity are
 * stamped last, which is what lets the next command recognise it.
 */
#include "game/cod1/nav_probe.h"

#include <any>
#include <memory>

#include "base/internal_error.h"
#include "base/keyvalue.h"
#include "game/cod1/move_slices.h"
#include "game/cod1/pmove_core.h"
#include "game/cod1/pmove_stance.h"
#include "game/weapon/weapon_table.h"
#include "world/collision/move_trace.h"

namespace brov::game::cod1 {
namespace {

// What the probe keeps between two commands of one body: the move record,
// and the body's origin and velocity as the last command left them.
struct NavProbeRecordCod1 {
    PlayerMoveState state;
    math::Vec3 origin{};
    math::Vec3 velocity{};
};

// The comparison is exact, without tolerance: any change to the body between commands, however
// small, must count as a move.
bool nav_probe_same(const math::Vec3& a, const math::Vec3& b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// One shared empty table, so a reference to it stays valid for the whole run.
const weapon::WeaponTable& nav_probe_no_weapons() {
    static const weapon::WeaponTable none;
    return none;
}

// One slice of the probe player's move, as a client's slice runs.
class NavProbeSlicesCod1 final : public PlayerMoveCod1 {
public:
    NavProbeSlicesCod1(PlayerMoveState& state, const weapon::WeaponTable& weapons) : state_(state), weapons_(weapons) {}
    void pmove_cod1(const brov::cod1::UserCmdCod1& command, float frame_time, world::TraceContext& context) override {
        Cod1Steps steps;
        ViewAnglesResult r = update_view_angles(steps, state_, command, frame_time, context, weapons_);
        state_.viewangles = r.viewangles;
        // The events of a slice go into the state's own queue, so they stay with the record
        // between commands.
        for (const MoveEvent& e : r.events) state_.events.push(e.event, e.parm);
    }
    bool jump_held() const override { return state_.jump_held; }

private:
    PlayerMoveState& state_;
    const weapon::WeaponTable& weapons_;
};

// The record in the slot, for this command: taken over when the slot is the
// body's alone, copied when a copy of the body shares it, made afresh when
// the slot holds none or the body moved since.
NavProbeRecordCod1& nav_probe_record(nav::ProbeStateCache& cache, const nav::ProbeBody& body) {
    // The pointer form of any_cast gives null for a slot holding another type, which then counts
    // as no record.
    NavProbeRecordCod1* record = cache ? std::any_cast<NavProbeRecordCod1>(cache.get()) : nullptr;
    const bool current =
        record != nullptr && nav_probe_same(record->origin, body.origin) && nav_probe_same(record->velocity, body.velocity);
    // With two bodies sharing one record the use count is 2: the first to move takes a copy, the
    // count falls to 1, and the second then goes on with the original in place.
    if (current && cache.use_count() == 1) return *record;
    // The copy must be finished before the slot is assigned, since that assignment may destroy the
    // old record.
    NavProbeRecordCod1 fresh = current ? *record : NavProbeRecordCod1{nav_probe_state_cod1(body), {}, {}};
    cache = std::make_shared<std::any>(std::move(fresh));
    return *std::any_cast<NavProbeRecordCod1>(cache.get());
}

}  // namespace

// The start state claims no ground, whatever the body's has_ground says. The previous yaw equals
// the yaw, so no turn is pending, and the pitch changes sign because the state stores it negated.
PlayerMoveState nav_probe_state_cod1(const nav::ProbeBody& body) {
    PlayerMoveState s;
    s.fall_damage_min_height = 256.0f;
    s.fall_damage_max_height = 480.0f;
    s.origin = body.origin;
    s.velocity = body.velocity;
    s.yaw_radians = body.yaw;
    s.prev_yaw_radians = body.yaw;
    s.pitch_radians_neg = -body.pitch;
    s.ground_entity_num = body.ground_entity;
    s.ground_normal = {0.0f, 0.0f, 1.0f};
    s.ground_plane = false;
    s.on_ground = false;
    s.speed = body.speed;
    s.gravity = body.gravity;
    s.ms_since_jump = body.time_since_jump;
    s.move_start_origin = body.origin;
    s.view_height_current = 60.0f;
    s.view_height_target = 60.0f;
    s.stance = body.stance;
    s.variant = body.move_flavour;
    return s;
}

void NavProbeCod1::probe_move(nav::ProbeBody&, std::array<std::int32_t, 3>&, nav::ProbeStateCache&, std::int32_t,
                              const nav::ProbeCmd&) const {
    // This overload receives no inputs and so has no world to trace against.
    internal_error("the CoD1 probe moves only in a walk's world");
}

void NavProbeCod1::probe_move_in(const nav::ProbeInputs& inputs, nav::ProbeBody& body,
                                 std::array<std::int32_t, 3>& delta_angles, nav::ProbeStateCache& cache,
                                 std::int32_t previous_time, const nav::ProbeCmd& cmd) const {
    if (inputs.world == nullptr) internal_error("the CoD1 probe moves only in a walk's world");
    NavProbeRecordCod1& record = nav_probe_record(cache, body);
    PlayerMoveState& s = record.state;
    // Keeps the low 16 bits, so a negative offset wraps: -16384 becomes 49152.
    for (std::size_t k = 0; k < 3; ++k) s.delta_angles[k] = delta_angles[k] & 0xFFFF;

    brov::cod1::UserCmdCod1 usercmd;
    usercmd.server_time = cmd.time;
    usercmd.angles = cmd.angles;
    usercmd.buttons = cmd.buttons;
    usercmd.wbuttons = cmd.buttons2;
    usercmd.forward_move = cmd.forward;
    usercmd.right_move = cmd.right;
    usercmd.up_move = cmd.up;
    // The empty table stays in use when the pointer is null, the handle is empty or it holds
    // another type.
    const weapon::WeaponTable* weapons = &nav_probe_no_weapons();
    if (inputs.weapon != nullptr && *inputs.weapon) {
        if (const auto* table = std::any_cast<weapon::WeaponTable>(inputs.weapon->get())) weapons = table;
    }
    world::TraceContext context;
    context.world = inputs.world;
    NavProbeSlicesCod1 slices(s, *weapons);
    run_move_slices_cod1(previous_time, usercmd, slices, context);

    for (std::size_t k = 0; k < 3; ++k) delta_angles[k] = s.delta_angles[k];
    body.origin = s.origin;
    body.velocity = s.velocity;
    body.yaw = s.yaw_radians;
    body.pitch = -s.pitch_radians_neg;
    body.has_ground = s.on_ground;
    body.ground_entity = s.ground_entity_num;
    // The normal is optional on the body; clearing it keeps one from an earlier command from
    // outliving its plane.
    if (s.ground_plane) {
        body.ground_normal = s.ground_normal;
    } else {
        body.ground_normal.reset();
    }
    body.on_ladder = s.on_ladder;
    body.ladder = s.ladder_vec;
    body.jump_held = s.jump_held;
    body.stance = s.stance;
    body.crouched = s.ducked;
    body.time_since_jump = s.ms_since_jump;
    body.speed = s.speed;
    body.gravity = s.gravity;
    // Without this stamp the next command would find a mismatch and start from a fresh state.
    record.origin = body.origin;
    record.velocity = body.velocity;
}

// Wraps a table of one weapon in the same std::any type that probe_move_in casts back to; "0.9"
// gives the text moveSpeedScale\0.9.
nav::ProbeWeapon NavProbeCod1::speed_weapon(const std::string& move_speed_scale) const {
    weapon::WeaponTable table;
    table.emplace_back(weapon::build_weapon_def(parse_keyvalue_file("moveSpeedScale\\" + move_speed_scale)));
    return std::make_shared<const std::any>(std::move(table));
}

// Only reads the slot: with no record it derives a temporary state from the body and stores
// nothing.
nav::ProbeBox NavProbeCod1::player_box(const nav::ProbeBody& body, const nav::ProbeStateCache& cache) const {
    const auto* record = cache ? std::any_cast<NavProbeRecordCod1>(cache.get()) : nullptr;
    const PlayerMoveState s = record != nullptr ? record->state : nav_probe_state_cod1(body);
    return {player_mins_for_stance(s), player_maxs_for_stance(s)};
}

}  // namespace brov::game::cod1
