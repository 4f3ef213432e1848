#pragma once
// The small records the game host queues and keeps lists of, apart from the
// record itself so that code which builds or reads one does not need the
// whole host.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/entity/table.h"
#include "gsc/value.h"

namespace brov::game::host {

// A notify the host raises after the current script work: event name,
// receiver, arguments.
struct PendingNotify {
    std::string event;
    entity::EntityHandle receiver;
    std::vector<gsc::Value> args;
};

// A trigger and the entity that touched it, queued for the "trigger" notify
// of the next script phase.
struct TouchRecord {
    entity::EntityHandle trigger;
    entity::EntityHandle activator;
    friend bool operator==(const TouchRecord&, const TouchRecord&) = default;
};
// The touch list holds at most this many records.
inline constexpr std::size_t TOUCH_LIST_CAP = 256;

// What a queued turret request asks the game frame to do.
enum class TurretUseKind : std::uint8_t { Use = 0 };

// A use of a turret the game frame carries out.
struct TurretUseRequest {
    TurretUseKind kind = TurretUseKind::Use;
    std::uint64_t client = 0;
    entity::EntityHandle turret;
    friend bool operator==(const TurretUseRequest&, const TurretUseRequest&) = default;
};

// How the game treats a client's name change: "auto_change" takes it at
// once, "manual_change" leaves it to the scripts.
enum class ClientNameMode : std::uint8_t { AutoChange = 0, ManualChange = 1 };

// A map entity block's key/value pairs, in the order of the block.
using ScriptStructBlock = std::vector<std::pair<std::string, std::string>>;

// One script model of the table: a live entity whose `classname` is
// "script_model" and whose `model` is a string.
struct LiveModel {
    entity::EntityHandle handle;
    std::string model;
};
using LiveModelList = std::vector<LiveModel>;

}  // namespace brov::game::host
