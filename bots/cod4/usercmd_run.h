#pragma once
// The CoD4 instances of the usercmd run (nav/usercmd_run.h): a bot's decided
// command spread over the server times of one frame, for the movement's
// usercmd and for the record the client think takes.

#include <cstdint>
#include <vector>

#include "cod4/net/usercmd.h"
#include "game/cod4/player_state.h"
#include "nav/usercmd_run.h"

namespace brov::bots::cod4 {

inline void usercmd_run(std::int32_t base, std::int32_t count, std::int32_t first, std::int32_t last,
                        const game::cod4::UsercmdCod4& command, std::vector<game::cod4::UsercmdCod4>& out) {
    nav::usercmd_run<game::cod4::UsercmdCod4, &game::cod4::UsercmdCod4::serverTime>(base, count, first, last,
                                                                                   command, out);
}

inline void usercmd_run(std::int32_t base, std::int32_t count, std::int32_t first, std::int32_t last,
                        const brov::cod4::Cod4UserCmd& command, std::vector<brov::cod4::Cod4UserCmd>& out) {
    nav::usercmd_run<brov::cod4::Cod4UserCmd, &brov::cod4::Cod4UserCmd::server_time>(base, count, first, last,
                                                                                     command, out);
}

}  // namespace brov::bots::cod4
