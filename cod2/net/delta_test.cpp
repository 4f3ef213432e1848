#include "cod2/net/delta.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "net/codec_testing.h"
#include "net/ps_arrays.h"

namespace brov::cod2 {
namespace {

// Every row's code is a form the writer has: a float, an angle, or an
// integer of at most 32 bits, signed or not; and no two rows of a table share
// a name or a word of the wire structure.
TEST(Cod2Netfields, EveryRowFitsItsWord) {
    struct Case {
        const char* what;
        std::span<const net::NetField> rows;
    };
    const Case cases[] = {
        {"entity", ENTITY_FIELDS}, {"player", PLAYER_FIELDS}, {"client", CLIENT_FIELDS}, {"hud", HUD_FIELDS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::set<std::string_view> names;
        std::set<std::uint32_t> offsets;
        for (const net::NetField& row : c.rows) {
            SCOPED_TRACE(std::string(row.name));
            const bool special =
                row.code == net::CODE_FLOAT || row.code == net::CODE_FLOAT_10 || row.code == net::CODE_ANGLE;
            EXPECT_TRUE(special || (row.code != 0 && row.code >= -32 && row.code <= 32)) << row.code;
            EXPECT_EQ(row.offset % 4, 0u);
            EXPECT_TRUE(names.insert(row.name).second);
            EXPECT_TRUE(offsets.insert(row.offset).second);
        }
    }
}

// A state whose last row alone changed goes out with a count (or, for a HUD
// element, a last index) that covers every row of its table, in the width the
// wire gives it.
TEST(Cod2Netfields, TheWireCountsEveryRowOfTheTable) {
    for (const auto& [what, rows] : {std::pair<const char*, net::NetFieldTable>{"entity", ENTITY_FIELDS},
                                     std::pair<const char*, net::NetFieldTable>{"client", CLIENT_FIELDS}}) {
        SCOPED_TRACE(what);
        const std::vector<std::uint32_t> old_words(rows.size(), 0);
        std::vector<std::uint32_t> new_words = old_words;
        new_words.back() = 1;
        net::MsgBuf msg;
        net::write_state_delta(msg, rows, old_words, net::Words(new_words));
        net::MsgReader r(msg.bytes);
        EXPECT_EQ(net::testing::read_bit(r), 0u);  // not removed
        EXPECT_EQ(net::testing::read_bit(r), 1u);  // changed
        EXPECT_EQ(net::msg_read_byte(r), rows.size());
    }
    {
        PlayerStateWire ps;
        ps.fields.back() = 1;
        net::MsgBuf msg;
        write_playerstate_delta_cod2(msg, nullptr, ps);
        net::MsgReader r(msg.bytes);
        EXPECT_EQ(net::msg_read_byte(r), PLAYER_FIELDS.size());
    }
    {
        HudElem old_elem{};
        HudElem new_elem{};
        new_elem.back() = 1;
        net::MsgBuf msg;
        net::write_hud_elem_delta(msg, old_elem, new_elem, HUD_CODES);
        net::MsgReader r(msg.bytes);
        EXPECT_EQ(net::testing::read_number(r, 5), HUD_FIELDS.size() - 1);
    }
}

TEST(Cod2Netfields, RowOrder) {
    EXPECT_EQ(PLAYER_FIELDS[1].name, "origin[1]");
    EXPECT_EQ(PLAYER_FIELDS[2].name, "origin[0]");
    EXPECT_EQ(HUD_FIELDS[0].name, "y");
    EXPECT_EQ(HUD_FIELDS[HUD_TYPE_ROW].name, "type");
    for (std::string_view name : {"viewangles[0]", "viewangles[1]", "viewangles[2]"})
        EXPECT_EQ(PLAYER_FIELDS[*net::find_row(PLAYER_FIELDS, name)].code, -100);
}

TEST(Cod2Netfields, LookupByName) {
    std::array<std::uint32_t, PLAYER_WORDS> ps{};
    ps[1] = net::float_to_word(11.0f);
    ps[2] = net::float_to_word(22.0f);
    // Row 2 is "origin[0]" and the third row in wire order: lookups go by name.
    EXPECT_EQ(netfield_value_cod2(ps, "origin[1]"), 11.0f);
    EXPECT_EQ(netfield_value_cod2(ps, "origin[0]"), 22.0f);
    EXPECT_EQ(netfield_word_cod2(ps, "origin[0]"), net::float_to_word(22.0f));
    try {
        (void)netfield_value_cod2(ps, "origin[3]");
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_EQ(e.message(), "no netfield origin[3]");
    }
}

}  // namespace
}  // namespace brov::cod2

#include "net/codec_testing.h"

namespace brov::cod2 {
namespace {

using net::testing::read_bit;
using net::testing::read_number;

// The run-gathered field bits against one bit per field, over seeded player
// states whose changes fall anywhere in the 105 fields, runs longer than a
// word included.
TEST(PlayerStateCod2, FieldBitsSameAsOneAtATime) {
    std::mt19937 rng(105);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        PlayerStateWire old_ps;
        for (auto& w : old_ps.fields) w = rng() % 3 == 0 ? 0 : static_cast<std::uint32_t>(rng() % 5000);
        PlayerStateWire new_ps = old_ps;
        const unsigned chance = 1 + rng() % 60;
        for (auto& w : new_ps.fields)
            if (rng() % chance == 0)
                w = net::float_to_word(static_cast<float>(static_cast<int>(rng() % 9000) - 4500));
        net::MsgBuf fast;
        write_playerstate_delta_cod2(fast, &old_ps, new_ps);

        net::MsgBuf slow;
        std::size_t lc = 0;
        for (std::size_t k = 0; k < PLAYER_WORDS; ++k)
            if (old_ps.fields[k] != new_ps.fields[k]) lc = k + 1;
        net::msg_write_byte(slow, static_cast<std::uint8_t>(lc));
        for (std::size_t k = 0; k < lc; ++k) {
            const bool changed = old_ps.fields[k] != new_ps.fields[k];
            net::msg_write_bit(slow, changed ? 1 : 0);
            if (changed) net::write_ps_field_value(slow, new_ps.fields[k], PLAYER_FIELDS[k].code);
        }
        // The rest of the state is unchanged: stats, array a and the HUD as
        // one 0 bit each, array b and the objectives in their own forms.
        net::write_stats_delta(slow, old_ps.stats, new_ps.stats);
        net::msg_write_bit(slow, 0);
        net::write_ps_array_blocks(slow, std::span(old_ps.ps_array_b), std::span(new_ps.ps_array_b));
        net::write_objectives_delta(slow, old_ps.objectives, new_ps.objectives);
        net::msg_write_bit(slow, 0);
        EXPECT_EQ(fast.bytes, slow.bytes);
        EXPECT_EQ(fast.bit_cursor, slow.bit_cursor);
    }
}

TEST(PlayerStateCod2, IdenticalIsTwoZeroBytes) {
    PlayerStateWire ps;
    ps.fields[4] = 9;
    net::MsgBuf msg;
    write_playerstate_delta_cod2(msg, &ps, ps);
    EXPECT_EQ(msg.bytes, (std::vector<std::uint8_t>{0x00, 0x00}));
    net::MsgBuf none;
    write_playerstate_delta_cod2(none, nullptr, PlayerStateWire{});
    EXPECT_EQ(none.bytes, (std::vector<std::uint8_t>{0x00, 0x00}));
}

TEST(PlayerStateCod2, HudCountStopsAtTheFirstUnusedElement) {
    PlayerStateWire ps;
    ps.hud_current[1][HUD_TYPE_ROW] = 3;  // element 0 has type 0
    net::MsgBuf msg;
    write_playerstate_delta_cod2(msg, nullptr, ps);
    net::MsgReader r(msg.bytes);
    EXPECT_EQ(net::msg_read_byte(r), 0u);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(read_bit(r), 0u);
    EXPECT_EQ(read_bit(r), 1u);
    EXPECT_EQ(read_number(r, 5), 0u);  // current array: count 0
    EXPECT_EQ(read_number(r, 5), 0u);  // archival array
    EXPECT_FALSE(r.overflowed());
}

TEST(PlayerStateCod2, HudElementsInUse) {
    PlayerStateWire ps;
    ps.hud_current[0][HUD_TYPE_ROW] = 1;
    ps.hud_current[0][0] = net::float_to_word(100.0f);  // y, code -99: the float form with N = 10
    net::MsgBuf msg;
    write_playerstate_delta_cod2(msg, nullptr, ps);
    net::MsgReader r(msg.bytes);
    net::msg_read_byte(r);
    for (int k = 0; k < 8; ++k) read_bit(r);
    EXPECT_EQ(read_number(r, 5), 1u);
    EXPECT_EQ(read_number(r, 5), HUD_TYPE_ROW);
    EXPECT_EQ(net::testing::read_delta_field(r, 0, HUD_FIELDS[0].code), ps.hud_current[0][0]);
    EXPECT_EQ(net::testing::read_delta_field(r, 0, HUD_FIELDS[1].code), 1u);
    EXPECT_EQ(read_number(r, 5), 0u);
    EXPECT_FALSE(r.overflowed());
}

TEST(SnapshotCod2, EntitiesClientsAndPadding) {
    SnapshotFrame old_f;
    old_f.entities.push_back({4, {}});
    old_f.entities.push_back({9, {}});
    old_f.clients.push_back({{}, 1});
    SnapshotFrame new_f = old_f;
    new_f.server_time = 0x100;
    new_f.entities[0].words[12] = 5;  // eType of entity 4 changed
    new_f.entities.erase(new_f.entities.begin() + 1);
    new_f.entities.push_back({1022, {}});
    new_f.clients.clear();
    net::MsgBuf msg;
    write_snapshot_cod2(msg, &old_f, 2, 0x40, new_f, {}, 3);
    net::MsgReader r(msg.bytes);
    EXPECT_EQ(net::msg_read_byte(r), 6u);
    EXPECT_EQ(net::msg_read_long(r), 0x100u);
    EXPECT_EQ(net::msg_read_byte(r), 2u);
    EXPECT_EQ(net::msg_read_byte(r), 0x40u);
    EXPECT_EQ(net::msg_read_byte(r), 0u);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(read_bit(r), 0u);
    EXPECT_EQ(read_number(r, 10), 4u);
    EXPECT_EQ(read_bit(r), 0u);
    EXPECT_EQ(read_bit(r), 1u);
    EXPECT_EQ(net::msg_read_byte(r), 13u);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(read_bit(r), 0u);
    EXPECT_EQ(net::testing::read_delta_field(r, 0, 8), 5u);
    EXPECT_EQ(read_number(r, 10), 9u);
    EXPECT_EQ(read_bit(r), 1u);  // removed
    EXPECT_EQ(read_number(r, 10), 1022u);
    EXPECT_EQ(read_bit(r), 0u);
    EXPECT_EQ(read_bit(r), 0u);  // against zeros: no delta
    EXPECT_EQ(read_number(r, 10), 1023u);
    EXPECT_EQ(read_bit(r), 1u);
    EXPECT_EQ(read_number(r, 6), 1u);
    EXPECT_EQ(read_bit(r), 1u);  // removed
    EXPECT_EQ(read_bit(r), 0u);
    EXPECT_EQ(net::msg_read_byte(r), 0u);
    EXPECT_EQ(net::msg_read_byte(r), 0u);
    EXPECT_EQ(net::msg_read_byte(r), 0u);
    EXPECT_FALSE(r.overflowed());
    EXPECT_EQ(r.byte_cursor(), msg.bytes.size());
}

// The frame `back` frames before the last, a client's delta base; none at 3
// or past the frames.
const SnapshotFrame* delta_base(const std::vector<SnapshotFrame>& frames, std::uint32_t back) {
    return back == 3 || back >= frames.size() ? nullptr : &frames[frames.size() - 1 - back];
}

// Writes `frame` against `base` and `levels` through the kept encodings and
// through encoding every pair afresh, each message after the same byte and a
// seeded run of bits, and checks the two leave the same bytes and bit
// cursor.
void expect_kept_as_each_pair(std::mt19937& random, const SnapshotFrame* base, const SnapshotFrame& frame,
                              const Baselines& levels) {
    const auto lead_bits = static_cast<unsigned>(random() % 12);
    const std::uint32_t lead = static_cast<std::uint32_t>(random());
    net::MsgBuf kept;
    net::MsgBuf fresh;
    for (net::MsgBuf* m : {&kept, &fresh}) {
        net::MsgWriter w(*m);
        w.byte(0x11);
        w.bits(lead, lead_bits);
    }
    write_snapshot_cod2(kept, base, 3, 0, frame, levels, 0);
    write_snapshot_cod2_each_pair(fresh, base, 3, 0, frame, levels, 0);
    ASSERT_EQ(kept.bytes, fresh.bytes);
    ASSERT_EQ(kept.bit_cursor, fresh.bit_cursor);
}

// Clients of several frames, each holding one of the last frames as its
// delta base and each message standing in another bit state before the
// snapshot: the kept encodings leave the bytes and bit cursor of encoding
// every pair afresh, also when the same pair comes again in another state.
// Frames of one source are copies of one list, as the server makes them.
TEST(SnapshotCod2, KeptEntityDeltasEqualFreshOnesOverFrames) {
    std::mt19937 random(0x5eed);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::vector<SnapshotFrame> frames;
    SnapshotFrame current;
    for (std::uint32_t number = 0; number < 80; ++number) current.entities.push_back({number * 12, {}});
    for (int f = 0; f < 8; ++f) {
        SCOPED_TRACE(f);
        current.server_time = 50 * f;
        for (EntityState& e : current.entities) {
            // A few words a frame, small and large, integers and floats.
            for (std::uint32_t k = pick(4); k > 0; --k) {
                const std::uint32_t row = pick(static_cast<std::uint32_t>(ENTITY_WORDS));
                e.words[row] = pick(3) == 0
                                   ? net::float_to_word(static_cast<float>(pick(4000)) - 2000.0f + 0.5f)
                                   : (pick(2) == 0 ? pick(16) : static_cast<std::uint32_t>(random()));
            }
        }
        // An entity now and then goes.
        if (pick(2) == 0) current.entities.erase(current.entities.begin() + pick(20));
        current.entity_source = next_entity_source_cod2();
        frames.push_back(current);
        for (int client = 0; client < 24; ++client) {
            SCOPED_TRACE(client);
            const SnapshotFrame* base = delta_base(frames, pick(4));
            ASSERT_NO_FATAL_FAILURE(expect_kept_as_each_pair(random, base, frames.back(), {}));
        }
    }
}

// States entering a client's view are written against their baselines:
// frames of a changing subset of numbers, clients holding no base or an
// older frame, messages standing in every bit state, and the baselines
// swapped between three sets from client to client within one frame (a set
// of the same numbers with other words, and none). The kept encodings leave
// the bytes and bit cursor of encoding each state afresh against the
// baselines of that call.
TEST(SnapshotCod2, KeptStatesFromBaselinesEqualFreshOnesAsTheBaselinesChange) {
    std::mt19937 random(0xba5e);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const auto some_words = [&] {
        std::array<std::uint32_t, ENTITY_WORDS> words{};
        for (std::uint32_t k = pick(6); k > 0; --k)
            words[pick(static_cast<std::uint32_t>(ENTITY_WORDS))] =
                pick(2) == 0 ? pick(16) : static_cast<std::uint32_t>(random());
        return words;
    };
    std::array<Baselines, 3> baselines;
    for (std::uint32_t number = 0; number < 120; number += 2) {
        baselines[0].emplace(number, some_words());
        baselines[1].emplace(number, some_words());
    }
    std::vector<SnapshotFrame> frames;
    for (int f = 0; f < 10; ++f) {
        SCOPED_TRACE(f);
        SnapshotFrame current;
        current.server_time = 50 * f;
        for (std::uint32_t number = 0; number < 120; ++number) {
            if (pick(3) == 0) continue;
            EntityState e{number, pick(4) == 0 ? std::array<std::uint32_t, ENTITY_WORDS>{} : some_words()};
            // Now and then the very words of a baseline.
            if (pick(5) == 0 && baselines[0].count(number)) e.words = baselines[0].at(number);
            current.entities.push_back(e);
        }
        current.entity_source = next_entity_source_cod2();
        frames.push_back(current);
        for (int client = 0; client < 30; ++client) {
            SCOPED_TRACE(client);
            const SnapshotFrame* base = delta_base(frames, pick(4));
            const Baselines& levels = baselines[pick(3)];
            ASSERT_NO_FATAL_FAILURE(expect_kept_as_each_pair(random, base, frames.back(), levels));
        }
    }
}

TEST(Cod2Trajectory, FieldsByRow) {
    std::array<std::uint32_t, ENTITY_WORDS> state{};
    std::array<std::size_t, 9> rows{};
    const std::string_view names[] = {"pos.trType",     "pos.trTime",     "pos.trDuration",
                                      "pos.trBase[0]",  "pos.trBase[1]",  "pos.trBase[2]",
                                      "pos.trDelta[0]", "pos.trDelta[1]", "pos.trDelta[2]"};
    for (std::size_t m = 0; m < 9; ++m) rows[m] = *net::find_row(ENTITY_FIELDS, names[m]);
    state[rows[0]] = 2;
    state[rows[4]] = net::float_to_word(7.5f);
    const net::Trajectory tr = trajectory_fields_cod2(state, rows);
    EXPECT_EQ(tr.trType, net::TrajectoryType::Linear);
    EXPECT_EQ(tr.trBase[1], 7.5f);
    rows[3] = 59;
    EXPECT_THROW((void)trajectory_fields_cod2(state, rows), InternalError);
}

}  // namespace
}  // namespace brov::cod2
