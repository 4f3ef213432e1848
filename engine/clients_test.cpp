/*
 * Runs the per-client network service on small worlds of client records and compares the result
 * with figures worked by hand, with the codec and netchan called directly, or with a simpler
 * computation kept beside it. Datagrams go in through the receipt functions; an accepted one moves
 * the record's incoming sequence and address once `accept_client_packet` has run. Messages go out
 * through the rate functions and are checked in `host.outgoing`, in the pending fragments and in
 * `next_snapshot_time`, with `server_time` set by hand as the clock. The random runs have fixed
 * seeds, and the two that play whole worlds also count their rare cases, so that they cannot pass
 * without meeting them.
 */
#include "engine/clients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "cod4/net/huffman.h"
#include "engine/clients_testing.h"
#include "engine/cvars.h"
#include "engine/frame.h"
#include "engine/game.h"

namespace brov::engine {
namespace {

using testing::client_datagram;
using testing::client_world;
using testing::ip4;

// A client record is read line by line when it comes from memory: the
// fields a client datagram and a snapshot read in every frame stand on the
// lines of the netchan's sequences and of the send step's rate fields, so
// that neither the ring's lists nor the line after the ping samples are
// read in a frame that sends no new command.
TEST(ClientNetLayout, EachFramesFieldsShareTheirNeighboursLines) {
    const ClientNet net;
    const auto line = [&](const void* field) {
        return static_cast<std::size_t>(reinterpret_cast<const char*>(field) - reinterpret_cast<const char*>(&net)) /
               64;
    };
    // The `alignas(64)` on the ping samples raises the alignment of the whole struct. Without it
    // the offsets above would say nothing about real cache lines.
    ASSERT_EQ(alignof(ClientNet) % 64, 0u);
    struct Case {
        const char* name;
        const void* field;
        // A field whose line is read in each frame anyway; `field` has to start on that same line.
        const void* beside;
    };
    const Case cases[] = {
        {"the ring's revision", &net.ring.revision, &net.chan.incoming_sequence},
        {"the ring's sequence", &net.ring.sequence, &net.chan.incoming_sequence},
        {"the ring's acknowledge", &net.ring.acknowledge, &net.chan.incoming_sequence},
        {"the delta message", &net.delta_message, &net.pending_fragments},
        {"the gamestate message", &net.gamestate_message, &net.pending_fragments},
        {"the pure state", &net.pure_state, &net.pending_fragments},
        {"the rate's delay", &net.rate_delayed, &net.pending_fragments},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line(c.field), line(c.beside));
    }
    // The group around the pending fragments has to end before the samples begin. A new member
    // that pushes `pure_state` onto the samples' line or past it fails here, even if the pairs
    // above still hold.
    EXPECT_LT(line(&net.pure_state), line(&net.ping_samples));
}

TEST(ClientReceipt, ShortDatagramIsIgnoredBeforeAnyLookup) {
    ServerHost host;  // no table at all: a lookup would say NoClient
    ClientTable table;
    // Five bytes are refused on length alone, while six are enough to be looked up. With no
    // records in the host, a lookup can answer nothing but `NoClient`, so the two results show on
    // which side of the length check each datagram fell.
    const std::vector<std::uint8_t> five(5, 0);
    EXPECT_EQ(find_client_receive_cod2(host, table, engine::testing::ip4(1, 2, 3, 4, 5), five).kind, PacketKind::Ignored);
    const std::vector<std::uint8_t> six(6, 0);
    EXPECT_EQ(find_client_receive_cod2(host, table, engine::testing::ip4(1, 2, 3, 4, 5), six).kind, PacketKind::NoClient);
}

TEST(ClientReceipt, NoClientIsAnsweredWithDisconnectOnCod2) {
    auto w = engine::testing::client_world<GameKind::Cod2>(2, ConnState::Active);
    // The address is that of slot 0, but no record has the qport 555: both must agree for a match,
    // and an address alone is not enough.
    auto d = engine::testing::client_datagram(1, 555, 0, 0);
    ClientPacketOutcome out = find_client_receive_cod2(w.host, w.table, engine::testing::ip4(10, 0, 0, 1, 27960), d);
    ASSERT_EQ(out.kind, PacketKind::NoClient);
    answer_unknown_client_cod2(w.host, engine::testing::ip4(10, 0, 0, 1, 27960));
    ASSERT_EQ(w.host.outgoing.size(), 1u);
    // The literal is in two pieces because a hex escape takes in each hex digit that follows it,
    // and the d of "disconnect" is one.
    EXPECT_EQ(engine::testing::text_of(w.host.outgoing[0].bytes), "\xFF\xFF\xFF\xFF" "disconnect");
}

TEST(ClientReceipt, StaleSequenceAndLongPayloadAreIgnored) {
    auto w = engine::testing::client_world<GameKind::Cod4>(1, ConnState::Active);
    w.table.slots[0].chan.incoming_sequence = 9;
    // The acknowledge 1 in the datagrams below has to lie under the outgoing sequence, or they
    // would be ignored for that and not for the reason under test.
    w.table.slots[0].chan.outgoing_sequence = 5;
    const platform::SocketAddress from = engine::testing::ip4(10, 0, 0, 1, 27960);
    EXPECT_EQ(find_client_receive_cod4(w.host, w.table, from, engine::testing::client_datagram(9, 100, 1, 0)).kind,
              PacketKind::Ignored);
    // Sequence 10 is newer than 9, so the payload of 1386 bytes is what gets this one refused. The
    // refusal must leave the incoming sequence at 9, since the next datagram carries 10 again and
    // is accepted with 1385 bytes, the longest payload that passes.
    EXPECT_EQ(find_client_receive_cod4(w.host, w.table, from, engine::testing::client_datagram(10, 100, 1, 0, 1386)).kind,
              PacketKind::Ignored);
    EXPECT_EQ(find_client_receive_cod4(w.host, w.table, from, engine::testing::client_datagram(10, 100, 1, 0, 1385)).kind,
              PacketKind::Accepted);
}

TEST(ClientReceipt, NatPortChangeIsMatchedAndFollowed) {
    auto w = engine::testing::client_world<GameKind::Cod2>(3, ConnState::Active);
    // The outgoing sequence 8 and the ring's sequence 4 make the acknowledges 7 and 3 in the
    // datagram ones the client could really send.
    w.table.slots[1].chan.outgoing_sequence = 8;
    w.table.slots[1].ring.sequence = 4;
    // The same address as slot 1's with another port, as when a NAT gives the client a new one.
    // The qport 101 tells which record it belongs to.
    const platform::SocketAddress moved = engine::testing::ip4(10, 0, 0, 2, 40000);
    ClientPacketOutcome out = find_client_receive_cod2(w.host, w.table, moved, engine::testing::client_datagram(5, 101, 7, 3));
    ASSERT_EQ(out.kind, PacketKind::Accepted);
    EXPECT_EQ(out.slot, 1u);
    EXPECT_EQ(out.packet.sequence, 5);
    EXPECT_EQ(out.packet.message_acknowledge, 7);
    // The match answers with a slot and leaves the record's address as it was. The new port is
    // stored by `accept_client_packet`, so a caller that skips that step would go on sending to
    // the old port.
    EXPECT_EQ(w.host.engine.clients[1].remote, engine::testing::ip4(10, 0, 0, 2, 27961));
    accept_client_packet(w.host, w.table, out, moved);
    EXPECT_EQ(w.host.engine.clients[1].remote, moved);
    EXPECT_EQ(w.table.slots[1].chan.incoming_sequence, 5);
    // The record stood at sequence 0 and 5 arrived, so 1 to 4 count as lost: 5 - 0 - 1 = 4.
    EXPECT_EQ(w.table.slots[1].chan.dropped_packets, 4);
    EXPECT_EQ(w.table.slots[1].ring.acknowledge, 3);
}

// The match keeps a list of the records' keys from datagram to datagram;
// a record freed behind it is not matched, the list is found behind and
// built again, and a connect that renews the keys is matched at once, also
// ahead of a later record with the same qport and address.
TEST(ClientReceipt, TheKeyListFollowsFreesBehindItAndRenewedConnects) {
    auto w = engine::testing::client_world<GameKind::Cod2>(4, ConnState::Active);
    std::uint32_t sequence = 0;
    // Sends from the address the record has at that moment, with a fresh sequence each time.
    // Nothing here calls `accept_client_packet`, so the records' own incoming sequences are not
    // moved on by it.
    const auto receive = [&](std::size_t sender, std::uint16_t qport) {
        const platform::SocketAddress from = w.host.engine.clients[sender].remote;
        return find_client_receive_cod2(w.host, w.table, from, engine::testing::client_datagram(++sequence, qport, 0, 0));
    };
    ClientPacketOutcome out = receive(2, 102);
    ASSERT_EQ(out.kind, PacketKind::Accepted);
    EXPECT_EQ(out.slot, 2u);
    EXPECT_EQ(w.table.keys.revision, w.host.engine.client_keys_revision);
    const platform::SocketAddress freed = w.host.engine.clients[2].remote;
    // The record is emptied without `renew_client_keys`, so the revision still agrees with the
    // list while the list still names slot 2. The match has to notice this by checking its answer
    // against the record.
    w.host.engine.clients[2] = ClientConn{};
    EXPECT_EQ(find_client_receive_cod2(w.host, w.table, freed, engine::testing::client_datagram(++sequence, 102, 0, 0)).kind,
              PacketKind::NoClient);
    // Finding the list behind clears its revision. The list is not rebuilt in that same call but
    // by the next datagram, which the check after slot 1's receipt shows.
    EXPECT_EQ(w.table.keys.revision, std::nullopt);
    out = receive(1, 101);
    ASSERT_EQ(out.kind, PacketKind::Accepted);
    EXPECT_EQ(out.slot, 1u);
    EXPECT_EQ(w.table.keys.revision, w.host.engine.client_keys_revision);
    // Slot 3 and then slot 0 take slot 1's qport and address.
    for (const std::size_t taker : {std::size_t{3}, std::size_t{0}}) {
        ClientConn& c = w.host.engine.clients[taker];
        c.qport = 101;
        c.remote = w.host.engine.clients[1].remote;
        // Needed after a record takes a new qport or address. The list would otherwise still lead
        // to slot 1, whose record does agree with the datagram, and the earlier slot 0 would go
        // unnoticed.
        renew_client_keys(w.host.engine);
    }
    out = receive(1, 101);
    ASSERT_EQ(out.kind, PacketKind::Accepted);
    // Slots 0, 1 and 3 now hold the same qport and address, and the lowest slot is the answer,
    // although the sender was picked as slot 1.
    EXPECT_EQ(out.slot, 0u);
    EXPECT_EQ(w.table.keys.revision, w.host.engine.client_keys_revision);
}

TEST(ClientReceipt, AcknowledgeOfTheOutgoingSequenceIsIgnored) {
    auto w = engine::testing::client_world<GameKind::Cod2>(1, ConnState::Active);
    // The outgoing sequence is the number of the next message, so 8 has not been sent yet and 7 is
    // the highest a client can acknowledge.
    w.table.slots[0].chan.outgoing_sequence = 8;
    const platform::SocketAddress from = engine::testing::ip4(10, 0, 0, 1, 27960);
    EXPECT_EQ(find_client_receive_cod2(w.host, w.table, from, engine::testing::client_datagram(1, 100, 8, 0)).kind,
              PacketKind::Ignored);
    // All bits set reads as -1 in a signed word, which is refused like the acknowledge that is too
    // high.
    EXPECT_EQ(find_client_receive_cod2(w.host, w.table, from, engine::testing::client_datagram(1, 100, 0xFFFFFFFFu, 0)).kind,
              PacketKind::Ignored);
    EXPECT_EQ(w.table.slots[0].chan.incoming_sequence, 0);
}

TEST(ClientReceipt, IllegibleReliableAcknowledgeIsRepaired) {
    struct Case {
        std::uint32_t sequence;
        // What the netchan's incoming sequence must read afterwards. It starts at 0, and although
        // both datagrams are ignored, sequence 32 is kept and 33 is not, so the two cases stand on
        // either side of that limit.
        std::int32_t incoming_after;
    };
    for (const Case& c : {Case{32, 32}, Case{33, 0}}) {
        SCOPED_TRACE(c.sequence);
        auto w = engine::testing::client_world<GameKind::Cod2>(1, ConnState::Active);
        // With the ring at 200, the acknowledge 72 is exactly 128 commands behind, a whole turn of
        // the ring, so the slot for command 72 belongs to command 200 by now. The repair sets the
        // acknowledge to 200, as if the client had everything.
        w.table.slots[0].ring.sequence = 200;
        w.table.slots[0].chan.outgoing_sequence = 3;
        ClientPacketOutcome out = find_client_receive_cod2(w.host, w.table, engine::testing::ip4(10, 0, 0, 1, 27960),
                                                           engine::testing::client_datagram(c.sequence, 100, 1, 72));
        EXPECT_EQ(out.kind, PacketKind::Ignored);
        EXPECT_EQ(w.table.slots[0].ring.acknowledge, 200);
        EXPECT_EQ(w.table.slots[0].chan.incoming_sequence, c.incoming_after);
    }
}

TEST(ClientReceipt, ADroppedRecordIsStillMatched) {
    for (GameKind game : {GameKind::Cod2, GameKind::Cod4}) {
        SCOPED_TRACE(static_cast<int>(game));
        auto w = engine::testing::client_world<GameKind::Cod4>(1, ConnState::Dropped);
        w.host.engine.clients[0].last_packet_time = 17;
        w.table.slots[0].chan.outgoing_sequence = 4;
        const platform::SocketAddress from = engine::testing::ip4(10, 0, 0, 1, 27960);
        const std::vector<std::uint8_t> d = engine::testing::client_datagram(1, 100, 1, 0);
        ClientPacketOutcome out = game == GameKind::Cod2 ? find_client_receive_cod2(w.host, w.table, from, d)
                                                         : find_client_receive_cod4(w.host, w.table, from, d);
        EXPECT_EQ(out.kind, PacketKind::Accepted);
        EXPECT_EQ(out.packet.sequence, 1);
        // The match leaves the record to its caller.
        EXPECT_EQ(w.table.slots[0].chan.incoming_sequence, 0);
        EXPECT_EQ(w.host.engine.clients[0].state, ConnState::Dropped);
        EXPECT_EQ(w.host.engine.clients[0].last_packet_time, 17);
    }
}

// Makes `n` bytes from a linear congruential generator, the same ones for the same seed on each
// run. The byte comes from bits 16 to 23 because the low bits of such a generator repeat after a
// short period. Bytes spread this widely keep a message long after Huffman coding, which the
// fragment tests depend on.
net::MsgBuf noise(std::size_t n, std::uint32_t seed) {
    net::MsgBuf msg;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        msg.bytes.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
    return msg;
}

TEST(ClientRate, LongMessageCountsFifteenHundredBytes) {
    auto w = engine::testing::client_world<GameKind::Cod2>(1, ConnState::Active);
    w.host.server_time = 1000;
    w.table.slots[0].rate = 25000;
    w.table.slots[0].snapshot_interval = 50;
    apply_client_rate_cod2(w.host, w.table, 0, noise(1990, 1));
    ASSERT_EQ(w.host.outgoing.size(), 1u);
    // Adds up what the first datagram and the waiting fragments carry, less 10 bytes a datagram.
    std::size_t counted = w.host.outgoing[0].bytes.size() - 10;
    for (const auto& f : w.table.slots[0].pending_fragments) counted += f.size() - 10;
    // Makes sure the cap is really at work: below 1500 bytes the expected time would come from the
    // true length. The division truncates, 1548000 / 25000 = 61.92 giving 61 ms.
    ASSERT_GT(counted, 1500u);
    // (1500 * 1000 + 48000) / 25000
    EXPECT_EQ(w.table.slots[0].next_snapshot_time, 1000 + 61);
    // The 61 ms the rate asks for are longer than the snapshot interval of 50, so the rate is what
    // holds the client back.
    EXPECT_TRUE(w.table.slots[0].rate_delayed);
}

TEST(ClientRate, ShortMessageWaitsForTheSnapshotIntervalOrTheLongWaitOfAPrimedClient) {
    struct Case {
        ConnState state;
        bool downloading;
        bool lan;
        std::int32_t next;
    };
    // All start at time 500. An active client waits its interval of 50, to 550; a primed one waits
    // a full second, to 1500, unless it is downloading, when it keeps the interval. A LAN client
    // gets 499, a time already past, so it is due again at once.
    for (const Case& c : {Case{ConnState::Active, false, false, 550}, Case{ConnState::Primed, false, false, 1500},
                          Case{ConnState::Primed, true, false, 550}, Case{ConnState::Active, false, true, 499}}) {
        SCOPED_TRACE(int(c.state) * 10 + c.downloading);
        auto w = engine::testing::client_world<GameKind::Cod2>(1, c.state);
        w.host.server_time = 500;
        w.host.engine.clients[0].lan = c.lan;
        w.table.slots[0].downloading = c.downloading;
        net::MsgBuf msg;
        msg.bytes = {1, 2, 3};
        apply_client_rate_cod2(w.host, w.table, 0, msg);
        EXPECT_EQ(w.table.slots[0].next_snapshot_time, c.next);
        // Three bytes cost far less time than the interval, so the wait does not come from the
        // rate and the flag stays off, even for the primed client's long wait.
        EXPECT_FALSE(w.table.slots[0].rate_delayed);
        ASSERT_EQ(w.host.outgoing.size(), 1u);
        EXPECT_EQ(w.host.outgoing[0].to, w.host.engine.clients[0].remote);
    }
}

TEST(ClientRate, MaxRateCapsAtLeastAtAThousand) {
    ServerHost host;
    // With `sv_maxRate` not set, the rate passes unchanged. After that a cap of 500 is raised to
    // 1000 before it is applied, and 3000 is applied as it stands.
    EXPECT_EQ(capped_rate(host, 5000), 5000);
    set_cvar(host.cvars, "sv_maxRate", "500");
    EXPECT_EQ(capped_rate(host, 5000), 1000);
    set_cvar(host.cvars, "sv_maxRate", "3000");
    EXPECT_EQ(capped_rate(host, 5000), 3000);
    set_cvar(host.cvars, "sv_maxRate", "0");
    // A cap can lower a rate but does not raise one: 1 stays 1.
    EXPECT_EQ(capped_rate(host, 1), 1);
}

TEST(ClientRate, Cod4BackoffGrowsForAClientThatStopsAcknowledging) {
    auto w = engine::testing::client_world<GameKind::Cod4>(1, ConnState::Active);
    ClientNet& net = w.table.slots[0];
    net.chan.outgoing_sequence = 30;
    // The client last acknowledged message 1 while message 30 is about to go out, far enough
    // behind to count as silent. Each call sends one more message and widens the gap.
    net.delta_message = 1;
    net.snapshot_interval = 50;
    w.host.server_time = 10000;
    // A copy of the generator's state taken before the first message. The test steps it along with
    // the table's, so both have to advance exactly once for each message that backs off.
    std::uint32_t s = w.table.backoff_state;
    for (std::uint8_t e = 0; e < 10; ++e) {
        SCOPED_TRACE(int(e));
        net::MsgBuf msg;
        msg.bytes = {1};
        apply_client_rate_cod4(w.host, w.table, 0, msg);
        s = s * 214013u + 2531011u;
        // The exponent a message uses is the one from before its own increment, so rounds 0 to 8
        // use 0 to 8 and round 9 uses 8 again. Ten rounds are what it takes to see the cap hold.
        std::uint32_t exponent = std::min<std::uint32_t>(e, 8);
        // The top 15 bits of the state, 0 to 32767, are scaled by two to the exponent and divided
        // by 32768, giving a random wait in whole intervals. Exponent 0 gives 0 intervals;
        // exponent 8 gives at most 32767 * 256 / 32768, or 255 intervals, which is 12750 ms here.
        std::int64_t steps = (std::int64_t{s >> 17} << exponent) >> 15;
        EXPECT_EQ(net.next_snapshot_time, 10000 + steps * 50);
        // States the first round without the formula: the first late message adds no wait,
        // whatever the generator gives.
        if (e == 0) {
            EXPECT_EQ(net.next_snapshot_time, 10000);
        }
        // Grows by one a message and stops at 8: 1 after the first round, 8 after the eighth, and
        // 8 from there on.
        EXPECT_EQ(net.backoff_exponent, std::min(e + 1, 8));
    }
    // The client has now acknowledged the message just before the next. A single such acknowledge
    // takes the exponent straight back to 0, and the next message is due one plain interval later,
    // at 10050.
    net.delta_message = net.chan.outgoing_sequence - 1;
    net::MsgBuf msg;
    msg.bytes = {1};
    apply_client_rate_cod4(w.host, w.table, 0, msg);
    EXPECT_EQ(net.backoff_exponent, 0);
    EXPECT_EQ(net.next_snapshot_time, 10050);
}

TEST(ClientRate, FragmentsGoOutOnePerCall) {
    auto w = engine::testing::client_world<GameKind::Cod2>(1, ConnState::Active);
    w.table.slots[0].rate = 25000;
    apply_client_rate_cod2(w.host, w.table, 0, noise(4000, 7));
    ASSERT_EQ(w.host.outgoing.size(), 1u);
    std::size_t pending = w.table.slots[0].pending_fragments.size();
    // At least two fragments have to be waiting, so that one is left in the queue after the first
    // call.
    ASSERT_GE(pending, 2u);
    // Counted before the call, so it includes the fragment about to be sent: the wait is worked
    // out from all that is left of the message and not from that one datagram.
    std::size_t remaining = 0;
    for (const auto& f : w.table.slots[0].pending_fragments) remaining += f.size() - 10;
    w.host.server_time = 2000;
    std::optional<OutgoingPacket> first = next_fragment_cod2(w.host, w.table, 0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->to, w.host.engine.clients[0].remote);
    EXPECT_EQ(w.table.slots[0].pending_fragments.size(), pending - 1);
    // Capped at 1500 bytes like a whole message. A full 1500 gives the time 2000 + 61.
    std::uint32_t counted = static_cast<std::uint32_t>(std::min<std::size_t>(remaining, 1500));
    EXPECT_EQ(w.table.slots[0].next_snapshot_time, 2000 + static_cast<std::int32_t>((counted * 1000 + 48000) / 25000));
    // Drains the queue by calling until the answer is empty. The call after the loop shows that
    // asking again on an empty queue gives no packet and is no error.
    while (next_fragment_cod2(w.host, w.table, 0)) {
    }
    EXPECT_FALSE(next_fragment_cod2(w.host, w.table, 0).has_value());
}

TEST(FragmentQueue, AnswersAsADoubleEndedQueueOverSeededMessagesAndSends) {
    // Messages of zero to a dozen fragments replace what is left of the last
    // one, fragments are taken one at a time between them: the queue holds
    // what a double-ended queue would, in its order, at every step.
    std::mt19937 random(1247);
    FragmentQueue queue;
    std::deque<std::vector<std::uint8_t>> expected;
    // Fills each fragment with its own number, so that two fragments in the wrong order would
    // compare unequal. It wraps after 255, far beyond the dozen fragments that can wait at one
    // time.
    std::uint8_t serial = 0;
    for (int step = 0; step < 3000; ++step) {
        // About one step in four starts a new message, often while fragments of the last one still
        // wait. This covers `clear` with the head somewhere inside the list, after which the first
        // new fragment must be at index 0.
        if (random() % 4 == 0) {
            queue.clear();
            expected.clear();
            const std::size_t count = random() % 13;
            for (std::size_t i = 0; i < count; ++i) {
                std::vector<std::uint8_t> bytes(1 + random() % 30, serial++);
                queue.push_back(bytes);
                expected.push_back(std::move(bytes));
            }
        } else if (!expected.empty()) {
            ASSERT_FALSE(queue.empty()) << step;
            // The bytes are moved out before the pop, as a sender would do. That leaves an emptied
            // vector in the list behind the head, which `pop_front` steps over without erasing.
            EXPECT_EQ(std::vector<std::uint8_t>(std::move(queue.front())), expected.front()) << step;
            queue.pop_front();
            expected.pop_front();
        }
        ASSERT_EQ(queue.size(), expected.size()) << step;
        ASSERT_EQ(queue.empty(), expected.empty()) << step;
        // Compares from the head on, so an iterator that began at the first stored item would
        // bring fragments already taken back into view. The form with four iterators also fails on
        // unequal lengths.
        ASSERT_TRUE(std::equal(queue.begin(), queue.end(), expected.begin(), expected.end())) << step;
    }
    queue.clear();
    // Popping with nothing left must throw. Otherwise the head would run past the end of the list
    // and `size` would wrap round to a huge number.
    EXPECT_THROW(queue.pop_front(), InternalError);
}

TEST(ClientRate, DeltaBaseRule) {
    // A ring of plain numbers is enough, since the rule reads the message numbers and does not
    // look into the frames. Message 40 lies in slot 8 and message 41 in slot 9, the remainders by
    // 32.
    FrameRing<int> ring;
    ring.store(40, 400);
    ring.store(41, 410);
    EXPECT_EQ(*ring.delta_base(ConnState::Active, 45, 40, 10), 400);
    EXPECT_EQ(ring.delta_base(ConnState::Primed, 45, 40, 10), nullptr);
    // The acknowledged message is the gamestate message itself. A base has to be newer than that
    // one, so equal is refused.
    EXPECT_EQ(ring.delta_base(ConnState::Active, 45, 40, 40), nullptr);
    // 70 - 41 = 29 messages back is one too many, and the next line's 69 - 41 = 28 is the last
    // distance allowed.
    EXPECT_EQ(ring.delta_base(ConnState::Active, 70, 41, 10), nullptr);
    EXPECT_EQ(*ring.delta_base(ConnState::Active, 69, 41, 10), 410);
    EXPECT_EQ(*ring.delta_base(ConnState::Active, 68, 40, 10), 400);
    EXPECT_EQ(ring.delta_base(ConnState::Active, 45, 8, 0), nullptr);  // slot 8 holds 40
    // Zero is above the gamestate message -1 here, so what refuses it is the rule that an
    // acknowledged snapshot has a number above 0.
    EXPECT_EQ(ring.delta_base(ConnState::Active, 45, 0, -1), nullptr);
    // A frame being built over message 40's slot is the frame of no message
    // until it is marked, and then of message 72 alone.
    ring.building(72) = 720;
    EXPECT_EQ(ring.delta_base(ConnState::Active, 45, 40, 10), nullptr);
    // The new content is already in the slot, but its number still says not built, so message 72
    // cannot serve as a base before `mark_built`.
    EXPECT_EQ(ring.delta_base(ConnState::Active, 73, 72, 10), nullptr);
    ring.mark_built(72);
    EXPECT_EQ(*ring.delta_base(ConnState::Active, 73, 72, 10), 720);
    EXPECT_EQ(*ring.delta_base(ConnState::Active, 69, 41, 10), 410);
    ClientNet net;
    net.rate_delayed = true;
    // The order of these three calls matters. The first adds the rate bit 1 and the never-active
    // bit 2 to 0, giving 3. The second, with an active client, gives 4 + 1 = 5 and sets
    // `was_active`. The third has the first one's arguments and gives 1, because that flag stays
    // set.
    EXPECT_EQ(snapshot_flags(net, ConnState::Primed, 0), 3);
    EXPECT_EQ(snapshot_flags(net, ConnState::Active, 4), 5);
    EXPECT_EQ(snapshot_flags(net, ConnState::Primed, 0), 1);
}

TEST(ClientRate, Cod4MessagesAreCodedWithTheCod4Code) {
    auto w = engine::testing::client_world<GameKind::Cod4>(1, ConnState::Active);
    w.table.slots[0].chan.outgoing_sequence = 12;
    net::MsgBuf msg;
    msg.bytes = {1, 2, 3, 0x40, 0xFE};
    apply_client_rate_cod4(w.host, w.table, 0, msg);
    ASSERT_EQ(w.host.outgoing.size(), 1u);
    // Rebuilds by hand what the send step does to a message: append op 7, code the whole with the
    // CoD4 Huffman code, and pass it through a netchan.
    std::vector<std::uint8_t> plain = msg.bytes;
    plain.push_back(7);
    net::Netchan chan(net::NETCHAN_COD4, 0, 0);
    // The outgoing sequence goes into the datagram, so this separate netchan has to stand at the
    // same number as the client's for the bytes to agree.
    chan.outgoing_sequence = 12;
    const cod4::Cod4HuffmanCode code = cod4::build_huffman_cod4();
    auto expected = net::netchan_transmit(chan, 0, cod4::huffman_encode_cod4(code, plain));
    ASSERT_EQ(expected.size(), 1u);
    EXPECT_EQ(w.host.outgoing[0].bytes, expected[0]);
    // The CoD2 code would give other bytes, so the choice of code shows.
    net::Netchan chan2(net::NETCHAN_COD4, 0, 0);
    chan2.outgoing_sequence = 12;
    auto other = net::finish_server_message(chan2, 0, msg.bytes, 7, *shared_huffman_code());
    EXPECT_NE(other[0], expected[0]);
}

TEST(ClientRate, Cod4WithoutItsCodeIsAnInternalError) {
    auto w = engine::testing::client_world<GameKind::Cod4>(1, ConnState::Active);
    // A null pointer to the CoD4 code. The send step has to report it as an internal error and not
    // go on to read through it.
    w.host.engine.huffman = std::shared_ptr<const cod4::Cod4HuffmanCode>();
    EXPECT_THROW(apply_client_rate_cod4(w.host, w.table, 0, net::MsgBuf{}), InternalError);
}

// Builds a small frame whose `entity_word` stands both in the player state and in its one entity,
// number 7. Two frames with different words thus differ in both parts, and a message written
// against the wrong base comes out with other bytes.
cod2::SnapshotFrame cod2_frame(std::int32_t time, std::uint32_t entity_word) {
    cod2::SnapshotFrame f;
    f.server_time = time;
    f.ps.fields[1] = entity_word;
    cod2::EntityState e;
    e.number = 7;
    e.words[0] = 7;
    e.words[3] = entity_word;
    f.entities.push_back(e);
    return f;
}

TEST(ClientMessage, Cod2UsesTheAllowedBaseAndStoresTheFrame) {
    struct Case {
        const char* name;
        ConnState state;
        std::int32_t delta;
        // Whether message 40's frame may be the delta base. The frame is in the ring in each case,
        // so a missing base comes from the rule and not from an empty slot.
        bool base;
        std::uint8_t flags;  // what the writer is given for caller flags 4
    };
    // Both ways of sending a snapshot must give the same bytes and leave the same frame: copying a
    // finished one into the ring, or building it in the slot and then writing it from there.
    for (const bool in_ring : {false, true}) {
        for (const Case& c : {Case{"active, acknowledged 40", ConnState::Active, 40, true, 4},
                              Case{"active, no acknowledge", ConnState::Active, -1, false, 4},
                              Case{"primed, never active", ConnState::Primed, 40, false, 6}}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(in_ring ? "built in the ring" : "copied into the ring");
            auto w = engine::testing::client_world<GameKind::Cod2>(1, c.state);
            ClientNet& net = w.table.slots[0];
            // The message about to be written is number 45, so a base of 40 lies 5 back, above the
            // gamestate message 10 and well inside the limit of 28.
            net.chan.outgoing_sequence = 45;
            net.gamestate_message = 10;
            net.delta_message = c.delta;
            const cod2::SnapshotFrame old_frame = cod2_frame(1000, 3);
            frame_ring<GameKind::Cod2>(net).store(40, old_frame);
            const cod2::SnapshotFrame now = cod2_frame(1250, 9);
            cod2::Baselines baselines;
            baselines[7] = {};
            // Message 45's slot held message 13's frame, which the build
            // writes over.
            frame_ring<GameKind::Cod2>(net).store(13, cod2_frame(200, 5));
            net::MsgBuf msg;
            if (in_ring) {
                // The whole frame is assigned because the slot still has the content of message
                // 13: 45 and 13 both leave 13 when divided by 32. A part left unset would go out
                // with the old values.
                frame_to_build<GameKind::Cod2>(net) = now;
                write_built_client_message<GameKind::Cod2>(msg, w.host.engine.clients[0], net, 4,
                                                           SnapshotWriterCod2{&baselines, 2});
            } else {
                write_client_message<GameKind::Cod2>(msg, w.host.engine.clients[0], net, now, 4,
                                                     SnapshotWriterCod2{&baselines, 2});
            }
            net::MsgBuf expected;
            // The writer gets the distance back to the base, 45 - 40 = 5, or 0 when there is none.
            // The primed client that was never active has bit 2 added to the caller's 4, which
            // makes 6.
            cod2::write_snapshot_cod2(expected, c.base ? &old_frame : nullptr, c.base ? 5 : 0, c.flags, now, baselines,
                                      2);
            EXPECT_EQ(msg.bytes, expected.bytes);
            EXPECT_EQ(net.was_active, c.state == ConnState::Active);
            // The next message can use this one as its base once acknowledged.
            const cod2::SnapshotFrame* stored = frame_ring<GameKind::Cod2>(net).delta_base(ConnState::Active, 46, 45, 10);
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(stored->server_time, 1250);
            // Message 13 is 7 back from 20 and above the gamestate message 10, so the rule itself
            // would allow it. It is refused because its slot now carries the number 45.
            EXPECT_EQ(frame_ring<GameKind::Cod2>(net).delta_base(ConnState::Active, 20, 13, 10), nullptr);
        }
    }
}

TEST(ClientMessage, Cod4UsesTheAllowedBaseAndStoresTheFrame) {
    auto w = engine::testing::client_world<GameKind::Cod4>(1, ConnState::Active);
    ClientNet& net = w.table.slots[0];
    net.chan.outgoing_sequence = 60;
    net.gamestate_message = 30;
    net.delta_message = 58;
    net.rate_delayed = true;
    cod4::SnapshotFrameCod4 old_frame;
    old_frame.player = cod4::new_player_state_cod4();
    old_frame.server_time = 500;
    frame_ring<GameKind::Cod4>(net).store(58, old_frame);
    // Only the time differs from the old frame, which keeps the message small and makes a message
    // written without its base easy to tell apart.
    cod4::SnapshotFrameCod4 now = old_frame;
    now.server_time = 550;
    cod4::EntityMapCod4 baselines;
    net::MsgBuf msg;
    write_client_message<GameKind::Cod4>(msg, w.host.engine.clients[0], net, now, 0, SnapshotWriterCod4{&baselines, true});
    net::MsgBuf expected;
    // The 1 is the rate-delayed flag, the one bit set for this active client, and the 2 is the
    // distance 60 - 58 back to the base.
    cod4::write_snapshot_cod4(true, expected, &old_frame, now, 1, 2, baselines);
    EXPECT_EQ(msg.bytes, expected.bytes);
    ASSERT_NE(frame_ring<GameKind::Cod4>(net).delta_base(ConnState::Active, 61, 60, 30), nullptr);
    EXPECT_EQ(frame_ring<GameKind::Cod4>(net).delta_base(ConnState::Active, 61, 60, 30)->server_time, 550u);
    // The first use of the ring fixed which game's frames this client holds. Asking the same
    // record for a CoD2 ring from here on would be an internal error.
    EXPECT_TRUE(std::holds_alternative<FrameRing<cod4::SnapshotFrameCod4>>(net.frames));
}

engine::testing::ClientWorld ping_world() {
    auto w = engine::testing::client_world<GameKind::Cod2>(4, ConnState::Active);
    // Two acknowledged samples of 50 and 51 ms have the mean 50.5, which is cut to 50. The third
    // was not acknowledged: its 0 has to be left out of the sum and of the count, or the mean
    // would be wrong.
    w.table.slots[0].ping_samples[0] = {100, 150};
    w.table.slots[0].ping_samples[5] = {200, 251};
    w.table.slots[0].ping_samples[6] = {200, 0};
    // One sample of 5000 ms, far over the cap of 999.
    w.table.slots[1].ping_samples[0] = {0, 5000};
    w.host.engine.clients[2].bot = true;
    w.host.engine.clients[2].state = ConnState::Active;
    w.host.engine.clients[3].state = ConnState::Primed;
    return w;
}

TEST(ClientPings, MeansTruncateAndCap) {
    auto w = ping_world();
    // Each game's function writes its pings into the records, so each gets a world of its own and
    // cannot pass on the other's results.
    auto cod4 = ping_world();
    calc_pings_cod2(w.host, w.table);
    EXPECT_EQ(w.host.engine.clients[0].ping, 50);
    EXPECT_EQ(w.host.engine.clients[1].ping, 999);
    EXPECT_EQ(w.host.engine.clients[2].ping, 999);
    EXPECT_EQ(w.host.engine.clients[3].ping, 999);
    calc_pings_cod4(cod4.host, cod4.table);
    // The games part ways on bots: CoD4 reports 0 where CoD2 above reported 999. A primed client
    // is 999 in both.
    EXPECT_EQ(cod4.host.engine.clients[2].ping, 0);
    EXPECT_EQ(cod4.host.engine.clients[3].ping, 999);
}

TEST(ClientPings, Cod2CopiesThePingsIntoTheLoadedGame) {
    struct GameClient {
        // A value that is no ping, so a slot that was not written can be told from one that was.
        std::int32_t ping = -7;
    };
    auto w = ping_world();
    w.host.engine.clients[1].in_use = false;
    std::vector<GameClient> game(4);
    calc_pings_cod2(w.host, w.table, std::span<GameClient>(game));
    EXPECT_EQ(game[0].ping, 50);
    EXPECT_EQ(game[1].ping, -7);  // a free record leaves its game slot alone
    EXPECT_EQ(game[2].ping, 999);
    EXPECT_EQ(game[3].ping, 999);
    // Four records but room for two. Record 0 is copied, record 1 is free and skipped, and record
    // 2 is the first in use beyond the span, where the bounds check throws.
    std::vector<GameClient> short_game(2);
    EXPECT_THROW(calc_pings_cod2(w.host, w.table, std::span<GameClient>(short_game)), InternalError);
}

TEST(ClientCommands, OverflowDropsAndPrimedClientsGetBroadcasts) {
    auto w = engine::testing::client_world<GameKind::Cod4>(3, ConnState::Active);
    // A connecting client is not in the game yet, so the broadcast must pass it by and its ring
    // stays at 0.
    w.host.engine.clients[1].state = ConnState::Connecting;
    std::vector<std::pair<std::size_t, std::string>> drops;
    // The reason arrives as a view, so it is stored as a string of its own to be read after the
    // call has returned.
    w.table.hooks.drop = [&](std::size_t slot, std::string_view reason) { drops.emplace_back(slot, reason); };
    broadcast_command_cod4(w.host, w.table, "x hello");
    EXPECT_EQ(w.table.slots[0].ring.sequence, 1);
    EXPECT_EQ(w.table.slots[1].ring.sequence, 0);
    EXPECT_EQ(w.table.slots[2].ring.text(1), "x hello");
    // Puts 128 commands into the ring that the client has not acknowledged, and marks them as
    // sent, so that no unsent one is there to be replaced. The next command has no room and the
    // client is dropped.
    w.table.slots[0].ring.sequence = 128;
    w.table.slots[0].ring.last_sent = 128;
    add_server_command_cod4(w.host, w.table, 0, "x more");
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].first, 0u);
    EXPECT_EQ(drops[0].second, "EXE_SERVERCOMMANDOVERFLOW");
    add_server_command_cod4(w.host, w.table, 9, "x nowhere");  // beyond the table: ignored
    // From here on the CoD2 call queues nothing for this slot: the sequence stays at the 1 left by
    // the broadcast.
    w.table.slots[2].test_client = true;
    add_server_command_cod2(w.host, w.table, 2, "x test");
    EXPECT_EQ(w.table.slots[2].ring.sequence, 1);
}

TEST(ClientDue, InUseNotABotAndItsTimeHasCome) {
    auto w = engine::testing::client_world<GameKind::Cod2>(3, ConnState::Active);
    w.host.server_time = 100;
    // A time equal to the clock is due and one millisecond later is not, so the comparison
    // includes the moment itself.
    w.table.slots[0].next_snapshot_time = 100;
    w.table.slots[1].next_snapshot_time = 101;
    w.host.engine.clients[2].bot = true;
    EXPECT_TRUE(client_due_cod2_cod4(w.host, w.table, 0));
    EXPECT_FALSE(client_due_cod2_cod4(w.host, w.table, 1));
    EXPECT_FALSE(client_due_cod2_cod4(w.host, w.table, 2));
    // The time of slot 0 has still come, so the answer changes through the free record alone.
    w.host.engine.clients[0].in_use = false;
    EXPECT_FALSE(client_due_cod2_cod4(w.host, w.table, 0));
}

// One world's view of a datagram's receipt, for comparing two worlds.
void expect_same_receipt(const ClientPacketOutcome& got, const ClientPacketOutcome& want) {
    // An assertion that fails in a helper leaves the helper and not the test that called it. Here
    // that keeps the fields below from being compared between outcomes of different kinds.
    ASSERT_EQ(got.kind, want.kind);
    // The slot and the packet are filled in for an accepted datagram only, so nothing else is left
    // to compare.
    if (want.kind != PacketKind::Accepted) return;
    EXPECT_EQ(got.slot, want.slot);
    EXPECT_EQ(got.packet.payload, want.packet.payload);
    EXPECT_EQ(got.packet.sequence, want.packet.sequence);
    EXPECT_EQ(got.packet.message_acknowledge, want.packet.message_acknowledge);
    EXPECT_EQ(got.packet.reliable_acknowledge, want.packet.reliable_acknowledge);
    EXPECT_EQ(got.packet.server_id, want.packet.server_id);
}

// Seeded datagrams from three clients, interleaved with commands queued
// (some replacing unsent ones of their kind, some culled), sent and
// acknowledged; the acknowledges repeat, run behind, alias a slot 128
// commands away and point at commands not sent or not queued yet. The
// receipt that keeps the netchan's copy of a text must leave the netchan,
// the ring and the answers as the receipt that copies on every datagram,
// played by a second world whose records forget their copy before each.
template <GameKind G>
void run_kept_key_text_against_copying(std::uint32_t seed) {
    std::mt19937 random(seed);
    constexpr std::size_t CLIENTS = 3;
    engine::testing::ClientWorld kept = client_world<G>(CLIENTS, ConnState::Active);
    engine::testing::ClientWorld copying = client_world<G>(CLIENTS, ConnState::Active);
    for (engine::testing::ClientWorld* w : {&kept, &copying}) {
        // Message acknowledges are drawn from 0 to 999 below, all under this sequence, with 1000
        // mixed in now and then as one the receipt must refuse.
        for (ClientNet& net : w->table.slots) net.chan.outgoing_sequence = 1000;
    }
    const std::vector<std::string> texts = {"b one",
                                            "b two",
                                            "d 5 x",
                                            "d 5 y",
                                            "d 6 z",
                                            "print \"caf\xc3\xa9\"",
                                            "g may be dropped",
                                            "cs 3 \"a text longer than any short string\"",
                                            "x kept",
                                            ""};
    const auto add = [&](engine::testing::ClientWorld& w, std::size_t slot, const std::string& text) {
        if constexpr (G == GameKind::Cod2) {
            add_server_command_cod2(w.host, w.table, slot, text);
        } else {
            add_server_command_cod4(w.host, w.table, slot, text);
        }
    };
    const auto receive = [&](engine::testing::ClientWorld& w, const platform::SocketAddress& from,
                             std::span<const std::uint8_t> d) {
        if constexpr (G == GameKind::Cod2) return find_client_receive_cod2(w.host, w.table, from, d);
        return find_client_receive_cod4(w.host, w.table, from, d);
    };
    std::array<std::int32_t, CLIENTS> last_ack{};
    std::array<std::uint32_t, CLIENTS> next_sequence{1, 1, 1};
    // Counts the datagrams for which the acknowledge and the ring's revision both stood, when the
    // copy in the netchan can be kept. The other counter takes those where the acknowledge stood
    // but its text had changed, when keeping the copy would be wrong.
    std::size_t skipped = 0;
    std::size_t text_changed_under_one_acknowledge = 0;
    for (int step = 0; step < 6000; ++step) {
        SCOPED_TRACE(step);
        const std::size_t slot = random() % CLIENTS;
        // Of twelve draws, three queue a command, one writes the waiting commands, one changes the
        // state and seven receive a datagram, so that runs of datagrams with nothing changed
        // between them are common.
        const std::uint32_t op = random() % 12;
        if (op < 3) {
            const std::string& text = texts[random() % texts.size()];
            add(kept, slot, text);
            add(copying, slot, text);
        } else if (op == 3) {
            net::MsgBuf a;
            net::MsgBuf b;
            write_reliable_commands(a, kept.table.slots[slot].ring);
            write_reliable_commands(b, copying.table.slots[slot].ring);
            ASSERT_EQ(a.bytes, b.bytes);
        } else if (op == 4) {
            const ConnState state = random() % 3 == 0 ? ConnState::Primed : ConnState::Active;
            kept.host.engine.clients[slot].state = state;
            copying.host.engine.clients[slot].state = state;
        } else {
            const ReliableCommandRing& ring = kept.table.slots[slot].ring;
            // Held in 64 bits, because the last acknowledge may be any 32-bit number and the sums
            // near the ends of the range must not overflow. The low 32 bits are taken when the
            // datagram is made.
            std::int64_t ack = last_ack[slot];
            switch (random() % 9) {
                case 0:
                case 1:
                case 2:
                    break;  // the same as the last
                case 3:
                    ack = ring.sequence;
                    break;
                case 4:
                    ack = std::int64_t{ring.sequence} - random() % 4;
                    break;
                case 5:
                    ack = std::int64_t{ring.last_sent} + 1;
                    break;
                case 6:
                    ack = std::int64_t{ring.sequence} + 1 + random() % 2;
                    break;
                case 7:
                    // Falls 127, 128 or 129 commands behind the newest, on both sides of a full
                    // turn of the ring. With the ring at 200 that is 73, 72 or 71, and 72 shares
                    // its slot with 200.
                    ack = std::int64_t{ring.sequence} - 127 - random() % 3;
                    break;
                default:
                    ack = static_cast<std::int32_t>(random());
                    break;
            }
            const auto reliable_ack = static_cast<std::int32_t>(static_cast<std::uint32_t>(ack));
            last_ack[slot] = reliable_ack;
            std::uint32_t sequence = next_sequence[slot];
            if (random() % 10 == 0) sequence -= 1;  // stale: the netchan refuses it
            if (random() % 10 == 0) sequence += 40;
            // Moves forward only. From 5, a stale 4 leaves the next sequence at 5, and a jump to
            // 45 sets it to 46.
            next_sequence[slot] = std::max(next_sequence[slot], sequence + 1);
            const std::uint32_t message_ack = random() % 20 == 0 ? 1000u : random() % 1000u;
            const std::vector<std::uint8_t> d = engine::testing::client_datagram(
                sequence, static_cast<std::uint16_t>(100 + slot), message_ack,
                static_cast<std::uint32_t>(reliable_ack), random() % 41);
            const ClientNet& before = kept.table.slots[slot];
            // Looked at before the receipt, which replaces both the kept acknowledge and the kept
            // text.
            if (before.keyed_acknowledge == reliable_ack) {
                const std::size_t entry =
                    static_cast<std::uint32_t>(reliable_ack) % before.chan.reliable_commands.size();
                if (before.keyed_revision == before.ring.revision) ++skipped;
                if (before.chan.reliable_commands[entry] != before.ring.text(reliable_ack))
                    ++text_changed_under_one_acknowledge;
            }
            // Forgetting the acknowledge makes this world copy the text afresh for each datagram.
            // That is the plain behaviour the kept copy is measured against.
            copying.table.slots[slot].keyed_acknowledge.reset();
            const platform::SocketAddress from = kept.host.engine.clients[slot].remote;
            const ClientPacketOutcome got = receive(kept, from, d);
            const ClientPacketOutcome want = receive(copying, from, d);
            expect_same_receipt(got, want);
            accept_client_packet(kept.host, kept.table, got, from);
            accept_client_packet(copying.host, copying.table, want, from);
        }
        // Compares all clients after each step, not just the one drawn, so that a change to a
        // neighbour's record shows as well. These are assertions because once the worlds differ,
        // later steps build on the difference and say nothing new.
        for (std::size_t i = 0; i < CLIENTS; ++i) {
            const ClientNet& a = kept.table.slots[i];
            const ClientNet& b = copying.table.slots[i];
            ASSERT_EQ(a.chan.reliable_commands, b.chan.reliable_commands) << "client " << i;
            ASSERT_EQ(a.chan.incoming_sequence, b.chan.incoming_sequence);
            ASSERT_EQ(a.chan.dropped_packets, b.chan.dropped_packets);
            ASSERT_EQ(a.ring.slots, b.ring.slots);
            ASSERT_EQ(a.ring.wire, b.ring.wire);
            ASSERT_EQ(a.ring.sequence, b.ring.sequence);
            ASSERT_EQ(a.ring.acknowledge, b.ring.acknowledge);
            ASSERT_EQ(a.ring.last_sent, b.ring.last_sent);
        }
    }
    // Copies were kept, and texts changed under an acknowledge that stayed.
    EXPECT_GT(skipped, 500u);
    EXPECT_GT(text_changed_under_one_acknowledge, 20u);
}

TEST(ClientReceiptKeyText, KeptCopyMatchesCopyingEveryDatagramOnCod2) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        run_kept_key_text_against_copying<GameKind::Cod2>(seed);
    }
}

TEST(ClientReceiptKeyText, KeptCopyMatchesCopyingEveryDatagramOnCod4) {
    for (std::uint32_t seed : {4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        run_kept_key_text_against_copying<GameKind::Cod4>(seed);
    }
}

TEST(ClientReceiptKeyText, ARingPutInPlaceOfAnotherIsCopiedFrom) {
    // Two rings with as many changes behind them hold different revisions,
    // so a ring set in place of the one the copy came from is copied again.
    auto w = client_world<GameKind::Cod2>(1, ConnState::Active);
    add_server_command_cod2(w.host, w.table, 0, "b first");
    const platform::SocketAddress from = w.host.engine.clients[0].remote;
    (void)find_client_receive_cod2(w.host, w.table, from, client_datagram(1, 100, 0, 1));
    EXPECT_EQ(w.table.slots[0].chan.reliable_commands[1], "b first");
    ReliableCommandRing other;
    // The new ring also has one command, number 1. The sequence and the acknowledge are thus the
    // same as before, and only the ring's revision can show that the text is another.
    ASSERT_TRUE(push_reliable_command(other, "b other", true));
    w.table.slots[0].ring = other;
    (void)find_client_receive_cod2(w.host, w.table, from, client_datagram(2, 100, 0, 1));
    EXPECT_EQ(w.table.slots[0].chan.reliable_commands[1], "b other");
    // A record set up afresh forgets the copy with the rest.
    w.table.slots[0] = ClientNet(net::NETCHAN_COD2);
    // With no acknowledge kept, the next datagram has to copy its text again, as is right for a
    // netchan whose entries are empty.
    EXPECT_FALSE(w.table.slots[0].keyed_acknowledge);
    EXPECT_EQ(w.table.slots[0].chan.reliable_commands[1], "");
}

TEST(ClientReceiptMatch, TheFirstSlotInUseWithTheQportAndTheAddressIsMatched) {
    struct Case {
        const char* what;
        std::vector<std::size_t> free_slots;  // slots not in use
        std::vector<std::size_t> sharing;     // slots given the sender's address and qport 7
        platform::SocketAddress from;
        PacketKind kind;
        std::size_t slot;
    };
    const platform::SocketAddress sender = ip4(10, 0, 0, 9, 5000);
    platform::SocketAddress v6 = sender;
    // The same address bytes under another family, so that only the family can tell the two
    // senders apart.
    v6.family = platform::SocketAddress::Family::V6;
    const Case cases[] = {
        {"the first of two", {}, {1, 3}, sender, PacketKind::Accepted, 1},
        {"the first in use", {1}, {1, 3}, sender, PacketKind::Accepted, 3},
        {"another port of the address", {}, {2}, ip4(10, 0, 0, 9, 6000), PacketKind::Accepted, 2},
        {"another address", {}, {2}, ip4(10, 0, 0, 8, 5000), PacketKind::NoClient, 0},
        {"another family", {}, {2}, v6, PacketKind::NoClient, 0},
        {"none in use", {0, 1, 2, 3}, {0, 1, 2, 3}, sender, PacketKind::NoClient, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = client_world<GameKind::Cod2>(4, ConnState::Active);
        // The records are edited before the first datagram, when no key list has been built yet,
        // so no renewal of the keys is needed here.
        for (std::size_t s : c.sharing) {
            w.host.engine.clients[s].remote = sender;
            w.host.engine.clients[s].qport = 7;
        }
        // Another client at the address with another qport.
        w.host.engine.clients[0].remote = sender;
        // Clears the flag alone and leaves the qport and address in place. A freed record thus
        // still looks like the sender in all but that flag, and must be passed over.
        for (std::size_t s : c.free_slots) w.host.engine.clients[s].in_use = false;
        const ClientPacketOutcome out =
            find_client_receive_cod2(w.host, w.table, c.from, client_datagram(1, 7, 0, 0));
        EXPECT_EQ(out.kind, c.kind);
        // The slot has a meaning for an accepted datagram only.
        if (c.kind == PacketKind::Accepted) {
            EXPECT_EQ(out.slot, c.slot);
        }
    }
}

// Seeded connects, drops, reconnects and port changes over a table of eight
// slots, drawn from few qports and addresses so that slots share them, and
// datagrams from senders of both families after each: the receipt takes the
// slot the engine's plain match takes, or none where it finds none.
template <GameKind G>
void run_receipt_match_against_the_plain_match(std::uint32_t seed) {
    std::mt19937 random(seed);
    constexpr std::size_t SLOTS = 8;
    auto w = client_world<G>(SLOTS, ConnState::Active);
    for (ClientConn& c : w.host.engine.clients) c.in_use = false;
    // Four qports for eight slots, so that slots often share one. The last, 300, does not fit in a
    // byte: the key list files it under its low byte, 44, and has to compare the whole number.
    const std::uint16_t qports[] = {7, 8, 9, 300};
    // IPv4 addresses with and without bytes past the fourth (which an IPv4
    // match ignores), and IPv6 ones that differ from each other only in
    // their last byte or share their first four bytes with an IPv4 one.
    std::vector<platform::SocketAddress> addresses = {ip4(10, 0, 0, 1, 1), ip4(10, 0, 0, 2, 1),
                                                      ip4(10, 0, 0, 1, 2)};
    // The same IPv4 address as the second entry, with bytes set past the fourth. The two have to
    // match each other, so those bytes must not reach the comparison.
    platform::SocketAddress tail = ip4(10, 0, 0, 2, 1);
    tail.ip[4] = 0x55;
    tail.ip[15] = 0x01;
    addresses.push_back(tail);
    for (std::uint8_t last : {std::uint8_t{1}, std::uint8_t{2}}) {
        platform::SocketAddress v6 = ip4(10, 0, 0, 1, 1);
        v6.family = platform::SocketAddress::Family::V6;
        v6.ip[15] = last;
        addresses.push_back(v6);
    }
    // The port is drawn apart from the address and is often not the one in the record, which the
    // match must put up with as a NAT change.
    const auto pick_address = [&] {
        platform::SocketAddress a = addresses[random() % addresses.size()];
        a.port = static_cast<std::uint16_t>(27960 + random() % 3);
        return a;
    };
    const auto receive = [&](const platform::SocketAddress& from, std::span<const std::uint8_t> d) {
        if constexpr (G == GameKind::Cod2) return find_client_receive_cod2(w.host, w.table, from, d);
        return find_client_receive_cod4(w.host, w.table, from, d);
    };
    // The key the plain match compares, or none for a free record, which that match then passes
    // over.
    const auto key_of = [](const ClientConn& c) -> std::optional<ClientKey> {
        if (!c.in_use) return std::nullopt;
        return ClientKey{c.remote, c.qport};
    };
    std::size_t matched = 0;
    std::size_t behind_an_earlier_qport = 0;
    std::size_t unmatched = 0;
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        ClientConn& c = w.host.engine.clients[random() % SLOTS];
        switch (random() % 6) {
            case 0:
            case 1:  // a connect, or a reconnect over the slot
                c.in_use = true;
                c.state = ConnState::Connecting;
                c.qport = qports[random() % std::size(qports)];
                c.remote = pick_address();
                // As every connect of the product does.
                renew_client_keys(w.host.engine);
                break;
            case 2:  // a drop that frees the slot
                // No renewal follows, on purpose: the list still names the freed slot, and the
                // receipt has to find that out from the record.
                c.in_use = false;
                break;
            case 3:  // a dropped client still holding the slot
                // The record stays in use, so its datagrams are still matched.
                c.state = ConnState::Dropped;
                break;
            case 4:  // a NAT port change
                // The port is not part of the list's keys, so a change of port leaves the list
                // valid without a renewal.
                c.remote.port = static_cast<std::uint16_t>(c.remote.port + 1);
                break;
            default:
                break;
        }
        // Several datagrams after each change, so that the first can find the list behind and the
        // ones after it run on a rebuilt list.
        for (int k = 0; k < 4; ++k) {
            const platform::SocketAddress from = pick_address();
            // One time in eight the qport is 1, which no record here is given, so the answer must
            // be that there is no client.
            const std::uint16_t qport =
                random() % 8 == 0 ? std::uint16_t{1} : qports[random() % std::size(qports)];
            // Sequence 1 is new each time, because the match does not move a record's incoming
            // sequence when it accepts. Refusals by the netchan therefore stay out of this test.
            const std::vector<std::uint8_t> d = client_datagram(1, qport, 0, 0);
            // The plain walk over the records, first match winning, is the reference. It is taken
            // before the receipt so that nothing the receipt does can influence it.
            const std::optional<std::size_t> want =
                match_sending_client(w.host.engine.clients, key_of, from, d);
            const ClientPacketOutcome got = receive(from, d);
            if (!want) {
                ++unmatched;
                EXPECT_EQ(got.kind, PacketKind::NoClient);
                continue;
            }
            ++matched;
            ASSERT_EQ(got.kind, PacketKind::Accepted);
            EXPECT_EQ(got.slot, *want);
            // Looks for a record ahead of the match that is in use with the same qport but belongs
            // to another address. In those cases the match had to reject a candidate and go on to
            // the next.
            for (std::size_t i = 0; i < *want; ++i) {
                const ClientConn& earlier = w.host.engine.clients[i];
                if (earlier.in_use && earlier.qport == qport) {
                    ++behind_an_earlier_qport;
                    break;
                }
            }
        }
    }
    // Both answers came often, and slots sharing a qport often stood ahead
    // of the one that matched.
    EXPECT_GT(matched, 2000u);
    EXPECT_GT(unmatched, 2000u);
    EXPECT_GT(behind_an_earlier_qport, 300u);
}

TEST(ClientReceiptMatch, SeededConnectsAndDropsMatchAsThePlainMatchOnCod2) {
    for (std::uint32_t seed : {11u, 12u, 13u}) {
        SCOPED_TRACE(seed);
        run_receipt_match_against_the_plain_match<GameKind::Cod2>(seed);
    }
}

TEST(ClientReceiptMatch, SeededConnectsAndDropsMatchAsThePlainMatchOnCod4) {
    for (std::uint32_t seed : {14u, 15u}) {
        SCOPED_TRACE(seed);
        run_receipt_match_against_the_plain_match<GameKind::Cod4>(seed);
    }
}

}  // namespace
}  // namespace brov::engine
