#pragma once
// A server as the client think sees it, for tests of the think without a
// host: a slot table of the game halves, a running level of one protocol
// and the server's clock, lent to the think as a `ServerViewCod1`, and the
// level's collision once a test loads one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "game/cod1/frame_testing.h"
#include "game/cod1/player_slot.h"
#include "game/cod1/player_slot_testing.h"
#include "game/cod1/server_view.h"

namespace brov::game::cod1::testing {

struct ViewedServerCod1 {
    ViewedServerCod1(std::size_t slot_count, std::int32_t protocol_number)
        : slots(slot_count), level(level_cod1(protocol_number)), protocol(protocol_number) {}

    operator ServerViewCod1() {
        return ServerViewCod1{slots, level.get(), protocol, server_time, level_world.get()};
    }

    std::vector<std::optional<TestSlotCod1>> slots;
    std::unique_ptr<LevelCod1> level;
    std::int32_t protocol = 1;
    std::int32_t server_time = 0;
    // None until a test loads the level's collision.
    std::shared_ptr<game::level::LevelWorld> level_world;
};

}  // namespace brov::game::cod1::testing
