#pragma once
// The CoD1-family set-up: from the parsed command line and the bound socket
// to a server record the main loop runs, its level started.

#include <memory>
#include <vector>

#include "base/error.h"
#include "hosts/cod1/level_start.h"
#include "hosts/cod1/server_state.h"
#include "platform/udp_socket.h"
#include "server/options.h"
#include "server/setup_steps.h"

namespace brov::server {

// Mounts the install, loads the map, chooses the gametype and the protocol,
// starts the receive thread, builds the record and its level world, sets the
// command line's cvars and starts the level. `set_after_map` has one flag per
// `--set` entry: those after the map are queued again as console lines, so
// they win over what the level's configs set. `level_side` replaces the
// record's level side before anything uses it (none installs the side that
// runs the game's levels).
//
// A level start that fails does not return: it is logged and the process
// ends with status 1. Every other failure returns its error; the socket is
// closed then.
Result<SetupResult<hosts::cod1::ServerStateCod1>> setup_cod1(
    Args args, platform::UdpSocket socket, const std::vector<bool>& set_after_map,
    std::unique_ptr<hosts::cod1::Cod1LevelSide> level_side = nullptr);

}  // namespace brov::server
