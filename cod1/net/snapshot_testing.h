#pragma once
// Test-side decoders of CoD1-family player states, snapshots and gamestates,
// driven by the same tables as the writers; and seeded random states whose
// values survive the wire forms of their rows.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "cod1/net/gamestate.h"
#include "cod1/net/snapshot.h"
#include "net/codec_testing.h"
#include "net/ps_arrays.h"

namespace brov::cod1::testing {

inline std::vector<std::uint32_t> read_entity_cod1(net::MsgReader& r, const net::Cod1NetfieldSet& set, net::Words base,
                                                   bool& removed) {
    bool alternate = false;
    if (!set.entity_alt.empty()) alternate = net::testing::read_bit(r) == 1;
    removed = net::testing::read_bit(r) == 1;
    if (removed) return {};
    if (alternate) return net::testing::read_state_fields(r, set.entity_alt, base, set.entity_alt_map);
    return net::testing::read_state_fields(r, set.entity, base);
}

template <typename T>
void read_blocks(net::MsgReader& r, std::span<T, net::PS_ARRAY_ENTRIES> entries) {
    for (std::size_t b = 0; b < 4; ++b) {
        if (net::testing::read_bit(r) == 0) continue;
        const unsigned mask = msg_read_short(r);
        for (unsigned j = 0; j < 16; ++j)
            if (mask & (1u << j)) entries[16 * b + j] = static_cast<T>(msg_read_short(r));
    }
}

inline void read_objectives(net::MsgReader& r, net::Objectives& objectives) {
    if (net::testing::read_bit(r) == 0) return;
    for (auto& o : objectives) {
        o.state = net::testing::read_number(r, 3);
        if (net::testing::read_bit(r) == 0) continue;
        for (std::size_t f = 0; f < 6; ++f) o.fields[f] = net::testing::read_delta_field(r, o.fields[f], net::OBJECTIVE_FIELDS[f].code);
    }
}

template <typename Elem>
void read_hud_elem(net::MsgReader& r, const Elem& old_elem, Elem& out, std::span<const std::int32_t> codes) {
    out = old_elem;
    const unsigned last = net::testing::read_number(r, 5);
    for (unsigned i = 0; i <= last && i < codes.size(); ++i) out[i] = net::testing::read_delta_field(r, old_elem[i], codes[i]);
}

inline void read_hud_list_cod1(net::MsgReader& r, const net::Cod1NetfieldSet& set, std::vector<net::HudElemCod1>& list) {
    const unsigned n = net::testing::read_number(r, set.hud_count_bits);
    std::vector<net::HudElemCod1> out(n);
    for (unsigned k = 0; k < n; ++k) read_hud_elem(r, k < list.size() ? list[k] : net::HudElemCod1{}, out[k], net::HUD_CODES_COD1);
    list = std::move(out);
}

// The client's copy after the delta: pm_flags in its wire form.
inline net::PlayerStateWire read_playerstate_cod1(net::MsgReader& r, const net::Cod1NetfieldSet& set, net::PlayerStateWire ps) {
    const unsigned lc = msg_read_byte(r);
    for (unsigned k = 0; k < lc && k < set.player.size(); ++k)
        if (net::testing::read_bit(r) == 1) ps.fields[k] = net::testing::read_ps_field_value(r, set.player[k].code);
    ps.stats = net::testing::read_stats_delta(r, ps.stats);
    if (net::testing::read_bit(r) == 1) read_blocks(r, std::span(ps.ps_array_a));
    read_blocks(r, std::span(ps.ps_array_b));
    read_objectives(r, ps.objectives);
    if (net::testing::read_bit(r) == 1) {
        read_hud_list_cod1(r, set, ps.hud_current);
        read_hud_list_cod1(r, set, ps.hud_archival);
    }
    return ps;
}

// What the client holds of a frame: the server's frame with pm_flags mapped
// and HUD lists cut as the wire carries them.
inline net::PlayerStateWire client_view(const net::Cod1NetfieldSet& set, net::PlayerStateWire ps) {
    ps.fields[net::PM_FLAGS_ROW] = set.pm_flags_map(ps.fields[net::PM_FLAGS_ROW]);
    if (ps.hud_current.size() > set.max_hud_elems) ps.hud_current.resize(set.max_hud_elems);
    if (ps.hud_archival.size() > set.max_hud_elems) ps.hud_archival.resize(set.max_hud_elems);
    return ps;
}

// The frame's entity states as a list of words of their own, wherever the
// frame holds them.
inline NumberedWords entity_list_cod1(const SnapshotFrame& frame) {
    if (!frame.lends_entities()) return frame.entities;
    NumberedWords list;
    const SnapshotFrame::LentView lent = frame.lent_view();
    for (const LentState* state = lent.first; state != lent.first + lent.size; ++state) {
        if (state != lent.hole) list[state->number] = *state->words;
    }
    return list;
}

// The snapshot after its op byte against the client's copy of the old frame
// (nullptr for none); `ps` of the result is the client's view. It never
// checks anything, so the protocol test client reads outside bytes with it.
inline SnapshotFrame read_snapshot_body_cod1(net::MsgReader& r, const net::Cod1NetfieldSet& set,
                                             const SnapshotFrame* old_frame, const Baselines& baselines) {
    SnapshotFrame f;
    f.server_time = static_cast<std::int32_t>(msg_read_long(r));
    f.message_num = msg_read_byte(r);
    f.snap_flags = msg_read_byte(r);
    net::PlayerStateWire old_ps = old_frame ? old_frame->ps : net::new_ps_field_values(set);
    if (old_frame) old_ps.objectives = old_frame->objectives();
    f.ps = read_playerstate_cod1(r, set, std::move(old_ps));
    if (old_frame) f.entities = entity_list_cod1(*old_frame);
    const std::vector<std::uint32_t> zeros(set.entity.size(), 0);
    for (int guard = 0; guard < 2048 && !r.overflowed(); ++guard) {
        const std::uint32_t n = net::testing::read_number(r, net::ENTITY_NUMBER_BITS);
        if (n == net::ENTITY_LIST_END) break;
        net::Words base = zeros;
        const auto in_old = f.entities.find(n);
        if (old_frame && in_old != f.entities.end()) base = in_old->second;
        else if (auto b = baselines.find(n); b != baselines.end()) base = b->second;
        bool removed = false;
        auto words = read_entity_cod1(r, set, base, removed);
        if (removed) f.entities.erase(n);
        else f.entities[n] = std::move(words);
    }
    if (old_frame) f.clients = old_frame->client_list();
    const std::vector<std::uint32_t> zero_client(set.client.size(), 0);
    while (!r.overflowed() && net::testing::read_bit(r) == 1) {
        const std::uint32_t n = net::testing::read_number(r, net::CLIENT_NUMBER_BITS);
        const auto in_old = f.clients.find(n);
        auto words = net::testing::read_state_delta(r, set.client, in_old != f.clients.end() ? net::Words(in_old->second) : net::Words(zero_client));
        if (words) f.clients[n] = std::move(*words);
        else f.clients.erase(n);
    }
    return f;
}

// The op byte, then the snapshot as above.
inline SnapshotFrame read_snapshot_cod1(net::MsgReader& r, const net::Cod1NetfieldSet& set, const SnapshotFrame* old_frame,
                                        const Baselines& baselines) {
    EXPECT_EQ(msg_read_byte(r), SVC_SNAPSHOT_COD1);
    return read_snapshot_body_cod1(r, set, old_frame, baselines);
}

struct DecodedGamestate {
    std::uint32_t reliable_sequence = 0;
    std::map<std::uint32_t, std::string> configstrings;
    Baselines baselines;
    std::uint32_t client_slot = 0;
    std::uint32_t checksum_feed = 0;
    // The op that ended the list of configstrings and baselines.
    std::uint8_t end_op = 0;
};

// The gamestate after its op byte, to its end op and the slot and checksum
// feed; `removed_baselines` counts baselines that came as removed (which a
// writer never sends). It never checks anything, as the snapshot body above.
inline DecodedGamestate read_gamestate_body_cod1(net::MsgReader& r, const net::Cod1NetfieldSet& set,
                                                 std::size_t& removed_baselines) {
    DecodedGamestate g;
    g.reliable_sequence = msg_read_long(r);
    const std::vector<std::uint32_t> zeros(set.entity.size(), 0);
    while (!r.overflowed()) {
        const std::uint8_t op = msg_read_byte(r);
        if (op == SVC_CONFIGSTRING_COD1) {
            const std::uint32_t index = msg_read_short(r);
            std::string text;
            for (std::uint8_t c; !r.overflowed() && (c = msg_read_byte(r)) != 0;) text.push_back(static_cast<char>(c));
            g.configstrings[index] = text;
        } else if (op == SVC_BASELINE_COD1) {
            const std::uint32_t n = net::testing::read_number(r, net::ENTITY_NUMBER_BITS);
            bool removed = false;
            g.baselines[n] = read_entity_cod1(r, set, zeros, removed);
            if (removed) ++removed_baselines;
        } else {
            g.end_op = op;
            g.client_slot = msg_read_long(r);
            g.checksum_feed = msg_read_long(r);
            break;
        }
    }
    return g;
}

inline DecodedGamestate read_gamestate_cod1(net::MsgReader& r, const net::Cod1NetfieldSet& set) {
    EXPECT_EQ(msg_read_byte(r), SVC_GAMESTATE_COD1);
    std::size_t removed = 0;
    DecodedGamestate g = read_gamestate_body_cod1(r, set, removed);
    EXPECT_EQ(removed, 0u);
    EXPECT_EQ(g.end_op, SVC_EOF_GAMESTATE_COD1);
    return g;
}

// Random values that survive their row's wire form exactly.
inline std::uint32_t random_word(std::mt19937& rng, std::int32_t code) {
    const std::uint32_t raw = rng();
    switch (code) {
    case net::CODE_ANGLE: {
        const auto k = static_cast<std::int16_t>(raw);
        return net::float_to_word(static_cast<float>(k) * (360.0f / 65536.0f));
    }
    case net::CODE_FLOAT:
    case net::CODE_FLOAT_10:
        switch (raw % 4) {
        case 0: return 0;
        case 1: return net::float_to_word(static_cast<float>(static_cast<std::int32_t>(rng() % 1000) - 500));
        case 2: return net::float_to_word(static_cast<float>(static_cast<std::int32_t>(rng() % 20000) - 10000) * 0.25f);
        default: {
            const std::uint32_t w = rng();
            return w == 0x80000000u ? 1u : w;
        }
        }
    default: {
        const unsigned n = code < 0 ? static_cast<unsigned>(-code) : static_cast<unsigned>(code);
        if (n >= 32) return raw;
        std::uint32_t v = raw & ((std::uint32_t{1} << n) - 1);
        if (code < 0 && ((v >> (n - 1)) & 1u)) v |= ~((std::uint32_t{1} << n) - 1);
        return v;
    }
    }
}

// Changes each word with probability `share` (1 gives a fresh state).
inline void mutate_words(std::mt19937& rng, std::span<std::uint32_t> words, net::NetFieldTable rows, double share) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (std::size_t k = 0; k < rows.size() && k < words.size(); ++k)
        if (u(rng) < share) words[k] = random_word(rng, rows[k].code);
}

// A CoD1 entity state; with `alternate` (UO) an eType-12 entity whose words
// follow the alternate rows' forms.
inline void mutate_entity_cod1(std::mt19937& rng, const net::Cod1NetfieldSet& set, std::vector<std::uint32_t>& words,
                               double share) {
    const std::size_t etype = *net::find_row(set.entity, "eType");
    // An entity keeps its order for life, so its words always fit its rows.
    const bool alternate = !set.entity_alt.empty() && (words[etype] == 12 || (share >= 1.0 && rng() % 4 == 0));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    if (alternate) {
        for (std::size_t k = 0; k < set.entity_alt.size(); ++k)
            if (u(rng) < share) words[set.entity_alt_map[k]] = random_word(rng, set.entity_alt[k].code);
        words[etype] = 12;
    } else {
        mutate_words(rng, words, set.entity, share);
        if (words[etype] == 12) words[etype] = 13;
    }
}

inline void mutate_ps_cod1(std::mt19937& rng, const net::Cod1NetfieldSet& set, net::PlayerStateWire& ps, double share) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    mutate_words(rng, ps.fields, set.player, share);
    if (u(rng) < share) ps.fields[net::PM_FLAGS_ROW] = rng();
    for (std::size_t i = 0; i < 6; ++i) {
        if (u(rng) >= share) continue;
        const std::uint32_t v = rng();
        ps.stats[i] = i == 3 ? static_cast<std::int32_t>(v & 63) : i == 5 ? static_cast<std::int32_t>(v & 255)
                                                                           : static_cast<std::int16_t>(v);
    }
    for (auto& e : ps.ps_array_a)
        if (u(rng) < share * 0.2) e = static_cast<std::int16_t>(rng());
    for (auto& e : ps.ps_array_b)
        if (u(rng) < share * 0.2) e = static_cast<std::int16_t>(rng());
    for (auto& o : ps.objectives) {
        if (u(rng) >= share * 0.3) continue;
        o.state = rng() & 7;
        for (std::size_t f = 0; f < 6; ++f) o.fields[f] = random_word(rng, net::OBJECTIVE_FIELDS[f].code);
    }
    for (auto* list : {&ps.hud_current, &ps.hud_archival}) {
        if (u(rng) >= share) continue;
        list->resize(rng() % (set.max_hud_elems + 4));
        for (auto& e : *list)
            for (std::size_t f = 0; f < e.size(); ++f)
                if (u(rng) < share) e[f] = random_word(rng, net::HUD_CODES_COD1[f]);
    }
}

}  // namespace brov::cod1::testing
