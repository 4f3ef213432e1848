#include "game/corpse.h"

#include <bit>
#include <cmath>

#include <fmt/format.h>

namespace brov::game {
namespace {

float held_to(float v, float max_speed) {
    if (std::isnan(max_speed)) return v;
    return v < max_speed ? v : max_speed;
}

}  // namespace

void write_state_vec3(wire::NetfieldValues& values, net::NetFieldTable table, std::string_view name,
                      const math::Vec3& v) {
    for (std::size_t i = 0; i < 3; ++i) (void)wire::set_state_f32(values, table, fmt::format("{}[{}]", name, i), v[i]);
}

math::Vec3 read_state_vec3(const wire::NetfieldValues& values, net::NetFieldTable table, std::string_view name) {
    math::Vec3 out{};
    for (std::size_t i = 0; i < 3; ++i) {
        out[i] = std::bit_cast<float>(wire::state_field(values, table, fmt::format("{}[{}]", name, i)).value_or(0));
    }
    return out;
}

void set_corpse_trajectory_fields(bodies::BodyRecord& record, const math::Vec3& origin, const math::Vec3& velocity,
                                  std::int32_t tr_time, float max_speed, std::int32_t tr_type,
                                  net::NetFieldTable table) {
    wire::NetfieldValues& values = record.state.values;
    (void)wire::set_state_i32(values, table, "pos.trType", tr_type);
    (void)wire::set_state_i32(values, table, "pos.trTime", tr_time);
    write_state_vec3(values, table, "pos.trBase", origin);
    write_state_vec3(values, table, "pos.trDelta",
                     {held_to(velocity[0], max_speed), held_to(velocity[1], max_speed), velocity[2]});
    (void)wire::set_state_i32(values, table, "groundEntityNum", CORPSE_NO_GROUND);
}

}  // namespace brov::game
