#pragma once
// What the level keeps for spawning: the custom map keys the level load
// read, the spawn steps of other subsystems, and the directives that send
// playing spawns elsewhere. The level holds one `SpawnRecords`
// (`host.spawning`). Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "game/host_types/client_queues.h"

namespace brov::game {

class SpawnServices;

struct SpawnRecords {
    // The custom map keys of the install's "radiant/keys.txt" (lower-case
    // key to field kind); none on the games that do not read the file.
    std::optional<std::map<std::string, std::uint32_t, std::less<>>> custom_keys;
    // The spawn steps of other subsystems: a new level gets its game's
    // services, and a level without them is an internal error.
    SpawnServices* services = nullptr;
    // Where playing spawns go instead of where the scripts ask; none unless
    // installed.
    std::optional<host::SpawnDirectiveQueue> directives;
};

}  // namespace brov::game
