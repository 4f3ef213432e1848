#pragma once
// The objective choice of capture the flag, domination, headquarters and
// base assault, from the gametype view the deal phase gave the bot. Reads
// only its inputs; safe on any thread.

#include "bots/objective.h"

namespace brov::bots {

// The goal for a view that holds one of the four modes; no objective for
// none.
ObjectiveGoal choose_gametype_goal(const BotRecord& record, const BotView& view, const GametypeObjectiveView& mode);

ObjectiveGoal ctf_goal(const BotRecord& record, const BotView& view, const CtfObjectiveView& ctf);
ObjectiveGoal dom_goal(const BotRecord& record, const BotView& view, const DomObjectiveView& dom);
ObjectiveGoal hq_goal(const HqObjectiveView& hq);
ObjectiveGoal bas_goal(const BotRecord& record, const BotView& view, const BasObjectiveView& bas);

}  // namespace brov::bots
