#include "server/panic_hook.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "base/log.h"
#include "base/version.h"
#include "engine/contain.h"

namespace brov::server {

InternalErrorHook make_panic_hook(InternalErrorHook previous) {
    return [previous = std::move(previous)](std::string_view message, std::string_view location) {
        // Inside a containment point the error is caught and the server goes
        // on: one record when the point is loud, nothing when it is quiet.
        if (engine::in_containment()) {
            if (engine::contain_loud()) log::error("brov_server", "internal error: {} at {}", message, location);
            return;
        }
        std::string banner = fmt::format("brov-server {} panicked\n", version_text());
        std::fwrite(banner.data(), 1, banner.size(), stderr);
        std::fflush(stderr);
        if (previous) previous(message, location);
    };
}

void install_panic_hook() {
    InternalErrorHook previous = set_internal_error_hook(nullptr);
    set_internal_error_hook(make_panic_hook(std::move(previous)));
}

}  // namespace brov::server
