#pragma once
// The CoD1/UO bots' brain: the combat behaviours' fight step and its look
// point and objective hold, with the fight step's usercmd carried over
// into the game's own usercmd, whose fields it fills one for one. The goal
// choice and the hunt are still the frame's neutral ones.

#include <optional>

#include "bots/engage.h"
#include "bots/frame.h"
#include "world/collision/pmove_cod1.h"

namespace brov::hosts::cod1 {

world::UserCmdCod1 usercmd_cod1(const bots::BotUsercmd& cmd);

class BotBrainCod1 final : public bots::BotBrain<world::UserCmdCod1> {
public:
    world::UserCmdCod1 bot_grenade_and_fight(bots::BotRecord& record, bots::BotView& view) override;
    bool objective_holds_bot(const bots::BotRecord& record, const bots::BotView& view) override;
    std::optional<math::Vec3> bot_look_point(const bots::BotRecord& record, const bots::BotView& view) override;
};

}  // namespace brov::hosts::cod1
