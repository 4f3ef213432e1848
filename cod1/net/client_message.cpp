/*
 * Turns a client's datagram payload into a readable message, and supplies the string rule and
 * command hash used on its contents.
 */
#include "cod1/net/client_message.h"

namespace brov::cod1 {

std::uint32_t hash_command_key(std::string_view text, std::size_t max_chars) {
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < text.size() && i < max_chars; ++i) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (c == 0) break;
        h += std::uint32_t{c} * static_cast<std::uint32_t>(i + 119);
    }
    return h ^ (h >> 10) ^ (h >> 20);
}

ClientMessageCod1 open_client_message_cod1(std::span<const std::uint8_t> payload, const net::HuffmanCode& code) {
    return ClientMessageCod1(net::huffman_decode_buffer(code, payload));
}

std::string msg_read_string_cod1(net::MsgReader& reader) {
    std::string text;
    while (!reader.overflowed() && text.size() < CLIENT_STRING_MAX) {
        const std::uint8_t b = net::msg_read_byte(reader);
        // Reading past the end shows only after the call, so the flag is tested again before the
        // byte is stored; otherwise a byte that was never sent would end the text.
        if (reader.overflowed() || b == 0) break;
        text.push_back(b == 146 ? '\'' : b >= 0x80 ? '.' : static_cast<char>(b));
    }
    return text;
}

}  // namespace brov::cod1
