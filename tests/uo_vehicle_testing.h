#pragma once
// What the United Offensive vehicle process tests share: the protocol they
// speak, a vehicle's entity type as the wire carries it, and the button
// that takes a seat and leaves it, the vehicle's words as a client's
// snapshot shows them, and the usercmd a client in or by the jeep sends.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cod1/net/usercmd.h"
#include "net/cod1_netfields.h"
#include "tools/fixtures/cod1_client.h"

namespace brov::test {

inline constexpr std::int32_t PROTOCOL_UO = 22;
// A live vehicle's entity type as the wire carries it (8 bits of 268).
inline constexpr std::uint32_t VEHICLE_ETYPE_ON_WIRE = 12;
inline constexpr std::uint8_t USE = 0x40;

// The first vehicle's seat mask (`animMovetype`) and driver slot
// (`otherEntityNum`) in a snapshot; none without a vehicle.
struct JeepWords {
    std::uint32_t seats = 0;
    std::uint32_t driver = 0;
};

// A word of the first vehicle in a snapshot by its field name (0 for a
// field the set does not have); none without a vehicle.
inline std::optional<std::uint32_t> vehicle_word(const tools::Cod1Snapshot& snap, std::string_view name) {
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(PROTOCOL_UO);
    const auto word = [&](const std::vector<std::uint32_t>& words, std::string_view field) -> std::uint32_t {
        const std::optional<std::size_t> row = net::find_row(set.entity, field);
        return row && *row < words.size() ? words[*row] : 0;
    };
    for (const auto& [number, words] : snap.frame.entities) {
        if (word(words, "eType") != VEHICLE_ETYPE_ON_WIRE) continue;
        return word(words, name);
    }
    return std::nullopt;
}

inline std::optional<JeepWords> jeep_in(const tools::Cod1Snapshot& snap) {
    const std::optional<std::uint32_t> seats = vehicle_word(snap, "animMovetype");
    if (!seats) return std::nullopt;
    return JeepWords{*seats, *vehicle_word(snap, "otherEntityNum")};
}

// The usercmd answering `snap`: facing the jeep as spawned, looking down by
// `pitch` (short angle units), moving by `forward` and `right`, holding
// `buttons`.
inline void send_jeep_usercmd(tools::Cod1TestClient& client, const tools::Cod1Snapshot& snap, std::int32_t pitch,
                              std::int8_t forward, std::int8_t right, std::uint8_t buttons) {
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - snap.received_at);
    brov::cod1::UserCmdCod1 cmd = client.last_usercmd();
    cmd.server_time = snap.frame.server_time + static_cast<std::int32_t>(since.count());
    cmd.forward_move = forward;
    cmd.right_move = right;
    cmd.angles = {pitch, 0, 0};
    cmd.buttons = buttons;
    client.send_usercmds(std::span<const brov::cod1::UserCmdCod1>(&cmd, 1));
}

}  // namespace brov::test
