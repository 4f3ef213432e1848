#include "hosts/cod1/bot_brain.h"

#include "bots/fight.h"
#include "bots/grenade.h"
#include "bots/objective_actions.h"

namespace brov::hosts::cod1 {

world::UserCmdCod1 usercmd_cod1(const bots::BotUsercmd& cmd) {
    world::UserCmdCod1 out;
    out.server_time = cmd.server_time;
    out.angles = cmd.angles;
    out.buttons = cmd.buttons;
    out.wbuttons = cmd.buttons2;
    out.weapon = cmd.weapon;
    out.flags = cmd.flags;
    out.forward_move = cmd.forwardmove;
    out.right_move = cmd.rightmove;
    out.up_move = cmd.upmove;
    out.last = cmd.last;
    return out;
}

world::UserCmdCod1 BotBrainCod1::bot_grenade_and_fight(bots::BotRecord& record, bots::BotView& view) {
    return usercmd_cod1(bots::bot_grenade_and_fight(record, view));
}

bool BotBrainCod1::objective_holds_bot(const bots::BotRecord& record, const bots::BotView& view) {
    return bots::objective_holds_bot(record, view);
}

std::optional<math::Vec3> BotBrainCod1::bot_look_point(const bots::BotRecord& record, const bots::BotView& view) {
    return bots::bot_look_point(record, view);
}

}  // namespace brov::hosts::cod1
