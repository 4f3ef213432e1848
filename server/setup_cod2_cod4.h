#pragma once
// The CoD2 1.3 and CoD4 1.7 set-ups: from the parsed command line and the
// bound socket to a record ready for the main loop. Each builds the host,
// sets the start-up cvars and every `--set` entry once (before the level
// loads; unlike CoD1 nothing is set again afterwards), loads the bans,
// starts the level, adds the bots, starts the receive thread and gives the
// host a sender on its own copy of the socket.
//
// Any failing step ends the set-up with its error; what was built, the
// socket included, is released on the way out. The level side is what
// starts the level: the served one unless a test passes its own.

#include <memory>

#include "base/error.h"
#include "hosts/cod2/cycle/level_start.h"
#include "hosts/cod2/host.h"
#include "hosts/cod4/cycle/level_load.h"
#include "hosts/cod4/host.h"
#include "platform/udp_socket.h"
#include "server/options.h"
#include "server/setup_steps.h"

namespace brov::server {

// Errors: the mount's under "opening the iwds in {}" (the game directory),
// those of `choose_gametype`, the level start's under "loading the level",
// and the socket copies' under "cloning the socket".
Result<SetupResult<hosts::cod2::Cod2Host>> setup_cod2(
    const Args& args, platform::UdpSocket socket,
    std::unique_ptr<hosts::cod2::Cod2LevelSide> level = std::make_unique<hosts::cod2::Cod2CycleLevel>());

// Errors: "{} has no zone/ directory" (the game directory), the level
// load's under "loading the level", and the socket copies' under "cloning
// the socket".
Result<SetupResult<hosts::cod4::Cod4Host>> setup_cod4(
    const Args& args, platform::UdpSocket socket,
    std::unique_ptr<hosts::cod4::Cod4LevelSide> level =
        std::make_unique<hosts::cod4::Cod4CycleLevel>());

}  // namespace brov::server
