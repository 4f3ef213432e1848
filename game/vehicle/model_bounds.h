#pragma once
// The host's cache of model boxes by model path. A model is loaded from the
// game data at most once per host; because a pure server tells its clients
// which archives the level used, each load's game files are kept with the
// answer, and a replay list handed in for a path is read again (marking its
// archives) on the path's next request. Main thread only.

#include <optional>
#include <string_view>

#include "game/host_types/game_host_fwd.h"
#include "world/xmodel.h"

namespace brov::game::vehicle {

// The box of the model named by `path` ("xmodel/" and the model's name, the
// path compared exactly); none for an empty path, another path or a model
// that does not load. The files the first load read are appended to the
// thread's access log as well.
std::optional<world::ModelBounds> model_bounds(host::GameHost& host, std::string_view path);

}  // namespace brov::game::vehicle
