/*
 * Keeps the settings probes read, one copy per thread, beside a default probe that the whole
 * process shares under a lock. Setters swap in the new value and return the old one, so a scope
 * object can undo its change. The rest drives the thread's trace recorder: opening a recording
 * saves its state and starts from an empty box, and closing restores that state and widens an
 * enclosing recording.
 */
#include "nav/probe_params.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "base/internal_error.h"

namespace brov::nav {
namespace {

thread_local std::uint8_t params_game_version = 0;
thread_local FallHeights params_falls;
thread_local std::shared_ptr<const MoveProbe> params_hook;
thread_local bool params_stall_jump = false;
thread_local bool params_free_jump = false;

std::mutex params_default_lock;
std::shared_ptr<const MoveProbe> params_default_probe;

}  // namespace

std::uint8_t thread_game_version() { return params_game_version; }
std::uint8_t set_thread_game_version(std::uint8_t version) { return std::exchange(params_game_version, version); }

FallHeights thread_fall_heights() { return params_falls; }
FallHeights set_thread_fall_heights(FallHeights heights) { return std::exchange(params_falls, heights); }

// The reference is to the thread's own slot, so a later set on this thread shows through it; copy
// the pointer to keep a hook.
const std::shared_ptr<const MoveProbe>& thread_move_hook() { return params_hook; }
std::shared_ptr<const MoveProbe> set_thread_move_hook(std::shared_ptr<const MoveProbe> hook) {
    return std::exchange(params_hook, std::move(hook));
}

bool probe_stall_jump() { return params_stall_jump; }
bool set_probe_stall_jump(bool on) { return std::exchange(params_stall_jump, on); }
bool probe_free_jump() { return params_free_jump; }
bool set_probe_free_jump(bool on) { return std::exchange(params_free_jump, on); }

std::shared_ptr<const MoveProbe> default_move_probe() {
    // The lock covers only the pointer copy; the returned copy keeps the probe alive if another
    // thread then swaps the default.
    const std::lock_guard<std::mutex> hold(params_default_lock);
    return params_default_probe;
}

std::shared_ptr<const MoveProbe> set_default_move_probe(std::shared_ptr<const MoveProbe> probe) {
    const std::lock_guard<std::mutex> hold(params_default_lock);
    return std::exchange(params_default_probe, std::move(probe));
}

std::shared_ptr<const MoveProbe> active_move_probe() {
    if (params_hook) return params_hook;
    std::shared_ptr<const MoveProbe> probe = default_move_probe();
    if (!probe) internal_error("no player move for the navigation probes");
    return probe;
}

// The two jump flags are not captured, so a thread that installs the context keeps its own.
BotHostContext BotHostContext::capture() { return {params_game_version, params_falls, params_hook}; }

math::Vec3 TracedBox::empty_mins() {
    // Reversed infinities are neutral in widen: min(+inf, 3) and max(-inf, 3) both give 3.
    const float inf = std::numeric_limits<float>::infinity();
    return {inf, inf, inf};
}

math::Vec3 TracedBox::empty_maxs() {
    const float inf = std::numeric_limits<float>::infinity();
    return {-inf, -inf, -inf};
}

TracedBox widen(const TracedBox& a, const TracedBox& b) {
    TracedBox out;
    for (std::size_t k = 0; k < 3; ++k) {
        out.mins[k] = std::min(a.mins[k], b.mins[k]);
        out.maxs[k] = std::max(a.maxs[k], b.maxs[k]);
    }
    return out;
}

TraceRecording::TraceRecording() {
    world::TracedBounds& recorder = world::thread_traced_bounds();
    saved_ = recorder;
    recorder.recording = 1;
    recorder.bounds_min = TracedBox::empty_mins();
    recorder.bounds_max = TracedBox::empty_maxs();
}

TraceRecording::~TraceRecording() {
    if (open_) world::thread_traced_bounds() = saved_;
}

TracedBox TraceRecording::close() {
    world::TracedBounds& recorder = world::thread_traced_bounds();
    const TracedBox box{recorder.bounds_min, recorder.bounds_max};
    // Cleared so the destructor does not put saved_ back a second time and erase what the next
    // call adds to an enclosing box.
    open_ = false;
    restore_traced_bounds(saved_, box);
    return box;
}

void widen_traced_bounds(const TracedBox& box) {
    world::TracedBounds& recorder = world::thread_traced_bounds();
    if (recorder.recording == 0) return;
    const TracedBox wider = widen({recorder.bounds_min, recorder.bounds_max}, box);
    recorder.bounds_min = wider.mins;
    recorder.bounds_max = wider.maxs;
}

void restore_traced_bounds(const world::TracedBounds& saved, const TracedBox& recorded) {
    // Must come first: the widening tests the recording flag of the restored state, so the box is
    // dropped when nothing enclosing records.
    world::thread_traced_bounds() = saved;
    widen_traced_bounds(recorded);
}

}  // namespace brov::nav
