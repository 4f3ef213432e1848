/*
 * Tests the path of a connected client's datagram and the helpers it leans on. The fixture writes
 * a message, Huffman-codes it, wraps it in a client channel packet and hands it to
 * `cod2_client_packet`, then the tests look at what changed in the host: slot state, channel
 * sequence, thinks, drops and replies. Three shortcuts (the kept pure answer, the kept usercmd key
 * and the skipped command flush) run through long seeded rounds beside the plain way of doing the
 * same work, and both must agree. The smaller tests at the end check string reading and the player
 * state conversions with fixed numbers.
 */
#include "hosts/cod2/client_msg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "cod1/net/client_message.h"
#include "cod2/net/snapshot_testing.h"
#include "engine/clients.h"
#include "engine/cvars.h"
#include "engine/game_traits.h"
#include "engine/reliable.h"
#include "hosts/cod2/host_testing.h"
#include "net/huffman.h"
#include "testing/log_capture.h"
#include "testing/test_output.h"
#include "tools/fixtures/cod1_client.h"

namespace brov::hosts::cod2 {
namespace {

using brov::cod2::Cod2PlayerState;
using brov::cod2::Cod2UserCmd;
using brov::testing::count_of;
using brov::testing::LogCapture;
using engine::ConnState;
using testing::new_server;
using testing::place_client;

// The unread-message test spells this address out in its expected log line, so a change here needs
// a change there.
const platform::SocketAddress CLIENT = platform::SocketAddress::v4(0x50010101, 28960);
constexpr std::uint16_t QPORT = 1234;
constexpr std::uint32_t CHALLENGE = 77;

// A sender's channel with its counters at their defaults. `QPORT` is also given to `place_client`,
// so the slot and the packets carry the same value.
tools::ClientNetchan fresh_chan() {
    tools::ClientNetchan chan;
    chan.challenge = CHALLENGE;
    chan.qport = QPORT;
    return chan;
}

// A game that records the thinks and begins the moves ask for.
class MoveRules : public testing::RecordingRules {
  public:
    // The server times of the usercmds that reached the game, in the order they ran; commands
    // filtered out by `user_move` leave no entry.
    std::vector<std::int32_t> thinks;
    // One slot per begin request, so a begin asked for twice would show as two entries.
    std::vector<std::size_t> begins;
    void cod2_client_think(std::size_t, const Cod2UserCmd& cmd) override { thinks.push_back(cmd.server_time); }
    void queue_client_begin(std::size_t slot) override { begins.push_back(slot); }
};

// A client in slot 0 and the datagrams it would send.
class Cod2ClientDatagrams : public ::testing::Test {
  protected:
    Cod2Host host{new_server()};
    tools::ClientNetchan chan = fresh_chan();
    // Used twice for one datagram: `key()` codes the usercmds with it and `datagram` writes it in
    // the packet header. Set it before calling `move`, and leave it alone until the datagram is
    // sent, or the server derives a different key from the one the move was written with.
    std::int32_t message_acknowledge = 0;

    void SetUp() override {
        place_client(host, 0, ConnState::Active, "Bob", CLIENT, QPORT);
        // The pure check is on when `sv_pure` does not exist, so a slot left Pending or Failed
        // could be dropped before its usercmds run. Passed keeps the check out of the tests that
        // are about something else.
        host.table.slots[0].pure_state = engine::PureState::Passed;
        host.checksum_feed = 0x1234567;
    }
    // Gives the host a level. The host owns the game; the reference stays good because moving the
    // `unique_ptr` moves the pointer and not the object, and it ends when `host.game_state` is
    // reset or replaced.
    MoveRules& add_game() {
        auto rules = std::make_unique<MoveRules>();
        MoveRules& game = *rules;
        host.game_state = std::move(rules);
        return game;
    }
    // A packet carries one byte of the server id, and `cod2_client_packet` compares it with the
    // low byte of the host's id.
    std::uint8_t server_id() const { return static_cast<std::uint8_t>(host.engine.server_id); }
    // The reliable acknowledge 0 here has to match the 0 that `datagram` puts in the packet, since
    // the server keys the move with the number it receives.
    std::uint32_t key() const { return cod2_usercmd_key(host, 0, message_acknowledge, 0); }
    // The datagram of a message payload, for `id`.
    std::vector<std::uint8_t> datagram(const net::MsgBuf& msg, std::optional<std::uint8_t> id = std::nullopt) {
        // The host's own Huffman code is used, the one `cod2_client_packet` will decode with.
        const net::HuffmanCode* code = engine::message_code<GameKind::Cod2>(host.engine.huffman);
        const std::vector<std::uint8_t> coded = net::huffman_encode_buffer(*code, msg.bytes);
        // Each call takes a sequence number from `chan`, even when the result is thrown away or
        // refused by the server. The tests therefore compare the server's incoming sequence with
        // `chan.outgoing_sequence - 1`, the last one sent.
        return tools::client_netchan_transmit(chan, id.value_or(server_id()),
                                              static_cast<std::uint32_t>(message_acknowledge), 0, {}, coded);
    }
    void send(const net::MsgBuf& msg, std::optional<std::uint8_t> id = std::nullopt) {
        cod2_client_packet(host, CLIENT, datagram(msg, id), platform::Clock::now());
    }
    // A move of usercmds at `times`, each against the one before.
    net::MsgBuf move(std::initializer_list<std::int32_t> times) {
        net::MsgBuf msg;
        std::vector<Cod2UserCmd> cmds;
        for (std::int32_t t : times) {
            // Each command is a copy of the base with another time, so the time is the one field
            // that differs from what the server starts decoding with.
            Cod2UserCmd c = cod2_usercmd_base(host, 0);
            c.server_time = t;
            cmds.push_back(c);
        }
        // The base must be the one the server will compute for the slot at the moment it reads the
        // move, so anything that changes the game or the seed has to come before this call. `true`
        // writes the op that asks for delta snapshots.
        brov::cod2::testing::write_move_op_cod2(msg, key(), true, cod2_usercmd_base(host, 0), cmds);
        return msg;
    }
};

TEST_F(Cod2ClientDatagrams, AnUnknownSenderGetsDisconnect) {
    const std::vector<std::uint8_t> bytes = datagram(move({100}));
    // The IP address differs from the placed client's while the packet itself is the same, which
    // is enough to match no slot. The zombie test below changes the port alone and is still
    // matched.
    cod2_client_packet(host, platform::SocketAddress::v4(0x50020202, 28960), bytes, platform::Clock::now());
    ASSERT_EQ(host.outgoing.size(), 1u);
    // Four 0xFF bytes mark a connectionless packet, so the reply needs no channel; slot 0's
    // sequence stays at 0 because its client was not the one heard.
    const std::vector<std::uint8_t> expected = {0xFF, 0xFF, 0xFF, 0xFF, 'd', 'i', 's', 'c', 'o', 'n', 'n', 'e', 'c', 't'};
    EXPECT_EQ(host.outgoing[0].bytes, expected);
    EXPECT_EQ(host.table.slots[0].chan.incoming_sequence, 0);
}

TEST_F(Cod2ClientDatagrams, ADatagramThatDoesNotReadChangesNothing) {
    // Puts the sequence number 1 of the commands written below in the past, so that the 256
    // accepted at the end count as already run and do nothing.
    host.slots[0].last_client_command = 1000;
    auto commands = [](std::size_t n) {
        net::MsgBuf msg;
        for (std::size_t i = 0; i < n; ++i) brov::cod2::testing::write_client_command_op_cod2(msg, 1, "old");
        return msg;
    };
    // A move op with a count and no usercmds after it. Counts 0 and 33 fail the range test of 1 to
    // 32 before any usercmd is decoded.
    auto count_byte = [](std::uint8_t count) {
        net::MsgBuf msg;
        net::msg_write_bits(msg, 0, 3);
        net::msg_write_byte(msg, count);
        return msg;
    };
    // An op is three bits, so 0 to 7 can arrive and 0 to 3 mean something. `trial_read` refuses
    // the rest by its final comparison with the end op.
    auto op = [](unsigned code) {
        net::MsgBuf msg;
        net::msg_write_bits(msg, code, 3);
        return msg;
    };
    // A count of 32 with one usercmd written: the reader runs out.
    net::MsgBuf cut = move({100});
    // The three op bits take up byte 0 and the count is the whole byte after it, so index 1 is the
    // count.
    cut.bytes[1] = 32;
    // One above the limit: the trial read stops at the 257th command and does not get as far as
    // the end op.
    net::MsgBuf many = commands(257);
    brov::cod2::testing::write_end_op_cod2(many);
    struct Case {
        const char* name;
        net::MsgBuf msg;
    };
    const Case cases[] = {
        {"count 0", count_byte(0)}, {"count 33", count_byte(33)}, {"257 commands", many},
        {"op 4", op(4)},            {"op 7", op(7)},              {"cut usercmds", cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal is logged at debug level, so the capture has to ask for that level to see
        // it.
        LogCapture log("cod2_unread.log", "debug");
        const std::int32_t before = host.table.slots[0].chan.incoming_sequence;
        send(c.msg);
        EXPECT_EQ(count_of(log.text(), "cod2: client 0: message from 80.1.1.1:28960 does not read"), 1u)
            << log.text();
        // The trial read comes before `accept_client_packet`, so a refused message leaves the
        // channel where it was and a later datagram can still be taken.
        EXPECT_EQ(host.table.slots[0].chan.incoming_sequence, before);
    }
    net::MsgBuf most = commands(256);
    brov::cod2::testing::write_end_op_cod2(most);
    send(most);
    // Exactly 256 commands pass. The refused datagrams used up sequence numbers on the sender's
    // side, so the server's sequence jumps straight to that of this last one.
    EXPECT_EQ(host.table.slots[0].chan.incoming_sequence, chan.outgoing_sequence - 1);
}

TEST_F(Cod2ClientDatagrams, EachMoveRunsOnceAndNeverAboveTheLastOne) {
    MoveRules& game = add_game();
    host.slots[0].last_usercmd_time = 90;
    send(move({100, 150, 120}));
    // The last command's time, 120, is the ceiling and 90 the floor. 100 runs and raises the floor
    // to 100, 150 is above the ceiling and is skipped, and 120 runs.
    EXPECT_EQ(game.thinks, (std::vector<std::int32_t>{100, 120}));
    EXPECT_EQ(host.slots[0].last_usercmd_time, 120);
    send(move({100, 150, 120}));
    // The same move again finds the floor at 120: 100 and 120 are not above it and 150 is over the
    // ceiling, so nothing runs. The frame counter still moves, because it is raised before the
    // commands are filtered.
    EXPECT_EQ(game.thinks, (std::vector<std::int32_t>{100, 120}));
    // The frame number moves once per move message.
    EXPECT_EQ(host.game_state->frame_counter, 2u);
}

// Datagram after datagram, a long one first: each reads its own message
// alone, nothing of the one before.
TEST_F(Cod2ClientDatagrams, ADatagramAfterALongerOneReadsOnlyItsOwnMessage) {
    MoveRules& game = add_game();
    // The commands in the long message all carry sequence number 1, which this makes old.
    host.slots[0].last_client_command = 1000;
    net::MsgBuf long_one;
    // Repeats of commands already run, to make the datagram long.
    for (int i = 0; i < 16; ++i)
        brov::cod2::testing::write_client_command_op_cod2(long_one, 1,
                                                          std::string(60, static_cast<char>('a' + i)));
    std::vector<Cod2UserCmd> cmds;
    std::vector<std::int32_t> expected;
    // Times 100 to 131 give 32 usercmds, the most one move may hold, so the kept room is filled to
    // its end before the short datagrams follow.
    for (std::int32_t t = 100; t < 132; ++t) {
        Cod2UserCmd c = cod2_usercmd_base(host, 0);
        c.server_time = t;
        cmds.push_back(c);
        expected.push_back(t);
    }
    brov::cod2::testing::write_move_op_cod2(long_one, key(), true, cod2_usercmd_base(host, 0), cmds);
    // Building the datagram to measure it spends a sequence number; the `send` below builds
    // another with the next one, and the channel accepts the gap.
    ASSERT_GT(datagram(long_one).size(), 600u);
    send(long_one);
    EXPECT_EQ(game.thinks, expected);
    // The thread's room still holds 32 decoded commands from before. One think and no more shows
    // that the count was set anew for this message.
    send(move({200}));
    expected.push_back(200);
    EXPECT_EQ(game.thinks, expected);
    // An end op keeps no move and runs none, so leftover commands in the room must not be thought
    // a second time.
    net::MsgBuf end_only;
    brov::cod2::testing::write_end_op_cod2(end_only);
    send(end_only);
    EXPECT_EQ(game.thinks, expected);
    EXPECT_EQ(host.table.slots[0].chan.incoming_sequence, chan.outgoing_sequence - 1);
}

TEST_F(Cod2ClientDatagrams, WithoutALevelTheSeedTakesTheCommandTime) {
    host.slots[0].seed.commandTime = 50;
    send(move({100, 130}));
    // With no game to think, each accepted command raises the seed's time by `std::max`: 50
    // becomes 100, then 130. The default player state takes its `commandTime` from there.
    EXPECT_EQ(host.slots[0].seed.commandTime, 130);
    // A move with the delta op stores the acknowledged message number, here 0; a move without it
    // would store -1.
    EXPECT_EQ(host.table.slots[0].delta_message, 0);
}

// The move is well formed, so the trial read passes the whole message. It is the real read that
// stops: `cod2_client_command` returns false for the disconnect and `read_current_message` returns
// before reaching the move.
TEST_F(Cod2ClientDatagrams, ADisconnectBeforeTheMoveEndsTheDatagram) {
    MoveRules& game = add_game();
    net::MsgBuf msg;
    brov::cod2::testing::write_client_command_op_cod2(msg, 1, "disconnect");
    Cod2UserCmd cmd = cod2_usercmd_base(host, 0);
    cmd.server_time = 100;
    brov::cod2::testing::write_move_op_cod2(msg, key(), true, cod2_usercmd_base(host, 0),
                                            std::vector<Cod2UserCmd>{cmd});
    send(msg);
    EXPECT_TRUE(game.thinks.empty());
    EXPECT_EQ(host.slots[0].last_usercmd_time, 0);
    EXPECT_EQ(host.engine.clients[0].state, ConnState::Dropped);
}

// A zombie's datagrams move its channel, its address and its acknowledge,
// so the drop command it has not acknowledged is sent again and one it has
// is not; they run nothing and never hold the slot open.
TEST_F(Cod2ClientDatagrams, AZombieIsHeardButRunsNothing) {
    MoveRules& game = add_game();
    host.engine.clients[0].state = ConnState::Dropped;
    host.engine.clients[0].last_packet_time = 500;
    host.server_time = 1500;
    // Three reliable commands have been queued and the datagram acknowledges the second, so the
    // third is still unheard.
    host.table.slots[0].ring.sequence = 3;
    host.table.slots[0].chan.outgoing_sequence = 10;
    message_acknowledge = 9;
    const platform::Instant heard = host.slots[0].last_datagram;
    // The same IP address with another port. The slot is still found, and the client's stored
    // address follows the sender.
    const platform::SocketAddress moved = platform::SocketAddress::v4(0x50010101, 28961);
    // The payload is empty, which has no op to read. A client that is not a zombie would have this
    // refused by the trial read; a zombie skips that read and its channel is updated all the same.
    const std::vector<std::uint8_t> bytes = tools::client_netchan_transmit(
        chan, server_id(), static_cast<std::uint32_t>(message_acknowledge), 2, {}, {});
    cod2_client_packet(host, moved, bytes, platform::Clock::now());
    EXPECT_EQ(host.table.slots[0].chan.incoming_sequence, chan.outgoing_sequence - 1);
    EXPECT_EQ(host.engine.clients[0].remote, moved);
    EXPECT_EQ(host.table.slots[0].ring.acknowledge, 2);
    // The server time is 1500 by now. `cod2_client_packet` returns for a zombie before it writes
    // either time of last hearing, so the old values stay and the slot can still run out.
    EXPECT_EQ(host.engine.clients[0].last_packet_time, 500);
    EXPECT_EQ(host.slots[0].last_datagram, heard);
    EXPECT_EQ(host.engine.clients[0].state, ConnState::Dropped);
    EXPECT_TRUE(game.thinks.empty());
    EXPECT_TRUE(host.outgoing.empty());
}

// The state turns Active inside `user_move` before the usercmds are walked, so the same datagram
// both queues the begin and gets its command thought.
TEST_F(Cod2ClientDatagrams, TheFirstMoveOfAPrimedClientEntersTheWorld) {
    MoveRules& game = add_game();
    host.engine.clients[0].state = ConnState::Primed;
    LogCapture log("cod2_enter.log");
    host.server_time = 4321;
    host.table.slots[0].chan.outgoing_sequence = 10;
    message_acknowledge = 7;
    send(move({100}));
    EXPECT_EQ(count_of(log.text(), "cod2: client 0 entered the world"), 1u) << log.text();
    EXPECT_EQ(host.engine.clients[0].state, ConnState::Active);
    EXPECT_EQ(game.begins, std::vector<std::size_t>{0});
    EXPECT_EQ(game.thinks, std::vector<std::int32_t>{100});
    // The sample is chosen by the acknowledged message number modulo the number of samples, and
    // receives the server time at which the move was read.
    EXPECT_EQ(host.table.slots[0].ping_samples[7].acknowledged, 4321);
}

TEST_F(Cod2ClientDatagrams, AStaleIdOfTheSameLevelLetsAPrimedClientIn) {
    for (bool level : {false, true}) {
        SCOPED_TRACE(level);
        SetUp();
        MoveRules* game = level ? &add_game() : nullptr;
        host.engine.clients[0].state = ConnState::Primed;
        // 0x03 changes the low four bits of the id alone. `answer_stale_message` compares the high
        // four, finds them equal and treats the datagram as sent before a restart of the same
        // level.
        send(move({100}), static_cast<std::uint8_t>(server_id() ^ 0x03));
        EXPECT_EQ(host.engine.clients[0].state, ConnState::Active);
        // The client is let in, but the move that came with the stale id is not run; its time
        // would belong to the time before the restart.
        EXPECT_EQ(host.slots[0].last_usercmd_time, 0);
        if (game) {
            EXPECT_EQ(game->begins, std::vector<std::size_t>{0});
            EXPECT_TRUE(game->thinks.empty());
        }
        // Destroys the rules that `game` points to, so the pointer must not be used after this.
        host.game_state.reset();
    }
}

TEST_F(Cod2ClientDatagrams, AnOlderLevelsMessageGetsTheGamestateOnce) {
    // The acknowledged message is 41. A gamestate sent as message 40 lies before it, so the client
    // has moved past it and needs another; one sent as 41 is not below it, and nothing is sent.
    for (std::int32_t gamestate : {40, 41}) {
        SCOPED_TRACE(gamestate);
        host.outgoing.clear();
        // Set again each round because sending a gamestate moves the channel and the gamestate's
        // message number.
        host.table.slots[0].chan.outgoing_sequence = 50;
        host.table.slots[0].gamestate_message = gamestate;
        message_acknowledge = 41;
        // 0x30 changes the high four bits of the id, which makes it another level.
        send(move({100}), static_cast<std::uint8_t>(server_id() ^ 0x30));
        EXPECT_EQ(host.outgoing.size(), gamestate == 40 ? 1u : 0u);
        EXPECT_EQ(host.slots[0].last_usercmd_time, 0);
    }
    // The fixture placed the client as Active; sending the gamestate in the first round put it
    // back to Primed, and the second round left it there.
    EXPECT_EQ(host.engine.clients[0].state, ConnState::Primed);
}

TEST_F(Cod2ClientDatagrams, ThePureCheck) {
    struct Case {
        const char* sv_pure;
        engine::PureState pure;
        // The drop reason expected in the log, or nothing when the client stays.
        std::optional<std::string> drop;
        // Whether the move's usercmd got as far as `last_usercmd_time`.
        bool ran;
    };
    const Case cases[] = {
        {"0", engine::PureState::Failed, std::nullopt, true},
        {"0", engine::PureState::Pending, std::nullopt, true},
        {"1", engine::PureState::Failed, "EXE_UNPURECLIENTDETECTED", false},
        {"1", engine::PureState::Pending, "EXE_CANNOTVALIDATEPURECLIENT", false},
        {"1", engine::PureState::Passed, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sv_pure) + " " + std::to_string(static_cast<int>(c.pure)));
        // A drop in one case must not reach into the next, so the slot is placed again and the
        // sender's channel starts over with it.
        SetUp();
        chan = fresh_chan();
        host.outgoing.clear();
        // Goes through the store between datagrams on one thread, so the answer kept from the
        // previous case has to be given up when the setting changes.
        engine::set_cvar(host.cvars, "sv_pure", c.sv_pure);
        host.engine.clients[0].state = ConnState::Primed;
        host.table.slots[0].pure_state = c.pure;
        LogCapture log("cod2_pure.log");
        send(move({100}));
        if (c.drop) {
            EXPECT_EQ(count_of(log.text(), "cod2: client 0 dropped: " + *c.drop), 1u) << log.text();
            EXPECT_EQ(host.engine.clients[0].state, ConnState::Dropped);
        } else {
            EXPECT_EQ(count_of(log.text(), "dropped"), 0u) << log.text();
        }
        // A Pending client is dropped inside `user_move` ahead of the loop over the usercmds, so
        // its time stays 0 just as for a Failed one.
        EXPECT_EQ(host.slots[0].last_usercmd_time, c.ran ? 100 : 0);
        // Not validated: the drop comes after entering the world.
        const bool unpure = std::string_view(c.sv_pure) == "1" && c.pure == engine::PureState::Failed;
        // A Failed client is judged in `read_current_message` before `user_move` is called, so it
        // is not let in first.
        EXPECT_EQ(count_of(log.text(), "entered the world"), unpure ? 0u : 1u);
        // The unpure drop's message leaves at once.
        if (c.drop && c.pure == engine::PureState::Failed) {
            EXPECT_EQ(host.outgoing.size(), 1u);
        }
    }
}

// The kept answer against a fresh lookup while the store is set, cleared,
// replaced, copied over and edited through its own pointers, two hosts
// asked in turn on one thread.
TEST(Cod2PureCheck, TheKeptAnswerFollowsSeededChangesAsAFreshLookupDoes) {
    // Both hosts share the one kept answer of the thread. It can serve only the store whose
    // revision it was taken at, so switching hosts must bring a new lookup unless the revisions
    // differ from store to store.
    Cod2Host first(new_server());
    Cod2Host second(new_server());
    Cod2Host* hosts[] = {&first, &second};
    // Exactly "0" turns the check off. The near misses such as "00", " 0" and "-0" leave it on,
    // which a numeric comparison would get wrong.
    const char* const values[] = {"0", "1", "00", " 0", "0 ", "", "-0", "false", "2"};
    std::mt19937 rng(20261221);
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        Cod2Host& host = *hosts[rng() % 2];
        switch (rng() % 8) {
            case 0:
            case 1:
            case 2:
                engine::set_cvar(host.cvars, rng() % 2 ? "sv_pure" : "SV_PURE",
                                 values[rng() % std::size(values)]);
                break;
            case 3:
                host.cvars.erase("sv_pure");
                break;
            case 4:
                engine::set_cvar(host.cvars, "sv_hostname", values[rng() % std::size(values)]);
                break;
            case 5:
                // The write goes through a pointer and not through a store function, so the kept
                // answer follows it only if handing out the pointer already counts as a change.
                if (Cvar* pure = cvar_find_mut(host.cvars, "sv_pure"))
                    pure->value = values[rng() % std::size(values)];
                break;
            case 6:
                // The source can be the host itself, so assigning a store to itself is covered as
                // well.
                host.cvars = hosts[rng() % 2]->cvars;
                break;
            default:
                break;
        }
        EXPECT_EQ(cod2_pure_check_on(host), cod2_pure_check_on_fresh(host.cvars));
        // Holds the fresh form to the rule itself, so the two forms cannot agree on a wrong
        // answer.
        EXPECT_EQ(cod2_pure_check_on_fresh(host.cvars),
                  !(cvar_find(host.cvars, "sv_pure") && cvar_find(host.cvars, "sv_pure")->value == "0"));
    }
}

// The base a move is written against after `commands` game commands.
Cod2UserCmd commanded_base(std::uint32_t commands) {
    // Depends on the count alone, so the test can work out the base of a later moment without
    // touching the game. For 70 commands the weapon is 70, the first angle 70 × 977 = 68390, less
    // 65536, is 2854, and the buttons are 70 % 3 = 1.
    Cod2UserCmd base;
    base.weapon = static_cast<std::uint8_t>(commands % 100);
    base.angles = {static_cast<std::int32_t>(commands * 977 % 65536), 5, 0};
    base.buttons = commands % 3;
    return base;
}

// A game whose base for the next move changes with every game command, as a
// weapon switched by a script would change it, and that records the
// commands it is given to think.
class CommandedBaseRules : public testing::RecordingRules {
  public:
    std::vector<Cod2UserCmd> thought;
    std::uint32_t commands = 0;
    std::optional<Cod2UserCmd> cod2_usercmd_base(std::size_t) override { return commanded_base(commands); }
    // Raising the count changes the base at once, in the middle of a datagram, so a move behind a
    // command decodes differently in the trial read and in the real one.
    GameCommandReply cod2_client_game_command(std::size_t, std::span<const std::string>) override {
        ++commands;
        return {};
    }
    void cod2_client_think(std::size_t, const Cod2UserCmd& cmd) override { thought.push_back(cmd); }
};

// Seeded datagrams with zero to two game commands ahead of the move, each
// move written against the base the client sees once those commands ran:
// the game thinks exactly the commands written, whether the trial read's
// decoding could serve or the move had to be read again.
TEST_F(Cod2ClientDatagrams, MovesThinkTheCommandsWrittenWithOrWithoutCommandsAhead) {
    auto rules = std::make_unique<CommandedBaseRules>();
    CommandedBaseRules& game = *rules;
    host.game_state = std::move(rules);
    // Up to two commands come in each datagram and all of them must run, or the base computed
    // below would not be the server's.
    engine::set_cvar(host.cvars, "sv_floodProtect", "0");
    host.table.slots[0].chan.outgoing_sequence = 100;
    std::mt19937 rng(424242);
    std::int32_t time = 100;
    std::int32_t sequence = 0;
    std::vector<Cod2UserCmd> expected;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        message_acknowledge = static_cast<std::int32_t>(rng() % 50);
        net::MsgBuf msg;
        const std::uint32_t ahead = rng() % 3;
        for (std::uint32_t i = 0; i < ahead; ++i)
            brov::cod2::testing::write_client_command_op_cod2(msg, ++sequence, "bump");
        // The base after the commands ahead have run.
        const Cod2UserCmd base = commanded_base(game.commands + ahead);
        // One to five usercmds. With no command ahead, the ones kept by the trial read are used;
        // with one or two ahead, the trial read decodes against the older base and its result must
        // be dropped.
        std::vector<Cod2UserCmd> cmds(1 + rng() % 5);
        for (Cod2UserCmd& c : cmds) {
            // Times rise by at least 1 across all rounds, so the filter in `user_move` skips none
            // and `expected` can list every command written.
            time += 1 + static_cast<std::int32_t>(rng() % 40);
            c = base;
            c.server_time = time;
            if (rng() % 2) c.buttons = rng() % 0x2000;
            if (rng() % 2)
                c.angles = {static_cast<std::int32_t>(rng() % 65536),
                            static_cast<std::int32_t>(rng() % 65536), 0};
            if (rng() % 3 == 0) c.weapon = static_cast<std::uint8_t>(rng() % 128);
            const std::int8_t moves[] = {-127, 0, 127};
            c.forward_move = moves[rng() % 3];
            c.right_move = moves[rng() % 3];
            expected.push_back(c);
        }
        brov::cod2::testing::write_move_op_cod2(msg, key(), rng() % 2 == 0, base, cmds);
        send(msg);
        // Must stop the test on a difference, since the loop below indexes both lists by one size.
        ASSERT_EQ(game.thought.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(game.thought[i].server_time, expected[i].server_time);
            EXPECT_EQ(game.thought[i].buttons, expected[i].buttons);
            EXPECT_EQ(game.thought[i].angles, expected[i].angles);
            EXPECT_EQ(game.thought[i].weapon, expected[i].weapon);
            EXPECT_EQ(game.thought[i].second_index, expected[i].second_index);
            EXPECT_EQ(game.thought[i].forward_move, expected[i].forward_move);
            EXPECT_EQ(game.thought[i].right_move, expected[i].right_move);
        }
    }
    EXPECT_EQ(game.commands, static_cast<std::uint32_t>(sequence));
}

// Two servers fed the same seeded game queues round after round, mostly
// empty: one flushes only when `cod2_game_commands_waiting` says so, the
// other every time. Their clients' reliable commands, configstrings and
// command queues stay the same, and a change number without its change is
// the same internal error on both.
TEST(Cod2GameCommandsWaiting, FlushingOnlyWhenTheyWaitLeavesTheServerAsFlushingAlways) {
    Cod2Host skipping(new_server());
    Cod2Host always(new_server());
    Cod2Host* both[] = {&skipping, &always};
    for (Cod2Host* host : both) {
        for (std::size_t slot = 0; slot < 3; ++slot) place_client(*host, slot, ConnState::Active);
        host->game_state = std::make_unique<testing::RecordingRules>();
    }
    std::mt19937 rng(5150);
    int skipped = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const std::uint32_t what = rng();
        // About one round in 53 gets a change number that has no change to go with it.
        const bool lone_number = what % 53 == 0;
        for (Cod2Host* host : both) {
            Cod2Rules& game = *host->game_state;
            // Both hosts draw from a generator seeded with the same number, so they are given the
            // same queues. A draw added for one host alone would put the two out of step.
            std::mt19937 same(what);
            if (same() % 4 == 0) {
                engine::set_configstring(game.configstrings, 20 + same() % 10,
                                         "cs" + std::to_string(same() % 7));
            }
            if (same() % 4 == 0) {
                game.queued_commands.push_back(QueuedServerCommand{
                    next_game_command_sequence(), same() % 2 == 0, static_cast<std::uint8_t>(same() % 3),
                    "print \"" + std::to_string(round) + "\""});
            }
            if (same() % 5 == 0) game.queued_console.push_back("echo " + std::to_string(round));
            if (lone_number) game.configstrings.change_sequences.push_back(next_game_command_sequence());
        }
        if (lone_number) {
            EXPECT_TRUE(cod2_game_commands_waiting(*skipping.game_state));
            EXPECT_THROW(cod2_flush_game_commands(skipping), InternalError);
            // Leaves both servers stopped at the same point, so the rounds after this one can
            // still be compared.
            EXPECT_THROW(cod2_flush_game_commands(always), InternalError);
            // The lone number goes; what was queued with it flushes next round.
            for (Cod2Host* host : both) host->game_state->configstrings.change_sequences.pop_back();
            // Skips the comparisons as well, since queues may still be waiting on both sides.
            continue;
        }
        // The one difference between the two servers: this one is left alone when nothing waits,
        // the other below is flushed in any case.
        if (cod2_game_commands_waiting(*skipping.game_state)) {
            cod2_flush_game_commands(skipping);
        } else {
            ++skipped;
        }
        cod2_flush_game_commands(always);
        EXPECT_FALSE(cod2_game_commands_waiting(*skipping.game_state));
        for (std::size_t slot = 0; slot < 3; ++slot)
            EXPECT_EQ(testing::ring_of(skipping, slot), testing::ring_of(always, slot));
        EXPECT_EQ(skipping.configstrings.table, always.configstrings.table);
        EXPECT_EQ(skipping.sent_configstrings, always.sent_configstrings);
        // Included because a flush of empty queues must not disturb this record either, and a
        // difference would not show in the tables above.
        EXPECT_EQ(skipping.cvar_walk_memo.mirror_intact, always.cvar_walk_memo.mirror_intact);
        EXPECT_EQ(skipping.command_queue, always.command_queue);
        // The clients hear their commands now and then, as clients do.
        if (round % 20 == 19) {
            // Acknowledging everything every 20 rounds frees the rings, which would otherwise go
            // on filling through 400 rounds.
            for (Cod2Host* host : both) {
                for (std::size_t slot = 0; slot < 3; ++slot) {
                    host->table.slots[slot].ring.acknowledge = host->table.slots[slot].ring.sequence;
                }
            }
        }
    }
    // Rounds with nothing queued came often enough to matter.
    EXPECT_GT(skipped, 100);
}

TEST(Cod2UsercmdKey, FeedAcknowledgeAndTheRingText) {
    Cod2Host host(new_server());
    place_client(host, 2, ConnState::Active);
    host.checksum_feed = 0xCAFEBABE;
    engine::ReliableCommandRing& ring = host.table.slots[2].ring;
    ring.slots[5 % ring.slots.size()] = "cs 3 \"caf\xc3\xa9 and a text longer than thirty-two bytes\"";
    const std::string latin1 = encode_latin1(ring.slots[5]);
    // The accented letter takes two bytes as stored and one in Latin-1. Hashing the stored bytes
    // would shift everything after it and give another key.
    EXPECT_EQ(latin1.size(), ring.slots[5].size() - 1);
    // The hash covers the Latin-1 text cut to 32 bytes, and the cut comes after the conversion.
    const std::uint32_t expected = 0xCAFEBABEu ^ 9u ^ brov::cod1::hash_command_key(latin1.substr(0, 32));
    EXPECT_EQ(cod2_usercmd_key(host, 2, 9, 5), expected);
    // 133 modulo 128 is 5, so the same ring entry and the same key.
    EXPECT_EQ(cod2_usercmd_key(host, 2, 9, 5 + 128), expected);
    EXPECT_NE(cod2_usercmd_key(host, 2, 9, 6), expected);
}

// Seeded queuing, culling, sending and replacing of three clients' rings,
// with keys asked for acknowledges old and new: the kept key is the fresh
// one every time, whether its hash was kept or taken again.
TEST(Cod2UsercmdKey, TheKeptKeyFollowsSeededRingChangesAsTheFreshKeyDoes) {
    Cod2Host host(new_server());
    constexpr std::size_t CLIENTS = 3;
    for (std::size_t slot = 0; slot < CLIENTS; ++slot) place_client(host, slot, ConnState::Active);
    // The two long texts share their first 32 bytes, which end at "thirty-", and so hash alike;
    // the two "b" texts differ within that length and do not. The accented ones take the path that
    // converts to Latin-1 first.
    const std::string texts[] = {"b one",
                                 "b two",
                                 "d 5 x",
                                 "print \"caf\xc3\xa9\"",
                                 "cs 3 \"a text longer than thirty-two bytes, to be cut\"",
                                 "cs 3 \"a text longer than thirty-two bytes, cut too\"",
                                 "g may be dropped",
                                 "\xc3\xa9t\xc3\xa9 first",
                                 ""};
    std::mt19937 rng(20261222);
    std::array<std::int32_t, CLIENTS> last_ack{};
    std::size_t kept = 0;
    std::size_t text_changed_under_one_acknowledge = 0;
    for (int step = 0; step < 6000; ++step) {
        SCOPED_TRACE(step);
        const std::size_t slot = rng() % CLIENTS;
        engine::ClientNet& net = host.table.slots[slot];
        switch (rng() % 12) {
            case 0:
            case 1:
            case 2:
                engine::add_server_command_cod2(host, host.table, slot, texts[rng() % std::size(texts)]);
                break;
            case 3: {
                net::MsgBuf sent;
                engine::write_reliable_commands(sent, net.ring);
                break;
            }
            case 4:
                // A client that is not active has its droppable commands
                // culled at the next queuing.
                host.engine.clients[slot].state = rng() % 2 ? ConnState::Primed : ConnState::Active;
                break;
            case 5:
                net.ring.acknowledge = net.ring.sequence - static_cast<std::int32_t>(rng() % 3);
                break;
            case 6:
                // Swaps the ring under the kept hash, which stays in the slot's record. The copy
                // arrives with its source's revision, so the kept hash is rightly dropped only if
                // that number does not also stand for other contents.
                if (rng() % 4 == 0) net.ring = host.table.slots[rng() % CLIENTS].ring;
                break;
            case 7:
                // Replaces the kept hash and its two marks together with the ring.
                if (rng() % 8 == 0) net = engine::ClientNet(net::NETCHAN_COD2);
                break;
            case 8:
                // The feed is mixed in after the hash on every call, so changing it must change
                // the key without the hash being taken again.
                host.checksum_feed = rng();
                break;
            default:
                break;
        }
        std::int32_t ack = last_ack[slot];
        switch (rng() % 6) {
            case 0:
            case 1:
                break;  // the same as the last
            case 2:
                ack = net.ring.sequence;
                break;
            case 3:
                ack = net.ring.sequence - static_cast<std::int32_t>(rng() % 5);
                break;
            case 4:
                // Adding 128 or 256 lands on the same ring entry under another number. The hash is
                // then taken again although the text is the same, as the record compares numbers.
                ack = net.ring.sequence + 128 * static_cast<std::int32_t>(rng() % 3);
                break;
            default:
                // Any 32-bit value, negative ones included, since the number comes from the
                // client.
                ack = static_cast<std::int32_t>(rng());
                break;
        }
        last_ack[slot] = ack;
        const std::int32_t message_acknowledge = static_cast<std::int32_t>(rng() % 1000);
        // Counted before the call below, which overwrites the marks it looks at. The condition is
        // the one under which `kept_usercmd_key` reuses its hash.
        if (net.hashed_acknowledge == ack && net.hashed_revision == net.ring.revision) ++kept;
        // Counts the cases that matter most: the acknowledge stayed, but the text behind it
        // changed so that the old hash would give a wrong key. Comparing the acknowledge alone
        // would fail here.
        if (net.hashed_acknowledge == ack && net.hashed_revision != net.ring.revision &&
            net.acknowledged_hash != brov::cod1::hash_command_key(encode_latin1(net.ring.text(ack)),
                                                                  brov::cod1::COMMAND_KEY_CHARS))
            ++text_changed_under_one_acknowledge;
        ASSERT_EQ(cod2_usercmd_key_kept(host, slot, message_acknowledge, ack),
                  cod2_usercmd_key(host, slot, message_acknowledge, ack));
        EXPECT_EQ(net.hashed_acknowledge, ack);
    }
    // Hashes were kept, and texts changed under an acknowledge that stayed.
    EXPECT_GT(kept, 1500u);
    // Without this lower bound the test could pass while the seed happened to avoid the case it
    // was written for.
    EXPECT_GT(text_changed_under_one_acknowledge, 50u);
}

// A game that records every command it is given to think.
class ThinkRecordingRules : public testing::RecordingRules {
  public:
    std::vector<Cod2UserCmd> thought;
    void cod2_client_think(std::size_t, const Cod2UserCmd& cmd) override { thought.push_back(cmd); }
};

// Seeded moves whose client acknowledges its newest reliable commands while
// the server queues more, texts with and without Latin-1 letters among
// them: every move thinks exactly the commands written with the key of the
// command it acknowledges.
TEST_F(Cod2ClientDatagrams, MovesKeyedByTheAcknowledgedCommandThinkAsWritten) {
    auto rules = std::make_unique<ThinkRecordingRules>();
    ThinkRecordingRules& game = *rules;
    host.game_state = std::move(rules);
    host.table.slots[0].chan.outgoing_sequence = 100;
    const std::string texts[] = {"b one", "print \"caf\xc3\xa9\"",
                                 "d 7 \"a text longer than thirty-two bytes\"", "\xc3\xa9t\xc3\xa9", ""};
    std::mt19937 rng(777);
    std::int32_t time = 100;
    std::vector<Cod2UserCmd> expected;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        if (rng() % 3 == 0)
            engine::add_server_command_cod2(host, host.table, 0, texts[rng() % std::size(texts)]);
        const engine::ReliableCommandRing& ring = host.table.slots[0].ring;
        // One of the newest three commands, but not older than what was already acknowledged. With
        // sequence 10, acknowledge 9 and a draw of 2, 8 is raised to 9.
        const std::int32_t reliable =
            std::max(ring.acknowledge, ring.sequence - static_cast<std::int32_t>(rng() % 3));
        message_acknowledge = static_cast<std::int32_t>(rng() % 50);
        const Cod2UserCmd base = cod2_usercmd_base(host, 0);
        std::vector<Cod2UserCmd> cmds(1 + rng() % 3);
        for (Cod2UserCmd& c : cmds) {
            time += 1 + static_cast<std::int32_t>(rng() % 40);
            c = base;
            c.server_time = time;
            c.buttons = rng() % 0x2000;
            c.angles = {static_cast<std::int32_t>(rng() % 65536), static_cast<std::int32_t>(rng() % 65536),
                        0};
            expected.push_back(c);
        }
        net::MsgBuf msg;
        // Built by hand because the fixture's `key()` and `datagram` are fixed to the reliable
        // acknowledge 0.
        brov::cod2::testing::write_move_op_cod2(msg, cod2_usercmd_key(host, 0, message_acknowledge, reliable),
                                                true, base, cmds);
        const net::HuffmanCode* code = engine::message_code<GameKind::Cod2>(host.engine.huffman);
        const std::vector<std::uint8_t> coded = net::huffman_encode_buffer(*code, msg.bytes);
        // The packet is also coded with the text of the acknowledged command, so it must come from
        // the same ring entry as the key above, and in Latin-1 as well.
        const std::string key_text = encode_latin1(ring.text(reliable));
        const std::vector<std::uint8_t> key_bytes(key_text.begin(), key_text.end());
        cod2_client_packet(
            host, CLIENT,
            tools::client_netchan_transmit(chan, server_id(), static_cast<std::uint32_t>(message_acknowledge),
                                           static_cast<std::uint32_t>(reliable), key_bytes, coded),
            platform::Clock::now());
        // Shows that the packet was accepted. It also gives the next round its lower limit for
        // `reliable`.
        ASSERT_EQ(host.table.slots[0].ring.acknowledge, reliable);
        ASSERT_EQ(game.thought.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(game.thought[i].server_time, expected[i].server_time);
            EXPECT_EQ(game.thought[i].buttons, expected[i].buttons);
            EXPECT_EQ(game.thought[i].angles, expected[i].angles);
        }
    }
}

TEST(Cod2MessageString, ApostrophesTheCapAndTheMissingEnd) {
    std::vector<std::uint8_t> quote = {'i', 0x92, 'm', 0, 'x'};
    net::MsgReader a(quote);
    // 0x92 is an apostrophe in the Windows Latin character set and is turned into the ASCII one.
    EXPECT_EQ(read_msg_string_cod2(a), "i'm");
    EXPECT_FALSE(a.overflowed());
    // The cursor stands just behind the zero byte, so the 'x' is left for whatever is read next.
    EXPECT_EQ(a.byte_cursor(), 4u);

    std::vector<std::uint8_t> long_text(2000, 'a');
    long_text.push_back(0);
    long_text.push_back('z');
    net::MsgReader b(long_text);
    EXPECT_EQ(read_msg_string_cod2(b), std::string(1023, 'a'));
    // 2000 letters and the zero byte are all consumed although 1023 are kept; stopping at the cap
    // would leave the rest to be read as ops.
    EXPECT_EQ(b.byte_cursor(), 2001u);
    EXPECT_FALSE(b.overflowed());

    std::vector<std::uint8_t> open = {'a', 'b'};
    net::MsgReader c(open);
    EXPECT_EQ(read_msg_string_cod2(c), "ab");
    // The text read so far is still returned, so a caller has to look at the flag to know that the
    // string was cut short, as `read_current_message` does.
    EXPECT_TRUE(c.overflowed());
}

TEST(Cod2UsercmdFromPlayerState, AnglesWeaponsAndButtons) {
    Cod2PlayerState ps;
    ps.viewangles = {0.0f, 90.0f, 45.0f};
    ps.delta_angles = {0, 100, 7};
    ps.weapon = 0x105;
    ps.offHandIndex = 9;
    ps.eFlags = 8 | 4;
    ps.leanf = -0.5f;
    ps.fWeaponPosFrac = 0.3f;
    Cod2UserCmd cmd = cod2_usercmd_from_player_state(ps);
    // 90 degrees is 16384 units, less the delta of 100 is 16284. The third angle stays 0 in spite
    // of 45 and 7, because two angles are converted.
    EXPECT_EQ(cmd.angles, (std::array<std::int32_t, 3>{0, 16284, 0}));
    // 0x105 is cut to its low byte, 5.
    EXPECT_EQ(cmd.weapon, 5);
    EXPECT_EQ(cmd.second_index, 9);
    // The flags, lean and weapon position would all give buttons, but bit 23 of `pm_flags` is
    // still clear.
    EXPECT_EQ(cmd.buttons, 0u);
    EXPECT_EQ(cmd.server_time, 0);

    ps.pm_flags = 1 << 23;
    struct Case {
        std::int32_t eflags;
        float leanf;
        float pos_frac;
        std::uint32_t buttons;
    };
    // The second case has both bits, 12 = 8 | 4, and gives 0x100 alone, since bit 4 is looked at
    // only when bit 8 is clear. Lean works by its sign, and 0 gives neither button.
    const Case cases[] = {
        {8, -0.5f, 0.3f, 0x100 | 0x40 | 0x1000}, {12, 0.0f, 0.0f, 0x100}, {4, 0.25f, 0.0f, 0x200 | 0x80},
        {0, 0.0f, 1.0f, 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        ps.eFlags = c.eflags;
        ps.leanf = c.leanf;
        ps.fWeaponPosFrac = c.pos_frac;
        EXPECT_EQ(cod2_usercmd_from_player_state(ps).buttons, c.buttons);
    }
    // Below zero the view angle wraps to 16 bits.
    ps.viewangles = {-1.0f, 0.0f, 0.0f};
    ps.delta_angles = {0, 0, 0};
    // -1 degree is about -182.04 units, truncated toward zero to -182; kept to 16 bits that is
    // 65354.
    EXPECT_EQ(cod2_usercmd_from_player_state(ps).angles[0], 65536 - 182);
}

TEST(Cod2DefaultPlayerState, TheSeedsMovementOnAZeroState) {
    Cod2PlayerState seed;
    seed.commandTime = 500;
    seed.pm_type = 4;
    seed.pm_flags = 0x01000000;
    seed.pm_time = 3;
    seed.origin = {1, 2, 3};
    seed.velocity = {4, 5, 6};
    seed.gravity = 800;
    seed.speed = 190;
    seed.delta_angles = {0x12345, -1, 2};
    seed.eFlags = 2;
    seed.viewangles = {10, 20, 30};
    seed.mins = {-15, -15, 0};
    seed.maxs = {15, 15, 70};
    // This field and the next are set so that a copy of the whole seed would be noticed below.
    seed.groundEntityNum = 1023;
    seed.viewHeightCurrent = 60;
    const Cod2PlayerState ps = cod2_default_player_state(seed, 6);
    EXPECT_EQ(ps.commandTime, 500);
    EXPECT_EQ(ps.pm_type, 4);
    EXPECT_EQ(ps.pm_flags, 0x01000000);
    EXPECT_EQ(ps.pm_time, 3);
    EXPECT_EQ(ps.origin, seed.origin);
    EXPECT_EQ(ps.velocity, seed.velocity);
    EXPECT_EQ(ps.gravity, 800);
    EXPECT_EQ(ps.speed, 190);
    // Each angle keeps its low 16 bits: 0x12345 loses its top digit and -1 becomes 0xFFFF.
    EXPECT_EQ(ps.delta_angles, (std::array<std::int32_t, 3>{0x2345, 0xFFFF, 2}));
    EXPECT_EQ(ps.eFlags, 2);
    EXPECT_EQ(ps.viewangles, seed.viewangles);
    EXPECT_EQ(ps.mins, seed.mins);
    EXPECT_EQ(ps.maxs, seed.maxs);
    EXPECT_EQ(ps.clientNum, 6);
    EXPECT_EQ(ps.viewlocked_entNum, 1023);
    EXPECT_EQ(ps.preset_a, 63);
    EXPECT_EQ(ps.preset_b, 1);
    // What the seed holds beyond those stays zero.
    EXPECT_EQ(ps.groundEntityNum, 0);
    EXPECT_EQ(ps.viewHeightCurrent, 0.0f);
}

}  // namespace
}  // namespace brov::hosts::cod2
