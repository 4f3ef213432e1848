#pragma once
// The CoD4 "map_rotate": the next step of `sv_mapRotation` (its place kept
// in `sv_mapRotationCurrent`), its gametype set and its map changed to, or
// a fast restart when the step names no map. Main thread only.

#include <functional>
#include <string_view>

#include "base/error.h"
#include "engine/oob.h"

namespace brov::hosts::cod4 {

struct Cod4Host;

// What a step of the rotation ends in: the change to its map (as a plain
// "map", its replies into the same capture) or, without a map, the fast
// restart.
struct RotationActionsCod4 {
    std::function<Status(std::string_view map, engine::ConsoleCapture& capture)> change_map;
    std::function<Status()> fast_restart;
};

// Writes the report to `capture`; the result is the change's or the
// restart's, run through `actions`.
Status map_rotate_cod4(Cod4Host& host, engine::ConsoleCapture& capture, const RotationActionsCod4& actions);
// With the host's own map change and restart.
Status map_rotate_cod4(Cod4Host& host, engine::ConsoleCapture& capture);

}  // namespace brov::hosts::cod4
