#pragma once
// The client's half of the CoD2 wire, for tests and the protocol test
// client: a usercmd encoder (the reverse of `decode_usercmd_cod2`) and
// decoders of the server's messages (reliable commands, the gamestate,
// snapshots against the client's own frames, download blocks), driven by
// the same netfield tables as the writers. The decoders never check
// anything and never throw: they read outside bytes, and a read past the
// end leaves the reader's `overflowed` flag for the caller to judge.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cod2/net/delta.h"
#include "cod2/net/usercmd.h"
#include "net/codec.h"
#include "net/codec_testing.h"
#include "net/msg.h"
#include "net/ps_arrays.h"
#include "net/usercmd_bits.h"

namespace brov::cod2::testing {

// ---------------------------------------------------------------------------
// Usercmds.

// Whether the decoder, given `previous`, can give back `cmd` with only a new
// time (the unchanged branch).
inline bool same_but_time_cod2(const Cod2UserCmd& previous, const Cod2UserCmd& cmd) {
    return cmd.angles == previous.angles && cmd.buttons == previous.buttons && cmd.weapon == previous.weapon &&
           cmd.second_index == previous.second_index && cmd.forward_move == previous.forward_move &&
           cmd.right_move == previous.right_move;
}

// Appends `cmd` coded against `previous` with `key`: unchanged when only the
// time moved, else the full branch with every field that differs. `cmd`
// must be what the decoder can give: angles 0 to 65535, moves -127, 0 or
// 127, weapon and offhand below 128, and buttons whose bits 19 to 31 equal
// the previous command's unless bits 1 to 18 change too (then they are 0).
inline void write_usercmd_cod2(net::MsgBuf& msg, std::uint32_t key, const Cod2UserCmd& previous,
                               const Cod2UserCmd& cmd) {
    const std::uint32_t delta =
        static_cast<std::uint32_t>(cmd.server_time) - static_cast<std::uint32_t>(previous.server_time);
    if (delta <= 0xFF) {
        net::msg_write_bit(msg, 1);
        net::msg_write_byte(msg, static_cast<std::uint8_t>(delta));
    } else {
        net::msg_write_bit(msg, 0);
        net::msg_write_long(msg, static_cast<std::uint32_t>(cmd.server_time));
    }
    const unsigned b0 = key & 1u;
    if (same_but_time_cod2(previous, cmd)) {
        net::msg_write_bit(msg, b0);
        return;
    }
    net::msg_write_bit(msg, b0 ^ 1u);
    net::msg_write_bit(msg, b0 ^ 1u);  // the full branch: the key masks the first fields
    const std::uint32_t k2 = key ^ static_cast<std::uint32_t>(cmd.server_time);
    net::msg_write_bit(msg, (cmd.buttons ^ key) & 1u);
    auto angle = [&](std::size_t i, std::uint32_t mask) {
        const std::uint32_t previous16 = static_cast<std::uint32_t>(previous.angles[i]) & 0xFFFFu;
        if (static_cast<std::uint32_t>(cmd.angles[i]) == previous16) {
            net::msg_write_bit(msg, 0);
        } else {
            net::msg_write_bit(msg, 1);
            net::msg_write_short(msg, static_cast<std::uint16_t>((static_cast<std::uint32_t>(cmd.angles[i]) ^ mask)));
        }
    };
    angle(0, key);
    angle(1, key);
    const std::uint32_t old_codes = net::codes_of_moves(previous.forward_move, previous.right_move);
    const std::uint32_t codes = net::codes_of_moves(cmd.forward_move, cmd.right_move);
    if (codes == old_codes) {
        net::msg_write_bit(msg, 0);
    } else {
        net::msg_write_bit(msg, 1);
        net::msg_write_bits(msg, (codes ^ key) & 0xFu, 4);
    }
    angle(2, k2);
    if ((cmd.buttons >> 1) == (previous.buttons >> 1)) {
        net::msg_write_bit(msg, 0);
    } else {
        net::msg_write_bit(msg, 1);
        net::msg_write_bits(msg, ((cmd.buttons >> 1) ^ k2) & 0x3FFFFu, 18);
    }
    auto small = [&](std::uint8_t now, std::uint8_t before) {
        if (now == before) {
            net::msg_write_bit(msg, 0);
        } else {
            net::msg_write_bit(msg, 1);
            net::msg_write_bits(msg, (now ^ k2) & 0x7Fu, 7);
        }
    };
    small(cmd.weapon, previous.weapon);
    small(cmd.second_index, previous.second_index);
}

// Client message ops, 3 bits each.
inline constexpr unsigned CLC_MOVE_COD2 = 0;
inline constexpr unsigned CLC_MOVE_NO_DELTA_COD2 = 1;
inline constexpr unsigned CLC_CLIENT_COMMAND_COD2 = 2;
inline constexpr unsigned CLC_EOF_COD2 = 3;

// Op 0 (1 without delta), the count byte and the usercmds, each against the
// one before, the first against `previous`.
inline void write_move_op_cod2(net::MsgBuf& msg, std::uint32_t key, bool delta, const Cod2UserCmd& previous,
                               std::span<const Cod2UserCmd> cmds) {
    net::msg_write_bits(msg, delta ? CLC_MOVE_COD2 : CLC_MOVE_NO_DELTA_COD2, 3);
    net::msg_write_byte(msg, static_cast<std::uint8_t>(cmds.size()));
    const Cod2UserCmd* before = &previous;
    for (const Cod2UserCmd& cmd : cmds) {
        write_usercmd_cod2(msg, key, *before, cmd);
        before = &cmd;
    }
}

// Op 2: the sequence (4 bytes) and the text as Latin-1 bytes.
inline void write_client_command_op_cod2(net::MsgBuf& msg, std::int32_t sequence, std::string_view text) {
    net::msg_write_bits(msg, CLC_CLIENT_COMMAND_COD2, 3);
    net::msg_write_long(msg, static_cast<std::uint32_t>(sequence));
    net::msg_write_string(msg, text);
}

inline void write_end_op_cod2(net::MsgBuf& msg) { net::msg_write_bits(msg, CLC_EOF_COD2, 3); }

// ---------------------------------------------------------------------------
// Server messages.

inline constexpr std::uint8_t SVC_GAMESTATE_COD2 = 1;
inline constexpr std::uint8_t SVC_CONFIGSTRING_COD2 = 2;
inline constexpr std::uint8_t SVC_BASELINE_COD2 = 3;
inline constexpr std::uint8_t SVC_SERVER_COMMAND_COD2 = 4;
inline constexpr std::uint8_t SVC_DOWNLOAD_COD2 = 5;
inline constexpr std::uint8_t SVC_EOF_COD2 = 7;

using EntityWords = std::array<std::uint32_t, ENTITY_WORDS>;
using ClientWords = std::array<std::uint32_t, CLIENT_WORDS>;

struct DecodedGamestateCod2 {
    std::int32_t reliable_sequence = 0;
    std::map<std::uint32_t, std::string> configstrings;  // the wire's bytes
    std::map<std::uint32_t, EntityWords> baselines;
    std::uint32_t client_number = 0;
    std::uint32_t checksum_feed = 0;
};

// The frame as the client holds it after a delta.
struct DecodedSnapshotCod2 {
    std::int32_t server_time = 0;
    std::uint8_t delta_number = 0;
    std::uint8_t snap_flags = 0;
    PlayerStateWire ps;
    std::map<std::uint32_t, EntityWords> entities;
    std::map<std::uint32_t, ClientWords> clients;
};

struct DownloadBlockCod2 {
    std::uint32_t block = 0;
    std::optional<std::int32_t> size;  // block 0 only
    std::vector<std::uint8_t> bytes;
};

// The bytes up to a zero byte (consumed, not stored), or to the end.
inline std::string read_string_cod2(net::MsgReader& r) {
    std::string text;
    while (!r.overflowed()) {
        const std::uint8_t c = net::msg_read_byte(r);
        if (c == 0 || r.overflowed()) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

template <std::size_t N>
void read_words_delta(net::MsgReader& r, std::span<const NetField> rows, const std::array<std::uint32_t, N>& base,
                      std::array<std::uint32_t, N>& out) {
    const std::vector<std::uint32_t> words = net::testing::read_state_fields(r, rows, base);
    for (std::size_t i = 0; i < N && i < words.size(); ++i) out[i] = words[i];
}

template <typename T>
void read_ps_blocks_cod2(net::MsgReader& r, std::span<T, net::PS_ARRAY_ENTRIES> entries) {
    for (std::size_t b = 0; b < net::PS_ARRAY_ENTRIES / 16 && !r.overflowed(); ++b) {
        if (net::testing::read_bit(r) == 0) continue;
        const unsigned mask = net::msg_read_short(r);
        for (unsigned j = 0; j < 16; ++j) {
            if (mask & (1u << j)) entries[16 * b + j] = static_cast<T>(net::msg_read_short(r));
        }
    }
}

inline void read_hud_array_cod2(net::MsgReader& r, HudArray& hud) {
    const unsigned n = net::testing::read_number(r, 5);
    HudArray out{};
    for (unsigned k = 0; k < n && k < HUD_ELEMS; ++k) {
        out[k] = hud[k];
        const unsigned last = net::testing::read_number(r, 5);
        for (unsigned i = 0; i <= last && i < HUD_WORDS; ++i) {
            out[k][i] = net::testing::read_delta_field(r, hud[k][i], HUD_CODES[i]);
        }
    }
    hud = out;
}

// The player state delta against the client's copy `ps`.
inline PlayerStateWire read_playerstate_cod2(net::MsgReader& r, PlayerStateWire ps) {
    const unsigned lc = net::msg_read_byte(r);
    for (unsigned k = 0; k < lc && k < PLAYER_WORDS; ++k) {
        if (net::testing::read_bit(r) == 1) ps.fields[k] = net::testing::read_ps_field_value(r, PLAYER_FIELDS[k].code);
    }
    ps.stats = net::testing::read_stats_delta(r, ps.stats);
    if (net::testing::read_bit(r) == 1) read_ps_blocks_cod2(r, std::span(ps.ps_array_a));
    read_ps_blocks_cod2(r, std::span(ps.ps_array_b));
    if (net::testing::read_bit(r) == 1) {
        for (net::ObjectiveWire& o : ps.objectives) {
            o.state = net::testing::read_number(r, 3);
            if (net::testing::read_bit(r) == 0) continue;
            for (std::size_t f = 0; f < o.fields.size(); ++f) {
                o.fields[f] = net::testing::read_delta_field(r, o.fields[f], net::OBJECTIVE_FIELDS[f].code);
            }
        }
    }
    if (net::testing::read_bit(r) == 1) {
        read_hud_array_cod2(r, ps.hud_current);
        read_hud_array_cod2(r, ps.hud_archival);
    }
    return ps;
}

// The snapshot after its op byte, against the client's frame `old_frame`
// (none: against nothing) and the gamestate's baselines.
inline DecodedSnapshotCod2 read_snapshot_body_cod2(net::MsgReader& r, const DecodedSnapshotCod2* old_frame,
                                                   const std::map<std::uint32_t, EntityWords>& baselines) {
    DecodedSnapshotCod2 f;
    f.server_time = static_cast<std::int32_t>(net::msg_read_long(r));
    f.delta_number = net::msg_read_byte(r);
    f.snap_flags = net::msg_read_byte(r);
    f.ps = read_playerstate_cod2(r, old_frame ? old_frame->ps : PlayerStateWire{});
    if (old_frame) f.entities = old_frame->entities;
    static constexpr EntityWords ZERO_ENTITY{};
    for (std::size_t guard = 0; guard <= net::ENTITY_LIST_END && !r.overflowed(); ++guard) {
        const std::uint32_t n = net::testing::read_number(r, net::ENTITY_NUMBER_BITS);
        if (n == net::ENTITY_LIST_END) break;
        const EntityWords* base = &ZERO_ENTITY;
        if (auto in_old = f.entities.find(n); in_old != f.entities.end()) {
            base = &in_old->second;
        } else if (auto b = baselines.find(n); b != baselines.end()) {
            base = &b->second;
        }
        if (net::testing::read_bit(r) == 1) {
            f.entities.erase(n);
            continue;
        }
        EntityWords words{};
        read_words_delta(r, ENTITY_FIELDS, *base, words);
        f.entities[n] = words;
    }
    if (old_frame) f.clients = old_frame->clients;
    static constexpr ClientWords ZERO_CLIENT{};
    while (!r.overflowed() && net::testing::read_bit(r) == 1) {
        const std::uint32_t n = net::testing::read_number(r, net::CLIENT_NUMBER_BITS);
        const auto in_old = f.clients.find(n);
        const ClientWords& base = in_old != f.clients.end() ? in_old->second : ZERO_CLIENT;
        if (net::testing::read_bit(r) == 1) {
            f.clients.erase(n);
            continue;
        }
        ClientWords words{};
        read_words_delta(r, CLIENT_FIELDS, base, words);
        f.clients[n] = words;
    }
    return f;
}

// The gamestate after its op byte, to its end op with the client number and
// checksum feed.
inline DecodedGamestateCod2 read_gamestate_body_cod2(net::MsgReader& r) {
    DecodedGamestateCod2 g;
    g.reliable_sequence = static_cast<std::int32_t>(net::msg_read_long(r));
    static constexpr EntityWords ZERO_ENTITY{};
    while (!r.overflowed()) {
        const std::uint8_t op = net::msg_read_byte(r);
        if (op == SVC_CONFIGSTRING_COD2) {
            const std::uint32_t index = net::msg_read_short(r);
            g.configstrings[index] = read_string_cod2(r);
        } else if (op == SVC_BASELINE_COD2) {
            const std::uint32_t n = net::testing::read_number(r, net::ENTITY_NUMBER_BITS);
            (void)net::testing::read_bit(r);  // the removed bit a baseline never sets
            EntityWords words{};
            read_words_delta(r, ENTITY_FIELDS, ZERO_ENTITY, words);
            g.baselines[n] = words;
        } else {
            g.client_number = net::msg_read_long(r);
            g.checksum_feed = net::msg_read_long(r);
            break;
        }
    }
    return g;
}

// A download message after its op byte: a block, or none for a refusal or a
// redirect (their texts are skipped).
inline std::optional<DownloadBlockCod2> read_download_cod2(net::MsgReader& r) {
    const std::uint32_t block = net::msg_read_short(r);
    DownloadBlockCod2 out;
    out.block = block;
    if (block == 0xFFFF) {
        (void)read_string_cod2(r);
        (void)net::msg_read_long(r);
        (void)net::msg_read_long(r);
        return std::nullopt;
    }
    if (block == 0) {
        const auto size = static_cast<std::int32_t>(net::msg_read_long(r));
        if (size == -1) {
            (void)read_string_cod2(r);
            return std::nullopt;
        }
        out.size = size;
    }
    const std::uint32_t length = net::msg_read_short(r);
    for (std::uint32_t i = 0; i < length && !r.overflowed(); ++i) out.bytes.push_back(net::msg_read_byte(r));
    return out;
}

// The words of a player state row by name (test helper): the row's word.
inline std::uint32_t ps_word_cod2(const PlayerStateWire& ps, std::string_view name) {
    return netfield_word_cod2(ps.fields, name);
}

}  // namespace brov::cod2::testing
