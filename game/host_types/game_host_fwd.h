#pragma once
// The names an operation header needs to pass the game host around by
// reference. The full record (game_host.h) pulls in about eighty headers;
// a header that only takes a `GameHost&` includes this instead, so editing
// the record rebuilds only the code that reads its members. It sits in a
// folder below every subject, beside the small records the host queues, so
// that a subject's headers reach the host's names without reaching the host
// record, which holds every subject's records.

#include <span>

#include "gsc/value.h"
#include "gsc/vm/ctx.h"

namespace brov::game::host {

class GameHost;
class GameHostHooks;
class BuiltinSet;
struct BuiltinEntry;
class PlayerViewAngles;
struct PendingNotify;
struct TouchRecord;
struct TurretUseRequest;

// A builtin as the host calls it: with the host, the script context, the
// receiver and the arguments (their count is `args.size()`). Errors it
// returns reach the script unchanged.
using BuiltinFn = gsc::VmResult<gsc::Value> (*)(GameHost& host, gsc::vm::ScriptCtx& ctx, gsc::Receiver self,
                                                std::span<const gsc::Value> args);

}  // namespace brov::game::host

namespace brov::game::level {

using LevelState = host::GameHost;

}  // namespace brov::game::level
