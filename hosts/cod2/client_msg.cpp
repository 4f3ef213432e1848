#include "hosts/cod2/client_msg.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <vector>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "cod1/net/client_message.h"
#include "engine/clients.h"
#include "engine/cvars.h"
#include "engine/game_traits.h"
#include "engine/gamestate.h"
#include "hosts/cod2/client_commands.h"
#include "hosts/cod2/clients.h"
#include "hosts/cod2/host.h"
#include "hosts/cod2/snapshots.h"
#include "net/codec.h"
#include "net/huffman.h"
#include "platform/tick_trace.h"
#include "world/entity_numbers.h"

namespace brov::hosts::cod2 {

bool cod2_game_commands_waiting(const Cod2Rules& game) {
    return !game.configstrings.changes.empty() || !game.configstrings.change_sequences.empty() ||
           !game.queued_commands.empty() || !game.queued_console.empty();
}

bool cod2_pure_check_on_fresh(const CvarStore& cvars) {
    const Cvar* pure = cvar_find(cvars, "sv_pure");
    return !(pure && pure->value == "0");
}

namespace {

using brov::cod2::Cod2PlayerState;
using brov::cod2::Cod2UserCmd;

constexpr std::uint32_t OP_MOVE = 0;
constexpr std::uint32_t OP_MOVE_NO_DELTA = 1;
constexpr std::uint32_t OP_CLIENT_COMMAND = 2;
constexpr std::uint32_t OP_END = 3;
constexpr std::int32_t OP_BITS = 3;

// Every datagram asks, and the store changes seldom: the answer is kept
// with the store's revision, which no other store or state of it shares.
bool pure_check_on(const Cod2Host& host) {
    struct Kept {
        std::uint64_t revision = 0;
        bool on = true;
    };
    thread_local Kept kept;
    const std::uint64_t revision = host.cvars.revision();
    if (revision != kept.revision) {
        kept.on = cod2_pure_check_on_fresh(host.cvars);
        kept.revision = revision;
    }
    return kept.on;
}

// Room for the usercmds of one move, on the stack: a move datagram comes
// from every client every frame.
using MoveCommands = std::array<Cod2UserCmd, MAX_MOVE_COMMANDS_COD2>;

// The usercmds the trial read decoded, kept for the real read when the move
// is the message's first operation. Nothing the steps between the two reads
// do (the channel's acceptance, the pure check) touches the base or the key
// they are decoded with, so the real read would decode the same commands;
// client commands ahead of the move may, and then the move is read again.
struct TrialMove {
    std::size_t count = 0;  // 0: not kept
    MoveCommands commands;
};

// The command hash of the usercmd key: the reliable command at
// `reliable_acknowledge` as Latin-1, over at most its first 32 bytes.
std::uint32_t acknowledged_command_hash(const engine::ClientNet& net, std::int32_t reliable_acknowledge) {
    const std::string& stored = net.ring.text(reliable_acknowledge);
    // An ASCII text is its own Latin-1 form, so most keys need no copy.
    const bool ascii = std::all_of(stored.begin(), stored.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? brov::cod1::hash_command_key(stored, brov::cod1::COMMAND_KEY_CHARS)
                 : brov::cod1::hash_command_key(encode_latin1(stored), brov::cod1::COMMAND_KEY_CHARS);
}

// `cod2_usercmd_key` with the command hash kept in the slot's record: the
// trial read and the real read of a datagram, and most datagrams after
// them, key their usercmds with the same acknowledged command, which
// changes only when the client hears a new one.
std::uint32_t kept_usercmd_key(Cod2Host& host, std::size_t slot, std::int32_t message_acknowledge,
                               std::int32_t reliable_acknowledge) {
    engine::ClientNet& net = brov::at(host.table.slots, slot);
    if (net.hashed_acknowledge != reliable_acknowledge || net.hashed_revision != net.ring.revision) {
        net.acknowledged_hash = acknowledged_command_hash(net, reliable_acknowledge);
        net.hashed_acknowledge = reliable_acknowledge;
        net.hashed_revision = net.ring.revision;
    }
    return host.checksum_feed ^ static_cast<std::uint32_t>(message_acknowledge) ^ net.acknowledged_hash;
}

// Decodes `count` (at most `MAX_MOVE_COMMANDS_COD2`) usercmds against the
// slot's base into the front of `out`.
void read_usercmds(const Cod2Host& host, std::size_t slot, net::MsgReader& reader, std::size_t count,
                   std::uint32_t key, MoveCommands& out) {
    Cod2UserCmd previous = cod2_usercmd_base(host, slot);
    for (std::size_t i = 0; i < count; ++i) {
        previous = cod2_read_usercmd(reader, key, previous);
        out[i] = previous;
    }
}

// Skips a client-command operation (its sequence number and text).
void skip_client_command(net::MsgReader& reader) {
    (void)msg_read_long(reader);
    (void)read_msg_string_cod2(reader);
}

// The commands of a move read from the message: its count, then the
// usercmds; none when they do not read.
std::span<const Cod2UserCmd> read_move_commands(Cod2Host& host, std::size_t slot, net::MsgReader& reader,
                                                std::int32_t message_acknowledge, MoveCommands& room) {
    const std::uint8_t count = msg_read_byte(reader);
    if (reader.overflowed() || count < 1 || count > MAX_MOVE_COMMANDS_COD2) return {};
    const std::uint32_t key =
        kept_usercmd_key(host, slot, message_acknowledge, brov::at(host.table.slots, slot).ring.acknowledge);
    read_usercmds(host, slot, reader, count, key, room);
    if (reader.overflowed()) return {};
    return std::span<const Cod2UserCmd>(room.data(), count);
}

// `cod2_trial_read`, keeping the move's commands in `move` when it is the
// first operation and reads (`move.count` stays 0 otherwise); `key()` is
// the usercmd key of the move.
template <typename Key>
bool trial_read(const Cod2Host& host, std::size_t slot, net::MsgReader reader, TrialMove& move, Key&& key) {
    std::size_t commands = 0;
    for (;;) {
        const std::uint32_t op = read_msg_bits(reader, OP_BITS);
        if (reader.overflowed()) return false;
        if (op == OP_CLIENT_COMMAND) {
            if (++commands > MAX_DATAGRAM_COMMANDS_COD2) return false;
            skip_client_command(reader);
            continue;
        }
        if (op == OP_MOVE || op == OP_MOVE_NO_DELTA) {
            const std::uint8_t count = msg_read_byte(reader);
            if (reader.overflowed() || count < 1 || count > MAX_MOVE_COMMANDS_COD2) return false;
            read_usercmds(host, slot, reader, count, key(), move.commands);
            if (reader.overflowed()) return false;
            if (commands == 0) move.count = count;
            return true;
        }
        return op == OP_END;
    }
}

// The move with the pure check's setting already read, so a datagram looks
// the cvar up once; with the trial read's commands when it kept them, else
// read from the message into `move`'s room.
void user_move(Cod2Host& host, std::size_t slot, net::MsgReader& reader, std::int32_t message_acknowledge,
               bool delta, bool pure_on, TrialMove& move) {
    platform::tick_trace("SV_UserMove slot {}", slot);
    engine::ClientNet& net = brov::at(host.table.slots, slot);
    net.delta_message = delta ? message_acknowledge : -1;
    if (reader.overflowed()) return;
    const std::span<const Cod2UserCmd> cmds =
        move.count != 0 ? std::span<const Cod2UserCmd>(move.commands.data(), move.count)
                        : read_move_commands(host, slot, reader, message_acknowledge, move.commands);
    if (cmds.empty()) return;

    if (message_acknowledge >= 0) {
        net.ping_samples[static_cast<std::uint32_t>(message_acknowledge) % engine::PING_SAMPLES].acknowledged =
            host.server_time;
    }
    engine::ClientConn& conn = host.engine.clients[slot];
    if (conn.state == engine::ConnState::Primed) {
        conn.state = engine::ConnState::Active;
        log::info(COD2_TARGET, "cod2: client {} entered the world", slot);
        if (host.game_state) host.game_state->queue_client_begin(slot);
    }
    if (pure_on && net.pure_state == engine::PureState::Pending) {
        cod2_drop_client(host, slot, "EXE_CANNOTVALIDATEPURECLIENT");
        return;
    }

    const std::int32_t last = cmds.back().server_time;
    if (host.game_state) ++host.game_state->frame_counter;
    const bool active = conn.state == engine::ConnState::Active;
    Cod2Slot& cod2 = host.slots[slot];
    for (const Cod2UserCmd& cmd : cmds) {
        if (cmd.server_time > last || cmd.server_time <= cod2.last_usercmd_time) continue;
        cod2.last_usercmd_time = cmd.server_time;
        if (!active) continue;
        if (host.game_state) {
            host.game_state->cod2_client_think(slot, cmd);
        } else {
            cod2.seed.commandTime = std::max(cod2.seed.commandTime, cmd.server_time);
        }
    }
    // Most moves queue nothing for the clients, and a flush of empty queues
    // changes nothing.
    if (host.game_state && cod2_game_commands_waiting(*host.game_state)) cod2_flush_game_commands(host);
}

// The message of a current datagram, read for real.
void read_current_message(Cod2Host& host, std::size_t slot, net::MsgReader& reader,
                          std::int32_t message_acknowledge, TrialMove& trial) {
    std::uint32_t op = read_msg_bits(reader, OP_BITS);
    // The trial read keeps a move only when nothing runs ahead of it.
    if (op == OP_CLIENT_COMMAND) trial.count = 0;
    while (op == OP_CLIENT_COMMAND) {
        const auto sequence = static_cast<std::int32_t>(msg_read_long(reader));
        const std::string text = latin1_to_utf8(read_msg_string_cod2(reader));
        if (!cod2_client_command(host, slot, sequence, text) || reader.overflowed()) return;
        op = read_msg_bits(reader, OP_BITS);
    }
    const bool pure_on = pure_check_on(host);
    if (pure_on && host.table.slots[slot].pure_state == engine::PureState::Failed) {
        cod2_drop_client(host, slot, "EXE_UNPURECLIENTDETECTED");
        cod2_send_message_now(host, slot);
        return;
    }
    if (op == OP_MOVE || op == OP_MOVE_NO_DELTA)
        user_move(host, slot, reader, message_acknowledge, op == OP_MOVE, pure_on, trial);
}

// A datagram the client sent for a server id other than the current one.
void answer_stale_message(Cod2Host& host, std::size_t slot, std::uint8_t server_id, std::int32_t message_acknowledge) {
    engine::ClientConn& conn = host.engine.clients[slot];
    const auto current = static_cast<std::uint8_t>(host.engine.server_id);
    if (((server_id ^ current) & 0xF0u) == 0) {
        // The same level, restarted since: the client need not load again.
        if (conn.state == engine::ConnState::Primed) {
            conn.state = engine::ConnState::Active;
            if (host.game_state) host.game_state->queue_client_begin(slot);
        }
        return;
    }
    if (host.table.slots[slot].gamestate_message < message_acknowledge) {
        engine::GamestateSource source;
        source.baselines = host.baselines;
        source.checksum_feed = static_cast<std::int32_t>(host.checksum_feed);
        engine::send_gamestate_cod2(host, host.table, slot, source);
    }
}

}  // namespace

std::int32_t short_angle_cod2(float degrees) {
    constexpr float UNITS_PER_DEGREE = std::bit_cast<float>(0x43360B61u);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(net::trunc_to_i32(degrees * UNITS_PER_DEGREE)) &
                                     0xFFFFu);
}

std::string read_msg_string_cod2(net::MsgReader& reader) {
    std::string text;
    for (;;) {
        if (reader.overflowed()) break;
        if (reader.byte_cursor() >= reader.size()) {
            // Reading past the end is what sets the flag.
            (void)msg_read_byte(reader);
            break;
        }
        const std::uint8_t c = msg_read_byte(reader);
        if (c == 0) break;
        if (text.size() < CLIENT_STRING_MAX_COD2) text.push_back(static_cast<char>(c == 0x92 ? '\'' : c));
    }
    return text;
}

std::uint32_t cod2_usercmd_key(const Cod2Host& host, std::size_t slot, std::int32_t message_acknowledge,
                               std::int32_t reliable_acknowledge) {
    return host.checksum_feed ^ static_cast<std::uint32_t>(message_acknowledge) ^
           acknowledged_command_hash(brov::at(host.table.slots, slot), reliable_acknowledge);
}

std::uint32_t cod2_usercmd_key_kept(Cod2Host& host, std::size_t slot, std::int32_t message_acknowledge,
                                    std::int32_t reliable_acknowledge) {
    return kept_usercmd_key(host, slot, message_acknowledge, reliable_acknowledge);
}

Cod2PlayerState cod2_default_player_state(const Cod2PlayerState& seed, std::size_t slot) {
    Cod2PlayerState ps;
    ps.commandTime = seed.commandTime;
    ps.pm_type = seed.pm_type;
    ps.pm_flags = seed.pm_flags;
    ps.pm_time = seed.pm_time;
    ps.origin = seed.origin;
    ps.velocity = seed.velocity;
    ps.gravity = seed.gravity;
    ps.speed = seed.speed;
    for (std::size_t i = 0; i < 3; ++i) {
        ps.delta_angles[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(seed.delta_angles[i]) & 0xFFFFu);
    }
    ps.eFlags = seed.eFlags;
    ps.viewangles = seed.viewangles;
    ps.mins = seed.mins;
    ps.maxs = seed.maxs;
    ps.clientNum = static_cast<std::int32_t>(slot);
    ps.viewlocked_entNum = world::ENTITY_NUM_NONE;
    ps.preset_a = 63;
    ps.preset_b = 1;
    return ps;
}

Cod2UserCmd cod2_usercmd_from_player_state(const Cod2PlayerState& ps) {
    return cod2_usercmd_from_player_state(ps, ps.weapon, ps.offHandIndex, ps.fWeaponPosFrac);
}

Cod2UserCmd cod2_usercmd_from_player_state(const Cod2PlayerState& ps, std::int32_t weapon,
                                           std::int32_t off_hand_index, float weapon_pos_frac) {
    Cod2UserCmd cmd;
    for (std::size_t i = 0; i < 2; ++i) {
        const auto angle = static_cast<std::uint32_t>(short_angle_cod2(ps.viewangles[i])) -
                           static_cast<std::uint32_t>(ps.delta_angles[i]);
        cmd.angles[i] = static_cast<std::int32_t>(angle & 0xFFFFu);
    }
    cmd.weapon = static_cast<std::uint8_t>(weapon);
    cmd.second_index = static_cast<std::uint8_t>(off_hand_index);
    if ((static_cast<std::uint32_t>(ps.pm_flags) & (1u << 23)) != 0) {
        std::uint32_t buttons = 0;
        if ((ps.eFlags & 8) != 0) {
            buttons |= 0x100;
        } else if ((ps.eFlags & 4) != 0) {
            buttons |= 0x200;
        }
        if (ps.leanf < 0.0f) {
            buttons |= 0x40;
        } else if (ps.leanf > 0.0f) {
            buttons |= 0x80;
        }
        if (weapon_pos_frac != 0.0f) buttons |= 0x1000;
        cmd.buttons = buttons;
    }
    return cmd;
}

std::optional<Cod2UserCmd> cod2_usercmd_base_of_player_state(Cod2Rules& rules, std::size_t slot) {
    if (std::optional<Cod2PlayerState> ps = rules.cod2_build_player_state(slot, 0)) {
        return cod2_usercmd_from_player_state(*ps);
    }
    return std::nullopt;
}

Cod2UserCmd cod2_usercmd_base(const Cod2Host& host, std::size_t slot) {
    if (host.game_state) {
        if (std::optional<Cod2UserCmd> base = host.game_state->cod2_usercmd_base(slot)) return *base;
    }
    return cod2_usercmd_from_player_state(cod2_default_player_state(brov::at(host.slots, slot).seed, slot));
}

bool cod2_trial_read(const Cod2Host& host, std::size_t slot, net::MsgReader reader, std::int32_t message_acknowledge,
                     std::int32_t reliable_acknowledge) {
    TrialMove move;
    return trial_read(host, slot, reader, move, [&] {
        return cod2_usercmd_key(host, slot, message_acknowledge, reliable_acknowledge);
    });
}

bool cod2_pure_check_on(const Cod2Host& host) { return pure_check_on(host); }

void cod2_user_move(Cod2Host& host, std::size_t slot, net::MsgReader& reader, std::int32_t message_acknowledge,
                    bool delta) {
    TrialMove move;
    user_move(host, slot, reader, message_acknowledge, delta, pure_check_on(host), move);
}

void cod2_client_packet(Cod2Host& host, const platform::SocketAddress& from, std::span<const std::uint8_t> bytes,
                        platform::Instant arrival) {
    const engine::ClientPacketOutcome outcome = engine::find_client_receive_cod2(host, host.table, from, bytes);
    if (outcome.kind == engine::PacketKind::NoClient) {
        engine::answer_unknown_client_cod2(host, from);
        return;
    }
    if (outcome.kind != engine::PacketKind::Accepted) return;
    const std::size_t slot = outcome.slot;
    const net::HuffmanCode* code = engine::message_code<GameKind::Cod2>(host.engine.huffman);
    if (!code) internal_error(engine::GameTraits<GameKind::Cod2>::NO_CODE);
    // The message decodes in room on the stack, sized for any client
    // datagram: one comes from every client every frame.
    net::HuffmanRoom room;
    net::MsgReader reader(net::huffman_decode_into(*code, outcome.packet.payload, room));

    const std::int32_t message_acknowledge = outcome.packet.message_acknowledge;
    const bool current = outcome.packet.server_id == static_cast<std::uint8_t>(host.engine.server_id) ||
                         !host.slots[slot].download.name.empty();
    const bool zombie = host.engine.clients[slot].state == engine::ConnState::Dropped;
    // The room is the thread's, kept from datagram to datagram, so that no
    // datagram clears room for 32 usercmds to read one; a datagram runs to
    // its end before the next is taken, and only `count` of the room is
    // ever read.
    thread_local TrialMove trial;
    trial.count = 0;
    const std::int32_t reliable_acknowledge = outcome.packet.reliable_acknowledge;
    if (current && !zombie && !trial_read(host, slot, reader, trial, [&] {
            return kept_usercmd_key(host, slot, message_acknowledge, reliable_acknowledge);
        })) {
        log::debug(COD2_TARGET, "cod2: client {}: message from {} does not read", slot, from.text());
        return;
    }
    engine::accept_client_packet(host, host.table, outcome, from);
    if (zombie) return;
    host.slots[slot].last_datagram = arrival;
    host.engine.clients[slot].last_packet_time = host.server_time;
    if (current) {
        read_current_message(host, slot, reader, message_acknowledge, trial);
    } else {
        answer_stale_message(host, slot, outcome.packet.server_id, message_acknowledge);
    }
}

}  // namespace brov::hosts::cod2
