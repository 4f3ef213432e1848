#pragma once
// The interpreter of compiled script functions: the frame-stack driver and
// the dispatch loop are members of `Vm` (gsc/vm/vm.h); this header holds the
// services around them: the script error report, and the named arithmetic that C++ leaves undefined. Builtin
// containment is switched in gsc/vm/builtin_containment.h.
//
// Script-to-script calls do not recurse on the C++ stack: `Vm::execute`
// returns the callee frame and `Vm::run_frames` pushes it, so a thread can be
// parked mid-call. Only nested thread starts recurse, bounded by the 31-frame
// limit.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "gsc/bytecode.h"
#include "gsc/vm/builtin_containment.h"
#include "gsc/vm/vm.h"

namespace brov::gsc::vm {

// At most this many frames are active across the running thread and the
// threads suspended beneath it.
inline constexpr std::uint64_t MAX_FRAMES = 31;

// Reports a located script error: one warning "gsc: {}" (target
// "brov_gsc::vm") the first time a (kind, file, function, line, runs on) key
// is seen, then at most one "gsc: {} (again {} times in {} s)" when more than
// 9 whole seconds have passed since the key's last line; counts it in the
// VM's `error_count` (saturating) and keeps a copy in its `error_log` while
// that holds fewer than 256. The message is "script error, thread runs on, in {}" when
// `runs_on`, else "thread aborted in {}". `now` is the monotonic clock.
void report_script_error(Vm& vm, const LocatedError& e, bool runs_on);
void report_script_error(Vm& vm, const LocatedError& e, bool runs_on, std::chrono::steady_clock::time_point now);

// The located form of an error raised in `frame`: its function's file and
// name atoms and the line of instruction pc - 1 (instruction 0 when pc is 0;
// line 0 outside the line table).
LocatedError locate_error(const Frame& frame, VmError e);

// Named arithmetic for what C++ leaves undefined.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b);
std::int32_t wrapping_sub(std::int32_t a, std::int32_t b);
std::int32_t wrapping_mul(std::int32_t a, std::int32_t b);
std::int32_t wrapping_neg(std::int32_t a);
// Truncation toward zero, saturating: above 2,147,483,520.0 gives
// 2147483647, below -2147483648.0 gives -2147483648, NaN gives 0.
std::int32_t saturating_f32_to_i32(float x);
// Truncating quotient and remainder with the divisor not 0; INT_MIN / -1 is
// INT_MIN and any value % -1 is 0.
std::int32_t int_quotient(std::int32_t a, std::int32_t b);
std::int32_t int_remainder(std::int32_t a, std::int32_t b);

}  // namespace brov::gsc::vm
