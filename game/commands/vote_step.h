#pragma once
// The frame's vote step around the tally: the CoD1, CoD2 and CoD4 frames
// run it once per frame, after the entities and the end frames.

#include <cstdint>

#include "game/commands/vote.h"
#include "game/host_types/game_host_fwd.h"
#include "gsc/vm/vm.h"

namespace brov::game::commands {

// `check_vote` over a fresh script context of the level's VM. The frame has
// no script thread to hand what the tally deferred to, so the context's
// notify and call queues are dropped undelivered.
VoteCheck run_check_vote(gsc::vm::Vm& vm, host::GameHost& host, std::int32_t time);

}  // namespace brov::game::commands
