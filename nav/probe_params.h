#pragma once
// The per-thread settings every navigation probe on a thread reads: the game
// version byte (the variant of the player move), the fall heights, the
// game's movement hook and the two probe flags. A probe's answer depends on
// them, yet they are not passed down through every call: the game host sets
// them around its bots' frame, the navigation job for its build, the
// parallel map for its workers. Each is changed only in a scope that puts
// the old value back when it ends, so nested scopes restore correctly.
//
// The process-wide default probe is the player move a probe runs when the
// thread has no movement hook (the CoD1/UO move, installed at start-up).
//
// A recording of the traces a probe makes (`TraceRecording`) lives here too:
// it is how the probe memo learns the box a probe's answer depends on.

#include <cstdint>
#include <memory>
#include <utility>

#include "math/vec3.h"
#include "nav/move_probe.h"
#include "world/collision/statics.h"

namespace brov::nav {

// The calling thread's game-version byte: 0 for CoD 1.1 (and the other
// games), 1 for CoD 1.5, CoD2 and CoD4, 2 for United Offensive; copied into
// every probe body.
std::uint8_t thread_game_version();
// Sets it and returns the previous value.
std::uint8_t set_thread_game_version(std::uint8_t version);

// The heights at which a fall starts to hurt and at which it kills.
struct FallHeights {
    float fall_min_height = 256.0f;
    float fall_max_height = 480.0f;
    bool operator==(const FallHeights&) const = default;
};
FallHeights thread_fall_heights();
FallHeights set_thread_fall_heights(FallHeights heights);

// The game's movement hook: when set, every probe command goes to it
// instead of the default probe. Shared and immutable, so several threads
// may hold and call it at once.
const std::shared_ptr<const MoveProbe>& thread_move_hook();
std::shared_ptr<const MoveProbe> set_thread_move_hook(std::shared_ptr<const MoveProbe> hook);

// Raised by the build's and the follower's walk tests for one call: a
// stalled airborne walk may ask for a jump (`probe_stall_jump`), and the
// walk's jumps skip the clearance check (`probe_free_jump`).
bool probe_stall_jump();
bool set_probe_stall_jump(bool on);
bool probe_free_jump();
bool set_probe_free_jump(bool on);

// The process's default probe; none until the process or a test installs
// one. Safe to read from any thread.
std::shared_ptr<const MoveProbe> default_move_probe();
std::shared_ptr<const MoveProbe> set_default_move_probe(std::shared_ptr<const MoveProbe> probe);

// The probe the thread's commands go to: its movement hook, else the
// default probe; neither raises the internal error "no player move for the
// navigation probes".
std::shared_ptr<const MoveProbe> active_move_probe();

// Sets a value for the scope's life and puts the previous one back at its
// end.
template <typename T, T (*Set)(T)>
class ScopedSetting {
public:
    explicit ScopedSetting(T value) : previous_(Set(std::move(value))) {}
    ~ScopedSetting() { Set(std::move(previous_)); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    T previous_;
};

using ScopedGameVersion = ScopedSetting<std::uint8_t, &set_thread_game_version>;
using ScopedFallHeights = ScopedSetting<FallHeights, &set_thread_fall_heights>;
using ScopedMoveHook = ScopedSetting<std::shared_ptr<const MoveProbe>, &set_thread_move_hook>;
using ScopedStallJump = ScopedSetting<bool, &set_probe_stall_jump>;
using ScopedFreeJump = ScopedSetting<bool, &set_probe_free_jump>;
using ScopedDefaultMoveProbe = ScopedSetting<std::shared_ptr<const MoveProbe>, &set_default_move_probe>;

// A copy of one thread's game version byte, fall heights and movement hook,
// for another thread to probe as that one does.
struct BotHostContext {
    std::uint8_t game_version = 0;
    FallHeights falls;
    std::shared_ptr<const MoveProbe> move_hook;

    // The calling thread's values.
    static BotHostContext capture();
};

// Installs a captured context on the calling thread for the scope's life and
// puts the thread's own values back at its end.
class ScopedBotHostContext {
public:
    explicit ScopedBotHostContext(const BotHostContext& context)
        : version_(context.game_version), falls_(context.falls), hook_(context.move_hook) {}

private:
    ScopedGameVersion version_;
    ScopedFallHeights falls_;
    ScopedMoveHook hook_;
};

// Runs `build` with the thread's game version byte set to `flavour` and its
// movement hook replaced by `hook`, and hands its result out; the previous
// byte and hook are back when it returns or fails.
template <typename Build>
auto build_graph_with_movement(std::uint8_t flavour, std::shared_ptr<const MoveProbe> hook, Build&& build) {
    const ScopedGameVersion version(flavour);
    const ScopedMoveHook installed(std::move(hook));
    return std::forward<Build>(build)();
}

// A box of traced space: mins +infinity and maxs -infinity when empty.
struct TracedBox {
    math::Vec3 mins = empty_mins();
    math::Vec3 maxs = empty_maxs();

    static math::Vec3 empty_mins();
    static math::Vec3 empty_maxs();
    bool operator==(const TracedBox&) const = default;
};

// Component-wise minimum of the mins and maximum of the maxs.
TracedBox widen(const TracedBox& a, const TracedBox& b);

// The recorder's two operations for the memo: a recording that is on
// widens its box by `box` (an answer taken from a memo still tells an
// enclosing recording what it depends on); and putting back a state saved
// before a probe, keeping what the probe recorded when the saved state was
// itself recording.
void widen_traced_bounds(const TracedBox& box);
void restore_traced_bounds(const world::TracedBounds& saved, const TracedBox& recorded);

// One recording of the thread's world traces: opened with an empty box,
// closed by `close`, which gives the box and puts the recorder back as it
// was; an enclosing recording is widened by the closed box. Closed by the
// destructor (the box dropped) when `close` was not called, so a probe that
// fails leaves the recorder as it found it.
class TraceRecording {
public:
    TraceRecording();
    ~TraceRecording();
    TraceRecording(const TraceRecording&) = delete;
    TraceRecording& operator=(const TraceRecording&) = delete;

    TracedBox close();

private:
    world::TracedBounds saved_;
    bool open_ = true;
};

}  // namespace brov::nav
