#include "cod2/net/delta.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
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

// The player-state delta written one field bit at a time, for two states
// that differ in their fields alone.
net::MsgBuf fields_one_at_a_time(const PlayerStateWire& old_ps, const PlayerStateWire& new_ps) {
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
    return slow;
}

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

        const net::MsgBuf slow = fields_one_at_a_time(old_ps, new_ps);
        EXPECT_EQ(fast.bytes, slow.bytes);
        EXPECT_EQ(fast.bit_cursor, slow.bit_cursor);
    }
}

// Changes at the edges of the field list and of runs: the first and last
// fields, runs of unchanged fields of 31, 32 and 33 and longer than two
// words, and runs of changed fields.
TEST(PlayerStateCod2, FieldBitsOfChangesAtTheEdgesSameAsOneAtATime) {
    const std::vector<std::vector<std::size_t>> cases = {
        {},         {0},          {7},           {8},          {63},          {64},
        {103},      {104},        {0, 104},      {63, 64},     {31, 32, 33},  {96, 97, 104},
        {0, 1, 2, 3, 4, 5, 6, 7}, {56, 57, 58, 59, 60, 61, 62, 63, 64, 65},
    };
    for (const std::vector<std::size_t>& fields : cases) {
        SCOPED_TRACE(::testing::PrintToString(fields));
        PlayerStateWire old_ps;
        for (std::size_t k = 0; k < PLAYER_WORDS; ++k) old_ps.fields[k] = static_cast<std::uint32_t>(k * 3 + 1);
        PlayerStateWire new_ps = old_ps;
        for (std::size_t k : fields) new_ps.fields[k] = 0;
        net::MsgBuf fast;
        write_playerstate_delta_cod2(fast, &old_ps, new_ps);
        const net::MsgBuf slow = fields_one_at_a_time(old_ps, new_ps);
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

// Every client of a frame holds no base, so each state goes out against its
// baseline, and each new frame's states take the kept entries older frames
// gave way: entries made over ones that were last written against another
// set of baselines, then met again by a client of the same frame that brings
// the stale set, or the new one, or none. The kept encodings leave the bytes
// and bit cursor of encoding each state afresh.
TEST(SnapshotCod2, KeptStatesFromBaselinesOverEntriesThatGaveWayEqualFreshOnes) {
    std::mt19937 random(0x6a7e);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::array<Baselines, 3> baselines;
    for (std::uint32_t number = 0; number < 24; ++number) {
        for (std::size_t set = 0; set < 2; ++set) {
            std::array<std::uint32_t, ENTITY_WORDS> words{};
            words[pick(static_cast<std::uint32_t>(ENTITY_WORDS))] = static_cast<std::uint32_t>(random());
            words[0] = static_cast<std::uint32_t>(set + 1);
            baselines[set].emplace(number, words);
        }
    }
    for (int f = 0; f < 40; ++f) {
        SCOPED_TRACE(f);
        SnapshotFrame frame;
        frame.server_time = 50 * f;
        for (std::uint32_t number = 0; number < 24; ++number) {
            EntityState e{number, baselines[pick(2)].at(number)};
            e.words[1 + pick(static_cast<std::uint32_t>(ENTITY_WORDS - 1))] = pick(3);
            frame.entities.push_back(e);
        }
        frame.entity_source = next_entity_source_cod2();
        for (int client = 0; client < 5; ++client) {
            SCOPED_TRACE(client);
            // The first client of a frame makes its entries; the others meet
            // them with a set picked afresh.
            const Baselines& levels = baselines[client == 0 ? static_cast<std::size_t>(f % 2) : pick(3)];
            ASSERT_NO_FATAL_FAILURE(expect_kept_as_each_pair(random, nullptr, frame, levels));
        }
    }
}

// Every row of the entity table with each value at the edges of the field
// forms (float zero of both signs, NaN, infinities, the small-integer range
// of the float form and one past it, fractions, angles, the widths of the
// integer forms), as a changed state and as a state coming against its
// baseline or zeros, with a gap of more than 32 unchanged rows before it now
// and then. Each pair is met by messages of every bit offset, 0 to 15 bits
// of other contents before the snapshot, the first offset another from row
// to row: a pair met in a second bit state is laid out from its recorded
// writes, and every message is the one each pair encoded afresh writes.
TEST(SnapshotCod2, KeptDeltasOfEveryFieldFormAtItsEdgesInEveryBitStateEqualFreshOnes) {
    const std::uint32_t edges[] = {
        0u,           0x80000000u,  0x7FC00000u,  0xFFC00001u, 0x7F800000u, 0xFF800000u,
        net::float_to_word(1.0f),    net::float_to_word(-1.0f),   net::float_to_word(0.5f),
        net::float_to_word(4095.0f), net::float_to_word(4096.0f), net::float_to_word(-4096.0f),
        net::float_to_word(-4097.0f), net::float_to_word(359.99f), net::float_to_word(-90.0f),
        net::float_to_word(3.0e9f),  net::float_to_word(-3.0e9f), 1u,  0x7Fu, 0xFFu, 0x100u, 0x3FFu,
        0xFFFFu,      0x10000u,     0xFFFFFFu,    0x7FFFFFFFu, 0xFFFFFFFFu, 0x12345678u};
    std::mt19937 random(0xed9e);
    // Number 3 has a baseline; the other arrivals come against zeros.
    Baselines baselines;
    baselines[3].fill(net::float_to_word(1.0f));
    for (std::size_t row = 0; row < ENTITY_WORDS; ++row) {
        SCOPED_TRACE(row);
        SnapshotFrame old_frame;
        SnapshotFrame new_frame;
        new_frame.server_time = 50;
        for (std::uint32_t n = 0; n < std::size(edges); ++n) {
            std::array<std::uint32_t, ENTITY_WORDS> before{};
            std::array<std::uint32_t, ENTITY_WORDS> after = before;
            after[row] = edges[n];
            if (row >= 40 && n % 3 == 0) after[0] = 1;
            if (n != 3 && n % 5 != 4) old_frame.entities.push_back({n, before});
            new_frame.entities.push_back({n, after});
        }
        old_frame.entity_source = next_entity_source_cod2();
        new_frame.entity_source = next_entity_source_cod2();
        for (unsigned k = 0; k < 16; ++k) {
            const unsigned lead = (k + static_cast<unsigned>(row)) % 16;
            SCOPED_TRACE(lead);
            net::MsgBuf fresh;
            for (unsigned b = 0; b < lead; ++b) net::msg_write_bit(fresh, random() & 1u);
            if (lead >= 8) net::msg_write_byte(fresh, 0xA5);
            net::MsgBuf kept = fresh;
            write_snapshot_cod2_each_pair(fresh, &old_frame, 1, 0, new_frame, baselines, 0);
            write_snapshot_cod2(kept, &old_frame, 1, 0, new_frame, baselines, 0);
            ASSERT_EQ(kept.bytes, fresh.bytes);
            ASSERT_EQ(kept.bit_cursor, fresh.bit_cursor);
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

namespace brov::cod2 {
namespace {

// The snapshot as its parts are defined, one field and one state at a time
// with no shortcut: every state pair walked and compared, each HUD array
// compared on its own, and every client entry walked.
void plain_playerstate_delta(net::MsgBuf& m, const PlayerStateWire* old_ps, const PlayerStateWire& n) {
    static const PlayerStateWire ZERO{};
    const PlayerStateWire& o = old_ps ? *old_ps : ZERO;
    std::size_t lc = 0;
    for (std::size_t k = 0; k < PLAYER_WORDS; ++k)
        if (o.fields[k] != n.fields[k]) lc = k + 1;
    net::msg_write_byte(m, static_cast<std::uint8_t>(lc));
    for (std::size_t k = 0; k < lc; ++k) {
        const bool changed = o.fields[k] != n.fields[k];
        net::msg_write_bit(m, changed ? 1 : 0);
        if (changed) net::write_ps_field_value(m, n.fields[k], PLAYER_FIELDS[k].code);
    }
    net::write_stats_delta(m, o.stats, n.stats);
    if (o.ps_array_a == n.ps_array_a) {
        net::msg_write_bit(m, 0);
    } else {
        net::msg_write_bit(m, 1);
        net::write_ps_array_blocks(m, std::span(o.ps_array_a), std::span(n.ps_array_a));
    }
    net::write_ps_array_blocks(m, std::span(o.ps_array_b), std::span(n.ps_array_b));
    net::write_objectives_delta(m, o.objectives, n.objectives);
    if (o.hud_current == n.hud_current && o.hud_archival == n.hud_archival) {
        net::msg_write_bit(m, 0);
        return;
    }
    net::msg_write_bit(m, 1);
    for (const auto& [old_hud, new_hud] :
         {std::pair{&o.hud_current, &n.hud_current}, std::pair{&o.hud_archival, &n.hud_archival}}) {
        std::size_t used = 0;
        while (used < HUD_ELEMS && (*new_hud)[used][HUD_TYPE_ROW] != 0) ++used;
        net::write_number(m, static_cast<std::uint32_t>(used), 5);
        for (std::size_t k = 0; k < used; ++k)
            net::write_hud_elem_delta(m, (*old_hud)[k], (*new_hud)[k], HUD_CODES);
    }
}

// Array b unchanged, and changed at each of its entries or in every block,
// beside fields changed at either end of the state or none: the player
// state is the plain writer's.
TEST(PlayerStateCod2, ArrayBChangedAnywhereOrNotAsThePlainWriter) {
    PlayerStateWire old_ps;
    for (std::size_t k = 0; k < net::PS_ARRAY_ENTRIES; ++k) old_ps.ps_array_b[k] = static_cast<std::uint32_t>(k * 7);
    for (std::size_t entry = 0; entry <= net::PS_ARRAY_ENTRIES + 1; ++entry) {
        SCOPED_TRACE(entry);
        for (std::size_t field : {std::size_t{0}, PLAYER_WORDS - 1, PLAYER_WORDS}) {
            SCOPED_TRACE(field);
            PlayerStateWire new_ps = old_ps;
            if (entry < net::PS_ARRAY_ENTRIES) new_ps.ps_array_b[entry] ^= 0x10001u;
            if (entry == net::PS_ARRAY_ENTRIES + 1)
                for (std::size_t k = 0; k < net::PS_ARRAY_ENTRIES; k += 16) new_ps.ps_array_b[k + 15] = 3;
            if (field < PLAYER_WORDS) new_ps.fields[field] = 5;
            net::MsgBuf written;
            write_playerstate_delta_cod2(written, &old_ps, new_ps);
            net::MsgBuf plain;
            plain_playerstate_delta(plain, &old_ps, new_ps);
            ASSERT_EQ(written.bytes, plain.bytes);
            ASSERT_EQ(written.bit_cursor, plain.bit_cursor);
        }
    }
}

void plain_snapshot(net::MsgBuf& m, const SnapshotFrame* old_frame, std::uint8_t delta_num,
                    const SnapshotFrame& n, const Baselines& baselines) {
    static const std::array<std::uint32_t, ENTITY_WORDS> ZERO_ENTITY{};
    static const std::array<std::uint32_t, CLIENT_WORDS> ZERO_CLIENT{};
    static const SnapshotFrame NONE{};
    const SnapshotFrame& o = old_frame ? *old_frame : NONE;
    net::msg_write_byte(m, SVC_SNAPSHOT);
    net::msg_write_long(m, static_cast<std::uint32_t>(n.server_time));
    net::msg_write_byte(m, old_frame ? delta_num : 0);
    net::msg_write_byte(m, 0);
    plain_playerstate_delta(m, old_frame ? &o.ps : nullptr, n.ps);
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < o.entities.size() || j < n.entities.size()) {
        const bool take_new =
            i == o.entities.size() || (j < n.entities.size() && n.entities[j].number < o.entities[i].number);
        const bool take_old =
            !take_new && (j == n.entities.size() || o.entities[i].number < n.entities[j].number);
        if (take_new) {
            const EntityState& e = n.entities[j++];
            const auto found = baselines.find(e.number);
            net::write_number(m, e.number, net::ENTITY_NUMBER_BITS);
            net::write_state_delta(m, ENTITY_FIELDS,
                                   found != baselines.end() ? net::Words(found->second) : ZERO_ENTITY,
                                   net::Words(e.words));
        } else if (take_old) {
            net::write_number(m, o.entities[i++].number, net::ENTITY_NUMBER_BITS);
            net::msg_write_bit(m, 1);
        } else {
            const EntityState& was = o.entities[i++];
            const EntityState& now = n.entities[j++];
            if (was.words == now.words) continue;
            net::write_number(m, now.number, net::ENTITY_NUMBER_BITS);
            net::write_state_delta(m, ENTITY_FIELDS, net::Words(was.words), net::Words(now.words));
        }
    }
    net::write_number(m, net::ENTITY_LIST_END, net::ENTITY_NUMBER_BITS);
    i = 0;
    j = 0;
    while (i < o.clients.size() || j < n.clients.size()) {
        const bool take_new =
            i == o.clients.size() || (j < n.clients.size() && n.clients[j].number < o.clients[i].number);
        const bool take_old =
            !take_new && (j == n.clients.size() || o.clients[i].number < n.clients[j].number);
        if (take_old) {
            net::msg_write_bit(m, 1);
            net::write_number(m, o.clients[i++].number, net::CLIENT_NUMBER_BITS);
            net::msg_write_bit(m, 1);
            continue;
        }
        const ClientState* was = take_new ? nullptr : &o.clients[i++];
        const ClientState& now = n.clients[j++];
        if (was && was->words == now.words) continue;
        net::msg_write_bit(m, 1);
        net::write_number(m, now.number, net::CLIENT_NUMBER_BITS);
        net::write_state_delta(m, CLIENT_FIELDS, was ? net::Words(was->words) : net::Words(ZERO_CLIENT),
                               net::Words(now.words));
    }
    net::msg_write_bit(m, 0);
}

// The kept writer and the writer of each pair, in a message that stands in
// the bit state `first` and `lead_bits` of `lead` leave, write the plain
// snapshot's bytes and bit cursor.
void expect_writers_as_plain(const SnapshotFrame* base, const SnapshotFrame& frame, const Baselines& baselines,
                             std::uint8_t first, std::uint32_t lead, unsigned lead_bits) {
    net::MsgBuf plain;
    net::MsgBuf kept;
    net::MsgBuf each;
    for (net::MsgBuf* m : {&plain, &kept, &each}) {
        net::MsgWriter w(*m);
        w.byte(first);
        w.bits(lead, lead_bits);
    }
    plain_snapshot(plain, base, 5, frame, baselines);
    write_snapshot_cod2(kept, base, 5, 0, frame, baselines, 0);
    write_snapshot_cod2_each_pair(each, base, 5, 0, frame, baselines, 0);
    EXPECT_EQ(kept.bytes, plain.bytes);
    EXPECT_EQ(kept.bit_cursor, plain.bit_cursor);
    EXPECT_EQ(each.bytes, plain.bytes);
    EXPECT_EQ(each.bit_cursor, plain.bit_cursor);
}

// A tick-by-tick run as the server sends it: one list of entity states a
// tick (most standing still, some changing, some appearing and leaving),
// HUD elements coming, changing and going in both arrays, client entries
// joining, renaming and leaving, and each of 20 clients holding as its delta
// base the frame it acknowledged: the last one, one a few ticks back, or
// none (a client that never acknowledges, or acknowledged too long ago).
// Each client's message stands in its own bit state before the snapshot.
// The kept encodings and the writer without them both leave the plain
// snapshot's bytes and bit cursor.
TEST(SnapshotCod2, SnapshotsOfSeededTicksEqualThePlainWriter) {
    std::mt19937 random(0x7e11);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const auto some_word = [&] {
        return pick(3) == 0 ? net::float_to_word(static_cast<float>(pick(4000)) - 2000.0f + 0.25f)
                            : (pick(2) == 0 ? pick(16) : static_cast<std::uint32_t>(random()));
    };
    Baselines baselines;
    for (std::uint32_t number = 0; number < 200; number += 3) {
        std::array<std::uint32_t, ENTITY_WORDS> words{};
        for (int k = 0; k < 4; ++k) words[pick(ENTITY_WORDS)] = some_word();
        baselines.emplace(number, words);
    }
    std::vector<EntityState> entities;
    for (std::uint32_t number = 0; number < 200; number += 2) entities.push_back({number, {}});
    std::vector<ClientState> clients;
    for (std::uint32_t number = 0; number < 20; ++number) clients.push_back({{number + 1, number}, number});
    PlayerStateWire ps;
    std::vector<SnapshotFrame> frames;
    for (int tick = 0; tick < 40; ++tick) {
        SCOPED_TRACE(tick);
        for (EntityState& e : entities) {
            if (pick(5) != 0) continue;
            for (std::uint32_t k = 1 + pick(3); k > 0; --k) e.words[pick(ENTITY_WORDS)] = some_word();
        }
        if (pick(3) == 0 && !entities.empty())
            entities.erase(entities.begin() + pick(static_cast<std::uint32_t>(entities.size())));
        if (pick(3) == 0) {
            const std::uint32_t number = pick(250);
            const auto at =
                std::lower_bound(entities.begin(), entities.end(), number,
                                 [](const EntityState& e, std::uint32_t n) { return e.number < n; });
            if (at == entities.end() || at->number != number) {
                EntityState e{number, {}};
                if (baselines.count(number) && pick(2) == 0) e.words = baselines.at(number);
                e.words[pick(ENTITY_WORDS)] = some_word();
                entities.insert(at, e);
            }
        }
        // Client entries: now and then one renames, leaves or comes back.
        if (pick(4) == 0)
            clients[pick(static_cast<std::uint32_t>(clients.size()))].words[1 + pick(3)] = some_word();
        if (pick(6) == 0 && clients.size() > 1)
            clients.erase(clients.begin() + pick(static_cast<std::uint32_t>(clients.size())));
        if (pick(6) == 0) {
            const std::uint32_t number = pick(24);
            const auto at =
                std::lower_bound(clients.begin(), clients.end(), number,
                                 [](const ClientState& c, std::uint32_t n) { return c.number < n; });
            if (at == clients.end() || at->number != number)
                clients.insert(at, ClientState{{2, some_word()}, number});
        }
        // HUD elements: the leading run of each array grows, shrinks or
        // changes, and a stale record may stay past it.
        for (HudArray* hud : {&ps.hud_current, &ps.hud_archival}) {
            const std::uint32_t step = pick(5);
            std::size_t used = 0;
            while (used < HUD_ELEMS && (*hud)[used][HUD_TYPE_ROW] != 0) ++used;
            if (step == 0 && used < HUD_ELEMS) (*hud)[used][HUD_TYPE_ROW] = 1 + pick(12);
            if (step == 1 && used > 0) (*hud)[used - 1] = HudElem{};
            if (step == 2 && used > 0)
                (*hud)[pick(static_cast<std::uint32_t>(used))][pick(HUD_WORDS)] = some_word();
            if (step == 3 && used + 1 < HUD_ELEMS) (*hud)[used + 1][0] = some_word();
        }
        for (std::uint32_t k = pick(4); k > 0; --k) ps.fields[pick(PLAYER_WORDS)] = some_word();
        if (pick(4) == 0) ps.stats[pick(6)] = static_cast<std::int32_t>(pick(100));
        if (pick(4) == 0) ps.ps_array_a[pick(net::PS_ARRAY_ENTRIES)] = pick(300);

        SnapshotFrame frame;
        frame.server_time = 50 * tick;
        frame.ps = ps;
        frame.entities = entities;
        frame.clients = clients;
        frame.entity_source = next_entity_source_cod2();
        frames.push_back(frame);
        for (std::uint32_t client = 0; client < 20; ++client) {
            SCOPED_TRACE(client);
            // A client that never acknowledges, one far behind, and the rest
            // one to three ticks back.
            const std::uint32_t back = client % 5 == 4 ? 99 : client % 5 == 3 ? 3 + pick(2) : pick(3);
            const SnapshotFrame* base = back < frames.size() ? &frames[frames.size() - 1 - back] : nullptr;
            const auto lead_bits = static_cast<unsigned>(random() % 12);
            const auto lead = static_cast<std::uint32_t>(random());
            expect_writers_as_plain(base, frame, baselines, 0x22, lead, lead_bits);
            if (HasFailure()) return;
        }
    }
}

// The clients of a tick as the server sends them: one list of states a
// tick, each client shown its own part of it (never its own number, and
// now and then not a few others, which then leave its view and come back
// against their baselines), holding as its delta base a frame it was sent
// before, with the states' revisions on some ticks and not on others.
// Clients in turn send mostly the same pairs in the same order, each in its
// own bit state, so later ones follow what earlier ones sent and break off
// where their parts differ. The kept encodings leave the plain snapshot's
// bytes and bit cursor.
TEST(SnapshotCod2, SnapshotsOfClientsWithTheirOwnPartsOfATickEqualThePlainWriter) {
    std::mt19937 random(0x9a27);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const auto some_word = [&] {
        return pick(3) == 0 ? net::float_to_word(static_cast<float>(pick(4000)) - 2000.0f + 0.25f)
                            : (pick(2) == 0 ? pick(16) : static_cast<std::uint32_t>(random()));
    };
    constexpr std::uint32_t CLIENTS = 24;
    Baselines baselines;
    for (std::uint32_t number = 0; number < 40; number += 2) {
        std::array<std::uint32_t, ENTITY_WORDS> words{};
        words[pick(ENTITY_WORDS)] = some_word();
        baselines.emplace(number, words);
    }
    std::vector<EntityState> entities;
    for (std::uint32_t number = 0; number < 40; ++number) entities.push_back({number, {}});
    EntityRevisionsCod2 revisions;
    std::vector<std::vector<SnapshotFrame>> sent(CLIENTS);
    for (int tick = 0; tick < 16; ++tick) {
        SCOPED_TRACE(tick);
        // The players move; the rest mostly stand.
        for (EntityState& e : entities) {
            if (e.number >= CLIENTS && pick(6) != 0) continue;
            for (std::uint32_t k = 1 + pick(4); k > 0; --k) e.words[pick(ENTITY_WORDS)] = some_word();
        }
        const std::uint64_t source = next_entity_source_cod2();
        const bool revised = tick % 3 != 1;
        for (std::uint32_t client = 0; client < CLIENTS; ++client) {
            SCOPED_TRACE(client);
            SnapshotFrame frame;
            frame.server_time = 50 * tick;
            frame.entity_source = source;
            for (const EntityState& e : entities) {
                if (e.number == client || pick(10) == 0) continue;
                frame.entities.push_back(e);
                if (revised) frame.entity_revisions.push_back({e.number, revisions.revise(e.number, e.words)});
            }
            std::vector<SnapshotFrame>& mine = sent[client];
            const std::uint32_t back = pick(4);
            const SnapshotFrame* base = back < mine.size() ? &mine[mine.size() - 1 - back] : nullptr;
            const auto lead_bits = static_cast<unsigned>(random() % 12);
            const auto lead = static_cast<std::uint32_t>(random());
            expect_writers_as_plain(base, frame, baselines, 0x33, lead, lead_bits);
            if (HasFailure()) return;
            mine.push_back(std::move(frame));
        }
    }
}

// A state keeps its revision while its words stay, to the word; any other
// words, the earlier ones of its number too, get a revision given to no
// words before; numbers are apart, and so are two givers.
TEST(EntityRevisionsCod2, OneRevisionForOneSetOfWords) {
    using Words = std::array<std::uint32_t, ENTITY_WORDS>;
    Words a{};
    Words b = a;
    b[ENTITY_WORDS - 1] = 1;
    Words c = a;
    c[0] = 0x80000000u;
    EntityRevisionsCod2 giver;
    std::set<std::uint64_t> given;
    const std::uint64_t ra = giver.revise(7, a);
    EXPECT_NE(ra, 0u);
    EXPECT_EQ(giver.revise(7, a), ra);
    const std::uint64_t rb = giver.revise(7, b);
    EXPECT_NE(rb, ra);
    EXPECT_EQ(giver.revise(7, b), rb);
    // Back to the first words: not the first revision, which the giver no
    // longer tells from another.
    const std::uint64_t ra2 = giver.revise(7, a);
    const std::uint64_t rc = giver.revise(7, c);
    // Another number with the same words as number 7 had.
    const std::uint64_t other = giver.revise(1023, b);
    // A number the wire cannot carry.
    EXPECT_EQ(giver.revise(1024, a), 0u);
    EXPECT_EQ(giver.revise(0xffffffffu, a), 0u);
    EntityRevisionsCod2 second;
    const std::uint64_t second_a = second.revise(7, a);
    EXPECT_EQ(second.revise(7, a), second_a);
    for (const std::uint64_t r : {ra, rb, ra2, rc, other, second_a}) {
        EXPECT_NE(r, 0u);
        EXPECT_TRUE(given.insert(r).second) << r;
    }
    // A number below one seen before, after the table grew past it.
    const std::uint64_t low = giver.revise(0, c);
    EXPECT_EQ(giver.revise(0, c), low);
    EXPECT_EQ(giver.revise(1023, b), other);
    EXPECT_EQ(giver.revise(7, c), rc);
}

// The server's frames with revisions: each tick's list of states given its
// revisions by one giver (most states standing still, some changing, some
// going back to words they had a tick or two before, some appearing and
// leaving), and clients holding as their delta base the last frame, one a
// few ticks back, a frame without revisions, or none. Each message stands in
// its own bit state. The writer leaves the plain snapshot's bytes and bit
// cursor.
TEST(SnapshotCod2, SnapshotsOverRevisionsEqualThePlainWriter) {
    std::mt19937 random(0x4e71);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const auto some_word = [&] {
        return pick(3) == 0 ? net::float_to_word(static_cast<float>(pick(4000)) - 2000.0f + 0.25f)
                            : (pick(2) == 0 ? pick(16) : static_cast<std::uint32_t>(random()));
    };
    Baselines baselines;
    for (std::uint32_t number = 0; number < 300; number += 4) {
        std::array<std::uint32_t, ENTITY_WORDS> words{};
        words[pick(ENTITY_WORDS)] = some_word();
        baselines.emplace(number, words);
    }
    EntityRevisionsCod2 giver;
    std::vector<EntityState> entities;
    for (std::uint32_t number = 0; number < 300; number += 3) entities.push_back({number, {}});
    // The words each number had a tick before, to go back to.
    std::map<std::uint32_t, std::array<std::uint32_t, ENTITY_WORDS>> before;
    std::vector<SnapshotFrame> frames;
    for (int tick = 0; tick < 40; ++tick) {
        SCOPED_TRACE(tick);
        for (EntityState& e : entities) {
            const std::uint32_t step = pick(10);
            const std::array<std::uint32_t, ENTITY_WORDS> now = e.words;
            if (step == 0) {
                e.words[pick(ENTITY_WORDS)] = some_word();
            } else if (step == 1 && before.count(e.number)) {
                e.words = before.at(e.number);
            } else if (step == 2) {
                // The last word alone: a compare that stopped early would
                // miss it.
                e.words[ENTITY_WORDS - 1] ^= 1u << pick(32);
            }
            before[e.number] = now;
        }
        if (pick(3) == 0 && !entities.empty())
            entities.erase(entities.begin() + pick(static_cast<std::uint32_t>(entities.size())));
        if (pick(2) == 0) {
            const std::uint32_t number = pick(320);
            const auto at =
                std::lower_bound(entities.begin(), entities.end(), number,
                                 [](const EntityState& e, std::uint32_t n) { return e.number < n; });
            if (at == entities.end() || at->number != number) {
                EntityState e{number, {}};
                // Now and then the words the number had when it left.
                if (before.count(number) && pick(2) == 0) e.words = before.at(number);
                entities.insert(at, e);
            }
        }
        SnapshotFrame frame;
        frame.server_time = 50 * tick;
        frame.ps.fields[0] = static_cast<std::uint32_t>(tick);
        frame.entities = entities;
        frame.entity_source = next_entity_source_cod2();
        for (const EntityState& e : entities)
            frame.entity_revisions.push_back({e.number, giver.revise(e.number, e.words)});
        // Now and then a frame the revisions do not fit, as a client that
        // holds it writes against.
        if (tick % 7 == 3) frame.entity_revisions.pop_back();
        if (tick % 11 == 5) frame.entity_revisions.clear();
        frames.push_back(frame);
        for (std::uint32_t client = 0; client < 16; ++client) {
            SCOPED_TRACE(client);
            const std::uint32_t back = client % 8 == 7 ? 99 : client % 8 == 6 ? 3 + pick(3) : pick(3);
            const SnapshotFrame* base = back < frames.size() ? &frames[frames.size() - 1 - back] : nullptr;
            const auto lead_bits = static_cast<unsigned>(random() % 12);
            const auto lead = static_cast<std::uint32_t>(random());
            net::MsgBuf plain;
            net::MsgBuf kept;
            for (net::MsgBuf* m : {&plain, &kept}) {
                net::MsgWriter w(*m);
                w.byte(0x33);
                w.bits(lead, lead_bits);
            }
            plain_snapshot(plain, base, 5, frame, baselines);
            write_snapshot_cod2(kept, base, 5, 0, frame, baselines, 0);
            ASSERT_EQ(kept.bytes, plain.bytes);
            ASSERT_EQ(kept.bit_cursor, plain.bit_cursor);
        }
    }
}

// Frames whose states are one shared list's (pointed at, not copied),
// beside frames holding their own, with revisions that fit or not: each
// snapshot, against either kind of old frame, has the bytes the plain
// writer gives for the same states held as copies.
TEST(SnapshotCod2, SnapshotsOfFramesOnSharedStatesEqualThePlainWriter) {
    std::mt19937 random(0x5a4e);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const Baselines baselines;
    EntityRevisionsCod2 giver;
    std::vector<EntityState> entities;
    for (std::uint32_t number = 0; number < 200; number += 2) entities.push_back({number, {}});
    // Each frame as written, and the same frame with its states copied in.
    std::vector<std::pair<SnapshotFrame, SnapshotFrame>> frames;
    std::size_t shared_pairs = 0;
    for (int tick = 0; tick < 30; ++tick) {
        SCOPED_TRACE(tick);
        for (EntityState& e : entities)
            if (pick(4) == 0)
                e.words[pick(ENTITY_WORDS)] = pick(2) == 0 ? pick(16) : static_cast<std::uint32_t>(random());
        if (pick(2) == 0 && !entities.empty())
            entities.erase(entities.begin() + pick(static_cast<std::uint32_t>(entities.size())));
        SnapshotFrame own;
        own.server_time = 50 * tick;
        own.entities = entities;
        own.entity_source = next_entity_source_cod2();
        for (const EntityState& e : entities)
            own.entity_revisions.push_back({e.number, giver.revise(e.number, e.words)});
        if (tick % 5 == 2) own.entity_revisions.pop_back();
        if (tick % 7 == 4) own.entity_revisions.clear();
        SnapshotFrame written = own;
        if (tick % 3 != 1) {
            // The tick's list, with one state more than the frame keeps.
            auto list = std::make_shared<std::vector<EntityState>>(entities);
            list->push_back({900, {}});
            written.entities.clear();
            for (std::size_t i = 0; i < entities.size(); ++i) written.shared_entities.push_back(&(*list)[i]);
            written.entity_owner = std::move(list);
        }
        frames.emplace_back(std::move(written), std::move(own));
        for (std::uint32_t client = 0; client < 6; ++client) {
            SCOPED_TRACE(client);
            const std::uint32_t back = client == 5 ? 99 : pick(4);
            const auto* base = back < frames.size() ? &frames[frames.size() - 1 - back] : nullptr;
            const SnapshotFrame& now = frames.back().first;
            if (base && (base->first.entity_owner || now.entity_owner)) ++shared_pairs;
            net::MsgBuf plain;
            net::MsgBuf kept;
            net::MsgBuf fresh;
            plain_snapshot(plain, base ? &base->second : nullptr, 5, frames.back().second, baselines);
            write_snapshot_cod2(kept, base ? &base->first : nullptr, 5, 0, now, baselines, 0);
            write_snapshot_cod2_each_pair(fresh, base ? &base->first : nullptr, 5, 0, now, baselines, 0);
            ASSERT_EQ(kept.bytes, plain.bytes);
            ASSERT_EQ(fresh.bytes, plain.bytes);
        }
    }
    EXPECT_GT(shared_pairs, 60u);
}

// The writer takes one nonzero revision on both sides as unchanged words
// without reading them (so a pair of one revision but other words, which
// no giver makes, writes nothing). A pair whose revisions differ or are 0,
// or any pair of frames whose revisions do not fit their states, is
// written as the plain writer writes it: nothing for the same words.
TEST(SnapshotCod2, OneRevisionOnBothSidesWritesNothing) {
    SnapshotFrame old_frame;
    SnapshotFrame new_frame;
    for (std::uint32_t number = 1; number <= 6; ++number) {
        EntityState e{number, {}};
        e.words[0] = number;
        old_frame.entities.push_back(e);
        e.words[0] = 100 + number;
        new_frame.entities.push_back(e);
    }
    old_frame.entity_source = next_entity_source_cod2();
    new_frame.entity_source = next_entity_source_cod2();
    // Number 1: one revision; 2: other revisions; 3: 0 on both sides; 4: one
    // revision again; 5 and 6: other revisions, or 0 on one side, over the
    // same words.
    old_frame.entities[4].words = new_frame.entities[4].words;
    old_frame.entities[5].words = new_frame.entities[5].words;
    old_frame.entity_revisions = {{1, 5}, {2, 6}, {3, 0}, {4, 9}, {5, 11}, {6, 0}};
    new_frame.entity_revisions = {{1, 5}, {2, 7}, {3, 0}, {4, 9}, {5, 12}, {6, 13}};
    const auto written = [&](const SnapshotFrame& o, const SnapshotFrame& n, bool each_pair) {
        net::MsgBuf msg;
        if (each_pair)
            write_snapshot_cod2_each_pair(msg, &o, 1, 0, n, {}, 0);
        else
            write_snapshot_cod2(msg, &o, 1, 0, n, {}, 0);
        return msg;
    };
    // The same frames with numbers 1 and 4 unchanged in fact.
    SnapshotFrame old_same = old_frame;
    old_same.entities[0].words = new_frame.entities[0].words;
    old_same.entities[3].words = new_frame.entities[3].words;
    const net::MsgBuf by_revision = written(old_frame, new_frame, false);
    const net::MsgBuf truth = written(old_same, new_frame, true);
    EXPECT_EQ(by_revision.bytes, truth.bytes);
    EXPECT_EQ(by_revision.bit_cursor, truth.bit_cursor);
    // Without revisions that fit, every pair is read.
    const net::MsgBuf all_changed = written(old_frame, new_frame, true);
    EXPECT_NE(all_changed.bytes, truth.bytes);
    for (const std::size_t keep : {std::size_t{0}, std::size_t{5}}) {
        SCOPED_TRACE(keep);
        SnapshotFrame unfit = new_frame;
        unfit.entity_revisions.resize(keep);
        const net::MsgBuf read = written(old_frame, unfit, false);
        EXPECT_EQ(read.bytes, all_changed.bytes);
        EXPECT_EQ(read.bit_cursor, all_changed.bit_cursor);
    }
}

// HUD arrays of every shape a state may carry (a leading run of typed
// records, stale records past it, records of type 0 with a single word
// set), each given an extent at or past its last nonzero record (above
// `HUD_ELEMS` too, or none), and a second state that changes the first
// one's arrays in a few words or not at all, inside the extents or between
// the smaller and the larger one, with its own extents kept true. The
// compare read only as far as the extents answers as comparing every word,
// and the player-state delta, from the first state and from none, leaves
// the plain writer's bytes.
TEST(PlayerStateCod2, HudArraysReadAsFarAsTheirExtentsAnswerAsReadWhole) {
    std::mt19937 random(0x4d0e);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const auto last_nonzero = [](const HudArray& hud) {
        std::size_t end = HUD_ELEMS;
        while (end > 0 && hud[end - 1] == HudElem{}) --end;
        return end;
    };
    // An extent that is true for `hud`: its last nonzero record's end or
    // past it, now and then above the array or the value of no promise.
    const auto true_extent = [&](const HudArray& hud) -> std::size_t {
        const std::size_t end = last_nonzero(hud);
        switch (pick(6)) {
            case 0:
                return HUD_ELEMS;
            case 1:
                return HUD_ELEMS + 1 + pick(200);
            case 2:
                return end + pick(static_cast<std::uint32_t>(HUD_ELEMS - end + 1));
            default:
                return end;
        }
    };
    const auto shaped = [&](HudArray& hud) {
        hud = {};
        const std::uint32_t used = pick(4) == 0 ? 0 : pick(HUD_ELEMS + 1);
        for (std::uint32_t k = 0; k < used; ++k) {
            hud[k][HUD_TYPE_ROW] = 1 + pick(12);
            for (std::uint32_t n = pick(4); n > 0; --n)
                hud[k][pick(HUD_WORDS)] = static_cast<std::uint32_t>(random());
        }
        if (used + 1 < HUD_ELEMS && pick(3) == 0)
            hud[used + 1 + pick(HUD_ELEMS - used - 1)][0] = 1u << pick(32);
    };
    std::size_t same = 0;
    std::size_t differ = 0;
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        PlayerStateWire a;
        a.fields[pick(PLAYER_WORDS)] = pick(100);
        shaped(a.hud_current);
        shaped(a.hud_archival);
        a.hud_current.set_extent(true_extent(a.hud_current));
        a.hud_archival.set_extent(true_extent(a.hud_archival));
        PlayerStateWire b = a;
        for (std::uint32_t n = pick(3); n > 0; --n) {
            HudArray& hud = pick(2) == 0 ? b.hud_current : b.hud_archival;
            const std::size_t end = last_nonzero(hud);
            // Inside the used records, the last word of one, or past them.
            const std::uint32_t where = pick(3);
            const std::size_t k = where == 0 && end > 0 ? pick(static_cast<std::uint32_t>(end))
                                  : where == 1          ? (end > 0 ? end - 1 : 0)
                                                        : pick(HUD_ELEMS);
            const std::size_t word = where == 1 ? HUD_WORDS - 1 : pick(HUD_WORDS);
            hud[k][word] = pick(2) == 0 ? 0 : static_cast<std::uint32_t>(random());
        }
        if (pick(5) == 0) shaped(pick(2) == 0 ? b.hud_current : b.hud_archival);
        b.hud_current.set_extent(true_extent(b.hud_current));
        b.hud_archival.set_extent(true_extent(b.hud_archival));
        const bool whole = a.hud_current == b.hud_current && a.hud_archival == b.hud_archival;
        (whole ? same : differ) += 1;
        ASSERT_EQ(same_huds_cod2(a, b), whole);
        ASSERT_EQ(same_huds_cod2(b, a), whole);
        for (const PlayerStateWire* old_ps :
             {static_cast<const PlayerStateWire*>(&a), static_cast<const PlayerStateWire*>(nullptr)}) {
            net::MsgBuf plain;
            net::MsgBuf fast;
            plain_playerstate_delta(plain, old_ps, b);
            write_playerstate_delta_cod2(fast, old_ps, b);
            ASSERT_EQ(fast.bytes, plain.bytes);
            ASSERT_EQ(fast.bit_cursor, plain.bit_cursor);
        }
    }
    EXPECT_GT(same, 400u);
    EXPECT_GT(differ, 1500u);
}

// A list keeps its revision while its states stay, to the word, and any
// other list gets a revision no list had before, a list given before too;
// two givers never share one.
TEST(ClientListRevisionsCod2, OneRevisionForOneList) {
    const std::vector<ClientState> a = {{{1, 2}, 0}, {{3, 4}, 5}};
    std::vector<ClientState> last_word = a;
    last_word[1].words[CLIENT_WORDS - 1] = 1;
    std::vector<ClientState> number = a;
    number[1].number = 6;
    const std::vector<ClientState> shorter = {a[0]};
    const std::vector<ClientState> none;
    ClientListRevisionsCod2 giver;
    ClientListRevisionsCod2 other;
    std::set<std::uint64_t> given;
    const std::uint64_t first = giver.revise(a);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(giver.revise(a), first);
    given.insert(first);
    struct Case {
        const char* name;
        const std::vector<ClientState>* list;
    };
    for (const Case& c : {Case{"last word", &last_word}, Case{"number", &number}, Case{"shorter", &shorter},
                          Case{"none", &none}, Case{"back to the first", &a}}) {
        SCOPED_TRACE(c.name);
        const std::uint64_t revision = giver.revise(*c.list);
        EXPECT_TRUE(given.insert(revision).second);
        EXPECT_EQ(giver.revise(*c.list), revision);
        EXPECT_TRUE(given.insert(other.revise(*c.list)).second);
    }
}

// The server's frames with client list revisions: each tick's client list
// (renames in any word, the last one too, leaves and joins, and lists that
// go back to an earlier tick's) given its revision by one giver, frames
// now and then with none (as an archived view's), and each of 16 clients
// holding as its delta base the last frame, one a few ticks back, or none.
// Each message stands in its own bit state. The writer leaves the plain
// snapshot's bytes and bit cursor.
TEST(SnapshotCod2, SnapshotsOverClientListRevisionsEqualThePlainWriter) {
    std::mt19937 random(0xc11e);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const Baselines baselines;
    ClientListRevisionsCod2 giver;
    std::vector<ClientState> clients;
    for (std::uint32_t number = 0; number < 24; number += 2) clients.push_back({{1, number, 7}, number});
    std::vector<std::vector<ClientState>> earlier;
    std::vector<SnapshotFrame> frames;
    std::size_t known = 0;
    for (int tick = 0; tick < 80; ++tick) {
        SCOPED_TRACE(tick);
        earlier.push_back(clients);
        switch (pick(6)) {
            case 0:
                clients[pick(static_cast<std::uint32_t>(clients.size()))].words[pick(CLIENT_WORDS)] ^=
                    1u << pick(32);
                break;
            case 1:
                clients.back().words[CLIENT_WORDS - 1] += 1;
                break;
            case 2:
                if (clients.size() > 1)
                    clients.erase(clients.begin() + pick(static_cast<std::uint32_t>(clients.size())));
                break;
            case 3: {
                const std::uint32_t number = pick(30);
                const auto at =
                    std::lower_bound(clients.begin(), clients.end(), number,
                                     [](const ClientState& c, std::uint32_t n) { return c.number < n; });
                if (at == clients.end() || at->number != number)
                    clients.insert(at, ClientState{{2, number}, number});
                break;
            }
            case 4:
                clients = earlier[pick(static_cast<std::uint32_t>(earlier.size()))];
                break;
            default:
                break;
        }
        SnapshotFrame frame;
        frame.server_time = 50 * tick;
        frame.ps.fields[0] = static_cast<std::uint32_t>(tick);
        frame.clients = clients;
        const std::uint64_t revision = giver.revise(clients);
        // Runs of two frames with none, so that one meets the other.
        frame.client_revision = tick % 9 == 4 || tick % 9 == 5 ? 0 : revision;
        known += frame.client_revision != 0;
        frames.push_back(frame);
        for (std::uint32_t client = 0; client < 16; ++client) {
            SCOPED_TRACE(client);
            const std::uint32_t back = client % 8 == 7 ? 99 : client % 8 == 6 ? 2 + pick(4) : pick(2);
            const SnapshotFrame* base = back < frames.size() ? &frames[frames.size() - 1 - back] : nullptr;
            const auto lead_bits = static_cast<unsigned>(random() % 12);
            const auto lead = static_cast<std::uint32_t>(random());
            expect_writers_as_plain(base, frame, baselines, 0x44, lead, lead_bits);
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(known, 55u);
}

}  // namespace
}  // namespace brov::cod2

namespace brov::cod2 {
namespace {

net::Objectives objectives_of(std::uint32_t seed) {
    net::Objectives objectives{};
    for (std::size_t i = 0; i < objectives.size(); ++i) {
        objectives[i].state = (seed + static_cast<std::uint32_t>(i)) % 7;
        objectives[i].fields[i % 6] = seed * 31 + static_cast<std::uint32_t>(i);
    }
    return objectives;
}

TEST(ObjectivesRevisionsCod2, OneRevisionForOneSetOfObjectivesAmongTheLastFew) {
    const net::Objectives a = objectives_of(1);
    net::Objectives last_word = a;
    last_word.back().fields.back() ^= 1;
    net::Objectives state = a;
    state[3].state ^= 2;
    ObjectivesRevisionsCod2 giver;
    ObjectivesRevisionsCod2 other;
    std::set<std::uint64_t> given;
    const std::uint64_t first = giver.revise(a);
    EXPECT_NE(first, 0u);
    given.insert(first);
    for (const net::Objectives* o : std::initializer_list<const net::Objectives*>{&last_word, &state, &a}) {
        const std::uint64_t revision = giver.revise(*o);
        // The first set is still among the few kept: it keeps its revision.
        if (o == &a) {
            EXPECT_EQ(revision, first);
        } else {
            EXPECT_TRUE(given.insert(revision).second);
        }
        EXPECT_EQ(giver.revise(*o), revision);
        EXPECT_TRUE(given.insert(other.revise(*o)).second);
    }
    // Sets met in turn, as two teams' are, keep their revisions.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(giver.revise(a), first);
        EXPECT_EQ(giver.revise(last_word), giver.revise(last_word));
    }
    // Four new sets: the longest unmet gives way, and coming again it gets
    // a revision never given before.
    const std::uint64_t kept_state = giver.revise(state);
    for (std::uint32_t seed = 10; seed < 13; ++seed) EXPECT_TRUE(given.insert(giver.revise(objectives_of(seed))).second);
    EXPECT_EQ(giver.revise(state), kept_state);
    EXPECT_EQ(giver.revise(objectives_of(12)), giver.revise(objectives_of(12)));
    const std::uint64_t again = giver.revise(last_word);
    EXPECT_TRUE(given.insert(again).second);
}

// Frames whose objectives are one of a few sets (two teams', a set changed
// for a while, one now and then of no revision), and each of 12 clients
// holding as its delta base the last frame, one a few ticks back, or none.
// The writers leave the plain snapshot's bytes and bit cursor, whether the
// two frames' objectives share a revision or not.
TEST(SnapshotCod2, SnapshotsOverObjectivesRevisionsEqualThePlainWriter) {
    std::mt19937 random(0x0b1e);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const Baselines baselines;
    ObjectivesRevisionsCod2 giver;
    std::vector<SnapshotFrame> frames;
    std::size_t same = 0;
    for (int tick = 0; tick < 60; ++tick) {
        SCOPED_TRACE(tick);
        SnapshotFrame frame;
        frame.server_time = 50 * tick;
        frame.ps.fields[0] = static_cast<std::uint32_t>(tick);
        const std::uint32_t set = tick % 13 < 8 ? static_cast<std::uint32_t>(tick % 2) : 2 + pick(6);
        frame.ps.objectives = objectives_of(set);
        frame.objectives_revision = tick % 11 == 5 ? 0 : giver.revise(frame.ps.objectives);
        frames.push_back(frame);
        for (std::uint32_t client = 0; client < 12; ++client) {
            SCOPED_TRACE(client);
            const std::uint32_t back = client % 6 == 5 ? 99 : client % 6 == 4 ? 2 + pick(4) : pick(3);
            const SnapshotFrame* base = back < frames.size() ? &frames[frames.size() - 1 - back] : nullptr;
            same += base != nullptr && base->objectives_revision != 0 &&
                    base->objectives_revision == frame.objectives_revision;
            const auto lead_bits = static_cast<unsigned>(random() % 12);
            const auto lead = static_cast<std::uint32_t>(random());
            expect_writers_as_plain(base, frame, baselines, 0x44, lead, lead_bits);
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(same, 100u);
}

// The two arrays of a player state, made from `seed`; seed 0 leaves them
// zero.
PlayerStateWire ps_arrays_of(std::uint32_t seed) {
    PlayerStateWire ps;
    if (seed == 0) return ps;
    for (std::size_t i = 0; i < ps.ps_array_a.size(); i += 1 + seed % 5) {
        ps.ps_array_a[i] = seed * 7 + static_cast<std::uint32_t>(i);
        ps.ps_array_b[(i * 3) % ps.ps_array_b.size()] = seed + static_cast<std::uint32_t>(i) % 3;
    }
    return ps;
}

TEST(PsArraysRevisionsCod2, OneRevisionForOnePairOfArraysAmongTheLastFew) {
    const PlayerStateWire a = ps_arrays_of(1);
    // One word apart in either array, at either end, or in a field the
    // arrays do not hold.
    PlayerStateWire last_of_a = a;
    last_of_a.ps_array_a.back() ^= 1;
    PlayerStateWire first_of_b = a;
    first_of_b.ps_array_b.front() ^= 0x100;
    PlayerStateWire other_fields = a;
    other_fields.fields[3] = 99;
    other_fields.stats[1] = 4;
    PsArraysRevisionsCod2 giver;
    PsArraysRevisionsCod2 other;
    std::set<std::uint64_t> given;
    const std::uint64_t first = giver.revise(a);
    EXPECT_NE(first, 0u);
    given.insert(first);
    // The rest of the state is not the arrays': it keeps their revision.
    EXPECT_EQ(giver.revise(other_fields), first);
    for (const PlayerStateWire* ps : {&last_of_a, &first_of_b}) {
        const std::uint64_t revision = giver.revise(*ps);
        EXPECT_TRUE(given.insert(revision).second);
        EXPECT_EQ(giver.revise(*ps), revision);
        // Another giver never gives a revision one gave.
        EXPECT_TRUE(given.insert(other.revise(*ps)).second);
    }
    EXPECT_EQ(giver.revise(a), first);
    // Three new pairs take the free entry and then the longest unmet ones,
    // `last_of_a` first: met again, it gets a revision never given before,
    // while `a`, met between them, keeps its.
    for (std::uint32_t seed = 10; seed < 13; ++seed) {
        if (seed == 11) {
            EXPECT_EQ(giver.revise(a), first);
        }
        EXPECT_TRUE(given.insert(giver.revise(ps_arrays_of(seed))).second);
    }
    EXPECT_EQ(giver.revise(a), first);
    EXPECT_TRUE(given.insert(giver.revise(last_of_a)).second);
}

// Twelve clients of the last of `frames`, each holding as its delta base
// the frame before it, one a few ticks back, or none, write it as the plain
// writer does. Counts the bases that share its revision (`revision_of`) and
// those that do not and whose arrays `differ`.
template <class Differ>
void expect_clients_write_as_plain(const std::vector<SnapshotFrame>& frames, const Baselines& baselines,
                                   std::mt19937& random, std::uint64_t SnapshotFrame::*revision_of, Differ differ,
                                   std::size_t& same, std::size_t& differing) {
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const SnapshotFrame& frame = frames.back();
    for (std::uint32_t client = 0; client < 12; ++client) {
        SCOPED_TRACE(client);
        const std::uint32_t back = client % 6 == 5 ? 99 : client % 6 == 4 ? 2 + pick(4) : pick(3);
        const SnapshotFrame* base = back < frames.size() ? &frames[frames.size() - 1 - back] : nullptr;
        const bool one_revision =
            base != nullptr && base->*revision_of != 0 && base->*revision_of == frame.*revision_of;
        same += one_revision;
        differing += base != nullptr && !one_revision && differ(*base, frame);
        const auto lead_bits = static_cast<unsigned>(random() % 12);
        const auto lead = static_cast<std::uint32_t>(random());
        expect_writers_as_plain(base, frame, baselines, 0x44, lead, lead_bits);
        if (::testing::Test::HasFailure()) return;
    }
}

// Frames whose arrays are one of a few pairs (zeros, one loadout, another,
// a pair changed word by word as shots are fired, one now and then of no
// revision), and each of 12 clients holding as its delta base the last
// frame, one a few ticks back, or none. The writers leave the plain
// snapshot's bytes and bit cursor, whether the two frames' arrays share a
// revision or not.
TEST(SnapshotCod2, SnapshotsOverPsArraysRevisionsEqualThePlainWriter) {
    std::mt19937 random(0xa77a);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const Baselines baselines;
    PsArraysRevisionsCod2 giver;
    std::vector<SnapshotFrame> frames;
    std::size_t same = 0;
    std::size_t differing = 0;
    PlayerStateWire firing = ps_arrays_of(3);
    for (int tick = 0; tick < 60; ++tick) {
        SCOPED_TRACE(tick);
        SnapshotFrame frame;
        frame.server_time = 50 * tick;
        frame.ps.fields[0] = static_cast<std::uint32_t>(tick);
        const std::uint32_t pair = static_cast<std::uint32_t>(tick % 17);
        if (pair < 9) {
            const PlayerStateWire arrays = ps_arrays_of(pair < 4 ? 0 : pair < 7 ? 1 : 2);
            frame.ps.ps_array_a = arrays.ps_array_a;
            frame.ps.ps_array_b = arrays.ps_array_b;
        } else {
            firing.ps_array_b[pick(net::PS_ARRAY_ENTRIES)] -= 1;
            if (pick(3) == 0) firing.ps_array_a[pick(net::PS_ARRAY_ENTRIES)] += 30;
            frame.ps.ps_array_a = firing.ps_array_a;
            frame.ps.ps_array_b = firing.ps_array_b;
        }
        frame.ps_arrays_revision = tick % 11 == 5 ? 0 : giver.revise(frame.ps);
        frames.push_back(frame);
        const auto arrays_differ = [](const SnapshotFrame& base, const SnapshotFrame& now) {
            return base.ps.ps_array_a != now.ps.ps_array_a || base.ps.ps_array_b != now.ps.ps_array_b;
        };
        expect_clients_write_as_plain(frames, baselines, random, &SnapshotFrame::ps_arrays_revision, arrays_differ,
                                      same, differing);
        if (HasFailure()) return;
    }
    EXPECT_GT(same, 100u);
    EXPECT_GT(differing, 100u);
}

// HUD arrays made from `seed`, `count` leading elements in each, their
// extents true (seed 0 leaves them empty, of extent 0). `spread` widens the
// current array's extent past its last element, which holds the same
// elements.
PlayerStateWire huds_of(std::uint32_t seed, std::size_t count, std::size_t spread = 0) {
    PlayerStateWire ps;
    if (seed != 0) {
        for (std::size_t k = 0; k < count; ++k) {
            ps.hud_current[k][HUD_TYPE_ROW] = 1 + (seed + static_cast<std::uint32_t>(k)) % 12;
            ps.hud_current[k][(seed + k) % HUD_WORDS] ^= seed * 31 + static_cast<std::uint32_t>(k);
            ps.hud_archival[k][HUD_TYPE_ROW] = 2 + seed % 5;
        }
    }
    ps.hud_current.set_extent(seed == 0 ? 0 : count + spread);
    ps.hud_archival.set_extent(seed == 0 ? 0 : count);
    return ps;
}

// Arrays of the same elements keep one revision whatever their extents say;
// a word apart in either array, at either end of its elements, gives
// another, and the rest of the state none of its own. Revisions are never
// given twice, by one giver or two, and a pair unmet for the longest gives
// its place to a new one.
TEST(HudsRevisionsCod2, OneRevisionForOnePairOfHudArraysAmongTheLastFew) {
    const PlayerStateWire a = huds_of(1, 3);
    const PlayerStateWire a_wider = huds_of(1, 3, 9);
    PlayerStateWire last_of_current = a;
    last_of_current.hud_current[2][HUD_WORDS - 1] ^= 1;
    last_of_current.hud_current.set_extent(3);
    PlayerStateWire first_of_archival = a;
    first_of_archival.hud_archival[0][0] ^= 0x100;
    first_of_archival.hud_archival.set_extent(3);
    PlayerStateWire one_more = huds_of(1, 4);
    PlayerStateWire other_fields = a;
    other_fields.fields[3] = 99;
    other_fields.ps_array_a[7] = 4;
    HudsRevisionsCod2 giver;
    HudsRevisionsCod2 other;
    std::set<std::uint64_t> given;
    const std::uint64_t first = giver.revise(a);
    EXPECT_NE(first, 0u);
    given.insert(first);
    EXPECT_EQ(giver.revise(other_fields), first);
    EXPECT_EQ(giver.revise(a_wider), first);
    const std::uint64_t empty = giver.revise(huds_of(0, 0));
    EXPECT_TRUE(given.insert(empty).second);
    EXPECT_EQ(giver.revise(PlayerStateWire{}), empty);
    std::vector<std::uint64_t> revisions;
    for (const PlayerStateWire* ps : {&last_of_current, &first_of_archival, &one_more}) {
        const std::uint64_t revision = giver.revise(*ps);
        EXPECT_TRUE(given.insert(revision).second);
        EXPECT_EQ(giver.revise(*ps), revision);
        EXPECT_TRUE(given.insert(other.revise(*ps)).second);
        revisions.push_back(revision);
    }
    // Four kept: the fifth pair, `one_more`, took the place of `a`, met the
    // longest ago, which so comes back as new, in place of the empty pair;
    // the others keep theirs.
    const std::uint64_t a_again = giver.revise(a);
    EXPECT_TRUE(given.insert(a_again).second);
    EXPECT_EQ(giver.revise(last_of_current), revisions[0]);
    EXPECT_EQ(giver.revise(one_more), revisions[2]);
    // The empty pair now takes the place of `first_of_archival`.
    EXPECT_TRUE(given.insert(giver.revise(PlayerStateWire{})).second);
    EXPECT_EQ(giver.revise(a_wider), a_again);
    EXPECT_EQ(giver.revise(last_of_current), revisions[0]);
    EXPECT_TRUE(given.insert(giver.revise(first_of_archival)).second);
}

// Frames whose HUD arrays are one of a few pairs (none, one set of
// elements, another, a pair changed element by element, one now and then of
// no revision), and each of 12 clients holding as its delta base the last
// frame, one a few ticks back, or none. The writers leave the plain
// snapshot's bytes and bit cursor, whether the two frames' HUD arrays share
// a revision or not.
TEST(SnapshotCod2, SnapshotsOverHudsRevisionsEqualThePlainWriter) {
    std::mt19937 random(0x40d5);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const Baselines baselines;
    HudsRevisionsCod2 giver;
    std::vector<SnapshotFrame> frames;
    std::size_t same = 0;
    std::size_t differing = 0;
    PlayerStateWire changing = huds_of(5, 6);
    for (int tick = 0; tick < 60; ++tick) {
        SCOPED_TRACE(tick);
        SnapshotFrame frame;
        frame.server_time = 50 * tick;
        frame.ps.fields[0] = static_cast<std::uint32_t>(tick);
        const std::uint32_t pair = static_cast<std::uint32_t>(tick % 17);
        const PlayerStateWire huds = pair < 9 ? huds_of(pair < 4 ? 0 : pair < 7 ? 2 : 3, 2 + pair % 3, pair % 2)
                                              : changing;
        if (pair >= 9) {
            HudArray& hud = pick(2) == 0 ? changing.hud_current : changing.hud_archival;
            const std::size_t extent = hud.extent();
            hud[pick(6)][pick(HUD_WORDS - 1)] += 1 + pick(40);
            hud.set_extent(extent);
        }
        frame.ps.hud_current = huds.hud_current;
        frame.ps.hud_archival = huds.hud_archival;
        frame.huds_revision = tick % 11 == 5 ? 0 : giver.revise(frame.ps);
        frames.push_back(frame);
        const auto arrays_differ = [](const SnapshotFrame& base, const SnapshotFrame& now) {
            return base.ps.hud_current != now.ps.hud_current || base.ps.hud_archival != now.ps.hud_archival;
        };
        expect_clients_write_as_plain(frames, baselines, random, &SnapshotFrame::huds_revision, arrays_differ, same,
                                      differing);
        if (HasFailure()) return;
    }
    EXPECT_GT(same, 100u);
    EXPECT_GT(differing, 100u);
}

#if !defined(NDEBUG)
// A checked build proves what the revisions tell: two frames of one
// revision whose arrays differ are an internal error, not a wrong delta.
TEST(SnapshotCod2, ArraysChangedUnderTheirRevisionAreAnInternalError) {
    const Baselines baselines;
    SnapshotFrame old_frame;
    old_frame.ps_arrays_revision = 7;
    SnapshotFrame new_frame = old_frame;
    new_frame.ps.ps_array_b[5] = 1;
    net::MsgBuf msg;
    EXPECT_THROW(write_snapshot_cod2(msg, &old_frame, 1, 0, new_frame, baselines, 0), InternalError);
}

// Two frames of one HUD revision whose arrays differ are an internal error
// in a checked build.
TEST(SnapshotCod2, HudArraysChangedUnderTheirRevisionAreAnInternalError) {
    const Baselines baselines;
    SnapshotFrame old_frame;
    old_frame.huds_revision = 7;
    SnapshotFrame new_frame = old_frame;
    new_frame.ps.hud_archival[0][HUD_TYPE_ROW] = 1;
    new_frame.ps.hud_archival.set_extent(1);
    net::MsgBuf msg;
    EXPECT_THROW(write_snapshot_cod2(msg, &old_frame, 1, 0, new_frame, baselines, 0), InternalError);
}
#endif

}  // namespace
}  // namespace brov::cod2
