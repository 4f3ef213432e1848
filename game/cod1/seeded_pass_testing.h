#pragma once
// Test support: the seeded command pass that the kept-list tests run on a
// thread's fresh lists and on lists an earlier pass left, on whichever server
// record they build (the game's viewed server or the host's record), and what
// a pass leaves to compare.

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "cod1/net/usercmd.h"
#include "game/cod1/think.h"

namespace brov::game::cod1::testing {

// Slots 0, 1 and 3 entered at `t50` - 300 (all but slot 1 playing), each with
// twelve usercmds of seeded times, buttons, angles and moves. `enter(i,
// playing)` enters a slot; `queue(i, packet, cmd)` queues a usercmd.
template <class Enter, class Queue>
void queue_seeded_pass(std::uint32_t seed, std::int32_t t50, Enter&& enter, Queue&& queue) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int32_t> step(1, 40);
    std::uniform_int_distribution<int> move(-127, 127);
    std::uint64_t packet = 1;
    for (const std::size_t i : {0u, 1u, 3u}) {
        enter(i, i != 1);
        std::int32_t time = t50 - 250;
        for (int k = 0; k < 12; ++k) {
            time += step(random);
            brov::cod1::UserCmdCod1 cmd;
            cmd.server_time = time;
            cmd.buttons = static_cast<std::uint8_t>(random());
            cmd.angles = {move(random) * 100, move(random) * 300, 0};
            cmd.forward_move = static_cast<std::int8_t>(move(random));
            cmd.right_move = static_cast<std::int8_t>(move(random));
            queue(i, packet++, cmd);
        }
    }
}

struct PassSeen {
    std::vector<std::array<std::uint64_t, 7>> results;
    std::vector<std::array<float, 3>> origins;
    std::vector<std::int32_t> command_times;
    bool operator==(const PassSeen&) const = default;
};

// The pass's results, then each player's origin and last command time, over
// a table of optional slots.
template <class Slots>
PassSeen seen_of_pass(const Slots& slots, const std::vector<ThinkResultCod1>& results) {
    PassSeen seen;
    for (const ThinkResultCod1& r : results) {
        seen.results.push_back({static_cast<std::uint32_t>(r.first_command_time),
                                static_cast<std::uint32_t>(r.last_command_time), r.first_packet,
                                r.last_packet, r.usercmds_run, r.flags, r.buttons});
    }
    for (const auto& slot : slots) {
        if (!slot || !slot->player) continue;
        const math::Vec3& o = slot->player->move.ps.origin;
        seen.origins.push_back({o[0], o[1], o[2]});
        seen.command_times.push_back(slot->command_time[1]);
    }
    return seen;
}

}  // namespace brov::game::cod1::testing
