#pragma once
// The CoD2 instance of the usercmd run (nav/usercmd_run.h): a bot's decided
// command spread over the server times of one frame.

#include <cstdint>
#include <vector>

#include "cod2/net/usercmd.h"
#include "nav/usercmd_run.h"

namespace brov::bots::cod2 {

inline void usercmd_run(std::int32_t base, std::int32_t count, std::int32_t first, std::int32_t last,
                        const brov::cod2::Cod2UserCmd& command, std::vector<brov::cod2::Cod2UserCmd>& out) {
    nav::usercmd_run<brov::cod2::Cod2UserCmd, &brov::cod2::Cod2UserCmd::server_time>(base, count, first, last,
                                                                                     command, out);
}

}  // namespace brov::bots::cod2
