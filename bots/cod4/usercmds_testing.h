#pragma once
// Test support: a CoD4 bot's state as the usercmd assembly reads it, with
// the bot standing, its rifle in hand and the weapon list rifle, pistol,
// frag.

#include <gtest/gtest.h>

#include <cstdint>

#include "bots/cod4/usercmds.h"

namespace brov::bots::cod4::testing {

constexpr std::uint64_t BOT = 3;
constexpr std::uint32_t RIFLE = 5;
constexpr std::uint32_t PISTOL = 9;
constexpr std::uint32_t FRAG = 12;

// A bot standing with the rifle in hand and the list rifle, pistol, frag.
struct UsercmdRig {
    UsercmdRig() {
        ClientView view;
        view.pm_type = 0;
        view.otherFlags = 4;
        view.weapon = static_cast<std::int32_t>(RIFLE);
        view.offHandIndex = 21;
        for (std::uint32_t w : {RIFLE, PISTOL, FRAG})
            view.weapons[w / 32] |= static_cast<std::int32_t>(1u << (w % 32));
        part.client_views[BOT] = view;
        part.weapon_lists[BOT] = {RIFLE, PISTOL, FRAG};
        part.bot_clock = 1000;
        inputs.self.alive_playing = true;
        inputs.self.on_ground = true;
        inputs.has_grenade = true;
        inputs.self.frag_weapon = 3;
    }
    ClientView& view() { return part.client_views.at(BOT); }
    brov::cod4::Cod4UserCmd one(const BotUsercmd& fight) {
        const auto cmds = assemble_usercmds_cod4(part, BOT, fight, inputs);
        EXPECT_TRUE(cmds.has_value());
        if (!cmds) return {};
        EXPECT_EQ(cmds->size(), 1u);
        return cmds->empty() ? brov::cod4::Cod4UserCmd{} : cmds->front();
    }

    Cod4BotHostState part;
    BotView inputs;
};

}  // namespace brov::bots::cod4::testing
