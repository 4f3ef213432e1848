#include "hosts/cod4/voice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/cod4/console_testing.h"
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
    host.engine.clients[1].bot = true;
    host.engine.clients[2].state = engine::ConnState::Primed;
    const std::vector<std::uint8_t> hello = {'h', 'i'};
    const std::vector<std::uint8_t> more = {7};
    for (std::size_t slot : {0u, 1u, 2u}) {
        engine::queue_voice_packet(host.engine.clients[slot].voice, 5, hello);
        engine::queue_voice_packet(host.engine.clients[slot].voice, 3, more);
    }
    host.outgoing.clear();
    for (std::size_t slot : {0u, 1u, 2u}) send_queued_voice_cod4(host, slot);
    ASSERT_EQ(host.outgoing.size(), 1u);
    EXPECT_EQ(host.outgoing[0].to, host.engine.clients[0].remote);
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
    EXPECT_EQ(facts->origin, (std::array<float, 3>{host.intermission_view.origin[0], host.intermission_view.origin[1],
                                                    host.intermission_view.origin[2]}));
}

}  // namespace
}  // namespace brov::hosts::cod4
