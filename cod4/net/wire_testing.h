/*
 * Decodes snapshots and gamestates into plain structs, and encodes the usercmds and ops a client
 * sends. At the bottom, read_field_cod4 takes a table row and its old word and returns the new
 * word, which the player, entity and client readers store. The order of reads is the format
 * itself: nothing looks ahead or finds its place again, so one bit too many or too few shifts all
 * that follows. A decoded snapshot is a whole state and can serve as the `old` of the next read.
 * The writers keep no state between calls; key and base command come from the caller.
 */
#pragma once
// Test-side reader of the CoD4 wire forms, driven by the same netfield tables
// as the writers, so round trips check the writers against an independent
// decoding of each form. Included by tests only.
//
// Lossy forms decode to a canonical value: the colour's alpha from its top
// five bits as (a5 << 3) | (a5 >> 2), the font scale from its 5-bit step
// (`font_scale_from_code`), a non-zero angle whose wire value is 0 as the
// float with bit pattern 1 (what the quantisation stores). Tests draw their
// random values from those canonical sets.

#include "cod4/net/delta.h"
#include "cod4/net/usercmd.h"
#include "cod4/net/wire.h"
#include "net/msg.h"
#include "net/usercmd_bits.h"

#include <array>
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brov::cod4::testing {

// The bit pattern of a float, as a netfield word holds it.
inline std::uint32_t fb(float f) { return std::bit_cast<std::uint32_t>(f); }

inline float font_scale_from_code(std::uint32_t code) {
    // Code 0 gives 1.4, code 6 gives 2.0 and code 31, the highest in 5 bits, gives 4.5.
    return static_cast<float>(1.399999976158142 + static_cast<double>(code) * 0.1);
}

inline std::uint32_t angle_from_wire(std::uint16_t value) {
    // The factor is 360 / 65536, and the signed cast puts the result in -180 up to just under 180:
    // 0x4000 gives 90, 0xC000 gives -90.
    const float f = static_cast<float>(static_cast<std::int16_t>(value)) * 0.0054931640625f;
    return std::bit_cast<std::uint32_t>(f);
}

inline std::uint32_t read_bits(net::MsgReader& in, int n) { return net::read_msg_bits(in, n); }
inline std::uint32_t read_bit(net::MsgReader& in) { return net::read_msg_bits(in, 1); }

// The byte-tail form of |bits| bits, sign-extended for a negative code.
inline std::uint32_t read_tail(net::MsgReader& in, std::int32_t bits) {
    // The odd bits come first and are the low ones, then whole bytes upwards. For -10 that is two
    // bits, then a byte shifted by 2; if all are set, v is 0x3FF, bit 9 is the sign, and the OR
    // with ~0 << 10 makes it 0xFFFFFFFF.
    const int n = bits < 0 ? -bits : bits;
    if (n >= 32) return net::msg_read_long(in);
    const int single = n % 8;
    std::uint32_t v = single ? read_bits(in, single) : 0;
    for (int k = 0; k < n / 8; ++k) v |= std::uint32_t{net::msg_read_byte(in)} << (single + 8 * k);
    if (bits < 0 && n > 0 && ((v >> (n - 1)) & 1)) v |= ~std::uint32_t{0} << n;
    return v;
}

inline std::uint32_t read_field_cod4(net::MsgReader& in, const WireContextCod4& ctx, const NetFieldCod4& row,
                                     std::uint32_t old_word) {
    // A clear change bit ends the field with the old word. HINT_ALWAYS rows have no such bit, so
    // reading one for them would shift the rest of the message.
    if (row.hint != HINT_ALWAYS && !read_bit(in)) return old_word;
    switch (row.bits) {
    case 0:
    case -99:
    case BITS_FLOAT_NO_ZERO_BIT: {
        // A clear first bit means zero, and a second bit then tells 0.0 from -0.0. Code -99 lacks
        // the second bit, and BITS_FLOAT_NO_ZERO_BIT has neither.
        if (row.bits == 0 && !read_bit(in)) return read_bit(in) ? 0x80000000u : 0u;
        if (row.bits == -99 && !read_bit(in)) return 0;
        if (read_bit(in)) return net::msg_read_long(in) ^ old_word;
        const int w = row.bits == -99 ? 4 : 5;
        // The value has w + 8 bits and bound is half its range: -2048 to 2047 for -99, -4096 to
        // 4095 for the other two.
        const std::uint32_t bound = 1u << (w + 7);
        std::uint32_t t = read_bits(in, w);
        t |= std::uint32_t{net::msg_read_byte(in)} << w;
        const std::uint32_t m =
            static_cast<std::uint32_t>(truncate_or_indefinite(static_cast<double>(std::bit_cast<float>(old_word))));
        // Undoes an XOR of the new and old integers, both biased by bound. With old 100.0, w 5 and
        // t 1: 100 + 4096 is 4196, XOR 1 gives 4197, and r is 101.
        const std::uint32_t ro = (t ^ (m + bound)) & ((1u << (w + 8)) - 1);
        const auto r = static_cast<std::int32_t>(ro) - static_cast<std::int32_t>(bound);
        return std::bit_cast<std::uint32_t>(static_cast<float>(r));
    }
    case -100:
        if (!read_bit(in)) return 0;
        {
            const std::uint16_t s = net::msg_read_short(in);
            return s == 0 ? 1u : angle_from_wire(s);
        }
    case -87:
        return angle_from_wire(net::msg_read_short(in));
    case -98:
        // A clear bit means exactly one flipped bit: old 0x10 with index 4 gives 0. The other form
        // is absolute and holds 24 bits, so the top byte becomes 0.
        if (!read_bit(in)) return old_word ^ (1u << read_bits(in, 5));
        {
            std::uint32_t v = net::msg_read_byte(in);
            v |= std::uint32_t{net::msg_read_byte(in)} << 8;
            v |= std::uint32_t{net::msg_read_byte(in)} << 16;
            return v;
        }
    case -97:
        // A time at most 255 behind the snapshot fits in 8 bits: server time 5000 and 40 read give
        // 4960. The context must therefore carry the time of the message being read.
        if (!read_bit(in)) return ctx.server_time - read_bits(in, 8);
        return net::msg_read_long(in);
    case -96:
        if (read_bit(in)) return 1022;
        if (read_bit(in)) return 0;
        {
            // Read into a variable first, because the operands of | have no fixed order of
            // evaluation and two reads in one expression could swap. Low 1 and byte 1 give 5.
            const std::uint32_t low = read_bits(in, 2);
            return (std::uint32_t{net::msg_read_byte(in)} << 2) | low;
        }
    case -95:
        return read_bits(in, 7) * 100;
    case -94:
    case -93:
        return net::msg_read_byte(in);
    case -92:
    case -91:
    case -90: {
        if (ctx.full_origin) return net::msg_read_long(in);
        const std::int32_t t = origin_round(old_word);
        std::int32_t r;
        if (!read_bit(in)) {
            // The near form: 7 bits biased by 64 cover -64 to 63 around the old value, so t 500
            // and 70 read give 506.
            r = t + static_cast<std::int32_t>(read_bits(in, 7)) - 64;
        } else {
            const std::size_t axis = row.bits == -92 ? 0 : (row.bits == -91 ? 1 : 2);
            const auto b = static_cast<std::uint32_t>(
                saturate_to_i32(static_cast<double>(ctx.reference_origin[axis]) + 0.5));
            const std::uint32_t x = read_bits(in, 16);
            // The far form is relative to the reference origin and spans b - 32768 to b + 32767.
            // With t 500, b 480 and x 540: 20 + 32768 is 32788, XOR 540 gives 33288, and less
            // 32768 plus 480 that is 1000.
            const std::uint32_t ro = (x ^ ((static_cast<std::uint32_t>(t) - b) + 32768u)) & 0xFFFFu;
            r = static_cast<std::int32_t>(ro - 32768u + b);
        }
        return std::bit_cast<std::uint32_t>(static_cast<float>(r));
    }
    case -88:
        return net::msg_read_long(in) ^ old_word;
    case -86:
        return std::bit_cast<std::uint32_t>(font_scale_from_code(read_bits(in, 5)));
    case -85: {
        if (read_bit(in)) return old_word ^ 0xFF000000u;
        std::uint32_t rgb;
        if (read_bit(in)) {
            rgb = old_word & 0x00FFFFFFu;
        } else {
            rgb = net::msg_read_byte(in);
            rgb |= std::uint32_t{net::msg_read_byte(in)} << 8;
            rgb |= std::uint32_t{net::msg_read_byte(in)} << 16;
        }
        const std::uint32_t a5 = read_bits(in, 5);
        // Repeating the top three bits of a5 at the low end stretches 5 bits over the whole byte:
        // 31 gives 255, 16 gives 132, 0 stays 0.
        return rgb | (((a5 << 3) | (a5 >> 2)) << 24);
    }
    default:
        if (!read_bit(in)) return 0;
        // The XOR comes after the sign extension. With row bits -8, old 3 and byte 0xFC, the tail
        // is 0xFFFFFFFC and the result 0xFFFFFFFF, which is -1.
        return read_tail(in, row.bits) ^ old_word;
    }
}


inline PlayerStateWireCod4 read_playerstate_cod4(net::MsgReader& in, const WireContextCod4& ctx, const PlayerStateWireCod4& old) {
    PlayerStateWireCod4 out = old;
    out.movement = read_bit(in) != 0;
    const std::uint32_t lc = read_bits(in, 8);
    for (std::uint32_t k = 0; k < lc && k < PLAYER_STATE_FIELDS_COD4.size(); ++k) {
        const auto& row = PLAYER_STATE_FIELDS_COD4[k];
        // With the movement bit set, HINT_MOVEMENT rows are coded against 0, so one whose change
        // bit is clear decodes to 0 and not to its old value. Rows from lc on are not read and
        // keep the copy made above.
        const std::uint32_t o = out.movement && row.hint == HINT_MOVEMENT ? 0 : field_word(old.ps, row);
        field_word_mut(out.ps, row) = read_field_cod4(in, ctx, row, o);
    }
    if (read_bit(in)) {
        // The stats differ in width and replace the old values. Mask 9 means a 16-bit stat 0, then
        // a 6-bit stat 3.
        const std::uint32_t mask = read_bits(in, 5);
        for (int i = 0; i < 3; ++i)
            if (mask & (1u << i)) out.stats[static_cast<std::size_t>(i)] = net::msg_read_short(in);
        if (mask & 8) out.stats[3] = read_bits(in, 6);
        if (mask & 16) out.stats[4] = net::msg_read_byte(in);
    }
    auto blocks = [&](auto& words) {
        for (std::size_t b = 0; b < words.size() / 16; ++b) {
            if (!read_bit(in)) continue;
            // The marked words follow in full, not as differences: mask 5 in block 1 replaces
            // words 16 and 18.
            const std::uint32_t mask = net::msg_read_short(in);
            for (std::size_t j = 0; j < 16; ++j)
                if (mask & (1u << j)) words[b * 16 + j] = net::msg_read_short(in);
        }
    };
    if (read_bit(in)) blocks(out.ps_array_a);
    blocks(out.ps_array_b);
    if (read_bit(in)) {
        for (std::size_t i = 0; i < OBJECTIVES_COD4; ++i) {
            // The state is sent for each objective, ahead of the bit that says whether its rows
            // follow. Those rows have no count, so the whole table is read.
            out.objectives[i][OBJECTIVE_STATE_WORD] = read_bits(in, 3);
            if (!read_bit(in)) continue;
            for (const auto& row : OBJECTIVE_FIELDS_COD4)
                field_word_mut(out.objectives[i], row, 1) = read_field_cod4(in, ctx, row, field_word(old.objectives[i], row, 1));
        }
    }
    if (read_bit(in)) {
        for (auto* pair : {&out.hud_current, &out.hud_archival}) {
            const auto& old_elems = pair == &out.hud_current ? old.hud_current : old.hud_archival;
            // Elements from n on are reset to a default one, not kept from the old state.
            const std::uint32_t n = read_bits(in, 5);
            for (std::size_t e = 0; e < HUD_ELEMS_COD4; ++e) {
                if (e >= n) {
                    (*pair)[e] = HudElemCod4{};
                    continue;
                }
                // Sent less one, so 0 means one row and 63 means 64. Rows past the length keep the
                // old element's words.
                const std::uint32_t length = read_bits(in, 6) + 1;
                for (std::uint32_t k = 0; k < length && k < HUD_ELEM_FIELDS_COD4.size(); ++k) {
                    const auto& row = HUD_ELEM_FIELDS_COD4[k];
                    field_word_mut((*pair)[e], row) = read_field_cod4(in, ctx, row, field_word(old_elems[e], row));
                }
            }
        }
    }
    if (read_bit(in))
        for (auto& b : out.bytes) b = net::msg_read_byte(in);
    return out;
}

// The relative entity-number form.
inline std::uint32_t read_entity_number(net::MsgReader& in, std::int64_t& previous) {
    // After number 40, a set bit gives 41; bits 0 and 1 lead to a full 10-bit number; bits 0 and 0
    // with 5 read give 45. Callers start previous at -1, so that entity 0 can come first at the
    // cost of one bit.
    std::uint32_t number;
    if (read_bit(in)) number = static_cast<std::uint32_t>(previous + 1);
    else if (read_bit(in)) number = read_bits(in, 10);
    else number = static_cast<std::uint32_t>(previous + read_bits(in, 4));
    previous = number;
    return number;
}

// One entity after its number: none when removed.
inline std::optional<EntityStateCod4> read_entity_cod4(net::MsgReader& in, const WireContextCod4& ctx,
                                                       const EntityStateCod4& old, std::uint32_t number) {
    if (read_bit(in)) return std::nullopt;
    EntityStateCod4 out = old;
    // The base may be a baseline or all zeros, so the number is set here, even when no row
    // follows.
    out[ENTITY_NUMBER_WORD] = number;
    if (!read_bit(in)) return out;
    const std::uint32_t n = read_bits(in, 6);
    const auto& etype = ENTITY_FIELDS_COD4_DEFAULT[0];
    if (n == 0) return out;
    // The type row is decoded first because its new value picks the table for the rest. The loop
    // starts at 1, as this row stands for row 0 of whichever table is chosen.
    field_word_mut(out, etype) = read_field_cod4(in, ctx, etype, field_word(old, etype));
    const auto table = entity_fields_cod4(out[ENTITY_TYPE_WORD]);
    for (std::uint32_t k = 1; k < n && k < table.size(); ++k)
        field_word_mut(out, table[k]) = read_field_cod4(in, ctx, table[k], field_word(old, table[k]));
    return out;
}

struct DecodedSnapshotCod4 {
    std::uint32_t server_time = 0;
    // Only stored: the base of the decoding is the `old` argument, whatever this number says.
    std::uint8_t delta_number = 0;
    std::uint8_t flags = 0;
    PlayerStateWireCod4 player;
    EntityMapCod4 entities;
    std::map<std::uint32_t, ClientStateCod4> clients;
};

// A snapshot after its op byte.
inline DecodedSnapshotCod4 read_snapshot_body_cod4(net::MsgReader& in, bool full_origin,
                                                   const std::array<float, 3>& ref, const DecodedSnapshotCod4* old,
                                                   const EntityMapCod4& baselines) {
    DecodedSnapshotCod4 out;
    out.server_time = net::msg_read_long(in);
    out.delta_number = net::msg_read_byte(in);
    out.flags = net::msg_read_byte(in);
    // Built only now because rows coded as a distance from the server time need the value just
    // read.
    const WireContextCod4 ctx{out.server_time, ref, full_origin};
    static const PlayerStateWireCod4 zero_player = [] {
        PlayerStateWireCod4 p;
        p.movement = false;
        return p;
    }();
    out.player = read_playerstate_cod4(in, ctx, old ? old->player : zero_player);
    if (old) out.entities = old->entities;
    std::int64_t previous = -1;
    // The overflow test ends the loop for a message cut short, which might never yield
    // ENTITY_NUMBER_END.
    while (!in.overflowed()) {
        const std::uint32_t number = read_entity_number(in, previous);
        if (number == ENTITY_NUMBER_END) break;
        EntityStateCod4 from{};
        // The base is the entity in the old snapshot, else its baseline, else zeros. out.entities
        // began as a copy of the old map, so entities the message does not name stay as they were.
        if (const auto it = out.entities.find(number); it != out.entities.end()) from = it->second;
        else if (const auto b = baselines.find(number); b != baselines.end()) from = b->second;
        const auto state = read_entity_cod4(in, ctx, from, number);
        if (state) out.entities[number] = *state;
        else out.entities.erase(number);
    }
    if (old) out.clients = old->clients;
    std::int64_t previous_client = -1;
    while (!in.overflowed() && read_bit(in)) {
        const std::uint32_t number = read_bit(in) ? static_cast<std::uint32_t>(previous_client + 1) : read_bits(in, 6);
        previous_client = number;
        if (read_bit(in)) {
            out.clients.erase(number);
            continue;
        }
        ClientStateCod4 state{};
        if (const auto it = out.clients.find(number); it != out.clients.end()) state = it->second;
        // Copied before the number and the rows are stored, so each row decodes against the old
        // client. Clients have no baselines: a new one starts from zeros.
        const ClientStateCod4 from = state;
        state[0] = number;
        if (read_bit(in)) {
            const std::uint32_t n = read_bits(in, 5);
            for (std::uint32_t k = 0; k < n && k < CLIENT_STATE_FIELDS_COD4.size(); ++k) {
                const auto& row = CLIENT_STATE_FIELDS_COD4[k];
                field_word_mut(state, row) = read_field_cod4(in, ctx, row, field_word(from, row));
            }
        }
        out.clients[number] = state;
    }
    return out;
}

// The op byte (6, else an empty snapshot) and the snapshot.
inline DecodedSnapshotCod4 read_snapshot_cod4(net::MsgReader& in, bool full_origin, const std::array<float, 3>& ref,
                                              const DecodedSnapshotCod4* old, const EntityMapCod4& baselines) {
    if (net::msg_read_byte(in) != 6) return DecodedSnapshotCod4{};
    return read_snapshot_body_cod4(in, full_origin, ref, old, baselines);
}

// A text of the gamestate: its raw bytes up to the zero byte.
inline std::string read_text_cod4(net::MsgReader& in) {
    std::string text;
    while (!in.overflowed()) {
        const std::uint8_t c = net::msg_read_byte(in);
        // The second overflow test drops a byte read past the end, so that it does not become part
        // of the text.
        if (c == 0 || in.overflowed()) break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

struct DecodedGamestateCod4 {
    std::uint32_t reliable_sequence = 0;
    std::map<std::uint16_t, std::string> configstrings;
    EntityMapCod4 baselines;
    std::uint32_t client_number = 0;
    std::uint32_t checksum_feed = 0;
    // Set when the trailer was reached: an unknown item stops the read short.
    bool complete = false;
};

// The short-form gamestate after its op byte: configstring blocks (a count,
// then per string a bit for "the index after the last" or a 12-bit index,
// and the text), baselines (the relative number and the entity against all
// zeros), the two-text items skipped, and after op 7 the client number and
// the checksum feed.
inline DecodedGamestateCod4 read_gamestate_body_cod4(net::MsgReader& in) {
    DecodedGamestateCod4 out;
    out.reliable_sequence = net::msg_read_long(in);
    // Kept outside the loop because each op 3 carries a single baseline, numbered relative to the
    // one before. The configstring counter restarts at -1 in each block instead.
    std::int64_t previous_baseline = -1;
    static const EntityStateCod4 zero_entity{};
    while (!in.overflowed()) {
        const std::uint8_t op = net::msg_read_byte(in);
        if (op == 2) {
            const std::uint32_t count = net::msg_read_short(in);
            std::int64_t previous = -1;
            for (std::uint32_t k = 0; k < count && !in.overflowed(); ++k) {
                const std::int64_t index = read_bit(in) ? previous + 1 : std::int64_t{read_bits(in, 12)};
                previous = index;
                out.configstrings[static_cast<std::uint16_t>(index)] = read_text_cod4(in);
            }
        } else if (op == 3) {
            const std::uint32_t number = read_entity_number(in, previous_baseline);
            if (const auto state = read_entity_cod4(in, WireContextCod4{}, zero_entity, number))
                out.baselines[number] = *state;
        } else if (op == 11) {
            (void)net::msg_read_byte(in);
            (void)read_text_cod4(in);
            (void)read_text_cod4(in);
        } else if (op == 7) {
            out.client_number = net::msg_read_long(in);
            out.checksum_feed = net::msg_read_long(in);
            out.complete = !in.overflowed();
            break;
        } else {
            // Items carry no length, so after an unknown op the start of the next cannot be found.
            break;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// The client's side: usercmds and client ops.

// Appends `cmd` coded against `previous` with `key`, the reverse of
// `decode_usercmd_cod4`: the time as a byte step when it fits, then
// unchanged when only the time moved, else the compact branch when `wide` is
// false (only the two angles, the moves and buttons bit 0 may differ), else
// the full branch with every field that differs; fields 7 and 8 follow when
// buttons bit 16 is set, 9 and 10 when bit 2 is. `cmd` must be what the
// decoder can give: moves -127, 0 or 127, weapons below 128, buttons below
// 2^21.
inline void write_usercmd_cod4(net::MsgBuf& msg, std::uint32_t key, const Cod4UserCmd& previous,
                               const Cod4UserCmd& cmd, bool wide = true) {
    // Unsigned, so a time that went back wraps to a huge step and takes the long form: 1000 to
    // 1050 is a byte of 50, while 1000 to 990 is 0xFFFFFFF6 and sends the time itself.
    const std::uint32_t step =
        static_cast<std::uint32_t>(cmd.server_time) - static_cast<std::uint32_t>(previous.server_time);
    if (step <= 0xFF) {
        net::msg_write_bit(msg, 1);
        net::msg_write_byte(msg, static_cast<std::uint8_t>(step));
    } else {
        net::msg_write_bit(msg, 0);
        net::msg_write_long(msg, static_cast<std::uint32_t>(cmd.server_time));
    }
    // The low key bit masks the flags, and kt mixes the new time into the key. The time goes out
    // first and unmasked, so a decoder has it in time to form the same kt.
    const std::uint32_t k0 = key & 1u;
    const std::uint32_t kt = key ^ static_cast<std::uint32_t>(cmd.server_time);
    const bool same = cmd.angles == previous.angles && cmd.buttons == previous.buttons &&
                      cmd.field5 == previous.field5 && cmd.field6 == previous.field6 &&
                      cmd.field7 == previous.field7 && cmd.field8 == previous.field8 &&
                      cmd.field9 == previous.field9 && cmd.field10 == previous.field10 &&
                      cmd.forward_move == previous.forward_move && cmd.right_move == previous.right_move;
    if (same) {
        net::msg_write_bit(msg, k0);
        return;
    }
    net::msg_write_bit(msg, k0 ^ 1u);
    net::msg_write_bit(msg, k0 ^ (wide ? 1u : 0u));
    // Buttons bit 0 is sent in both branches, changed or not. When compact, the two key terms
    // cancel and leave kt as the mask; when wide, the mask is key.
    net::msg_write_bit(msg, (cmd.buttons ^ key ^ (wide ? 0u : kt ^ key)) & 1u);
    const std::uint32_t first_mask = wide ? key : kt;
    auto field = [&](std::uint32_t now, std::uint32_t before, unsigned bits, std::uint32_t mask) {
        // The comparison uses unmasked values and the change bit goes out plain; only the value is
        // masked and cut to its width. 5 in 4 bits under mask 0x1234 is sent as 1.
        if (now == before) {
            net::msg_write_bit(msg, 0);
            return;
        }
        net::msg_write_bit(msg, 1);
        const std::uint32_t value = (now ^ mask) & ((1u << bits) - 1u);
        if (bits == 16) {
            net::msg_write_short(msg, static_cast<std::uint16_t>(value));
        } else if (bits == 8) {
            net::msg_write_byte(msg, static_cast<std::uint8_t>(value));
        } else {
            net::msg_write_bits(msg, value, static_cast<std::int32_t>(bits));
        }
    };
    field(cmd.angles[0], previous.angles[0], 16, first_mask);
    field(cmd.angles[1], previous.angles[1], 16, first_mask);
    field(net::codes_of_moves(cmd.forward_move, cmd.right_move),
          net::codes_of_moves(previous.forward_move, previous.right_move), 4, first_mask);
    if (!wide) return;
    field(cmd.angles[2], previous.angles[2], 16, kt);
    // Bit 0 has already gone out; these 20 bits are bits 1 to 20, hence the 2^21 limit.
    field(cmd.buttons >> 1, previous.buttons >> 1, 20, kt);
    field(cmd.field5, previous.field5, 7, kt);
    field(cmd.field6, previous.field6, 7, kt);
    // Tests the new buttons, which a decoder has by this point. With bit 16 clear, a change in
    // fields 7 and 8 is not written.
    if ((cmd.buttons & (1u << 16)) != 0) {
        field(cmd.field7, previous.field7, 8, kt);
        field(cmd.field8, previous.field8, 8, kt);
    }
    if ((cmd.buttons & (1u << 2)) != 0) {
        field(cmd.field9, previous.field9, 16, kt);
        // The last byte travels as eight single bits.
        if (cmd.field10 == previous.field10) {
            net::msg_write_bit(msg, 0);
        } else {
            net::msg_write_bit(msg, 1);
            const std::uint32_t value = (cmd.field10 ^ kt) & 0xFFu;
            for (unsigned bit = 0; bit < 8; ++bit) net::msg_write_bit(msg, (value >> bit) & 1u);
        }
    }
}

// Client message ops, 3 bits each.
inline constexpr unsigned CLC_MOVE_COD4 = 0;
inline constexpr unsigned CLC_MOVE_NO_DELTA_COD4 = 1;
inline constexpr unsigned CLC_CLIENT_COMMAND_COD4 = 2;
inline constexpr unsigned CLC_EOF_COD4 = 3;

// Op 0 (1 without delta), the count byte, the usercmds each against the one
// before (the first against `base`), then the reported position and command
// time.
inline void write_move_op_cod4(net::MsgBuf& msg, std::uint32_t key, bool delta, const Cod4UserCmd& base,
                               std::span<const Cod4UserCmd> cmds, const std::array<std::uint32_t, 4>& words = {},
                               bool wide = true) {
    net::msg_write_bits(msg, delta ? CLC_MOVE_COD4 : CLC_MOVE_NO_DELTA_COD4, 3);
    // The count is one byte, so cmds may hold at most 255: 256 would be sent as 0 with the
    // commands still following.
    net::msg_write_byte(msg, static_cast<std::uint8_t>(cmds.size()));
    const Cod4UserCmd* before = &base;
    for (const Cod4UserCmd& cmd : cmds) {
        write_usercmd_cod4(msg, key, *before, cmd, wide);
        before = &cmd;
    }
    for (const std::uint32_t word : words) net::msg_write_long(msg, word);
}

// Op 2: the sequence and the text with its zero byte.
inline void write_client_command_op_cod4(net::MsgBuf& msg, std::int32_t sequence, std::string_view text) {
    net::msg_write_bits(msg, CLC_CLIENT_COMMAND_COD4, 3);
    net::msg_write_long(msg, static_cast<std::uint32_t>(sequence));
    for (const char c : text) net::msg_write_byte(msg, static_cast<std::uint8_t>(c));
    // The view brings no terminator of its own. A zero inside the text would end it early for a
    // reader that stops at the first one.
    net::msg_write_byte(msg, 0);
}

inline void write_eof_op_cod4(net::MsgBuf& msg) { net::msg_write_bits(msg, CLC_EOF_COD4, 3); }

}  // namespace brov::cod4::testing
