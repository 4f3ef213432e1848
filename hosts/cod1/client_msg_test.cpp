/*
 * Builds client datagrams byte for byte, hands them to cod1_client_packet or straight to the
 * decoder, and checks what they leave in the slot, the channel, the usercmd queue and the log.
 * MessageWriter lays out the plain message, datagram() adds the header, Huffman-codes the message
 * and scrambles it, and send() delivers the result to a server from server_with_client. Three
 * values must agree for a message to decode: the usercmd key, the scramble key and the header
 * fields both are derived from. The later tests set the kept state (command hash, reused decode
 * record, slot keys) against a plain recomputation, so that a stale value shows as a difference.
 */
#include "hosts/cod1/client_msg.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cod1/net/client_message.h"
#include "game/host/game_host.h"
#include "hosts/cod1/connectionless.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots_testing.h"
#include "net/huffman.h"
#include "net/usercmd_testing.h"
#include "testing/log_capture.h"

namespace brov::hosts::cod1 {
namespace {

using testing::place_client;
using testing::server_cod1;

// Both the placed client and the default Header use this qport, so a datagram matches slot 0
// unless a test changes its qport or address.
constexpr std::uint16_t QPORT = 1000;
// Seeds the scramble in datagram(); the key there is one byte wide, so just the low byte of a
// challenge takes part.
constexpr std::uint32_t CHALLENGE = 77;  // place_client's

// The code table is built on the first call and shared by the tests after that; encoding reads it
// without changing it.
const net::HuffmanCode& code() {
    static const net::HuffmanCode c = net::build_huffman_code();
    return c;
}

// A client message laid out as a client writes it; usercmds are keyed with
// the message's key.
class MessageWriter {
  public:
    // The key matters to usercmds alone: commands and the end mark are written plain, so a message
    // without moves may be made with key 0.
    explicit MessageWriter(std::uint32_t key) : w_(key) {}

    // Lays out a command as the 2-bit operation 2, a 32-bit number, the text and a zero byte. The
    // text is written unfiltered, so a test can send bytes such as 0x92 and see what the decoder
    // makes of them.
    MessageWriter& command(std::int32_t sequence, std::string_view text) {
        // The operation numbers written here are 0 for a move that allows delta, 1 for a move
        // without it, 2 for a command and 3 for the end of the message.
        net::msg_write_bits(w_.msg(), 2, 2);
        net::msg_write_long(w_.msg(), static_cast<std::uint32_t>(sequence));
        for (char c : text) net::msg_write_byte(w_.msg(), static_cast<std::uint8_t>(c));
        // The zero byte ends the text for the reader, as no length is written; a text with a zero
        // byte inside would end there.
        net::msg_write_byte(w_.msg(), 0);
        return *this;
    }
    // A move op whose usercmds repeat the previous command at the given
    // times (each as a full time, so the batch needs no delta arithmetic).
    MessageWriter& move(const std::vector<std::int32_t>& times, bool delta = true) {
        // The delta choice is carried by the operation number itself, not by a field of the move:
        // true gives 0, false gives 1.
        net::msg_write_bits(w_.msg(), delta ? 0 : 1, 2);
        // The count is one byte and is not checked against MOVE_BATCH_LIMIT here, so a list of
        // more than 32 times makes a message that the decoder refuses.
        net::msg_write_byte(w_.msg(), static_cast<std::uint8_t>(times.size()));
        for (std::int32_t t : times) w_.time_full(static_cast<std::uint32_t>(t)).changed(false);
        return *this;
    }
    // Writes a move with a given count, including counts the decoder must refuse. Usercmds follow
    // for the full count, so that a refusal of 33 comes from the count and not from a message that
    // is too short.
    MessageWriter& move_count(std::uint8_t count) {
        net::msg_write_bits(w_.msg(), 0, 2);
        net::msg_write_byte(w_.msg(), count);
        // Every usercmd is one step of 1 after the one before it, unlike move(), which writes full
        // times. A count of 0 writes no usercmd at all.
        for (std::uint8_t i = 0; i < count; ++i) w_.time_delta(1).changed(false);
        return *this;
    }
    // Ends the message. A test that wants a message cut short leaves this out or cuts bytes off
    // afterwards.
    MessageWriter& eof() {
        net::msg_write_bits(w_.msg(), 3, 2);
        return *this;
    }
    // A reference into this writer: on a temporary it lasts until the end of the full expression,
    // so callers pass it on at once or copy it into a vector.
    const std::vector<std::uint8_t>& bytes() const { return w_.bytes(); }

  private:
    // One writer holds the whole message, so operations follow each other bit by bit. After a
    // 2-bit operation number the next field does not start on a byte boundary.
    net::testing::UsercmdWriter w_;
};

// The defaults make a datagram that server_with_client accepts: sequence 1 follows the channel's
// 0, message 0 lies below the outgoing 10, and reliable command 0 names an empty ring entry. The
// tests name members in designated initialisers, so the order of declaration must stay.
struct Header {
    std::int32_t sequence = 1;
    std::uint8_t server_id = 16;  // the record's own
    std::int32_t message_acknowledge = 0;
    std::int32_t reliable_acknowledge = 0;
    std::uint16_t qport = QPORT;
};

// Appends the low n bytes of v, lowest first: the qport 1000, 0x03E8, goes out as E8 03. n may be
// at most 4, as a larger one would shift a 32-bit value by its whole width.
void put_le(std::vector<std::uint8_t>& d, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The client's datagram: the header and the Huffman-coded message,
// scrambled as the client scrambles it (keyed by the challenge, the server
// id, the message acknowledge and the server command it acknowledges).
std::vector<std::uint8_t> datagram(const Header& h, std::span<const std::uint8_t> message,
                                   std::string_view key_text = "") {
    // The header takes 4 + 2 + 1 + 4 + 4 = 15 bytes and stays readable. The server needs the qport
    // to find the slot, and the other fields to work out the key, before it can unscramble the
    // rest.
    std::vector<std::uint8_t> d;
    put_le(d, static_cast<std::uint32_t>(h.sequence), 4);
    put_le(d, h.qport, 2);
    d.push_back(h.server_id);
    put_le(d, static_cast<std::uint32_t>(h.message_acknowledge), 4);
    put_le(d, static_cast<std::uint32_t>(h.reliable_acknowledge), 4);
    // The values are mixed at 32 bits and then cut to one byte. With the default header this gives
    // 77 ^ 16 ^ 0 = 0x5D; an acknowledge of 4 would give 0x59.
    auto key = static_cast<std::uint8_t>(CHALLENGE ^ h.server_id ^
                                         static_cast<std::uint32_t>(h.message_acknowledge));
    // Coding comes before scrambling, so the reader must unscramble first and then decode. The
    // scramble runs over the coded bytes, and k counts those, not the message's own bytes.
    const std::vector<std::uint8_t> coded = net::huffman_encode_buffer(code(), message);
    // The key rolls on from byte to byte, so a wrong text character spoils the bytes after it too.
    // From 0x5D with the text "cs", byte 0 uses 0x5D ^ 0x63 = 0x3E, and byte 1 uses 0x3E ^ (0x73
    // << 1) = 0xD8. With no text the key stays as it was seeded.
    for (std::size_t k = 0; k < coded.size(); ++k) {
        // The text repeats when the message is longer than it. The test for an empty text keeps
        // the remainder from dividing by zero, and the cast keeps a character above 0x7F from
        // being sign-extended.
        const unsigned t = key_text.empty() ? 0u : static_cast<std::uint8_t>(key_text[k % key_text.size()]);
        key = static_cast<std::uint8_t>(key ^ (t << (k % 2)));
        d.push_back(static_cast<std::uint8_t>(coded[k] ^ key));
    }
    return d;
}

// The usercmd key of a message whose reliable acknowledge names an empty
// ring entry: the hash of the empty text is 0.
std::uint32_t key_of(const ServerStateCod1& server, const Header& h) {
    // Holds just while the acknowledged ring entry is empty; tests with a queued command mix in
    // hash_command_key themselves. With the feed 0x5A5A1234 and an acknowledge of 4 the key is
    // 0x5A5A1230.
    return server.info.checksum_feed ^ static_cast<std::uint32_t>(h.message_acknowledge);
}

// The three times are one instant, so no datagram here looks as if it had waited before it was
// handled.
engine::PacketTimes times_at(std::int64_t ms) {
    const platform::Instant t = testing::at_ms(ms);
    return engine::PacketTimes{t, t, t};
}

// One client in slot 0 of a server at time 10000, with values chosen so that a change is visible.
// Tests take their references into the returned server, after this function's own reference is
// gone.
ServerStateCod1 server_with_client(engine::ConnState state = CS_ACTIVE) {
    ServerStateCod1 server = server_cod1();
    // A nonzero feed, so that a usercmd key built without it would not read the usercmds back.
    server.info.checksum_feed = 0x5A5A1234u;
    server.server_time = 10000;
    place_client(server, 0, testing::PUBLIC_CLIENT, "player", state, QPORT);
    engine::ClientConn& slot_conn = server.engine.clients[0];
    // Puts the acceptable message acknowledges at 0 to 9: the tests below have 10 and -1 refused.
    server.table.slots[0].chan.outgoing_sequence = 10;
    // The message that carried the gamestate, here below the acknowledges most tests send; the
    // gamestate test sets it anew.
    server.table.slots[0].gamestate_message = 1;
    // Unlike the server time of 10000, so a test can tell a datagram that refreshed the packet
    // time (10000) from a refused one (still 5000).
    slot_conn.last_packet_time = 5000;
    return server;
}

// Sends without a key text, which suits a client whose acknowledged ring entry is empty. Tests
// with a real acknowledged command call datagram() themselves with that command's text.
void send(ServerStateCod1& server, const Header& h, const MessageWriter& m,
          const platform::SocketAddress& from = testing::PUBLIC_CLIENT) {
    cod1_client_packet(server, from, datagram(h, m.bytes()), times_at(1));
}

// The times in queue order, oldest first, which lets one comparison check the content, the order
// and the length of the queue.
std::vector<std::int32_t> queued_times(const ClientSlotCod1& slot) {
    std::vector<std::int32_t> out;
    for (const QueuedUserCmdCod1& q : slot.usercmds) out.push_back(q.cmd.server_time);
    return out;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Three datagrams that reach no client: one shorter than the header, one from the right address
// with another qport, and one with the right qport from another IP.
TEST(ClientPacketCod1, ShortDatagramsAndUnknownSendersAreLoggedAtDebug) {
    brov::testing::LogCapture log("client_msg_short.log", "debug");
    ServerStateCod1 server = server_with_client();
    cod1_client_packet(server, testing::PUBLIC_CLIENT, std::vector<std::uint8_t>(5, 0), times_at(1));
    EXPECT_TRUE(contains(log.text(), "203.0.113.7:28960: netchan packet too short (5 bytes)"));

    // Just the qport differs from the placed client's, which shows that the address alone does not
    // find a slot.
    const Header h{.qport = 4242};
    cod1_client_packet(server, testing::PUBLIC_CLIENT, datagram(h, MessageWriter(0).eof().bytes()),
                       times_at(1));
    EXPECT_TRUE(contains(log.text(), "203.0.113.7:28960: netchan packet from no client (qport 4242)"));
    const platform::SocketAddress stranger = testing::v4(198, 51, 100, 1);
    cod1_client_packet(server, stranger, datagram(Header{}, MessageWriter(0).eof().bytes()), times_at(1));
    EXPECT_TRUE(contains(log.text(), "198.51.100.1:28960: netchan packet from no client (qport 1000)"));
    // An accepted datagram would have left its sequence, 1, here.
    EXPECT_EQ(server.table.slots[0].chan.incoming_sequence, 0);
}

TEST(ClientPacketCod1, TheRightAddressFromAnotherPortIsAcceptedAndTakesThePort) {
    ServerStateCod1 server = server_with_client();
    // The channel stands at 0, so sequence 3 means that messages 1 and 2 did not arrive, hence the
    // 2 dropped packets expected below.
    const Header h{.sequence = 3, .message_acknowledge = 4};
    const platform::SocketAddress moved = testing::v4(203, 0, 113, 7, 31000);
    send(server, h, MessageWriter(key_of(server, h)).move({10010, 10020}).eof(), moved);
    const ClientSlotCod1& slot = *server.slots[0];
    const engine::ClientConn& slot_conn = server.engine.clients[0];
    EXPECT_EQ(slot_conn.remote, moved);
    EXPECT_EQ(server.table.slots[0].chan.incoming_sequence, 3);
    EXPECT_EQ(server.table.slots[0].chan.dropped_packets, 2);
    EXPECT_EQ(slot.message_acknowledge, 4);
    EXPECT_EQ(slot_conn.last_packet_time, 10000);
    // The batch allowed delta, so the next snapshots may build on message 4, the one the client
    // has just acknowledged.
    EXPECT_EQ(server.table.slots[0].delta_message, 4);
    // Counts messages, not usercmds: this one message brought two.
    EXPECT_EQ(server.slot_counts.packet_count, 1u);
    EXPECT_EQ(queued_times(slot), (std::vector<std::int32_t>{10010, 10020}));
    // The last usercmd of the batch stays on the slot as the base that the next message's first
    // usercmd is decoded against.
    EXPECT_EQ(slot.last_usercmd.server_time, 10020);
    // The ping sample of the acknowledged message.
    EXPECT_EQ(server.table.slots[0].ping_samples[4].acknowledged, 10000);
}

TEST(ClientPacketCod1, AMoveWithoutDeltaAsksForSnapshotsWithoutDelta) {
    ServerStateCod1 server = server_with_client();
    const Header h{.message_acknowledge = 6};
    send(server, h, MessageWriter(key_of(server, h)).move({10010}, false).eof());
    // -1 stands for no base message, although the header acknowledged message 6.
    EXPECT_EQ(server.table.slots[0].delta_message, -1);
    EXPECT_EQ(server.slots[0]->usercmds.size(), 1u);
}

TEST(ClientPacketCod1, AMessageAcknowledgeAtTheOutgoingSequenceChangesNothing) {
    brov::testing::LogCapture log("client_msg_ack.log", "debug");
    // The two values just outside the range on either side, with an outgoing sequence of 10. The
    // -1 travels as FF FF FF FF and must be read back as signed to be refused as negative.
    for (const std::int32_t ack : {10, -1}) {
        SCOPED_TRACE(ack);
        ServerStateCod1 server = server_with_client();
        const Header h{.message_acknowledge = ack};
        send(server, h, MessageWriter(key_of(server, h)).move({10010}).eof());
        const ClientSlotCod1& slot = *server.slots[0];
        const engine::ClientConn& slot_conn = server.engine.clients[0];
        EXPECT_TRUE(contains(log.text(), fmt::format("client 0: messageAcknowledge {} out of range", ack)));
        // This refusal comes before the sequence is taken, so the same sequence could still be
        // accepted later. An out-of-range reliable acknowledge, in the next test, does take the
        // sequence.
        EXPECT_EQ(server.table.slots[0].chan.incoming_sequence, 0);
        EXPECT_EQ(slot.message_acknowledge, 0);
        EXPECT_EQ(slot_conn.last_packet_time, 5000);
        EXPECT_TRUE(slot.usercmds.empty());
    }
}

TEST(ClientPacketCod1, AReliableAcknowledge64BehindCountsEverythingAcknowledged) {
    brov::testing::LogCapture log("client_msg_rack.log", "debug");
    ServerStateCod1 server = server_with_client();
    ClientSlotCod1& slot = *server.slots[0];
    engine::ClientConn& slot_conn = server.engine.clients[0];
    // 64 commands are outstanding while the client acknowledges 0: the ring has 64 entries, so
    // command 64 has taken the entry of command 0.
    server.table.slots[0].ring.sequence = 64;
    server.table.slots[0].chan.incoming_sequence = 2;
    // Sequence 7 after 2 skips messages 3 to 6, which gives the 4 dropped packets checked below.
    const Header h{.sequence = 7, .message_acknowledge = 3, .reliable_acknowledge = 0};
    send(server, h, MessageWriter(key_of(server, h)).move({10010}).eof());
    EXPECT_TRUE(contains(log.text(), "client 0: reliableAcknowledge 0 out of range"));
    // The acknowledge jumps to the ring's sequence, so nothing counts as outstanding any more,
    // while the datagram's message is not run.
    EXPECT_EQ(server.table.slots[0].ring.acknowledge, 64);
    EXPECT_EQ(server.table.slots[0].chan.incoming_sequence, 7);
    EXPECT_EQ(server.table.slots[0].chan.dropped_packets, 4);
    EXPECT_TRUE(slot.usercmds.empty());
    EXPECT_EQ(slot.message_acknowledge, 0);
    EXPECT_EQ(slot_conn.last_packet_time, 5000);

    // 63 behind is still in range.
    server.table.slots[0].ring.sequence = 63;
    // The refused datagram left the acknowledge at 64, beyond the new ring sequence of 63, so it
    // has to be put back first. The header below uses sequence 8 because the channel already
    // stands at 7.
    server.table.slots[0].ring.acknowledge = 0;
    const Header next{.sequence = 8, .message_acknowledge = 3, .reliable_acknowledge = 0};
    send(server, next, MessageWriter(key_of(server, next)).move({10010}).eof());
    EXPECT_EQ(slot.usercmds.size(), 1u);
}

TEST(ClientPacketCod1, AMoveCountOf0Or33DropsTheWholeMessage) {
    brov::testing::LogCapture log("client_msg_count.log", "debug");
    for (const std::uint8_t count : {std::uint8_t{0}, std::uint8_t{33}}) {
        SCOPED_TRACE(count);
        ServerStateCod1 server = server_with_client();
        const Header h{.message_acknowledge = 2};
        // A well-formed command stands in front of the bad move, so the fault is met after part of
        // the message has been read, and the message still leaves nothing behind.
        send(server, h, MessageWriter(key_of(server, h)).command(1, "say hi").move_count(count).eof());
        const ClientSlotCod1& slot = *server.slots[0];
        const engine::ClientConn& slot_conn = server.engine.clients[0];
        EXPECT_TRUE(contains(log.text(), "client 0: message from 203.0.113.7:28960 does not decode"));
        // A message that does not decode leaves the channel's sequence, the packet time and the
        // packet count as they were.
        EXPECT_EQ(server.table.slots[0].chan.incoming_sequence, 0);
        EXPECT_EQ(slot_conn.last_packet_time, 5000);
        EXPECT_EQ(server.slot_counts.packet_count, 0u);
        EXPECT_TRUE(slot.usercmds.empty());
    }
    // 32 is the largest batch.
    ServerStateCod1 server = server_with_client();
    const Header h{.message_acknowledge = 2};
    send(server, h, MessageWriter(key_of(server, h)).move_count(32).eof());
    EXPECT_EQ(server.slots[0]->usercmds.size(), 32u);
}

TEST(ClientPacketCod1, AMessageThatEndsInsideAUsercmdIsIgnored) {
    brov::testing::LogCapture log("client_msg_cut.log", "debug");
    ServerStateCod1 server = server_with_client();
    const Header h{.message_acknowledge = 2};
    // Two usercmds and no end mark; the bytes are copied so that the tail can be cut off.
    std::vector<std::uint8_t> cut = MessageWriter(key_of(server, h)).move({10010, 10020}).bytes();
    ASSERT_GT(cut.size(), 4u);
    // The cut is made on the plain message, before coding and scrambling, so the Huffman data is
    // well formed and the fault lies in the usercmd alone.
    cut.erase(cut.end() - 4, cut.end());
    cod1_client_packet(server, testing::PUBLIC_CLIENT, datagram(h, cut), times_at(1));
    EXPECT_TRUE(contains(log.text(), "usercmd not parsed: message ended inside the usercmd"));
    EXPECT_TRUE(server.slots[0]->usercmds.empty());
}

TEST(ClientPacketCod1, ThreeBatchesOf32KeepTheLast64Usercmds) {
    ServerStateCod1 server = server_with_client();
    std::vector<std::int32_t> all;
    for (std::int32_t batch = 0; batch < 3; ++batch) {
        std::vector<std::int32_t> times;
        // The batches start at 10000, 11000 and 12000, so a time tells which batch a kept usercmd
        // came from.
        for (std::int32_t i = 0; i < 32; ++i) times.push_back(10000 + batch * 1000 + i);
        all.insert(all.end(), times.begin(), times.end());
        // Sequences must rise from datagram to datagram, or the channel takes the later ones for
        // repeats.
        const Header h{.sequence = batch + 1, .message_acknowledge = 2};
        send(server, h, MessageWriter(key_of(server, h)).move(times).eof());
    }
    const std::vector<std::int32_t> last64(all.end() - 64, all.end());
    EXPECT_EQ(queued_times(*server.slots[0]), last64);
    // 96 usercmds came and 64 stay, so the first batch is gone and the oldest one left carries the
    // number of the second message.
    EXPECT_EQ(server.slots[0]->usercmds.front().packet_count, 2u);
    EXPECT_EQ(server.slots[0]->usercmds.back().packet_count, 3u);
}

TEST(ClientPacketCod1, TheUnpureCheckRunsBeforeTheFirstBatchOrAfterTheLastCommand) {
    struct Case {
        const char* name;
        bool with_move;
    };
    // With a move the check must come before its usercmds are queued; without one it comes when
    // the commands are done. Both ways end in the drop.
    for (const Case& c : {Case{"commands only", false}, Case{"a command and a move", true}}) {
        SCOPED_TRACE(c.name);
        ServerStateCod1 server = server_with_client();
        server.info.paks.pure = true;
        server.table.slots[0].pure_state = engine::PureState::Failed;
        const Header h{.message_acknowledge = 2};
        MessageWriter m(key_of(server, h));
        m.command(1, "say hi");
        if (c.with_move) m.move({10010});
        send(server, h, m.eof());
        // A drop empties the slot and keeps the client under the same index in zombies, from where
        // its last commands can still be sent.
        EXPECT_FALSE(server.slots[0].has_value());
        ASSERT_TRUE(server.zombies[0].has_value());
        // Had the check run after the batch, the usercmd 10010 would stand in this queue.
        EXPECT_TRUE(server.zombies[0]->usercmds.empty());
        const std::vector<std::string> queued = testing::queued_commands(server.table.slots[0]);
        ASSERT_FALSE(queued.empty());
        EXPECT_TRUE(contains(queued.back(), "EXE_UNPURECLIENTDETECTED"));
    }
    // A client whose "cp" matched stays.
    ServerStateCod1 server = server_with_client();
    server.info.paks.pure = true;
    server.table.slots[0].pure_state = engine::PureState::Passed;
    const Header h{.message_acknowledge = 2};
    send(server, h, MessageWriter(key_of(server, h)).command(1, "say hi").eof());
    EXPECT_TRUE(server.slots[0].has_value());
}

TEST(ClientPacketCod1, AnUnpureClientGetsItsLastMessageBeforeTheDropAndABotDoesNot) {
    for (const bool bot : {false, true}) {
        SCOPED_TRACE(bot);
        ServerStateCod1 server = server_cod1(2, 1);
        server.info.paks.pure = true;
        place_client(server, 0, testing::PUBLIC_CLIENT, "Al", CS_PRIMED);
        engine::ClientConn& slot_conn = server.engine.clients[0];
        slot_conn.bot = bot;
        server.table.slots[0].pure_state = engine::PureState::Failed;
        (void)queue_server_command_cod1(slot_conn, server.table.slots[0], "print \"pending\"");
        // Taken before the check, to tell below whether exactly one message went out on the
        // channel.
        const std::int32_t sequence = server.table.slots[0].chan.outgoing_sequence;
        EXPECT_FALSE(check_unpure_client_cod1(server, 0));
        EXPECT_FALSE(server.slots[0]);
        // A bot is dropped the same way but has no one to send to, so the checks on the last
        // message do not apply to it.
        if (bot) {
            EXPECT_TRUE(server.outgoing.empty());
            continue;
        }
        ASSERT_EQ(server.outgoing.size(), 1u);
        EXPECT_EQ(server.outgoing[0].to, testing::PUBLIC_CLIENT);
        // Asserted because the lines below read what the drop leaves behind. The channel and the
        // engine record are found by the same index as before the drop.
        ASSERT_TRUE(server.zombies[0]);
        const engine::ClientConn& zombie_conn = server.engine.clients[0];
        EXPECT_EQ(server.table.slots[0].chan.outgoing_sequence, sequence + 1);
        // Marked active for its last message, paced as an active client's
        // (not a second on); the zombie's engine record is dropped.
        EXPECT_LT(server.table.slots[0].next_snapshot_time, server_time_cod1(server) + 1000);
        EXPECT_EQ(zombie_conn.state, engine::ConnState::Dropped);
        // The last message carried what was pending; the drop notice comes after it.
        EXPECT_GE(server.table.slots[0].ring.last_sent, 1);
        // The drop notice was queued after that message, so the ring ends beyond what was sent.
        EXPECT_LT(server.table.slots[0].ring.last_sent, server.table.slots[0].ring.sequence);
        EXPECT_TRUE(contains(testing::queued_commands(server.table.slots[0]).back(), "EXE_UNPURECLIENTDETECTED"));
    }
}

TEST(ClientPacketCod1, APureServerDropsAClientWhoseFirstUsercmdComesBeforeAnyCp) {
    // Primed, because the check for a missing "cp" belongs to the usercmds that would bring the
    // client into the world. The pure state is left as place_client set it, not Failed as in the
    // tests above, and the notice differs accordingly.
    ServerStateCod1 server = server_with_client(CS_PRIMED);
    server.info.paks.pure = true;
    const Header h{.message_acknowledge = 2};
    send(server, h, MessageWriter(key_of(server, h)).move({10010}).eof());
    EXPECT_FALSE(server.slots[0].has_value());
    ASSERT_TRUE(server.zombies[0].has_value());
    EXPECT_TRUE(
        contains(testing::queued_commands(server.table.slots[0]).back(), "EXE_CANNOTVALIDATEPURECLIENT"));

    // Without pure the same client enters the world.
    ServerStateCod1 open = server_with_client(CS_PRIMED);
    // The same header serves both servers, as their feeds are equal; the key is still taken from
    // the server that reads the message.
    send(open, h, MessageWriter(key_of(open, h)).move({10010}).eof());
    ASSERT_TRUE(open.slots[0].has_value());
    EXPECT_EQ(open.engine.clients[0].state, CS_ACTIVE);
    // The player is made on entering the world. place_client makes none, not even for an active
    // client, as the restart test shows.
    EXPECT_TRUE(open.slots[0]->player.has_value());
}

TEST(ClientPacketCod1, AZombieAdvancesItsAcknowledgesButNotItsLastPacketTime) {
    ServerStateCod1 server = server_with_client();
    drop_client_cod1(server, 0, "EXE_DISCONNECTED");
    ASSERT_TRUE(server.zombies[0].has_value());
    ClientSlotCod1& zombie = *server.zombies[0];
    engine::ClientConn& zombie_conn = server.engine.clients[0];
    const std::int32_t last = zombie_conn.last_packet_time;
    // The drop itself queued commands, so the zombie has something to acknowledge; the assertion
    // below makes sure of it.
    const std::int32_t sequence = server.table.slots[0].ring.sequence;
    ASSERT_GT(sequence, 0);
    for (std::int32_t i = 1; i <= 3; ++i) {
        const Header h{.sequence = i, .message_acknowledge = 2 + i, .reliable_acknowledge = sequence};
        // Sent without the acknowledged command's text, so the payload is not keyed to match. The
        // values checked here all come from the header, which is not scrambled.
        send(server, h, MessageWriter(0).eof());
    }
    // The acknowledges sent were 3, 4 and 5, and the last one stands.
    EXPECT_EQ(zombie.message_acknowledge, 5);
    EXPECT_EQ(server.table.slots[0].ring.acknowledge, sequence);
    EXPECT_EQ(zombie_conn.last_packet_time, last);
    // It is still freed 2 s after the last packet it sent as a live client.
    server.server_time = last + 2001;
    check_timeouts_cod1(server);
    EXPECT_FALSE(server.zombies[0].has_value());
}

TEST(ClientPacketCod1, AClientOnAnEarlierLevelGetsTheGamestateOnceItAcknowledgesALaterMessage) {
    brov::testing::LogCapture log("client_msg_gamestate.log", "info");
    ServerStateCod1 server = server_with_client(CS_CONNECTED);
    // With -1 even an acknowledge of message 0 counts as later than the last gamestate, so the
    // gamestate is sent.
    server.table.slots[0].gamestate_message = -1;
    const Header h{.server_id = 0, .message_acknowledge = 0};
    send(server, h, MessageWriter(0).eof());
    const engine::ClientConn& slot_conn = server.engine.clients[0];
    EXPECT_EQ(slot_conn.state, CS_PRIMED);
    EXPECT_TRUE(contains(log.text(), "client 0: gamestate, "));
    // The number of the message that carried the gamestate: the outgoing sequence stood at 10 when
    // it was sent.
    EXPECT_EQ(server.table.slots[0].gamestate_message, 10);
    EXPECT_EQ(server.table.slots[0].chan.incoming_sequence, 1);
    EXPECT_FALSE(server.outgoing.empty());

    // An acknowledge of a message before that gamestate gets nothing.
    server.outgoing.clear();
    // Message 9 was sent before the gamestate in message 10, so the client may still have the
    // gamestate on its way; sending another for each such datagram would flood it.
    const Header older{.sequence = 2, .server_id = 0, .message_acknowledge = 9};
    send(server, older, MessageWriter(0).eof());
    EXPECT_TRUE(server.outgoing.empty());
    // Sequence 2 is not taken either, so the datagram leaves no trace on the channel.
    EXPECT_EQ(server.table.slots[0].chan.incoming_sequence, 1);
}

TEST(ClientPacketCod1, ARestartTheClientHasNotSeenEntersAPrimedClientWithoutAUsercmd) {
    ServerStateCod1 server = server_with_client(CS_PRIMED);
    // 17 differs from the server's 16 in its lowest bit alone and stands for another restart of
    // the same level, while the 0 in the test above stands for another level.
    const Header h{.server_id = 17, .message_acknowledge = 2};
    send(server, h, MessageWriter(key_of(server, h)).move({10010}).eof());
    const ClientSlotCod1& slot = *server.slots[0];
    const engine::ClientConn& slot_conn = server.engine.clients[0];
    EXPECT_EQ(slot_conn.state, CS_ACTIVE);
    ASSERT_TRUE(slot.player.has_value());
    // Both entries are 50 ms before the server time of 10000.
    EXPECT_EQ(slot.command_time, (std::array<std::int32_t, 2>{9950, 9950}));
    // The datagram serves to bring the client in; the move inside it, meant for another restart,
    // is not queued.
    EXPECT_TRUE(slot.usercmds.empty());

    // An active client on the old restart is left alone.
    ServerStateCod1 active = server_with_client(CS_ACTIVE);
    send(active, h, MessageWriter(key_of(active, h)).move({10010}).eof());
    // For an active client the datagram is refused before the sequence is taken, and no player is
    // made.
    EXPECT_EQ(active.table.slots[0].chan.incoming_sequence, 0);
    EXPECT_FALSE(active.slots[0]->player.has_value());
}

TEST(DecodeClientMessageCod1, GivesTheOperationsInOrderWithTheLastUsercmd) {
    ServerStateCod1 server = server_with_client();
    ClientSlotCod1& slot = *server.slots[0];
    // A base that differs from the times in the message, so the second half of the test can tell
    // the slot's usercmd from a decoded one.
    slot.last_usercmd.server_time = 9000;
    const Header h{.message_acknowledge = 2};
    const std::vector<std::uint8_t> message = MessageWriter(key_of(server, h))
                                                  .command(5, "say \x92hi\xA0")
                                                  .move({9100, 9200})
                                                  .command(6, "x")
                                                  .eof()
                                                  .bytes();
    // The packet is handed over as the channel would leave it, already unscrambled, so the payload
    // is Huffman-coded and nothing more. Its acknowledge must be the one that key_of used, or the
    // usercmds do not decode.
    net::NetchanPacket packet;
    packet.payload = net::huffman_encode_buffer(code(), message);
    packet.message_acknowledge = 2;
    const std::optional<DecodedClientMessageCod1> out =
        decode_client_message_cod1(server, server.table.slots[0], slot, packet);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->ops.size(), 3u);
    const auto& first = std::get<ClientCommandOpCod1>(out->ops[0]);
    EXPECT_EQ(first.sequence, 5);
    // The decoder cleans the text: byte 0x92 becomes an apostrophe and 0xA0 a full stop.
    EXPECT_EQ(first.text, "say 'hi.");
    const auto& batch = std::get<MoveBatchCod1>(out->ops[1]);
    EXPECT_TRUE(batch.delta_allowed);
    ASSERT_EQ(batch.usercmds.size(), 2u);
    EXPECT_EQ(batch.usercmds[1].server_time, 9200);
    EXPECT_EQ(std::get<ClientCommandOpCod1>(out->ops[2]).text, "x");
    // Taken from the move, although a command follows it.
    EXPECT_EQ(out->last_usercmd.server_time, 9200);

    // A message without moves keeps the slot's last usercmd.
    packet.payload = net::huffman_encode_buffer(code(), MessageWriter(0).command(7, "y").eof().bytes());
    const std::optional<DecodedClientMessageCod1> commands =
        decode_client_message_cod1(server, server.table.slots[0], slot, packet);
    ASSERT_TRUE(commands.has_value());
    EXPECT_EQ(commands->last_usercmd.server_time, 9000);
}

TEST(DecodeClientMessageCod1, ACommandPastThe128thOperationDoesNotDecode) {
    ServerStateCod1 server = server_with_client();
    // The limit and one past it. The end mark does not count as an operation, so 128 commands with
    // an end mark still decode.
    for (const std::size_t count : {std::size_t{128}, std::size_t{129}}) {
        SCOPED_TRACE(count);
        MessageWriter m(0);
        for (std::size_t i = 0; i < count; ++i) m.command(static_cast<std::int32_t>(i), "c");
        net::NetchanPacket packet;
        packet.payload = net::huffman_encode_buffer(code(), m.eof().bytes());
        EXPECT_EQ(decode_client_message_cod1(server, server.table.slots[0], *server.slots[0], packet).has_value(),
                  count == 128);
    }
}

TEST(UsercmdKeyCod1, MixesTheFeedTheAcknowledgeAndTheAcknowledgedCommand) {
    ServerStateCod1 server = server_with_client();
    engine::ClientConn& slot_conn = server.engine.clients[0];
    ASSERT_EQ(queue_server_command_cod1(slot_conn, server.table.slots[0], "cs 5 \"abc\""), QueueOutcome::Queued);
    net::NetchanPacket packet;
    packet.message_acknowledge = 7;
    packet.reliable_acknowledge = 1;
    EXPECT_EQ(usercmd_key_cod1(server, server.table.slots[0], packet),
              server.info.checksum_feed ^ 7u ^ brov::cod1::hash_command_key("cs 5 \"abc\""));
    // The entry is the acknowledge modulo 64, so 65 reads entry 1 again and gives the same key.
    packet.reliable_acknowledge = 65;  // the same ring entry
    EXPECT_EQ(usercmd_key_cod1(server, server.table.slots[0], packet),
              server.info.checksum_feed ^ 7u ^ brov::cod1::hash_command_key("cs 5 \"abc\""));
}

TEST(ClientPacketCod1, TheAcknowledgedCommandKeysTheDatagramAndTheUsercmds) {
    ServerStateCod1 server = server_with_client();
    ClientSlotCod1& slot = *server.slots[0];
    engine::ClientConn& slot_conn = server.engine.clients[0];
    ASSERT_EQ(queue_server_command_cod1(slot_conn, server.table.slots[0], "cs 5 \"abc\""), QueueOutcome::Queued);
    // Command 1 is the one just queued, so its text now takes part both in the scramble and in the
    // usercmd key.
    const Header h{.message_acknowledge = 3, .reliable_acknowledge = 1};
    // A wrong key would garble the usercmd, so the exact time 10010 in the queue below shows that
    // both sides hashed the same command.
    const std::uint32_t key = server.info.checksum_feed ^ 3u ^ brov::cod1::hash_command_key("cs 5 \"abc\"");
    cod1_client_packet(server, testing::PUBLIC_CLIENT,
                       datagram(h, MessageWriter(key).move({10010}).eof().bytes(), "cs 5 \"abc\""),
                       times_at(1));
    EXPECT_EQ(queued_times(slot), (std::vector<std::int32_t>{10010}));
    EXPECT_EQ(server.table.slots[0].ring.acknowledge, 1);
}

// Datagrams keyed by a command text, each acknowledging a command and
// carrying one usercmd 10 ms after the last, read by the server's first
// client; each must reach his queue and leave the acknowledge it names.
struct KeyedReads {
    // Borrowed, not owned: the server must outlive this record and must have a client in slot 0.
    ServerStateCod1& server;
    // Raised before use, so the first datagram has sequence 1. One KeyedReads must send all
    // datagrams of a test, as a second one would start again at 1.
    std::int32_t sequence = 0;
    std::int32_t time = 10000;

    // The text must be what the ring holds for the acknowledge at that moment. A failed assertion
    // here returns from this method alone, and the caller goes on.
    void read(std::int32_t acknowledge, std::string_view text) {
        const Header h{.sequence = ++sequence, .message_acknowledge = 3, .reliable_acknowledge = acknowledge};
        const std::uint32_t key = server.info.checksum_feed ^ 3u ^ brov::cod1::hash_command_key(text);
        // A new time for each datagram, so the check on the last queued usercmd cannot be met by
        // the one before.
        time += 10;
        cod1_client_packet(server, testing::PUBLIC_CLIENT,
                           datagram(h, MessageWriter(key).move({time}).eof().bytes(), text), times_at(1));
        ASSERT_FALSE(server.slots[0]->usercmds.empty());
        EXPECT_EQ(server.slots[0]->usercmds.back().cmd.server_time, time);
        EXPECT_EQ(server.table.slots[0].ring.acknowledge, acknowledge);
    }
};

// Datagram after datagram acknowledge the same command and are keyed by
// it; a later command that takes its ring entry, of the same length or
// not, keys the datagrams that acknowledge it.
TEST(ClientPacketCod1, TheKeyTextFollowsTheCommandInTheAcknowledgedEntry) {
    ServerStateCod1 server = server_with_client();
    engine::ClientConn& slot_conn = server.engine.clients[0];
    KeyedReads reads{server};
    // Queued, written into a message and acknowledged, so no backlog builds.
    const auto queue_sent = [&](const std::string& text) {
        // Acts as the channel would after a round trip: by raising last_sent and acknowledge to
        // the ring's sequence, far more than 64 commands can be queued in turn without the ring
        // counting as full.
        ASSERT_EQ(queue_server_command_cod1(slot_conn, server.table.slots[0], text), QueueOutcome::Queued);
        server.table.slots[0].ring.last_sent = server.table.slots[0].ring.sequence;
        server.table.slots[0].ring.acknowledge = server.table.slots[0].ring.sequence;
    };
    queue_sent("cs 5 \"abc\"");
    // Repeated reads under one acknowledge, so that a text or hash kept from the first read is
    // also used.
    for (int i = 0; i < 3; ++i) reads.read(1, "cs 5 \"abc\"");
    // Commands 2 to 64 take the other 63 entries, so command 65 below lands on entry 1, where the
    // first text stood.
    for (int k = 2; k <= 64; ++k) queue_sent(fmt::format("cs {} \"\"", k));
    reads.read(64, "cs 64 \"\"");
    // As long as the first text, so a kept key compared by length and entry alone would wrongly be
    // used again.
    queue_sent("cs 6 \"xyz\"");
    for (int i = 0; i < 2; ++i) reads.read(65, "cs 6 \"xyz\"");
    // Command 66 replaces the short command 2 in entry 2 with a text of another length.
    queue_sent("cs 66 \"a longer text\"");
    reads.read(66, "cs 66 \"a longer text\"");
    for (int k = 67; k <= 129; ++k) queue_sent(fmt::format("cs {} \"\"", k));
    reads.read(129, "cs 129 \"\"");
    // Command 130 falls on entry 2, since 130 - 2 * 64 = 2, with the very text that command 1 had
    // in entry 1.
    queue_sent("cs 5 \"abc\"");
    reads.read(130, "cs 5 \"abc\"");
}

// From the ring's next sequence: "cs 1" sent, then unsent "cs 2" that may
// go and "cs 3", "cs 4" that must stay, so a cull moves the last two down.
void push_commands_a_repack_moves(engine::ReliableCommandRing& ring) {
    // The last argument says whether a command must stay (true) or may be culled while it is
    // unsent (false).
    ASSERT_TRUE(engine::push_reliable_command(ring, "cs 1 \"a\"", true));
    // Marks "cs 1" as sent. A cull leaves sent commands where they are, so the three pushed next
    // are the ones it works on.
    ring.last_sent = ring.sequence;
    ASSERT_TRUE(engine::push_reliable_command(ring, "cs 2 \"may go\"", false));
    ASSERT_TRUE(engine::push_reliable_command(ring, "cs 3 \"b\"", true));
    ASSERT_TRUE(engine::push_reliable_command(ring, "cs 4 \"c\"", true));
}

TEST(ClientPacketCod1, TheKeyTextOfAnUnchangedAcknowledgeFollowsTheRingWhenItRepacks) {
    ServerStateCod1 server = server_with_client();
    engine::ReliableCommandRing& ring = server.table.slots[0].ring;
    KeyedReads reads{server};
    // The number "cs 1" will get, so "cs 3" is first + 2. Once "cs 2" is culled, "cs 3" moves to
    // first + 1 and "cs 4" to first + 2.
    const std::int32_t first = ring.sequence + 1;
    // An assertion that fails in the helper returns from the helper alone; this wrapper ends the
    // test too.
    ASSERT_NO_FATAL_FAILURE(push_commands_a_repack_moves(ring));
    for (int i = 0; i < 2; ++i) reads.read(first + 2, "cs 3 \"b\"");
    // The unsent commands that must stay move down over the one that may
    // go: the same acknowledge now names another text.
    engine::cull_unsent_commands(ring);
    // Confirms that the repack did move the text; otherwise the reads below would check nothing
    // new.
    ASSERT_EQ(ring.text(first + 2), "cs 4 \"c\"");
    for (int i = 0; i < 2; ++i) reads.read(first + 2, "cs 4 \"c\"");
}

// The channel keeps the command hash of the acknowledged command from a
// datagram to the next, taken again once the ring changes: after a repack
// under the same acknowledge, the kept hash is the new text's.
TEST(ClientPacketCod1, TheChannelKeepsTheAcknowledgedCommandHashUntilTheRingChanges) {
    ServerStateCod1 server = server_with_client();
    engine::ClientNet& net = server.table.slots[0];
    engine::ReliableCommandRing& ring = net.ring;
    KeyedReads reads{server};
    const std::int32_t first = ring.sequence + 1;
    ASSERT_NO_FATAL_FAILURE(push_commands_a_repack_moves(ring));
    // No datagram has been read yet, so no hash is held, rather than a hash for acknowledge 0.
    EXPECT_EQ(net.hashed_acknowledge, std::nullopt);
    reads.read(first + 2, "cs 3 \"b\"");
    EXPECT_EQ(net.hashed_acknowledge, first + 2);
    // The hash is kept with the ring revision it was taken at; the acknowledge alone would not
    // show that a repack changed the text.
    EXPECT_EQ(net.hashed_revision, ring.revision);
    EXPECT_EQ(net.acknowledged_hash, brov::cod1::hash_command_key("cs 3 \"b\""));
    engine::cull_unsent_commands(ring);
    // The cull changes the ring's revision and leaves the kept hash alone, so the hash is stale
    // until the next datagram compares the two.
    EXPECT_NE(net.hashed_revision, ring.revision);
    reads.read(first + 2, "cs 4 \"c\"");
    EXPECT_EQ(net.hashed_revision, ring.revision);
    EXPECT_EQ(net.acknowledged_hash, brov::cod1::hash_command_key("cs 4 \"c\""));
    // Another acknowledge takes its own text's hash.
    reads.read(first + 1, "cs 3 \"b\"");
    // The acknowledge may also go back by one; the hash then follows the entry that is named now,
    // where the repack put "cs 3".
    EXPECT_EQ(net.hashed_acknowledge, first + 1);
    EXPECT_EQ(net.acknowledged_hash, brov::cod1::hash_command_key("cs 3 \"b\""));
}

// A batch made where a full one stood starts empty and allowing delta, and
// a copy of it carries its own usercmds and nothing of the room past them.
TEST(MoveBatchCod1, MadeOverAFullBatchStartsEmptyAndCopiesOnlyItsOwnUsercmds) {
    // An optional, so that emplace makes each new batch in the same storage, over the bytes of the
    // old one.
    std::optional<MoveBatchCod1> batch;
    const auto cmd = [](std::size_t i) {
        brov::cod1::UserCmdCod1 c;
        c.server_time = static_cast<std::int32_t>(1000 + i);
        c.angles = {static_cast<std::int32_t>(i), 7, -static_cast<std::int32_t>(i)};
        c.buttons = static_cast<std::uint8_t>(i);
        return c;
    };
    // Empty, one, a few and a full batch: the ends and the middle of what a copy may have to
    // carry.
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5}, MOVE_BATCH_LIMIT}) {
        SCOPED_TRACE(count);
        batch.emplace();
        batch->delta_allowed = false;
        // Values from 100 on, unlike cmd(i) used below, so a usercmd left over from this batch
        // would be recognised.
        for (std::size_t i = 0; i < MOVE_BATCH_LIMIT; ++i) batch->usercmds.push_back(cmd(100 + i));
        batch.emplace();
        EXPECT_TRUE(batch->delta_allowed);
        EXPECT_TRUE(batch->usercmds.empty());
        for (std::size_t i = 0; i < count; ++i) batch->usercmds.push_back(cmd(i));
        std::optional<MoveBatchCod1> copy;
        copy.emplace();
        // The target is full as well, so the assignment has to shorten it: with a count of 1, 31
        // old usercmds must drop out of view.
        for (std::size_t i = 0; i < MOVE_BATCH_LIMIT; ++i) copy->usercmds.push_back(cmd(200 + i));
        copy = *batch;
        // Asserted before the loop, because an index past the count is an internal error.
        ASSERT_EQ(copy->usercmds.size(), count);
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(copy->usercmds[i].server_time, cmd(i).server_time);
            EXPECT_EQ(copy->usercmds[i].angles, cmd(i).angles);
            EXPECT_EQ(copy->usercmds[i].buttons, cmd(i).buttons);
        }
    }
}

// Every field of a decoded message, to compare two decodes.
std::string described(const DecodedClientMessageCod1& m) {
    std::string out = fmt::format("last {} {}", m.last_usercmd.server_time, m.last_usercmd.angles[0]);
    for (const ClientMessageOpCod1& op : m.ops) {
        if (const auto* command = std::get_if<ClientCommandOpCod1>(&op)) {
            // The debug format quotes and escapes the text, so control characters show up and a
            // text holding " | " cannot pass for another operation.
            out += fmt::format(" | command {} {:?}", command->sequence, command->text);
            continue;
        }
        const MoveBatchCod1& batch = std::get<MoveBatchCod1>(op);
        out += fmt::format(" | move {}", batch.delta_allowed);
        for (const brov::cod1::UserCmdCod1& c : batch.usercmds)
            out += fmt::format(" {}/{}/{}/{}/{}/{}", c.server_time, c.angles[0], c.angles[1], c.angles[2],
                               c.buttons, c.forward_move);
    }
    return out;
}

TEST(DecodeClientMessageCod1, IntoOneKeptRecordEqualsAFreshDecodeMessageAfterMessage) {
    ServerStateCod1 server = server_with_client();
    ClientSlotCod1& slot = *server.slots[0];
    slot.last_usercmd.server_time = 9000;
    const Header h{.message_acknowledge = 2};
    const std::uint32_t key = key_of(server, h);
    std::vector<std::int32_t> many;
    for (std::int32_t i = 0; i < 32; ++i) many.push_back(9100 + i);
    MessageWriter cut(key);
    cut.command(9, "cut").move({9500});
    std::vector<std::uint8_t> cut_bytes = cut.bytes();
    // The last two bytes belong to the usercmd, so the command in front has already been read when
    // the fault is met.
    cut_bytes.resize(cut_bytes.size() - 2);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> message;
    };
    // The order matters: the long message fills the record first, shorter ones must then show
    // nothing of it, and the cut message leaves a half-read record for the next one to replace.
    const Case cases[] = {
        {"long", MessageWriter(key)
                     .command(1, "first")
                     .move(many)
                     .command(2, "second")
                     .move(many, false)
                     .eof()
                     .bytes()},
        {"one move", MessageWriter(key).move({9300}).eof().bytes()},
        {"a move cut short", cut_bytes},
        {"one command", MessageWriter(key).command(3, "x").eof().bytes()},
        {"empty", MessageWriter(key).eof().bytes()},
        {"two moves", MessageWriter(key).move({9400, 9401}).move({9402}, false).eof().bytes()},
    };
    // Declared outside the loop, as its reuse from message to message is what is tested.
    DecodedClientMessageCod1 kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::NetchanPacket packet;
        packet.payload = net::huffman_encode_buffer(code(), c.message);
        packet.message_acknowledge = h.message_acknowledge;
        const std::optional<DecodedClientMessageCod1> fresh =
            decode_client_message_cod1(server, server.table.slots[0], slot, packet);
        // Both decodes start from the same slot, which they take as const, so the base usercmd
        // stays at 9000 for every case.
        ASSERT_EQ(decode_client_message_into_cod1(server, server.table.slots[0], slot, packet, kept), fresh.has_value());
        // After a failed decode there is nothing to compare: the fresh one gives none, while the
        // kept record holds what was read before the fault.
        if (fresh) {
            EXPECT_EQ(described(kept), described(*fresh));
        }
    }
}

// Datagram after datagram through the packet entry, a long one first: each
// runs its own operations alone, nothing of the one before.
TEST(ClientPacketCod1, ADatagramAfterALongerOneRunsOnlyItsOwnOperations) {
    ServerStateCod1 server = server_with_client();
    ClientSlotCod1& slot = *server.slots[0];
    std::int32_t sequence = 0;
    // Gives each header the next sequence; a header used twice would be taken for a repeat.
    const auto next = [&] { return Header{.sequence = ++sequence, .message_acknowledge = 2}; };
    std::vector<std::int32_t> expected;
    for (std::int32_t i = 0; i < 32; ++i) expected.push_back(10001 + i);
    Header h = next();
    send(server, h,
         MessageWriter(key_of(server, h))
             .command(1, "first word")
             .command(2, "second word")
             .move(expected)
             .eof());
    // Both commands arrive at the same server time, within the 800 ms of the flood rule. A command
    // refused by that rule still counts as run, so the number reaches 2.
    EXPECT_EQ(slot.last_client_command, 2);
    h = next();
    send(server, h, MessageWriter(key_of(server, h)).move({11000}).eof());
    expected.push_back(11000);
    EXPECT_EQ(queued_times(slot), expected);
    h = next();
    send(server, h, MessageWriter(key_of(server, h)).command(3, "third").eof());
    // A message without a move adds nothing, so the queue would grow here if the operations of an
    // earlier message were run again.
    EXPECT_EQ(queued_times(slot), expected);
    EXPECT_EQ(slot.last_client_command, 3);
    EXPECT_EQ(slot.last_usercmd.server_time, 11000);
    EXPECT_EQ(server.slot_counts.packet_count, 3u);
}

// The slot match as the plain rule states it: the first live slot, not a
// bot's, with the qport and the sender's IP.
std::optional<std::size_t> scanned_client(const ServerStateCod1& server, const platform::SocketAddress& from,
                                          std::uint16_t qport) {
    for (std::size_t i = 0; i < server.slots.size(); ++i) {
        const engine::ClientConn& conn = server.engine.clients[i];
        // The engine record stays in place for a free slot, so the slot itself has to be tested
        // too. same_ip leaves out the port.
        if (server.slots[i] && conn.qport == qport && !conn.bot && conn.remote.same_ip(from)) return i;
    }
    return std::nullopt;
}

// A connect as a client makes it, through the out-of-band entry: a
// challenge, then the connect with it; refusals are part of the run.
void connect_through_entry(ServerStateCod1& server, const platform::SocketAddress& from, std::uint16_t qport,
                           std::int64_t ms) {
    // Cleared first, so that the replies read below are those to this challenge request alone.
    server.outgoing.clear();
    cod1_hook_connectionless(server, testing::oob_datagram("getchallenge"), from, testing::at_ms(ms));
    const std::vector<std::string> replies = testing::reply_texts(server);
    // Without a challenge there is nothing to connect with; the step then leaves the slots as they
    // were.
    if (replies.size() != 1 || !replies[0].starts_with("challengeResponse ")) return;
    // "challengeResponse " is 18 characters long, so the challenge starts at offset 18.
    const std::string info = fmt::format("\\name\\player\\protocol\\1\\challenge\\{}\\qport\\{}",
                                         std::string_view(replies[0]).substr(18), qport);
    cod1_hook_connectionless(server, testing::connect_datagram(info), from, testing::at_ms(ms));
    server.outgoing.clear();
}

// Connects, reconnects from another port or qport, drops, timeouts, bots
// filling slots, bot flags set and cleared and ports moving, drawn from a
// few addresses and qports so that slots share keys and a reconnect
// changes a slot's qport in place; after every step the match answers as
// the plain scan does for every sender of the set.
TEST(ClientSlotMatchCod1, TheKeptKeysAnswerAsTheScanThroughConnectsDropsAndReconnects) {
    brov::testing::LogCapture log("client_slot_match.log", "error");
    const std::vector<platform::SocketAddress> senders = {
        testing::v4(203, 0, 113, 7), testing::v4(203, 0, 113, 7, 31000), testing::v4(203, 0, 113, 8),
        testing::v4(198, 51, 100, 1, 27960), test_client_address_cod1(1)};
    // 1000 and 1256 share the low byte the kept keys are grouped by.
    const std::vector<std::uint16_t> qports = {1000, 1256, 1001, 0};
    // Adds up occupied slots over all steps, so a slot held for ten steps counts ten times.
    std::size_t connected = 0;
    for (std::uint32_t seed = 1; seed <= 48; ++seed) {
        SCOPED_TRACE(seed);
        // Seeded by the run's number, so a failing seed and step, both in the trace, can be played
        // again exactly.
        std::mt19937 random(seed);
        auto draw = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        // Every fourth run is a large one with 70 slots; the others keep to 6, where slots are
        // soon taken again.
        ServerStateCod1 server = server_cod1(seed % 4 == 0 ? 64 : 6, 1);
        if (seed % 4 == 0) {
            // Past 64 slots the keys take a second word.
            server.slots.resize(70);
            // The slots, zombies, engine records and channels are parallel lists with one index,
            // so all four must be made longer together.
            server.zombies.resize(70);
            server.engine.clients.resize(70);
            server.table.slots.resize(70, new_client_net_cod1());
        }
        std::int64_t ms = 0;
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE(step);
            ms += 4000;
            server.server_time = static_cast<std::int32_t>(ms);
            // In a large run about half the draws go to slots 64 to 69, beyond the first 64-bit
            // word of keys.
            const std::size_t slot = seed % 4 == 0 && draw(2) == 0 ? 64 + draw(6) : draw(6);
            const platform::SocketAddress& from = senders[draw(senders.size())];
            switch (draw(8)) {
                case 0:
                case 1:
                    connect_through_entry(server, from, qports[draw(qports.size())], ms);
                    break;
                case 2:
                    place_client(server, slot, from, "placed", CS_ACTIVE, qports[draw(qports.size())]);
                    break;
                case 3:
                    // The drawn slot may be free, so this also tries a drop with no client to
                    // drop.
                    drop_client_cod1(server, slot, "EXE_DISCONNECTED");
                    break;
                case 4:
                    install_test_client_cod1(server.slots, server.engine.clients, server.table.slots, server.slots.size(), slot,
                                             1, "bot", 1, server.server_time);
                    break;
                case 5:
                    // Turning the flag on hides a live slot from the match and turning it off
                    // shows it again, with the address and qport unchanged.
                    if (server.slots[slot])
                        server.engine.clients[slot].bot = !server.engine.clients[slot].bot;
                    break;
                case 6:
                    // The match ignores the port, so this step must not change an answer.
                    if (server.slots[slot]) server.engine.clients[slot].remote.port = from.port;
                    break;
                case 7:
                    // Jumps 300 seconds ahead so that silent clients time out. The next step sets
                    // the time from ms again, so the jump does not add up.
                    server.server_time += 300000;
                    check_timeouts_cod1(server);
                    break;
            }
            for (std::size_t i = 0; i < server.slots.size(); ++i) connected += server.slots[i].has_value();
            // All 5 senders with all 4 qports, 20 lookups a step, so keys gone stale for another
            // slot than the drawn one are noticed too.
            for (const platform::SocketAddress& sender : senders) {
                for (const std::uint16_t qport : qports) {
                    ASSERT_EQ(find_client_slot_cod1(server, sender, qport), scanned_client(server, sender, qport))
                        << sender.text() << " qport " << qport;
                }
            }
        }
    }
    // The runs filled slots, so the matches had answers to find.
    EXPECT_GT(connected, 1000u);
}

// A datagram of a client that came back in a lower slot, which now shares
// its key with a later one, reaches the lower slot, and one whose slot was
// dropped reaches none.
TEST(ClientSlotMatchCod1, AReconnectAndADropBehindTheKeptKeysAreSeen) {
    ServerStateCod1 server = server_cod1(4, 1);
    place_client(server, 2, testing::PUBLIC_CLIENT, "later", CS_ACTIVE, QPORT);
    // This first lookup builds the kept keys, so the changes that follow happen behind a list that
    // already exists.
    EXPECT_EQ(find_client_slot_cod1(server, testing::PUBLIC_CLIENT, QPORT), 2u);
    // The same IP and qport as slot 2 with another port: both slots match now, and the lower index
    // wins.
    place_client(server, 1, testing::v4(203, 0, 113, 7, 31000), "earlier", CS_ACTIVE, QPORT);
    EXPECT_EQ(find_client_slot_cod1(server, testing::PUBLIC_CLIENT, QPORT), 1u);
    drop_client_cod1(server, 1, "EXE_DISCONNECTED");
    // Slot 2 was hidden and not lost: with slot 1 gone it answers again.
    EXPECT_EQ(find_client_slot_cod1(server, testing::PUBLIC_CLIENT, QPORT), 2u);
    drop_client_cod1(server, 2, "EXE_DISCONNECTED");
    EXPECT_EQ(find_client_slot_cod1(server, testing::PUBLIC_CLIENT, QPORT), std::nullopt);
}

// The usercmd key of texts drawn over and over from a pool larger than
// what is remembered against the plain hash of each text: texts of every
// length to past the 32 characters the hash reads, with zero bytes, that
// differ only in their middle, that agree in their first 32 characters,
// and the empty text.
TEST(ClientPacketCod1, TheUsercmdKeyOfARememberedCommandIsTheKeyOfItsText) {
    ServerStateCod1 server = server_with_client();
    std::mt19937 random(7301);
    std::vector<std::string> pool = {""};
    for (int i = 0; i < 300; ++i) {
        // Lengths from 0 to 40, so some texts run past the 32 characters that are hashed.
        std::string text(random() % 41, 'x');
        // About one character in five is any byte, zero included; the rest come from "abc", which
        // makes many texts look alike.
        for (char& c : text) c = static_cast<char>(random() % 5 == 0 ? random() % 256 : 'a' + random() % 3);
        pool.push_back(text);
        if (text.size() > 20) {
            std::string middle = text;
            // Flips the lowest bit of the middle character, so the length and both ends stay the
            // same. A lookup that compares just those would take one text for the other.
            middle[middle.size() / 2] = static_cast<char>(middle[middle.size() / 2] ^ 1);
            pool.push_back(middle);
        }
        // Shares its first 32 characters with its source and differs after them.
        if (text.size() > 32) pool.push_back(text.substr(0, 32) + "tail");
    }
    for (int round = 0; round < 6000; ++round) {
        SCOPED_TRACE(round);
        const std::string& text = pool[random() % pool.size()];
        // Beyond the ring's size on purpose: the same entry is reached through several
        // acknowledges, such as 5, 69 and 133.
        const auto reliable = static_cast<std::int32_t>(random() % 200);
        engine::ReliableCommandRing& ring = server.table.slots[0].ring;
        // Written straight into the entry, not pushed, so the text under an acknowledge changes
        // from round to round without the ring's usual bookkeeping.
        ring.slots[static_cast<std::size_t>(reliable) % ring.slots.size()] = text;
        net::NetchanPacket packet;
        packet.message_acknowledge = static_cast<std::int32_t>(random() % 1000);
        packet.reliable_acknowledge = reliable;
        ASSERT_EQ(usercmd_key_cod1(server, server.table.slots[0], packet),
                  server.info.checksum_feed ^ static_cast<std::uint32_t>(packet.message_acknowledge) ^
                      brov::cod1::hash_command_key(text))
            << text.size();
    }
}

}  // namespace
}  // namespace brov::hosts::cod1
