#include "cod1/net/snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "cod1/net/gamestate.h"
#include "cod1/net/snapshot_testing.h"

namespace brov::cod1 {
namespace {

using net::testing::read_bit;
using net::testing::read_number;

const net::Cod1NetfieldSet* const SETS[] = {&net::COD1_NETFIELDS_1, &net::COD1_NETFIELDS_6,
                                            &net::COD1_NETFIELDS_22};

SnapshotFrame empty_frame(const net::Cod1NetfieldSet& set) {
    SnapshotFrame f;
    f.server_time = 5000;
    f.message_num = 10;
    f.ps = net::new_ps_field_values(set);
    return f;
}

// Baselines at every `step`th number below `end`, each with every field
// drawn.
Baselines seeded_baselines(std::mt19937& rng, const net::Cod1NetfieldSet& set, std::uint32_t end,
                           std::uint32_t step) {
    Baselines baselines;
    for (std::uint32_t n = 0; n < end; n += step) {
        std::vector<std::uint32_t> w(set.entity.size(), 0);
        brov::cod1::testing::mutate_entity_cod1(rng, set, w, 1.0);
        baselines[n] = w;
    }
    return baselines;
}

// How a frame's entities below `numbers` change: one roll in a hundred per
// number, below `come` an absent one comes, below `go` a present one goes,
// else below `change` it changes.
struct EntityChurn {
    std::uint32_t numbers;
    unsigned come;
    unsigned go;
    unsigned change;
};

void churn_entities(std::mt19937& rng, const net::Cod1NetfieldSet& set, NumberedWords& entities,
                    const EntityChurn& churn) {
    for (std::uint32_t n = 0; n < churn.numbers; ++n) {
        const unsigned roll = rng() % 100;
        auto it = entities.find(n);
        if (it == entities.end()) {
            if (roll < churn.come) {
                std::vector<std::uint32_t> w(set.entity.size(), 0);
                brov::cod1::testing::mutate_entity_cod1(rng, set, w, 0.3);
                entities[n] = w;
            }
        } else if (roll < churn.go) {
            entities.erase(it);
        } else if (roll < churn.change) {
            brov::cod1::testing::mutate_entity_cod1(rng, set, it->second.edit(), 0.1);
        }
    }
}

// Clears `cache`, then writes `clients` messages of `frame`, each once
// directly and once through `cache`, and checks each pair the same: every
// client's player state moved a little, its old frame one of the last
// `reach` of `history` (none where that reaches past them), its message
// standing after a seeded run of bits and now and then the byte `pad`.
void expect_cached_messages_as_direct(std::mt19937& rng, const net::Cod1NetfieldSet& set,
                                      const SnapshotFrame& frame, const std::vector<SnapshotFrame>& history,
                                      int clients, std::size_t reach, std::uint8_t pad,
                                      const Baselines& baselines, net::StateDeltaCache& cache) {
    cache.clear();
    for (int client = 0; client < clients; ++client) {
        SCOPED_TRACE(client);
        SnapshotFrame mine = frame;
        brov::cod1::testing::mutate_ps_cod1(rng, set, mine.ps, 0.1);
        const std::size_t back = rng() % reach;
        const SnapshotFrame* old = back < history.size() ? &history[history.size() - 1 - back] : nullptr;
        net::MsgBuf direct;
        const unsigned lead = rng() % 20;
        for (unsigned b = 0; b < lead; ++b) net::msg_write_bit(direct, rng() & 1u);
        if (rng() % 2 == 0) net::msg_write_byte(direct, pad);
        net::MsgBuf cached = direct;
        write_snapshot_cod1(direct, set, old, mine, baselines);
        write_snapshot_cod1(cached, set, old, mine, baselines, &cache);
        ASSERT_EQ(cached.bytes, direct.bytes);
        ASSERT_EQ(cached.bit_cursor, direct.bit_cursor);
    }
}

// Keeps the last four frames, the old frames the clients hold.
void remember(std::vector<SnapshotFrame>& history, const SnapshotFrame& frame) {
    history.push_back(frame);
    if (history.size() > 4) history.erase(history.begin());
}

TEST(SnapshotCod1, EmptyFrameEndsWith1023AndAZeroBit) {
    for (const net::Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        const SnapshotFrame f = empty_frame(*set);
        net::MsgBuf msg;
        write_snapshot_cod1(msg, *set, nullptr, f, {});
        // 7, time, delta 0, flags, the player state (00 00), then 1023 and bit 0.
        EXPECT_EQ(msg.bytes, (std::vector<std::uint8_t>{7, 0x88, 0x13, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0x03}));
        EXPECT_EQ(msg.bit_cursor, 10u * 8 + 3);
    }
}

TEST(SnapshotCod1, NoOldFrameSendsEverythingAgainstBaselinesOrZeros) {
    const auto& set = net::COD1_NETFIELDS_6;
    SnapshotFrame f = empty_frame(set);
    std::vector<std::uint32_t> words(set.entity.size(), 0);
    words[0] = 99;
    f.entities[3] = words;     // equal to its baseline: still written
    f.entities[1022] = words;  // no baseline: against zeros
    f.clients[7] = std::vector<std::uint32_t>(set.client.size(), 0);
    Baselines baselines;
    baselines[3] = words;
    net::MsgBuf msg;
    write_snapshot_cod1(msg, set, nullptr, f, baselines);
    net::MsgReader r(msg.bytes);
    for (int i = 0; i < 7; ++i) net::msg_read_byte(r);
    net::msg_read_byte(r);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(net::testing::read_bit(r), 0u);
    EXPECT_EQ(net::testing::read_number(r, 10), 3u);
    EXPECT_EQ(net::testing::read_bit(r), 0u);  // present
    EXPECT_EQ(net::testing::read_bit(r), 0u);  // no delta
    EXPECT_EQ(net::testing::read_number(r, 10), 1022u);
    EXPECT_EQ(net::testing::read_bit(r), 0u);
    EXPECT_EQ(net::testing::read_bit(r), 1u);
    EXPECT_EQ(msg_read_byte(r), 1u);
    EXPECT_EQ(net::testing::read_delta_field(r, 0, set.entity[0].code), 99u);
    EXPECT_EQ(net::testing::read_number(r, 10), 1023u);
    EXPECT_EQ(net::testing::read_bit(r), 1u);  // a client state, though all zeros
    EXPECT_EQ(net::testing::read_number(r, 6), 7u);
    EXPECT_EQ(net::testing::read_bit(r), 0u);
    EXPECT_EQ(net::testing::read_bit(r), 0u);
    EXPECT_EQ(net::testing::read_bit(r), 0u);  // end of client states
    EXPECT_FALSE(r.overflowed());
}

TEST(SnapshotCod1, ChangedEntityIsADeltaAndRemovalsAreMarked) {
    const auto& set = net::COD1_NETFIELDS_22;
    SnapshotFrame old_f = empty_frame(set);
    std::vector<std::uint32_t> words(set.entity.size(), 0);
    old_f.entities[5] = words;
    old_f.entities[6] = words;
    old_f.clients[2] = std::vector<std::uint32_t>(set.client.size(), 1);
    SnapshotFrame new_f = old_f;
    new_f.message_num = old_f.message_num + 3;
    new_f.entities[5][0] = 1;
    new_f.entities.erase(6);
    new_f.clients.erase(2);
    net::MsgBuf msg;
    write_snapshot_cod1(msg, set, &old_f, new_f, {});
    net::MsgReader r(msg.bytes);
    EXPECT_EQ(net::msg_read_byte(r), 7u);
    net::msg_read_long(r);
    EXPECT_EQ(net::msg_read_byte(r), 3u);
    net::msg_read_byte(r);
    EXPECT_EQ(msg_read_byte(r), 0u);  // player state lc
    for (int i = 0; i < 8; ++i) EXPECT_EQ(net::testing::read_bit(r), 0u);
    EXPECT_EQ(net::testing::read_number(r, 10), 5u);
    EXPECT_EQ(net::testing::read_bit(r), 0u);  // not the alternate order
    EXPECT_EQ(net::testing::read_bit(r), 0u);  // present
    EXPECT_EQ(net::testing::read_bit(r), 1u);
    EXPECT_EQ(msg_read_byte(r), 1u);
    EXPECT_EQ(net::testing::read_delta_field(r, 0, set.entity[0].code), 1u);
    EXPECT_EQ(net::testing::read_number(r, 10), 6u);
    EXPECT_EQ(net::testing::read_bit(r), 0u);  // UO removal: bits 0, 1
    EXPECT_EQ(net::testing::read_bit(r), 1u);
    EXPECT_EQ(net::testing::read_number(r, 10), 1023u);
    EXPECT_EQ(net::testing::read_bit(r), 1u);
    EXPECT_EQ(net::testing::read_number(r, 6), 2u);
    EXPECT_EQ(net::testing::read_bit(r), 1u);  // removed
    EXPECT_EQ(net::testing::read_bit(r), 0u);
    EXPECT_FALSE(r.overflowed());
}

// A frame kept as it was sent while the server's own list changes, and words
// shared from the server's frame states, which no holder may change.
TEST(StateWords, CopiesShareAndChangesCopyFirst) {
    NumberedWords sent;
    sent[4] = {1, 2, 3};
    const std::uint32_t* own = sent.at(4).data();
    sent[4][1] = 20;
    EXPECT_EQ(sent.at(4).data(), own);  // the sole holder changes its words in place

    const NumberedWords kept = sent;
    EXPECT_TRUE(kept.begin()->second.shares(sent.begin()->second));
    sent[4][0] = 10;
    EXPECT_EQ(kept.at(4), (std::vector<std::uint32_t>{1, 20, 3}));
    EXPECT_EQ(sent.at(4), (std::vector<std::uint32_t>{10, 20, 3}));
    EXPECT_FALSE(kept.begin()->second.shares(sent.begin()->second));
    EXPECT_NE(kept, sent);

    const StateWords::Shared frame_state = std::make_shared<const std::vector<std::uint32_t>>(3, 7u);
    NumberedWords built;
    built.put_at(0, 9, frame_state);
    EXPECT_EQ(built.at(9).data(), frame_state->data());
    built[9][2] = 8;
    EXPECT_EQ(*frame_state, (std::vector<std::uint32_t>{7, 7, 7}));
    EXPECT_EQ(built.at(9), (std::vector<std::uint32_t>{7, 7, 8}));

    // A rebuild that puts the same frame words again keeps them, and so does
    // a list assigned over one holding the same words; changes still copy.
    NumberedWords rebuilt;
    rebuilt.put_at(0, 9, frame_state);
    rebuilt.put_at(0, 9, frame_state);
    NumberedWords over = rebuilt;
    over = rebuilt;
    EXPECT_TRUE(over.begin()->second.shares(rebuilt.begin()->second));
    EXPECT_EQ(frame_state.use_count(), 3);
    over[9][0] = 1;
    EXPECT_EQ(*frame_state, (std::vector<std::uint32_t>{7, 7, 7}));
    EXPECT_EQ(rebuilt.at(9), (std::vector<std::uint32_t>{7, 7, 7}));
    EXPECT_EQ(over.at(9), (std::vector<std::uint32_t>{1, 7, 7}));

    // Equal words compare equal whether or not they are shared.
    NumberedWords again;
    again.put_at(0, 9,
                 std::make_shared<const std::vector<std::uint32_t>>(std::vector<std::uint32_t>{7, 7, 8}));
    EXPECT_EQ(again, built);
    EXPECT_TRUE(StateWords().empty());
    EXPECT_EQ(StateWords(), StateWords(StateWords::Shared{}));
}

// A rebuild puts shared words over positions that held words of their own
// (changed in place before) and over others' shared words: each position
// then holds the put words as a sharer, so a later change copies them
// first, even once nobody else holds them, and never writes into them.
TEST(StateWords, WordsPutOverOwnWordsAreSharedNotOwned) {
    std::mt19937 rng(6113);
    NumberedWords list;
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        const std::size_t count = 1 + rng() % 6;
        // Some positions first get words of their own.
        for (std::uint32_t n = 0; n < count; ++n) {
            if (rng() % 2 == 0) list[n] = std::vector<std::uint32_t>(3, n);
        }
        std::vector<std::weak_ptr<const std::vector<std::uint32_t>>> put;
        std::vector<const std::vector<std::uint32_t>*> put_at;
        {
            std::vector<StateWords::Shared> frame;
            for (std::uint32_t n = 0; n < count; ++n)
                frame.push_back(std::make_shared<const std::vector<std::uint32_t>>(3, 100 + n));
            for (std::uint32_t n = 0; n < count; ++n) {
                list.put_at(n, n, frame[n]);
                put.push_back(frame[n]);
                put_at.push_back(frame[n].get());
            }
            list.truncate(count);
        }
        for (std::uint32_t n = 0; n < count; ++n) {
            SCOPED_TRACE(n);
            ASSERT_FALSE(put[n].expired());
            ASSERT_EQ(list.at(n).data(), put_at[n]->data());
            list[n][0] = 7;
            // Changed through a copy of its own: the put words went away
            // untouched rather than being written in place.
            EXPECT_TRUE(put[n].expired());
            EXPECT_EQ(list.at(n), (std::vector<std::uint32_t>{7, 100 + n, 100 + n}));
        }
    }
}

TEST(GamestateCod1, ConfigstringsBaselinesAndTrailer) {
    const auto& set = net::COD1_NETFIELDS_1;
    GamestateCod1 g;
    g.configstrings = {"zero", "", "", "three"};
    g.baselines[4] = std::vector<std::uint32_t>(set.entity.size(), 0);  // all zero: still written
    g.reliable_sequence = 0x01020304;
    g.client_slot = 5;
    g.checksum_feed = 0xAABBCCDD;
    net::MsgBuf msg;
    write_gamestate_cod1(msg, set, g);
    const std::vector<std::uint8_t> expected{
        2, 4,       3,   2,   1,                         // opcode, reliable sequence
        3, 0,       0,   'z', 'e', 'r',  'o',  0,        // configstring 0
        3, 3,       0,   't', 'h', 'r',  'e',  'e',  0,  // configstring 3; 1 and 2 are empty
        4, 0b00100, 0b0,                                 // baseline 4 in 10 bits, then bits 0, 0
        8, 5,       0,   0,   0,   0xDD, 0xCC, 0xBB, 0xAA};
    EXPECT_EQ(msg.bytes, expected);
}

TEST(GamestateCod1, MissingBaselineIsAnInternalError) {
    GamestateCod1 g;
    g.baseline_numbers = std::vector<std::uint32_t>{3};
    net::MsgBuf msg;
    try {
        write_gamestate_cod1(msg, net::COD1_NETFIELDS_22, g);
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_EQ(e.message(), "no entry found for key");
    }
}

// Seeded random frames and deltas, written and read back by the test decoder.
TEST(SnapshotCod1, RoundTripsRandomFrames) {
    for (const net::Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        std::mt19937 rng(1234u + static_cast<unsigned>(set->protocol));
        Baselines baselines = seeded_baselines(rng, *set, 40, 3);
        SnapshotFrame server = empty_frame(*set);
        std::optional<SnapshotFrame> sent;    // the server's copy of the last frame
        std::optional<SnapshotFrame> client;  // what the client decoded of it
        for (int frame = 0; frame < 60; ++frame) {
            SCOPED_TRACE(frame);
            server.server_time += 50;
            server.message_num += 1;
            brov::cod1::testing::mutate_ps_cod1(rng, *set, server.ps, frame == 0 ? 1.0 : 0.1);
            for (std::uint32_t n = 0; n < 48; ++n) {
                const unsigned roll = rng() % 100;
                auto it = server.entities.find(n);
                if (it == server.entities.end()) {
                    if (roll < 20) {
                        auto base = baselines.count(n) ? baselines[n]
                                                       : std::vector<std::uint32_t>(set->entity.size());
                        brov::cod1::testing::mutate_entity_cod1(rng, *set, base, roll < 5 ? 1.0 : 0.05);
                        server.entities[n] = base;
                    }
                } else if (roll < 5) {
                    server.entities.erase(it);
                } else if (roll < 40) {
                    brov::cod1::testing::mutate_entity_cod1(rng, *set, it->second.edit(), 0.1);
                }
            }
            for (std::uint32_t c = 0; c < 8; ++c) {
                const unsigned roll = rng() % 100;
                auto it = server.clients.find(c);
                if (it == server.clients.end()) {
                    if (roll < 30) {
                        std::vector<std::uint32_t> w(set->client.size(), 0);
                        brov::cod1::testing::mutate_words(rng, w, set->client, 1.0);
                        server.clients[c] = w;
                    }
                } else if (roll < 5) {
                    server.clients.erase(it);
                } else if (roll < 30) {
                    brov::cod1::testing::mutate_words(rng, it->second.edit(), set->client, 0.2);
                }
            }
            // Every fifth frame goes without an old frame, as after a lost acknowledgement.
            const bool delta = sent && frame % 5 != 0;
            net::MsgBuf msg;
            write_snapshot_cod1(msg, *set, delta ? &*sent : nullptr, server, baselines);
            net::MsgReader r(msg.bytes);
            const SnapshotFrame got =
                brov::cod1::testing::read_snapshot_cod1(r, *set, delta ? &*client : nullptr, baselines);
            ASSERT_FALSE(r.overflowed());
            EXPECT_EQ(got.server_time, server.server_time);
            EXPECT_EQ(got.message_num, delta ? 1u : 0u);
            ASSERT_EQ(got.ps, brov::cod1::testing::client_view(*set, server.ps));
            ASSERT_EQ(got.entities, server.entities);
            ASSERT_EQ(got.clients, server.clients);
            sent = server;
            client = got;
        }
    }
}

// Many clients of one frame, each against an old frame of its own (several
// sharing one), each message standing in its own bit state: the messages
// written through one cache are those written without it.
TEST(SnapshotCod1, CachedDeltasWriteTheSameStreamAsEncoding) {
    for (const net::Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        std::mt19937 rng(4321u + static_cast<unsigned>(set->protocol));
        const Baselines baselines = seeded_baselines(rng, *set, 40, 3);
        SnapshotFrame server = empty_frame(*set);
        std::vector<SnapshotFrame> history;
        net::StateDeltaCache cache;
        std::size_t copied = 0;
        for (int frame = 0; frame < 16; ++frame) {
            SCOPED_TRACE(frame);
            server.server_time += 50;
            server.message_num += 1;
            churn_entities(rng, *set, server.entities, {40, 30, 5, 50});
            ASSERT_NO_FATAL_FAILURE(
                expect_cached_messages_as_direct(rng, *set, server, history, 8, 4, 0x5A, baselines, cache));
            copied += cache.pairs();
            remember(history, server);
        }
        // The frames did go through the cache.
        EXPECT_GT(copied, 0u);
    }
}

// Every row of every table with each value at the edges of the field forms
// (float zero of both signs, NaN, infinities, the small-integer ranges of
// the float forms and one past them, fractions, angles, the widths of the
// integer forms), as a changed state and as a state coming against its
// baseline, with a gap of more than 32 unchanged rows before it now and
// then, each message in every bit state: a delta the cache lays out from
// its record is the delta written without the cache.
TEST(SnapshotCod1, RecordedDeltasOfEveryFieldFormAtItsEdgesWriteAsEncoding) {
    const std::uint32_t edges[] = {
        0u,           0x80000000u,  0x7FC00000u,  0xFFC00001u, 0x7F800000u, 0xFF800000u,
        net::float_to_word(1.0f),    net::float_to_word(-1.0f),   net::float_to_word(0.5f),
        net::float_to_word(511.0f),  net::float_to_word(512.0f),  net::float_to_word(-512.0f),
        net::float_to_word(-513.0f), net::float_to_word(4095.0f), net::float_to_word(4096.0f),
        net::float_to_word(-4096.0f), net::float_to_word(-4097.0f), net::float_to_word(359.99f),
        net::float_to_word(3.0e9f),  net::float_to_word(-3.0e9f), 1u,  0xFFu, 0x100u, 0xFFFFu,
        0x10000u,     0x7FFFFFFFu,  0xFFFFFFFFu,  0x12345678u};
    for (const net::Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        const std::size_t etype = *net::find_row(set->entity, "eType");
        std::mt19937 rng(97u + static_cast<unsigned>(set->protocol));
        // Entity 3 has a baseline; the others come against zeros.
        Baselines baselines;
        baselines[3] = std::vector<std::uint32_t>(set->entity.size(), 0x3F800000u);
        for (std::size_t row = 0; row < std::max(set->entity.size(), set->client.size()); ++row) {
            SCOPED_TRACE(row);
            SnapshotFrame old_frame = empty_frame(*set);
            SnapshotFrame new_frame = old_frame;
            new_frame.message_num += 1;
            for (std::uint32_t n = 0; n < std::size(edges); ++n) {
                const std::uint32_t value = edges[n];
                const bool far = row >= 40 && n % 3 == 0;
                if (row < set->entity.size()) {
                    std::vector<std::uint32_t> before(set->entity.size(), 0);
                    // Half the states in the UO alternate order.
                    if (n % 2 == 0) before[etype] = 12;
                    std::vector<std::uint32_t> after = before;
                    after[row] = value;
                    if (far) after[0] = before[0] + 1;
                    if (n != 3 && n % 5 != 4) old_frame.entities[n] = before;
                    new_frame.entities[n] = after;
                }
                if (row < set->client.size() && n < 64) {
                    std::vector<std::uint32_t> before(set->client.size(), 0);
                    std::vector<std::uint32_t> after = before;
                    after[row] = value;
                    if (far) after[0] = 7;
                    if (n % 4 != 1) old_frame.clients[n] = before;
                    new_frame.clients[n] = after;
                }
            }
            net::StateDeltaCache cache;
            for (unsigned lead = 0; lead < 16; ++lead) {
                SCOPED_TRACE(lead);
                net::MsgBuf direct;
                for (unsigned b = 0; b < lead; ++b) net::msg_write_bit(direct, rng() & 1u);
                if (lead >= 8) net::msg_write_byte(direct, 0xA5);
                net::MsgBuf cached = direct;
                write_snapshot_cod1(direct, *set, &old_frame, new_frame, baselines);
                write_snapshot_cod1(cached, *set, &old_frame, new_frame, baselines, &cache);
                ASSERT_EQ(cached.bytes, direct.bytes);
                ASSERT_EQ(cached.bit_cursor, direct.bit_cursor);
            }
        }
    }
}

// Client states through the cache: many clients of one frame against old
// frames of their own (several sharing one, some with none), client states
// that change, appear and go away, with and without entities beside them.
// Every message equals the one written without the cache, and the client
// states alone fill it.
TEST(SnapshotCod1, CachedClientStatesWriteTheSameStreamAsEncoding) {
    for (const net::Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        std::mt19937 rng(2468u + static_cast<unsigned>(set->protocol));
        const Baselines baselines;
        SnapshotFrame server = empty_frame(*set);
        std::vector<SnapshotFrame> history;
        net::StateDeltaCache cache;
        for (int frame = 0; frame < 40; ++frame) {
            SCOPED_TRACE(frame);
            server.server_time += 50;
            server.message_num += 1;
            // Half the frames carry entities too, so that entity and client
            // entries of one cache sit side by side.
            if (frame % 2 == 0) {
                churn_entities(rng, *set, server.entities, {24, 30, 10, 50});
            } else {
                server.entities.clear();
            }
            for (std::uint32_t c = 0; c < 20; ++c) {
                const unsigned roll = rng() % 100;
                auto it = server.clients.find(c);
                if (it == server.clients.end()) {
                    if (roll < 40) {
                        std::vector<std::uint32_t> w(set->client.size(), 0);
                        brov::cod1::testing::mutate_words(rng, w, set->client, roll < 10 ? 1.0 : 0.2);
                        server.clients[c] = w;
                    }
                } else if (roll < 10) {
                    server.clients.erase(it);
                } else if (roll < 45) {
                    brov::cod1::testing::mutate_words(rng, it->second.edit(), set->client, 0.2);
                } else if (roll < 55) {
                    // The same words as new words: equal, not shared.
                    it->second = StateWords(it->second.words());
                }
            }
            ASSERT_NO_FATAL_FAILURE(
                expect_cached_messages_as_direct(rng, *set, server, history, 10, 5, 0x3C, baselines, cache));
            // A frame of client states alone still goes through the cache.
            if (server.entities.empty() && !server.clients.empty()) {
                EXPECT_GT(cache.pairs(), 0u);
            }
            remember(history, server);
        }
    }
}

// The same frame with every state's words copied: nothing shared.
SnapshotFrame unshared(const SnapshotFrame& frame) {
    SnapshotFrame copy = frame;
    // Lent states, a crowd's but for its hole included, become words of the
    // frame's own list.
    const SnapshotFrame::LentView lent = frame.lent_view();
    for (const LentState* state = lent.first; state != lent.first + lent.size; ++state) {
        if (state != lent.hole) copy.entities[state->number] = *state->words;
    }
    copy.lent_entities.clear();
    copy.drop_crowd();
    for (auto& entry : copy.entities) entry.second = StateWords(entry.second.words());
    // Client states held elsewhere become the frame's own list.
    copy.clients = frame.client_list();
    copy.shared_clients.reset();
    copy.lent_clients = nullptr;
    for (auto& entry : copy.clients) entry.second = StateWords(entry.second.words());
    return copy;
}

// Old and new frames whose states share words, in runs of every length,
// now and then at another number (a state gone and another come with the
// very same words): each snapshot is the one written when no words are
// shared, with and without the cache.
TEST(SnapshotCod1, SharedWordsWriteAsCopiedWords) {
    for (const net::Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        std::mt19937 rng(1357u + static_cast<unsigned>(set->protocol));
        const Baselines baselines = seeded_baselines(rng, *set, 60, 4);
        net::StateDeltaCache cache;
        for (int step = 0; step < 120; ++step) {
            SCOPED_TRACE(step);
            SnapshotFrame old = empty_frame(*set);
            for (std::uint32_t n = 0; n < 60; ++n) {
                if (rng() % 3 == 0) continue;
                std::vector<std::uint32_t> w(set->entity.size(), 0);
                brov::cod1::testing::mutate_entity_cod1(rng, *set, w, 0.3);
                old.entities[n] = w;
            }
            for (std::uint32_t c = 0; c < 12; ++c) {
                if (rng() % 3 == 0) continue;
                std::vector<std::uint32_t> w(set->client.size(), 0);
                brov::cod1::testing::mutate_words(rng, w, set->client, 0.5);
                old.clients[c] = w;
            }
            // The new frame shares the old one's words, in runs broken by
            // changes, removals, arrivals and moves to another number.
            SnapshotFrame now = old;
            now.message_num += 1;
            const unsigned breaks = rng() % 4 == 0 ? 0 : 1 + rng() % 12;
            for (unsigned b = 0; b < breaks; ++b) {
                NumberedWords& list = rng() % 4 == 0 ? now.clients : now.entities;
                const std::uint32_t limit = &list == &now.clients ? 12 : 60;
                const std::uint32_t n = rng() % limit;
                const auto at = list.find(n);
                const unsigned kind = rng() % 4;
                if (at == list.end()) {
                    // An old state's words under a new number.
                    const NumberedWords& from = &list == &now.clients ? old.clients : old.entities;
                    if (!from.empty() && kind < 2) {
                        auto pick = from.begin();
                        std::advance(pick, static_cast<std::ptrdiff_t>(rng() % from.size()));
                        list.emplace(n, pick->second);
                    }
                } else if (kind == 0) {
                    list.erase(n);
                } else if (&list == &now.clients) {
                    brov::cod1::testing::mutate_words(rng, at->second.edit(), set->client, 0.3);
                } else {
                    brov::cod1::testing::mutate_entity_cod1(rng, *set, at->second.edit(), 0.2);
                }
            }
            const SnapshotFrame copied = unshared(now);
            net::MsgBuf plain;
            const unsigned lead = rng() % 12;
            for (unsigned b = 0; b < lead; ++b) net::msg_write_bit(plain, rng() & 1u);
            net::MsgBuf shared = plain;
            net::MsgBuf cached = plain;
            write_snapshot_cod1(plain, *set, &old, copied, baselines);
            write_snapshot_cod1(shared, *set, &old, now, baselines);
            cache.clear();
            write_snapshot_cod1(cached, *set, &old, now, baselines, &cache);
            ASSERT_EQ(shared.bytes, plain.bytes);
            ASSERT_EQ(shared.bit_cursor, plain.bit_cursor);
            ASSERT_EQ(cached.bytes, plain.bytes);
            ASSERT_EQ(cached.bit_cursor, plain.bit_cursor);
        }
    }
}

// Borrowed words name a list with no count of its owner: a copy borrows
// them again, a change copies them first, and a position rebuilt with
// borrowed words lets go of the words it counted.
TEST(StateWords, BorrowedWordsCountNoOwnerAndChangesCopyFirst) {
    const StateWords::Shared owned = std::make_shared<const std::vector<std::uint32_t>>(3, 5u);
    const StateWords lent = StateWords::borrowed(owned.get());
    StateWords again = lent;
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_TRUE(again.is_borrowed());
    EXPECT_TRUE(again.shares(lent));
    EXPECT_EQ(again.data(), owned->data());
    again[1] = 6;
    EXPECT_FALSE(again.is_borrowed());
    EXPECT_EQ(*owned, (std::vector<std::uint32_t>{5, 5, 5}));
    EXPECT_EQ(again.words(), (std::vector<std::uint32_t>{5, 6, 5}));
    EXPECT_EQ(lent.words(), *owned);
    StateWords moved = std::move(again);
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(moved.words(), (std::vector<std::uint32_t>{5, 6, 5}));
    EXPECT_TRUE(StateWords::borrowed(nullptr).empty());
    EXPECT_FALSE(StateWords::borrowed(nullptr).is_borrowed());

    NumberedWords list;
    std::weak_ptr<const std::vector<std::uint32_t>> counted;
    {
        const StateWords::Shared frame_state = std::make_shared<const std::vector<std::uint32_t>>(3, 7u);
        counted = frame_state;
        list.put_at(0, 2, frame_state);
        list[4] = {1, 2, 3};
    }
    ASSERT_FALSE(counted.expired());
    list.put_borrowed_at(0, 2, owned.get());
    list.put_borrowed_at(1, 4, owned.get());
    list.put_borrowed_at(2, 9, owned.get());
    EXPECT_TRUE(counted.expired());
    EXPECT_EQ(owned.use_count(), 1);
    ASSERT_EQ(list.size(), 3u);
    for (const auto& [n, words] : list) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(words.borrows(owned.get()));
    }
    // Shared words put over borrowed ones are counted again.
    list.put_at(1, 4, owned);
    EXPECT_EQ(owned.use_count(), 2);
    EXPECT_TRUE(list.find(4)->second.holds(owned));
    list.truncate(1);
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_EQ(list.at(2), *owned);
}

// Borrowed and counted holders of one list are told apart by their owner,
// not by the list's address: assigning one over the other takes or drops
// the count.
TEST(StateWords, AssignmentBetweenBorrowedAndCountedWordsOfOneList) {
    const StateWords::Shared owned = std::make_shared<const std::vector<std::uint32_t>>(2, 9u);
    StateWords counted(owned);
    const StateWords lent = StateWords::borrowed(owned.get());
    EXPECT_EQ(owned.use_count(), 2);
    EXPECT_TRUE(counted.shares(lent));
    EXPECT_TRUE(counted.holds(owned));
    EXPECT_FALSE(lent.holds(owned));
    EXPECT_EQ(lent.shared(), nullptr);
    EXPECT_EQ(counted.shared(), owned);

    counted = lent;
    EXPECT_EQ(owned.use_count(), 1);
    EXPECT_TRUE(counted.borrows(owned.get()));
    EXPECT_FALSE(counted.holds(owned));

    StateWords back = lent;
    const StateWords again(owned);
    back = again;
    EXPECT_EQ(owned.use_count(), 3);
    EXPECT_TRUE(back.holds(owned));
    EXPECT_FALSE(back.is_borrowed());
    EXPECT_EQ(back.words(), *owned);
}

// One server frame's states, as the frames of its clients borrow them.
struct LentStates {
    std::vector<std::pair<std::uint32_t, StateWords::Shared>> states;
};

// Out of a hundred, for a number the last frame lacked, the chance it comes
// in; for one it had, the chance it goes, and (past that) the bound under
// which its words change into a new list rather than being kept.
struct StateRolls {
    unsigned come;
    unsigned gone;
    unsigned changed;
};

// The server's states of the next frame, numbers 0 to `count` - 1, from the
// last frame's (none at first) as `rolls` has them come, go and change.
std::shared_ptr<LentStates> next_server_states(std::mt19937& rng, const net::Cod1NetfieldSet& set,
                                               const std::shared_ptr<const LentStates>& last,
                                               std::uint32_t count, StateRolls rolls) {
    auto next = std::make_shared<LentStates>();
    for (std::uint32_t n = 0; n < count; ++n) {
        const StateWords::Shared* before = nullptr;
        if (last) {
            for (const auto& [m, words] : last->states) {
                if (m == n) before = &words;
            }
        }
        const unsigned roll = rng() % 100;
        if (before == nullptr) {
            if (roll >= rolls.come) continue;
            std::vector<std::uint32_t> w(set.entity.size(), 0);
            brov::cod1::testing::mutate_entity_cod1(rng, set, w, 0.3);
            next->states.emplace_back(n, std::make_shared<const std::vector<std::uint32_t>>(std::move(w)));
        } else if (roll < rolls.gone) {
            continue;
        } else if (roll < rolls.changed) {
            std::vector<std::uint32_t> w = **before;
            brov::cod1::testing::mutate_entity_cod1(rng, set, w, 0.1);
            next->states.emplace_back(n, std::make_shared<const std::vector<std::uint32_t>>(std::move(w)));
        } else {
            next->states.emplace_back(n, *before);
        }
    }
    return next;
}

// `mine` against `old` (or none) after `lead_bits`, written as it stands,
// with `cache`, and with both frames copies holding words of their own: one
// message, bit for bit.
void expect_writes_as_copied(const net::Cod1NetfieldSet& set, const SnapshotFrame* old, const SnapshotFrame& mine,
                             const Baselines& baselines, net::StateDeltaCache& cache,
                             const net::MsgBuf& lead_bits) {
    std::optional<SnapshotFrame> old_copied;
    if (old != nullptr) old_copied = unshared(*old);
    net::MsgBuf plain = lead_bits;
    net::MsgBuf named = lead_bits;
    net::MsgBuf cached = lead_bits;
    write_snapshot_cod1(plain, set, old_copied ? &*old_copied : nullptr, unshared(mine), baselines);
    write_snapshot_cod1(named, set, old, mine, baselines);
    write_snapshot_cod1(cached, set, old, mine, baselines, &cache);
    ASSERT_EQ(named.bytes, plain.bytes);
    ASSERT_EQ(named.bit_cursor, plain.bit_cursor);
    ASSERT_EQ(cached.bytes, plain.bytes);
    ASSERT_EQ(cached.bit_cursor, plain.bit_cursor);
}

// Client frames whose entities are borrowed from the server frames they were
// built from (kept alive only through the frames' owners), now and then
// beside words of their own, against old frames of as many server frames
// back: each message is the one written with every word copied, with and
// without the cache, and the cache keeps the server frames it names alive
// until it is cleared.
TEST(SnapshotCod1, BorrowedWordsWriteAsCopiedWords) {
    for (const net::Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        std::mt19937 rng(2468u + static_cast<unsigned>(set->protocol));
        const Baselines baselines = seeded_baselines(rng, *set, 50, 3);
        net::StateDeltaCache cache;
        std::shared_ptr<const LentStates> last;
        std::vector<SnapshotFrame> history;
        std::weak_ptr<const LentStates> named;
        for (int frame = 0; frame < 40; ++frame) {
            SCOPED_TRACE(frame);
            // The server's states: most of the last frame's lists kept,
            // some changed into new lists, some gone, some come.
            const std::shared_ptr<LentStates> next = next_server_states(rng, *set, last, 50, {30, 5, 40});
            last = next;
            net::MsgBuf lead_bits;
            for (unsigned b = rng() % 12; b > 0; --b) net::msg_write_bit(lead_bits, rng() & 1u);
            cache.clear();
            for (int client = 0; client < 6; ++client) {
                SCOPED_TRACE(client);
                SnapshotFrame mine = empty_frame(*set);
                mine.message_num = static_cast<std::uint32_t>(100 + frame);
                brov::cod1::testing::mutate_ps_cod1(rng, *set, mine.ps, 0.1);
                std::size_t k = 0;
                for (const auto& [n, words] : last->states) {
                    // Each client sees most states; a few go as words of
                    // their own (a shifted view's).
                    const unsigned roll = rng() % 10;
                    if (roll == 0) continue;
                    if (roll == 1) {
                        mine.entities.put_at(k++, n,
                                             std::make_shared<const std::vector<std::uint32_t>>(*words));
                    } else {
                        mine.entities.put_borrowed_at(k++, n, words.get());
                    }
                }
                mine.entities.truncate(k);
                mine.word_owner = last;
                const std::size_t back = rng() % 4;
                const SnapshotFrame* old =
                    back < history.size() ? &history[history.size() - 1 - back] : nullptr;
                ASSERT_NO_FATAL_FAILURE(expect_writes_as_copied(*set, old, mine, baselines, cache, lead_bits));
                history.push_back(std::move(mine));
                if (history.size() > 8) history.erase(history.begin());
            }
            named = last;
        }
        // The cache still names the last server frame's words: it holds the
        // frame though nothing else does, and lets go of it when cleared.
        last.reset();
        history.clear();
        EXPECT_FALSE(named.expired());
        cache.clear();
        EXPECT_TRUE(named.expired());
    }
}

// Borrowed words come with their owner: a frame that borrows words but has
// none cannot give the cache what it would hold.
TEST(SnapshotCod1, BorrowedWordsWithoutTheirOwnerAreAnInternalError) {
    const net::Cod1NetfieldSet& set = net::COD1_NETFIELDS_6;
    const StateWords::Shared words =
        std::make_shared<const std::vector<std::uint32_t>>(set.entity.size(), 1u);
    SnapshotFrame frame = empty_frame(set);
    frame.entities.put_borrowed_at(0, 3, words.get());
    net::StateDeltaCache cache;
    net::MsgBuf msg;
    try {
        write_snapshot_cod1(msg, set, nullptr, frame, {}, &cache);
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_EQ(e.message(), "borrowed snapshot words without their owner");
    }
    frame.word_owner = words;
    net::MsgBuf cached;
    net::MsgBuf plain;
    write_snapshot_cod1(cached, set, nullptr, frame, {}, &cache);
    write_snapshot_cod1(plain, set, nullptr, frame, {});
    EXPECT_EQ(cached.bytes, plain.bytes);
}

// Client frames whose entities are lent states (number and words by
// address) beside frames that hold the same states as borrowed or own words,
// against old frames of either kind as many server frames back: each message
// is the one written with every word copied, with and without the cache.
TEST(SnapshotCod1, LentStatesWriteAsCopiedWords) {
    for (const net::Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        std::mt19937 rng(1357u + static_cast<unsigned>(set->protocol));
        const Baselines baselines = seeded_baselines(rng, *set, 40, 3);
        net::StateDeltaCache cache;
        std::shared_ptr<const LentStates> last;
        std::vector<SnapshotFrame> history;
        for (int frame = 0; frame < 30; ++frame) {
            SCOPED_TRACE(frame);
            const std::shared_ptr<LentStates> next = next_server_states(rng, *set, last, 40, {35, 8, 45});
            last = next;
            net::MsgBuf lead_bits;
            for (unsigned b = rng() % 12; b > 0; --b) net::msg_write_bit(lead_bits, rng() & 1u);
            cache.clear();
            for (int client = 0; client < 6; ++client) {
                SCOPED_TRACE(client);
                SnapshotFrame mine = empty_frame(*set);
                mine.message_num = static_cast<std::uint32_t>(200 + frame);
                brov::cod1::testing::mutate_ps_cod1(rng, *set, mine.ps, 0.1);
                // Lent, borrowed, or now and then words of its own.
                const unsigned kind = rng() % 3;
                std::size_t k = 0;
                for (const auto& [n, words] : last->states) {
                    if (rng() % 8 == 0) continue;
                    if (kind == 0) {
                        mine.lent_entities.push_back(LentState{n, words.get()});
                    } else if (kind == 1 || rng() % 4 != 0) {
                        mine.entities.put_borrowed_at(k++, n, words.get());
                    } else {
                        mine.entities.put_at(k++, n, std::make_shared<const std::vector<std::uint32_t>>(*words));
                    }
                }
                mine.entities.truncate(k);
                mine.word_owner = last;
                const std::size_t back = rng() % 4;
                const SnapshotFrame* old = back < history.size() ? &history[history.size() - 1 - back] : nullptr;
                ASSERT_NO_FATAL_FAILURE(expect_writes_as_copied(*set, old, mine, baselines, cache, lead_bits));
                history.push_back(std::move(mine));
                if (history.size() > 8) history.erase(history.begin());
            }
        }
    }
}

// Client frames that name one list of a server frame's states shared by
// its clients, each passing over its own entry (at the list's first, last
// or any place, or none), beside frames that lend or borrow their own,
// against old frames of as many server frames back: each message is the one
// written with every word copied, with and without the cache. A frame whose
// hole is its list's one entry sends no entity.
TEST(SnapshotCod1, CrowdListsLessTheirHoleWriteAsCopiedWords) {
    for (const net::Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        std::mt19937 rng(9753u + static_cast<unsigned>(set->protocol));
        const Baselines baselines = seeded_baselines(rng, *set, 40, 3);
        net::StateDeltaCache cache;
        std::shared_ptr<const LentStates> last;
        std::vector<SnapshotFrame> history;
        std::size_t holes = 0;
        for (int frame = 0; frame < 30; ++frame) {
            SCOPED_TRACE(frame);
            // Now and then a server frame of one state.
            const std::uint32_t count = frame % 7 == 3 ? 1 : 40;
            const std::shared_ptr<LentStates> next = next_server_states(rng, *set, last, count, {35, 8, 45});
            last = next;
            auto crowd = std::make_shared<std::vector<LentState>>();
            for (const auto& [n, words] : last->states) crowd->push_back(LentState{n, words.get()});
            net::MsgBuf lead_bits;
            for (unsigned b = rng() % 12; b > 0; --b) net::msg_write_bit(lead_bits, rng() & 1u);
            cache.clear();
            for (int client = 0; client < 6; ++client) {
                SCOPED_TRACE(client);
                SnapshotFrame mine = empty_frame(*set);
                mine.message_num = static_cast<std::uint32_t>(300 + frame);
                brov::cod1::testing::mutate_ps_cod1(rng, *set, mine.ps, 0.1);
                if (rng() % 5 == 0) {
                    for (const LentState& state : *crowd) mine.lent_entities.push_back(state);
                } else if (!crowd->empty()) {
                    mine.crowd = *crowd;
                    const std::size_t size = crowd->size();
                    const unsigned roll = rng() % 4;
                    mine.crowd_hole = static_cast<std::uint32_t>(roll == 0   ? 0
                                                                 : roll == 1 ? size - 1
                                                                 : roll == 2 ? size
                                                                             : rng() % size);
                    if (mine.crowd_hole < size) ++holes;
                    mine.crowd_owner = crowd;
                }
                mine.word_owner = last;
                const std::size_t back = rng() % 4;
                const SnapshotFrame* old = back < history.size() ? &history[history.size() - 1 - back] : nullptr;
                ASSERT_NO_FATAL_FAILURE(expect_writes_as_copied(*set, old, mine, baselines, cache, lead_bits));
                history.push_back(std::move(mine));
                if (history.size() > 8) history.erase(history.begin());
            }
        }
        EXPECT_GT(holes, 50u);
    }
}

// A frame's clients between the same two crowd lists, each passing over
// the same place in both (any place, or none), after lead bits of every bit
// state: each message is the one written with every word copied, with and
// without the cache. Among the states some are the last frame's very words
// and some equal words in a list of their own. Where the two crowds pair up
// place by place the cache keeps their section's runs; where a state came or
// went, or a client's old hole stands elsewhere, the messages go pair by
// pair, the same bytes.
TEST(SnapshotCod1, SectionsOfTwoCrowdsWriteAsCopiedWords) {
    for (const net::Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        std::mt19937 rng(8642u + static_cast<unsigned>(set->protocol));
        const Baselines baselines = seeded_baselines(rng, *set, 40, 3);
        net::StateDeltaCache cache;
        std::shared_ptr<const LentStates> last;
        std::shared_ptr<const std::vector<LentState>> old_crowd;
        std::size_t paired_frames = 0;
        std::size_t apart_frames = 0;
        for (int frame = 0; frame < 24; ++frame) {
            SCOPED_TRACE(frame);
            // Most frames keep every number; now and then one comes or goes.
            const StateRolls rolls = frame % 4 == 2 ? StateRolls{35, 8, 45} : StateRolls{100, 0, 45};
            const std::shared_ptr<LentStates> next = next_server_states(rng, *set, last, 40, rolls);
            // Some kept states in a list of their own with the same words.
            for (auto& [n, words] : next->states) {
                if (rng() % 10 == 0) words = std::make_shared<const std::vector<std::uint32_t>>(*words);
            }
            auto crowd = std::make_shared<std::vector<LentState>>();
            for (const auto& [n, words] : next->states) crowd->push_back(LentState{n, words.get()});
            if (old_crowd && !crowd->empty() && !old_crowd->empty()) {
                const bool pairs = old_crowd->size() == crowd->size() &&
                                   std::equal(old_crowd->begin(), old_crowd->end(), crowd->begin(),
                                              [](const LentState& a, const LentState& b) { return a.number == b.number; });
                cache.clear();
                const std::size_t size = crowd->size();
                for (std::uint32_t client = 0; client < 24; ++client) {
                    SCOPED_TRACE(client);
                    const std::size_t hole = client % (size + 1);
                    SnapshotFrame old_frame = empty_frame(*set);
                    old_frame.message_num = static_cast<std::uint32_t>(400 + frame - 1);
                    old_frame.crowd = *old_crowd;
                    // Every fifth client's old hole stands one place on.
                    const std::size_t old_hole = client % 5 == 4 ? (hole + 1) % (old_crowd->size() + 1) : hole;
                    old_frame.crowd_hole = static_cast<std::uint32_t>(std::min(old_hole, old_crowd->size()));
                    old_frame.crowd_owner = old_crowd;
                    old_frame.word_owner = last;
                    SnapshotFrame mine = empty_frame(*set);
                    mine.message_num = static_cast<std::uint32_t>(400 + frame);
                    brov::cod1::testing::mutate_ps_cod1(rng, *set, mine.ps, 0.1);
                    mine.crowd = *crowd;
                    mine.crowd_hole = static_cast<std::uint32_t>(hole);
                    mine.crowd_owner = crowd;
                    mine.word_owner = next;
                    net::MsgBuf lead_bits;
                    for (unsigned b = client % 8 + 8 * (rng() % 3); b > 0; --b)
                        net::msg_write_bit(lead_bits, rng() & 1u);
                    ASSERT_NO_FATAL_FAILURE(
                        expect_writes_as_copied(*set, &old_frame, mine, baselines, cache, lead_bits));
                }
                if (pairs) {
                    ++paired_frames;
                    EXPECT_GT(cache.section_runs(), 0u);
                } else {
                    ++apart_frames;
                    EXPECT_EQ(cache.section_runs(), 0u);
                }
            }
            last = next;
            old_crowd = crowd;
        }
        EXPECT_GT(paired_frames, 10u);
        EXPECT_GT(apart_frames, 2u);
    }
}

// Client states named as a server frame's list, lent (with no count of
// their own) or shared, or a list the next server frame keeps whole: each
// snapshot is the one written when every frame holds copies of its own.
TEST(SnapshotCod1, ClientListsNamedWholeWriteAsCopiedLists) {
    for (const net::Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        std::mt19937 rng(8642u + static_cast<unsigned>(set->protocol));
        const Baselines baselines;
        net::StateDeltaCache cache;
        std::shared_ptr<const NumberedWords> list = std::make_shared<const NumberedWords>();
        std::vector<SnapshotFrame> history;
        std::size_t kept_whole = 0;
        for (int frame = 0; frame < 30; ++frame) {
            SCOPED_TRACE(frame);
            // Half the server frames keep the last list as it stands.
            if (rng() % 2 == 0) {
                auto next = std::make_shared<NumberedWords>(*list);
                for (std::uint32_t c = 0; c < 12; ++c) {
                    const unsigned roll = rng() % 100;
                    auto it = next->find(c);
                    if (it == next->end()) {
                        if (roll < 40) {
                            std::vector<std::uint32_t> w(set->client.size(), 0);
                            brov::cod1::testing::mutate_words(rng, w, set->client, 0.5);
                            (*next)[c] = w;
                        }
                    } else if (roll < 10) {
                        next->erase(c);
                    } else if (roll < 30) {
                        brov::cod1::testing::mutate_words(rng, it->second.edit(), set->client, 0.2);
                    }
                }
                list = next;
            }
            cache.clear();
            for (int client = 0; client < 5; ++client) {
                SCOPED_TRACE(client);
                SnapshotFrame mine = empty_frame(*set);
                mine.message_num = static_cast<std::uint32_t>(100 + frame);
                brov::cod1::testing::mutate_ps_cod1(rng, *set, mine.ps, 0.1);
                const unsigned kind = rng() % 3;
                if (kind == 0) {
                    mine.lent_clients = list.get();
                    mine.word_owner = list;
                } else if (kind == 1) {
                    mine.shared_clients = list;
                } else {
                    mine.clients = *list;
                }
                const std::size_t back = rng() % 3;
                const SnapshotFrame* old = back < history.size() ? &history[history.size() - 1 - back] : nullptr;
                if (old != nullptr && &old->client_list() == &mine.client_list()) ++kept_whole;
                net::MsgBuf lead_bits;
                for (unsigned b = rng() % 12; b > 0; --b) net::msg_write_bit(lead_bits, rng() & 1u);
                ASSERT_NO_FATAL_FAILURE(expect_writes_as_copied(*set, old, mine, baselines, cache, lead_bits));
                history.push_back(std::move(mine));
                if (history.size() > 6) history.erase(history.begin());
            }
        }
        // The writer met old and new frames naming the one list.
        EXPECT_GT(kept_whole, 10u);
    }
}

// Lent states come with their owner: a frame that lends states but has none
// cannot give the cache what it would hold.
TEST(SnapshotCod1, LentStatesWithoutTheirOwnerAreAnInternalError) {
    const net::Cod1NetfieldSet& set = net::COD1_NETFIELDS_6;
    const StateWords::Shared words = std::make_shared<const std::vector<std::uint32_t>>(set.entity.size(), 1u);
    SnapshotFrame frame = empty_frame(set);
    frame.lent_entities.push_back(LentState{3, words.get()});
    net::StateDeltaCache cache;
    net::MsgBuf msg;
    try {
        write_snapshot_cod1(msg, set, nullptr, frame, {}, &cache);
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        EXPECT_EQ(e.message(), "borrowed snapshot words without their owner");
    }
}

// The pairs a message written through a fresh cache leaves in it: one per
// entity that came or whose words are not the old frame's very words, one
// per client state that came or whose words differ; none for a state whose
// words the old frame shares, however long the run of such states.
std::size_t expected_pairs(const SnapshotFrame& old, const SnapshotFrame& now) {
    std::size_t pairs = 0;
    for (const auto& [n, words] : now.entities) {
        const auto before = old.entities.find(n);
        if (before == old.entities.end() || !before->second.shares(words)) ++pairs;
    }
    for (const auto& [n, words] : now.clients) {
        const auto before = old.clients.find(n);
        if (before == old.clients.end() || before->second.words() != words.words()) ++pairs;
    }
    return pairs;
}

// Frames whose states mostly share the old frame's words, in runs broken at
// seeded places (the first and last positions among them): only the states
// that differ reach the cache, and the message is the one written without
// it.
TEST(SnapshotCod1, SharedRunsReachTheCacheOnlyWhereTheyDiffer) {
    for (const net::Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        std::mt19937 rng(8642u + static_cast<unsigned>(set->protocol));
        const Baselines baselines = seeded_baselines(rng, *set, 50, 5);
        net::StateDeltaCache cache;
        for (int step = 0; step < 80; ++step) {
            SCOPED_TRACE(step);
            SnapshotFrame old = empty_frame(*set);
            for (std::uint32_t n = 0; n < 50; ++n) {
                if (rng() % 4 == 0) continue;
                std::vector<std::uint32_t> w(set->entity.size(), 0);
                brov::cod1::testing::mutate_entity_cod1(rng, *set, w, 0.3);
                old.entities[n] = w;
            }
            for (std::uint32_t c = 0; c < 10; ++c) {
                if (rng() % 4 == 0) continue;
                std::vector<std::uint32_t> w(set->client.size(), 0);
                brov::cod1::testing::mutate_words(rng, w, set->client, 0.5);
                old.clients[c] = w;
            }
            SnapshotFrame now = old;
            now.message_num += 1;
            const unsigned changes = rng() % 6;
            for (unsigned k = 0; k < changes; ++k) {
                const bool client = rng() % 3 == 0;
                NumberedWords& list = client ? now.clients : now.entities;
                const std::uint32_t n = step % 8 == 0   ? 0
                                        : step % 8 == 1 ? (client ? 9 : 49)
                                                        : rng() % (client ? 10 : 50);
                if (list.contains(n) && rng() % 3 == 0) {
                    list.erase(n);
                } else if (client) {
                    std::vector<std::uint32_t> w =
                        list.contains(n) ? list.at(n) : std::vector<std::uint32_t>(set->client.size(), 0);
                    brov::cod1::testing::mutate_words(rng, w, set->client, 0.5);
                    list[n] = w;
                } else {
                    std::vector<std::uint32_t> w =
                        list.contains(n) ? list.at(n) : std::vector<std::uint32_t>(set->entity.size(), 0);
                    brov::cod1::testing::mutate_entity_cod1(rng, *set, w, 0.3);
                    list[n] = w;
                }
            }
            net::MsgBuf plain;
            const unsigned lead = rng() % 12;
            for (unsigned b = 0; b < lead; ++b) net::msg_write_bit(plain, rng() & 1u);
            net::MsgBuf cached = plain;
            write_snapshot_cod1(plain, *set, &old, now, baselines);
            cache.clear();
            write_snapshot_cod1(cached, *set, &old, now, baselines, &cache);
            ASSERT_EQ(cached.bytes, plain.bytes);
            ASSERT_EQ(cached.bit_cursor, plain.bit_cursor);
            EXPECT_EQ(cache.pairs(), expected_pairs(old, now));
        }
    }
}

// Snapshots without an old frame against the server's own signed table:
// negative numbers, stretches where every number has a baseline and gaps
// longer than a few, entities with and without baselines of their own. Each
// reads back through the client's decoder as the frame sent, and equals the
// message written against the same table keyed unsigned.
TEST(SnapshotCod1, WholeSnapshotsFindEveryBaselineOfASignedTable) {
    for (const net::Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        std::mt19937 rng(7731u + static_cast<unsigned>(set->protocol));
        for (int step = 0; step < 40; ++step) {
            SCOPED_TRACE(step);
            SignedBaselines table;
            Baselines unsigned_table;
            for (std::int32_t n = -6; n < 300; ++n) {
                // Dense near the start, then runs and gaps of seeded length,
                // and one long gap.
                if (n >= 100 && n < 140) continue;
                const bool has =
                    n < 20 ? rng() % 8 != 0 : (n / (1 + static_cast<std::int32_t>(rng() % 9))) % 3 == 0;
                if (!has) continue;
                std::vector<std::uint32_t> w(set->entity.size(), 0);
                brov::cod1::testing::mutate_entity_cod1(rng, *set, w, 0.5);
                table[n] = w;
                if (n >= 0) unsigned_table[static_cast<std::uint32_t>(n)] = w;
            }
            SnapshotFrame frame = empty_frame(*set);
            for (std::uint32_t n = 0; n < 300; ++n) {
                if (rng() % 3 == 0) continue;
                const auto base = unsigned_table.find(n);
                std::vector<std::uint32_t> w = base != unsigned_table.end()
                                                   ? base->second
                                                   : std::vector<std::uint32_t>(set->entity.size(), 0);
                if (rng() % 2 == 0) brov::cod1::testing::mutate_entity_cod1(rng, *set, w, 0.1);
                frame.entities[n] = w;
            }
            net::MsgBuf signed_msg;
            write_snapshot_from_table_cod1(signed_msg, *set, nullptr, frame, table);
            net::MsgBuf unsigned_msg;
            write_snapshot_cod1(unsigned_msg, *set, nullptr, frame, unsigned_table);
            ASSERT_EQ(signed_msg.bytes, unsigned_msg.bytes);
            net::MsgReader r(signed_msg.bytes);
            const SnapshotFrame got =
                brov::cod1::testing::read_snapshot_cod1(r, *set, nullptr, unsigned_table);
            ASSERT_FALSE(r.overflowed());
            ASSERT_EQ(got.entities, frame.entities);
        }
    }
}

TEST(GamestateCod1, RoundTripsRandomBaselines) {
    for (const net::Cod1NetfieldSet* set : SETS) {
        SCOPED_TRACE(set->protocol);
        std::mt19937 rng(99u + static_cast<unsigned>(set->protocol));
        GamestateCod1 g;
        g.configstrings.resize(40);
        for (std::size_t i = 0; i < g.configstrings.size(); i += 1 + rng() % 4)
            g.configstrings[i] = "cs" + std::to_string(rng());
        for (std::uint32_t n = 0; n < 1023; n += 1 + rng() % 50) {
            std::vector<std::uint32_t> w(set->entity.size(), 0);
            brov::cod1::testing::mutate_entity_cod1(rng, *set, w, 1.0);
            g.baselines[n] = w;
        }
        g.reliable_sequence = rng();
        net::MsgBuf msg;
        write_gamestate_cod1(msg, *set, g);
        net::MsgReader r(msg.bytes);
        const brov::cod1::testing::DecodedGamestate got = brov::cod1::testing::read_gamestate_cod1(r, *set);
        ASSERT_FALSE(r.overflowed());
        EXPECT_EQ(got.reliable_sequence, g.reliable_sequence);
        EXPECT_EQ(got.baselines, g.baselines);
        std::map<std::uint32_t, std::string> expected;
        for (std::size_t i = 0; i < g.configstrings.size(); ++i)
            if (!g.configstrings[i].empty()) expected[static_cast<std::uint32_t>(i)] = g.configstrings[i];
        EXPECT_EQ(got.configstrings, expected);
    }
}

}  // namespace
}  // namespace brov::cod1
