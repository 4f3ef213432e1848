/*
 * Splits the client-think steps in two. `pmove`, `jump_held`, `run_player_killed_callback` and
 * `apply_sim_op` are handed to the object that `default_think_steps()` returns; the other
 * overrides have empty bodies or give a fixed neutral answer. The class holds no state, so a test
 * derives from it, overrides the steps it wants to observe and keeps its own records there.
 */
#pragma once
// Test support: client-think steps that keep the product's move, kill
// callback and op kinds (`default_think_steps`) and do nothing at every other
// step, so a test double answers only the steps it watches.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "game/cod1/think.h"

namespace brov::game::cod1::testing {

class ThinkStepsTesting : public ThinkStepsCod1 {
  public:
    // The call runs on the default steps object, not on this one. Whatever that object calls on
    // itself while moving the player does not come back to the overrides of a derived test class.
    void pmove(PlayerCod1& player, const brov::cod1::UserCmdCod1& command, float frame_time,
               const world::TraceContext& context, const game::weapon::WeaponTable& weapons,
               MoveEvents& events) override {
        default_think_steps().pmove(player, command, frame_time, context, weapons, events);
    }
    bool jump_held(const PlayerCod1& player) const override { return default_think_steps().jump_held(player); }
    bool run_player_killed_callback(LevelCod1& level, std::size_t client) override {
        return default_think_steps().run_player_killed_callback(level, client);
    }
    void apply_sim_op(PlayerCod1& player, LevelCod1& level, std::size_t client, const SimOpCod1& op,
                      std::int32_t time, std::int32_t command_time) override {
        default_think_steps().apply_sim_op(player, level, client, op, time, command_time);
    }
    // Answers 0 whatever the player or the command, so a test whose result depends on the movetype
    // has to override this.
    std::uint8_t step_movetype(PlayerCod1&, const brov::cod1::UserCmdCod1&) override { return 0; }
    void new_game_instant(LevelCod1&) override {}
    void update_weapon_aim(PlayerCod1&, std::size_t, std::int32_t, std::int32_t) override {}
    // An empty optional reports no contact, which goes with the empty `vehicle_contact_damage`
    // below. A test of vehicle hits overrides both.
    std::optional<VehicleContactResult> vehicle_contact(LevelCod1&, PlayerCod1&, std::size_t,
                                                        const world::TraceContext&) override {
        return std::nullopt;
    }
    void vehicle_contact_damage(LevelCod1&, PlayerCod1&, std::size_t, const VehicleContactResult&,
                                std::int32_t) override {}
    void build_weapon_actions(PlayerCod1&, std::size_t, std::span<const MoveEvent>) override {}
    void view_kick(PlayerCod1&, std::size_t, const MoveEvent&) override {}
    void carry_out_weapon_actions(LevelCod1&, PlayerCod1&, std::size_t) override {}
    void run_player_anim_script(LevelCod1&, PlayerCod1&, std::size_t, const ThinkAccumulatorCod1&) override {}
    void touch_entity_triggers(LevelCod1&, std::size_t, std::int32_t, const math::Vec3&) override {}
    void touch_notify_pair(LevelCod1&, std::size_t, std::uint8_t, const math::Vec3&, const math::Vec3&) override {}
    void apply_seat_transitions(ServerViewCod1) override {}
    void apply_turret_views(LevelCod1&, PlayerCod1&, std::size_t, const math::Vec3&, Stance,
                            const math::Vec3&) override {}
    void client_log_ran_line(std::size_t, std::int32_t, std::span<const MoveEvent>) override {}
    void vehicle_seat_command(LevelCod1&, std::size_t, bool) override {}
};

}  // namespace brov::game::cod1::testing
