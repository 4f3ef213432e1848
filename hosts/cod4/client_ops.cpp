/*
 * Turns a client's packet into actions on the host. handle_client_packet_cod4 finds the slot,
 * decodes the payload into a list of items while the connection is still as the packet found it,
 * accepts the packet, and then acts by connection state and server id. Items of the running level
 * run in order, moves through run_client_moves_cod4 and texts through execute_client_command_cod4.
 * Either can drop the client, so the slot is checked again before the next item. Packets of
 * another level have only their leading commands read.
 */
#include "hosts/cod4/client_ops.h"

#include <bit>
#include <optional>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "cod1/net/client_message.h"
#include "cod4/net/huffman.h"
#include "engine/clients.h"
#include "engine/game_traits.h"
#include "engine/gamestate.h"
#include "engine/oob.h"
#include "game/builtins/client.h"
#include "game/cod4/client_record.h"
#include "game/cod4/client_think.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove_wire.h"
#include "game/host/level_state.h"
#include "hosts/cod4/client_msg.h"
#include "hosts/cod4/client_reliable.h"
#include "hosts/cod4/drop.h"
#include "hosts/cod4/host.h"
#include "net/codec.h"
#include "net/msg.h"
#include "platform/tick_trace.h"

namespace brov::hosts::cod4 {

namespace {

using brov::cod4::Cod4UserCmd;
using brov::cod4::usercmd_angle_cod4;

// The two move ops carry the same data and differ in whether the acknowledged message may serve as
// the delta base. Three bits also allow 4 to 7, which are refused.
constexpr std::uint32_t OP_MOVE_COD4 = 0;
constexpr std::uint32_t OP_MOVE_NO_DELTA_COD4 = 1;
constexpr std::uint32_t OP_CLIENT_COMMAND_COD4 = 2;
constexpr std::uint32_t OP_END_COD4 = 3;
constexpr std::int32_t OP_BITS_COD4 = 3;
// In milliseconds: how far a usercmd may lie ahead of the server time.
constexpr std::uint32_t MOVE_LIMIT_TIME_COD4 = 19999;

// Bytes up to a zero byte, at most 1023 kept and the rest skipped; the end of
// the data without one sets the reader's overflow flag.
std::string read_client_string_cod4(net::MsgReader& reader) {
    std::string text;
    for (;;) {
        const std::uint8_t c = net::msg_read_byte(reader);
        if (reader.overflowed() || c == 0) break;
        // Bytes beyond the limit are still read, because stopping early would leave the rest of
        // the string to be taken for the next op.
        if (text.size() < CLIENT_STRING_MAX_COD4) text.push_back(static_cast<char>(c));
    }
    return text;
}

// Op 2 after its op code; none when it ran past the end.
std::optional<CommandItemCod4> read_command_item_cod4(net::MsgReader& reader) {
    CommandItemCod4 item;
    item.sequence = static_cast<std::int32_t>(net::msg_read_long(reader));
    item.text = read_client_string_cod4(reader);
    // A half-read command is thrown away; both readers treat this as the end of the data.
    if (reader.overflowed()) return std::nullopt;
    return item;
}

// An index outside the state reads as 0. The word is reinterpreted as a float, not converted.
float slot_float_cod4(const brov::cod4::PlayerStateSlots& ps, std::size_t index) {
    return std::bit_cast<float>(index < ps.size() ? ps[index] : 0u);
}

std::uint32_t slot_word_cod4(const brov::cod4::PlayerStateSlots& ps, std::size_t index) {
    return index < ps.size() ? ps[index] : 0u;
}

// The game-side player state of the slot, when a level runs and it has one.
const brov::cod4::PlayerStateSlots* game_player_slots_cod4(const Cod4Host& host, std::size_t slot) {
    if (!host.running_level) return nullptr;
    const brov::game::cod4::HostState& state = brov::game::cod4::cod4_host_state(*host.running_level->state);
    if (slot >= state.client_records.size() || !state.client_records[slot].player) return nullptr;
    // Points into the running level's record, so use it at once and do not keep it across anything
    // that may change the level or its clients.
    return &state.client_records[slot].player->ps;
}

void drop_cod4(Cod4Host& host, std::size_t slot, std::string_view reason) {
    drop_client_cod4(host, host.table, host.drop_side(), slot, reason);
}

// Asked again after each step that may have dropped the client.
bool slot_connected_cod4(const Cod4Host& host, std::size_t slot) {
    const engine::ClientConn& conn = brov::at(host.engine.clients, slot);
    return conn.in_use && conn.state != engine::ConnState::Dropped;
}

void send_gamestate_to_cod4(Cod4Host& host, std::size_t slot) {
    engine::GamestateSource source;
    source.baselines_cod4 = host.baselines;
    source.checksum_feed = static_cast<std::int32_t>(host.checksum_feed);
    engine::send_gamestate_cod4(host, host.table, slot, source);
}

// The message in `room`, which the caller keeps on its stack: one comes from
// every client every frame, and none needs an allocation.
std::span<const std::uint8_t> decode_payload_cod4(const Cod4Host& host, std::span<const std::uint8_t> payload,
                                                  net::HuffmanRoom& room) {
    const auto* code = engine::message_code<GameKind::Cod4>(host.engine.huffman);
    if (!code) internal_error(engine::GameTraits<GameKind::Cod4>::NO_CODE);
    // The result lies in `room`, so it must not be used after the caller's room is gone.
    return brov::cod4::huffman_decode_cod4_into(*code, payload, room);
}

// The primed client that a move, or a packet from before a restart of this
// level, lets into the world.
void enter_world_cod4(Cod4Host& host, std::size_t slot) {
    engine::ClientConn& conn = brov::at(host.engine.clients, slot);
    // Does nothing for any other state, which lets every accepted move call it: only the first one
    // has an effect.
    if (conn.state != engine::ConnState::Primed) return;
    conn.state = engine::ConnState::Active;
    log::info(COD4_TARGET, "cod4: client {} entered the world", slot);
    if (host.running_level) {
        brov::game::cod4::reset_client_for_spawn_cod4(*host.running_level, static_cast<std::uint32_t>(slot));
    }
}

// The decoded items of a current message; none when it is rejected.
std::optional<std::vector<ClientOpCod4>> decode_current_cod4(Cod4Host& host, std::size_t slot,
                                                             std::span<const std::uint8_t> payload,
                                                             std::int32_t message_acknowledge,
                                                             std::int32_t reliable_acknowledge) {
    const std::uint32_t key = usercmd_key_cod4(host, slot, message_acknowledge, reliable_acknowledge);
    net::HuffmanRoom room;
    const std::span<const std::uint8_t> message = decode_payload_cod4(host, payload, room);
    const brov::cod4::PlayerStateSlots* ps = game_player_slots_cod4(host, slot);
    // The first usercmd is coded as a difference from the player's current state; without a
    // game-side player the base is an all-default command.
    const Cod4UserCmd base = ps ? usercmd_base_from_ps_cod4(*ps) : Cod4UserCmd{};
    Result<std::vector<ClientOpCod4>> items = read_client_ops_cod4(message, key, base);
    if (!items) {
        log::debug(COD4_TARGET, "cod4: client {}: {:#}", slot, items.error());
        return std::nullopt;
    }
    std::size_t commands = 0;
    for (const ClientOpCod4& item : *items) commands += std::holds_alternative<CommandItemCod4>(item) ? 1 : 0;
    // Counted before anything runs, so a message with too many commands is refused whole and not
    // partly executed.
    if (commands > MAX_MESSAGE_COMMANDS_COD4) {
        log::debug(COD4_TARGET, "cod4: client {}: more than {} commands in a message", slot,
                   MAX_MESSAGE_COMMANDS_COD4);
        return std::nullopt;
    }
    // read_client_ops_cod4 returns what it has when the data ends early, so a missing end mark is
    // how a cut-off message shows here.
    if (items->empty() || !std::holds_alternative<EndMarkCod4>(items->back())) {
        log::debug(COD4_TARGET, "cod4: client {}: message short of clc_EOF", slot);
        return std::nullopt;
    }
    return std::move(*items);
}

// A message for another level: only its leading `userinfo` and `disconnect`
// act, then the gamestate goes again when the client saw a newer message.
void answer_other_level_cod4(Cod4Host& host, std::size_t slot, std::span<const std::uint8_t> payload,
                             std::int32_t message_acknowledge) {
    net::HuffmanRoom room;
    const std::span<const std::uint8_t> message = decode_payload_cod4(host, payload, room);
    const std::vector<CommandItemCod4> commands = read_leading_commands_cod4(message);
    // Leaves without running any command and without sending the gamestate again.
    if (commands.size() > MAX_MESSAGE_COMMANDS_COD4) return;
    for (const CommandItemCod4& command : commands) {
        // A false answer ends the run; the commands after it are not tried.
        if (!execute_client_command_cod4(host, slot, command.sequence, command.text, true)) break;
    }
    // A "disconnect" among the commands may just have ended this client.
    if (!slot_connected_cod4(host, slot)) return;
    // The client has seen a message after the gamestate and still names another level. With the
    // gamestate in message 40, an acknowledgement of 40 waits and 41 sends it again.
    if (brov::at(host.table.slots, slot).gamestate_message < message_acknowledge) send_gamestate_to_cod4(host, slot);
}

}  // namespace

Result<std::vector<ClientOpCod4>> read_client_ops_cod4(std::span<const std::uint8_t> payload, std::uint32_t key,
                                                       const Cod4UserCmd& base) {
    net::MsgReader reader(payload);
    std::vector<ClientOpCod4> items;
    for (;;) {
        const std::uint32_t op = net::read_msg_bits(reader, OP_BITS_COD4);
        // Running out of data is not an error at this point; the caller notices the missing end
        // mark.
        if (reader.overflowed()) return items;
        if (op == OP_MOVE_COD4 || op == OP_MOVE_NO_DELTA_COD4) {
            MoveItemCod4 move;
            move.delta = op == OP_MOVE_COD4;
            // One byte, so the reservation is at most 255 commands whatever the client sends.
            const std::uint8_t count = net::msg_read_byte(reader);
            move.cmds.reserve(count);
            // Each usercmd is decoded against the one before it, and each new move op starts again
            // from `base`. One wrong base or key therefore spoils the rest of the move.
            Cod4UserCmd previous = base;
            // Stops at the end of the data, so a large count in a short message costs little.
            for (std::uint8_t i = 0; i < count && !reader.overflowed(); ++i) {
                previous = brov::cod4::decode_usercmd_cod4(reader, key, previous).cmd;
                move.cmds.push_back(previous);
            }
            // The four words follow the usercmds even when the count is 0 and have to be read to
            // reach the next op.
            for (std::uint32_t& word : move.words) word = net::msg_read_long(reader);
            if (reader.overflowed()) return Error("move ran past the message");
            items.emplace_back(std::move(move));
        } else if (op == OP_CLIENT_COMMAND_COD4) {
            std::optional<CommandItemCod4> command = read_command_item_cod4(reader);
            if (!command) return items;
            items.emplace_back(std::move(*command));
        } else if (op == OP_END_COD4) {
            items.emplace_back(EndMarkCod4{});
            return items;
        } else {
            // The length of an unknown op is not known, so nothing behind it can be read.
            return Error(fmt::format("client op {}", op));
        }
    }
}

std::vector<CommandItemCod4> read_leading_commands_cod4(std::span<const std::uint8_t> payload) {
    net::MsgReader reader(payload);
    std::vector<CommandItemCod4> commands;
    for (;;) {
        const std::uint32_t op = net::read_msg_bits(reader, OP_BITS_COD4);
        // Stops at the first op that is not a command. Commands are read without the usercmd key,
        // which is what makes this possible for a message from another level.
        if (reader.overflowed() || op != OP_CLIENT_COMMAND_COD4) return commands;
        std::optional<CommandItemCod4> command = read_command_item_cod4(reader);
        if (!command) return commands;
        commands.push_back(std::move(*command));
    }
}

// The base has to agree with the one the client coded against, or the differences give wrong
// commands. Command time and third angle keep their defaults.
Cod4UserCmd usercmd_base_from_ps_cod4(const brov::cod4::PlayerStateSlots& ps) {
    using brov::game::cod4::ps_slot_cod4;
    Cod4UserCmd cmd;
    for (std::size_t axis = 0; axis < 2; ++axis) {
        constexpr std::array<std::size_t, 2> VIEW{ps_slot_cod4("viewangles[0]"), ps_slot_cod4("viewangles[1]")};
        constexpr std::array<std::size_t, 2> DELTA{ps_slot_cod4("delta_angles[0]"),
                                                   ps_slot_cod4("delta_angles[1]")};
        cmd.angles[axis] = usercmd_angle_cod4(slot_float_cod4(ps, VIEW[axis]), slot_float_cod4(ps, DELTA[axis]));
    }
    // Only the low eight bits are kept: a slot value of 300 becomes 44.
    cmd.field5 = static_cast<std::uint8_t>(slot_word_cod4(ps, ps_slot_cod4("weapon")));
    cmd.field6 = static_cast<std::uint8_t>(slot_word_cod4(ps, ps_slot_cod4("offHandIndex")));
    // Without this flag the buttons stay at their default, whatever the other slots say.
    if ((slot_word_cod4(ps, ps_slot_cod4("otherFlags")) & 4u) != 0) {
        const std::uint32_t e_flags = slot_word_cod4(ps, ps_slot_cod4("eFlags"));
        std::uint32_t buttons = 0;
        // The first flag wins when both are set: eFlags 12 gives 0x100 and not 0x300.
        if ((e_flags & 8u) != 0) {
            buttons |= 0x100;
        } else if ((e_flags & 4u) != 0) {
            buttons |= 0x200;
        }
        const float lean = slot_float_cod4(ps, ps_slot_cod4("leanf"));
        // The sign picks the button and 0 sets neither. eFlags 4 with a lean of -0.5 gives 0x200 |
        // 0x40 = 0x240.
        if (lean > 0.0f) {
            buttons |= 0x80;
        } else if (lean < 0.0f) {
            buttons |= 0x40;
        }
        if (slot_float_cod4(ps, ps_slot_cod4("fWeaponPosFrac")) != 0.0f) buttons |= 0x800;
        if ((slot_word_cod4(ps, ps_slot_cod4("pm_flags")) & 0x8000u) != 0) buttons |= 0x2;
        cmd.buttons = buttons;
    }
    return cmd;
}

std::uint32_t usercmd_key_cod4(const Cod4Host& host, std::size_t slot, std::int32_t message_acknowledge,
                               std::int32_t reliable_acknowledge) {
    const engine::ClientNet& net = brov::at(host.table.slots, slot);
    // Looks up the server command the client says it received last. It is hashed as Latin-1
    // because that is how the text went over the wire; another encoding would change the key for
    // any character outside ASCII.
    const std::string text = encode_latin1(net.ring.text(reliable_acknowledge));
    // Client and server each form this key, so a difference in any of the three parts makes the
    // moves decode to nonsense.
    return host.checksum_feed ^ static_cast<std::uint32_t>(message_acknowledge) ^
           brov::cod1::hash_command_key(text, brov::cod1::COMMAND_KEY_CHARS);
}

void handle_client_packet_cod4(Cod4Host& host, const platform::SocketAddress& from,
                               std::span<const std::uint8_t> bytes) {
    const engine::ClientPacketOutcome outcome = engine::find_client_receive_cod4(host, host.table, from, bytes);
    if (outcome.kind != engine::PacketKind::Accepted) return;
    const std::size_t slot = outcome.slot;
    const net::NetchanPacket& packet = outcome.packet;
    // The state on arrival, kept in a copy because accepting the packet below may change the
    // connection. The branches further down go by this copy.
    const engine::ConnState state = brov::at(host.engine.clients, slot).state;
    const bool playing = state == engine::ConnState::Primed || state == engine::ConnState::Active;
    // The packet carries one byte of the id, so the comparison uses the low eight bits: id 300
    // compares as 44.
    const auto current_id = static_cast<std::uint8_t>(host.engine.server_id);
    const bool same_id = packet.server_id == current_id;
    std::optional<std::vector<ClientOpCod4>> items;
    if (same_id && playing) {
        // Decoded before the packet is accepted, so the key comes from the ring and the
        // acknowledgements as they stood on arrival.
        items = decode_current_cod4(host, slot, packet.payload, packet.message_acknowledge,
                                    packet.reliable_acknowledge);
    }

    engine::accept_client_packet(host, host.table, outcome, from);
    engine::ClientConn& conn = host.engine.clients[slot];
    // A dropped client's time stays as it is, so its packets do not make it look alive.
    if (conn.state != engine::ConnState::Dropped) conn.last_packet_time = host.server_time;

    if (state == engine::ConnState::Connecting) {
        const std::uint8_t stats = host.slots[slot].stats_flags;
        // No stats yet means asking again with every packet; a partial set gets no answer here,
        // and a complete one brings the gamestate.
        if (stats == 0) {
            const std::vector<std::uint8_t> request = engine::make_oob_packet_cod4("requeststats\n");
            host.outgoing.push_back(engine::OutgoingPacket{from, request});
        } else if (stats == STATS_COMPLETE_COD4) {
            send_gamestate_to_cod4(host, slot);
        }
        return;
    }
    if (!playing) return;
    if (same_id) {
        // A rejected message runs none of its items, though the packet has already been accepted
        // and counted as a sign of life.
        if (!items) return;
        for (const ClientOpCod4& item : *items) {
            if (const auto* move = std::get_if<MoveItemCod4>(&item)) {
                run_client_moves_cod4(host, slot, packet.message_acknowledge, move->delta, move->cmds, move->words);
                // The move may have dropped the client, and the items left must not run for a slot
                // that is no longer connected.
                if (!slot_connected_cod4(host, slot)) return;
            } else if (const auto* command = std::get_if<CommandItemCod4>(&item)) {
                if (!execute_client_command_cod4(host, slot, command->sequence, command->text, false)) return;
            }
        }
        return;
    }
    // Ids that differ only in the low four bits belong to the same level before and after a
    // restart. 0x51 against 0x53 enters the world; 0x61 against 0x53 differs in the high bits and
    // is answered as another level.
    if (((packet.server_id ^ current_id) & 0xF0u) == 0) {
        enter_world_cod4(host, slot);
        return;
    }
    answer_other_level_cod4(host, slot, packet.payload, packet.message_acknowledge);
}

// Passes the packet straight on; the packet times are not used.
void ServedPacketHandlersCod4::client_packet(Cod4Host& host, const platform::SocketAddress& from,
                                             std::span<const std::uint8_t> bytes,
                                             const engine::PacketTimes&) {
    handle_client_packet_cod4(host, from, bytes);
}

void run_client_moves_cod4(Cod4Host& host, std::size_t slot, std::int32_t message_acknowledge, bool delta,
                           std::span<const Cod4UserCmd> cmds, const std::array<std::uint32_t, 4>& words) {
    platform::tick_trace("SV_UserMove slot {}", slot);
    const std::int32_t pure = parse_int_lenient(cvar_string_cod4(host, "sv_pure"));
    engine::ClientNet& net = brov::at(host.table.slots, slot);
    // Set before the count is checked, so even a move without usable commands changes the base of
    // the next snapshots. -1 asks for one without a base.
    net.delta_message = delta ? message_acknowledge : -1;
    if (cmds.empty() || cmds.size() > MAX_MOVE_COMMANDS_COD4) return;
    Cod4Slot& cod4 = brov::at(host.slots, slot);
    // Kept for the next snapshot, where client_archive_flag_cod4 compares them with the player
    // state.
    cod4.move_words = words;
    // A negative number belongs to no sent message. The index matches the one under which the
    // sender opened the sample.
    if (message_acknowledge >= 0) {
        net.ping_samples[static_cast<std::uint32_t>(message_acknowledge) % engine::PING_SAMPLES].acknowledged =
            host.server_time;
    }
    // Comes before the pure check, so a client that fails the check has already entered the world
    // when it is dropped.
    enter_world_cod4(host, slot);
    if (pure != 0) {
        if (net.pure_state == engine::PureState::Failed) {
            drop_cod4(host, slot, "EXE_UNPURECLIENTDETECTED");
            return;
        }
        // An answer still outstanding when the moves begin is treated like a failure, only with
        // another reason text.
        if (net.pure_state == engine::PureState::Pending) {
            drop_cod4(host, slot, "EXE_CANNOTVALIDATEPURECLIENT");
            return;
        }
    }
    // The newest time the message may contain; a usercmd in the middle with a later time is out of
    // order and skipped.
    const std::int32_t last = cmds.back().server_time;
    for (const Cod4UserCmd& cmd : cmds) {
        // Running an earlier usercmd can free the slot.
        if (!brov::at(host.engine.clients, slot).in_use) break;
        // Subtracted as unsigned because the client chooses the time, and a signed subtraction
        // could overflow. At server time 50000, a usercmd at 69999 is 19999 ahead and runs, while
        // 70000 is skipped.
        const auto ahead = static_cast<std::int32_t>(static_cast<std::uint32_t>(cmd.server_time) -
                                                     static_cast<std::uint32_t>(host.server_time));
        if (cmd.server_time > last || ahead > static_cast<std::int32_t>(MOVE_LIMIT_TIME_COD4) ||
            cmd.server_time <= cod4.last_usercmd_time) {
            continue;
        }
        // Makes repeated usercmds harmless: with 150 already run, a move holding 100, 150 and 200
        // runs 200 alone. The time also advances while no level runs.
        cod4.last_usercmd_time = cmd.server_time;
        if (!host.running_level) continue;
        brov::game::script::Level& level = *host.running_level;
        const auto client = static_cast<std::uint32_t>(slot);
        const brov::game::cod4::InactivityCod4 answer = brov::game::cod4::inactivity_check_cod4(level, client, cmd);
        if (answer == brov::game::cod4::InactivityCod4::Drop) {
            drop_cod4(host, slot, "GAME_DROPPEDFORINACTIVITY");
            return;
        }
        if (answer == brov::game::cod4::InactivityCod4::Warn) {
            // A warning does not stop the usercmd; it still runs below.
            brov::game::builtins::queue_client_command(*level.state, client, "c \"GAME_INACTIVEDROPWARNING\"");
        }
        brov::game::cod4::client_think_cod4(level, client, cmd);
    }
    // Once after the whole move, so that the server commands its usercmds queued go out together
    // and in order.
    host.flush_game_commands_cod4();
}

}  // namespace brov::hosts::cod4
