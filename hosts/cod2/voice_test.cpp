/*
 * Checks the voice side in two halves: the listener records with the hearing rules applied to
 * them, and the sending of queued packets. The fixture connects four active clients to a game
 * whose session fields the tests set by hand, so a slot can have a connection and yet no player.
 * Sent datagrams are read back from host.outgoing in the order they were sent.
 */
#include "hosts/cod2/voice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/cvars.h"
#include "hosts/cod2/host_testing.h"
#include "hosts/cod2/snapshots.h"

namespace brov::hosts::cod2 {
namespace {

using engine::ConnState;
using testing::new_server;
using testing::place_client;

// A game whose players' session fields are set by the test.
class SessionRules : public testing::RecordingRules {
  public:
    // A slot missing from this map has no player, whatever its connection says.
    std::map<std::size_t, SessionFieldsCod2> sessions;
    std::optional<SessionFieldsCod2> session_fields(std::size_t slot) override {
        auto it = sessions.find(slot);
        if (it == sessions.end()) return std::nullopt;
        return it->second;
    }
};

class Cod2Voice : public ::testing::Test {
  protected:
    Cod2Host host{new_server()};
    // Borrowed: host.game_state owns the object, so this is valid while the host keeps that game.
    SessionRules* game = nullptr;

    void SetUp() override {
        auto rules = std::make_unique<SessionRules>();
        // Taken before the move below, which leaves rules null.
        game = rules.get();
        host.game_state = std::move(rules);
        for (std::size_t slot = 0; slot < 4; ++slot) {
            place_client(host, slot, ConnState::Active, "p", platform::SocketAddress::v4(0x50010101, 28960 + slot),
                         static_cast<std::uint16_t>(100 + slot));
            host.engine.clients[slot].voice.cl_voice = true;
        }
    }
    // Asks for slots 0 to 7, so both numbers must be below 8. The NoClient checks are needed
    // because a filled-in record carries another slot's team and play state and could otherwise
    // pass as audible.
    bool hears(std::size_t talker, std::size_t listener) {
        const std::vector<engine::VoiceInfo> records = cod2_voice_listener_states(host, talker, 0, 8);
        return records[talker].cl_voice != engine::VoiceFlag::NoClient &&
               records[listener].cl_voice != engine::VoiceFlag::NoClient &&
               engine::voice_audible(engine::voice_settings_cod2(host.cvars), records[talker],
                                     records[listener], talker == listener);
    }
};

TEST_F(Cod2Voice, ListenerCodesComeFromTheSessionFields) {
    game->sessions[0] = {"intermission", "spectator"};
    game->sessions[1] = {"dead", "allies"};
    game->sessions[2] = {"playing", "axis"};
    // Slot 2 mutes talker 1, the talker asked about below, so record 2 comes out muted and record
    // 1 does not.
    host.engine.clients[2].voice.muted[1] = true;
    const std::vector<engine::VoiceInfo> records = cod2_voice_listener_states(host, 1, 0, 5);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].play_state, engine::VOICE_INTERMISSION);
    EXPECT_EQ(records[0].team, engine::VOICE_TEAM_SPECTATOR);
    EXPECT_EQ(records[1].play_state, engine::VOICE_DEAD);
    EXPECT_EQ(records[1].team, engine::VOICE_TEAM_ALLIES);
    EXPECT_EQ(records[2].play_state, engine::VOICE_PLAYING);
    EXPECT_EQ(records[2].team, engine::VOICE_TEAM_AXIS);
    EXPECT_TRUE(records[2].muted);
    EXPECT_FALSE(records[1].muted);
    EXPECT_EQ(records[2].cl_voice, engine::VoiceFlag::On);
    // Slot 3 has a connection but no player, slot 4 neither: flag 2 and the
    // previous slot's fields.
    for (std::size_t slot : {3u, 4u}) {
        EXPECT_EQ(records[slot].cl_voice, engine::VoiceFlag::NoClient);
        EXPECT_EQ(records[slot].team, engine::VOICE_TEAM_AXIS);
        EXPECT_EQ(records[slot].origin, (std::array<float, 3>{}));
    }
}

TEST_F(Cod2Voice, TheHearingRulesOnTheseRecords) {
    struct Case {
        const char* name;
        SessionFieldsCod2 talker;
        SessionFieldsCod2 listener;
        const char* global;
        const char* dead_chat;
        bool muted;
        bool heard;
    };
    // The "no team" row shows that differing teams alone do not silence a talker: one on "none" is
    // heard by an allies player with voice_global at 0.
    const Case cases[] = {
        {"other teams", {"playing", "axis"}, {"playing", "allies"}, "0", "0", false, false},
        {"other teams, global", {"playing", "axis"}, {"playing", "allies"}, "1", "0", false, true},
        {"same team", {"playing", "axis"}, {"playing", "axis"}, "0", "0", false, true},
        {"dead talker", {"dead", "axis"}, {"playing", "axis"}, "0", "0", false, false},
        {"dead talker, dead chat", {"dead", "axis"}, {"playing", "axis"}, "0", "1", false, true},
        {"no team", {"playing", "none"}, {"playing", "allies"}, "0", "0", false, true},
        {"muted", {"playing", "axis"}, {"playing", "axis"}, "0", "0", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game->sessions[0] = c.talker;
        game->sessions[1] = c.listener;
        // Both cvars and the mute flag are set again for each row, so no row depends on the one
        // before it.
        engine::set_cvar(host.cvars, "voice_global", c.global);
        engine::set_cvar(host.cvars, "voice_deadChat", c.dead_chat);
        host.engine.clients[1].voice.muted[0] = c.muted;
        EXPECT_EQ(hears(0, 1), c.heard);
    }
    // Nobody hears a talker without a player.
    game->sessions.erase(0);
    game->sessions[1] = {"playing", "axis"};
    // Slot 0 has no earlier slot to copy from, so its record holds default fields with NoClient,
    // and hears stops at its first check.
    EXPECT_FALSE(hears(0, 1));
}

void queue(Cod2Host& host, std::size_t listener, std::size_t talker, std::size_t length) {
    // The fill byte is the length cut to 8 bits, so a 256-byte packet holds zeros.
    std::vector<std::uint8_t> data(length, static_cast<std::uint8_t>(length));
    engine::queue_voice_packet(host.engine.clients[listener].voice, static_cast<std::uint8_t>(talker), data);
}

TEST_F(Cod2Voice, QueuedPacketsLeaveAfterTheMessageInOneDatagram) {
    for (std::size_t length : {20u, 30u, 40u}) queue(host, 1, 2, length);
    for (std::size_t length : {20u, 30u}) queue(host, 3, 2, length);
    // Not active any more, though its queue already holds two packets; the second half of the test
    // relies on this.
    host.engine.clients[3].state = ConnState::Primed;
    FrameCacheCod2 cache;
    SV_SendClientSnapshot_cod2(host, 1, cache);
    // The client's message goes first and the voice datagram second, hence index 1 below.
    ASSERT_EQ(host.outgoing.size(), 2u);
    const std::vector<std::uint8_t>& voice = host.outgoing[1].bytes;
    EXPECT_EQ(host.outgoing[1].to, host.engine.clients[1].remote);
    // 7 header bytes, then 2 bytes and the data for each packet: 7 + 22 + 32 + 42 = 103.
    ASSERT_EQ(voice.size(), 103u);
    EXPECT_EQ(std::vector<std::uint8_t>(voice.begin(), voice.begin() + 7),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 'v', 0, 3}));
    // The first packet starts right after the header with its talker, 2, then its length, 20.
    EXPECT_EQ(voice[7], 2);
    EXPECT_EQ(voice[8], 20);
    EXPECT_TRUE(host.engine.clients[1].voice.queue.empty());

    // A listener not yet active keeps its queue.
    SV_SendClientSnapshot_cod2(host, 3, cache);
    // Two datagrams were there already, so slot 3 got its message and no voice.
    EXPECT_EQ(host.outgoing.size(), 3u);
    EXPECT_EQ(host.engine.clients[3].voice.queue.size(), 2u);
}

TEST_F(Cod2Voice, APacketTooLongForItsLengthByteIsLeftOut) {
    // The lengths lie on both sides of 255, the most a byte can hold. The packet that is too long
    // sits in the middle, so the test also shows that its neighbours survive in order.
    queue(host, 1, 0, 10);
    queue(host, 1, 2, 256);
    queue(host, 1, 3, 255);
    // Queueing takes the 256-byte packet; it is left out later, when the datagram is built.
    ASSERT_EQ(host.engine.clients[1].voice.queue.size(), 3u);
    cod2_relay_queued_voice(host, 1);
    ASSERT_EQ(host.outgoing.size(), 1u);
    const std::vector<std::uint8_t>& d = host.outgoing[0].bytes;
    ASSERT_GE(d.size(), 7u);
    // The count covers the packets written, 2, and not the 3 that were queued.
    EXPECT_EQ(d[6], 2);
    // The datagram parses to its end: slot, length, bytes per packet.
    std::vector<std::pair<std::uint8_t, std::size_t>> packets;
    std::size_t at = 7;
    // Two bytes must remain to read a packet's talker and length. Here the position goes from 7 to
    // 19 (2 + 10) and then to 276 (2 + 255).
    while (at + 2 <= d.size()) {
        packets.emplace_back(d[at], d[at + 1]);
        at += 2 + d[at + 1];
    }
    // A packet cut short would carry the position past the end, and a stray last byte would leave
    // it one short.
    EXPECT_EQ(at, d.size());
    EXPECT_EQ(packets, (std::vector<std::pair<std::uint8_t, std::size_t>>{{0, 10}, {3, 255}}));
    EXPECT_TRUE(host.engine.clients[1].voice.queue.empty());
}

TEST_F(Cod2Voice, BotsAndEmptyQueuesGetNothing) {
    queue(host, 2, 0, 10);
    host.engine.clients[2].bot = true;
    cod2_relay_queued_voice(host, 2);
    // Slot 1 is the opposite case to the bot: an ordinary active client with nothing queued.
    cod2_relay_queued_voice(host, 1);
    EXPECT_TRUE(host.outgoing.empty());
    EXPECT_EQ(host.engine.clients[2].voice.queue.size(), 1u);
}

}  // namespace
}  // namespace brov::hosts::cod2
