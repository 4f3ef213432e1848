/*
 * Lends `check_vote` a script context, needed for reading client fields, for one call.
 */
#include "game/commands/vote_step.h"

#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::commands {

VoteCheck run_check_vote(gsc::vm::Vm& vm, host::GameHost& host, std::int32_t time) {
    gsc::vm::ThrowawayCtx scratch(vm);
    return check_vote(host, scratch.ctx, time);
}

}  // namespace brov::game::commands
