/*
 * Picks the set-up for the chosen game and feeds its result to the main loop. The host type
 * differs per game, so one template carries the shared path: pass on a failed set-up, advise huge
 * pages, run the loop.
 */
#include "server/run_game.h"

#include "base/log.h"
#include "engine/main_loop.h"
#include "hosts/cod2/cycle/level_start.h"
#include "hosts/cod4/cycle/level_load.h"
#include "platform/huge_pages.h"
#include "server/setup_cod1.h"
#include "server/setup_cod2_cod4.h"
#include "server/setup_steps.h"

namespace brov::server {
namespace {

// `startup` stays owned by `run_game`, whose frame outlives the loop, so references into it remain
// valid that long. Its socket has already been moved into the set-up by the time this runs.
template <typename Host>
Status serve(Result<SetupResult<Host>> setup, Startup& startup) {
    if (!setup) return std::move(setup).error();
    SetupResult<Host> ready = std::move(setup).value();
    // The level and the client records are in memory now: what the frames
    // will walk is advised for huge pages before the first frame.
    const platform::HugePageAdvice advice = platform::advise_huge_pages();
    log::debug(SETUP_LOG_TARGET, "huge pages: {} KiB advised, {} KiB collapsed", advice.advised_bytes / 1024,
               advice.collapsed_bytes / 1024);
    return run_loop(ready.host, std::move(ready.network), std::move(startup.console), startup.args.trace,
                    startup.quit_requested, startup.loop_running);
}

}  // namespace

Status run_game(Startup startup) {
    switch (startup.game) {
        case GameKind::Cod1:
            return serve(setup_cod1(startup.args, std::move(startup.socket), startup.set_after_map), startup);
        case GameKind::Cod2:
            return serve(setup_cod2(startup.args, std::move(startup.socket),
                                    std::make_unique<hosts::cod2::Cod2CycleLevel>()),
                         startup);
        case GameKind::Cod4:
            return serve(setup_cod4(startup.args, std::move(startup.socket),
                                    std::make_unique<hosts::cod4::Cod4CycleLevel>()),
                         startup);
    }
    // Reached only when the game value matches none of the cases; no loop runs and success is
    // returned.
    return ok();
}

}  // namespace brov::server
