#pragma once
// The CoD1/UO instance of the usercmd run (nav/usercmd_run.h): a bot's
// decided command spread over the server times of one frame.

#include <cstdint>
#include <vector>

#include "cod1/net/usercmd.h"
#include "nav/usercmd_run.h"

namespace brov::bots::cod1 {

inline void usercmd_run(std::int32_t base, std::int32_t count, std::int32_t first, std::int32_t last,
                        const brov::cod1::UserCmdCod1& command, std::vector<brov::cod1::UserCmdCod1>& out) {
    nav::usercmd_run<brov::cod1::UserCmdCod1, &brov::cod1::UserCmdCod1::server_time>(base, count, first, last,
                                                                                     command, out);
}

}  // namespace brov::bots::cod1
