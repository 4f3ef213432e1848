/*
 * Writes a gamestate as one run of messages: a header, the non-empty configstrings, the chosen
 * baselines as deltas from an all-zero state, and a closing block. The order is part of the
 * format.
 */
#include "cod1/net/gamestate.h"

#include <algorithm>

#include "base/internal_error.h"

namespace brov::cod1 {

void write_gamestate_cod1(net::MsgBuf& msg, const net::Cod1NetfieldSet& set, const GamestateCod1& gamestate) {
    msg_write_byte(msg, SVC_GAMESTATE_COD1);
    msg_write_long(msg, gamestate.reliable_sequence);
    for (std::size_t i = 0; i < gamestate.configstrings.size(); ++i) {
        const std::string& text = gamestate.configstrings[i];
        // Skipping leaves the numbering alone: texts "a", "" and "b" go out with indexes 0 and 2.
        if (text.empty()) continue;
        msg_write_byte(msg, SVC_CONFIGSTRING_COD1);
        msg_write_short(msg, static_cast<std::uint16_t>(i));
        msg_write_string(msg, text);
    }
    std::vector<std::uint32_t> numbers;
    if (gamestate.baseline_numbers) {
        numbers = *gamestate.baseline_numbers;
        // Sorts a copy, so the caller's list may come in any order; a number listed twice is sent
        // twice.
        std::sort(numbers.begin(), numbers.end());
    } else {
        // Needs no sort, as the table is walked in key order.
        for (const auto& entry : gamestate.baselines) numbers.push_back(entry.first);
    }
    // One zero word per netfield row, shared by all the deltas.
    const std::vector<std::uint32_t> zeros(set.entity.size(), 0);
    for (const std::uint32_t n : numbers) {
        const auto found = gamestate.baselines.find(n);
        if (found == gamestate.baselines.end()) internal_error("no entry found for key");
        msg_write_byte(msg, SVC_BASELINE_COD1);
        write_number(msg, n, net::ENTITY_NUMBER_BITS);
        write_entity_delta_cod1(msg, set, zeros, net::Words(found->second));
    }
    msg_write_byte(msg, SVC_EOF_GAMESTATE_COD1);
    msg_write_long(msg, gamestate.client_slot);
    msg_write_long(msg, gamestate.checksum_feed);
}

}  // namespace brov::cod1
