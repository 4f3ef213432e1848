// A resolver for servers under test: it knows no name, so a test's server
// that sends heartbeats to its masters never asks the network.
#pragma once

#include <optional>
#include <string_view>

#include "engine/masters.h"
#include "platform/socket_address.h"

namespace brov::engine::testing {

inline MasterResolver no_name_resolver() {
    return [](std::string_view) { return std::optional<platform::SocketAddress>(); };
}

}  // namespace brov::engine::testing
