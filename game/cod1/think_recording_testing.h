#pragma once
// Test support: a think-steps double that records the move slices and the
// steps the think calls, for the game's think tests and the host's.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/cod1/think_testing.h"

namespace brov::game::cod1::testing {

// One slice a think asked the move for.
struct Slice {
    std::size_t client = 0;
    std::int32_t time = 0;
    brov::cod1::UserCmdCod1 cmd{};
    float frame_time = 0.0f;
};

// A stand-in move that writes down the slices and the steps the think and
// the pass call, in order; `on_move` may change the player as a move would.
// `Server` is what holds the slots the moved players sit in.
template <class Server>
class RecordingThinkSteps final : public ThinkStepsTesting {
  public:
    explicit RecordingThinkSteps(Server& server) : server_(server) {}

    std::vector<Slice> slices;
    std::vector<std::string> calls;
    std::function<void(PlayerCod1&)> on_move;
    // What the vehicle contact finds, and the game times of its damage.
    std::optional<VehicleContactResult> contact;
    std::vector<std::int32_t> damage_times;

    void pmove(PlayerCod1& player, const brov::cod1::UserCmdCod1& command, float frame_time, const world::TraceContext&,
               const game::weapon::WeaponTable&, game::cod1::MoveEvents&) override {
        slices.push_back(Slice{client_of(player), command.server_time, command, frame_time});
        if (on_move) on_move(player);
    }
    bool jump_held(const PlayerCod1&) const override { return false; }
    void new_game_instant(LevelCod1&) override { calls.push_back("instant"); }
    void update_weapon_aim(PlayerCod1& p, std::size_t, std::int32_t, std::int32_t) override {
        note("aim", p);
    }
    std::optional<VehicleContactResult> vehicle_contact(LevelCod1&, PlayerCod1& p, std::size_t,
                                                        const world::TraceContext&) override {
        note("vehicle", p);
        return contact;
    }
    void vehicle_contact_damage(LevelCod1&, PlayerCod1& p, std::size_t, const VehicleContactResult&,
                                std::int32_t game_time) override {
        note("vehicle damage", p);
        damage_times.push_back(game_time);
    }
    void carry_out_weapon_actions(LevelCod1&, PlayerCod1& p, std::size_t) override { note("actions", p); }
    void run_player_anim_script(LevelCod1&, PlayerCod1& p, std::size_t,
                                const ThinkAccumulatorCod1&) override {
        note("anim", p);
    }
    bool run_player_killed_callback(LevelCod1&, std::size_t client) override {
        calls.push_back("killed " + std::to_string(client));
        return false;
    }

    std::vector<Slice> slices_of(std::size_t client) const {
        std::vector<Slice> out;
        for (const Slice& s : slices) {
            if (s.client == client) out.push_back(s);
        }
        return out;
    }

  private:
    std::size_t client_of(const PlayerCod1& player) const {
        for (std::size_t i = 0; i < server_.slots.size(); ++i) {
            if (server_.slots[i] && server_.slots[i]->player && &*server_.slots[i]->player == &player)
                return i;
        }
        ADD_FAILURE() << "a move of no slot's player";
        return 99;
    }
    void note(const char* step, const PlayerCod1& p) {
        calls.push_back(std::string(step) + " " + std::to_string(client_of(p)));
    }

    Server& server_;
};

}  // namespace brov::game::cod1::testing
