#include "game/cod4/host_state.h"

#include <memory>
#include <variant>

#include "base/internal_error.h"
#include "game/host/game_host.h"

namespace brov::game::cod4 {

Cod4Services& default_cod4_services() {
    static Cod4Services services;
    return services;
}

HostState& cod4_host_state(host::GameHost& host) {
    auto* state = std::get_if<std::unique_ptr<level::Cod4HostState>>(&host.host_variant);
    if (state == nullptr || !*state) internal_error("CoD4 host state on a non-CoD4 host");
    return **state;
}

}  // namespace brov::game::cod4
