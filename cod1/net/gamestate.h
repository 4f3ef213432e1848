#pragma once
// The CoD1-family gamestate: what a client receives on entering a level,
// every configstring and every entity baseline.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cod1/net/snapshot.h"
#include "net/cod1_netfields.h"

namespace brov::cod1 {

inline constexpr std::uint8_t SVC_GAMESTATE_COD1 = 2;
inline constexpr std::uint8_t SVC_CONFIGSTRING_COD1 = 3;
inline constexpr std::uint8_t SVC_BASELINE_COD1 = 4;
inline constexpr std::uint8_t SVC_EOF_GAMESTATE_COD1 = 8;

struct GamestateCod1 {
    // By index; empty texts are not sent.
    std::vector<std::string> configstrings;
    Baselines baselines;
    // The entity numbers whose baselines are sent; none sends every entry of
    // `baselines`. A listed number without an entry is an internal error.
    std::optional<std::vector<std::uint32_t>> baseline_numbers;
    std::uint32_t reliable_sequence = 0;
    std::uint32_t client_slot = 0;
    std::uint32_t checksum_feed = 0;
};

// Byte 2 and the reliable sequence; byte 3, the index as a short and the
// text for each non-empty configstring in index order; byte 4, the number
// in 10 bits and the delta against zeros for each baseline in ascending
// number; byte 8, the slot and the checksum feed.
void write_gamestate_cod1(net::MsgBuf& msg, const net::Cod1NetfieldSet& set, const GamestateCod1& gamestate);

}  // namespace brov::cod1
