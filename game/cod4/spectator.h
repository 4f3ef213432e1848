#pragma once
// The end frame of a CoD4 spectator (and of a client without a live
// entity): an archived view of the followed client as it was `archivetime`
// ms ago, shifted to now (the killcam), else the follow view of its latest
// archived state, else free spectating. The views come from the client
// archive and the frame archive the level frame keeps. Main thread only.

#include <cstdint>

#include "game/script/load.h"

namespace brov::game::cod4 {

// The spectator's end frame; a number past the client records is an
// internal error.
void spectator_end_frame_cod4(script::Level& level, std::uint32_t client);

}  // namespace brov::game::cod4
