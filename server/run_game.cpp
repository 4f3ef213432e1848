#include "server/run_game.h"

#include "engine/main_loop.h"
#include "hosts/cod2/cycle/level_start.h"
#include "hosts/cod4/cycle/level_load.h"
#include "server/setup_cod1.h"
#include "server/setup_cod2_cod4.h"

namespace brov::server {
namespace {

template <typename Host>
Status serve(Result<SetupResult<Host>> setup, Startup& startup) {
    if (!setup) return std::move(setup).error();
    SetupResult<Host> ready = std::move(setup).value();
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
    return ok();
}

}  // namespace brov::server
