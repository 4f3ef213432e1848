/*
 * Drives the voice code from raw payload bytes to queued frames and finished datagrams. Most relay
 * tests build a server with voice_world, where by default the clients are active, on one team and
 * willing to hear, then change the few facts under test and count what lands in each slot's queue.
 * FakeVoiceGame stands in for the running game and records who was marked as talking. Payloads
 * must match the world: slot 0 has qport 100, slot 1 has 101 and so on, and the layout must fit
 * the sender's state, 8-bit lengths for an active one and 16-bit lengths otherwise.
 */
#include "engine/voice.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/clients_testing.h"
#include "engine/cvars.h"
#include "engine/records.h"
#include "testing/log_capture.h"

namespace brov::engine {
namespace {

using brov::testing::LogCapture;
using testing::client_world;
using testing::ClientWorld;

// Frame i is filled with the byte i, so a test can tell which frame reached a queue.
// payload_u8(100, 2) gives 100, 0, 2, then 3, 0, 0, 0 and 3, 1, 1, 1.
std::vector<std::uint8_t> payload_u8(std::uint16_t qport, std::size_t frames, std::uint8_t length = 3) {
    std::vector<std::uint8_t> p = {static_cast<std::uint8_t>(qport), static_cast<std::uint8_t>(qport >> 8),
                                   static_cast<std::uint8_t>(frames)};
    for (std::size_t i = 0; i < frames; ++i) {
        p.push_back(length);
        for (std::uint8_t b = 0; b < length; ++b) p.push_back(static_cast<std::uint8_t>(i));
    }
    return p;
}

// The same content with the length in two bytes, low byte first: 256 is written as 0, 1.
std::vector<std::uint8_t> payload_u16(std::uint16_t qport, std::size_t frames, std::uint16_t length = 3) {
    std::vector<std::uint8_t> p = {static_cast<std::uint8_t>(qport), static_cast<std::uint8_t>(qport >> 8),
                                   static_cast<std::uint8_t>(frames)};
    for (std::size_t i = 0; i < frames; ++i) {
        p.push_back(static_cast<std::uint8_t>(length));
        p.push_back(static_cast<std::uint8_t>(length >> 8));
        for (std::uint16_t b = 0; b < length; ++b) p.push_back(static_cast<std::uint8_t>(i));
    }
    return p;
}

TEST(Voice, ParsingStopsAtTheFirstBadFrameAndKeepsTheRest) {
    struct Case {
        std::string what;
        bool wide;
        std::vector<std::uint8_t> bytes;
        // No value means the parser must return none, which differs from 0, a valid payload
        // without frames.
        std::optional<std::size_t> frames;
    };
    // Among the narrow cases, "zero length" has a good frame after the bad one that must not be
    // reached, and "past the end" claims 4 bytes with 2 left. "wide length cut" ends after one
    // byte of its second length.
    const std::vector<Case> cases = {
        {"two bytes", false, {1, 0}, std::nullopt},
        {"two bytes wide", true, {1, 0}, std::nullopt},
        {"no frames", false, {1, 0, 0}, 0},
        {"zero length", false, {1, 0, 3, 1, 9, 0, 1, 9}, 1},
        {"past the end", false, {1, 0, 2, 1, 9, 4, 1, 2}, 1},
        {"count short", false, {1, 0, 3, 1, 9}, 1},
        {"wide 256", true, [] { return payload_u16(1, 2, 256); }(), 2},
        {"wide 257", true, [] {
             // Starts from one good frame, raises the count to 2 and appends a second frame whose
             // 257 bytes are all present, so the length limit alone can reject it.
             std::vector<std::uint8_t> p = payload_u16(1, 1, 4);
             p[2] = 2;
             p.insert(p.end(), {1, 1});  // 257
             p.insert(p.end(), 257, 7);
             return p;
         }(), 1},
        {"wide length cut", true, {1, 0, 2, 1, 0, 5, 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<VoicePayload> got = c.wide ? parse_voice_packet_u16(c.bytes) : parse_voice_packet_u8(c.bytes);
        ASSERT_EQ(got.has_value(), c.frames.has_value());
        // A missing payload was already matched by the assertion above, and there is nothing
        // further to read.
        if (!got) continue;
        EXPECT_EQ(got->qport, 1);
        EXPECT_EQ(got->frames.size(), *c.frames);
    }
    // The qport arrives low byte first, 0x34 then 0x12, and the second frame is read back to show
    // that the offset moved past the first.
    const std::vector<std::uint8_t> bytes = {0x34, 0x12, 2, 1, 9, 2, 7, 8};
    std::optional<VoicePayload> two = parse_voice_packet_u8(bytes);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->qport, 0x1234);
    ASSERT_EQ(two->frames.size(), 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(two->frames[1].begin(), two->frames[1].end()),
              (std::vector<std::uint8_t>{7, 8}));
}

// Facts of each slot, set by the test.
class FakeVoiceGame final : public VoiceGame {
public:
    // A slot without an entry is reported as having no client in the game.
    std::map<std::size_t, VoiceInfo> facts;
    // One entry per call, in order, so a test sees both who was marked and how often.
    std::vector<std::size_t> talking;
    // The server's store, unless a test gives the game its own.
    const CvarStore* own_cvars = nullptr;
    // Null makes voice_cvars fall back to the host's store, which is where the tests set their
    // cvars.
    const CvarStore* cvars() const override { return own_cvars; }

    std::optional<VoiceInfo> voice_facts(std::size_t slot) const override {
        auto it = facts.find(slot);
        if (it == facts.end()) return std::nullopt;
        return it->second;
    }
    void mark_talking(std::size_t slot) override { talking.push_back(slot); }
};

struct VoiceWorld {
    ClientWorld w;
    FakeVoiceGame game;
};

// `count` active CoD2 clients, all on the axis and hearing voice.
VoiceWorld voice_world(std::size_t count, GameKind game = GameKind::Cod2) {
    // The game kind is a template argument of client_world, so the runtime value has to choose
    // between two instantiations.
    VoiceWorld v{game == GameKind::Cod4 ? client_world<GameKind::Cod4>(count, ConnState::Active)
                                        : client_world<GameKind::Cod2>(count, ConnState::Active),
                 {}};
    set_cvar(v.w.host.cvars, "sv_voice", "1");
    // Differs from the 10 that some tests put into last_packet_time, so a refresh is visible.
    v.w.host.server_time = 5000;
    for (std::size_t i = 0; i < count; ++i) {
        v.w.host.engine.clients[i].voice.cl_voice = true;
        // The remaining facts keep their defaults: playing, no perk, at the origin. With one
        // shared team, each client hears the others until a test changes something.
        VoiceInfo info;
        info.team = VOICE_TEAM_AXIS;
        v.game.facts[i] = info;
    }
    return v;
}

std::size_t queued(const VoiceWorld& v, std::size_t slot) { return v.w.host.engine.clients[slot].voice.queue.size(); }

// Uses the slot's own address, so the address check passes; the caller must still put that slot's
// qport into the payload.
void send_cod2(VoiceWorld& v, std::size_t from_slot, std::span<const std::uint8_t> payload) {
    relay_voice_cod2(v.w.host, v.w.host.engine.clients[from_slot].remote, payload, &v.game);
}

TEST(Voice, OnePayloadRelaysFortyFramesAndAQueueHoldsForty) {
    VoiceWorld v = voice_world(3);
    // Leaves room for two more frames in slot 2's queue; slot 1's starts empty.
    for (int i = 0; i < 38; ++i) queue_voice_packet(v.w.host.engine.clients[2].voice, 1, std::vector<std::uint8_t>{1});
    // 45 frames against a cap of 40 per payload.
    send_cod2(v, 0, payload_u8(100, 45));
    EXPECT_EQ(queued(v, 0), 0u);  // no local echo
    EXPECT_EQ(queued(v, 1), 40u);
    EXPECT_EQ(queued(v, 2), 40u);
    const ClientVoice& full = v.w.host.engine.clients[2].voice;
    // The 38 frames from slot 1 fill indexes 0 to 37, so the new speaker's first two frames land
    // at 38 and 39 and the rest are dropped.
    EXPECT_EQ(full.queue[38].sender, 0);
    EXPECT_EQ(full.queue[39].view()[0], 1);  // the second frame
    // One entry for the whole payload, not one per frame.
    EXPECT_EQ(v.game.talking, (std::vector<std::size_t>{0}));

    // CoD4 relays every frame of a payload.
    VoiceWorld v4 = voice_world(2, GameKind::Cod4);
    std::vector<std::uint8_t> p = payload_u8(100, 45);
    relay_voice_cod4(v4.w.host, v4.w.host.engine.clients[0].remote, p, &v4.game);
    // The 40 is the queue's limit here, since CoD4 sets no cap per payload.
    EXPECT_EQ(queued(v4, 1), 40u);
    // Makes room again; a full queue would drop the next two frames.
    v4.w.host.engine.clients[1].voice.queue.clear();
    relay_voice_cod4(v4.w.host, v4.w.host.engine.clients[0].remote, payload_u8(100, 2), &v4.game);
    EXPECT_EQ(queued(v4, 1), 2u);
}

TEST(Voice, ReceiversThatTurnedVoiceOffOrMutedTheSenderGetNothing) {
    // The two states take the two branches of relay_voice, which test mute and cl_voice
    // separately, so both are run.
    for (ConnState sender_state : {ConnState::Active, ConnState::Primed}) {
        SCOPED_TRACE(static_cast<int>(sender_state));
        VoiceWorld v = voice_world(5);
        v.w.host.engine.clients[3].state = sender_state;
        v.w.host.engine.clients[1].voice.cl_voice = false;
        parse_mute_client(v.w.host.engine.clients[2].voice, "3", true);
        // The layout follows the state: a primed sender's payload is parsed with 16-bit lengths.
        std::vector<std::uint8_t> p = sender_state == ConnState::Active ? payload_u8(103, 2) : payload_u16(103, 2);
        send_cod2(v, 3, p);
        EXPECT_EQ(queued(v, 0), 2u);
        EXPECT_EQ(queued(v, 1), 0u);
        EXPECT_EQ(queued(v, 2), 0u);
        // The sender itself: the active branch leaves it out because local echo is off, the other
        // branch in any case.
        EXPECT_EQ(queued(v, 3), 0u);
        EXPECT_EQ(queued(v, 4), 2u);
        parse_mute_client(v.w.host.engine.clients[2].voice, "3", false);
        send_cod2(v, 3, p);
        // The queue was empty while the mute held, so the 2 are the frames sent after the unmute.
        EXPECT_EQ(queued(v, 2), 2u);
    }
}

TEST(Voice, NotYetActiveSendersReachEveryLiveClientWithoutAGame) {
    VoiceWorld v = voice_world(4);
    v.w.host.engine.clients[0].state = ConnState::Connecting;
    v.w.host.engine.clients[2].state = ConnState::Dropped;
    v.w.host.engine.clients[3].in_use = false;
    // The null game is accepted because a connecting sender's voice is relayed from the connection
    // records alone.
    relay_voice_cod2(v.w.host, v.w.host.engine.clients[0].remote, payload_u16(100, 1), nullptr);
    EXPECT_EQ(queued(v, 1), 1u);
    EXPECT_EQ(queued(v, 2), 0u);
    EXPECT_EQ(queued(v, 3), 0u);
    // An active sender without a game state relays nothing.
    relay_voice_cod2(v.w.host, v.w.host.engine.clients[1].remote, payload_u8(101, 1), nullptr);
    // Slot 0 is in use and accepts voice, so its empty queue comes from the missing game and not
    // from a refusal of its own.
    EXPECT_EQ(queued(v, 0), 0u);
}

TEST(Voice, TeamsGlobalAndDeadChat) {
    struct Case {
        std::string what;
        std::string global;
        std::string dead_chat;
        std::uint32_t sender_team, receiver_team;
        std::uint32_t sender_state, receiver_state;
        bool heard;
    };
    // Slot 0 speaks and slot 1 listens. Neither has the perk, so "enemies" fails at the perk test.
    // "spectator" has dead chat on and is still refused, as neither side is dead, and
    // "intermission enemies" passes although the teams differ.
    const Case cases[] = {
        {"enemies", "0", "0", VOICE_TEAM_AXIS, VOICE_TEAM_ALLIES, VOICE_PLAYING, VOICE_PLAYING, false},
        {"enemies global", "1", "0", VOICE_TEAM_AXIS, VOICE_TEAM_ALLIES, VOICE_PLAYING, VOICE_PLAYING, true},
        {"teamless sender", "0", "0", VOICE_TEAM_NONE, VOICE_TEAM_ALLIES, VOICE_PLAYING, VOICE_PLAYING, true},
        {"dead to playing", "0", "0", VOICE_TEAM_AXIS, VOICE_TEAM_AXIS, VOICE_DEAD, VOICE_PLAYING, false},
        {"dead chat", "0", "1", VOICE_TEAM_AXIS, VOICE_TEAM_AXIS, VOICE_DEAD, VOICE_PLAYING, true},
        {"dead chat back", "0", "1", VOICE_TEAM_AXIS, VOICE_TEAM_AXIS, VOICE_PLAYING, VOICE_DEAD, true},
        {"spectator", "0", "1", VOICE_TEAM_AXIS, VOICE_TEAM_AXIS, VOICE_SPECTATOR, VOICE_PLAYING, false},
        {"intermission enemies", "0", "0", VOICE_TEAM_AXIS, VOICE_TEAM_ALLIES, VOICE_INTERMISSION,
         VOICE_INTERMISSION, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoiceWorld v = voice_world(2);
        set_cvar(v.w.host.cvars, "voice_global", c.global);
        set_cvar(v.w.host.cvars, "voice_deadChat", c.dead_chat);
        v.game.facts[0].team = c.sender_team;
        v.game.facts[0].play_state = c.sender_state;
        v.game.facts[1].team = c.receiver_team;
        v.game.facts[1].play_state = c.receiver_state;
        // The world is rebuilt for each case, so the count is 0 or 1 and nothing is left over from
        // the case before.
        send_cod2(v, 0, payload_u8(100, 1));
        EXPECT_EQ(queued(v, 1), c.heard ? 1u : 0u);
    }
}

TEST(Voice, LocalEchoLetsTheSenderHearItself) {
    VoiceWorld v = voice_world(1);
    // The one setting that differs from the default, under which a sender's own queue stays empty.
    set_cvar(v.w.host.cvars, "voice_localEcho", "1");
    send_cod2(v, 0, payload_u8(100, 1));
    EXPECT_EQ(queued(v, 0), 1u);
}

TEST(Voice, TheParabolicPerkHearsEnemiesAheadWithinRange) {
    struct Case {
        std::string what;
        std::array<float, 3> enemy;
        float yaw;
        std::uint8_t perk;
        bool heard;
    };
    // The listener stands at the origin with a range of 1000 and a cone of 90 degrees. "behind"
    // gives a cosine of -1 and "too far" exceeds the range at 1200. "beside" and "same place" give
    // 0 and must be refused, so they rest on the cosine of 90 degrees coming out just above 0 in
    // double precision.
    const Case cases[] = {
        {"ahead", {500, 0, 0}, 0, VOICE_PERK_PARABOLIC, true},
        {"ahead turned", {0, 500, 0}, 90, VOICE_PERK_PARABOLIC, true},
        {"behind", {-500, 0, 0}, 0, VOICE_PERK_PARABOLIC, false},
        {"beside", {0, 500, 0}, 0, VOICE_PERK_PARABOLIC, false},
        {"too far", {1200, 0, 0}, 0, VOICE_PERK_PARABOLIC, false},
        {"no perk", {500, 0, 0}, 0, 0, false},
        {"same place", {0, 0, 0}, 0, VOICE_PERK_PARABOLIC, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoiceWorld v = voice_world(2, GameKind::Cod4);
        set_cvar(v.w.host.cvars, "perk_parabolicRadius", "1000");
        set_cvar(v.w.host.cvars, "perk_parabolicAngle", "90");
        v.game.facts[0].origin = c.enemy;
        // Puts the listener on the other team, so the perk is the one way left to hear the
        // speaker.
        v.game.facts[1].team = VOICE_TEAM_ALLIES;
        v.game.facts[1].perk_flags = c.perk;
        v.game.facts[1].angles = {0, c.yaw, 0};
        relay_voice_cod4(v.w.host, v.w.host.engine.clients[0].remote, payload_u8(100, 1), &v.game);
        EXPECT_EQ(queued(v, 1), c.heard ? 1u : 0u);
    }
}

TEST(Voice, TheViewDirectionComesFromPitchAndYawInRadians) {
    VoiceInfo info;
    // The roll of 45 is there to show that it does not enter the result.
    info.angles = {90, 180, 45};
    auto [pitch, yaw] = view_angles_radians(info);
    EXPECT_DOUBLE_EQ(pitch, 3.14159265358979323846 / 2);
    EXPECT_DOUBLE_EQ(yaw, 3.14159265358979323846);
    // Looking straight down, a cone of 60 degrees hears an enemy below only.
    VoiceSettings s;
    s.max_distance = 100;
    // The threshold is about 0.5. The enemy 50 below gives a cosine of about 1, the one 50 above
    // about -1, and both are within the range of 100.
    s.cone_angle = 60;
    VoiceInfo sender;
    sender.team = VOICE_TEAM_AXIS;
    sender.origin = {0, 0, -50};
    VoiceInfo receiver;
    receiver.team = VOICE_TEAM_ALLIES;
    receiver.perk_flags = VOICE_PERK_PARABOLIC;
    // The default is NoClient, which would be refused before any geometry is reached.
    receiver.cl_voice = VoiceFlag::On;
    receiver.angles = {90, 0, 0};
    EXPECT_TRUE(voice_audible(s, sender, receiver, false));
    sender.origin = {0, 0, 50};
    EXPECT_FALSE(voice_audible(s, sender, receiver, false));
}

TEST(Voice, TheSenderMustSendFromItsOwnAddress) {
    VoiceWorld v = voice_world(2);
    v.w.host.engine.clients[0].last_packet_time = 10;
    platform::SocketAddress other_port = v.w.host.engine.clients[0].remote;
    // IP and qport still match, so voice_sender finds slot 0 and the comparison of the full
    // address is what rejects the datagram.
    other_port.port = static_cast<std::uint16_t>(other_port.port + 1);
    relay_voice_cod2(v.w.host, other_port, payload_u8(100, 1), &v.game);
    EXPECT_EQ(queued(v, 1), 0u);
    // The time must stay at 10: a rejected datagram may not keep the player's connection alive.
    EXPECT_EQ(v.w.host.engine.clients[0].last_packet_time, 10);
    // A qport that holds no slot.
    relay_voice_cod2(v.w.host, v.w.host.engine.clients[0].remote, payload_u8(999, 1), &v.game);
    EXPECT_EQ(queued(v, 1), 0u);
    EXPECT_EQ(v.w.host.engine.clients[0].last_packet_time, 10);
    // The same payload from the right address gets through, which shows that the address and the
    // qport were what stopped the others.
    relay_voice_cod2(v.w.host, v.w.host.engine.clients[0].remote, payload_u8(100, 1), &v.game);
    EXPECT_EQ(queued(v, 1), 1u);
    EXPECT_EQ(v.w.host.engine.clients[0].last_packet_time, 5000);
}

TEST(Voice, ServerVoiceOffDropsAfterTheKeepAlive) {
    VoiceWorld v = voice_world(2);
    set_cvar(v.w.host.cvars, "sv_voice", "0");
    v.w.host.engine.clients[0].last_packet_time = 10;
    send_cod2(v, 0, payload_u8(100, 1));
    // The time is refreshed although nothing is relayed, which fixes the order of the two steps in
    // relay_voice.
    EXPECT_EQ(v.w.host.engine.clients[0].last_packet_time, 5000);
    EXPECT_EQ(queued(v, 1), 0u);
    // The talking flag is not set either, as the switch is tested before the game is asked
    // anything.
    EXPECT_TRUE(v.game.talking.empty());
}

TEST(Voice, MuteNumbersAboveSixtyFourAreRefused) {
    struct Case {
        std::string text;
        bool mute;
        std::string log;
    };
    // 64 is the last valid slot and 65 the first refused. "99x" is read as 99, so the message
    // shows the parsed number and not the text.
    const Case cases[] = {
        {"65", true, "Invalid mute client 65"},
        {"-1", true, "Invalid mute client -1"},
        {"99x", false, "Invalid unmute client 99"},
        {"64", true, ""},
        {"0", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case gets its own capture and its own ClientVoice, so a message or a mute from an
        // earlier case cannot satisfy a later one.
        LogCapture capture("voice_mute.log");
        ClientVoice voice;
        parse_mute_client(voice, c.text, c.mute);
        std::string text = capture.text();
        if (c.log.empty()) {
            EXPECT_EQ(text.find("Invalid"), std::string::npos);
            EXPECT_TRUE(voice.muted[static_cast<std::size_t>(std::stoi(c.text))]);
        } else {
            EXPECT_NE(text.find(c.log), std::string::npos) << text;
            EXPECT_NE(text.find("brov_server::voice"), std::string::npos) << text;
            // A refused number must leave the whole table untouched, not just one slot.
            for (bool m : voice.muted) EXPECT_FALSE(m);
        }
    }
}

TEST(Voice, TheRelayDatagramCarriesSenderLengthAndBytes) {
    ClientVoice voice;
    // An empty queue gives no datagram at all, rather than one with a count of 0.
    EXPECT_FALSE(take_voice_datagram(voice));
    queue_voice_packet(voice, 3, std::vector<std::uint8_t>{9, 8});
    queue_voice_packet(voice, 7, std::vector<std::uint8_t>(256, 1));  // does not fit its length byte
    queue_voice_packet(voice, 4, std::vector<std::uint8_t>{5});
    queue_voice_packet(voice, 4, std::vector<std::uint8_t>(257, 1));  // never queued
    // Of four frames the 257-byte one is refused by the queue; the 256-byte one is queued and
    // drops out when the datagram is built.
    EXPECT_EQ(voice.queue.size(), 3u);
    std::optional<std::vector<std::uint8_t>> datagram = take_voice_datagram(voice);
    ASSERT_TRUE(datagram);
    // After the marker, the "v" and the zero comes the count, 2. Then slot 3 with 2 bytes, 9 and
    // 8, and slot 4 with 1 byte, 5. Slot 7's frame is missing from the count as well as from the
    // bytes.
    EXPECT_EQ(*datagram, (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 'v', 0, 2, 3, 2, 9, 8, 4, 1, 5}));
    EXPECT_TRUE(voice.queue.empty());
}

TEST(Voice, SessionTextsGiveStatesAndTeams) {
    EXPECT_EQ(voice_play_state("dead"), VOICE_DEAD);
    EXPECT_EQ(voice_play_state("spectator"), VOICE_SPECTATOR);
    EXPECT_EQ(voice_play_state("intermission"), VOICE_INTERMISSION);
    EXPECT_EQ(voice_play_state("playing"), VOICE_PLAYING);
    // Upper case is not recognised and falls back to playing.
    EXPECT_EQ(voice_play_state("DEAD"), VOICE_PLAYING);
    EXPECT_EQ(voice_team("axis"), VOICE_TEAM_AXIS);
    EXPECT_EQ(voice_team("allies"), VOICE_TEAM_ALLIES);
    EXPECT_EQ(voice_team("spectator"), VOICE_TEAM_SPECTATOR);
    // A text outside the three known ones means no team, and a speaker without a team is heard by
    // both sides.
    EXPECT_EQ(voice_team("free"), VOICE_TEAM_NONE);
}

TEST(Voice, TheCoD4WordIsFollowedByOneSeparatorByte) {
    VoiceWorld v = voice_world(2, GameKind::Cod4);
    // A primed sender takes the 16-bit layout, which payload_u16 below provides.
    v.w.host.engine.clients[0].state = ConnState::Primed;
    // The word and its separator, the two bytes that oob_voice_cod4 skips before relaying.
    std::vector<std::uint8_t> oob = {'v', '\n'};
    std::vector<std::uint8_t> p = payload_u16(100, 1);
    oob.insert(oob.end(), p.begin(), p.end());
    oob_voice_cod4(v.w.host, v.w.host.engine.clients[0].remote, oob, &v.game);
    EXPECT_EQ(queued(v, 1), 1u);
    // One byte is left after the word and its separator, too few for a qport, so the call returns
    // early and the count stays at 1.
    oob_voice_cod4(v.w.host, v.w.host.engine.clients[0].remote, std::vector<std::uint8_t>{'v', 0, 100}, &v.game);
    EXPECT_EQ(queued(v, 1), 1u);
}

}  // namespace
}  // namespace brov::engine
