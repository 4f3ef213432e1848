#pragma once
// The gamestate: the message that gives a CoD2 or CoD4 client the whole
// state it needs before it can take part, preceded by its unacknowledged
// reliable commands. Sending one resets the client's delta state.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cod2/net/delta.h"
#include "cod4/net/wire.h"
#include "engine/clients.h"
#include "net/msg.h"

namespace brov::engine {

// The largest number of configstring indexes a CoD4 gamestate carries.
inline constexpr std::size_t COD4_GAMESTATE_INDEXES = 2442;
// From this index on a text equal to its constant ignoring case is not sent.
inline constexpr std::size_t COD4_CASELESS_FROM = 821;

struct GamestateCod2 {
    std::int32_t reliable_sequence = 0;
    std::map<std::uint16_t, std::string> configstrings;
    cod2::Baselines baselines;
    std::int32_t client_number = 0;
    std::int32_t checksum_feed = 0;
};

// The CoD2 body: op 1 and the sequence, op 2 per configstring, op 3 per
// baseline (10-bit number, delta against all-zero), op 7, client and feed.
void write_gamestate_cod2(net::MsgBuf& msg, const GamestateCod2& gamestate);

// The server-side inputs of a gamestate, kept by the game's server record.
struct GamestateSource {
    cod2::Baselines baselines;  // CoD2
    cod4::EntityMapCod4 baselines_cod4;
    std::int32_t checksum_feed = 0;
};

// Writes the unacknowledged commands and the gamestate, resets the delta
// state (state 2, delta message -1, pure check pending), logs and sends it
// through the rate step. A free record or a slot beyond the table is an
// internal error.
void send_gamestate_cod2(ServerHost& host, ClientTable& table, std::size_t slot, const GamestateSource& source);

// The configstrings a CoD4 gamestate carries, in ascending index: at most
// 2442 indexes; one with a constant default is left out when it equals it
// (below 821 byte for byte, from 821 on ignoring ASCII case) and sent
// otherwise, even empty; one without a default only when not empty.
std::vector<std::pair<std::uint16_t, std::string>> gamestate_configstrings_cod4(const std::vector<std::string>& table);

// The three numbers of configstring 12: its included text, else its
// constant default, split at white space, the first three words as i32
// until one is not a number; missing values 0.
std::array<std::int32_t, 3> configstring12_numbers_cod4(
    const std::vector<std::pair<std::uint16_t, std::string>>& included);

// What the CoD4 gamestate writer is handed: one configstring block, one
// baseline item per entity (its plan against all-zero words), the short form
// with the client number and the checksum feed as its trailer; and the three
// numbers of configstring 12.
struct GamestateRecordCod4 {
    cod4::GamestateCod4 wire;
    std::array<std::int32_t, 3> configstring12{};
};

GamestateRecordCod4 build_gamestate_cod4(std::int32_t reliable_sequence, const std::vector<std::string>& configstrings,
                                         const cod4::EntityMapCod4& baselines, std::size_t slot,
                                         std::int32_t checksum_feed);

// The CoD4 gamestate: the unacknowledged commands, the body, the same reset
// and log line as CoD2, sent through the CoD4 rate step.
void send_gamestate_cod4(ServerHost& host, ClientTable& table, std::size_t slot, const GamestateSource& source);

}  // namespace brov::engine
