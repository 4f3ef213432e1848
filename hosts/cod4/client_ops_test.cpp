/*
 * Exercises the CoD4 client message path at three depths: the decoder on hand-written payloads,
 * whole coded datagrams passed to handle_client_packet_cod4, and direct calls into the move runner
 * and the reliable command executor. The packet tests build a plain message, Huffman-code it with
 * the host's own table, wrap it as a client datagram and then read the effect from the host's
 * connection, slot and table state or from the captured log. A client has to be seated before its
 * datagram or command can match a slot. Datagram numbers, command sequences and usercmd times rise
 * within a test, because a repeated or older one is ignored rather than run.
 */
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cod4/net/huffman.h"
#include "cod4/net/wire_testing.h"
#include "engine/clients_testing.h"
#include "engine/cvars.h"
#include "engine/game.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "platform/tick_trace.h"
#include "hosts/cod4/client_ops.h"
#include "hosts/cod4/client_reliable.h"
#include "hosts/cod4/host.h"
#include "testing/log_capture.h"

namespace brov::hosts::cod4 {
namespace {

using brov::cod4::Cod4UserCmd;
using brov::cod4::usercmd_angle_cod4;
using brov::cod4::testing::write_client_command_op_cod4;
using brov::cod4::testing::write_eof_op_cod4;
using brov::cod4::testing::write_move_op_cod4;
using brov::game::cod4::ps_slot_cod4;
using brov::testing::LogCapture;

// Writer and reader must be given the same key, so the direct decode tests pass this one to both.
// Messages bound for handle_client_packet_cod4 are written with key 0 instead, since there the
// host works out the key itself.
constexpr std::uint32_t KEY = 0x5A3C9617u;

// Searches the whole captured text for a substring, so a line matches whatever prefix the logger
// adds. A negative check covers everything since the capture began, which is why the flood test
// gives each command its own text.
bool logged(const LogCapture& logs, std::string_view line) { return logs.text().find(line) != std::string::npos; }

// Builds a host without a running level, which is enough for the connection, decode and sequence
// rules. Tests that need the game's own client records use playing_host instead.
Cod4Host ops_host() {
    engine::StartSettings settings{"mp_test", "brov", "war", 8, 0, true, 7};
    Cod4Host host(engine::build_server<GameKind::Cod4>(settings, 7),
                  brov::cod4::Cod4Install{"/g", "/g/zone", std::nullopt});
    // The clock starts well above zero because a fresh slot's last usercmd time is 0: a usercmd
    // stamped 100000, or a little earlier, then counts as new.
    host.server_time = 100000;
    return host;
}

// Loopback with one port per slot, for example 28961 for slot 1. seat_client stores the same
// address, so a datagram sent from here finds its connection.
platform::SocketAddress client_address(std::size_t slot) {
    return platform::SocketAddress::v4(0x7F000001, static_cast<std::uint16_t>(28960 + slot));
}

// Puts a client straight into the wanted state without a connect exchange. Both the engine's
// connection and the table's slot are filled, and at() throws on a slot out of range.
void seat_client(Cod4Host& host, std::size_t slot, engine::ConnState state) {
    engine::ClientConn& conn = host.engine.clients.at(slot);
    conn.in_use = true;
    conn.state = state;
    conn.remote = client_address(slot);
    conn.userinfo = "\\name\\P" + std::to_string(slot);
    // The qport is kept equal in the connection and in the channel, for example 502 for slot 2.
    // Change both together, or the two records of one client disagree.
    conn.qport = static_cast<std::uint16_t>(500 + slot);
    host.table.slots.at(slot).chan.qport = static_cast<std::uint16_t>(500 + slot);
}

Cod4UserCmd cmd_at(std::int32_t time) {
    Cod4UserCmd cmd;
    cmd.server_time = time;
    return cmd;
}

// The datagram the client of `slot` sends with `plain` as its message.
std::vector<std::uint8_t> datagram_of(Cod4Host& host, std::size_t slot, std::uint32_t sequence,
                                      std::uint8_t server_id, const net::MsgBuf& plain) {
    // The code table comes from the receiving host, so a datagram must be built with the same host
    // that will handle it.
    const std::vector<std::uint8_t> coded =
        brov::cod4::huffman_encode_cod4(*engine::message_code<GameKind::Cod4>(host.engine.huffman), plain.bytes);
    return engine::testing::client_sent_datagram(host.table.slots[slot], sequence, server_id, 0, 0, coded);
}

// Each case writes one usercmd as a delta against the base and reads it back with the same key and
// base. All fields are compared, so a value the writer leaves out has to come back from the base.
TEST(Cod4ClientOps, UsercmdsRoundTripThroughTheOpReader) {
    Cod4UserCmd base;
    // The base is deliberately not blank: bits 1 to 20 of the buttons are set and bit 0 is clear.
    // A field carried over from it can then be told from one that merely defaulted to zero.
    base.buttons = 0x1FFFFE;
    base.angles = {100, 200, 300};
    struct Case {
        const char* name;
        Cod4UserCmd cmd;
        bool wide;
    };
    Cod4UserCmd full = cmd_at(5000);
    // Bits 16, 2 and 0 give 0x10005, so against the base one bit is switched on and many are
    // switched off. The angles and moves below include the values 65535, -127 and 127 to catch a
    // lost bit or sign.
    full.buttons = (1u << 16) | (1u << 2) | 1u;
    full.angles = {65535, 1, 7};
    full.field5 = 127;
    full.field6 = 3;
    full.field7 = 0xAB;
    full.field8 = 0x01;
    full.field9 = 0xBEEF;
    full.field10 = 0x5C;
    full.forward_move = -127;
    full.right_move = 127;
    Cod4UserCmd gated = full;
    gated.buttons = 1u;  // fields 7 to 10 gated off: they keep the base's values
    // The copy still holds 0xAB, 0x01, 0xBEEF and 0x5C from the full case. The expectation is set
    // back to the base's untouched values, because that is what the reader returns for fields that
    // were not sent.
    gated.field7 = gated.field8 = 0;
    gated.field9 = 0;
    gated.field10 = 0;
    // Differs from the base only in time, one angle, the forward move and button bit 0 (0x1FFFFE
    // becomes 0x1FFFFF). It is the one case written with the wide flag off.
    Cod4UserCmd compact = base;
    compact.server_time = 70000;
    compact.angles[0] = 9;
    compact.forward_move = 127;
    compact.buttons = base.buttons | 1u;
    // Only the time changes, so everything else, including the three angles and the wide button
    // mask, must be taken from the base.
    Cod4UserCmd unchanged = base;
    unchanged.server_time = 42;
    for (const Case& c : {Case{"full", full, true}, Case{"gated", gated, true}, Case{"compact", compact, false},
                          Case{"unchanged", unchanged, true}}) {
        SCOPED_TRACE(c.name);
        net::MsgBuf msg;
        const std::vector<Cod4UserCmd> cmds{c.cmd};
        write_move_op_cod4(msg, KEY, true, base, cmds, {1, 2, 3, 4}, c.wide);
        write_eof_op_cod4(msg);
        Result<std::vector<ClientOpCod4>> items = read_client_ops_cod4(msg.bytes, KEY, base);
        ASSERT_TRUE(items);
        // One move and one end mark: a reader that lost its bit position in the usercmd would be
        // unlikely to land on both.
        ASSERT_EQ(items->size(), 2u);
        const auto& move = std::get<MoveItemCod4>(items->front());
        EXPECT_TRUE(move.delta);
        EXPECT_EQ(move.words, (std::array<std::uint32_t, 4>{1, 2, 3, 4}));
        ASSERT_EQ(move.cmds.size(), 1u);
        const Cod4UserCmd& got = move.cmds[0];
        EXPECT_EQ(got.server_time, c.cmd.server_time);
        EXPECT_EQ(got.buttons, c.cmd.buttons);
        EXPECT_EQ(got.angles, c.cmd.angles);
        EXPECT_EQ(got.field5, c.cmd.field5);
        EXPECT_EQ(got.field6, c.cmd.field6);
        EXPECT_EQ(got.field7, c.cmd.field7);
        EXPECT_EQ(got.field8, c.cmd.field8);
        EXPECT_EQ(got.field9, c.cmd.field9);
        EXPECT_EQ(got.field10, c.cmd.field10);
        EXPECT_EQ(got.forward_move, c.cmd.forward_move);
        EXPECT_EQ(got.right_move, c.cmd.right_move);
        EXPECT_TRUE(std::holds_alternative<EndMarkCod4>(items->back()));
    }
}

TEST(Cod4ClientOps, TheGrammarsRefusalsAndLimits) {
    {
        net::MsgBuf msg;
        // An op is three bits wide, so 5 falls in the refused range 4 to 7 and the whole list
        // becomes an error.
        net::msg_write_bits(msg, 5, 3);
        Result<std::vector<ClientOpCod4>> items = read_client_ops_cod4(msg.bytes, KEY, {});
        ASSERT_FALSE(items);
        EXPECT_EQ(fmt::format("{:#}", items.error()), "client op 5");
    }
    {
        net::MsgBuf msg;
        const std::vector<Cod4UserCmd> cmds{cmd_at(10), cmd_at(20)};
        write_move_op_cod4(msg, KEY, false, {}, cmds);
        // The four words close a move, so the cut bytes come from them while both usercmds are
        // still complete. The reader must refuse the move even so, and not return it with partial
        // words.
        msg.bytes.resize(msg.bytes.size() - 3);
        Result<std::vector<ClientOpCod4>> items = read_client_ops_cod4(msg.bytes, KEY, {});
        ASSERT_FALSE(items);
        EXPECT_EQ(fmt::format("{:#}", items.error()), "move ran past the message");
    }
    {
        // n = 0 is an empty move; a 2000-character command keeps 1023 and the
        // reader goes on after its zero byte.
        net::MsgBuf msg;
        write_move_op_cod4(msg, KEY, false, {}, {});
        write_client_command_op_cod4(msg, 1, std::string(2000, 'x'));
        write_client_command_op_cod4(msg, 2, "next");
        write_eof_op_cod4(msg);
        Result<std::vector<ClientOpCod4>> items = read_client_ops_cod4(msg.bytes, KEY, {});
        ASSERT_TRUE(items);
        // Four items are the empty move, the shortened command, the next command and the end mark.
        // Had the reader stopped at character 1023 instead of skipping to the zero byte, the rest
        // of the x's would be read as ops.
        ASSERT_EQ(items->size(), 4u);
        EXPECT_TRUE(std::get<MoveItemCod4>((*items)[0]).cmds.empty());
        EXPECT_FALSE(std::get<MoveItemCod4>((*items)[0]).delta);
        EXPECT_EQ(std::get<CommandItemCod4>((*items)[1]).text, std::string(1023, 'x'));
        EXPECT_EQ(std::get<CommandItemCod4>((*items)[2]).text, "next");
        EXPECT_EQ(std::get<CommandItemCod4>((*items)[2]).sequence, 2);
    }
    {
        // Without op 3 the list has no end mark; the leading-command reader
        // stops at the first other op.
        net::MsgBuf msg;
        write_client_command_op_cod4(msg, 4, "userinfo \\snaps\\20");
        const std::vector<Cod4UserCmd> cmds{cmd_at(10)};
        write_move_op_cod4(msg, KEY, true, {}, cmds);
        Result<std::vector<ClientOpCod4>> items = read_client_ops_cod4(msg.bytes, KEY, {});
        ASSERT_TRUE(items);
        EXPECT_FALSE(std::holds_alternative<EndMarkCod4>(items->back()));
        EXPECT_EQ(read_leading_commands_cod4(msg.bytes).size(), 1u);
    }
}

TEST(Cod4ClientOps, TheDeltaBaseFromThePlayerState) {
    // A full turn is 65536 units, so 90 degrees is 90 / 360 * 65536 = 16384.
    EXPECT_EQ(usercmd_angle_cod4(90.0f, 0.0f), 16384);
    // Exactly -90 degrees would be -16384, but the expected value is one higher, 49153 as an
    // unsigned 16-bit number. Adding one half and truncating toward zero gives this: -16383.5
    // becomes -16383.
    EXPECT_EQ(usercmd_angle_cod4(-90.0f, 0.0f), static_cast<std::uint16_t>(-16383));
    // The second argument is subtracted before the conversion, and a view angle that is not a
    // number turns into 0 instead of reaching an integer cast.
    EXPECT_EQ(usercmd_angle_cod4(10.0f, 10.0f), 0);
    EXPECT_EQ(usercmd_angle_cod4(std::numeric_limits<float>::quiet_NaN(), 0.0f), 0);
    struct Case {
        const char* name;
        std::uint32_t other_flags, e_flags, pm_flags;
        float lean, pos_frac;
        std::uint32_t buttons;
    };
    // The first two rows share pm_flags, lean and weapon position, yet only the one with
    // otherFlags 4 yields buttons. In the second row eFlags holds both 8 and 4, and prone wins:
    // 0x100 is set and 0x200 is not, for a total of 0x982. The third row has 4 alone and a
    // negative lean, which gives 0x240.
    const Case cases[] = {
        {"no bit 4", 0, 8, 0x8000, 1.0f, 1.0f, 0},
        {"prone, lean right, aim, mantle", 4, 8 | 4, 0x8000, 0.5f, 1.0f, 0x100 | 0x80 | 0x800 | 0x2},
        {"crouch, lean left", 4, 4, 0, -0.5f, 0.0f, 0x200 | 0x40},
        {"standing", 4, 0, 0, 0.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brov::cod4::PlayerStateSlots ps = brov::cod4::new_player_state_cod4().ps;
        ps[ps_slot_cod4("otherFlags")] = c.other_flags;
        ps[ps_slot_cod4("eFlags")] = c.e_flags;
        ps[ps_slot_cod4("pm_flags")] = c.pm_flags;
        // State slots are raw 32-bit words, so floats go in by their bits; a plain conversion
        // would store 0 for a lean of 0.5.
        ps[ps_slot_cod4("leanf")] = std::bit_cast<std::uint32_t>(c.lean);
        ps[ps_slot_cod4("fWeaponPosFrac")] = std::bit_cast<std::uint32_t>(c.pos_frac);
        // Both weapon values have a nonzero high byte, so the expected 0x34 and 0x05 show that
        // just the low byte is kept.
        ps[ps_slot_cod4("weapon")] = 0x1234;
        ps[ps_slot_cod4("offHandIndex")] = 0x0105;
        // With the delta angle left at zero, 45 degrees is 45 / 360 * 65536 = 8192 units.
        ps[ps_slot_cod4("viewangles[1]")] = std::bit_cast<std::uint32_t>(45.0f);
        const Cod4UserCmd cmd = usercmd_base_from_ps_cod4(ps);
        EXPECT_EQ(cmd.buttons, c.buttons);
        EXPECT_EQ(cmd.field5, 0x34);
        EXPECT_EQ(cmd.field6, 0x05);
        EXPECT_EQ(cmd.angles[1], 8192);
        EXPECT_EQ(cmd.angles[2], 0);
    }
}

// Walks one connecting client through its stats flags: none received yet asks for them, a partial
// set stays silent, and the complete set brings the gamestate and the Primed state. The message
// itself holds just an end mark, so the packet's arrival alone drives each step.
TEST(Cod4ClientPackets, AConnectedClientIsAskedForItsStatsOrGivenTheGamestate) {
    Cod4Host host = ops_host();
    seat_client(host, 1, engine::ConnState::Connecting);
    net::MsgBuf plain;
    write_eof_op_cod4(plain);
    handle_client_packet_cod4(host, client_address(1), datagram_of(host, 1, 1, 0, plain));
    ASSERT_EQ(host.outgoing.size(), 1u);
    // The request goes out connectionless, marked by four 0xFF bytes, followed by 13 characters
    // counting the newline.
    const std::string expected = std::string("\xFF\xFF\xFF\xFF") + "requeststats\n";
    EXPECT_EQ(std::string(host.outgoing[0].bytes.begin(), host.outgoing[0].bytes.end()), expected);
    EXPECT_EQ(host.outgoing[0].bytes.size(), 4u + 13u);
    EXPECT_EQ(host.engine.clients[1].last_packet_time, host.server_time);

    // Cleared so that the emptiness check below sees only what the second packet causes.
    host.outgoing.clear();
    host.slots[1].stats_flags = 0x3F;  // under way: nothing
    handle_client_packet_cod4(host, client_address(1), datagram_of(host, 1, 2, 0, plain));
    EXPECT_TRUE(host.outgoing.empty());
    host.slots[1].stats_flags = STATS_COMPLETE_COD4;
    handle_client_packet_cod4(host, client_address(1), datagram_of(host, 1, 3, 0, plain));
    EXPECT_EQ(host.engine.clients[1].state, engine::ConnState::Primed);
    // The slot remembers which message carried the gamestate; the packet path needs that number to
    // decide whether to send it again.
    EXPECT_EQ(host.table.slots[1].gamestate_message, 1);
}

TEST(Cod4ClientPackets, ServerIdsDecideWhatAPacketMayDo) {
    LogCapture logs("cod4_client_ops_1.log", "debug");
    Cod4Host host = ops_host();
    // The test treats 0x20, which shares its upper four bits with 0x21, as an earlier restart of
    // this level, and 0x11, which does not, as another level.
    host.engine.server_id = 0x21;
    seat_client(host, 0, engine::ConnState::Primed);
    engine::set_cvar(host.cvars, "sv_pure", "0");
    // This time would count as new, so a last usercmd time that stays 0 proves the move was not
    // run, although the client did enter the world.
    const std::vector<Cod4UserCmd> cmds{cmd_at(host.server_time)};
    net::MsgBuf plain;
    write_move_op_cod4(plain, 0, true, {}, cmds);
    write_eof_op_cod4(plain);
    // The previous restart of this level: in the world, the usercmds not run.
    handle_client_packet_cod4(host, client_address(0), datagram_of(host, 0, 1, 0x20, plain));
    EXPECT_EQ(host.engine.clients[0].state, engine::ConnState::Active);
    EXPECT_TRUE(logged(logs, "cod4: client 0 entered the world"));
    EXPECT_EQ(host.slots[0].last_usercmd_time, 0);

    // Another level: only userinfo and disconnect act, and the gamestate goes
    // again once the client saw a newer message.
    net::MsgBuf other;
    write_client_command_op_cod4(other, 1, "userinfo \\snaps\\10");
    write_client_command_op_cod4(other, 2, "say hi");
    write_eof_op_cod4(other);
    // Puts the gamestate's number below the message the client reports having seen, which is the
    // condition for sending it again.
    host.table.slots[0].gamestate_message = -1;
    const std::vector<std::uint8_t> coded =
        brov::cod4::huffman_encode_cod4(*engine::message_code<GameKind::Cod4>(host.engine.huffman), other.bytes);
    handle_client_packet_cod4(host, client_address(0),
                              engine::testing::client_sent_datagram(host.table.slots[0], 2, 0x11, 0, 0, coded));
    // The interval is 1000 / 10 = 100 ms, so the userinfo command did act even under another
    // level's id.
    EXPECT_EQ(host.table.slots[0].snapshot_interval, 100);
    // The ignored chat line still advances the sequence. Otherwise the next command, number 3,
    // would look like a gap and drop the client.
    EXPECT_EQ(host.slots[0].last_client_command, 2);
    // Falling back from Active to Primed is the sign that the gamestate went out again.
    EXPECT_EQ(host.engine.clients[0].state, engine::ConnState::Primed);
}

// Each message starts with items that are valid by themselves. Since decoding finishes before
// anything runs, a fault at the tail must leave the commands, the usercmd time and the snapshot
// interval untouched.
TEST(Cod4ClientPackets, RejectedMessagesRunNothing) {
    struct Case {
        const char* name;
        std::function<void(net::MsgBuf&)> write;
        const char* line;
    };
    const Case cases[] = {
        // A valid move, then the end of the data.
        {"no end mark",
         [](net::MsgBuf& m) {
             write_client_command_op_cod4(m, 1, "userinfo \\snaps\\10");
             const std::vector<Cod4UserCmd> cmds{cmd_at(100000)};
             write_move_op_cod4(m, 0, true, {}, cmds);
         },
         "cod4: client 0: message short of clc_EOF"},
        {"bad op",
         [](net::MsgBuf& m) {
             write_client_command_op_cod4(m, 1, "userinfo \\snaps\\10");
             net::msg_write_bits(m, 6, 3);
         },
         "cod4: client 0: client op 6"},
        {"257 commands",
         [](net::MsgBuf& m) {
             // One above MAX_MESSAGE_COMMANDS_COD4, with a proper end mark after it, so the count
             // is the only ground for refusal.
             for (int i = 1; i <= 257; ++i) write_client_command_op_cod4(m, i, "");
             write_eof_op_cod4(m);
         },
         "cod4: client 0: more than 256 commands in a message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs("cod4_client_ops_2.log", "debug");
        Cod4Host host = ops_host();
        seat_client(host, 0, engine::ConnState::Active);
        net::MsgBuf plain;
        c.write(plain);
        handle_client_packet_cod4(host, client_address(0), datagram_of(host, 0, 1, 0, plain));
        EXPECT_TRUE(logged(logs, c.line));
        EXPECT_EQ(host.slots[0].last_client_command, 0);
        EXPECT_EQ(host.slots[0].last_usercmd_time, 0);
        // Had the leading userinfo run, snaps 10 would have changed this from 50 to 100 ms.
        EXPECT_EQ(host.table.slots[0].snapshot_interval, 50);
        // The channel takes the datagram's number before the payload is decoded, so a rejected
        // message still uses it up.
        EXPECT_EQ(host.table.slots[0].chan.incoming_sequence, 1);
    }
}

// A usercmd runs when its time is later than the last one run and less than 20000 ms ahead of the
// server clock. The move's bookkeeping, such as the delta message, follows its own rules and can
// change even when no usercmd runs.
TEST(Cod4UsercmdRun, OnlyNewTimelyUsercmdsRun) {
    Cod4Host host = ops_host();
    seat_client(host, 0, engine::ConnState::Active);
    engine::set_cvar(host.cvars, "sv_pure", "0");
    host.table.slots[0].pure_state = engine::PureState::Passed;
    const std::int32_t now = host.server_time;
    const std::vector<Cod4UserCmd> first{cmd_at(now - 20), cmd_at(now - 10)};
    run_client_moves_cod4(host, 0, 4, true, first, {1, 2, 3, 4});
    EXPECT_EQ(host.slots[0].last_usercmd_time, now - 10);
    EXPECT_EQ(host.table.slots[0].delta_message, 4);
    EXPECT_EQ(host.slots[0].move_words, (std::array<std::uint32_t, 4>{1, 2, 3, 4}));
    // The acknowledged message number, 4, picks the ping sample that gets the current server time.
    EXPECT_EQ(host.table.slots[0].ping_samples[4].acknowledged, now);

    // Exactly 20000 ms ahead is already too far, so the last time stays at now - 10. The move is
    // also not a delta, which sets the delta message to -1 whether or not a usercmd ran.
    const std::vector<Cod4UserCmd> ahead{cmd_at(now + 20000)};
    run_client_moves_cod4(host, 0, 5, false, ahead, {});
    EXPECT_EQ(host.slots[0].last_usercmd_time, now - 10);
    EXPECT_EQ(host.table.slots[0].delta_message, -1);
    // The first usercmd repeats the last time run and is skipped, while the second, 1 ms inside
    // the limit, runs. One stale entry does not stop the rest of its move.
    const std::vector<Cod4UserCmd> edge{cmd_at(now - 10), cmd_at(now + 19999)};
    run_client_moves_cod4(host, 0, 6, true, edge, {5, 6, 7, 8});
    EXPECT_EQ(host.slots[0].last_usercmd_time, now + 19999);

    // 33 usercmds change only the delta message.
    const std::vector<Cod4UserCmd> many(33, cmd_at(now + 30000));
    // The count is one over MAX_MOVE_COMMANDS_COD4. The delta message is stored before that
    // refusal, so it becomes 9, while the words remain those of the previous accepted move.
    run_client_moves_cod4(host, 0, 9, true, many, {7, 7, 7, 7});
    EXPECT_EQ(host.table.slots[0].delta_message, 9);
    EXPECT_EQ(host.slots[0].last_usercmd_time, now + 19999);
    EXPECT_EQ(host.slots[0].move_words, (std::array<std::uint32_t, 4>{5, 6, 7, 8}));
}

// Entering the world comes before the pure check, so even a client about to be dropped logs its
// entry. The drop then comes before the usercmds, which leaves the last usercmd time at 0.
TEST(Cod4UsercmdRun, ThePureCheckDropsAfterTheEntry) {
    struct Case {
        engine::PureState pure;
        const char* reason;
    };
    // A null reason marks the case that stays connected; the branch below picks its expectations
    // by it.
    for (const Case& c : {Case{engine::PureState::Pending, "EXE_CANNOTVALIDATEPURECLIENT"},
                          Case{engine::PureState::Failed, "EXE_UNPURECLIENTDETECTED"},
                          Case{engine::PureState::Passed, nullptr}}) {
        SCOPED_TRACE(c.reason ? c.reason : "passed");
        LogCapture logs("cod4_client_ops_3.log", "debug");
        Cod4Host host = ops_host();
        seat_client(host, 2, engine::ConnState::Primed);
        engine::set_cvar(host.cvars, "sv_pure", "1");
        host.table.slots[2].pure_state = c.pure;
        const std::vector<Cod4UserCmd> cmds{cmd_at(host.server_time)};
        run_client_moves_cod4(host, 2, 1, true, cmds, {});
        EXPECT_TRUE(logged(logs, "cod4: client 2 entered the world"));
        if (c.reason) {
            EXPECT_EQ(host.engine.clients[2].state, engine::ConnState::Dropped);
            EXPECT_EQ(host.slots[2].last_usercmd_time, 0);
        } else {
            EXPECT_EQ(host.engine.clients[2].state, engine::ConnState::Active);
            EXPECT_EQ(host.slots[2].last_usercmd_time, host.server_time);
        }
    }
}

// A host running the test level with client 1 seated and playing.
Cod4Host playing_host(brov::game::cod4::testing::Cod4Level& level) {
    level.load();
    // The player is connected as client 1, the same index seat_client uses below, because the game
    // record and the network slot are matched by number.
    const brov::game::entity::EntityHandle player = level.connect(1, "P1");
    level.set_text(player, "sessionstate", "playing");
    level.cod4().client_records.at(1).player = brov::cod4::new_player_state_cod4();
    // The level clock runs apart from the host's 100000. Inactivity deadlines are measured against
    // this one.
    level.state().level_clock.time = 50000;
    Cod4Host host = ops_host();
    // The level is moved out of the fixture, so callers must reach its state through
    // host.running_level from here on.
    host.running_level = std::make_unique<brov::game::script::Level>(std::move(*level.level));
    seat_client(host, 1, engine::ConnState::Active);
    engine::set_cvar(host.cvars_in_use(), "sv_pure", "0");
    return host;
}

TEST(Cod4UsercmdRun, AnIdlePlayerIsWarnedThenDropped) {
    brov::game::cod4::testing::Cod4Level level;
    Cod4Host host = playing_host(level);
    engine::set_cvar(host.cvars_in_use(), "g_inactivity", "30");
    brov::game::cod4::ClientRecordCod4& record =
        brov::game::cod4::cod4_host_state(*host.running_level->state).client_records.at(1);
    // Within ten seconds of the deadline: one warning, and the usercmd runs.
    record.inactivity_deadline = 55000;
    // With no buttons and no movement this counts as idle input. The deadline of 55000 is 5000 ms
    // past the level clock of 50000, inside the warning span.
    const std::vector<Cod4UserCmd> idle{cmd_at(host.server_time)};
    run_client_moves_cod4(host, 1, 1, true, idle, {});
    EXPECT_EQ(host.slots[1].last_usercmd_time, host.server_time);
    const engine::ReliableCommandRing& ring = host.table.slots[1].ring;
    EXPECT_EQ(ring.text(ring.sequence), "c \"GAME_INACTIVEDROPWARNING\"");
    EXPECT_EQ(host.engine.clients[1].state, engine::ConnState::Active);

    // Past it: dropped.
    LogCapture logs("cod4_client_ops_idle.log", "info");
    // 10000 ms behind the level clock, so the deadline has passed.
    record.inactivity_deadline = 40000;
    // Stamped 50 ms later than the last one; a repeated time would be skipped as old and the idle
    // check would not be reached.
    const std::vector<Cod4UserCmd> later{cmd_at(host.server_time + 50)};
    run_client_moves_cod4(host, 1, 2, true, later, {});
    EXPECT_EQ(host.engine.clients[1].state, engine::ConnState::Dropped);
    EXPECT_TRUE(logged(logs, "1:P1 GAME_DROPPEDFORINACTIVITY")) << logs.text();
}

TEST(Cod4UsercmdRun, TheTickTraceLabelsEachMove) {
    Cod4Host host = ops_host();
    seat_client(host, 2, engine::ConnState::Active);
    engine::set_cvar(host.cvars, "sv_pure", "0");
    // The process id in the name keeps test processes that run side by side from sharing one file.
    const auto path = std::filesystem::path(::testing::TempDir()) /
                      ("tick_trace_cod4_moves_" + std::to_string(::getpid()) + ".txt");
    ASSERT_TRUE(platform::open_tick_trace(path));
    const std::vector<Cod4UserCmd> cmds{cmd_at(host.server_time)};
    run_client_moves_cod4(host, 2, 1, true, cmds, {});
    // The trace is flushed and closed before the file is read, so that its lines are on disk and
    // later tests do not write into it.
    platform::tick_trace_flush();
    EXPECT_TRUE(platform::close_tick_trace());
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"SV_UserMove slot 2"}));
    std::filesystem::remove(path);
}

TEST(Cod4ReliableCommands, AManualNameModeKeepsAPlayersNameBack) {
    brov::game::cod4::testing::Cod4Level level;
    Cod4Host host = playing_host(level);
    brov::game::cod4::HostState& state = brov::game::cod4::cod4_host_state(*host.running_level->state);
    state.client_records.at(1).name = "P1";
    // What the scripts' setclientnamemode("manual_change") writes.
    game::host::ClientNameMode& mode = host.running_level->state->clients.name_mode;
    mode = brov::game::host::ClientNameMode::ManualChange;
    EXPECT_TRUE(execute_client_command_cod4(host, 1, 1, "userinfo \"\\name\\Renamed\\snaps\\20\"", false));
    EXPECT_EQ(state.client_records.at(1).name, "P1");
    EXPECT_EQ(host.table.slots[1].snapshot_interval, 50);
    mode = brov::game::host::ClientNameMode::AutoChange;
    // Needs sequence 2, since a repeated 1 would be ignored as already run and the name would stay
    // P1.
    EXPECT_TRUE(execute_client_command_cod4(host, 1, 2, "userinfo \"\\name\\Renamed\"", false));
    EXPECT_EQ(state.client_records.at(1).name, "Renamed");
}

TEST(Cod4ReliableCommands, SequenceFloodAndUserinfo) {
    LogCapture logs("cod4_client_ops_4.log", "debug");
    Cod4Host host = ops_host();
    seat_client(host, 0, engine::ConnState::Active);
    engine::set_cvar(host.cvars, "sv_floodprotect", "4");
    // The rate is held between 1 and 30 snapshots a second: 100 becomes 30, so 1000 / 30 = 33 ms,
    // and 0 becomes 1, so 1000 ms.
    EXPECT_TRUE(execute_client_command_cod4(host, 0, 1, "userinfo \\snaps\\100", false));
    EXPECT_EQ(host.table.slots[0].snapshot_interval, 33);
    EXPECT_TRUE(execute_client_command_cod4(host, 0, 2, "userinfo \\snaps\\0", false));
    EXPECT_EQ(host.table.slots[0].snapshot_interval, 1000);
    // The same sequence again is ignored.
    EXPECT_TRUE(execute_client_command_cod4(host, 0, 2, "userinfo \\snaps\\20", false));
    EXPECT_EQ(host.table.slots[0].snapshot_interval, 1000);

    // Four game commands pass in a window, the fifth is ignored, the exempt
    // texts never count, a pause restores the budget.
    host.server_time += 800;
    std::int32_t seq = 3;
    // These run at 100 ms steps, so all four fall well inside one window and use up the budget of
    // 4 set above.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(execute_client_command_cod4(host, 0, seq++, "say " + std::to_string(i), false));
        host.server_time += 100;
    }
    EXPECT_FALSE(logged(logs, "client text ignored for 0"));
    // Sent once the budget is spent, so they would be ignored if they counted. A bare "team" is
    // not exempt, as the check further down shows, but "team axis" is.
    for (const char* exempt : {"team axis", "scoreboard", "mr 1 2 3"}) {
        EXPECT_TRUE(execute_client_command_cod4(host, 0, seq++, exempt, false));
    }
    EXPECT_FALSE(logged(logs, "client text ignored for 0"));
    // Ignoring a command for flooding still returns true and uses its sequence number: the client
    // stays connected and its next command is in order.
    EXPECT_TRUE(execute_client_command_cod4(host, 0, seq++, "say five", false));
    EXPECT_TRUE(logged(logs, "client text ignored for 0: say five"));
    host.server_time += 800;
    EXPECT_TRUE(execute_client_command_cod4(host, 0, seq++, "say six", false));
    EXPECT_FALSE(logged(logs, "client text ignored for 0: say six"));
    EXPECT_TRUE(flood_exempt_cod4("score"));
    EXPECT_FALSE(flood_exempt_cod4("team"));

    // A gap drops the client.
    EXPECT_FALSE(execute_client_command_cod4(host, 0, seq + 1, "say lost", false));
    EXPECT_EQ(host.engine.clients[0].state, engine::ConnState::Dropped);
}

TEST(Cod4ReliableCommands, ProtocolCommands) {
    LogCapture logs("cod4_client_ops_5.log", "debug");
    Cod4Host host = ops_host();
    seat_client(host, 3, engine::ConnState::Active);
    // 0x1234 is 4660 in decimal, the sum the second cp sends. The first sends 5, which marks the
    // client Failed without dropping it, so a later correct sum can still pass.
    host.checksum_feed = 0x1234;
    EXPECT_TRUE(execute_client_command_cod4(host, 3, 1, "cp @ 5", false));
    EXPECT_TRUE(logged(logs, "cod4: client 3 cp bad"));
    EXPECT_EQ(host.table.slots[3].pure_state, engine::PureState::Failed);
    // With no pure iwd the feed ^ count (0) is the whole sum.
    EXPECT_TRUE(execute_client_command_cod4(host, 3, 2, "cp @ " + std::to_string(0x1234), false));
    EXPECT_TRUE(logged(logs, "cod4: client 3 cp ok"));
    EXPECT_EQ(host.table.slots[3].pure_state, engine::PureState::Passed);

    EXPECT_TRUE(execute_client_command_cod4(host, 3, 3, "muteplayer 5", false));
    EXPECT_TRUE(host.engine.clients[3].voice.muted[5]);
    // In restricted mode the mute does nothing.
    EXPECT_TRUE(execute_client_command_cod4(host, 3, 4, "unmuteplayer 5", true));
    EXPECT_TRUE(host.engine.clients[3].voice.muted[5]);

    EXPECT_TRUE(execute_client_command_cod4(host, 3, 5, "donedl", false));
    EXPECT_TRUE(logged(logs, "clientDownload: 3 Done"));
    EXPECT_EQ(host.engine.clients[3].state, engine::ConnState::Primed);

    EXPECT_FALSE(execute_client_command_cod4(host, 3, 6, "nextdl 4", false));
    EXPECT_EQ(host.engine.clients[3].state, engine::ConnState::Dropped);

    Cod4Host other = ops_host();
    seat_client(other, 1, engine::ConnState::Active);
    // Disconnect is among the few texts that still act in restricted mode, and it returns false
    // because no client is left to serve.
    EXPECT_FALSE(execute_client_command_cod4(other, 1, 1, "disconnect", true));
    EXPECT_EQ(other.engine.clients[1].state, engine::ConnState::Dropped);
    // Slot 7 was not seated, so the call refuses it instead of acting on an empty connection.
    EXPECT_FALSE(execute_client_command_cod4(other, 7, 1, "say", false));
}

}  // namespace
}  // namespace brov::hosts::cod4
