#pragma once
// The two vehicle branches of the fight step: boarding a vehicle on foot,
// and the crew step that drives, aims and fires while the bot sits in a
// seat. Both write the bot's usercmd and keep their state in the record's
// `crew` block (and `chosen_vehicle`, the boarding target's id). What a bot
// knows of vehicles comes through `VehicleCrewInputs`, which
// `vehicle_crew_inputs` builds from the view's vehicle blocks; a game
// without vehicles gives empty inputs and neither branch does anything.
// Pure over the record, the view and the inputs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bots/engage.h"
#include "bots/record.h"
#include "math/vec3.h"

namespace brov::bots {

enum class SeatKind : std::uint8_t { OnFoot = 0, Turret = 1, Other = 2 };

// The vehicle's own target: what the vehicle's gun could be turned on.
struct VehicleOwnTarget {
    std::uint64_t entity = 0;
    math::Vec3 point{};
    math::Vec3 velocity{};
    bool no_fire = false;
    bool reachable = true;
};

// An entry of the objective list a gun-carrying driver may look toward.
struct CrewLookEntry {
    math::Vec3 point{};
    bool active = false;
};

// What the seat gates; `vehicle_crew_inputs` says where each comes from.
struct SeatFlags {
    bool driver_aims_gun = false;
    bool turns_on_spot = false;
    bool early_hold = false;
    bool ride = false;
    bool passive = false;
    bool leave_when_idle = false;
    bool must_leave = false;
    bool blocked_ahead = false;
    bool blocked_behind = false;
    bool blocked_turning = false;
    bool fire_continuously = false;
};

// The seat a bot holds: index 1 is the driver's, 3 and above gunners'.
struct CrewSeatInputs {
    SeatKind kind = SeatKind::Other;
    std::uint64_t seat = 1;
    math::Vec3 vehicle_origin{};
    float vehicle_yaw = 0.0f;
    float turret_yaw = 0.0f;
    bool has_gun = false;
    math::Vec3 gun_position{};
    // 0 when the seat's gun has none.
    float projectile_speed = 0.0f;
    float vehicle_speed = 0.0f;
    std::int32_t still_ms = 0;
    std::optional<VehicleOwnTarget> own_target;
    SeatFlags flags;
};

struct VehicleCrewInputs {
    // In the order the host lists them.
    std::vector<VehicleBox> boxes;
    bool objective_wants_vehicle = false;
    // None on foot.
    std::optional<CrewSeatInputs> seat;
    // The seen enemy may not be fired at.
    bool enemy_no_fire = false;
    std::vector<CrewLookEntry> look_entries;
    // Where the drive route steers next.
    std::optional<math::Vec3> steer_point;
};

// The inputs of the tick from the view's seat, boardable vehicles and
// vehicle target. A driver's seat aims the gun when its vehicle has a
// driver turret, which is also the vehicle that turns on the spot; seat 2
// without a turret is passive; seats 3 and above ride along; a teammate
// within the vehicle's reach blocks turning; a short drive route or
// vehicles switched off make the seat leave when idle. A driver holds
// early while another bot that chose the same vehicle may still be on its
// way to a seat, and must leave a vehicle that is capturing, since such a
// vehicle takes no input from its driver. A seat fires continuously with
// an automatic weapon in hand (a semi-automatic one fires once per press).
// The vehicle target may not be fired at when the turret's shot would
// miss or the launch cone is not clear, and is reachable when its spot is.
// The stand-still time is counted here in the record (50 ms per tick below
// a speed of 1).
VehicleCrewInputs vehicle_crew_inputs(BotRecord& bot, const BotView& view);

// The horizontal distance from `point` to the box, measured in the
// vehicle's frame; 0 inside it.
float vehicle_box_distance(const math::Vec3& point, const VehicleBox& box);

// The box to board: the first in list order whose box distance from
// `origin` is below its limit (900 for the objective's vehicle when the
// objective wants one, else `range`), then any later one strictly closer.
std::optional<std::size_t> find_vehicle_to_board(std::span<const VehicleBox> boxes, const math::Vec3& origin,
                                                 float range, bool objective_wants_vehicle);

// 900 when the objective gives no movement goal (or `Free`), 400 when it
// goes to a point farther than 1500 units, else 0.
float boarding_range(const BotRecord& bot, const BotView& view);

// One boarding tick on foot: true when the bot presses use within reach,
// in which case `cmd` holds the whole usercmd of the tick.
bool boarding_step(BotRecord& bot, const BotView& view, const VehicleCrewInputs& inputs, BotUsercmd& cmd);

// One tick in the seat of `inputs.seat` (which must be present): the whole
// usercmd of the tick.
void crew_step(BotRecord& bot, const BotView& view, const VehicleCrewInputs& inputs, BotUsercmd& cmd);

// The boarding and crew state of a life, cleared; `chosen_vehicle` too.
void clear_vehicle_crew(BotRecord& bot);

// The bot has left its seat: the crew state cleared and no vehicle
// searched for 1200 ticks.
void note_left_vehicle(BotRecord& bot);

}  // namespace brov::bots
