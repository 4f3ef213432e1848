/*
 * Runs the CoD4 voice path on a loaded demo level, from an incoming datagram through the relay to
 * the listeners' queues and out again as one datagram per listener. The tests connect clients in
 * slots 0 to 2, change one condition per slot, and then compare queue sizes, outgoing bytes and
 * client records. The relay test is a single sequence: its later steps build on the cvars, mutes
 * and clock left by the earlier ones.
 */
#include "hosts/cod4/voice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cvars.h"
#include "game/cod4/host_state.h"
#include "game/host/level_state.h"
#include "game/script/clients.h"
#include "gsc/vm/throwaway_ctx.h"
#include "hosts/cod4/configstrings.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/host.h"
#include "hosts/cod4/cycle/level_load_testing.h"
#include "tools/fixtures/cod4_demo_install.h"

namespace brov::hosts::cod4 {
namespace {

using testing::DemoHostCod4;

TEST(Cod4Voice, AnActiveHumanGetsOneDatagramOfItsQueueAndABotNone) {
    DemoHostCod4 demo;
    demo.expect_load();
    Cod4Host& host = *demo.host;
    for (std::size_t slot : {0u, 1u, 2u}) testing::connect_client_cod4(host, slot, engine::ConnState::Active);
    // Slots 1 and 2 each fail one condition only: slot 1 is active but a bot, slot 2 is human but
    // not yet active.
    host.engine.clients[1].bot = true;
    host.engine.clients[2].state = engine::ConnState::Primed;
    const std::vector<std::uint8_t> hello = {'h', 'i'};
    const std::vector<std::uint8_t> more = {7};
    for (std::size_t slot : {0u, 1u, 2u}) {
        engine::queue_voice_packet(host.engine.clients[slot].voice, 5, hello);
        engine::queue_voice_packet(host.engine.clients[slot].voice, 3, more);
    }
    // Drops whatever loading and connecting have sent, so the size checked below counts voice
    // datagrams alone.
    host.outgoing.clear();
    for (std::size_t slot : {0u, 1u, 2u}) send_queued_voice_cod4(host, slot);
    ASSERT_EQ(host.outgoing.size(), 1u);
    EXPECT_EQ(host.outgoing[0].to, host.engine.clients[0].remote);
    // Four 0xFF bytes, the word and its zero, then the packet count 2. Each packet follows as
    // talker, length and data, in queue order: talker 5 with 2 bytes, then talker 3 with 1 byte.
    EXPECT_EQ(host.outgoing[0].bytes,
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 'v', 0, 2, 5, 2, 'h', 'i', 3, 1, 7}));
    EXPECT_TRUE(host.engine.clients[0].voice.queue.empty());
    EXPECT_EQ(host.engine.clients[1].voice.queue.size(), 2u) << "a bot is never sent voice";
    EXPECT_EQ(host.engine.clients[2].voice.queue.size(), 2u) << "only an active client is sent voice";

    // Between two frames a queue holds 40 packets.
    for (int i = 0; i < 45; ++i) engine::queue_voice_packet(host.engine.clients[0].voice, 1, more);
    host.outgoing.clear();
    send_queued_voice_cod4(host, 0);
    ASSERT_EQ(host.outgoing.size(), 1u);
    // Byte 6 is the packet count, after four 0xFF bytes, the word and its zero. The earlier send
    // emptied the queue, so of the 45 new packets 40 are sent.
    EXPECT_EQ(host.outgoing[0].bytes[6], 40);
}

TEST(Cod4Voice, TheFactsOfASlotComeFromItsGameSidePlayer) {
    DemoHostCod4 demo;
    demo.expect_load();
    Cod4Host& host = *demo.host;
    testing::connect_client_cod4(host, 0, engine::ConnState::Active);
    const Cod4VoiceGame game(host);
    EXPECT_FALSE(game.voice_facts(3)) << "no player in the slot";
    const std::optional<engine::VoiceInfo> facts = game.voice_facts(0);
    ASSERT_TRUE(facts);
    // A client that has only just connected stands at the level's intermission view, which gives
    // the test a known origin to compare with.
    EXPECT_EQ(facts->origin, (std::array<float, 3>{host.intermission_view.origin[0], host.intermission_view.origin[1],
                                                    host.intermission_view.origin[2]}));
}

// A "v" datagram as the handler gets it: the word and its separator, the
// talker's qport, then one frame with its 8-bit length.
std::vector<std::uint8_t> voice_datagram(std::uint16_t qport, const std::vector<std::uint8_t>& frame) {
    // The qport goes low byte first: 0x1234 is written as 0x34, 0x12. The 1 after it stands for
    // the single frame.
    std::vector<std::uint8_t> out{'v', 0, static_cast<std::uint8_t>(qport & 0xFF), static_cast<std::uint8_t>(qport >> 8),
                                  1, static_cast<std::uint8_t>(frame.size())};
    out.insert(out.end(), frame.begin(), frame.end());
    return out;
}

// Asks through the script builtin, with the player's entity as receiver, so the tests see the
// answer a script would get and not just the record's flag.
gsc::Value is_talking(Cod4Host& host, std::uint32_t client) {
    game::script::Level& level = *host.running_level;
    gsc::vm::ThrowawayCtx scratch(level.vm);
    const std::optional<game::entity::EntityHandle> player = level.state->table().entity_handle_at(client);
    EXPECT_TRUE(player);
    const gsc::VmResult<gsc::Value> answer =
        level.state->call_builtin(scratch.ctx, scratch.ctx.intern_exact("istalking"),
                                  gsc::Receiver::entity(player->ent_id()), {});
    EXPECT_TRUE(answer);
    return answer ? *answer : gsc::Value();
}

TEST(Cod4Voice, TheRelayKeepsMutesNeedsSvVoiceAndATalkersRecord) {
    DemoHostCod4 demo;
    demo.expect_load();
    Cod4Host& host = *demo.host;
    for (std::size_t slot : {0u, 1u, 2u}) {
        testing::connect_client_cod4(host, slot, engine::ConnState::Active);
        host.engine.clients[slot].voice.cl_voice = true;
    }
    // The connects give the players their entities.
    game::script::run_client_events(*host.running_level);
    // Everyone hears everyone but the talker itself.
    set_cvar_cod4(host, "voice_global", "1");
    engine::set_cvar(host.cvars_in_use(), "g_voiceChatTalkingDuration", "500");
    // The mute is kept by the listener and indexed by the talker's slot: client 2 refuses client
    // 0.
    host.engine.clients[2].voice.muted[0] = true;
    const auto speak = [&host] {
        const engine::ClientConn& talker = host.engine.clients[0];
        host.game_side->voice_packet(host, talker.remote, voice_datagram(talker.qport, {9, 8}));
    };
    // Queue sizes in slot order, so {0, 1, 0} means that only client 1 has a packet waiting.
    const auto queued = [&host] {
        std::vector<std::size_t> out;
        for (std::size_t slot : {0u, 1u, 2u}) out.push_back(host.engine.clients[slot].voice.queue.size());
        return out;
    };

    // With `sv_voice` 0, the level's value, the packet only refreshes the
    // talker's last-packet time.
    set_cvar_cod4(host, "sv_voice", "0");
    host.server_time += 700;
    // Cleared so that the equality below can only come from the packet itself.
    host.engine.clients[0].last_packet_time = 0;
    speak();
    EXPECT_EQ(host.engine.clients[0].last_packet_time, host.server_time);
    EXPECT_EQ(queued(), (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(is_talking(host, 0), gsc::Value::integer(0));

    // The listener that muted the talker never gets its voice; the talker is
    // marked talking at the level time.
    set_cvar_cod4(host, "sv_voice", "1");
    speak();
    EXPECT_EQ(queued(), (std::vector<std::size_t>{0, 1, 0}));
    game::level::LevelState& state = *host.running_level->state;
    const game::cod4::ClientRecordCod4& record = game::cod4::cod4_host_state(state).client_records.at(0);
    EXPECT_TRUE(record.talking);
    EXPECT_EQ(record.talk_time, state.level_clock.time);
    EXPECT_EQ(is_talking(host, 0), gsc::Value::integer(1));
    EXPECT_EQ(is_talking(host, 1), gsc::Value::integer(0));
    // The duration was set to 500 and the clock has not moved since the mark. At 499 past it the
    // client still counts as talking; one more makes 500, which no longer does, so the limit
    // itself is excluded.
    state.level_clock.time += 499;
    EXPECT_EQ(is_talking(host, 0), gsc::Value::integer(1));
    state.level_clock.time += 1;
    EXPECT_EQ(is_talking(host, 0), gsc::Value::integer(0));

    // A talker without a game-side player reaches nobody.
    for (std::size_t slot : {0u, 1u, 2u}) host.engine.clients[slot].voice.queue.clear();
    // Only the player is removed and the record stays, so the slot passes the range test in
    // `voice_facts` and is turned down for its empty player. Clients 1 and 2 are unchanged.
    game::cod4::cod4_host_state(state).client_records.at(0).player.reset();
    speak();
    EXPECT_EQ(queued(), (std::vector<std::size_t>{0, 0, 0}));
}

}  // namespace
}  // namespace brov::hosts::cod4
