#pragma once
// The seats of a UO vehicle: a player gets in (`VEH_LinkPlayer`), moves to
// the next free seat with the use key (`vehicle_use`) and gets out
// (`vehicle_exit_seat`). Each change leaves a `SeatLink` for the frame's
// client think, tells the player's client "v cl_run 1" and "v cl_stance 0",
// and queues the "activated"/"vehicle_activated" or
// "deactivated"/"vehicle_deactivated" notifies on the game host's pending
// notify list. Refusals are silent but for four notices and the log line
// "VEH_LinkPlayer: Vehicle is full". Main thread only.

#include <array>
#include <cstdint>
#include <optional>

#include "game/entity/table.h"
#include "game/vehicle/exit_spot.h"
#include "game/vehicle/records.h"
#include "gsc/vm/ctx.h"
#include "math/vec3.h"

namespace brov::game::host {
class GameHost;
}

namespace brov::game::vehicle {

// The box the use key's exit is searched with.
inline constexpr ExitBox USE_EXIT_BOX{{-15.0f, -15.0f, 0.0f}, {15.0f, 15.0f, 70.0f}};

// The next free seat from `start` (0: every seat, upward from 1), visiting
// 1..6 cyclically upward or, with `backwards`, downward, never `start`
// itself; seat 2 needs a gunner and seats 3 to 6 their passengers.
std::optional<std::size_t> find_free_seat(const std::array<std::optional<std::uint64_t>, SEAT_COUNT>& seats,
                                          bool has_gunner, std::int32_t num_passengers, std::size_t start,
                                          bool backwards);
// The same on a vehicle of the map; none for a handle that is not there.
std::optional<std::size_t> vehicle_free_seat(const host::GameHost& host, entity::EntityHandle vehicle,
                                             std::size_t start, bool backwards);

// Seat view values by vehicle type and seat: the pair and the value.
struct SeatView {
    std::array<float, 2> pair{};
    float value = 0.0f;
};
SeatView seat_view(std::uint32_t vehicle_type, std::size_t seat);

// Puts the client into `seat` when it is non-zero and free, else the first
// free seat.
void VEH_LinkPlayer(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle vehicle, std::uint64_t client,
                    std::size_t seat);

// The use key of a seated player: the next free seat up (or down).
void vehicle_use(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint64_t client, bool backwards);

// Takes the client out of its seat: with `get_out` 0 at once, with 1 only
// where a spot beside the vehicle is found (searched from `origin` with
// `box`). True when the client left.
bool vehicle_exit_seat(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint64_t client, bool get_out,
                       const math::Vec3& origin, const ExitBox& box);

// The vehicle and seat (1 to 6) holding the client, first vehicle and
// lowest seat first.
std::optional<std::pair<entity::EntityHandle, std::size_t>> seat_of_client(const VehicleWorld& world,
                                                                           std::uint64_t client);

// Whether the client may enter the vehicle now: not while it holds a seat
// in any vehicle, when the vehicle is not usable, under way (its speed's
// counter above 100), dead, full or holds someone of another team, or while
// the client is barred from using things. False for a handle that names no
// vehicle.
bool vehicle_can_enter(host::GameHost& host, gsc::vm::ScriptCtx& ctx, entity::EntityHandle vehicle,
                       std::uint32_t client);

// The nearest vehicle the client may get into on its view ray from
// `view_origin` (within 128 units and the line's reach through the world),
// with the distance at which the ray enters the vehicle's box.
std::optional<std::pair<entity::EntityHandle, float>> vehicle_use_target(host::GameHost& host, gsc::vm::ScriptCtx& ctx,
                                                                         std::uint32_t client,
                                                                         const math::Vec3& view_origin,
                                                                         const math::Vec3& view_angles);


}  // namespace brov::game::vehicle
