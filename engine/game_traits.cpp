/*
 * Forwards the Cod2 and Cod4 traits' packet and Huffman-code functions to the engine's routine for
 * each game, so the traits header need not include engine/oob.h or engine/records.h itself.
 */
#include "engine/game_traits.h"

#include "engine/oob.h"
#include "engine/records.h"

namespace brov::engine {

std::vector<std::uint8_t> GameTraits<GameKind::Cod2>::oob_packet(std::string_view text) {
    return make_oob_packet_cod2(text);
}

std::shared_ptr<const net::HuffmanCode> GameTraits<GameKind::Cod2>::shared_code() { return shared_huffman_code(); }

std::vector<std::uint8_t> GameTraits<GameKind::Cod4>::oob_packet(std::string_view text) {
    return make_oob_packet_cod4(text);
}

std::shared_ptr<const cod4::Cod4HuffmanCode> GameTraits<GameKind::Cod4>::shared_code() {
    return shared_huffman_code_cod4();
}

}  // namespace brov::engine
