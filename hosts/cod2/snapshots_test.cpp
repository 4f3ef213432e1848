#include "hosts/cod2/snapshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cod2/net/snapshot_testing.h"
#include "cod2/trajectory.h"
#include "engine/clients.h"
#include "engine/cvars.h"
#include "engine/game_traits.h"
#include "hosts/cod2/host_testing.h"
#include "net/codec.h"
#include "net/netchan.h"

namespace brov::hosts::cod2 {
namespace {

using brov::cod2::ClientState;
using brov::cod2::Cod2PlayerState;
using brov::cod2::entity_row_cod2;
using brov::cod2::EntityState;
using engine::ConnState;
using testing::new_server;
using testing::place_client;

EntityState entity(std::uint32_t number, std::uint32_t etype = 0) {
    EntityState e;
    e.number = number;
    e.words[entity_row_cod2("eType")] = etype;
    return e;
}

// A game that counts what the message step asks of it and keeps a killcam
// archive.
class SnapshotRules : public testing::RecordingRules {
  public:
    FrameSnapshotCod2 frame;
    std::size_t frame_builds = 0;
    std::size_t entry_completions = 0;
    bool archive_on = false;
    std::int32_t archive_number = 0;
    std::map<std::int32_t, ArchivedFrameCod2> archive;
    std::map<std::size_t, std::int32_t> archive_times;

    FrameSnapshotCod2 cod2_build_frame_snapshot(std::int32_t) override {
        ++frame_builds;
        return frame;
    }
    void complete_client_entry(std::size_t, ClientState& entry) override {
        ++entry_completions;
        entry.words[0] = 2;
    }
    bool keeps_archive() const override { return archive_on; }
    std::int32_t archive_frame_number() const override { return archive_number; }
    const ArchivedFrameCod2* archived_frame(std::int32_t number) const override {
        auto it = archive.find(number);
        return it == archive.end() ? nullptr : &it->second;
    }
    std::int32_t archivetime(std::size_t slot) const override {
        auto it = archive_times.find(slot);
        return it == archive_times.end() ? 0 : it->second;
    }
    void set_client_cell_archivetime(std::size_t slot, std::int32_t value) override {
        archive_times[slot] = value;
    }
};

// What one raw client message holds.
struct MessageContents {
    std::vector<std::string> commands;
    std::optional<brov::cod2::testing::DecodedSnapshotCod2> snapshot;
    std::size_t download_blocks = 0;
    bool overflowed = false;
};

MessageContents read_message(const net::MsgBuf& msg) {
    namespace t = brov::cod2::testing;
    MessageContents out;
    net::MsgReader r(msg.bytes);
    while (r.byte_cursor() < r.size() && !r.overflowed()) {
        const std::uint8_t op = net::msg_read_byte(r);
        if (op == t::SVC_SERVER_COMMAND_COD2) {
            (void)net::msg_read_long(r);
            out.commands.push_back(t::read_string_cod2(r));
        } else if (op == brov::cod2::SVC_SNAPSHOT) {
            out.snapshot = t::read_snapshot_body_cod2(r, nullptr, {});
        } else if (op == t::SVC_DOWNLOAD_COD2) {
            if (t::read_download_cod2(r)) ++out.download_blocks;
        } else {
            ADD_FAILURE() << "op " << int{op};
            break;
        }
    }
    out.overflowed = r.overflowed();
    return out;
}

// The datagrams of `slot`'s message built afresh, with the channel's and the
// rate's steps a send takes, for a kept path to be held to.
std::vector<std::vector<std::uint8_t>> fresh_datagrams(Cod2Host& fresh, FrameCacheCod2& cache, std::size_t slot) {
    if (!cache.filled) cod2_fill_frame_cache(fresh, cache);
    const net::MsgBuf msg =
        cod2_build_client_message(fresh, slot, cache.clients, cache.frame ? &*cache.frame : nullptr, cache.cores);
    engine::ClientNet& net = fresh.table.slots[slot];
    net::Netchan chan = net.chan;
    std::vector<std::vector<std::uint8_t>> datagrams =
        net::finish_server_message(chan, static_cast<std::uint32_t>(net.chan.incoming_sequence), msg.bytes, 7,
                                   *engine::GameTraits<GameKind::Cod2>::shared_code());
    engine::apply_client_rate_cod2(fresh, fresh.table, slot, msg);
    return datagrams;
}

// Sends `slot`'s message from `kept`, whose datagram must be the first of
// those `fresh` builds afresh.
void send_as_fresh_builds(Cod2Host& kept, FrameCacheCod2& kept_cache, Cod2Host& fresh, FrameCacheCod2& fresh_cache,
                          std::size_t slot) {
    SV_SendClientSnapshot_cod2(kept, slot, kept_cache);
    const std::vector<std::vector<std::uint8_t>> expected = fresh_datagrams(fresh, fresh_cache, slot);
    ASSERT_FALSE(expected.empty());
    ASSERT_FALSE(kept.outgoing.empty());
    EXPECT_EQ(kept.outgoing.back().bytes, expected.front());
}

class Cod2Messages : public ::testing::Test {
  protected:
    Cod2Host host{new_server()};

    net::MsgBuf message(std::size_t slot) {
        FrameCacheCod2 cache;
        cod2_fill_frame_cache(host, cache);
        return cod2_build_client_message(host, slot, cache.clients, cache.frame ? &*cache.frame : nullptr,
                                         cache.cores);
    }
};

TEST_F(Cod2Messages, APrimedClientGetsNoCommandsAndNoSnapshot) {
    place_client(host, 1, ConnState::Primed);
    engine::add_server_command_cod2(host, host.table, 1, "print hello");
    host.server_time = 7000;
    host.table.slots[1].chan.outgoing_sequence = 35;
    const MessageContents m = read_message(message(1));
    EXPECT_TRUE(m.commands.empty());
    EXPECT_FALSE(m.snapshot);
    EXPECT_EQ(host.table.slots[1].ping_samples[3].sent, 7000);
    EXPECT_EQ(host.table.slots[1].ping_samples[3].acknowledged, -1);
    // A free slot gets an empty message.
    EXPECT_TRUE(message(5).bytes.empty());
}

TEST_F(Cod2Messages, ActiveAndDroppedClientsGetCommandsThenTheSnapshot) {
    for (ConnState state : {ConnState::Active, ConnState::Dropped}) {
        SCOPED_TRACE(static_cast<int>(state));
        place_client(host, 2, ConnState::Active);
        engine::add_server_command_cod2(host, host.table, 2, "print hello");
        host.engine.clients[2].state = state;
        host.snap_flag_server_bit = 4;
        host.server_time = 9000;
        const MessageContents m = read_message(message(2));
        EXPECT_EQ(m.commands, std::vector<std::string>{"print hello"});
        ASSERT_TRUE(m.snapshot);
        EXPECT_EQ(m.snapshot->server_time, 9000);
        EXPECT_EQ(m.snapshot->snap_flags & 4, 4);
        EXPECT_FALSE(m.overflowed);
        // Without a game the seed's player goes out.
        EXPECT_EQ(brov::cod2::testing::ps_word_cod2(m.snapshot->ps, "pm_type"), 4u);
        EXPECT_EQ(brov::cod2::testing::ps_word_cod2(m.snapshot->ps, "clientNum"), 2u);
        EXPECT_EQ(m.snapshot->clients.count(2), 1u);
    }
}

TEST(Cod2DownloadBlocks, RateCapAndInterval) {
    struct Case {
        std::int32_t rate, max_rate, interval, blocks;
    };
    const Case cases[] = {
        {25000, 8000, 50, 1},  {25000, 0, 50, 1}, {90000, 0, 100, 5},
        {90000, 500, 1000, 1}, {0, 0, 50, 1},     {5000, 8000, 1000, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cod2_download_blocks(c.rate, c.max_rate, c.interval), c.blocks)
            << c.rate << " " << c.max_rate << " " << c.interval;
    }
}

TEST_F(Cod2Messages, TheSharedDataIsBuiltOncePerTick) {
    auto rules = std::make_unique<SnapshotRules>();
    SnapshotRules& game = *rules;
    host.game_state = std::move(rules);
    game.frame.entities = {entity(10), entity(11)};
    for (std::size_t slot = 0; slot < 3; ++slot) place_client(host, slot, ConnState::Active);
    FrameCacheCod2 cache;
    for (std::size_t slot = 0; slot < 3; ++slot) SV_SendClientSnapshot_cod2(host, slot, cache);
    EXPECT_EQ(game.frame_builds, 1u);
    EXPECT_EQ(game.entry_completions, 3u);
    EXPECT_EQ(cache.cores.size(), 2u);
    EXPECT_EQ(host.outgoing.size(), 3u);
    // The next tick builds them again.
    FrameCacheCod2 next;
    SV_SendClientSnapshot_cod2(host, 0, next);
    EXPECT_EQ(game.frame_builds, 2u);
    // The entries the game completed are the snapshot's.
    ASSERT_EQ(cache.clients.size(), 3u);
    EXPECT_EQ(cache.clients[1].words[0], 2u);
    EXPECT_EQ(cache.clients[1].number, 1u);
}

// Two servers of `clients` playing clients under snapshot rules of their
// own: `kept` sends as a server does, `fresh` builds the messages each
// datagram must equal.
struct KeptAndFreshHosts {
    explicit KeptAndFreshHosts(std::size_t clients) {
        std::size_t h = 0;
        for (Cod2Host* host : {&kept, &fresh}) {
            auto rules = std::make_unique<SnapshotRules>();
            games[h++] = rules.get();
            host->game_state = std::move(rules);
            for (std::size_t slot = 0; slot < clients; ++slot) place_client(*host, slot, ConnState::Active);
        }
    }
    Cod2Host kept{new_server()};
    Cod2Host fresh{new_server()};
    std::array<SnapshotRules*, 2> games{};
};

// The message step writes each message into one kept buffer and its
// datagram into lists that earlier sends left behind; over frames of
// changing entities, commands and acknowledged deltas, every datagram
// equals the one a fresh message and fresh lists give.
TEST(Cod2MessageReuse, DatagramsFromKeptBuffersEqualFreshOnes) {
    KeptAndFreshHosts hosts(3);
    Cod2Host& kept = hosts.kept;
    Cod2Host& fresh = hosts.fresh;
    const std::array<SnapshotRules*, 2>& games = hosts.games;
    std::mt19937 random(124);
    // Lists left by earlier sends, of every size a spare list may have,
    // holding bytes of their own.
    for (std::size_t k = 0; k < 6; ++k) {
        std::vector<std::uint8_t> junk(random() % 4000 + 1);
        for (std::uint8_t& b : junk) b = static_cast<std::uint8_t>(random());
        kept.spare_bytes.push_back(std::move(junk));
    }
    for (std::int32_t frame = 0; frame < 6; ++frame) {
        SCOPED_TRACE(frame);
        std::vector<EntityState> entities;
        for (std::uint32_t number = 10; number < 10 + random() % 40; ++number) {
            EntityState e = entity(number);
            e.words[entity_row_cod2("pos.trBase[0]")] = random() % 3 == 0 ? random() : number;
            entities.push_back(e);
        }
        const std::string command = "print frame " + std::to_string(random());
        FrameCacheCod2 kept_cache;
        FrameCacheCod2 fresh_cache;
        for (Cod2Host* host : {&kept, &fresh}) {
            host->server_time = 1000 + 50 * frame;
            for (std::size_t slot = 0; slot < 3; ++slot) {
                engine::ClientNet& net = host->table.slots[slot];
                if (frame > 0) net.delta_message = net.chan.outgoing_sequence - 1;
                if (static_cast<std::size_t>(frame) % 2 == slot % 2)
                    engine::add_server_command_cod2(*host, host->table, slot, command);
            }
        }
        games[0]->frame.entities = entities;
        games[1]->frame.entities = entities;
        for (std::size_t slot = 0; slot < 3; ++slot) {
            SCOPED_TRACE(slot);
            SV_SendClientSnapshot_cod2(kept, slot, kept_cache);
            const std::vector<std::vector<std::uint8_t>> expected = fresh_datagrams(fresh, fresh_cache, slot);
            ASSERT_EQ(expected.size(), 1u);
            ASSERT_FALSE(kept.outgoing.empty());
            EXPECT_EQ(kept.outgoing.back().bytes, expected.front());
            EXPECT_EQ(fresh.outgoing.back().bytes, expected.front());
        }
        // Sent: the lists go back to the spare ones, emptied.
        for (engine::OutgoingPacket& p : kept.outgoing) {
            p.bytes.clear();
            kept.spare_bytes.push_back(std::move(p.bytes));
        }
        kept.outgoing.clear();
        fresh.outgoing.clear();
    }
}

// Each of the first `slots` clients acknowledges the message one behind his
// last, each third from the second two behind; from the third, each third
// acknowledges only in each `every`th frame.
void acknowledge_behind(Cod2Host& host, std::size_t slots, std::int32_t frame, std::int32_t every) {
    for (std::size_t slot = 0; slot < slots; ++slot) {
        engine::ClientNet& net = host.table.slots[slot];
        const std::int32_t behind = slot % 3 == 1 ? 2 : 1;
        const bool acknowledges = slot % 3 != 2 || frame % every == 0;
        if (acknowledges && net.chan.outgoing_sequence > behind) net.delta_message = net.chan.outgoing_sequence - behind;
    }
}

// Frames of one level tick after tick, as a client acknowledging each one,
// one two behind and one acknowledging every third sees them: most states
// stand still, some change (the last word alone now and then), some go back
// to the words they had the tick before, and some come and go. The kept
// frames, whose states carry their cores' revisions, give the datagrams of
// messages built with no entity source (every pair of states compared word
// for word).
TEST(Cod2MessageReuse, DatagramsOverStateRevisionsEqualFreshOnes) {
    static constexpr std::size_t SLOTS = 6;
    KeptAndFreshHosts hosts(SLOTS);
    Cod2Host& kept = hosts.kept;
    Cod2Host& fresh = hosts.fresh;
    const std::array<SnapshotRules*, 2>& games = hosts.games;
    std::mt19937 random(0x4e7);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::vector<EntityState> entities;
    for (std::uint32_t number = 8; number < 60; number += 2) entities.push_back(entity(number));
    std::map<std::uint32_t, EntityState> before;
    std::size_t revised_frames = 0;
    for (std::int32_t frame = 0; frame < 30; ++frame) {
        SCOPED_TRACE(frame);
        for (EntityState& e : entities) {
            const EntityState now = e;
            const std::uint32_t step = pick(8);
            if (step == 0) {
                e.words[1 + pick(brov::cod2::ENTITY_WORDS - 1)] = static_cast<std::uint32_t>(random());
            } else if (step == 1 && before.count(e.number)) {
                e.words = before.at(e.number).words;
            } else if (step == 2) {
                e.words[brov::cod2::ENTITY_WORDS - 1] ^= 1u << pick(32);
            }
            before[e.number] = now;
        }
        if (pick(3) == 0 && entities.size() > 1)
            entities.erase(entities.begin() + pick(static_cast<std::uint32_t>(entities.size())));
        if (pick(2) == 0) {
            const std::uint32_t number = 8 + pick(60);
            const auto at =
                std::lower_bound(entities.begin(), entities.end(), number,
                                 [](const EntityState& e, std::uint32_t n) { return e.number < n; });
            if (at == entities.end() || at->number != number)
                entities.insert(at, before.count(number) ? before.at(number) : entity(number));
        }
        for (SnapshotRules* game : games) game->frame.entities = entities;
        FrameCacheCod2 kept_cache;
        FrameCacheCod2 fresh_cache;
        for (Cod2Host* host : {&kept, &fresh}) {
            host->server_time = 1000 + 50 * frame;
            acknowledge_behind(*host, SLOTS, frame, 3);
        }
        for (std::size_t slot = 0; slot < SLOTS; ++slot) {
            SCOPED_TRACE(slot);
            ASSERT_NO_FATAL_FAILURE(send_as_fresh_builds(kept, kept_cache, fresh, fresh_cache, slot));
            // The frame just kept carries a revision for each state.
            const auto& ring = engine::frame_ring<GameKind::Cod2>(kept.table.slots[slot]).frames;
            for (const auto& held : ring) {
                if (!held || held->second.server_time != kept.server_time) continue;
                const brov::cod2::SnapshotFrame& built = held->second;
                EXPECT_EQ(built.entity_revisions.size(), built.entity_count());
                if (built.entity_count() != 0 && built.entity_revisions.size() == built.entity_count())
                    ++revised_frames;
                // Every client's frame of the tick points into the tick's one
                // list of states, copying none; a delta against an older
                // frame reads the list that frame still holds.
                EXPECT_TRUE(built.entities.empty());
                EXPECT_EQ(built.entity_owner, kept_cache.core_states);
                ASSERT_NE(built.entity_owner, nullptr);
                for (const EntityState* state : built.shared_entities) {
                    EXPECT_GE(state, built.entity_owner->data());
                    EXPECT_LT(state, built.entity_owner->data() + built.entity_owner->size());
                }
            }
        }
        cod2_keep_frame_cache_room(kept, kept_cache);
        kept.outgoing.clear();
        fresh.outgoing.clear();
    }
    EXPECT_EQ(revised_frames, 30 * SLOTS);
}

// Seeded cores, in number order or not, some numbers past the revision
// table and some hidden from the viewer, built into ring frames that held
// other states and revisions: each kept state carries the revision the
// table holds at its number (0 past its end), in the order of the frame's
// states, as a walk of the sorted list gives them; a message with no source
// or no table carries none.
TEST(Cod2MessageReuse, RingFrameRevisionsAreTheCoresRevisionsByNumber) {
    Cod2Host host{new_server()};
    host.game_state = std::make_unique<SnapshotRules>();
    place_client(host, 1, ConnState::Active);
    std::mt19937 random(0x2e71);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE(round);
        std::vector<EntityCoreCod2> cores;
        for (std::uint32_t number = pick(4); number < 160; number += 1 + pick(6)) {
            EntityCoreCod2 core;
            core.entity = entity(number);
            core.entity.words[entity_row_cod2("pos.trBase[0]")] = static_cast<std::uint32_t>(random());
            cores.push_back(core);
        }
        // The viewer's own number, which the cull leaves out.
        if (pick(2) == 0) cores.push_back({std::nullopt, entity(1)});
        if (round % 3 == 0) std::shuffle(cores.begin(), cores.end(), random);
        std::vector<std::uint64_t> revisions(pick(4) == 0 ? 0 : pick(170));
        for (std::uint64_t& r : revisions) r = pick(3) == 0 ? 0 : random();
        const std::uint64_t source = pick(5) == 0 ? 0 : 1000 + static_cast<std::uint64_t>(round);
        const FrameSnapshotCod2 frame;
        net::MsgBuf msg;
        cod2_build_client_message_into(host, 1, {}, &frame, cores, msg, source, revisions);
        engine::ClientNet& net = host.table.slots[1];
        const auto& held = engine::frame_ring<GameKind::Cod2>(net).frames.at(
            static_cast<std::uint32_t>(net.chan.outgoing_sequence) % engine::FRAME_RING);
        ASSERT_TRUE(held);
        const brov::cod2::SnapshotFrame& built = held->second;
        std::vector<std::uint32_t> expected_numbers;
        for (const EntityCoreCod2& core : cores) {
            if (core.entity.number != 1) expected_numbers.push_back(core.entity.number);
        }
        std::sort(expected_numbers.begin(), expected_numbers.end());
        std::vector<std::uint32_t> numbers;
        for (const EntityState& e : built.entities) numbers.push_back(e.number);
        ASSERT_EQ(numbers, expected_numbers);
        if (source == 0 || revisions.empty()) {
            EXPECT_TRUE(built.entity_revisions.empty());
        } else {
            ASSERT_EQ(built.entity_revisions.size(), built.entities.size());
            for (std::size_t k = 0; k < built.entities.size(); ++k) {
                const std::uint32_t number = built.entities[k].number;
                EXPECT_EQ(built.entity_revisions[k].number, number) << k;
                EXPECT_EQ(built.entity_revisions[k].revision,
                          number < revisions.size() ? revisions[number] : 0)
                    << "number " << number;
            }
        }
        // The next message goes to the next ring frame, over what it held.
        ++net.chan.outgoing_sequence;
    }
}

// Long and short messages in turn, each cut into as many fragments as its
// length gives: the lists kept from the last message and the spare lists
// taken for the ones sent away hold older and longer datagrams, and every
// datagram sent, the first and each fragment after it, equals the fresh one.
TEST(Cod2MessageReuse, FragmentsInKeptAndSpareListsEqualFreshOnes) {
    Cod2Host host{new_server()};
    place_client(host, 0, ConnState::Active);
    std::mt19937 random(1241);
    const auto junk = [&](std::size_t length) {
        std::vector<std::uint8_t> bytes(length);
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
        return bytes;
    };
    for (std::size_t k = 0; k < 3; ++k) host.spare_bytes.push_back(junk(random() % 4000 + 1));
    const std::size_t lengths[] = {3900, 20, 5200, 1500, 60, 2600, 8, 5200, 5200, 700};
    for (const std::size_t length : lengths) {
        SCOPED_TRACE(length);
        net::MsgBuf msg;
        msg.bytes = junk(length);
        engine::ClientNet& net = host.table.slots[0];
        net::Netchan chan = net.chan;
        const std::vector<std::vector<std::uint8_t>> expected =
            net::finish_server_message(chan, static_cast<std::uint32_t>(net.chan.incoming_sequence),
                                       msg.bytes, 7, *engine::GameTraits<GameKind::Cod2>::shared_code());
        engine::apply_client_rate_cod2(host, host.table, 0, msg);
        std::vector<std::vector<std::uint8_t>> sent;
        ASSERT_EQ(host.outgoing.size(), 1u);
        sent.push_back(std::move(host.outgoing.front().bytes));
        host.outgoing.clear();
        while (std::optional<engine::OutgoingPacket> fragment =
                   engine::next_fragment_cod2(host, host.table, 0))
            sent.push_back(std::move(fragment->bytes));
        EXPECT_GT(expected.size(), length > 1400 ? 1u : 0u);
        EXPECT_EQ(sent, expected);
        // Sent: the lists go back to the spare ones, their bytes left in
        // them, and some spare lists are used up elsewhere.
        for (std::vector<std::uint8_t>& bytes : sent) host.spare_bytes.push_back(std::move(bytes));
        if (random() % 3 == 0) host.spare_bytes.clear();
    }
}

// Players join a level one after another, each one more entity in every
// snapshot: the entity list of each client's ring frame keeps the room it
// was first given, so the served frames allocate none. On a thread of its
// own, which has seen no larger frame before.
TEST(Cod2MessageReuse, RingFrameListsKeepTheirRoomAsPlayersJoin) {
    static constexpr std::size_t SLOTS = 32;
    std::thread([] {
        Cod2Host host{new_server(SLOTS)};
        auto rules = std::make_unique<SnapshotRules>();
        SnapshotRules& game = *rules;
        host.game_state = std::move(rules);
        // The list of each ring frame of each slot once it was built.
        std::map<std::pair<std::size_t, std::size_t>, const void*> first_lists;
        std::size_t joined = 0;
        for (std::int32_t frame = 0; frame < 2 * static_cast<std::int32_t>(SLOTS) + 40; ++frame) {
            SCOPED_TRACE(frame);
            if (frame % 2 == 0 && joined < SLOTS) place_client(host, joined++, ConnState::Active);
            game.frame.entities.clear();
            for (std::uint32_t number = 0; number < joined; ++number)
                game.frame.entities.push_back(entity(number));
            for (std::uint32_t number = 100; number < 104; ++number)
                game.frame.entities.push_back(entity(number));
            host.server_time = 1000 + 50 * frame;
            FrameCacheCod2 cache;
            for (std::size_t slot = 0; slot < joined; ++slot) {
                engine::ClientNet& net = host.table.slots[slot];
                if (net.chan.outgoing_sequence > 1) net.delta_message = net.chan.outgoing_sequence - 1;
                SV_SendClientSnapshot_cod2(host, slot, cache);
                const auto& frames = engine::frame_ring<GameKind::Cod2>(net).frames;
                for (std::size_t k = 0; k < frames.size(); ++k) {
                    if (!frames[k] || frames[k]->second.entity_count() == 0) continue;
                    // The list the frame keeps its states in: pointers into
                    // the tick's shared states, or copies.
                    const brov::cod2::SnapshotFrame& kept = frames[k]->second;
                    const void* list = kept.entity_owner
                                           ? static_cast<const void*>(kept.shared_entities.data())
                                           : static_cast<const void*>(kept.entities.data());
                    const auto [at, made] = first_lists.try_emplace({slot, k}, list);
                    EXPECT_EQ(at->second, list) << "slot " << slot << ", ring frame " << k;
                }
            }
            cod2_keep_frame_cache_room(host, cache);
            host.outgoing.clear();
        }
        EXPECT_EQ(joined, SLOTS);
        EXPECT_GT(first_lists.size(), SLOTS * 16);
    }).join();
}

// Over ticks whose client list now stays and now changes (players join, one
// comes back under another name), with clients acknowledging one, two or
// several frames back: each tick's frames hold one list, the last tick's
// while the entries stay the same, and a frame many ticks old still shows
// the entries of its own tick; the datagrams are those of frames each given
// a copy.
TEST(Cod2MessageReuse, RingFramesShareTheTicksClientList) {
    static constexpr std::size_t SLOTS = 6;
    Cod2Host kept{new_server()};
    Cod2Host fresh{new_server()};
    for (Cod2Host* host : {&kept, &fresh}) {
        auto rules = std::make_unique<SnapshotRules>();
        rules->frame.entities = {entity(8), entity(9)};
        host->game_state = std::move(rules);
        for (std::size_t slot = 0; slot < 3; ++slot) place_client(*host, slot, ConnState::Active);
    }
    std::size_t joined = 3;
    std::map<std::int32_t, std::vector<ClientState>> entries_at;
    const std::vector<ClientState>* last_list = nullptr;
    std::vector<ClientState> last_entries;
    std::size_t kept_lists = 0;
    std::size_t made_lists = 0;
    std::size_t old_frames_checked = 0;
    for (std::int32_t frame = 0; frame < 40; ++frame) {
        SCOPED_TRACE(frame);
        for (Cod2Host* host : {&kept, &fresh}) {
            if (frame % 7 == 3 && joined < SLOTS) place_client(*host, joined, ConnState::Active);
            if (frame == 20) place_client(*host, 1, ConnState::Active, "Ann");
            host->server_time = 1000 + 50 * frame;
            acknowledge_behind(*host, SLOTS, frame, 6);
        }
        if (frame % 7 == 3 && joined < SLOTS) ++joined;
        FrameCacheCod2 kept_cache;
        FrameCacheCod2 fresh_cache;
        const std::vector<ClientState>* tick_list = nullptr;
        for (std::size_t slot = 0; slot < joined; ++slot) {
            SCOPED_TRACE(slot);
            ASSERT_NO_FATAL_FAILURE(send_as_fresh_builds(kept, kept_cache, fresh, fresh_cache, slot));
            entries_at[kept.server_time] = fresh_cache.clients;
            for (const auto& held : engine::frame_ring<GameKind::Cod2>(kept.table.slots[slot]).frames) {
                if (!held) continue;
                const brov::cod2::SnapshotFrame& built = held->second;
                const std::vector<ClientState>& shown = entries_at.at(built.server_time);
                const std::span<const ClientState> list = built.client_list();
                ASSERT_EQ(list.size(), shown.size()) << "frame of " << built.server_time;
                for (std::size_t k = 0; k < shown.size(); ++k) {
                    EXPECT_EQ(list[k].number, shown[k].number);
                    EXPECT_EQ(list[k].words, shown[k].words);
                }
                if (built.server_time < kept.server_time - 200) ++old_frames_checked;
                if (built.server_time != kept.server_time) continue;
                ASSERT_TRUE(built.shared_clients);
                EXPECT_TRUE(built.clients.empty());
                if (!tick_list) tick_list = built.shared_clients.get();
                EXPECT_EQ(built.shared_clients.get(), tick_list);
            }
        }
        ASSERT_NE(tick_list, nullptr);
        const std::vector<ClientState>& now = entries_at.at(kept.server_time);
        const bool same = frame > 0 && now.size() == last_entries.size() &&
                          std::equal(now.begin(), now.end(), last_entries.begin(), [](const auto& a, const auto& b) {
                              return a.number == b.number && a.words == b.words;
                          });
        if (same) {
            EXPECT_EQ(tick_list, last_list);
            ++kept_lists;
        } else {
            ++made_lists;
        }
        last_list = tick_list;
        last_entries = now;
        cod2_keep_frame_cache_room(kept, kept_cache);
        kept.outgoing.clear();
        fresh.outgoing.clear();
    }
    EXPECT_GE(made_lists, 5u);
    EXPECT_GT(kept_lists, 20u);
    EXPECT_GT(old_frames_checked, 0u);
}

// A game that keeps the team each message built its player state with.
class MessageTeamRules : public SnapshotRules {
  public:
    std::map<std::size_t, std::int32_t> teams;
    std::optional<Cod2PlayerState> cod2_build_player_state(std::size_t slot, std::int32_t team) override {
        teams[slot] = team;
        return std::nullopt;
    }
};

ClientState slot_team_entry(std::uint32_t number, std::uint32_t team) {
    ClientState entry;
    entry.number = number;
    entry.words[0] = team;
    return entry;
}

// Each message builds its player state with the team code of the first
// entry of its slot's number, 3 where the list has none: over lists given
// with a revision and without, a list written over in place under a new
// revision, a number held twice, and a number past those laid out by slot.
TEST(Cod2MessageTeams, TheTeamOfTheSlotsFirstEntry) {
    static constexpr std::size_t SLOTS = 4;
    Cod2Host host{new_server()};
    auto owned = std::make_unique<MessageTeamRules>();
    MessageTeamRules& game = *owned;
    host.game_state = std::move(owned);
    for (std::size_t slot = 0; slot < SLOTS; ++slot) place_client(host, slot, ConnState::Active);
    struct Case {
        const char* name;
        std::vector<ClientState> entries;
        std::array<std::int32_t, SLOTS> teams;
    };
    const std::vector<Case> cases = {
        {"in slot order", {slot_team_entry(0, 1), slot_team_entry(1, 2), slot_team_entry(2, 3), slot_team_entry(3, 0)}, {1, 2, 3, 0}},
        {"other teams", {slot_team_entry(0, 2), slot_team_entry(1, 2), slot_team_entry(2, 1), slot_team_entry(3, 1)}, {2, 2, 1, 1}},
        {"a number twice, one missing", {slot_team_entry(2, 1), slot_team_entry(0, 0), slot_team_entry(2, 2)}, {0, 3, 1, 3}},
        {"a number past the layout", {slot_team_entry(1, 1), slot_team_entry(5000, 2), slot_team_entry(1, 0)}, {3, 1, 3, 3}},
        {"empty", {}, {3, 3, 3, 3}},
    };
    brov::cod2::ClientListRevisionsCod2 giver;
    // One list written over case by case, as a tick's list is.
    std::vector<ClientState> entries;
    net::MsgBuf msg;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        entries = c.entries;
        const std::uint64_t revision = giver.revise(entries);
        for (const std::uint64_t given : {revision, std::uint64_t{0}}) {
            SCOPED_TRACE(given);
            game.teams.clear();
            for (std::size_t slot = 0; slot < SLOTS; ++slot)
                cod2_build_client_message_into(host, slot, entries, nullptr, {}, msg, 0, {}, given);
            for (std::size_t slot = 0; slot < SLOTS; ++slot) {
                ASSERT_TRUE(game.teams.count(slot)) << slot;
                EXPECT_EQ(game.teams.at(slot), c.teams[slot]) << "slot " << slot;
            }
        }
    }
}

// Over ticks whose states each carry their tick, with clients acknowledging
// one, two or several messages back and one client whose frames stay
// unsent for a long while: every ring frame shows the states of its own
// tick, so no list a frame holds is written over; a list no frame holds any
// more serves a later tick with the room it had (the first ticks' lists,
// of many states, serve ticks of few); the room keeps only a few lists that
// wait; and the datagrams are those of frames each given copies.
TEST(Cod2MessageReuse, TickStateListsNoFrameHoldsServeLaterTicks) {
    static constexpr std::size_t SLOTS = 5;
    static constexpr std::size_t STUCK = 4;
    static constexpr std::uint32_t MANY = 40;
    static constexpr std::uint32_t FEW = 10;
    KeptAndFreshHosts hosts(SLOTS);
    Cod2Host& kept = hosts.kept;
    Cod2Host& fresh = hosts.fresh;
    const std::array<SnapshotRules*, 2>& games = hosts.games;
    const auto tick_of = [](std::int32_t server_time) { return static_cast<std::uint32_t>((server_time - 1000) / 50); };
    std::size_t served_again = 0;
    std::size_t frames_checked = 0;
    for (std::int32_t frame = 0; frame < 100; ++frame) {
        SCOPED_TRACE(frame);
        const std::uint32_t count = frame < 5 ? MANY : FEW;
        std::vector<EntityState> entities;
        for (std::uint32_t number = 8; number < 8 + count; ++number) {
            EntityState e = entity(number);
            e.words[1] = static_cast<std::uint32_t>(frame);
            entities.push_back(e);
        }
        for (SnapshotRules* game : games) game->frame.entities = entities;
        for (Cod2Host* host : {&kept, &fresh}) {
            host->server_time = 1000 + 50 * frame;
            acknowledge_behind(*host, SLOTS, frame, 4);
        }
        FrameCacheCod2 kept_cache;
        FrameCacheCod2 fresh_cache;
        for (std::size_t slot = 0; slot < SLOTS; ++slot) {
            if (slot == STUCK && (frame < 6 || (frame > 12 && frame < 90))) continue;
            SCOPED_TRACE(slot);
            ASSERT_NO_FATAL_FAILURE(send_as_fresh_builds(kept, kept_cache, fresh, fresh_cache, slot));
        }
        ASSERT_NE(kept_cache.core_states, nullptr);
        ASSERT_EQ(kept_cache.core_states->size(), count);
        if (count == FEW && kept_cache.core_states->capacity() >= MANY) ++served_again;
        for (std::size_t slot = 0; slot < SLOTS; ++slot) {
            for (const auto& held : engine::frame_ring<GameKind::Cod2>(kept.table.slots[slot]).frames) {
                if (!held || !held->second.entity_owner) continue;
                const brov::cod2::SnapshotFrame& built = held->second;
                ASSERT_EQ(built.entity_count(), built.server_time < 1000 + 5 * 50 ? MANY : FEW);
                for (std::size_t i = 0; i < built.entity_count(); ++i)
                    ASSERT_EQ(built.entity_at(i).words[1], tick_of(built.server_time)) << "slot " << slot;
                ++frames_checked;
            }
        }
        // Only a few lists wait in the room.
        EXPECT_LE(kept.frame_cache_room.free_core_states.size(), engine::FRAME_RING);
        cod2_keep_frame_cache_room(kept, kept_cache);
        kept.outgoing.clear();
        fresh.outgoing.clear();
    }
    EXPECT_GT(served_again, 0u);
    EXPECT_GT(frames_checked, 100u * SLOTS);
}

TEST(Cod2ClientEntries, UsedSlotsPastConnecting) {
    Cod2Host host(new_server());
    place_client(host, 0, ConnState::Connecting);
    place_client(host, 1, ConnState::Primed);
    place_client(host, 3, ConnState::Dropped);
    place_client(host, 4, ConnState::Active);
    const std::vector<ClientState> entries = cod2_client_entries(host, 0, nullptr);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].number, 1u);
    EXPECT_EQ(entries[1].number, 3u);
    EXPECT_EQ(entries[2].number, 4u);
    EXPECT_EQ(entries[0].words[0], 3u);
    EXPECT_EQ(cod2_client_entries(host, 4, nullptr).size(), 1u);

    // Written over a list an earlier frame left longer, the entries are the
    // fresh ones, word for word.
    std::vector<ClientState> kept(8, cod2_client_name_entry(9, "old"));
    for (std::size_t first : {std::size_t{0}, std::size_t{2}, std::size_t{5}}) {
        SCOPED_TRACE(first);
        cod2_client_entries_into(host, first, nullptr, kept);
        const std::vector<ClientState> fresh = cod2_client_entries(host, first, nullptr);
        ASSERT_EQ(kept.size(), fresh.size());
        for (std::size_t k = 0; k < fresh.size(); ++k) {
            EXPECT_EQ(kept[k].number, fresh[k].number);
            EXPECT_EQ(kept[k].words, fresh[k].words);
        }
    }
}

std::vector<std::uint32_t> numbers(const std::vector<EntityState>& states) {
    std::vector<std::uint32_t> out;
    for (const EntityState& e : states) out.push_back(e.number);
    return out;
}

// No level world: no inline models, no leafs.
class NoWorld final : public brov::cod1::EntityWorldView {
  public:
    std::span<const brov::cod1::InlineModelBounds> inline_models() const override { return {}; }
    void collect_box_leafs_into(const math::Vec3&, const math::Vec3&, brov::cod1::BoxLeafs& out) const override {
        out = {};
    }
};

Cod2PlayerState viewer(std::int32_t number) {
    Cod2PlayerState ps;
    ps.clientNum = number;
    return ps;
}

TEST(Cod2Visibility, SendRulesAndTheViewersOwnNumber) {
    SnapshotRules game;
    FrameSnapshotCod2 frame;
    frame.entities = {entity(5, 209), entity(3, 1), entity(1, 1), entity(20), entity(21), entity(22)};
    frame.send_rules = {{20, SendRuleCod2::OnlyToClient, 3},
                        {21, SendRuleCod2::NotToClient, 3},
                        {22, SendRuleCod2::Nobody, 0}};
    frame.without_position = {21};
    const NoWorld world;
    const std::vector<EntityCoreCod2> cores = cod2_collect_entity_cores(frame, world, 0);
    ASSERT_EQ(cores.size(), 5u);
    EXPECT_EQ(cores[0].entity.number, 1u);
    EXPECT_TRUE(cores[0].position.has_value());
    EXPECT_FALSE(cores[3].position.has_value());  // 21
    // A player's box is the type box grown by a unit.
    EXPECT_EQ(cores[0].position->absmax, (math::Vec3{16, 16, 71}));

    struct Case {
        std::int32_t viewer;
        std::vector<std::uint32_t> seen;
    };
    const Case cases[] = {
        {3, {1, 20}},
        {1, {3, 21}},
        {7, {1, 3, 21}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewer);
        const VisibleEntitiesCod2 visible =
            cod2_visible_entities(game, &frame, cores, static_cast<std::size_t>(c.viewer), viewer(c.viewer));
        EXPECT_EQ(numbers(visible.entities), c.seen);
        EXPECT_FALSE(visible.archived_clients);
        // Culled over the list a ring slot held from an older frame, the
        // same states come out, word for word.
        std::vector<EntityState> stale = {entity(40), entity(41), entity(42),
                                          entity(43), entity(44), entity(45)};
        const VisibleEntitiesCod2 over_stale = cod2_visible_entities(
            game, &frame, cores, static_cast<std::size_t>(c.viewer), viewer(c.viewer), std::move(stale));
        ASSERT_EQ(over_stale.entities.size(), visible.entities.size());
        for (std::size_t k = 0; k < visible.entities.size(); ++k) {
            EXPECT_EQ(over_stale.entities[k].number, visible.entities[k].number);
            EXPECT_EQ(over_stale.entities[k].words, visible.entities[k].words);
        }
    }

    const brov::cod2::Baselines baselines = cod2_build_baselines(frame.entities);
    std::vector<std::uint32_t> keys;
    for (const auto& [number, words] : baselines) keys.push_back(number);
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{1, 3, 20, 21, 22}));
}

// A world whose leafs follow the box: as many as its low corner's x (as a
// whole number) leaves over 5, so that a box gives more or fewer leafs than
// the last one a kept core held.
class LeafsByPlace final : public brov::cod1::EntityWorldView {
  public:
    std::span<const brov::cod1::InlineModelBounds> inline_models() const override { return {}; }
    void collect_box_leafs_into(const math::Vec3& mins, const math::Vec3&,
                                brov::cod1::BoxLeafs& out) const override {
        out.clear();
        const auto x = static_cast<std::int32_t>(mins[0]);
        for (std::int32_t k = 0; k < (x % 5 + 5) % 5; ++k) {
            out.leafs.push_back(x + k);
            out.clusters.push_back(x - k);
        }
        if (x % 2 == 0) out.areas.push_back(x);
    }
};

TEST(Cod2Visibility, CoresAndExclusionsIntoKeptListsEqualFreshOnes) {
    const LeafsByPlace world;
    std::mt19937 rng(5150);
    const auto draw = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    constexpr SendRuleCod2 KINDS[] = {SendRuleCod2::Everyone, SendRuleCod2::NotToClient,
                                      SendRuleCod2::OnlyToClient, SendRuleCod2::Nobody};
    std::vector<EntityCoreCod2> kept_cores;
    std::vector<const EntityState*> kept_order;
    std::vector<std::uint32_t> kept_excluded;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        FrameSnapshotCod2 frame;
        const std::size_t count = draw(40);
        for (std::size_t i = 0; i < count; ++i) {
            EntityState e = entity(draw(100), draw(8) == 0 ? 209 : draw(5));
            e.words[entity_row_cod2("time")] = draw(1000);
            e.words[entity_row_cod2("pos.trBase[0]")] = std::bit_cast<std::uint32_t>(static_cast<float>(draw(60)));
            frame.entities.push_back(e);
            if (draw(4) == 0) frame.without_position.push_back(e.number);
            if (draw(3) == 0) frame.send_rules.push_back({e.number, KINDS[draw(4)], draw(8)});
        }
        // Most frames come in number order; some do not.
        if (round % 3 != 0)
            std::stable_sort(frame.entities.begin(), frame.entities.end(),
                             [](const EntityState& a, const EntityState& b) { return a.number < b.number; });
        std::sort(frame.without_position.begin(), frame.without_position.end());
        const auto time = static_cast<std::int32_t>(draw(5000));
        cod2_collect_entity_cores_into(frame, world, time, kept_cores, kept_order);
        const std::vector<EntityCoreCod2> fresh = cod2_collect_entity_cores(frame, world, time);
        ASSERT_EQ(kept_cores.size(), fresh.size());
        for (std::size_t k = 0; k < fresh.size(); ++k) {
            EXPECT_EQ(kept_cores[k].entity.number, fresh[k].entity.number);
            EXPECT_EQ(kept_cores[k].entity.words, fresh[k].entity.words);
            ASSERT_EQ(kept_cores[k].position.has_value(), fresh[k].position.has_value());
            if (fresh[k].position) {
                EXPECT_EQ(kept_cores[k].position->absmin, fresh[k].position->absmin);
                EXPECT_EQ(kept_cores[k].position->absmax, fresh[k].position->absmax);
                EXPECT_EQ(kept_cores[k].position->leafs.leafs, fresh[k].position->leafs.leafs);
                EXPECT_EQ(kept_cores[k].position->leafs.clusters, fresh[k].position->leafs.clusters);
                EXPECT_EQ(kept_cores[k].position->leafs.areas, fresh[k].position->leafs.areas);
            }
        }
        const auto viewer_number = draw(8);
        excluded_entities_into(frame, viewer_number, kept_excluded);
        EXPECT_EQ(kept_excluded, excluded_entities(frame, viewer_number));
    }
}

TEST(Cod2Visibility, WhatTheGameHidesFromSight) {
    class Blind final : public SnapshotRules {
      public:
        bool entity_in_sight(const math::Vec3& eye, const brov::cod1::EntityCore&) const override {
            return eye[2] < 100.0f;
        }
    } game;
    FrameSnapshotCod2 frame;
    frame.entities = {entity(1), entity(2)};
    frame.without_position = {2};
    const NoWorld world;
    const std::vector<EntityCoreCod2> cores = cod2_collect_entity_cores(frame, world, 0);
    Cod2PlayerState ps = viewer(9);
    ps.origin = {0, 0, 50};
    ps.viewHeightCurrent = 60;
    // The eye at 110 sees nothing positioned; an entity without a position stays.
    EXPECT_EQ(numbers(cod2_visible_entities(game, &frame, cores, 9, ps).entities),
              std::vector<std::uint32_t>{2});
    ps.viewHeightCurrent = 40;
    EXPECT_EQ(numbers(cod2_visible_entities(game, &frame, cores, 9, ps).entities),
              (std::vector<std::uint32_t>{1, 2}));
}

// The plain cull the kept one is checked against: every core tested on its
// own, the excluded list read through from its start, and the times of each
// kept state moved as it is taken.
std::vector<EntityState> cull_each_core_alone(const Cod2Rules& game, std::span<const EntityCoreCod2> cores,
                                              std::uint32_t viewer, std::span<const std::uint32_t> excluded,
                                              const math::Vec3& eye, std::int32_t time_shift) {
    std::vector<EntityState> out;
    for (const EntityCoreCod2& core : cores) {
        if (core.entity.number == viewer) continue;
        if (std::find(excluded.begin(), excluded.end(), core.entity.number) != excluded.end()) continue;
        if (core.position && !game.entity_in_sight(eye, *core.position)) continue;
        EntityState state = core.entity;
        for (std::string_view name : {"pos.trTime", "apos.trTime", "time", "time2"}) {
            std::uint32_t& word = state.words[entity_row_cod2(name)];
            if (word != 0) word += static_cast<std::uint32_t>(time_shift);
        }
        out.push_back(state);
    }
    return out;
}

TEST(Cod2Visibility, TheCullOverSeededCoresEqualsEachCoreTestedAlone) {
    class Halves final : public SnapshotRules {
      public:
        bool entity_in_sight(const math::Vec3& eye, const brov::cod1::EntityCore& core) const override {
            return (eye[0] < 0.0f) == (core.absmin[0] < 0.0f);
        }
    } game;
    std::mt19937 rng(1240);
    const auto draw = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    constexpr std::int32_t SHIFTS[] = {0, 0, 1, -50, 2000, std::numeric_limits<std::int32_t>::min()};
    // Kept over rounds, as a ring frame's list is, with another round's states.
    std::vector<EntityState> kept;
    std::size_t states_seen = 0;
    std::size_t excluded_hits = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        std::vector<EntityCoreCod2> cores(draw(48));
        for (EntityCoreCod2& core : cores) {
            core.entity = entity(draw(64), draw(5));
            for (std::string_view name : {"pos.trTime", "apos.trTime", "time", "time2", "pos.trBase[0]"})
                core.entity.words[entity_row_cod2(name)] =
                    draw(3) == 0 ? 0 : static_cast<std::uint32_t>(rng());
            if (draw(5) != 0) {
                core.position.emplace();
                core.position->absmin = {static_cast<float>(draw(200)) - 100.0f, 0.0f, 0.0f};
            }
        }
        // Number order with repeats, as the cores nearly always are; now and
        // then any order, and falling.
        const auto by_number = [](const EntityCoreCod2& a, const EntityCoreCod2& b) {
            return a.entity.number < b.entity.number;
        };
        switch (draw(4)) {
            case 0:
                break;
            case 1:
                std::sort(cores.begin(), cores.end(), by_number);
                std::reverse(cores.begin(), cores.end());
                break;
            default:
                std::stable_sort(cores.begin(), cores.end(), by_number);
                break;
        }
        std::vector<std::uint32_t> excluded;
        const std::uint32_t excluded_odds = draw(4);
        for (std::uint32_t number = 0; number < 66; ++number)
            if (excluded_odds != 0 && draw(excluded_odds * 4) == 0) excluded.push_back(number);
        const auto viewer_number = draw(66);
        const math::Vec3 eye{draw(2) == 0 ? -10.0f : 10.0f, 0.0f, 0.0f};
        const std::int32_t shift = SHIFTS[draw(std::size(SHIFTS))];

        cod2_cull_entities_into(game, cores, viewer_number, excluded, eye, shift, kept);
        const std::vector<EntityState> alone =
            cull_each_core_alone(game, cores, viewer_number, excluded, eye, shift);
        ASSERT_EQ(kept.size(), alone.size());
        for (std::size_t k = 0; k < alone.size(); ++k) {
            EXPECT_EQ(kept[k].number, alone[k].number);
            EXPECT_EQ(kept[k].words, alone[k].words);
        }
        states_seen += alone.size();
        for (const EntityCoreCod2& core : cores)
            excluded_hits += std::count(excluded.begin(), excluded.end(), core.entity.number);
    }
    EXPECT_GT(states_seen, 3000u);
    EXPECT_GT(excluded_hits, 500u);
}

// Ring frames built over whatever their slot held 32 messages back (longer
// and shorter lists, with revisions or without, an archived view's), from
// cores in number order or not, the viewer and excluded numbers among them:
// each frame holds the cull of its cores in number order, with each state's
// revision by its number when the message has a source and a table and
// with none otherwise, and its bytes are the ones the plain path (no
// source) writes over a ring of its own.
TEST(Cod2MessageReuse, RingFramesOverAnyOldFrameHoldTheirCoresCullInOrder) {
    struct Kind {
        const char* name;
        bool shuffled;
        bool viewer;
        bool archived;
        bool source;
        bool table;
    };
    const Kind kinds[] = {
        {"in order, revised", false, false, false, true, true},
        {"in order with the viewer, revised", false, true, false, true, true},
        {"shuffled, revised", true, false, false, true, true},
        {"shuffled with the viewer, revised", true, true, false, true, true},
        {"shuffled, no table", true, false, false, true, false},
        {"in order, no source", false, false, false, false, true},
        {"an archived view", false, false, true, true, true},
        {"an archived view, shuffled cores", true, true, true, true, true},
    };
    constexpr std::size_t VIEWER = 1;
    Cod2Host revised{new_server()};
    Cod2Host plain{new_server()};
    std::array<SnapshotRules*, 2> games{};
    std::size_t h = 0;
    for (Cod2Host* host : {&revised, &plain}) {
        auto rules = std::make_unique<SnapshotRules>();
        games[h++] = rules.get();
        rules->archive_on = true;
        rules->archive_number = 1000;
        rules->frame_time = 50000;
        ArchivedFrameCod2 held;
        held.time = 45000;
        for (std::uint32_t number : {130u, 12u, 40u, 1u, 77u}) {
            EntityState e = entity(number);
            e.words[entity_row_cod2("pos.trTime")] = 44000 + number;
            held.snapshot.entities.push_back(e);
        }
        held.clients = {brov::cod2::ClientState{}};
        rules->archive[900] = held;
        host->game_state = std::move(rules);
        place_client(*host, VIEWER, ConnState::Active);
    }
    std::mt19937 random(0x51ed);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::size_t revised_frames = 0;
    for (int round = 0; round < 160; ++round) {
        // Shifted by one each time round the ring, so that a ring frame is
        // built over a frame of another kind.
        const std::size_t lap = static_cast<std::size_t>(round) / engine::FRAME_RING;
        const Kind& kind = kinds[(static_cast<std::size_t>(round) + lap) % std::size(kinds)];
        SCOPED_TRACE(::testing::Message() << "round " << round << ": " << kind.name);
        // Lists of very different lengths, so that a frame is built over
        // longer and shorter ones.
        const std::uint32_t gap = 1 + pick(pick(2) == 0 ? 3 : 12);
        std::vector<EntityCoreCod2> cores;
        for (std::uint32_t number = 2 + pick(4); number < 160; number += gap) {
            EntityCoreCod2 core;
            core.entity = entity(number);
            core.entity.words[entity_row_cod2("pos.trBase[0]")] = pick(3) == 0 ? 7 : static_cast<std::uint32_t>(random());
            cores.push_back(core);
        }
        if (kind.viewer) cores.push_back({std::nullopt, entity(VIEWER)});
        if (kind.shuffled) std::shuffle(cores.begin(), cores.end(), random);
        FrameSnapshotCod2 frame;
        std::vector<std::uint32_t> hidden;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t number = cores.at(pick(static_cast<std::uint32_t>(cores.size()))).entity.number;
            frame.send_rules.push_back({number, SendRuleCod2::Nobody, 0});
            hidden.push_back(number);
        }
        std::vector<std::uint64_t> table;
        if (kind.table) {
            table.resize(140 + pick(40));
            for (std::uint64_t& r : table) r = pick(4) == 0 ? 0 : random();
        }
        const std::uint64_t source = kind.source ? 5000 + static_cast<std::uint64_t>(round) : 0;
        for (SnapshotRules* game : games) {
            if (kind.archived) {
                game->archive_times[VIEWER] = 5000;
            } else {
                game->archive_times.erase(VIEWER);
            }
        }
        net::MsgBuf revised_msg;
        net::MsgBuf plain_msg;
        cod2_build_client_message_into(revised, VIEWER, {}, &frame, cores, revised_msg, source, table);
        cod2_build_client_message_into(plain, VIEWER, {}, &frame, cores, plain_msg);
        EXPECT_EQ(revised_msg.bytes, plain_msg.bytes);
        const auto built_frame = [](Cod2Host& host) -> const brov::cod2::SnapshotFrame& {
            engine::ClientNet& net = host.table.slots[VIEWER];
            const auto& held = engine::frame_ring<GameKind::Cod2>(net).frames.at(
                static_cast<std::uint32_t>(net.chan.outgoing_sequence) % engine::FRAME_RING);
            if (!held) ADD_FAILURE() << "no frame built";
            return held->second;
        };
        const brov::cod2::SnapshotFrame& built = built_frame(revised);
        const brov::cod2::SnapshotFrame& plain_built = built_frame(plain);
        std::vector<EntityState> expected;
        if (kind.archived) {
            expected = plain_built.entities;
            EXPECT_EQ(numbers(expected), (std::vector<std::uint32_t>{12, 40, 77, 130}));
        } else {
            for (const EntityCoreCod2& core : cores) {
                const std::uint32_t number = core.entity.number;
                if (number != VIEWER && std::find(hidden.begin(), hidden.end(), number) == hidden.end())
                    expected.push_back(core.entity);
            }
            std::sort(expected.begin(), expected.end(),
                      [](const EntityState& a, const EntityState& b) { return a.number < b.number; });
        }
        ASSERT_EQ(built.entities.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_EQ(built.entities[k].number, expected[k].number) << k;
            EXPECT_EQ(built.entities[k].words, expected[k].words) << k;
        }
        // An archived view's states are another frame's, of no source.
        EXPECT_EQ(built.entity_source, kind.archived ? 0 : source);
        if (kind.archived || !kind.source || !kind.table) {
            EXPECT_TRUE(built.entity_revisions.empty());
        } else {
            ASSERT_EQ(built.entity_revisions.size(), built.entities.size());
            for (std::size_t k = 0; k < built.entities.size(); ++k) {
                const std::uint32_t number = built.entities[k].number;
                EXPECT_EQ(built.entity_revisions[k].number, number) << k;
                EXPECT_EQ(built.entity_revisions[k].revision, number < table.size() ? table[number] : 0)
                    << "number " << number;
            }
            ++revised_frames;
        }
        // The next message goes to the next ring frame, a delta against one
        // of the last few.
        for (Cod2Host* host : {&revised, &plain}) {
            engine::ClientNet& net = host->table.slots[VIEWER];
            ++net.chan.outgoing_sequence;
            net.delta_message = net.chan.outgoing_sequence - 1 - static_cast<std::int32_t>(round % 3);
        }
    }
    EXPECT_EQ(revised_frames, 80u);
}

TEST(Cod2Killcam, TheArchivedViewAndTheArchiveTimeItWritesBack) {
    struct Case {
        const char* name;
        std::int32_t archivetime;
        std::int32_t current;
        std::vector<std::int32_t> held;
        std::optional<std::int32_t> shown;  // none: the present
        std::int32_t written;
    };
    const Case cases[] = {
        {"100 frames back", 5000, 1000, {900}, 900, 5000},
        {"the first held frame after the wanted one", 5000, 1000, {850, 905, 950}, 905, 5000},
        {"at most 1200 back", 90000, 2000, {800}, 800, 60000},
        {"not before frame 0", 5000, 40, {0}, 0, 2000},
        {"nothing held", 5000, 1000, {}, std::nullopt, 0},
        {"held only after the present", 5000, 1000, {1000}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnapshotRules game;
        game.archive_on = true;
        game.archive_number = c.current;
        game.frame_time = c.current * 50;
        game.archive_times[4] = c.archivetime;
        for (std::int32_t f : c.held) {
            ArchivedFrameCod2 held;
            held.time = f * 50;
            EntityState e = entity(100 + static_cast<std::uint32_t>(f));
            e.words[entity_row_cod2("pos.trTime")] = 10;
            e.words[entity_row_cod2("time2")] = 0;
            held.snapshot.entities = {e};
            held.clients = {brov::cod2::ClientState{}};
            game.archive[f] = held;
        }
        const std::vector<EntityCoreCod2> present = {EntityCoreCod2{std::nullopt, entity(1)}};
        const VisibleEntitiesCod2 visible = cod2_visible_entities(game, nullptr, present, 4, viewer(4));
        EXPECT_EQ(game.archive_times[4], c.written);
        if (c.shown) {
            ASSERT_EQ(visible.entities.size(), 1u);
            EXPECT_EQ(visible.entities[0].number, 100u + static_cast<std::uint32_t>(*c.shown));
            const std::uint32_t age = static_cast<std::uint32_t>(game.frame_time - *c.shown * 50);
            EXPECT_EQ(visible.entities[0].words[entity_row_cod2("pos.trTime")], 10u + age);
            EXPECT_EQ(visible.entities[0].words[entity_row_cod2("time2")], 0u);
            EXPECT_TRUE(visible.archived_clients);
        } else {
            EXPECT_EQ(numbers(visible.entities), std::vector<std::uint32_t>{1});
            EXPECT_FALSE(visible.archived_clients);
        }
    }
}

}  // namespace
}  // namespace brov::hosts::cod2
