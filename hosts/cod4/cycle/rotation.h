#pragma once
// The CoD4 "map_rotate": the next step of `sv_mapRotation` (its place kept
// in `sv_mapRotationCurrent`), its gametype set and its map changed to, or
// a fast restart when the step names no map. Main thread only.

#include "base/error.h"
#include "engine/oob.h"

namespace brov::hosts::cod4 {

struct Cod4Host;

// Writes the report to `capture`; the result is the change's or the
// restart's.
Status map_rotate_cod4(Cod4Host& host, engine::ConsoleCapture& capture);

}  // namespace brov::hosts::cod4
