#include "net/state_delta_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace brov::net {
namespace {

// One seeded run of writes of every kind the delta writers make.
struct WriteRun {
    std::vector<std::uint32_t> ops;

    void apply(MsgWriter& w) const {
        for (std::size_t i = 0; i + 2 < ops.size(); i += 3) {
            const std::uint32_t value = ops[i + 1];
            const auto n = static_cast<unsigned>(ops[i + 2]);
            switch (ops[i] % 5) {
            case 0: w.bits(value, n); break;
            case 1: w.byte(static_cast<std::uint8_t>(value)); break;
            case 2: w.short16(static_cast<std::uint16_t>(value)); break;
            case 3: w.long32(value); break;
            default: w.bits_tail(value, n); break;
            }
        }
    }
};

// The same writes as a record: each call as the single bits and whole
// bytes it writes.
void record_run(const WriteRun& run, DeltaOps& to) {
    for (std::size_t i = 0; i + 2 < run.ops.size(); i += 3) {
        const std::uint32_t value = run.ops[i + 1];
        const auto n = static_cast<unsigned>(run.ops[i + 2]);
        switch (run.ops[i] % 5) {
        case 0: to.bits(value, n); break;
        case 1: to.byte(static_cast<std::uint8_t>(value)); break;
        case 2: to.bytes_low_first(value & 0xFFFFu, 2); break;
        case 3: to.bytes_low_first(value, 4); break;
        default:
            if (n >= 32) {
                to.bytes_low_first(value, 4);
            } else {
                to.bits(value & ((1u << n) - 1), n % 8);
                to.bytes_low_first((value & ((1u << n) - 1)) >> (n % 8), n / 8);
            }
            break;
        }
    }
}

WriteRun random_run(std::mt19937& rng, std::size_t most_ops) {
    WriteRun run;
    const std::size_t count = rng() % (most_ops + 1);
    for (std::size_t i = 0; i < count; ++i) {
        run.ops.push_back(rng());
        run.ops.push_back(rng());
        run.ops.push_back(rng() % 33);
    }
    return run;
}

// A message standing in any bit state: some bits and bytes already written.
MsgBuf random_prefix(std::mt19937& rng) {
    MsgBuf msg;
    MsgWriter w(msg);
    random_run(rng, 6).apply(w);
    return msg;
}

TEST(StateDeltaCache, CopiesLeaveTheBytesAndCursorOfTheWrites) {
    std::mt19937 rng(91);
    StateDeltaCache cache;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // Long runs cross the writer's own buffer; a big prefix puts the
        // open bit byte in the message rather than the buffer.
        const WriteRun run = random_run(rng, round % 10 == 0 ? 300 : 12);
        const auto old_words = std::make_shared<const std::vector<std::uint32_t>>(1, round);
        const auto new_words = std::make_shared<const std::vector<std::uint32_t>>(1, round + 1);
        const WriteRun after = random_run(rng, 4);
        for (int client = 0; client < 6; ++client) {
            SCOPED_TRACE(client);
            const std::mt19937 prefix_rng(rng());
            std::mt19937 a_rng = prefix_rng;
            std::mt19937 b_rng = prefix_rng;
            MsgBuf direct = random_prefix(a_rng);
            MsgBuf cached = random_prefix(b_rng);
            {
                MsgWriter w(direct);
                run.apply(w);
                after.apply(w);
            }
            {
                MsgWriter w(cached);
                if (client == 3) w.message();  // a writer that handed its message over
                cache.write(w, old_words, new_words, 7, [&](MsgWriter& to) { run.apply(to); });
                after.apply(w);
            }
            ASSERT_EQ(cached.bytes, direct.bytes);
            ASSERT_EQ(cached.bit_cursor & 7, direct.bit_cursor & 7);
            if ((direct.bit_cursor & 7) != 0) {
                ASSERT_EQ(cached.bit_cursor, direct.bit_cursor);
            }
        }
        if (round % 50 == 49) cache.clear();
    }
}

// Runs recorded as ops and laid out for a message in whatever bit state it
// stands, the open bit byte in the writer's buffer or in the message, long
// runs crossing the buffer: the bytes and cursor are those of the writes.
// Each pair is recorded once, whatever the bit states it is asked in, and
// keeps its own writes beside the pairs recorded before it; a pair without
// the words of one side is written straight through.
TEST(StateDeltaCache, RecordedWritesLayOutAsTheWritesInEveryBitState) {
    std::mt19937 rng(313);
    StateDeltaCache cache;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const WriteRun run = random_run(rng, round % 10 == 0 ? 300 : 12);
        const auto old_words = std::make_shared<const std::vector<std::uint32_t>>(1, round);
        const auto new_words = std::make_shared<const std::vector<std::uint32_t>>(1, round + 1);
        const WriteRun after = random_run(rng, 4);
        int recorded = 0;
        for (int client = 0; client < 12; ++client) {
            SCOPED_TRACE(client);
            const std::mt19937 prefix_rng(rng());
            std::mt19937 a_rng = prefix_rng;
            std::mt19937 b_rng = prefix_rng;
            MsgBuf direct = random_prefix(a_rng);
            MsgBuf cached = random_prefix(b_rng);
            {
                MsgWriter w(direct);
                run.apply(w);
                after.apply(w);
            }
            {
                MsgWriter w(cached);
                if (client == 3) w.message();  // a writer that handed its message over
                const auto record = [&](DeltaOps& ops) {
                    ++recorded;
                    record_run(run, ops);
                };
                if (client == 5) {
                    cache.write_recorded(w, std::shared_ptr<const std::vector<std::uint32_t>>(), new_words, 7,
                                         record);
                } else {
                    cache.write_recorded(w, old_words, new_words, 7, record);
                }
                after.apply(w);
            }
            ASSERT_EQ(cached.bytes, direct.bytes);
            ASSERT_EQ(cached.bit_cursor & 7, direct.bit_cursor & 7);
            if ((direct.bit_cursor & 7) != 0) {
                ASSERT_EQ(cached.bit_cursor, direct.bit_cursor);
            }
        }
        // Once for the pair, once for the write without a list.
        EXPECT_EQ(recorded, 2);
        // Pairs recorded one after another each keep their own writes.
        if (round % 7 == 6) cache.clear();
    }
}

TEST(StateDeltaCache, EncodesEachPairOncePerBitStateAndHoldsItsLists) {
    StateDeltaCache cache;
    auto old_words = std::make_shared<const std::vector<std::uint32_t>>(4, 1);
    auto new_words = std::make_shared<const std::vector<std::uint32_t>>(4, 2);
    const std::weak_ptr<const std::vector<std::uint32_t>> watch = old_words;
    int encoded = 0;
    const auto encode = [&](MsgWriter& w) {
        ++encoded;
        w.bits(0b101, 3);
        w.byte(0xAB);
    };
    struct Case {
        unsigned lead_bits;
        std::uint32_t tag;
        int encodings;
    };
    const Case cases[] = {{0, 1, 1}, {0, 1, 1}, {3, 1, 2}, {3, 1, 2}, {8, 1, 2}, {3, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lead_bits << " " << c.tag);
        MsgBuf msg;
        MsgWriter w(msg);
        if (c.lead_bits > 0) w.bits(0, c.lead_bits);
        cache.write(w, old_words, new_words, c.tag, encode);
        EXPECT_EQ(encoded, c.encodings);
    }
    EXPECT_EQ(cache.pairs(), 2u);
    EXPECT_EQ(cache.encodings(), 3u);
    old_words.reset();
    EXPECT_FALSE(watch.expired());
    cache.clear();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(cache.pairs(), 0u);

    // Without the words of one side the writes go straight through, uncached.
    MsgBuf msg;
    {
        MsgWriter w(msg);
        cache.write(w, std::shared_ptr<const std::vector<std::uint32_t>>(), new_words, 1, encode);
        cache.write(w, std::shared_ptr<const std::vector<std::uint32_t>>(), new_words, 1, encode);
    }
    EXPECT_EQ(encoded, 5);
    EXPECT_EQ(cache.pairs(), 0u);
    EXPECT_EQ(msg.bytes, (std::vector<std::uint8_t>{0b101101, 0xAB, 0xAB}));
}

// Many pairs under few tags, asked for in a seeded order as a frame's
// clients ask: one tag with several old lists and several new ones, tags
// that differ only above the state's number or in the high marks, and a
// clear between rounds after which new lists may take the freed lists'
// addresses. Every write leaves the bytes its own encoding would, and each
// (pair, tag, bit state) is encoded once per round.
TEST(StateDeltaCache, PairsSharingATagEachKeepTheirOwnBytes) {
    std::mt19937 rng(5077);
    StateDeltaCache cache;
    const std::uint32_t tags[] = {5, 5 + 1024,       5 + 3072, 5 | 0x40000000u, 5 | 0x80000000u,
                                  6, 6 | 0xC0000000u};
    using Words = std::shared_ptr<const std::vector<std::uint32_t>>;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<Words> olds;
        std::vector<Words> news;
        for (std::uint32_t k = 0; k < 3; ++k) {
            olds.push_back(std::make_shared<const std::vector<std::uint32_t>>(2, 10 * round + k));
            news.push_back(std::make_shared<const std::vector<std::uint32_t>>(3, 10 * round + k));
        }
        // One run of writes per (old, new, tag), drawn afresh each round.
        std::vector<WriteRun> runs;
        for (std::size_t i = 0; i < 3 * 3 * std::size(tags); ++i) runs.push_back(random_run(rng, 8));
        std::vector<std::uint8_t> encoded(runs.size() * 8, 0);
        for (int ask = 0; ask < 120; ++ask) {
            SCOPED_TRACE(ask);
            const std::size_t o = rng() % 3;
            const std::size_t n = rng() % 3;
            const std::size_t t = rng() % std::size(tags);
            const std::size_t pair = (o * 3 + n) * std::size(tags) + t;
            const std::mt19937 prefix_rng(rng());
            std::mt19937 a_rng = prefix_rng;
            std::mt19937 b_rng = prefix_rng;
            MsgBuf direct = random_prefix(a_rng);
            MsgBuf cached = random_prefix(b_rng);
            {
                MsgWriter w(direct);
                runs[pair].apply(w);
            }
            {
                MsgWriter w(cached);
                const unsigned state = w.open_bits();
                cache.write(w, olds[o], news[n], tags[t], [&](MsgWriter& to) {
                    ++encoded[pair * 8 + state - 1];
                    runs[pair].apply(to);
                });
            }
            ASSERT_EQ(cached.bytes, direct.bytes);
            ASSERT_EQ(cached.bit_cursor & 7, direct.bit_cursor & 7);
        }
        for (const std::uint8_t times : encoded) ASSERT_LE(times, 1);
        cache.clear();
    }
}

// A frame's messages sending runs of pairs through chains, as the snapshot
// writer sends a client's entities: most messages send the frame's pairs in
// one order, some leave pairs out or send others between them (so a chain
// parts from what an earlier message kept, mid-run, after longer runs have
// grown over it), some write between pairs (ending the chain there), some
// send a pair without the words of one side. Short runs and empty ones make
// pieces that fill only part of a bit byte. Every message leaves the bytes
// and cursor of the writes themselves, and each pair is recorded once a
// round however many messages send it. Pairs named by the addresses of
// their lists write the same, and the cache asks for their owners once per
// pair it adds and holds them until it is cleared.
TEST(StateDeltaCache, ChainedPairsWriteAsTheirWritesHoweverTheMessagesPart) {
    for (const bool by_address : {false, true}) {
        SCOPED_TRACE(by_address);
        std::mt19937 rng(8111);
        StateDeltaCache cache;
        using Words = std::shared_ptr<const std::vector<std::uint32_t>>;
        for (int round = 0; round < 60; ++round) {
            SCOPED_TRACE(round);
            constexpr std::size_t PAIRS = 24;
            std::vector<Words> olds;
            std::vector<Words> news;
            std::vector<WriteRun> runs;
            for (std::size_t k = 0; k < PAIRS; ++k) {
                olds.push_back(std::make_shared<const std::vector<std::uint32_t>>(1, 100 * round + k));
                news.push_back(std::make_shared<const std::vector<std::uint32_t>>(2, 100 * round + k));
                runs.push_back(random_run(rng, rng() % 4 == 0 ? 1 : 5));
            }
            std::vector<int> recorded(PAIRS, 0);
            std::vector<int> owners_asked(PAIRS, 0);
            for (int message = 0; message < 40; ++message) {
                SCOPED_TRACE(message);
                // What the message sends: a pair's index, or a write between
                // pairs (-1), or a pair without its old words (-2 - index).
                std::vector<int> items;
                const unsigned dropping = rng() % 3;
                for (std::size_t k = 0; k < PAIRS; ++k) {
                    if (dropping != 0 && rng() % 6 == 0) continue;
                    items.push_back(static_cast<int>(k));
                    if (rng() % 20 == 0) items.push_back(static_cast<int>(rng() % PAIRS));
                    if (rng() % 30 == 0) items.push_back(-1);
                    if (rng() % 40 == 0) items.push_back(-2 - static_cast<int>(rng() % PAIRS));
                }
                const WriteRun between = random_run(rng, 2);
                const std::mt19937 prefix_rng(rng());
                std::mt19937 a_rng = prefix_rng;
                std::mt19937 b_rng = prefix_rng;
                MsgBuf direct = random_prefix(a_rng);
                MsgBuf cached = random_prefix(b_rng);
                {
                    MsgWriter w(direct);
                    for (const int item : items) {
                        if (item == -1) {
                            between.apply(w);
                        } else {
                            runs[static_cast<std::size_t>(item >= 0 ? item : -2 - item)].apply(w);
                        }
                    }
                    between.apply(w);
                }
                {
                    MsgWriter w(cached);
                    if (message % 9 == 4) w.message();  // a writer that handed its message over
                    StateDeltaCache::Chain chain;
                    for (const int item : items) {
                        if (item == -1) {
                            cache.end_chain(chain, w);
                            between.apply(w);
                            continue;
                        }
                        const auto k = static_cast<std::size_t>(item >= 0 ? item : -2 - item);
                        const auto record = [&](DeltaOps& ops) {
                            if (item >= 0) ++recorded[k];
                            record_run(runs[k], ops);
                        };
                        const Words old_words = item >= 0 ? olds[k] : Words();
                        if (by_address) {
                            const auto owners = [&] {
                                ++owners_asked[k];
                                return std::pair(std::shared_ptr<const void>(old_words),
                                                 std::shared_ptr<const void>(news[k]));
                            };
                            cache.write_chained_by_address(chain, w, old_words.get(), news[k].get(), 9,
                                                           owners, record);
                        } else {
                            cache.write_chained(chain, w, old_words, news[k], 9, record);
                        }
                    }
                    cache.end_chain(chain, w);
                    between.apply(w);
                }
                ASSERT_EQ(cached.bytes, direct.bytes);
                ASSERT_EQ(cached.bit_cursor & 7, direct.bit_cursor & 7);
                if ((direct.bit_cursor & 7) != 0) {
                    ASSERT_EQ(cached.bit_cursor, direct.bit_cursor);
                }
            }
            for (const int times : recorded) ASSERT_LE(times, 1);
            for (std::size_t k = 0; k < PAIRS; ++k) {
                SCOPED_TRACE(k);
                ASSERT_LE(owners_asked[k], 1);
                // The pairs it holds keep their lists' owners.
                if (owners_asked[k] == 1) {
                    EXPECT_GT(news[k].use_count(), 1);
                }
            }
            cache.clear();
            for (const Words& words : news) EXPECT_EQ(words.use_count(), 1);
        }
    }
}

// A stretch of a kept run is its bits from one mark to the other, spliced
// into a message standing in the bit state the first mark gives, whatever
// longer stretch the caller's room held before.
TEST(SpliceRunStretch, WritesTheBitsBetweenTheMarksOverRoomOfAnyEarlierStretch) {
    std::mt19937 rng(5309);
    std::vector<std::uint8_t> run(40);
    for (std::uint8_t& b : run) b = static_cast<std::uint8_t>(rng());
    struct Case {
        const char* name;
        RunMark from;
        RunMark to;
    };
    // A mark's bit: its open byte's taken bits, or its length's whole bytes.
    const auto bit_of = [](const RunMark& m) { return m.taken < 8 ? m.open * 8 + m.taken : m.length * 8; };
    Case cases[] = {
        {"open to open", {5, 4, 3}, {12, 11, 6}},
        {"whole bytes to whole bytes", {5, 0, 8}, {12, 0, 8}},
        {"within one open byte", {5, 4, 2}, {5, 4, 7}},
        {"whole bytes to open", {5, 0, 8}, {10, 9, 1}},
        {"open to whole bytes", {3, 2, 5}, {38, 0, 8}},
        {"nothing", {7, 0, 8}, {7, 0, 8}},
        {"open to a later open byte", {9, 8, 7}, {30, 29, 2}},
    };
    std::vector<std::uint8_t> room;
    // Each case once after a longer stretch and once after a shorter one.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(pass);
            const unsigned lead = c.from.taken < 8 ? c.from.taken : 0;
            MsgBuf spliced;
            MsgBuf expected;
            for (unsigned k = 0; k < lead; ++k) {
                msg_write_bit(spliced, 1);
                msg_write_bit(expected, 1);
            }
            for (std::uint32_t bit = bit_of(c.from); bit < bit_of(c.to); ++bit)
                msg_write_bit(expected, (run[bit / 8] >> (bit % 8)) & 1u);
            DeltaPiece piece;
            {
                MsgWriter w(spliced);
                piece = splice_run_stretch(w, run.data(), c.from, c.to, room);
            }
            EXPECT_EQ(spliced.bytes, expected.bytes);
            // At a whole byte no bit byte is open, however the cursor says so.
            EXPECT_EQ(spliced.bit_cursor % 8, expected.bit_cursor % 8);
            // The piece is the message's bytes, its first merged into the
            // byte the message had open.
            EXPECT_EQ(piece.size, expected.bytes.size());
            EXPECT_EQ(piece.end_cursor % 8, expected.bit_cursor % 8);
            EXPECT_GE(room.size(), piece.size);
        }
        std::reverse(std::begin(cases), std::end(cases));
    }
}

// Spliced where it stands, a stretch leaves the message the bytes and bit
// state the copy through room leaves, and the run its bytes: the edge bytes
// masked for the splice get their bits back. The marks include bit bytes
// followed by whole bytes of their own, so that the lead stands in a byte
// of another meaning for the splice.
TEST(SpliceRunStretchInPlace, WritesWhatTheCopyThroughRoomWritesAndLeavesTheRun) {
    std::mt19937 rng(2718);
    std::vector<std::uint8_t> run(48);
    for (std::uint8_t& b : run) b = static_cast<std::uint8_t>(rng());
    const std::vector<std::uint8_t> before = run;
    struct Case {
        const char* name;
        RunMark from;
        RunMark to;
    };
    const Case cases[] = {
        {"open to open", {5, 4, 3}, {12, 11, 6}},
        {"whole bytes to whole bytes", {5, 0, 8}, {12, 0, 8}},
        {"within one open byte", {5, 4, 2}, {5, 4, 7}},
        {"within one open byte with whole bytes after", {10, 6, 3}, {14, 6, 7}},
        {"whole bytes to open", {5, 0, 8}, {10, 9, 1}},
        {"open to whole bytes", {3, 2, 5}, {38, 0, 8}},
        {"nothing", {7, 0, 8}, {7, 0, 8}},
        {"nothing at the run's start", {0, 0, 8}, {0, 0, 8}},
        {"open with whole bytes after to an open byte with whole bytes after", {10, 6, 3}, {20, 15, 5}},
        {"open with whole bytes after to whole bytes", {10, 6, 3}, {18, 0, 8}},
        {"whole bytes to an open byte with whole bytes after", {10, 0, 8}, {18, 12, 4}},
        {"to the run's last byte open", {30, 22, 1}, {48, 47, 7}},
    };
    std::vector<std::uint8_t> room;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A message in the state the first mark gives: its open byte's
        // taken bits, or none open.
        const unsigned lead_bits = c.from.taken < 8 ? c.from.taken : 0;
        {
            MsgBuf copied;
            MsgBuf in_place;
            for (MsgBuf* msg : {&copied, &in_place}) {
                msg_write_byte(*msg, 0xA5);
                for (unsigned k = 0; k < lead_bits; ++k) msg_write_bit(*msg, k & 1u);
            }
            {
                MsgWriter w(copied);
                (void)splice_run_stretch(w, run.data(), c.from, c.to, room);
                w.bits(0x5, 3);
            }
            {
                MsgWriter w(in_place);
                splice_run_stretch_in_place(w, run.data(), c.from, c.to);
                // A write after the stretch lands where it does after the copy.
                w.bits(0x5, 3);
            }
            EXPECT_EQ(in_place.bytes, copied.bytes);
            EXPECT_EQ(in_place.bit_cursor, copied.bit_cursor);
            EXPECT_EQ(run, before);
        }
    }
}

}  // namespace
}  // namespace brov::net
