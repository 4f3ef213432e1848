#include "hosts/cod1/client_msg.h"

#include "base/internal_error.h"
#include "base/log.h"
#include "cod1/net/client_message.h"
#include "cod1/net/usercmd.h"
#include "hosts/cod1/client.h"
#include "hosts/cod1/server_state.h"

namespace brov::hosts::cod1 {

namespace {

constexpr unsigned OP_MOVE = 0;
constexpr unsigned OP_MOVE_NO_DELTA = 1;
constexpr unsigned OP_CLIENT_COMMAND = 2;
constexpr unsigned OP_EOF = 3;

std::uint32_t read_u32_le(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

// The client scrambles with the server command it acknowledges, so the
// netchan needs that command's text before it can read the datagram.
void set_key_text(ClientSlotCod1& slot, std::span<const std::uint8_t> datagram) {
    if (datagram.size() < net::NETCHAN_CLIENT_HEADER) return;
    const auto ack = static_cast<std::int32_t>(read_u32_le(datagram, 11));
    std::vector<std::string>& texts = slot.netchan.reliable_commands;
    texts[static_cast<std::uint32_t>(ack) & (texts.size() - 1)] = slot.ring.text(ack);
}

bool acknowledge_in_range(const ClientSlotCod1& slot, std::int32_t message_acknowledge) {
    return message_acknowledge >= 0 && message_acknowledge < slot.netchan.outgoing_sequence;
}

bool reliable_acknowledge_in_range(const ClientSlotCod1& slot, std::int32_t reliable_acknowledge) {
    return std::int64_t{slot.ring.sequence} - reliable_acknowledge < engine::RING_SIZE_COD1;
}

// The packet's sequence taken as the newest: what was lost in between is
// counted.
void accept_sequence(ClientSlotCod1& slot, std::int32_t sequence) {
    slot.netchan.dropped_packets =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(sequence) -
                                  static_cast<std::uint32_t>(slot.netchan.incoming_sequence) - 1u);
    slot.netchan.incoming_sequence = sequence;
}

void update_bookkeeping(ServerStateCod1& server, ClientSlotCod1& slot, const net::NetchanPacket& packet,
                        const engine::PacketTimes& times) {
    accept_sequence(slot, packet.sequence);
    slot.last_packet_instant = times.arrival;
    slot.last_packet_time = server.server_time;
    slot.message_acknowledge = packet.message_acknowledge;
    slot.ring.acknowledge = packet.reliable_acknowledge;
}

ClientSlotCod1* live_slot(ServerStateCod1& server, std::size_t index) {
    std::optional<ClientSlotCod1>& slot = brov::at(server.slots, index);
    return slot ? &*slot : nullptr;
}

bool server_pure(const ServerStateCod1& server) { return server.paks.pure != 0; }

template <typename Slots>
std::optional<std::size_t> find_client(const Slots& slots, const platform::SocketAddress& from,
                                       std::uint16_t qport) {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const std::optional<ClientSlotCod1>& slot = slots[i];
        if (slot && !slot->is_bot && slot->address.same_ip(from) && slot->qport == qport) return i;
    }
    return std::nullopt;
}

// A dropped client's datagrams carry its acknowledges for the last message;
// its last packet time stays, so the zombie is freed on time.
void zombie_packet(ServerStateCod1& server, const platform::SocketAddress& from,
                   std::span<const std::uint8_t> datagram, std::uint16_t qport) {
    const std::optional<std::size_t> index = find_client(server.zombies, from, qport);
    if (!index) {
        log::debug(CLIENT_MSG_TARGET, "{}: netchan packet from no client (qport {})", from.text(), qport);
        return;
    }
    ClientSlotCod1& zombie = *server.zombies[*index];
    set_key_text(zombie, datagram);
    const std::optional<net::NetchanPacket> packet = net::netchan_receive(zombie.netchan, datagram);
    if (!packet) return;
    if (acknowledge_in_range(zombie, packet->message_acknowledge))
        zombie.message_acknowledge = packet->message_acknowledge;
    zombie.ring.acknowledge = reliable_acknowledge_in_range(zombie, packet->reliable_acknowledge)
                                  ? packet->reliable_acknowledge
                                  : zombie.ring.sequence;
}

// Runs the message's operations in order; stops once the client is gone.
void run_operations(ServerStateCod1& server, std::size_t index, DecodedClientMessageCod1& message) {
    bool unpure_checked = false;
    for (ClientMessageOpCod1& op : message.ops) {
        if (auto* command = std::get_if<ClientCommandOpCod1>(&op)) {
            if (!execute_client_commands_cod1(server, index, command->sequence, command->text)) return;
            continue;
        }
        MoveBatchCod1& batch = std::get<MoveBatchCod1>(op);
        if (!unpure_checked) {
            unpure_checked = true;
            if (!check_unpure_client_cod1(server, index)) return;
        }
        ClientSlotCod1* slot = live_slot(server, index);
        if (slot == nullptr) return;
        slot->delta_message = batch.delta_allowed ? slot->message_acknowledge : -1;
        handle_usercmds_cod1(server, index, batch.usercmds);
    }
    if (!unpure_checked) check_unpure_client_cod1(server, index);
}

}  // namespace

void cod1_client_packet(ServerStateCod1& server, const platform::SocketAddress& from,
                        std::span<const std::uint8_t> datagram, const engine::PacketTimes& times) {
    if (datagram.size() <= 5) {
        log::debug(CLIENT_MSG_TARGET, "{}: netchan packet too short ({} bytes)", from.text(),
                   datagram.size());
        return;
    }
    const auto qport = static_cast<std::uint16_t>(datagram[4] | datagram[5] << 8);
    const std::optional<std::size_t> found = find_client(server.slots, from, qport);
    if (!found) {
        zombie_packet(server, from, datagram, qport);
        return;
    }
    const std::size_t index = *found;
    ClientSlotCod1& slot = *server.slots[index];
    set_key_text(slot, datagram);
    const std::optional<net::NetchanPacket> packet = net::netchan_receive(slot.netchan, datagram);
    if (!packet) return;

    if (!acknowledge_in_range(slot, packet->message_acknowledge)) {
        log::debug(CLIENT_MSG_TARGET, "client {}: messageAcknowledge {} out of range", index,
                   packet->message_acknowledge);
        return;
    }
    if (!reliable_acknowledge_in_range(slot, packet->reliable_acknowledge)) {
        log::debug(CLIENT_MSG_TARGET, "client {}: reliableAcknowledge {} out of range", index,
                   packet->reliable_acknowledge);
        slot.ring.acknowledge = slot.ring.sequence;
        const std::uint32_t gap = static_cast<std::uint32_t>(packet->sequence) -
                                  static_cast<std::uint32_t>(slot.netchan.incoming_sequence);
        if (gap <= 32) accept_sequence(slot, packet->sequence);
        return;
    }
    const std::uint8_t difference = packet->server_id ^ server.serverinfo_id;
    if ((difference & 0xF0) != 0) {
        // Still on an earlier level: it needs the current gamestate, once
        // it acknowledges a message sent after the last one.
        if (packet->message_acknowledge > slot.gamestate_message) {
            update_bookkeeping(server, slot, *packet, times);
            send_gamestate_cod1(server, index);
        }
        return;
    }
    if (difference != 0) {
        // A map restart the client has not seen yet: it enters the restarted
        // game without a usercmd.
        if (slot.state == CS_PRIMED) {
            update_bookkeeping(server, slot, *packet, times);
            client_enter_world_cod1(server, index, std::nullopt);
        }
        return;
    }

    std::optional<DecodedClientMessageCod1> message = decode_client_message_cod1(server, slot, *packet);
    if (!message) {
        log::debug(CLIENT_MSG_TARGET, "client {}: message from {} does not decode", index, from.text());
        return;
    }
    slot.last_usercmd = message->last_usercmd;
    update_bookkeeping(server, slot, *packet, times);
    slot.address = from;
    ++server.packet_count;
    run_operations(server, index, *message);
}

std::uint32_t usercmd_key_cod1(const ServerStateCod1& server, const ClientSlotCod1& slot,
                               const net::NetchanPacket& packet) {
    return server.checksum_feed ^ static_cast<std::uint32_t>(packet.message_acknowledge) ^
           brov::cod1::hash_command_key(slot.ring.text(packet.reliable_acknowledge),
                                        brov::cod1::COMMAND_KEY_CHARS);
}

std::optional<DecodedClientMessageCod1> decode_client_message_cod1(const ServerStateCod1& server,
                                                                   const ClientSlotCod1& slot,
                                                                   const net::NetchanPacket& packet) {
    const auto* code = std::get_if<std::shared_ptr<const net::HuffmanCode>>(&server.engine.huffman);
    if (code == nullptr || *code == nullptr) internal_error("a CoD1 record without its message code");
    brov::cod1::ClientMessageCod1 opened = brov::cod1::open_client_message_cod1(packet.payload, **code);
    net::MsgReader& reader = opened.reader();
    const std::uint32_t key = usercmd_key_cod1(server, slot, packet);

    DecodedClientMessageCod1 out;
    out.last_usercmd = slot.last_usercmd;
    while (true) {
        const std::uint32_t op = net::read_msg_bits(reader, 2);
        if (reader.overflowed()) return std::nullopt;
        switch (op) {
            case OP_CLIENT_COMMAND: {
                const auto sequence = static_cast<std::int32_t>(net::msg_read_long(reader));
                std::string text = brov::cod1::msg_read_string_cod1(reader);
                if (reader.overflowed() || out.ops.size() >= CLIENT_MESSAGE_OPS_LIMIT) return std::nullopt;
                out.ops.emplace_back(ClientCommandOpCod1{sequence, std::move(text)});
                break;
            }
            case OP_MOVE:
            case OP_MOVE_NO_DELTA: {
                const std::uint8_t count = net::msg_read_byte(reader);
                if (reader.overflowed() || count == 0 || count > MOVE_BATCH_LIMIT) return std::nullopt;
                MoveBatchCod1 batch;
                batch.delta_allowed = op == OP_MOVE;
                batch.usercmds.reserve(count);
                for (std::uint8_t i = 0; i < count; ++i) {
                    Result<world::UserCmdCod1> cmd =
                        brov::cod1::decode_usercmds_cod1(reader, *server.profile, key, out.last_usercmd);
                    if (!cmd) {
                        log::debug(CLIENT_MSG_TARGET, "usercmd not parsed: {}", cmd.error().message());
                        return std::nullopt;
                    }
                    out.last_usercmd = *cmd;
                    batch.usercmds.push_back(*cmd);
                }
                out.ops.emplace_back(std::move(batch));
                break;
            }
            case OP_EOF:
                return out;
            default:
                internal_error("a two-bit client op past 3");
        }
    }
}

bool check_unpure_client_cod1(ServerStateCod1& server, std::size_t index) {
    ClientSlotCod1* slot = live_slot(server, index);
    if (!server_pure(server) || slot == nullptr || slot->pure_state != 2) return true;
    if (!slot->is_bot) {
        slot->state = CS_ACTIVE;
        slot->frame_times[static_cast<std::uint32_t>(slot->netchan.outgoing_sequence) % FRAME_TIMES_COD1] =
            FrameTimeCod1{server.server_time, -1};
        // The client's last message (its pending commands and a snapshot
        // without delta) comes with the client message writer.
    }
    drop_client_cod1(server, index, "EXE_UNPURECLIENTDETECTED");
    return false;
}

void handle_usercmds_cod1(ServerStateCod1& server, std::size_t index,
                          std::span<const world::UserCmdCod1> usercmds) {
    ClientSlotCod1* slot = live_slot(server, index);
    if (slot == nullptr || usercmds.empty()) return;
    if (slot->state == CS_PRIMED) client_enter_world_cod1(server, index, usercmds.front());
    if (server_pure(server) && !slot->is_bot && slot->pure_state == 0) {
        drop_client_cod1(server, index, "EXE_CANNOTVALIDATEPURECLIENT");
        return;
    }
    // The ping sample: a datagram that waited behind the last send counts
    // at the snapshot time it answers.
    slot->frame_times[static_cast<std::uint32_t>(slot->message_acknowledge) % FRAME_TIMES_COD1].acknowledged =
        server.late_packet_time.value_or(server_time_cod1(server));
    for (const world::UserCmdCod1& cmd : usercmds)
        slot->usercmds.push_back(QueuedUserCmdCod1{cmd, server.packet_count});
    while (slot->usercmds.size() > CLIENT_QUEUE_LIMIT_COD1) slot->usercmds.pop_front();
}

bool execute_client_commands_cod1(ServerStateCod1&, std::size_t, std::int32_t, std::string_view) {
    return true;
}

}  // namespace brov::hosts::cod1
