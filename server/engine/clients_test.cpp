/*
 * Exercises the client table end to end: matching a datagram to a slot, pacing snapshots by rate,
 * sending fragments, choosing delta bases, computing pings and queueing server commands. The tests
 * start from client_world, whose slot i answers to the value 100 + i in a datagram, and then set
 * the few fields the case depends on. Receipt has two steps: find_client_receive reports an
 * outcome, and accept_client_packet then applies it to the slot. Expected times are worked out
 * from server_time, which the tests set by hand, so no real clock is involved.
 */
#include "server/engine/clients.h"

#include <gtest/gtest.h>

#include "server/engine/clients_testing.h"
#include "server/engine/cvars.h"
#include "server/engine/frame.h"

namespace brov::server::engine {
namespace {

using testing::client_datagram;
using testing::client_world;
using testing::ip4;

TEST(ClientReceipt, ShortDatagramIsIgnoredBeforeAnyLookup) {
    ServerHost host;  // no table at all: a lookup would say NoClient
    ClientTable table;
    // Five bytes are refused before the table is consulted; six are enough to reach the lookup,
    // which finds nobody in the empty table.
    const std::vector<std::uint8_t> five(5, 0);
    EXPECT_EQ(find_client_receive_cod2(host, table, ip4(1, 2, 3, 4, 5), five).kind, PacketKind::Ignored);
    const std::vector<std::uint8_t> six(6, 0);
    EXPECT_EQ(find_client_receive_cod2(host, table, ip4(1, 2, 3, 4, 5), six).kind, PacketKind::NoClient);
}

TEST(ClientReceipt, NoClientIsAnsweredWithDisconnectOnCod2) {
    auto w = client_world(2, CONN_ACTIVE, net::NETCHAN_COD2);
    // The sender's address is the one slot 0 uses, but 555 is not that slot's value, so the
    // address alone does not make a match.
    auto d = client_datagram(1, 555, 0, 0);
    ClientPacketOutcome out = find_client_receive_cod2(w.host, w.table, ip4(10, 0, 0, 1, 27960), d);
    ASSERT_EQ(out.kind, PacketKind::NoClient);
    answer_unknown_client_cod2(w.host, ip4(10, 0, 0, 1, 27960));
    ASSERT_EQ(w.host.outgoing.size(), 1u);
    EXPECT_EQ(testing::text_of(w.host.outgoing[0].bytes), "\xFF\xFF\xFF\xFF" "disconnect");
}

TEST(ClientReceipt, StaleSequenceAndLongPayloadAreIgnored) {
    auto w = client_world(1, CONN_ACTIVE, net::NETCHAN_COD4);
    w.table.slots[0].chan.incoming_sequence = 9;
    // Lies above the acknowledge of 1 used below, so that the acknowledge is not what gets a
    // datagram ignored.
    w.table.slots[0].chan.outgoing_sequence = 5;
    const SocketAddress from = ip4(10, 0, 0, 1, 27960);
    // Sequence 9 equals the last one received and is stale. Sequence 10 is new, but a payload of
    // 1386 is one too long. The last call uses 10 again with 1385 and is accepted, so a refused
    // datagram must not use up its sequence.
    EXPECT_EQ(find_client_receive_cod4(w.host, w.table, from, client_datagram(9, 100, 1, 0)).kind,
              PacketKind::Ignored);
    EXPECT_EQ(find_client_receive_cod4(w.host, w.table, from, client_datagram(10, 100, 1, 0, 1386)).kind,
              PacketKind::Ignored);
    EXPECT_EQ(find_client_receive_cod4(w.host, w.table, from, client_datagram(10, 100, 1, 0, 1385)).kind,
              PacketKind::Accepted);
}

TEST(ClientReceipt, NatPortChangeIsMatchedAndFollowed) {
    auto w = client_world(3, CONN_ACTIVE, net::NETCHAN_COD2);
    w.table.slots[1].chan.outgoing_sequence = 8;
    // Keeps the reliable acknowledge of 3 within the commands issued so far, so it is not treated
    // as illegible.
    w.table.slots[1].ring.sequence = 4;
    // Same host as slot 1 but a different port; the value 101 in the datagram ties it to the slot.
    const SocketAddress moved = ip4(10, 0, 0, 2, 40000);
    ClientPacketOutcome out = find_client_receive_cod2(w.host, w.table, moved, client_datagram(5, 101, 7, 3));
    ASSERT_EQ(out.kind, PacketKind::Accepted);
    EXPECT_EQ(out.slot, 1u);
    EXPECT_EQ(out.packet.sequence, 5);
    EXPECT_EQ(out.packet.message_acknowledge, 7);
    // Finding the client leaves its remote address alone; the new port is taken over when the
    // packet is accepted.
    EXPECT_EQ(w.host.engine.clients[1].remote, ip4(10, 0, 0, 2, 27961));
    accept_client_packet(w.host, w.table, out, moved);
    EXPECT_EQ(w.host.engine.clients[1].remote, moved);
    EXPECT_EQ(w.table.slots[1].chan.incoming_sequence, 5);
    // The slot had received nothing, so sequence 5 means 1 to 4 were lost: 5 - (0 + 1) = 4.
    EXPECT_EQ(w.table.slots[1].chan.dropped_packets, 4);
    EXPECT_EQ(w.table.slots[1].ring.acknowledge, 3);
}

TEST(ClientReceipt, AcknowledgeOfTheOutgoingSequenceIsIgnored) {
    auto w = client_world(1, CONN_ACTIVE, net::NETCHAN_COD2);
    w.table.slots[0].chan.outgoing_sequence = 8;
    const SocketAddress from = ip4(10, 0, 0, 1, 27960);
    // Sequence 8 is the next to go out, so a client cannot have seen it yet; 0xFFFFFFFF is -1 when
    // read as signed. Both are refused without advancing incoming_sequence.
    EXPECT_EQ(find_client_receive_cod2(w.host, w.table, from, client_datagram(1, 100, 8, 0)).kind,
              PacketKind::Ignored);
    EXPECT_EQ(find_client_receive_cod2(w.host, w.table, from, client_datagram(1, 100, 0xFFFFFFFFu, 0)).kind,
              PacketKind::Ignored);
    EXPECT_EQ(w.table.slots[0].chan.incoming_sequence, 0);
}

TEST(ClientReceipt, IllegibleReliableAcknowledgeIsRepaired) {
    struct Case {
        std::uint32_t sequence;
        std::int32_t incoming_after;
    };
    // The acknowledge 72 lies 200 - 72 = 128 commands behind, which is too far. Receipt then sets
    // it to 200 and ignores the datagram, but incoming_sequence is changed even so: it stays at 32
    // for sequence 32 and goes back to 0 from 33.
    for (const Case& c : {Case{32, 32}, Case{33, 0}}) {
        SCOPED_TRACE(c.sequence);
        auto w = client_world(1, CONN_ACTIVE, net::NETCHAN_COD2);
        w.table.slots[0].ring.sequence = 200;
        w.table.slots[0].chan.outgoing_sequence = 3;
        ClientPacketOutcome out = find_client_receive_cod2(w.host, w.table, ip4(10, 0, 0, 1, 27960),
                                                           client_datagram(c.sequence, 100, 1, 72));
        EXPECT_EQ(out.kind, PacketKind::Ignored);
        EXPECT_EQ(w.table.slots[0].ring.acknowledge, 200);
        EXPECT_EQ(w.table.slots[0].chan.incoming_sequence, c.incoming_after);
    }
}

TEST(ClientReceipt, DroppedRecordIgnoresEverything) {
    auto w = client_world(1, CONN_DROPPED, net::NETCHAN_COD4);
    // A marker value: if the datagram refreshed the packet time of the dropped client, 17 would be
    // gone.
    w.host.engine.clients[0].last_packet_time = 17;
    w.table.slots[0].chan.outgoing_sequence = 4;
    ClientPacketOutcome out =
        find_client_receive_cod4(w.host, w.table, ip4(10, 0, 0, 1, 27960), client_datagram(1, 100, 1, 0));
    EXPECT_EQ(out.kind, PacketKind::Ignored);
    EXPECT_EQ(w.table.slots[0].chan.incoming_sequence, 0);
    EXPECT_EQ(w.host.engine.clients[0].state, CONN_DROPPED);
    EXPECT_EQ(w.host.engine.clients[0].last_packet_time, 17);
}

// Pseudo-random bytes that are the same for a given seed. They come from bits 16 to 23 because the
// low bits of such a generator repeat after short periods; the unsigned arithmetic wraps as
// intended.
net::MsgBuf noise(std::size_t n, std::uint32_t seed) {
    net::MsgBuf msg;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        msg.bytes.push_back(static_cast<std::uint8_t>(seed >> 16));
    }
    return msg;
}

TEST(ClientRate, LongMessageCountsFifteenHundredBytes) {
    auto w = client_world(1, CONN_ACTIVE, net::NETCHAN_COD2);
    w.host.server_time = 1000;
    w.table.slots[0].rate = 25000;
    w.table.slots[0].snapshot_interval = 50;
    apply_client_rate_cod2(w.host, w.table, 0, noise(1990, 1));
    ASSERT_EQ(w.host.outgoing.size(), 1u);
    // Sums what was sent and what still waits, leaving 10 bytes of each packet out of the count.
    std::size_t counted = w.host.outgoing[0].bytes.size() - 10;
    for (const auto& f : w.table.slots[0].pending_fragments) counted += f.size() - 10;
    // Guards the test itself: unless the message passes 1500 bytes, the cap below would not be
    // exercised.
    ASSERT_GT(counted, 1500u);
    // (1500 * 1000 + 48000) / 25000
    EXPECT_EQ(w.table.slots[0].next_snapshot_time, 1000 + 61);
    EXPECT_TRUE(w.table.slots[0].rate_delayed);
}

TEST(ClientRate, ShortMessageWaitsForTheSnapshotIntervalOrTheLongWaitOfAPrimedClient) {
    struct Case {
        std::uint8_t state;
        bool downloading;
        bool lan;
        std::int32_t next;
    };
    // At server time 500 an active client waits 50 and a primed one 1000, unless it is
    // downloading, which brings it back to 50. A LAN client gets 499, a time already past, so it
    // is due again at once.
    for (const Case& c : {Case{CONN_ACTIVE, false, false, 550}, Case{CONN_PRIMED, false, false, 1500},
                          Case{CONN_PRIMED, true, false, 550}, Case{CONN_ACTIVE, false, true, 499}}) {
        SCOPED_TRACE(int(c.state) * 10 + c.downloading);
        auto w = client_world(1, c.state, net::NETCHAN_COD2);
        w.host.server_time = 500;
        w.host.engine.clients[0].lan = c.lan;
        w.table.slots[0].downloading = c.downloading;
        net::MsgBuf msg;
        msg.bytes = {1, 2, 3};
        apply_client_rate_cod2(w.host, w.table, 0, msg);
        EXPECT_EQ(w.table.slots[0].next_snapshot_time, c.next);
        EXPECT_FALSE(w.table.slots[0].rate_delayed);
        ASSERT_EQ(w.host.outgoing.size(), 1u);
        EXPECT_EQ(w.host.outgoing[0].to, w.host.engine.clients[0].remote);
    }
}

TEST(ClientRate, MaxRateCapsAtLeastAtAThousand) {
    ServerHost host;
    // Without sv_maxRate set, the client's own rate stands.
    EXPECT_EQ(capped_rate(host, 5000), 5000);
    // The floor of 1000 applies to the limit, not to the client: a limit of 500 acts as 1000,
    // while with the limit at 0 a rate of 1 passes unchanged.
    set_cvar(host.cvars, "sv_maxRate", "500");
    EXPECT_EQ(capped_rate(host, 5000), 1000);
    set_cvar(host.cvars, "sv_maxRate", "3000");
    EXPECT_EQ(capped_rate(host, 5000), 3000);
    set_cvar(host.cvars, "sv_maxRate", "0");
    EXPECT_EQ(capped_rate(host, 1), 1);
}

TEST(ClientRate, Cod4BackoffGrowsForAClientThatStopsAcknowledging) {
    auto w = client_world(1, CONN_ACTIVE, net::NETCHAN_COD4);
    ClientNet& net = w.table.slots[0];
    net.chan.outgoing_sequence = 30;
    // Far behind the outgoing sequence of 30, which makes the client look as if it had stopped
    // acknowledging.
    net.delta_message = 1;
    net.snapshot_interval = 50;
    w.host.server_time = 10000;
    // A copy of the generator state taken before the first call; it must advance once per call to
    // stay in step with the table.
    std::uint32_t s = w.table.backoff_state;
    for (std::uint8_t e = 0; e < 10; ++e) {
        SCOPED_TRACE(int(e));
        net::MsgBuf msg;
        msg.bytes = {1};
        apply_client_rate_cod4(w.host, w.table, 0, msg);
        s = s * 214013u + 2531011u;
        std::uint32_t exponent = std::min<std::uint32_t>(e, 8);
        // s >> 17 leaves 15 random bits, so the result lies from 0 to 2^exponent - 1 steps.
        // Exponent 0 gives 0 steps and no wait; exponent 8 gives at most 255 steps, or 12750 at an
        // interval of 50.
        std::int64_t steps = (std::int64_t{s >> 17} << exponent) >> 15;
        EXPECT_EQ(net.next_snapshot_time, 10000 + steps * 50);
        if (e == 0) {
            EXPECT_EQ(net.next_snapshot_time, 10000);
        }
        // The exponent used for a message is the one before the call; it grows by one afterwards
        // and stops at 8.
        EXPECT_EQ(net.backoff_exponent, std::min(e + 1, 8));
    }
    // Once the client has acknowledged the latest message, the exponent drops to 0 and the plain
    // interval of 50 applies again.
    net.delta_message = net.chan.outgoing_sequence - 1;
    net::MsgBuf msg;
    msg.bytes = {1};
    apply_client_rate_cod4(w.host, w.table, 0, msg);
    EXPECT_EQ(net.backoff_exponent, 0);
    EXPECT_EQ(net.next_snapshot_time, 10050);
}

TEST(ClientRate, FragmentsGoOutOnePerCall) {
    auto w = client_world(1, CONN_ACTIVE, net::NETCHAN_COD2);
    w.table.slots[0].rate = 25000;
    apply_client_rate_cod2(w.host, w.table, 0, noise(4000, 7));
    ASSERT_EQ(w.host.outgoing.size(), 1u);
    std::size_t pending = w.table.slots[0].pending_fragments.size();
    ASSERT_GE(pending, 2u);
    // Summed before the next call, because that call takes a fragment off the list.
    std::size_t remaining = 0;
    for (const auto& f : w.table.slots[0].pending_fragments) remaining += f.size() - 10;
    w.host.server_time = 2000;
    std::optional<OutgoingPacket> first = next_fragment_cod2(w.host, w.table, 0);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->to, w.host.engine.clients[0].remote);
    EXPECT_EQ(w.table.slots[0].pending_fragments.size(), pending - 1);
    // The wait is charged for the bytes that were still pending, up to 1500, and not just for the
    // fragment sent. At the cap this gives 2000 + 61.
    std::uint32_t counted = static_cast<std::uint32_t>(std::min<std::size_t>(remaining, 1500));
    EXPECT_EQ(w.table.slots[0].next_snapshot_time, 2000 + static_cast<std::int32_t>((counted * 1000 + 48000) / 25000));
    // Drains the list; the call returns none once nothing is pending, which ends the loop.
    while (next_fragment_cod2(w.host, w.table, 0)) {
    }
    EXPECT_FALSE(next_fragment_cod2(w.host, w.table, 0).has_value());
}

TEST(ClientRate, DeltaBaseRule) {
    FrameRing<int> ring;
    ring.store(40, 400);
    ring.store(41, 410);
    // Message 40 is found for an active client, but not for a primed one, and not when the last
    // argument has reached 40 itself.
    EXPECT_EQ(*ring.delta_base(CONN_ACTIVE, 45, 40, 10), 400);
    EXPECT_EQ(ring.delta_base(CONN_PRIMED, 45, 40, 10), nullptr);
    EXPECT_EQ(ring.delta_base(CONN_ACTIVE, 45, 40, 40), nullptr);
    // A base may lie 28 messages back and no more: 70 - 41 is 29 and fails, while 69 - 41 and 68 -
    // 40 are 28 and pass.
    EXPECT_EQ(ring.delta_base(CONN_ACTIVE, 70, 41, 10), nullptr);
    EXPECT_EQ(*ring.delta_base(CONN_ACTIVE, 69, 41, 10), 410);
    EXPECT_EQ(*ring.delta_base(CONN_ACTIVE, 68, 40, 10), 400);
    EXPECT_EQ(ring.delta_base(CONN_ACTIVE, 45, 8, 0), nullptr);  // slot 8 holds 40
    EXPECT_EQ(ring.delta_base(CONN_ACTIVE, 45, 0, -1), nullptr);
    ClientNet net;
    net.rate_delayed = true;
    EXPECT_EQ(snapshot_flags(net, CONN_PRIMED, 0), 3);
    EXPECT_EQ(snapshot_flags(net, CONN_ACTIVE, 4), 5);
    EXPECT_EQ(snapshot_flags(net, CONN_PRIMED, 0), 1);
}

// Sets up one client per ping case: samples to average, a sample over the cap, a bot, and a client
// that is not active yet.
testing::ClientWorld ping_world() {
    auto w = client_world(4, CONN_ACTIVE, net::NETCHAN_COD2);
    w.table.slots[0].ping_samples[0] = {100, 150};
    w.table.slots[0].ping_samples[5] = {200, 251};
    // A second value of 0 marks a sample without an answer, which has to stay out of the mean.
    w.table.slots[0].ping_samples[6] = {200, 0};
    w.table.slots[1].ping_samples[0] = {0, 5000};
    w.host.engine.clients[2].bot = true;
    w.host.engine.clients[2].state = CONN_ACTIVE;
    w.host.engine.clients[3].state = CONN_PRIMED;
    return w;
}

TEST(ClientPings, MeansTruncateAndCap) {
    auto w = ping_world();
    // A second world, because the calculation writes its pings into the clients and the CoD4 run
    // should not start from the CoD2 results.
    auto cod4 = ping_world();
    calc_pings_cod2(w.host, w.table);
    // The answered samples took 50 and 51, and 101 / 2 truncates to 50.
    EXPECT_EQ(w.host.engine.clients[0].ping, 50);
    // The single sample took 5000 and is capped at 999.
    EXPECT_EQ(w.host.engine.clients[1].ping, 999);
    EXPECT_EQ(w.host.engine.clients[2].ping, 999);
    EXPECT_EQ(w.host.engine.clients[3].ping, 999);
    calc_pings_cod4(cod4.host, cod4.table);
    // The same bot that shows 999 under CoD2 shows 0 under CoD4.
    EXPECT_EQ(cod4.host.engine.clients[2].ping, 0);
    EXPECT_EQ(cod4.host.engine.clients[3].ping, 999);
}

TEST(ClientCommands, OverflowDropsAndPrimedClientsGetBroadcasts) {
    auto w = client_world(3, CONN_ACTIVE, net::NETCHAN_COD4);
    w.host.engine.clients[1].state = CONN_CONNECTING;
    std::vector<std::pair<std::size_t, std::string>> drops;
    // The hook records drops instead of performing them; it holds drops by reference, so that
    // vector must outlive the calls below.
    w.table.hooks.drop = [&](std::size_t slot, std::string_view reason) { drops.emplace_back(slot, reason); };
    broadcast_command_cod4(w.host, w.table, "x hello");
    // The broadcast reaches the two active slots as command 1 and passes over the connecting one.
    EXPECT_EQ(w.table.slots[0].ring.sequence, 1);
    EXPECT_EQ(w.table.slots[1].ring.sequence, 0);
    EXPECT_EQ(w.table.slots[2].ring.text(1), "x hello");
    // Nothing has been acknowledged, so 128 commands are outstanding and the next one no longer
    // fits.
    w.table.slots[0].ring.sequence = 128;
    w.table.slots[0].ring.last_sent = 128;
    add_server_command_cod4(w.host, w.table, 0, "x more");
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].first, 0u);
    EXPECT_EQ(drops[0].second, "EXE_SERVERCOMMANDOVERFLOW");
    add_server_command_cod4(w.host, w.table, 9, "x nowhere");  // beyond the table: ignored
    w.table.slots[2].test_client = true;
    add_server_command_cod2(w.host, w.table, 2, "x test");
    // Still 1 from the broadcast: nothing is queued for a slot marked as a test client.
    EXPECT_EQ(w.table.slots[2].ring.sequence, 1);
}

TEST(ClientDue, InUseNotABotAndItsTimeHasCome) {
    auto w = client_world(3, CONN_ACTIVE, net::NETCHAN_COD2);
    w.host.server_time = 100;
    // A time equal to server_time is already due, while one later by 1 is not.
    w.table.slots[0].next_snapshot_time = 100;
    w.table.slots[1].next_snapshot_time = 101;
    w.host.engine.clients[2].bot = true;
    EXPECT_TRUE(client_due_cod2_cod4(w.host, w.table, 0));
    EXPECT_FALSE(client_due_cod2_cod4(w.host, w.table, 1));
    EXPECT_FALSE(client_due_cod2_cod4(w.host, w.table, 2));
    // The slot's time has still come, so the change of answer is down to in_use alone.
    w.host.engine.clients[0].in_use = false;
    EXPECT_FALSE(client_due_cod2_cod4(w.host, w.table, 0));
}

}  // namespace
}  // namespace brov::server::engine
