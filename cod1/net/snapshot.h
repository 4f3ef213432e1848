#pragma once
// The CoD1-family snapshot writer: one client's view of one server frame as a
// delta against the last frame it acknowledged (or against baselines and
// zeros): header, player state, entities, client states.

#include <cstdint>
#include <map>
#include <vector>

#include "net/cod1_netfields.h"
#include "net/ps_arrays.h"

namespace brov::cod1 {

inline constexpr std::uint8_t SVC_SNAPSHOT_COD1 = 7;

// What one client was sent in one frame.
struct SnapshotFrame {
    std::int32_t server_time = 0;
    std::uint32_t message_num = 0;
    std::uint8_t snap_flags = 0;
    net::PlayerStateWire ps;
    // Entity number (0 to 1022) to one word per entity row of the protocol.
    std::map<std::uint32_t, std::vector<std::uint32_t>> entities;
    // Client number (0 to 63) to one word per client-state row.
    std::map<std::uint32_t, std::vector<std::uint32_t>> clients;
};

// Entity number to the state the client received in the gamestate.
using Baselines = std::map<std::uint32_t, std::vector<std::uint32_t>>;

// Appends byte 7 and the snapshot body. Without an old frame every entity
// goes against its baseline (or zeros) and every client state is sent.
void write_snapshot_cod1(net::MsgBuf& msg, const net::Cod1NetfieldSet& set, const SnapshotFrame* old_frame,
                         const SnapshotFrame& new_frame, const Baselines& baselines);

}  // namespace brov::cod1
