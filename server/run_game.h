#pragma once
// The hand-over to the game: its set-up and its main loop.

#include "base/error.h"
#include "server/startup.h"

namespace brov::server {

// Runs the chosen game's set-up, then its main loop until "quit" (from the
// console, the end of input under --quit-on-eof, or the first Ctrl-C).
Status run_game(Startup startup);

}  // namespace brov::server
