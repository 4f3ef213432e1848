#pragma once
// The CoD4 host's side of its bots' hooks: the landing of the bots'
// usercmds in the client think, beside the hooks of bots/cod4/hooks that
// read the served level. Main thread only.

#include <cstdint>
#include <span>

#include "bots/cod4/hooks.h"
#include "cod4/net/usercmd.h"
#include "hosts/cod4/bots/admin.h"

namespace brov::hosts::cod4 {

// Runs the bot's usercmds in order: a slot past the client table is an
// internal error; a free slot ends the list; only an active client's
// usercmd later than its last command time runs, becoming that time and,
// with a level, going through the client think at once.
void land_bot_cmds_cod4(Cod4Host& host, std::uint64_t slot,
                        std::span<const brov::cod4::Cod4UserCmd> usercmds);

}  // namespace brov::hosts::cod4
