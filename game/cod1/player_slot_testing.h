#pragma once
// Slot tables of the game halves and their engine records only, for tests of
// the game's rules that read a server's slots through `PlayerSlotsCod1`.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/cod1/player_slot.h"

namespace brov::game::cod1::testing {

// A slot record of a test's table: a client in use, connecting, no ping
// measured yet, as the server's slot record starts.
struct TestSlotCod1 : PlayerSlotCod1, engine::ClientConn {
    TestSlotCod1() {
        in_use = true;
        state = CS_CONNECTED;
        ping = PING_NONE_COD1;
    }
};

struct SlotTableCod1 {
    explicit SlotTableCod1(std::size_t count) : slots(count) {}
    std::vector<std::optional<TestSlotCod1>> slots;
};

// A client named `name` in slot `index`, in `state`, without a player.
inline TestSlotCod1& place_slot(std::vector<std::optional<TestSlotCod1>>& slots, std::size_t index,
                                std::string_view name = "player", engine::ConnState state = CS_ACTIVE) {
    TestSlotCod1& slot = slots.at(index).emplace();
    slot.name = std::string(name);
    slot.state = state;
    return slot;
}
inline TestSlotCod1& place_slot(SlotTableCod1& table, std::size_t index, std::string_view name = "player",
                                engine::ConnState state = CS_ACTIVE) {
    return place_slot(table.slots, index, name, state);
}

}  // namespace brov::game::cod1::testing
