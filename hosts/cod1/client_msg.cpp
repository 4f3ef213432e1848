#include "hosts/cod1/client_msg.h"

#include "hosts/cod1/server_state.h"

namespace brov::hosts::cod1 {

void cod1_client_packet(ServerStateCod1&, const platform::SocketAddress&, std::span<const std::uint8_t>,
                        const engine::PacketTimes&) {}

std::optional<DecodedClientMessageCod1> decode_client_message_cod1(const ServerStateCod1&, const ClientSlotCod1&,
                                                                   const net::NetchanPacket&) {
    return std::nullopt;
}

std::uint32_t usercmd_key_cod1(const ServerStateCod1&, const ClientSlotCod1&, const net::NetchanPacket&) { return 0; }

bool check_unpure_client_cod1(ServerStateCod1&, std::size_t) { return true; }

void handle_usercmds_cod1(ServerStateCod1&, std::size_t, std::span<const world::UserCmdCod1>,
                          std::optional<std::int32_t>) {}

bool execute_client_commands_cod1(ServerStateCod1&, std::size_t, std::int32_t, std::string_view) { return true; }

}  // namespace brov::hosts::cod1
