/*
 * Checks how one server frame becomes client datagrams. Most tests build a small server state,
 * send through SV_SendClientSnapshot_cod1 and decode what lands in server.outgoing; the others run
 * a rate, pacing, delta or archive helper over a table of cases. Decoding undoes the sending
 * steps: read_datagram takes off the header and key and Huffman-decodes, then a MsgReader walks
 * the commands, the snapshot and the end byte in order. Tests of whole frames keep the order
 * prepare_client_messages_cod1, one send per client, then archive_frame_cod1, which takes the
 * frame by move. The steps meet in the server: sequence, delta_message and command ring in
 * table.slots, sent frames in slots, and outgoing, which grows until a test clears it.
 */
#include "hosts/cod1/snapshots.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "cod1/net/snapshot_testing.h"
#include "game/cod1/snapshot_archive_testing.h"
#include "game/host/game_host.h"
#include "hosts/cod1/server_state.h"
#include "hosts/cod1/slots_testing.h"
#include "hosts/cod1/tick_cod1.h"
#include "engine/frame.h"
#include "testing/log_capture.h"
#include "net/huffman.h"

namespace brov::hosts::cod1 {
namespace {

using testing::place_client;
using testing::server_cod1;
using testing::v4;

// The next_snapshot_time the pacing test expects for a LAN client: the lowest 32-bit value, so no
// clock value lies before it and the client is never held back by pacing.
constexpr std::int32_t NEVER = std::numeric_limits<std::int32_t>::min();

// Loopback comes first and alone by default. The rate and pacing tests append a private address,
// so that a LAN client is judged against a host address other than loopback.
platform::LocalAddresses host_list(std::vector<platform::Ipv4Address> more = {}) {
    platform::LocalAddresses list{{127, 0, 0, 1}};
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

// The first dereference opens the pointer get_if gives, the second the shared pointer inside it.
// The server must therefore hold the shared_ptr alternative, since get_if gives null for another
// one. The reference is good only as long as the server keeps the code.
const net::HuffmanCode& code_of(const ServerStateCod1& server) {
    return **std::get_if<std::shared_ptr<const net::HuffmanCode>>(&server.engine.huffman);
}

// A server datagram of one message as the client reads it: its sequence,
// and the message after unscrambling (the tests' clients have sent no
// command, so the key text is empty) and Huffman decoding.
struct ReadMessage {
    // Starts at zero because read_datagram ORs the four header bytes into it one by one.
    std::uint32_t sequence = 0;
    std::vector<std::uint8_t> bytes;
};

// Needs at least the eight header bytes, and a net with the same challenge as the sending channel,
// because the key is derived from it. The tests pass the slot's own net, or one built with the
// same arguments as the sending channel.
ReadMessage read_datagram(const ServerStateCod1& server, const engine::ClientNet& net,
                          const std::vector<std::uint8_t>& datagram) {
    ReadMessage out;
    EXPECT_GE(datagram.size(), 8u);
    // The sequence is little-endian: bytes 9, 0, 0, 0 give 9, and bytes 0, 1, 0, 0 give 256.
    for (int i = 0; i < 4; ++i) out.sequence |= std::uint32_t{datagram[i]} << (8 * i);
    // Bytes 4 to 7 are passed over here. They hold the last client command, which is neither keyed
    // nor Huffman-coded; the transmit test at the end reads it straight from the datagram.
    std::vector<std::uint8_t> payload(datagram.begin() + 8, datagram.end());
    // Only the low byte of the xor is kept, and with no key text the same byte serves the whole
    // payload. Sequence 9 with a challenge of 5 would give 12. Unkeying has to come before Huffman
    // decoding, as the coded bits are what was keyed.
    const auto key = static_cast<std::uint8_t>(out.sequence ^ net.chan.challenge);
    for (std::uint8_t& b : payload) b ^= key;
    out.bytes = net::huffman_decode_buffer(code_of(server), payload);
    // The padding bits of the last coded byte may decode as one more byte.
    return out;
}

// A frame for ring entry `number`.
ClientFrameCod1 frame_numbered(std::uint32_t number) {
    // Only the number is set. That is enough for the ring and delta tests, which look up frames by
    // number and don't read their contents.
    ClientFrameCod1 frame;
    frame.message_num = number;
    return frame;
}

// A client that entered the world.
ClientSlotCod1& player(ServerStateCod1& server, std::size_t index, const platform::SocketAddress& address) {
    // The player record added here is what sets this client apart from one made by place_client
    // alone, which has a slot but no body in the world. The reference points into the server's own
    // slot, so changes a test makes through it are seen by the next send.
    ClientSlotCod1& slot = place_client(server, index, address);
    slot.player = new_player_cod1({0.0f, 0.0f, 0.0f}, 0.0f, {0, 0, 0});
    return slot;
}

// Makes a frame without the preparation step, for tests of a single message: teams, settings and
// entity states keep their defaults. The frame stores the address of the list, so the caller's
// list must outlive it; a temporary would leave the pointer dangling.
MessagesFrameCod1 frame_over(const platform::LocalAddresses& local) {
    MessagesFrameCod1 frame;
    frame.local = &local;
    return frame;
}

// Reads up to and including the zero byte, so the reader then stands on the next op. The overflow
// test is there for a text with no terminator: without it a reader at the end of its bytes could
// keep the loop going.
std::string read_text(net::MsgReader& r) {
    std::string text;
    for (std::uint8_t c; !r.overflowed() && (c = net::msg_read_byte(r)) != 0;) text.push_back(static_cast<char>(c));
    return text;
}

TEST(ClientMessageCod1, UnacknowledgedCommandsThenTheSnapshotThenTheEnd) {
    ServerStateCod1 server = server_cod1(4, 6);
    server.server_time = 4000;
    const platform::LocalAddresses local = host_list();
    ClientSlotCod1& slot = player(server, 1, testing::PUBLIC_CLIENT);
    engine::ClientConn& slot_conn = server.engine.clients[1];
    for (const char* text : {"x1", "x2", "x3"})
        ASSERT_EQ(queue_server_command_cod1(slot_conn, server.table.slots[1], text), QueueOutcome::Queued);
    // Command 1 counts as received, so of the three queued commands the message must repeat 2 and
    // 3, oldest first.
    server.table.slots[1].ring.acknowledge = 1;
    // An arbitrary number away from the start value, so the header, the frame ring and the ping
    // samples can each be seen to use the same 9.
    server.table.slots[1].chan.outgoing_sequence = 9;

    SV_SendClientSnapshot_cod1(server, 1, frame_over(local));
    ASSERT_EQ(server.outgoing.size(), 1u);
    EXPECT_EQ(server.outgoing[0].to, slot_conn.remote);
    // Tracks the newest command put into a message, whether or not the client has acknowledged it.
    EXPECT_EQ(server.table.slots[1].ring.last_sent, 3);
    const ReadMessage m = read_datagram(server, server.table.slots[1], server.outgoing[0].bytes);
    EXPECT_EQ(m.sequence, 9u);
    net::MsgReader r(m.bytes);
    // Each command is op byte 5, its 32-bit sequence and a zero-terminated text. The client can
    // tell repeated commands from new ones by the sequence.
    for (std::uint32_t sequence : {2u, 3u}) {
        EXPECT_EQ(net::msg_read_byte(r), 5);
        EXPECT_EQ(net::msg_read_long(r), sequence);
        EXPECT_EQ(read_text(r), sequence == 2 ? "x2" : "x3");
    }
    // The reader must use the field set of the protocol the server was built with. Another set
    // would split the bits into other fields and everything after would be misread.
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(6);
    const brov::cod1::SnapshotFrame snap = brov::cod1::testing::read_snapshot_cod1(r, set, nullptr, {});
    // The snapshot carries the game time and, without a delta base, delta 0.
    EXPECT_EQ(snap.server_time, 4000);
    EXPECT_EQ(snap.message_num, 0u);
    // The end byte follows directly on the snapshot, so reading an 8 here also shows that the
    // snapshot was read to its exact last byte.
    EXPECT_EQ(net::msg_read_byte(r), 8);
    EXPECT_FALSE(r.overflowed());

    // The frame is kept for later deltas under its number modulo the ring size, here 9 % 32 = 9.
    ASSERT_TRUE(slot.snapshot_frames[9]);
    EXPECT_EQ(slot.snapshot_frames[9]->message_num, 9u);
    EXPECT_EQ(server.table.slots[1].ping_samples[9].sent, 4000);
    // No acknowledgement has come yet. The -1 keeps that apart from an acknowledgement at time 0.
    EXPECT_EQ(server.table.slots[1].ping_samples[9].acknowledged, -1);
    EXPECT_EQ(server.table.slots[1].chan.outgoing_sequence, 10);
}

TEST(ClientMessageCod1, TheNextMessageDeltasAgainstTheAcknowledgedFrame) {
    ServerStateCod1 server = server_cod1(2, 22);
    const platform::LocalAddresses local = host_list();
    ClientSlotCod1& slot = player(server, 0, testing::PUBLIC_CLIENT);
    SV_SendClientSnapshot_cod1(server, 0, frame_over(local));
    // A new channel numbers its first message 1, so this acknowledges the message just sent and
    // offers frame 1 as the base for message 2.
    server.table.slots[0].delta_message = 1;
    server.outgoing.clear();
    SV_SendClientSnapshot_cod1(server, 0, frame_over(local));
    ASSERT_EQ(server.outgoing.size(), 1u);
    const ReadMessage m = read_datagram(server, server.table.slots[0], server.outgoing[0].bytes);
    net::MsgReader r(m.bytes);
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(22);
    // The delta can only be read over the same frame it was written against. The message itself
    // carries just the distance back, 2 - 1 = 1, not the number of the base.
    const brov::cod1::SnapshotFrame snap = brov::cod1::testing::read_snapshot_cod1(r, set, &*slot.snapshot_frames[1], {});
    EXPECT_EQ(snap.message_num, 1u);  // the delta number
    EXPECT_EQ(net::msg_read_byte(r), 8);
}

// A client's frames share one list of its objectives while they stay the
// same; a change makes a new list, which the client reads against the frame
// it acknowledged.
TEST(ClientMessageCod1, FramesShareTheObjectivesUntilTheyChange) {
    ServerStateCod1 server = server_cod1(2, 6);
    game::level::LevelState& state = testing::install_level(server, 6);
    game::script::Level& level = *server.level;
    gsc::vm::NotifyQueue notifies;
    gsc::vm::CallQueue calls;
    gsc::vm::ScriptCtx ctx(level.vm.atoms(), level.vm.heap(), notifies, calls, level.vm.level(), level.vm.game());
    // Without a client entity the slot would count as team 3, as the preparation tests show.
    ASSERT_TRUE(state.table().init_client_entity(ctx, 0, nullptr));
    using game::objective::ObjectiveState;
    // In order: state, position, icon, entity and team. Team 0 opens the objective to every
    // client, so the result doesn't hang on the client's team.
    state.objectives[0] = {ObjectiveState::Active, {1.0f, 2.0f, 3.0f}, 4, 5, 0};
    const platform::LocalAddresses local = host_list();
    ClientSlotCod1& slot = player(server, 0, testing::PUBLIC_CLIENT);
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(6);
    engine::ClientNet& net = server.table.slots[0];
    // Message `number`, acknowledging the one before, read against it.
    const auto send = [&](std::uint32_t number) {
        // Number and acknowledgement are forced rather than left to run on, so send(3) is written
        // as message 3 over frame 2 whatever was sent before.
        net.chan.outgoing_sequence = static_cast<std::int32_t>(number);
        net.delta_message = static_cast<std::int32_t>(number - 1);
        server.outgoing.clear();
        SV_SendClientSnapshot_cod1(server, 0, frame_over(local));
        EXPECT_EQ(server.outgoing.size(), 1u);
        const ReadMessage m = read_datagram(server, net, server.outgoing.at(0).bytes);
        net::MsgReader r(m.bytes);
        // The base sits one entry before the new message's, so storing the new frame leaves it in
        // place. It must be read after the send all the same, as the client would.
        const brov::cod1::SnapshotFrame& base = *slot.snapshot_frames[(number - 1) % FRAME_TIMES_COD1];
        return brov::cod1::testing::read_snapshot_cod1(r, set, &base, {}).ps.objectives;
    };
    // The first message has no acknowledged frame behind it and goes out whole; it only fills ring
    // entry 1 as the base for send(2).
    server.table.slots[0].chan.outgoing_sequence = 1;
    SV_SendClientSnapshot_cod1(server, 0, frame_over(local));
    ASSERT_TRUE(slot.snapshot_frames[1]);
    EXPECT_EQ(slot.snapshot_frames[1]->objectives()[0].state, 1u);
    // Positions travel as the bit pattern of the float, so the comparison is of bits and not of a
    // converted number.
    EXPECT_EQ(slot.snapshot_frames[1]->objectives()[0].fields[0], std::bit_cast<std::uint32_t>(1.0f));

    EXPECT_EQ(send(2), slot.snapshot_frames[1]->objectives());
    ASSERT_TRUE(slot.snapshot_frames[1]->shared_objectives);
    // Compares the pointers, not the contents: a second list with equal values would pass the
    // check before this one and fail here.
    EXPECT_EQ(slot.snapshot_frames[2]->shared_objectives, slot.snapshot_frames[1]->shared_objectives);

    state.objectives[0].position[0] = 7.0f;
    const net::Objectives moved = send(3);
    EXPECT_EQ(moved[0].fields[0], std::bit_cast<std::uint32_t>(7.0f));
    EXPECT_EQ(moved, slot.snapshot_frames[3]->objectives());
    // The change from 1 to 7 must go into a new list. Writing it into the shared one would also
    // alter frames 1 and 2, and a delta against frame 2 would then leave out a change the client
    // has not seen.
    EXPECT_NE(slot.snapshot_frames[3]->shared_objectives, slot.snapshot_frames[2]->shared_objectives);
    // The earlier frames still hold what they sent.
    EXPECT_EQ(slot.snapshot_frames[2]->objectives()[0].fields[0], std::bit_cast<std::uint32_t>(1.0f));
    // Nothing changed since message 3, so the client gets the moved objective from its base, and
    // the new list is shared from here on.
    EXPECT_EQ(send(4), moved);
    EXPECT_EQ(slot.snapshot_frames[4]->shared_objectives, slot.snapshot_frames[3]->shared_objectives);
}

// Each frame's snapshots carry the level's objectives as every client's team
// sees them, whichever field of which objective changed since the frame
// before, with the archive's views built between frames: an objective a
// client's team may see is sent whole, any other with state 0 over what the
// client last saw of it. A client that changes team sees the other team's
// set, and a client whose record starts again sees its own lists from
// zero. A frame where nothing changed shares the last frame's list.
TEST(ClientMessageCod1, EveryFrameCarriesEachClientsObjectivesAsItsTeamSeesThem) {
    ServerStateCod1 server = server_cod1(3, 6);
    game::level::LevelState& state = testing::install_level(server, 6);
    // Turns on the building of archive views in the level's client records. They are built from
    // the same client data between two frames, so a side effect of that on the next message would
    // show up here.
    state.clients.archive_states = true;
    game::script::Level& level = *server.level;
    gsc::vm::NotifyQueue notifies;
    gsc::vm::CallQueue calls;
    gsc::vm::ScriptCtx ctx(level.vm.atoms(), level.vm.heap(), notifies, calls, level.vm.level(), level.vm.game());
    game::entity::EntityTable& table = level.state->table();
    std::vector<game::entity::EntityHandle> entities;
    for (const std::size_t i : {0u, 1u, 2u}) {
        entities.push_back(*table.init_client_entity(ctx, static_cast<std::int32_t>(i), nullptr));
        // Being in the world is not enough for an archive view: the playing flag has to be set as
        // well.
        player(server, i, testing::PUBLIC_CLIENT).player->playing = true;
        // The clients share one address, so the qport is what differs between their connections.
        server.engine.clients[i].qport = static_cast<std::uint16_t>(2000 + i);
    }
    const auto set_team = [&](std::size_t client, std::string_view team) {
        const game::entity::EntityHandle h = entities[client];
        // Writes the script cell itself, as a script's assignment would, so the team numbers
        // checked below come from the server's own reading of the text.
        table.get(h.number, h.generation)->client_cells->at(game::entity::CLIENT_SESSIONTEAM) =
            gsc::Value::string(ctx.intern_exact(team));
    };
    set_team(0, "axis");
    set_team(1, "allies");
    set_team(2, "spectator");
    // The same teams as numbers: axis 1, allies 2, spectator 3. Whoever changes a cell through
    // set_team must change this list too, or the expectation drifts from the server.
    std::vector<std::uint32_t> teams = {1, 2, 3};
    using game::objective::Objective;
    using game::objective::ObjectiveState;
    // One objective for everyone, one for team 2 and one for team 1. On the first frame client 0
    // is thus to see objectives 0 and 2, client 1 objectives 0 and 1, and client 2 only objective
    // 0.
    state.objectives[0] = {ObjectiveState::Active, {1.0f, 2.0f, 3.0f}, 4, 5, 0};
    state.objectives[1] = {ObjectiveState::Current, {-8.0f, 0.0f, 9.0f}, 6, 7, 2};
    state.objectives[2] = {ObjectiveState::Invisible, {4.0f, 4.0f, 4.0f}, 1, 2, 1};

    // What each client has last seen of each objective, as it reads it.
    std::vector<net::Objectives> seen(3);
    // Updates the client's remembered list and returns a copy of it, so it has to run for each
    // client on each frame, also on those where nothing changes. A skipped frame would leave old
    // fields in later expectations.
    const auto expected = [&](std::size_t client) {
        net::Objectives& list = seen[client];
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Objective& o = state.objectives[i];
            if (o.state != ObjectiveState::Empty && (o.team == 0 || o.team == teams[client])) {
                list[i].state = static_cast<std::uint32_t>(o.state);
                list[i].fields = {std::bit_cast<std::uint32_t>(o.position[0]),
                                  std::bit_cast<std::uint32_t>(o.position[1]),
                                  std::bit_cast<std::uint32_t>(o.position[2]), o.icon, o.entity, o.team};
            } else {
                // Only the state is cleared. When objective 0 is deleted, the client still holds
                // its last fields, such as icon 9, under state 0, because the message doesn't send
                // the fields of a hidden objective.
                list[i].state = 0;
            }
        }
        return list;
    };
    struct Change {
        const char* what;
        std::function<void()> apply;
        // Whether every client's list stays the one it was last sent.
        bool none = false;
    };
    const std::vector<Change> changes = {
        {"first frame", [] {}},
        {"nothing", [] {}, true},
        {"a state", [&] { state.objectives[0].state = ObjectiveState::Current; }},
        {"a position", [&] { state.objectives[1].position[2] = 10.0f; }},
        {"an icon", [&] { state.objectives[0].icon = 9; }},
        {"an entity", [&] { state.objectives[1].entity = 12; }},
        {"an objective's team", [&] { state.objectives[2].team = 2; }},
        {"nothing again", [] {}, true},
        {"an objective given to no team", [&] { state.objectives[1].team = 0; }},
        {"a new objective", [&] { state.objectives[15] = {ObjectiveState::Active, {5.0f, 6.0f, 7.0f}, 2, 3, 1}; }},
        {"a deleted objective", [&] { state.objectives[0] = Objective{}; }},
        {"a client's team",
         [&] {
             // By now objective 1 is open to all, 2 belongs to team 2 and 15 to team 1. Moving
             // client 0 from axis to allies must hide 15 and show 2 in a single message.
             set_team(0, "allies");
             teams[0] = 2;
         }},
        {"a client's team back",
         [&] {
             set_team(0, "axis");
             teams[0] = 1;
         }},
        {"a record started again",
         [&] {
             *state.client_record(1) = game::host::ClientGameState{};
             // The model forgets along with the record. Hidden objectives then read as zero
             // fields, where before the reset they kept what the client last saw.
             seen[1] = {};
         }},
        {"the same value written", [&] { state.objectives[15].icon = 2; }, true},
    };
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(6);
    // Holding shared pointers keeps the earlier lists alive, so an equal pointer can't come from a
    // new list placed at a freed address.
    std::vector<std::shared_ptr<const net::Objectives>> last(3);
    std::uint32_t number = 0;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply();
        ++number;
        server.server_time += 50;
        // Runs after the change and once per server frame: the teams are read here and then serve
        // all three clients.
        MessagesFrameCod1 frame = prepare_client_messages_cod1(server, {}, {});
        ASSERT_EQ(frame.teams, (std::vector<std::int32_t>{static_cast<std::int32_t>(teams[0]),
                                                         static_cast<std::int32_t>(teams[1]), 3}));
        for (std::size_t c = 0; c < 3; ++c) {
            SCOPED_TRACE(c);
            engine::ClientNet& net = server.table.slots[c];
            ClientSlotCod1& slot = *server.slots[c];
            net.chan.outgoing_sequence = static_cast<std::int32_t>(number);
            // On the first frame this is 0 and ring entry 0 is empty, so there is no base; the
            // reader below gets none either.
            net.delta_message = static_cast<std::int32_t>(number - 1);
            server.outgoing.clear();
            SV_SendClientSnapshot_cod1(server, c, frame);
            ASSERT_EQ(server.outgoing.size(), 1u);
            const ReadMessage m = read_datagram(server, net, server.outgoing[0].bytes);
            net::MsgReader r(m.bytes);
            const std::optional<brov::cod1::SnapshotFrame>& base = slot.snapshot_frames[(number - 1) % FRAME_TIMES_COD1];
            const brov::cod1::SnapshotFrame read =
                brov::cod1::testing::read_snapshot_cod1(r, set, number > 1 ? &*base : nullptr, {});
            ASSERT_FALSE(r.overflowed());
            const net::Objectives want = expected(c);
            EXPECT_EQ(read.ps.objectives, want);
            const brov::cod1::SnapshotFrame& sent = *slot.snapshot_frames[number % FRAME_TIMES_COD1];
            EXPECT_EQ(sent.objectives(), want);
            // Equal contents were checked above. This demands the very same list, so an unchanged
            // frame costs no new one, even when a field was written again with its old value.
            if (change.none) {
                EXPECT_EQ(sent.shared_objectives, last[c]);
            }
            last[c] = sent.shared_objectives;
        }
        // Comes after the last send because the frame is moved from and can't serve another
        // client.
        archive_frame_cod1(server, std::move(frame));
    }
}

// Every client's frame of a server frame shares that frame's client states,
// and the ring keeps them as they were sent: over more frames than the ring
// holds, with names changing every few frames and clients acknowledging
// every frame, every third, or none, each message read against the frame
// its client last acknowledged gives the server frame's client states.
TEST(ClientMessageCod1, EachClientsDeltaOfTheSharedClientStatesReadsAsTheFramesStates) {
    ServerStateCod1 server = server_cod1(4, 6);
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(6);
    for (const std::size_t i : {0u, 1u, 2u, 3u}) {
        player(server, i, testing::PUBLIC_CLIENT);
        server.engine.clients[i].qport = static_cast<std::uint16_t>(1000 + i);
    }
    // What each client read, by message number, and how often it
    // acknowledges (0: never).
    std::vector<std::map<std::uint32_t, brov::cod1::SnapshotFrame>> read(4);
    const std::size_t ack_every[] = {1, 3, 0, 1};
    // Frames whose clients stood as the frame before left them, which take
    // that frame's list whole.
    const brov::cod1::NumberedWords* last_list = nullptr;
    std::size_t kept_whole = 0;
    // Three times round a ring of 32 entries, so each entry is overwritten at least once while
    // deltas are still being taken.
    for (std::uint32_t f = 0; f < 3 * FRAME_TIMES_COD1; ++f) {
        SCOPED_TRACE(f);
        // Frames 1, 5 and 9 rename clients 1, 2 and 0, and so on. Client 3 keeps its name, as its
        // part is to leave and return.
        if (f % 4 == 1) server.slots[f % 3]->name = "p" + std::to_string(f);
        // Client 3 is out of the world for frames 40 to 49 and gets no messages. Its last message
        // was number 40, so on its return message 41 is a delta against 40, though ten server
        // frames have passed.
        if (f == 40) server.slots[3]->player.reset();
        if (f == 50) server.slots[3]->player = new_player_cod1({0.0f, 0.0f, 0.0f}, 0.0f, {0, 0, 0});
        server.server_time += 50;
        MessagesFrameCod1 frame = prepare_client_messages_cod1(server, {}, {});
        ASSERT_TRUE(frame.entity_states);
        // A copy taken before any send, so a send that changed the shared list would no longer
        // match it.
        const brov::cod1::NumberedWords expected = *frame.entity_states->client_states;
        if (frame.entity_states->client_states.get() == last_list) ++kept_whole;
        last_list = frame.entity_states->client_states.get();
        for (std::size_t c = 0; c < 4; ++c) {
            SCOPED_TRACE(c);
            ClientSlotCod1& slot = *server.slots[c];
            if (!slot.player) continue;
            server.outgoing.clear();
            SV_SendClientSnapshot_cod1(server, c, frame);
            ASSERT_EQ(server.outgoing.size(), 1u);
            const ReadMessage m = read_datagram(server, server.table.slots[c], server.outgoing[0].bytes);
            // The client's frame names the frame's own list, with no count
            // of it beside the frame's.
            const std::optional<brov::cod1::SnapshotFrame>& entry =
                slot.snapshot_frames[m.sequence % FRAME_TIMES_COD1];
            ASSERT_TRUE(entry);
            // Compares addresses: the ring entry must point at the frame's list, not at an equal
            // copy.
            EXPECT_EQ(&entry->client_list(), frame.entity_states->client_states.get());
            EXPECT_FALSE(entry->shared_clients);
            net::MsgReader r(m.bytes);
            const std::uint32_t base = static_cast<std::uint32_t>(server.table.slots[c].delta_message);
            const auto held = read[c].find(base);
            // Before the first acknowledgement there is no base, and client 2 stays in that case
            // for the whole run. The positive check comes with the lookup because a negative
            // delta_message turns into a large unsigned number above.
            const bool delta = server.table.slots[c].delta_message > 0 && held != read[c].end();
            brov::cod1::SnapshotFrame snap =
                brov::cod1::testing::read_snapshot_cod1(r, set, delta ? &held->second : nullptr, {});
            ASSERT_FALSE(r.overflowed());
            // Client 1 acknowledges after frames 0, 3, 6 and so on. Its message 4 is therefore
            // still written against message 1 and carries 3; only message 5 uses 4 as its base.
            EXPECT_EQ(snap.message_num, delta ? m.sequence - base : 0u);
            ASSERT_EQ(snap.clients.size(), expected.size());
            for (const auto& [number, words] : expected) {
                ASSERT_TRUE(snap.clients.contains(number)) << number;
                EXPECT_EQ(snap.clients.at(number), words.words()) << number;
            }
            // Stored before the acknowledgement below, so each number the server may use as a base
            // is one this client has decoded.
            read[c][m.sequence] = std::move(snap);
            if (ack_every[c] != 0 && f % ack_every[c] == 0)
                server.table.slots[c].delta_message = static_cast<std::int32_t>(m.sequence);
        }
        archive_frame_cod1(server, std::move(frame));
    }
    // Of the 96 frames 24 rename a client and a few more differ for other reasons, which leaves
    // around seventy that can take over the last list. The bound is loose on purpose and only
    // shows that sharing does happen.
    EXPECT_GT(kept_whole, 20u);
}

// Four clients who see the same players (no map: every state passes) name
// one list of the frame's states in their frames, each passing over its own
// player (a client with no entity of its number names the same list
// whole); each message, delta-coded against what the client acknowledged,
// reads as the frame's states less the client's own.
TEST(ClientMessageCod1, ClientsOfOneCrowdNameOneListLessTheirOwnEntity) {
    ServerStateCod1 server = server_cod1(4, 6);
    const net::Cod1NetfieldSet& set = *net::cod1_netfield_set(6);
    for (const std::size_t i : {0u, 1u, 2u, 3u}) {
        player(server, i, testing::PUBLIC_CLIENT);
        server.engine.clients[i].qport = static_cast<std::uint16_t>(1000 + i);
    }
    std::vector<std::map<std::uint32_t, brov::cod1::SnapshotFrame>> read(4);
    // A fixed seed makes the movements the same on each run, so a failure can be repeated.
    std::mt19937 rng(4711);
    for (std::uint32_t f = 0; f < 2 * FRAME_TIMES_COD1; ++f) {
        SCOPED_TRACE(f);
        server.server_time += 50;
        MessagesFrameCod1 frame = prepare_client_messages_cod1(server, {}, {});
        // The players and a level entity, each moving now and then; from
        // frame 10 on, player 2 is broadcast, and from frame 20 on, the
        // entity numbered as client 3 is gone, so that client sees the
        // crowd's list less nothing.
        auto states = std::make_shared<FrameEntityStates>();
        // Numbers 0 to 3 are the clients' own entities, which each client must not be sent; 40
        // belongs to no client and goes to all four.
        for (const std::uint32_t n : {0u, 1u, 2u, 3u, 40u}) {
            if (n == 3 && f >= 20) continue;
            std::vector<std::uint32_t> words(set.entity.size(), 0);
            // The random divisor makes an entity stay, jump or fall back between frames. At frame
            // 9 entity 0 gets 9, 4 or 3, so deltas meet both equal and differing words.
            words[0] = f / (1 + rng() % 3) + n;
            words[1] = n;
            auto shared = std::make_shared<const std::vector<std::uint32_t>>(std::move(words));
            FrameEntityState state{n, shared, shared};
            if (n == 2 && f >= 10) {
                // Broadcast states live in a group of their own, apart from those that pass
                // through visibility. The crowd's list has to join both, and a client's own entity
                // must be left out whichever group holds it, as with client 2 here.
                states->always.insert_or_assign(n, state);
            } else {
                states->culled.insert_or_assign(n, state);
            }
        }
        // Replaces the prepared states after preparation and before the first send, so all four
        // clients see exactly this set.
        frame.entity_states = states;
        const void* first_crowd = nullptr;
        for (std::size_t c = 0; c < 4; ++c) {
            SCOPED_TRACE(c);
            ClientSlotCod1& slot = *server.slots[c];
            server.outgoing.clear();
            SV_SendClientSnapshot_cod1(server, c, frame);
            ASSERT_EQ(server.outgoing.size(), 1u);
            const ReadMessage m = read_datagram(server, server.table.slots[c], server.outgoing[0].bytes);
            const std::optional<brov::cod1::SnapshotFrame>& entry = slot.snapshot_frames[m.sequence % FRAME_TIMES_COD1];
            ASSERT_TRUE(entry);
            ASSERT_FALSE(entry->crowd.empty());
            // A frame names its entities in one way only: with a crowd's list in use, the two
            // other holders stay empty.
            EXPECT_TRUE(entry->lent_entities.empty());
            EXPECT_TRUE(entry->entities.empty());
            const bool own_there = c != 3 || f < 20;
            if (own_there) {
                // The hole is the index of the entity this client passes over. It has to lie
                // inside the list and point at the client's own number; an index at the end would
                // hide nothing.
                ASSERT_LT(entry->crowd_hole, entry->crowd.size());
                EXPECT_EQ(entry->crowd[entry->crowd_hole].number, c);
                if (first_crowd == nullptr) first_crowd = entry->crowd.data();
                // The same storage for each client, not just equal contents: one list is built and
                // only the hole differs.
                EXPECT_EQ(entry->crowd.data(), first_crowd);
            } else {
                // Its view is the crowd's list as it stands.
                EXPECT_EQ(entry->crowd_hole, entry->crowd.size());
                EXPECT_EQ(entry->crowd.data(), first_crowd);
            }
            net::MsgReader r(m.bytes);
            const std::uint32_t base = static_cast<std::uint32_t>(server.table.slots[c].delta_message);
            const auto held = read[c].find(base);
            const bool delta = server.table.slots[c].delta_message > 0 && held != read[c].end();
            brov::cod1::SnapshotFrame snap =
                brov::cod1::testing::read_snapshot_cod1(r, set, delta ? &held->second : nullptr, {});
            ASSERT_FALSE(r.overflowed());
            std::map<std::uint32_t, std::vector<std::uint32_t>> expected;
            for (const FrameStateMap* group : {&states->culled, &states->always}) {
                for (const auto& [n, state] : *group) {
                    // Joins both groups less the client's own entity. At frame 5 client 1 is to
                    // read entities 0, 2, 3 and 40.
                    if (n != c) expected[n] = *state.converted;
                }
            }
            ASSERT_EQ(snap.entities.size(), expected.size());
            for (const auto& [n, words] : expected) {
                ASSERT_TRUE(snap.entities.contains(n)) << n;
                EXPECT_EQ(snap.entities.at(n), words) << n;
            }
            read[c][m.sequence] = std::move(snap);
            // Client 0 acknowledges each frame, client 3 each fourth. The clients thus share one
            // list while their deltas start from different bases.
            if (f % (c + 1) == 0) server.table.slots[c].delta_message = static_cast<std::int32_t>(m.sequence);
        }
        archive_frame_cod1(server, std::move(frame));
    }
}

TEST(ClientMessageCod1, AClientNotInTheWorldGetsTheEndByteAlone) {
    ServerStateCod1 server = server_cod1(2, 1);
    server.server_time = 700;
    // The server time is the sum of the base and the game time, here 300 + 700 = 1000, and that
    // sum is what the message times below are counted in.
    server.time_base = 300;
    const platform::LocalAddresses local = host_list();
    ClientSlotCod1& slot = place_client(server, 0, testing::PUBLIC_CLIENT, "p", CS_PRIMED);
    engine::ClientConn& slot_conn = server.engine.clients[0];
    // Queued but not to be sent yet: last_sent stays 0 below, so the command is still waiting when
    // the client enters the world.
    ASSERT_EQ(queue_server_command_cod1(slot_conn, server.table.slots[0], "print x"), QueueOutcome::Queued);
    SV_SendClientSnapshot_cod1(server, 0, frame_over(local));
    ASSERT_EQ(server.outgoing.size(), 1u);
    EXPECT_EQ(read_datagram(server, server.table.slots[0], server.outgoing[0].bytes).bytes.at(0), 8);
    EXPECT_EQ(server.table.slots[0].ring.last_sent, 0);
    // No snapshot was written, so no frame may be stored; a later delta would otherwise be taken
    // from a frame the client never got.
    EXPECT_FALSE(slot.snapshot_frames[1]);
    // Message times keep the server time; a client not yet active waits a second.
    EXPECT_EQ(server.table.slots[0].ping_samples[1].sent, 1000);
    EXPECT_EQ(server.table.slots[0].next_snapshot_time, 2000);
}

TEST(ClientMessageCod1, FreeSlotsGetNothingAndASlotPastTheTableIsAnInternalError) {
    ServerStateCod1 server = server_cod1(2, 1);
    const platform::LocalAddresses local = host_list();
    SV_SendClientSnapshot_cod1(server, 1, frame_over(local));
    EXPECT_TRUE(server.outgoing.empty());
    EXPECT_THROW(SV_SendClientSnapshot_cod1(server, 2, frame_over(local)), InternalError);
}

TEST(ClientMessageCod1, UnderATimescaleTheSnapshotKeepsTheGameTimeAndPacingTheServerTime) {
    ServerStateCod1 server = server_cod1(2, 6);
    server.server_time = 2525;  // the game time, half the server time's pace
    // Base and game time add up to 5050. The two are equal here, so a mix-up shows at once: the
    // snapshot must say 2525 and the pacing 5050.
    server.time_base = 2525;
    const platform::LocalAddresses local = host_list();
    player(server, 0, testing::PUBLIC_CLIENT);
    SV_SendClientSnapshot_cod1(server, 0, frame_over(local));
    const ReadMessage m = read_datagram(server, server.table.slots[0], server.outgoing.at(0).bytes);
    net::MsgReader r(m.bytes);
    EXPECT_EQ(brov::cod1::testing::read_snapshot_cod1(r, *net::cod1_netfield_set(6), nullptr, {}).server_time, 2525);
    EXPECT_EQ(server.table.slots[0].ping_samples[1].sent, 5050);
    // The default interval of 50 ms counts from the server time: 5050 + 50 = 5100.
    EXPECT_EQ(server.table.slots[0].next_snapshot_time, 5100);
    EXPECT_FALSE(snapshot_due_cod1(server, 0));
    // Each half moves by 25, so the server time reaches 5100 exactly. A message is due at its time
    // and not only after it.
    server.time_base += 25;
    server.server_time += 25;
    EXPECT_TRUE(snapshot_due_cod1(server, 0));
}

TEST(ClientMessageCod1, TheTraceLineTellsTheMessage) {
    // Has to be in place before the first send, since the text is read back from this capture.
    brov::testing::LogCapture log("snapshots_trace.log", "info");
    ServerStateCod1 server = server_cod1(2, 1);
    server.settings.trace = true;
    server.server_time = 4000;
    const platform::LocalAddresses local = host_list();
    ClientSlotCod1& slot = player(server, 0, testing::PUBLIC_CLIENT);
    // The lead in the line is the game time less the command time: 4000 - 3950 = 50.
    slot.command_time = {3950, 3950};
    // With nothing acknowledged, "behind" equals the message number: 1 on the first line and 2 on
    // the second.
    slot.message_acknowledge = 0;
    MessagesFrameCod1 frame = frame_over(local);
    // Holds whether the wall time is known, the wall time and the number of frames. 49.96 is
    // printed with one decimal, as 50.0.
    frame.tick = TickRecordCod1{true, 49.96f, 2};
    ThinkResultCod1 think;
    think.usercmds_run = 3;
    frame.think_results = {think};
    SV_SendClientSnapshot_cod1(server, 0, frame);
    // Gives the second message a base one message back, so its line says d1 where the first says
    // uncompressed.
    server.table.slots[0].delta_message = 1;
    // An unknown wall time prints as a dash even though the old value is still in the record.
    frame.tick.wall_known = false;
    // The think result had no packets on the first send, which prints as a dash for the span; with
    // both ends set it prints as 17..19.
    frame.think_results[0].first_packet = 17;
    frame.think_results[0].last_packet = 19;
    SV_SendClientSnapshot_cod1(server, 0, frame);
    const std::string text = log.text();
    EXPECT_NE(text.find("brov_server::server::snapshots] trace c0 msg 1 wall 50.0 frames 2 sv 4000 ct 3950 lead 50 cmds 3 "
                        "span - queued 0 ack 0 behind 1 uncompressed "),
              std::string::npos)
        << text;
    // The player summary closes the line of a client with a player record.
    EXPECT_NE(text.find(" B z 0.00 vz 0.0 ground "), std::string::npos) << text;
    EXPECT_NE(text.find("trace c0 msg 2 wall - frames 2 sv 4000 ct 3950 lead 50 cmds 3 span 17..19 queued 0 ack 0 behind 2 d1 "),
              std::string::npos)
        << text;
}

TEST(ClientMessageCod1, TheTickSendsEveryDueClientThatIsNoBot) {
    ServerStateCod1 server = server_cod1(4, 1);
    server.no_level = false;
    player(server, 0, testing::PUBLIC_CLIENT);
    // Has no player record but still counts as due: it gets the end byte alone, which keeps its
    // connection served while it waits.
    place_client(server, 1, v4(203, 0, 113, 8), "waiting", CS_PRIMED);
    player(server, 2, v4(203, 0, 113, 9));
    server.engine.clients[2].bot = true;
    player(server, 3, v4(203, 0, 113, 10));
    // Lies far ahead of the clock, so this client differs from client 0 only in not being due yet.
    server.table.slots[3].next_snapshot_time = 10000;
    engine::server_frame(server, 1);
    ASSERT_EQ(server.outgoing.size(), 2u);
    EXPECT_EQ(server.outgoing[0].to, server.engine.clients[0].remote);
    EXPECT_EQ(server.outgoing[1].to, server.engine.clients[1].remote);
    EXPECT_TRUE(server.slots[0]->snapshot_frames[1]);
    // A client that was passed over uses up no message number.
    EXPECT_EQ(server.table.slots[3].chan.outgoing_sequence, 1);
}

TEST(ClientMessageCod1, TheLastWordsBeforeAShutdownGoOutAsMessages) {
    ServerStateCod1 server = server_cod1(2, 1);
    player(server, 0, testing::PUBLIC_CLIENT);
    final_message_cod1(server, "EXE_SERVERQUIT");
    // One client but two datagrams: the closing commands are queued and sent in two rounds, so
    // that one lost datagram doesn't lose them.
    ASSERT_EQ(server.outgoing.size(), 2u);
    // The second round's datagram repeats the first round's commands, as none was acknowledged in
    // between. Hence the pair of texts shows up twice in this one message.
    const ReadMessage m = read_datagram(server, server.table.slots[0], server.outgoing[1].bytes);
    net::MsgReader r(m.bytes);
    std::vector<std::string> texts;
    // Stops at the first op other than 5, which is consumed by the test. The overflow check ends
    // the loop on a message that is cut short.
    while (!r.overflowed() && net::msg_read_byte(r) == 5) {
        (void)net::msg_read_long(r);
        texts.push_back(read_text(r));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"e \"EXE_SERVERQUIT\"", "w", "e \"EXE_SERVERQUIT\"", "w"}));
}

TEST(DeltaFrameCod1, OnlyAFrameOfTheAskedMessageWithinReach) {
    struct Case {
        const char* name;
        std::int32_t delta_message;
        std::uint32_t stored;  // the message number held in the delta's ring entry; 0: empty
        std::uint32_t message;
        bool delta;
    };
    // A base needs two things: a ring entry with exactly the asked number, and a distance within
    // reach. 300 - 45 = 255 still passes, while 360 - 60 = 300 does not, though its entry matches.
    // Numbers 90 and 122 share entry 26, so asking for 90 finds 122 and gets no base.
    const Case cases[] = {
        {"one behind", 99, 99, 100, true},
        {"255 behind", 45, 45, 300, true},
        {"300 behind", 60, 60, 360, false},
        {"ahead", 101, 101, 100, false},
        {"the message itself", 100, 100, 100, false},
        {"no delta message", -1, 99, 100, false},
        {"entry overwritten by a newer message", 90, 122, 124, false},
        {"entry empty", 90, 0, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::ClientConn slot_conn = new_client_conn_cod1();
        ClientSlotCod1 slot;
        engine::ClientNet slot_net = new_client_net_cod1();
        slot_net.delta_message = c.delta_message;
        // Stores under the case's own number, so the entry it lands in is picked by the code and
        // not by the table.
        if (c.stored != 0) store_client_frame(slot, frame_numbered(c.stored));
        const ClientFrameCod1* delta = delta_frame_cod1(slot_net, slot, c.message);
        EXPECT_EQ(delta != nullptr, c.delta);
        if (delta) {
            EXPECT_EQ(delta->message_num, static_cast<std::uint32_t>(c.delta_message));
        }
    }
}

TEST(StoreClientFrame, ReplacesTheEntryOfItsNumberModulo32) {
    engine::ClientConn slot_conn = new_client_conn_cod1();
    ClientSlotCod1 slot;
    store_client_frame(slot, frame_numbered(5));
    // 37 % 32 = 5, so this lands in the entry of frame 5. Nothing tells the two apart but
    // message_num, which is why a lookup has to compare it.
    store_client_frame(slot, frame_numbered(37));
    ASSERT_TRUE(slot.snapshot_frames[5]);
    EXPECT_EQ(slot.snapshot_frames[5]->message_num, 37u);
}

TEST(MessageRateCod1, LanRulesUserinfoAndTheCap) {
    const platform::LocalAddresses local = host_list({{192, 168, 7, 2}});
    struct Case {
        const char* name;
        platform::SocketAddress address;
        const char* userinfo;
        std::int32_t dedicated;
        std::int32_t max_rate;
        // Sets pseudo_port on the slot, which takes the LAN rule away from a client whose address
        // alone would earn it.
        bool tagged;
        std::int32_t rate;
    };
    const platform::SocketAddress lan = v4(192, 168, 1, 5);
    const platform::SocketAddress far = testing::PUBLIC_CLIENT;
    // The LAN rate of 99999 wins over the userinfo, except under dedicated 2 or with a tag.
    // Elsewhere a missing or empty rate gives 5000, and any other is held between 1000 and 90000;
    // text without digits reads as 0 and so becomes 1000. The server's cap comes last, applies to
    // LAN clients too, and is itself raised to at least 1000; 0 means no cap.
    const Case cases[] = {
        {"lan", lan, "\\rate\\3000", 1, 0, false, 99999},
        {"lan under dedicated 2", lan, "\\rate\\3000", 2, 0, false, 3000},
        {"lan with a local-endpoint tag", lan, "", 1, 0, true, 5000},
        {"no rate", far, "", 0, 0, false, 5000},
        {"empty rate", far, "\\rate\\", 0, 0, false, 5000},
        {"rate 1000", far, "\\rate\\1000", 0, 0, false, 1000},
        {"rate 200", far, "\\rate\\200", 0, 0, false, 1000},
        {"rate without digits", far, "\\rate\\fast", 0, 0, false, 1000},
        {"rate 90001", far, "\\rate\\90001", 0, 0, false, 90000},
        {"capped", far, "\\rate\\25000", 0, 3000, false, 3000},
        {"cap below 1000", far, "\\rate\\25000", 0, 200, false, 1000},
        {"cap above", far, "\\rate\\2500", 0, 3000, false, 2500},
        {"lan capped", lan, "", 0, 4000, false, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::ClientConn slot_conn;
        engine::ClientNet slot_net;
        ClientSlotCod1 slot = init_client_slot_cod1(slot_conn, slot_net, c.address, 1, 2, c.userinfo, {});
        if (c.tagged) slot.pseudo_port = 3;
        EXPECT_EQ(message_rate_cod1(slot_conn, slot, c.dedicated, c.max_rate, local), c.rate);
    }
}

TEST(PaceClientMessageCod1, IntervalRateDelayAndTheSlowStart) {
    const platform::LocalAddresses local = host_list({{192, 168, 7, 2}});
    struct Case {
        const char* name;
        platform::SocketAddress address;
        // Sets the interval by snaps, held between 1 and 30 a second: 0 and -4 give 1000 ms, 100
        // gives 1000 / 30 = 33 ms, and no entry gives 50 ms.
        const char* userinfo;
        engine::ConnState state;
        bool downloading;
        std::int32_t rate;
        // Counts for at most 1500 in the delay, as the rest goes out later in fragments that are
        // paced by themselves.
        std::size_t bytes;
        std::int32_t next;  // after t = 10000
        bool delayed;
    };
    const platform::SocketAddress far = testing::PUBLIC_CLIENT;
    // The next time is the later of interval and rate delay, (bytes * 1000 + 48000) / rate in
    // whole milliseconds. 100 bytes at 25000 take 5 ms, so the 50 ms interval decides; 3000 bytes
    // count as 1500 and take 61 ms, which marks the client as rate-delayed. A client that is not
    // active waits 1000 ms unless it is downloading.
    const Case cases[] = {
        {"interval", far, "", CS_ACTIVE, false, 25000, 100, 10050, false},
        {"rate-delayed", far, "", CS_ACTIVE, false, 25000, 3000, 10061, true},
        {"snaps 0", far, "\\snaps\\0", CS_ACTIVE, false, 90000, 100, 11000, false},
        {"snaps -4", far, "\\snaps\\-4", CS_ACTIVE, false, 90000, 100, 11000, false},
        {"snaps 100", far, "\\snaps\\100", CS_ACTIVE, false, 90000, 100, 10033, false},
        {"not active", far, "", CS_PRIMED, false, 25000, 100, 11000, false},
        {"not active but downloading", far, "", CS_CONNECTED, true, 25000, 100, 10050, false},
        {"lan", v4(192, 168, 1, 5), "", CS_PRIMED, false, 1000, 3000, NEVER, true},
        {"rate 0 counts as 1", far, "", CS_ACTIVE, false, 0, 0, 10000 + 48000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::ClientConn slot_conn;
        engine::ClientNet slot_net;
        ClientSlotCod1 slot = init_client_slot_cod1(slot_conn, slot_net, c.address, 1, 2, c.userinfo, {});
        slot_conn.state = c.state;
        // An open download is enough by itself: the slot needs no further field for the faster
        // interval.
        if (c.downloading) slot.download.emplace();
        pace_client_message_cod1(slot_conn, slot_net, slot, 10000, c.rate, c.bytes, local);
        EXPECT_EQ(slot_net.next_snapshot_time, c.next);
        EXPECT_EQ(slot_net.rate_delayed, c.delayed);
    }
}

TEST(SplitFirstDatagram, KeepsTheRestAsFragmentsInPlaceOfWhatWasPending) {
    engine::ClientConn slot_conn = new_client_conn_cod1();
    engine::FragmentQueue fragments;
    // A leftover of an earlier message. It must vanish, or the client would be sent a fragment of
    // a message that has been replaced.
    fragments.push_back({9, 9});
    std::optional<std::vector<std::uint8_t>> first = split_first_datagram(fragments, {{1}, {2}, {3}});
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, std::vector<std::uint8_t>{1});
    EXPECT_EQ(std::vector<std::vector<std::uint8_t>>(fragments.begin(), fragments.end()),
              (std::vector<std::vector<std::uint8_t>>{{2}, {3}}));
    // An empty list gives no first datagram, yet it still clears the queue, so the old fragments 2
    // and 3 don't outlive the call.
    EXPECT_FALSE(split_first_datagram(fragments, {}));
    EXPECT_TRUE(fragments.empty());
}

TEST(ClientMessageCod1, ALargeMessageGoesOutOneFragmentPerDueFrame) {
    ServerStateCod1 server = server_cod1(2, 6);
    server.server_time = 1000;
    const platform::LocalAddresses local = host_list();
    ClientSlotCod1& slot = player(server, 0, testing::PUBLIC_CLIENT);
    engine::ClientConn& slot_conn = server.engine.clients[0];
    // Appended to the userinfo already there, so the other settings stay; the rate of 25000 is the
    // divisor in the times below.
    set_client_userinfo_cod1(slot_conn, server.table.slots[0], slot, slot_conn.userinfo + "\\rate\\25000");
    std::mt19937 rng(11);
    for (int k = 0; k < 3; ++k) {
        std::string text = "x ";
        // Random characters gain little from Huffman coding, so three texts of about 900 bytes
        // stay too large for two datagrams.
        for (int i = 0; i < 900; ++i) text.push_back(static_cast<char>('!' + rng() % 90));
        ASSERT_NE(queue_server_command_cod1(slot_conn, server.table.slots[0], text), QueueOutcome::Overflow);
    }
    SV_SendClientSnapshot_cod1(server, 0, frame_over(local));
    ASSERT_EQ(server.outgoing.size(), 1u);
    ASSERT_EQ(server.table.slots[0].pending_fragments.size(), 2u);
    EXPECT_TRUE(server.table.slots[0].rate_delayed);
    // More than 1500 bytes remain, so 1500 are counted: 1548000 / 25000 = 61, which gives 1061.
    EXPECT_EQ(server.table.slots[0].next_snapshot_time, 1000 + (1500 * 1000 + 48000) / 25000);

    // Each fragment is paced from what remains of the message.
    const std::size_t last = std::prev(server.table.slots[0].pending_fragments.end())->size();
    // Past 1061, so the next fragment is due. Fragments wait for the same time as whole messages
    // do.
    server.server_time = 1100;
    ASSERT_TRUE(snapshot_due_cod1(server, 0));
    ASSERT_TRUE(send_pending_fragment_cod1(server, 0));
    EXPECT_EQ(server.table.slots[0].next_snapshot_time, 1100 + (1500 * 1000 + 48000) / 25000);
    server.server_time = 1200;
    ASSERT_TRUE(send_pending_fragment_cod1(server, 0));
    EXPECT_EQ(server.table.slots[0].next_snapshot_time,
              static_cast<std::int32_t>(1200 + (std::min<std::size_t>(last, 1500) * 1000 + 48000) / 25000));
    // With the queue empty the call sends nothing and says so, which tells the caller to build a
    // new message instead.
    EXPECT_FALSE(send_pending_fragment_cod1(server, 0));

    // A new message drops what was left of the last one.
    SV_SendClientSnapshot_cod1(server, 0, frame_over(local));
    ASSERT_EQ(server.table.slots[0].pending_fragments.size(), 2u);
    // Acknowledging everything leaves no commands to repeat. The next message fits one datagram,
    // so the two fragments still pending can only disappear by being dropped.
    server.table.slots[0].ring.acknowledge = server.table.slots[0].ring.sequence;
    SV_SendClientSnapshot_cod1(server, 0, frame_over(local));
    EXPECT_TRUE(server.table.slots[0].pending_fragments.empty());
}

// Byte lists already sent serve the next messages' datagrams and fragments;
// whatever they held before must not reach the wire. The same messages sent
// with and without such lists, a long one, a short one and a long one again,
// give the same bytes.
TEST(ClientMessageCod1, KeptByteListsCarryNothingIntoTheNextMessage) {
    // Each run starts from a new server and the same seed, so the spare lists are the only
    // difference between the two results.
    const auto sent_bytes = [](bool stale_lists) {
        ServerStateCod1 server = server_cod1(2, 6);
        server.server_time = 1000;
        const platform::LocalAddresses local = host_list();
        ClientSlotCod1& slot = player(server, 0, testing::PUBLIC_CLIENT);
        engine::ClientConn& slot_conn = server.engine.clients[0];
        set_client_userinfo_cod1(slot_conn, server.table.slots[0], slot, slot_conn.userinfo + "\\rate\\25000");
        if (stale_lists) {
            // Full-length lists with a recognisable filler: a buffer that is reused without being
            // cut to its new length would carry 0xEE bytes into the datagram.
            for (int i = 0; i < 8; ++i) server.spare_bytes.emplace_back(1400, std::uint8_t{0xEE});
        }
        std::vector<std::vector<std::uint8_t>> sent;
        const auto send = [&] {
            SV_SendClientSnapshot_cod1(server, 0, frame_over(local));
            for (engine::OutgoingPacket& p : server.outgoing) sent.push_back(p.bytes);
            // Pending fragments are recorded as well, because they too are written into reused
            // lists.
            for (const std::vector<std::uint8_t>& f : server.table.slots[0].pending_fragments) sent.push_back(f);
            // What the sender does with sent lists, their old bytes left in.
            for (engine::OutgoingPacket& p : server.outgoing) {
                // Moved only after the bytes were copied above. The list goes back with its
                // contents, so the next message meets real leftovers as well as filler.
                if (stale_lists) server.spare_bytes.push_back(std::move(p.bytes));
            }
            server.outgoing.clear();
            // Each message is looked at alone; fragments left here would only be dropped by the
            // next send.
            server.table.slots[0].pending_fragments.clear();
        };
        std::mt19937 rng(5);
        const auto queue_long = [&] {
            for (int k = 0; k < 3; ++k) {
                std::string text = "x ";
                for (int i = 0; i < 900; ++i) text.push_back(static_cast<char>('!' + rng() % 90));
                EXPECT_NE(queue_server_command_cod1(slot_conn, server.table.slots[0], text), QueueOutcome::Overflow);
            }
        };
        queue_long();
        send();
        // Empties the command window, so the next message is short. A short message written into a
        // list that held a long one is where old bytes would most easily stay at the end.
        server.table.slots[0].ring.acknowledge = server.table.slots[0].ring.sequence;
        send();
        server.table.slots[0].ring.acknowledge = server.table.slots[0].ring.sequence;
        queue_long();
        send();
        return sent;
    };
    const std::vector<std::vector<std::uint8_t>> plain = sent_bytes(false);
    ASSERT_EQ(plain.size(), 7u);  // three fragments, one datagram, three fragments
    EXPECT_LT(plain[3].size(), 100u);
    // Compares all seven lists byte for byte, so their lengths and order have to agree too.
    EXPECT_EQ(sent_bytes(true), plain);
}

TEST(DownloadAllowedCod1, EmptyAllowsZeroAndWordsRefuse) {
    struct Case {
        std::optional<std::string> value;
        bool allowed;
    };
    // An unset or empty value allows. Any other must be a number from end to end that fits 32
    // signed bits and is not zero: "1x" and a lone "-" fail to parse, 2147483648 is one too large,
    // and "00" is zero.
    const Case cases[] = {
        {std::nullopt, true}, {"", true},        {"1", true},           {"-3", true},  {"+2", true},
        {"0", false},         {"yes", false},    {"1x", false},         {"-", false},  {"2147483647", true},
        {"-2147483648", true}, {"2147483648", false}, {"00", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(none)"));
        EXPECT_EQ(download_allowed_text_cod1(c.value), c.allowed);
    }
}

TEST(PrepareClientMessagesCod1, ReadsTheDownloadSettingsOncePerTick) {
    ServerStateCod1 server = server_cod1(2, 6);
    server.no_level = false;  // the record's cvars stand for the level's
    engine::set_cvar(server.cvars, "sv_allowDownload", "yes");
    engine::set_cvar(server.cvars, "sv_maxRate", "8000");
    engine::set_cvar(server.cvars, "sv_wwwDownload", "1");
    engine::set_cvar(server.cvars, "sv_wwwBaseURL", "http://maps.example");
    // Think results and tick record are only handed through; the settings come from the cvars at
    // the moment of the call.
    MessagesFrameCod1 frame = prepare_client_messages_cod1(server, {ThinkResultCod1{}}, TickRecordCod1{true, 50.5f, 2});
    ASSERT_TRUE(frame.download);
    EXPECT_FALSE(frame.download->allowed);
    EXPECT_EQ(frame.max_rate, 8000);
    ASSERT_TRUE(frame.www);
    EXPECT_EQ(frame.www->base_url, "http://maps.example");
    EXPECT_TRUE(frame.www->protocol_flag);
    EXPECT_EQ(frame.think_results.size(), 1u);
    // One team per slot, in slot order. No slot has a client entity here, so both count as 3.
    EXPECT_EQ(frame.teams, (std::vector<std::int32_t>{3, 3}));
    EXPECT_EQ(frame.tick.frames, 2u);

    engine::set_cvar(server.cvars, "sv_allowDownload", "");
    // A changed cvar takes effect with the next preparation. The frame made before keeps the
    // values it was given.
    EXPECT_TRUE(prepare_client_messages_cod1(server, {}, {}).download->allowed);
    // 1.1 has no www downloads.
    ServerStateCod1 old = server_cod1(2, 1);
    old.no_level = false;
    engine::set_cvar(old.cvars, "sv_wwwDownload", "1");
    EXPECT_FALSE(prepare_client_messages_cod1(old, {}, {}).www);
}

TEST(PrepareClientMessagesCod1, APassedBroadcastTimeIsResetAndOthersStay) {
    ServerStateCod1 server = server_cod1(2, 6);
    testing::install_level(server, 6);
    game::script::Level& level = *server.level;
    gsc::vm::NotifyQueue notifies;
    gsc::vm::CallQueue calls;
    gsc::vm::ScriptCtx ctx(level.vm.atoms(), level.vm.heap(), notifies, calls, level.vm.level(), level.vm.game());
    game::entity::EntityTable& table = level.state->table();
    struct Case {
        std::int32_t broadcast_time;
        std::int32_t after;
    };
    // Only a positive time that lies before the server time is reset to 0. At 5050, the time 5000
    // has passed, while 5050 itself has not, and the negative value and 0 are left alone.
    const Case cases[] = {{5000, 0}, {5051, 5051}, {5050, 5050}, {-1, -1}, {0, 0}};
    std::vector<game::entity::EntityHandle> handles;
    for (const Case& c : cases) {
        // The handles keep number and generation, since the entities are looked up again after the
        // preparation.
        handles.push_back(*table.spawn_entity(ctx));
        table.get(handles.back().number, handles.back().generation)->broadcast_time = c.broadcast_time;
    }
    server.server_time = 5050;
    const MessagesFrameCod1 frame = prepare_client_messages_cod1(server, {}, {});
    for (std::size_t i = 0; i < handles.size(); ++i) {
        SCOPED_TRACE(cases[i].broadcast_time);
        EXPECT_EQ(table.get(handles[i].number, handles[i].generation)->broadcast_time, cases[i].after);
    }
    // Slots without a client entity count as team 3.
    EXPECT_EQ(frame.teams, (std::vector<std::int32_t>{3, 3}));
}

// The messages see each client's team as the frame stands, and a team a
// script or command sets between two frames in the next frame's messages.
TEST(PrepareClientMessagesCod1, TheTeamsAreEachClientsSessionTeamOfThatFrame) {
    ServerStateCod1 server = server_cod1(3, 6);
    testing::install_level(server, 6);
    game::script::Level& level = *server.level;
    gsc::vm::NotifyQueue notifies;
    gsc::vm::CallQueue calls;
    gsc::vm::ScriptCtx ctx(level.vm.atoms(), level.vm.heap(), notifies, calls, level.vm.level(), level.vm.game());
    game::entity::EntityTable& table = level.state->table();
    // Only slots 0 and 2 get entities, so the empty slot lies between two filled ones and a list
    // packed without gaps would give itself away.
    const game::entity::EntityHandle zero = *table.init_client_entity(ctx, 0, nullptr);
    const game::entity::EntityHandle two = *table.init_client_entity(ctx, 2, nullptr);
    const auto set_team = [&](game::entity::EntityHandle h, std::string_view team) {
        table.get(h.number, h.generation)->client_cells->at(game::entity::CLIENT_SESSIONTEAM) =
            gsc::Value::string(ctx.intern_exact(team));
    };
    set_team(zero, "axis");
    set_team(two, "allies");
    // Slot 1 has no client entity.
    EXPECT_EQ(prepare_client_messages_cod1(server, {}, {}).teams, (std::vector<std::int32_t>{1, 3, 2}));
    // The text none gives 0, which differs from the 3 of a slot without an entity.
    set_team(zero, "none");
    set_team(two, "axis");
    EXPECT_EQ(prepare_client_messages_cod1(server, {}, {}).teams, (std::vector<std::int32_t>{0, 3, 1}));
}

// After the messages every follower's moved mark is cleared, and with the
// archive on the frame keeps the view of each playing client by its slot.
TEST(ArchiveFrameCod1, EachPlayingClientsViewIsArchivedAndTheMovedMarksAreCleared) {
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        ServerStateCod1 server = testing::server_cod1(4, 6);
        for (const std::size_t i : {1u, 2u, 3u}) {
            testing::place_client(server, i);
            // The x position is ten times the slot number, so a view stored under another slot
            // would show by its origin.
            server.slots[i]->player = new_player_cod1({10.0f * static_cast<float>(i), 0.0f, 0.0f}, 0.0f, {});
            // Set on all three clients, also on client 2, which isn't playing: clearing the marks
            // must not depend on who gets a view.
            server.slots[i]->follow.follow_moved = true;
        }
        for (const std::size_t i : {1u, 3u}) server.slots[i]->player->playing = true;
        server.snapshots.archive.enabled = enabled;
        server.server_time = 5000;
        // A default frame brings no prepared client states, so the views have to come from the
        // slots themselves.
        archive_frame_cod1(server, MessagesFrameCod1{});
        for (const std::size_t i : {1u, 2u, 3u}) EXPECT_FALSE(server.slots[i]->follow.follow_moved) << i;
        if (!enabled) {
            // With the archive off the marks are still cleared, but no entry is made.
            EXPECT_TRUE(server.snapshots.archive.entries.empty());
            continue;
        }
        ASSERT_EQ(server.snapshots.archive.entries.size(), 1u);
        const SnapshotArchiveEntry& entry = *server.snapshots.archive.entries.back();
        EXPECT_EQ(entry.server_time, 5000);
        // One place per slot, filled or not, so that a view is found by its slot number. Slot 0 is
        // free and its place stays empty.
        ASSERT_EQ(entry.views.size(), 4u);
        EXPECT_FALSE(entry.views[0]);
        EXPECT_FALSE(entry.views[2]);  // in the world but not playing
        for (const std::size_t i : {1u, 3u}) {
            ASSERT_TRUE(entry.views[i]) << i;
            EXPECT_EQ(entry.views[i]->origin, (math::Vec3{10.0f * static_cast<float>(i), 0.0f, 0.0f}));
        }
    }
}

// The archive takes each playing client's state from what the frame's
// preparation kept in its slot: each view holds its own client's state, as
// filled again, and a client that stopped playing keeps none from before.
TEST(ArchiveFrameCod1, TheKeptStatesAreArchivedAsFilledAgain) {
    ServerStateCod1 server = testing::server_cod1(4, 6);
    for (const std::size_t i : {1u, 2u, 3u}) {
        testing::place_client(server, i);
        server.slots[i]->player = new_player_cod1({10.0f * static_cast<float>(i), 0.0f, 0.0f}, 0.0f, {});
        server.slots[i]->player->playing = true;
        // Command times 601, 602 and 603 make the three states differ, so a view that holds
        // another client's state is caught.
        server.slots[i]->command_time = {600 + static_cast<std::int32_t>(i), 0};
    }
    server.slots[3]->player->move.ps.viewangles = {0.0f, 90.0f, 0.0f};
    (void)prepare_client_messages_cod1(server, {}, {});
    server.slots[2]->player->playing = false;
    MessagesFrameCod1 frame = prepare_client_messages_cod1(server, {}, {});
    ASSERT_TRUE(frame.own_values_saved);
    // Copied before the frame is moved away, because the reference views below need the same
    // teams.
    const std::vector<std::int32_t> teams = frame.teams;
    server.snapshots.archive.enabled = true;
    archive_frame_cod1(server, std::move(frame));
    // Builds the same views directly from the slots, without the kept states, as the measure for
    // what was archived. The slots must not change between the second preparation and this call.
    const auto filled = archive_client_views(player_slots_cod1(std::as_const(server)), nullptr, teams,
                                             server.protocol.number);
    ASSERT_EQ(server.snapshots.archive.entries.size(), 1u);
    const SnapshotArchiveEntry& entry = *server.snapshots.archive.entries.back();
    ASSERT_EQ(entry.views.size(), filled.size());
    EXPECT_FALSE(entry.views[2]);
    for (const std::size_t i : {1u, 3u}) {
        ASSERT_TRUE(entry.views[i] && filled[i]) << i;
        EXPECT_EQ(entry.views[i]->values, filled[i]->values) << i;
    }
    // If the two states were equal, swapping them would pass the checks above unseen.
    EXPECT_NE(entry.views[1]->values, entry.views[3]->values);
}

TEST(TransmitClientMessageCod1, EndsWithOp8AndFragmentsLargeMessages) {
    ServerStateCod1 server = server_cod1(1, 1);
    net::Netchan chan(net::NETCHAN_COD1, 0, 5);
    chan.outgoing_sequence = 3;
    // One finished command: op 5, sequence 1 in little-endian order and the text x with its zero
    // byte. The end byte is left for the call to add.
    const std::vector<std::uint8_t> message = {5, 1, 0, 0, 0, 'x', 0};
    std::vector<std::vector<std::uint8_t>> one = transmit_client_message_cod1(chan, 7, message, code_of(server));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(chan.outgoing_sequence, 4);
    engine::ClientConn reader_conn = new_client_conn_cod1();
    engine::ClientNet reader(net::NETCHAN_COD1, 0, 5);
    std::vector<std::uint8_t> expected = message;
    expected.push_back(8);
    const std::vector<std::uint8_t> read = read_datagram(server, reader, one[0]).bytes;
    // Decoding may yield one byte more than was written, so the size is only a lower bound and the
    // comparison below covers just the expected bytes.
    ASSERT_GE(read.size(), expected.size());
    EXPECT_EQ(std::vector<std::uint8_t>(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
    EXPECT_EQ(one[0][4], 7);  // the last client command, ahead of the payload

    std::mt19937 rng(3);
    // Random bytes don't get shorter by Huffman coding, so 3000 of them need at least three
    // datagrams.
    std::vector<std::uint8_t> big(3000);
    for (std::uint8_t& b : big) b = static_cast<std::uint8_t>(rng());
    EXPECT_GE(transmit_client_message_cod1(chan, 7, big, code_of(server)).size(), 3u);
}

TEST(ArchivePick, PicksTheFrameTheArchiveCanShow) {
    struct Case {
        std::int32_t archivetime;
        std::int64_t count;
        std::size_t held;
        bool found;
        std::int64_t frame;
        std::int32_t written;
    };
    // Frames lie 50 ms apart. With 1000 frames and a time of 5000 back, frame 1000 - 100 = 900 is
    // picked. The time asked for is first cut to 60000, the span of 1200 frames, and to the time
    // that has passed: after 40 frames 5000 becomes 2000. An empty archive or a time of 0 finds
    // nothing.
    const Case cases[] = {
        {5000, 1000, 1000, true, 900, 5000},
        {90000, 2000, 1200, true, 800, 60000},
        // Frames before 1000 have left the ring: the first one held after.
        {90000, 2000, 1000, true, 1000, 60000},
        {5000, 40, 40, true, 0, 2000},
        {5000, 0, 0, false, 0, 0},
        {0, 1000, 1000, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.archivetime << " " << c.count << " " << c.held);
        const SnapshotArchiveCod1 archive = testing::archive_of(c.count, c.held);
        const ArchivePickChoiceCod1 choice = archive_pick_cod1(archive, c.archivetime, static_cast<std::int32_t>(50 * c.count));
        EXPECT_EQ(choice.pick.found, c.found);
        EXPECT_EQ(choice.archivetime, c.written);
        if (c.found) {
            EXPECT_EQ(choice.pick.frame, c.frame);
            // The age is that of the frame picked, not of the time asked for. In the case with
            // 1000 frames held it is 50 * 1000 = 50000, though 60000 is written back.
            EXPECT_EQ(choice.pick.age, 50 * (c.count - c.frame));
        }
    }
}

TEST(ArchivePick, NothingWhileTheArchiveIsOff) {
    SnapshotArchiveCod1 archive = testing::archive_of(1000, 1000);
    archive.enabled = false;
    const ArchivePickChoiceCod1 choice = archive_pick_cod1(archive, 5000, 50000);
    EXPECT_FALSE(choice.pick.found);
    // The time comes back as given, without being cut, so turning the archive off doesn't alter
    // what was asked.
    EXPECT_EQ(choice.archivetime, 5000);
}

TEST(ArchivePick, TheRingHoldsTheNewest1200) {
    SnapshotArchiveCod1 archive;
    // One push more than the ring holds, so exactly the first entry falls out. Each entry's time
    // is 50 times its number, which tells them apart.
    for (int i = 0; i < 1201; ++i) {
        SnapshotArchiveEntry entry;
        entry.server_time = 50 * i;
        archive_snapshot_entities(archive, std::move(entry));
    }
    EXPECT_EQ(archive.entries.size(), 1200u);
    // Counts all pushes and doesn't drop with the ring, so frame numbers stay fixed while old
    // entries leave.
    EXPECT_EQ(archive.pushed, 1201u);
    // Entries are asked for by frame number, not by place in the ring: 0 has left, 1 is now the
    // oldest, 1200 the newest, and 1201 has not been pushed yet. Both ends give null.
    EXPECT_EQ(archive_entry_cod1(archive, 0), nullptr);
    ASSERT_NE(archive_entry_cod1(archive, 1), nullptr);
    EXPECT_EQ(archive_entry_cod1(archive, 1)->server_time, 50);
    EXPECT_EQ(archive_entry_cod1(archive, 1200)->server_time, 60000);
    EXPECT_EQ(archive_entry_cod1(archive, 1201), nullptr);
}

}  // namespace
}  // namespace brov::hosts::cod1
