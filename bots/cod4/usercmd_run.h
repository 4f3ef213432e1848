#pragma once
// The CoD4 instance of the usercmd run (nav/usercmd_run.h): a bot's decided
// command spread over the server times of one frame.

#include <cstdint>
#include <vector>

#include "game/cod4/player_state.h"
#include "nav/usercmd_run.h"

namespace brov::bots::cod4 {

inline void usercmd_run(std::int32_t base, std::int32_t count, std::int32_t first, std::int32_t last,
                        const game::cod4::UsercmdCod4& command, std::vector<game::cod4::UsercmdCod4>& out) {
    nav::usercmd_run<game::cod4::UsercmdCod4, &game::cod4::UsercmdCod4::serverTime>(base, count, first, last,
                                                                                   command, out);
}

}  // namespace brov::bots::cod4
