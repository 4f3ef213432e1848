#pragma once
// The scheduler of script threads: thread records, the carry queue, the ready
// set and the wake set that decide which thread runs next, the passes that
// resume due threads, the 24-bit script clock, the per-pass limits, and the
// starts of new threads (from the host and, nested, from threaded calls and
// queued calls). The entry points are members of `Vm` (gsc/vm/vm.h):
// `run_frame`, `run_pass_at_stored_time`, `run_pass_untimed`, `start_thread`,
// `run_pass`, `resume_thread`, `schedule_wait`, `rebuild_wake_sets`,
// `next_due`, `spawn_thread` and `spawn_call`.
//
// Entries of the sets and the carry queue carry the serial the thread had
// when they were made; a state change only takes a new serial and makes a new
// entry, and entries whose thread no longer has that state and serial are
// dropped when met. Passes log a limit warning with the target
// "brov_gsc::vm::sched"; script errors are logged by the error report and
// never stop a pass (a GameError ends it, leaving the rest due).

#include <cstdint>
#include <string_view>

namespace brov::gsc::vm {

inline constexpr std::string_view SCHED_LOG_TARGET = "brov_gsc::vm::sched";

// Per pass: at most this many resumes, and no new resume once this many
// instructions ran (one resume may pass the mark by its budget).
inline constexpr std::uint32_t MAX_THREADS_PER_FRAME = 10000;
inline constexpr std::uint64_t MAX_PASS_INSTRUCTIONS = 10000000;

// The script clock counts milliseconds in 24 bits.
inline constexpr std::uint32_t SCRIPT_TIME_MASK = 0xFFFFFF;

// The sets are rebuilt when they hold more than twice the thread count plus
// this many entries.
inline constexpr std::size_t WAKE_SET_SLACK = 4096;

// The delay in milliseconds of a wait of `seconds` (any f32; the interpreter
// has already limited it to 0 to 16777). Without frame rounding:
// seconds * 1000 + 0.5 truncated and saturated to i32, 0 for NaN. With it:
// n = seconds * 20 + 0.5 the same way, at least 1 for a positive wait, times
// `frame_msec` (wrapping in 32 bits).
std::uint32_t wait_delay_ms(float seconds, bool frame_rounded, std::uint32_t frame_msec);

}  // namespace brov::gsc::vm
