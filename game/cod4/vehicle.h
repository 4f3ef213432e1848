#pragma once
// A CoD4 helicopter's flight and its network state. The flight step
// reproduces the retail motion: one fixed step of 0.05 s per frame whatever
// the frame rate, single-precision fields, double intermediates, and the
// vertical velocity change and the change limit in the software extended
// float, rounded to single exactly where the retail code stored them. The
// state writer gives the 61 words a client expects of a vehicle (eType 12).
// Pure over the record; main thread only because the records are.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cod4/net/delta.h"
#include "game/cod4/vehicles.h"
#include "math/vec3.h"
#include "math/x87.h"

namespace brov::game::cod4 {

inline constexpr std::uint32_t VEHICLE_ETYPE_COD4 = 12;

// One 0.05 s step towards `goal`, yawing towards `look_at` when given; the
// names to notify, in this order and each at most once: "goal_yaw",
// "near_goal", "goal". A helicopter at its goal does not move, turn or tilt.
std::vector<std::string> helicopter_fly_to_goal_cod4(HelicopterCod4& heli, const math::Vec3& goal,
                                                     const std::optional<math::Vec3>& look_at);

// The flight as the hover think calls it: towards `point`, looking at the
// record's `look_at`.
std::vector<std::string> helicopter_fly_to_point_cod4(HelicopterCod4& heli, const math::Vec3& point);

// The flight's two extended steps. The vertical velocity change
// (dz·(1/D))·F − vz; and the change limit: when the change (dx, dy, dz) is
// longer than single(L), each part scaled to length single(L), x and y then
// rounded to single, z left extended.
math::Ext80 helicopter_vertical_change_cod4(double dz, float distance, float path_speed, float velocity_z);
struct HelicopterChangeCod4 {
    float x = 0.0f;
    float y = 0.0f;
    math::Ext80 z{};
};
HelicopterChangeCod4 helicopter_change_limit_cod4(const HelicopterChangeCod4& change, double limit);

// The entity's event block as the state carries it.
struct EntityEventBlockCod4 {
    std::array<std::int32_t, 4> events{};
    std::array<std::int32_t, 4> parms{};
    std::uint8_t sequence = 0;
};
// Writes "eventSequence", "events[0]".."events[3]" and "eventParms[0]"..
// "eventParms[3]" by name through the table of the state's kind.
void write_entity_events_cod4(const EntityEventBlockCod4& block, brov::cod4::EntityStateCod4& state);

// The vehicle's 61-word state: word 0 its entity number, eType 12, both
// trajectories of type 1 at its origin and angles, the vehicle fields,
// `time2` in ms while the timer is valid, the loop sound and the events.
brov::cod4::EntityStateCod4 vehicle_entity_state_cod4(const HelicopterCod4& heli, std::int32_t loop_sound,
                                                      const EntityEventBlockCod4& events);

// Every vehicle whose entity is live, in list order: its state with the
// entity's loop sound and event block, under its entity number.
std::vector<std::pair<std::uint32_t, brov::cod4::EntityStateCod4>> live_vehicle_states_cod4(
    const std::vector<HelicopterCod4>& vehicles, const entity::EntityTable& table);

// a[axes[k]] − b[axes[k]] in double, k = 0..2; an axis past 2 is the internal
// error "index out of bounds".
std::array<double, 3> vehicle_axis_difference_cod4(const std::array<std::uint32_t, 3>& axes, const math::Vec3& a,
                                                   const math::Vec3& b);

}  // namespace brov::game::cod4
