#pragma once
// One running script world (`Vm`) and the compiled, installable part of one
// (`Program`), with the data records of threads and frames and the small
// services of the script loader.
//
// A level gets one VM. `Vm(program)` builds a fresh VM from a program: its own
// copy of the atom table (a new table number), an empty heap holding only the
// `level` struct (0), the `game` array (0) and the `anim` struct (1), and the
// program's function records shared, never copied. The level loading then
// sets the game options, the switch range check, the atom table's
// `vector_text_numbers` and the frame length (`Vm::settings`) before any
// thread runs.
//
// The records here are data: the interpreter gives frames their behaviour, the
// scheduler threads and waits, the notify code endons and waits, the error
// report counts and keeps script errors. Game code reaches a VM only through
// its public operations; tests that look inside use `test::VmTesting`
// (gsc/vm/vm_testing.h). Everything runs on the game thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/hash.h"
#include "base/internal_error.h"
#include "base/outcome.h"
#include "gsc/atom.h"
#include "gsc/heap.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "gsc/vm/node_shelf.h"

namespace brov::gsc {

// A compiled function record (bytecode, constants, line table, depth table,
// file and name atoms), defined with the instruction set. Shared by every
// program and VM made from the compile that produced it.
struct CompiledFunction;
struct Op;

}  // namespace brov::gsc

namespace brov::gsc::vm {

class ScriptHost;

using FunctionRecord = std::shared_ptr<const CompiledFunction>;
using FunctionTable = std::unordered_map<FuncRef, FunctionRecord, FuncRefHash>;

// ---------------------------------------------------------------------------
// Loader services

// Reads a script file by its path: the bytes, or none when it does not exist.
// The context is whatever the callable captures.
using ScriptFileReader = std::function<std::optional<std::string>(std::string_view path)>;

// Answers whether a name (text) is one of the game's builtins.
using BuiltinNameHook = std::function<bool(std::string_view name)>;

// The loader's cache of sources: script path -> the text it had at compile
// time, or none when it was missing then. Keyed with per-process random keys.
using ScriptSourceCache = std::unordered_map<std::string, std::optional<std::string>, SipTextHash, std::equal_to<>>;

// A loader error: the script path, the message, and the line (0 here).
struct LoaderError {
    std::string path;
    std::string message;
    std::uint32_t line = 0;
};

// "duplicate function {}::{}" with the file and function texts of `dup`. Atoms
// outside `atoms` are an internal error.
LoaderError loader_error_record(const AtomTable& atoms, std::string_view path, FuncRef dup);
// A ready message, taken unchanged.
LoaderError loader_error_record(std::string_view path, std::string message);

// Whether every cached script still reads back exactly as it was: in path byte
// order, a file cached with a text must read with the same bytes, a file
// cached as missing must still be missing. True for an empty cache.
bool script_sources_unchanged(const ScriptSourceCache& cached, const ScriptFileReader& read);

// ---------------------------------------------------------------------------
// Frames and threads

// One call of a script function on a thread's frame stack.
struct Frame {
    std::vector<Value> locals;  // parameters first
    std::vector<Value> stack;   // slots at or above `sp` are stale
    FunctionRecord function;
    Atom file;  // script path, as called
    Atom name;  // function name, as called
    Receiver receiver;
    std::uint32_t pc = 0;
    std::uint32_t sp = 0;
    // The instructions the frame runs (its function's fused list when that
    // has the code's length, else the code) and its constants, taken when
    // the frame is filled; both live in `function`, which the frame holds.
    const Op* code = nullptr;
    const Value* consts = nullptr;
    // The VM's function table generation at which a script call found
    // `function` by `file` and `name`, or 0. While the table stands, the
    // next call of the same function at this depth takes the slot as the
    // last one left it, without looking the function up again.
    std::uint64_t lookup_generation = 0;
};

// A thread's frame stack: the frames in use, entry frame first, and beyond
// them the slots of frames that returned, kept with their buffers so the next
// call at that depth fills them in place. A kept slot holds stale values and
// may still hold its last function; neither is read before the next fill
// overwrites it. Moving a stack leaves the source empty.
class FrameStack {
public:
    FrameStack() = default;
    FrameStack(const FrameStack&) = default;
    FrameStack& operator=(const FrameStack&) = default;
    FrameStack(FrameStack&& o) noexcept : slots_(std::move(o.slots_)), count_(o.count_) {
        o.slots_.clear();
        o.count_ = 0;
    }
    FrameStack& operator=(FrameStack&& o) noexcept {
        if (this != &o) {
            slots_ = std::move(o.slots_);
            count_ = o.count_;
            o.slots_.clear();
            o.count_ = 0;
        }
        return *this;
    }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    Frame& back() { return slots_[count_ - 1]; }
    const Frame& back() const { return slots_[count_ - 1]; }
    Frame& operator[](std::size_t i) { return slots_[i]; }
    const Frame& operator[](std::size_t i) const { return slots_[i]; }
    // Checked: an index at or past `size()` is an internal error.
    Frame& at(std::size_t i) {
        if (i >= count_) internal_error("a frame index lies inside the frame stack");
        return slots_[i];
    }
    const Frame& at(std::size_t i) const {
        if (i >= count_) internal_error("a frame index lies inside the frame stack");
        return slots_[i];
    }
    Frame* begin() { return slots_.data(); }
    Frame* end() { return slots_.data() + count_; }
    const Frame* begin() const { return slots_.data(); }
    const Frame* end() const { return slots_.data() + count_; }
    std::reverse_iterator<const Frame*> rbegin() const { return std::reverse_iterator<const Frame*>(end()); }
    std::reverse_iterator<const Frame*> rend() const { return std::reverse_iterator<const Frame*>(begin()); }

    void push_back(Frame&& f) {
        if (count_ < slots_.size()) {
            slots_[count_] = std::move(f);
        } else {
            slots_.push_back(std::move(f));
        }
        count_ += 1;
    }
    // The next slot in use: a kept one as it was left, or a new empty frame.
    Frame& emplace_back() {
        // Compared as pointers: the element count would take a division.
        if (slots_.data() + count_ == std::to_address(slots_.end())) slots_.emplace_back();
        return slots_[count_++];
    }
    // The slot the next `emplace_back` would hand out when it is a kept one
    // (as it was left), else null.
    Frame* kept_next() { return count_ < slots_.size() ? slots_.data() + count_ : nullptr; }
    // Puts the slot `kept_next` gave back in use as it stands.
    void reuse_kept_next() { count_ += 1; }
    // The top frame leaves use; its slot is kept for the next call.
    void pop_back() { count_ -= 1; }
    // Every slot, the kept ones included, for handing their buffers back.
    std::span<Frame> slots() { return slots_; }

private:
    std::vector<Frame> slots_;
    std::size_t count_ = 0;
};

// Why a thread stops without failing (the scheduler gives each its meaning).
struct SuspendWait {
    float seconds = 0.0f;
};
struct SuspendWaitTill {
    Receiver receiver;
    Atom event;  // canonical
    std::vector<std::uint16_t> binds;
    std::vector<Value> match_values;  // empty for a plain waittill
};
struct SuspendFrameEnd {};
struct SuspendBudgetSpent {};
// Also how the interpreter ends a thread that an endon killed (Undefined).
struct SuspendFinished {
    Value value;
};
using Suspension = std::variant<SuspendWait, SuspendWaitTill, SuspendFrameEnd, SuspendBudgetSpent, SuspendFinished>;

// What `Vm::execute` hands back to the frame-stack driver.
struct ExecCall {};  // the callee is pushed; the caller's pc and sp are already past the call
struct ExecReturn {
    Value value;
};
// The failing frame stays on top with pc one past the failing instruction.
using ExecOutcome = std::variant<ExecCall, ExecReturn, Suspension, VmError>;

// What `Vm::run_frames` hands back to its caller.
struct RunFinished {
    Value value;  // the frame stack is empty, or dropped with the thread
};
struct RunStopped {
    Suspension suspension;  // the frames are kept for the resume
};
struct RunFailed {
    LocatedError error;
};
using RunOutcome = std::variant<RunFinished, RunStopped, RunFailed>;

// The errors reported while one resume or immediate call runs.
using ErrorList = std::vector<LocatedError>;

// Spare frame storage kept by the VM for reuse (at most 64).
struct FrameBuffers {
    std::vector<Value> locals;
    std::vector<Value> stack;
};

// An endon of a thread: ended when `event` is notified on `receiver`.
struct EndOnEntry {
    Receiver receiver;
    Atom event;  // canonical
    std::uint64_t depth = 0;  // frames the thread had when it registered
};

// The state of a script thread.
struct ThreadState {
    struct WaitingNotify {
        std::vector<std::uint16_t> binds;  // local slots receiving the arguments
        std::vector<Value> match_values;   // empty for a plain waittill
        std::uint64_t wait_seq = 0;
        Atom event;  // canonical
        Receiver receiver;
    };
    // Runnable; also the state while the thread runs.
    struct Ready {};
    struct WaitingTime {
        std::uint32_t time = 0;  // 24-bit script clock
    };
    struct WaitingFrameEnd {
        std::uint32_t time = 0;
    };

    std::variant<WaitingNotify, Ready, WaitingTime, WaitingFrameEnd> v = Ready{};
};

struct ScriptThread {
    FrameStack frames;  // moved out while running
    std::vector<EndOnEntry> endons;
    ThreadState state;
    std::uint64_t serial = 0;
    std::uint32_t id = 0;
};

// An entry of the ready set: the most recently readied first, then by id.
struct ReadyKey {
    std::uint64_t serial = 0;
    std::uint32_t thread = 0;
    friend bool operator<(const ReadyKey& a, const ReadyKey& b) {
        if (a.serial != b.serial) return a.serial > b.serial;
        return a.thread < b.thread;
    }
    friend bool operator==(const ReadyKey& a, const ReadyKey& b) {
        return a.serial == b.serial && a.thread == b.thread;
    }
};

enum class WakeKind : std::uint8_t { Timer = 0, FrameEnd = 1 };

// An entry of the wake set: by time (plain signed order), Timer before
// FrameEnd, Timers by serial descending, FrameEnds by serial ascending, then
// by thread id.
struct WakeKey {
    std::int32_t time = 0;
    WakeKind kind = WakeKind::Timer;
    std::uint64_t serial = 0;
    std::uint32_t thread = 0;
    friend bool operator<(const WakeKey& a, const WakeKey& b) {
        if (a.time != b.time) return a.time < b.time;
        if (a.kind != b.kind) return a.kind < b.kind;
        if (a.serial != b.serial) return a.kind == WakeKind::Timer ? a.serial > b.serial : a.serial < b.serial;
        return a.thread < b.thread;
    }
    friend bool operator==(const WakeKey& a, const WakeKey& b) {
        return a.time == b.time && a.kind == b.kind && a.serial == b.serial && a.thread == b.thread;
    }
};

// The key of the endon and waittill maps: a receiver and a canonical event.
struct NotifyKey {
    Receiver receiver;
    Atom event;
    friend bool operator==(const NotifyKey& a, const NotifyKey& b) {
        return a.receiver == b.receiver && a.event == b.event;
    }
};
struct NotifyKeyHash {
    std::size_t operator()(const NotifyKey& k) const {
        std::uint64_t h = word_hash_pair(k.receiver.kind, k.receiver.word0);
        h = word_mix(h, k.receiver.word1);
        return static_cast<std::size_t>(word_mix(h, k.event.id));
    }
};
using NotifyMap = std::unordered_map<NotifyKey, std::vector<std::uint32_t>, NotifyKeyHash>;

// The key that folds repeats of one script error.
struct ErrorReportKey {
    std::uint32_t kind = 0;
    Atom file;
    Atom function;
    std::uint32_t line = 0;
    bool runs_on = false;
    friend bool operator==(const ErrorReportKey& a, const ErrorReportKey& b) {
        return a.kind == b.kind && a.file == b.file && a.function == b.function && a.line == b.line &&
               a.runs_on == b.runs_on;
    }
};
// SipHash-1-3 with the next per-process key of each map.
struct ErrorReportHash {
    SipKeys keys = next_sip_keys();
    std::size_t operator()(const ErrorReportKey& k) const;
};
struct ErrorRepeat {
    std::string message;
    std::chrono::steady_clock::time_point last_line;
    std::uint32_t count = 0;
};
using ErrorRepeatMap = std::unordered_map<ErrorReportKey, ErrorRepeat, ErrorReportHash>;

// What a bad switch key does: the whole switch is skipped, the key becomes
// undefined so only a default case runs, or the resume's last valid key
// stands in for it. The values are the games' option byte.
enum class SwitchKeyMode : std::uint8_t { SkipSwitch = 0, UndefinedKey = 1, LastValidKey = 2 };

// The ten game options, set per game by the level loading; all off in a new
// VM.
struct GameOptions {
    bool struct_index_undefined = false;
    bool single_precision_compare = false;
    bool ne_is_not_equal = false;
    bool errors_run_on = false;
    bool waittill_wake_in_wait_order = false;
    bool frame_rounded_waits = false;
    bool endon_unwinds_to_caller = false;
    bool thread_call_result = false;
    bool record_killed_threads = false;
    SwitchKeyMode switch_key_mode = SwitchKeyMode::SkipSwitch;
};

// ---------------------------------------------------------------------------
// Program and VM

struct Program {
    AtomTable atoms;
    FunctionTable function_table;
    std::unordered_map<Atom, std::uint32_t, AtomHash> file_numbers;
    std::unordered_map<FuncRef, std::uint32_t, FuncRefHash> function_bases;  // (file, name) -> base
    std::uint32_t installed_instructions = 0;
};

// Where a thread id sits in the VM's threads: its index when found, else the
// index it would be inserted at.
struct ThreadLookup {
    bool found = false;
    std::size_t index = 0;
};

inline constexpr std::uint32_t DEFAULT_BUDGET = 1000000;
inline constexpr std::uint64_t MAX_VARIABLES = 64000000;
inline constexpr std::uint64_t MAX_ATOM_BYTES = 268435456;
inline constexpr std::int32_t SWITCH_KEY_MIN_DEFAULT = -8257536;
inline constexpr std::int32_t SWITCH_KEY_MAX = 8388607;
inline constexpr std::size_t FRAME_POOL_CAP = 64;
// Nodes kept for the ready and wake sets, and for the endon and waittill maps.
inline constexpr std::size_t WAKE_NODE_CAP = 1024;
inline constexpr std::size_t NOTIFY_NODE_CAP = 256;
// Argument slot lists of woken waittills kept for the next waittill.
inline constexpr std::size_t BIND_LIST_CAP = 256;
inline constexpr std::size_t ERROR_LOG_CAP = 256;

// What the level loading sets before any thread runs; read by every pass.
struct VmSettings {
    GameOptions options;
    std::uint32_t frame_msec = 50;
    std::uint32_t default_budget = DEFAULT_BUDGET;
    // Switch range check; the upper bound is SWITCH_KEY_MAX.
    bool switch_range_check = true;
    std::int32_t switch_key_min = SWITCH_KEY_MIN_DEFAULT;
    // Caps: threads + heap slot count, and atom text bytes.
    std::uint64_t max_variables = MAX_VARIABLES;
    std::uint64_t max_atom_bytes = MAX_ATOM_BYTES;
};

// The installed-code counters at one moment, so a failed load can put them
// back (`Vm::roll_back`).
struct InstallMark {
    std::unordered_map<Atom, std::uint32_t, AtomHash> file_numbers;
    std::uint32_t installed_instructions = 0;
};

namespace test {
struct VmTesting;
}  // namespace test

class Vm {
public:
    // A fresh VM running `program` (see the file comment). Never fails.
    explicit Vm(const Program& program);
    Vm(const Vm&) = delete;
    Vm& operator=(const Vm&) = delete;
    Vm(Vm&&) = default;
    Vm& operator=(Vm&&) = default;

    // A program holding a copy of the atom table (a new table number), the
    // function table (records shared), file numbers, function bases and the
    // instruction count.
    Program snapshot_program() const;

    // -----------------------------------------------------------------------
    // Level data. Game code interns names and reads and writes script data
    // through these; the ids of `level`, `game` and `anim` never change.

    AtomTable& atoms() { return atoms_; }
    const AtomTable& atoms() const { return atoms_; }
    Heap& heap() { return heap_; }
    const Heap& heap() const { return heap_; }
    StructId level() const { return level_; }
    ArrayId game() const { return game_; }
    StructId anim() const { return anim_; }
    // The atom of "size", the array and string length pseudo-field.
    Atom size_atom() const { return size_atom_; }
    // Changed by the level loading before any thread runs, not afterwards.
    VmSettings& settings() { return settings_; }
    const VmSettings& settings() const { return settings_; }

    // -----------------------------------------------------------------------
    // Installed code (gsc/vm/interp.cpp)

    // Installs compiled functions from the script `path`: each (file, name)
    // goes into the function table; its file gets the next file number when
    // it has none; its base (the instruction count so far) is recorded; its
    // instruction count is added to the total. A second definition is refused
    // with `loader_error_record`, a record whose operands point outside it
    // (`check_operands`) with that text; the functions before the refused one
    // stay installed (the loader rolls back). A null record is an internal
    // error.
    Outcome<void, LoaderError> install(std::string_view path, const std::vector<FunctionRecord>& functions);
    InstallMark install_mark() const;
    // Removes the functions `installed` and puts the file numbers and the
    // instruction total back to `mark`.
    void roll_back(const InstallMark& mark, std::span<const FuncRef> installed);

    // The installed function (file, name), compared exactly; null when none.
    // Callers intern names case-insensitively first (`intern_func_ref`). The
    // pointer is valid until the next install or roll back.
    const FunctionRecord* find_function(Atom file, Atom name) const;
    const FunctionTable& functions() const { return function_table_; }
    // The number of a file that has installed functions; none otherwise.
    std::optional<std::uint32_t> file_number(Atom file) const;
    // The base instruction of an installed function; none otherwise.
    std::optional<std::uint32_t> function_base(FuncRef f) const;
    std::uint32_t installed_instructions() const { return installed_instructions_; }

    // The function reference of a path and name, both interned
    // case-insensitively.
    FuncRef intern_func_ref(std::string_view path, std::string_view name);

    // -----------------------------------------------------------------------
    // Script threads (gsc/vm/sched.h, gsc/vm/notify.h, gsc/vm/immediate.h).
    // The host passes its `ScriptHost` with every call that may run script
    // code.

    // A timed pass up to time & 0xFFFFFF, then the script time = that time,
    // then a collection when one is due. The errors of the pass, each already
    // logged.
    ErrorList run_frame(ScriptHost& host, std::uint32_t time);
    // A timed pass up to the stored script time: ready threads and the wake
    // keys at exactly that time.
    ErrorList run_pass_at_stored_time(ScriptHost& host);
    // A pass of the ready threads only; no timed or frame-end wait resumes.
    ErrorList run_pass_untimed(ScriptHost& host);
    // Starts a thread on an installed function (else the internal error
    // "start_thread target must be installed") and runs it until it first
    // stops; the errors of that run are logged and dropped.
    std::uint32_t start_thread(ScriptHost& host, Atom file, Atom name, Receiver receiver, std::vector<Value> args);
    // The same with the arguments read where they stand (copied into the
    // thread's first frame before it runs), so that a caller that starts
    // threads every frame keeps its list's room.
    std::uint32_t start_thread_reading(ScriptHost& host, Atom file, Atom name, Receiver receiver,
                                       std::span<const Value> args);
    // Runs the installed function (file, name) to its end at once, outside
    // any thread. The returned value, or where and why it could not finish
    // ("no such function" at line 0, Budget, SuspendedInImmediateCall, or the
    // error that ended it). A returned text's atom is pinned.
    Outcome<Value, LocatedError> call_immediate(ScriptHost& host, Atom file, Atom name, Receiver receiver,
                                                std::vector<Value> args);
    // Delivers a notify raised by game code (no notifier); Entity arguments
    // are entered in the heap's entity reference set first.
    void flush_notifies(Receiver receiver, Atom event, std::span<const Value> args);
    void flush_notifies_clients(std::uint32_t number, std::uint32_t generation, Atom event,
                                std::span<const Value> args);

    // The 24-bit script clock of the last timed pass.
    std::uint32_t script_time() const { return script_time_; }
    // Sets the clock to the low 24 bits of `time`: the level load's start time,
    // before any thread runs.
    void set_script_time(std::uint32_t time) { script_time_ = time & 0xFFFFFFu; }
    // Ends and removes every thread whose innermost frame runs with `self`
    // (an entity: same number and generation; a self of none never matches);
    // the others keep their order, and the wake sets and wait maps are rebuilt.
    // A thread whose frames are out running is left alone.
    void end_threads_of_receiver(Receiver self);
    // The live threads, sorted by id (the memory report reads them).
    std::span<const ScriptThread> threads() const { return threads_; }

    // -----------------------------------------------------------------------
    // Collection (gsc/vm/collect.h)

    // One whole collection: roots from the VM, the threads and the host; then
    // the heap, the entity references and the atom sweep. Only between
    // scheduler passes, when no thread executes.
    void collect(ScriptHost& host);
    // Whether the thresholds call for a collection now.
    bool collection_due() const;

    // -----------------------------------------------------------------------
    // Error reports (`report_script_error`)

    // Script errors reported so far, saturating.
    std::uint32_t error_count() const { return error_count_; }
    // The first ERROR_LOG_CAP reported errors.
    std::span<const LocatedError> error_log() const { return error_log_; }

private:
    friend struct test::VmTesting;
    friend void report_script_error(Vm& vm, const LocatedError& e, bool runs_on,
                                    std::chrono::steady_clock::time_point now);

    // Binary search of the threads (sorted by id).
    ThreadLookup find_thread(std::uint32_t id) const;
    void remove_thread(std::uint32_t id);

    // -----------------------------------------------------------------------
    // Scheduler (gsc/vm/sched.cpp)

    // One scheduler pass; `new_time` matters only when `timed`.
    ErrorList run_pass(ScriptHost& host, bool timed, std::uint32_t new_time);
    // Resumes one Ready thread and settles how it stopped; its result when it
    // finished in this resume.
    std::optional<Value> resume_thread(ScriptHost& host, std::uint32_t id, ErrorList& errors);
    // Enters a Ready, WaitingTime or WaitingFrameEnd thread into the ready or
    // wake set; a missing or notify-waiting thread: nothing.
    void schedule_wait(std::uint32_t id);
    // Empties both sets and re-enters every thread.
    void rebuild_wake_sets();
    // Removes and returns the next due entry (thread id, time, serial), or
    // none. Wake keys count only when `timed`.
    struct DueEntry {
        std::uint32_t thread = 0;
        std::uint32_t time = 0;
        std::uint64_t serial = 0;
    };
    std::optional<DueEntry> next_due(std::uint32_t current, bool timed, std::uint32_t new_time);
    // Starts a thread on (file, name) and runs it at once until it first
    // stops, spending the carried budget; returns the thread id. A function
    // that is not installed is an internal error.
    std::uint32_t spawn_thread(ScriptHost& host, Atom file, Atom name, Receiver receiver, std::span<const Value> args,
                               ErrorList& errors);
    // Starts the calls a builtin queued (`builtin_calls`, taken over), each
    // followed by its host operation; whether any thread started. `function`
    // and `pc` locate the reports.
    bool spawn_call(ScriptHost& host, const CompiledFunction& function, std::uint32_t pc, CallQueue& builtin_calls,
                    CallQueue& host_calls, NotifyQueue& notifies, ErrorList& errors);

    // -----------------------------------------------------------------------
    // Notifies, waits and endons (gsc/vm/notify.cpp)

    // Puts a thread that stopped with a waittill into WaitingNotify and
    // registers it in the waittill map.
    void register_wait(std::uint32_t id, SuspendWaitTill&& wait);
    // Rebuilds the endon and waittill maps from the threads.
    void rebuild_wait_maps();
    // Delivers one notify at once (`notifier` means something only when
    // `scheduled`).
    void deliver_notify(bool scheduled, std::uint32_t notifier, Receiver receiver, Atom event,
                        std::span<const Value> args);
    // Enters a list taken out by a delivery back into `map` when ids stay in
    // it (as assigning the list to its key would), else keeps its node.
    void put_back_list(NotifyMap& map, NotifyMap::node_type&& node);
    // A copy of a waittill's argument slots in a kept list's room; and the
    // giving back of a woken waittill's list.
    std::vector<std::uint16_t> take_bind_list(std::span<const std::uint16_t> binds);
    void give_bind_list(std::vector<std::uint16_t>&& binds);
    // Counts one endon or wait registration, rebuilding the wait maps when due.
    void count_wait_registration();
    // The list of `key` in `map` (one of the two wait maps), entered as the
    // node shelf enters it; a key entered anew is counted for its event.
    std::vector<std::uint32_t>& wait_list_at(NotifyMap& map, const NotifyKey& key);
    // Takes the list of `key` out of `map` (one of the two wait maps) into
    // `ids` (empty when absent) and hands back its node, emptied, for what
    // stays registered; an event with no key in either map is not looked up.
    NotifyMap::node_type take_wait_list(NotifyMap& map, const NotifyKey& key, std::vector<std::uint32_t>& ids);
    // Whether either wait map holds a key of the canonical `event`.
    bool event_has_wait_keys(Atom event) const {
        return event.id < event_wait_keys_.size() && event_wait_keys_[event.id] != 0;
    }
    // Wait, WaitTillFrameEnd, WaitTill, WaitTillMatch, Notify and EndOn, with
    // `frame` the running frame (pc already past the instruction, operands on
    // its stack). Returns the outcome to stop with (a Suspension or a VmError),
    // or none to go on with the next instruction.
    std::optional<ExecOutcome> exec_wait_op(ScriptHost& host, Frame& frame, const Op& op, std::size_t frame_count,
                                            bool scheduled, std::uint32_t thread);

    // -----------------------------------------------------------------------
    // Interpreter (gsc/vm/interp.cpp)

    // Drives a thread's frame stack: runs the top frame, pushes callees, pops
    // returns, and recovers from BadType and Custom errors when
    // `errors_run_on` is on. `budget` is read and written. `scheduled` is off
    // for immediate calls (no kill list, no endons). An empty stack is an
    // internal error.
    RunOutcome run_frames(ScriptHost& host, FrameStack& frames, std::uint32_t& budget, bool scheduled,
                          std::uint32_t thread, NotifyQueue& notifies, ErrorList& errors);
    // Runs instructions of the top frame of `frames` (a thread's stack). A
    // script call or return for which `run_frames` would only push or pop
    // switches frames in place; otherwise it hands back a call (the callee
    // already pushed; none when the stack would overflow), a return, a stop
    // or an error. Writes pc, sp and the budget back on every way out.
    ExecOutcome execute(ScriptHost& host, FrameStack& frames, std::uint32_t& budget, bool scheduled,
                        std::uint32_t thread, NotifyQueue& notifies, ErrorList& errors, CallQueue& builtin_calls,
                        CallQueue& host_calls);
    // A frame of `function` with `args` in the parameter slots (surplus
    // dropped, missing ones Undefined); Array arguments are marked shared.
    Frame make_frame(Atom file, Atom name, FunctionRecord function, Receiver receiver, std::span<const Value> args);
    // Fills `f`, a frame with no function, as `make_frame` makes one.
    void fill_frame(Frame& f, Atom file, Atom name, const FunctionRecord& function, Receiver receiver,
                    std::span<const Value> args);
    // The argument copy of `fill_frame` into `count` locals of which the
    // first `params` are parameters.
    void copy_arguments(Value* locals, std::size_t count, std::size_t params, std::span<const Value> args);
    // The slow calls of `execute`, with `top` the running frame (pc and sp
    // saved, pc past the call, the operands on its stack). Each runs the call,
    // leaves its result pushed in place of the operands, and returns the
    // outcome to stop with, or none to go on with the next instruction.
    // A threaded call starts (file, name) of `func` as a nested thread with
    // `args`, whose slots begin at `base`; its result is the thread's return
    // value when `thread_call_result` is on.
    std::optional<ExecOutcome> exec_threaded_call(ScriptHost& host, Frame& top, FuncRef func, Receiver receiver,
                                                  std::span<const Value> args, std::uint32_t base,
                                                  std::size_t frame_count, std::uint32_t& budget, bool scheduled,
                                                  std::uint32_t thread, ErrorList& errors);
    // A builtin call `op` of `fn`: runs the builtin (contained, see
    // gsc/vm/builtin_containment.h), then starts the calls it queued.
    std::optional<ExecOutcome> exec_builtin_call(ScriptHost& host, Frame& top, const CompiledFunction& fn, const Op& op,
                                                 std::size_t frame_count, std::uint32_t& budget, bool scheduled,
                                                 std::uint32_t thread, NotifyQueue& notifies, ErrorList& errors,
                                                 CallQueue& builtin_calls, CallQueue& host_calls);
    // Runs the instructions of the top frame of `frames` from `pc` whose
    // case needs only the frames' own slots, the constants and the heap
    // (script calls and returns that `execute` would switch in place
    // included), exactly as the general handlers of `execute` run them, and
    // stops before the first one it does not take (its `pc` and the budget
    // untouched), or at a spent budget; or, past a store that took the caps
    // over, with TooManyVariables. `stack` holds the function's greatest
    // depth. The pc and sp handed back are the top frame's, which is another
    // frame when `switched`.
    enum class FastStop : std::uint8_t { Declined, TooManyVariables };
    struct FastRun {
        std::uint32_t pc = 0;
        std::uint32_t sp = 0;
        std::uint32_t budget = 0;
        FastStop stop = FastStop::Declined;
        bool switched = false;
    };
    FastRun run_fast_path(FrameStack& frames, bool scheduled, const Op* code, Value* stack, Value* locals,
                          const Value* consts, std::uint32_t pc, std::uint32_t sp, std::uint32_t budget);
    // Returns a finished frame's buffers to the frame pool (at most 64 kept).
    void recycle_frame(Frame&& frame);
    // The host's `read_field` with a context over the given queues; Entity
    // results are registered. None: the entity is gone.
    std::optional<Value> read_entity_field(ScriptHost& host, NotifyQueue& notifies, CallQueue& calls,
                                           std::uint32_t number, std::uint32_t generation, Atom field);
    // Whether the thread counts plus the heap's slots, or the atom text
    // bytes, exceed the caps.
    bool caps_exceeded() const;
    // Whether a kill during this resume ended `thread`.
    bool killed(std::uint32_t thread) const;

    AtomTable atoms_;
    Heap heap_;
    StructId level_{0};
    ArrayId game_{0};
    StructId anim_{1};
    Atom size_atom_;
    VmSettings settings_;

    // Installed code.
    FunctionTable function_table_;
    // Recent lookups of `find_function`, direct-mapped by the function's
    // hash; emptied whenever the table changes. A hit points into the
    // table's nodes, which stay put while the table only grows.
    struct FunctionCacheEntry {
        FuncRef key;
        const FunctionRecord* record = nullptr;
    };
    static constexpr std::size_t FUNCTION_CACHE_BITS = 8;
    mutable std::array<FunctionCacheEntry, std::size_t{1} << FUNCTION_CACHE_BITS> function_cache_{};
    std::unordered_map<Atom, std::uint32_t, AtomHash> file_numbers_;
    std::unordered_map<FuncRef, std::uint32_t, FuncRefHash> function_bases_;
    std::uint32_t installed_instructions_ = 0;
    // Changes with every change of the function table, to a number no VM of
    // the process had before (never 0).
    std::uint64_t table_generation_ = 0;

    // Scheduler.
    std::vector<ScriptThread> threads_;  // sorted by id
    std::uint32_t next_thread_id_ = 0;
    std::uint64_t next_serial_ = 0;
    std::deque<std::pair<std::uint32_t, std::uint64_t>> carry_queue_;  // (thread id, serial)
    std::set<ReadyKey> ready_set_;
    std::set<WakeKey> wake_set_;
    NodeShelf<std::set<ReadyKey>, WAKE_NODE_CAP> ready_nodes_;
    NodeShelf<std::set<WakeKey>, WAKE_NODE_CAP> wake_nodes_;
    std::uint32_t script_time_ = 0;  // below 2^24
    std::uint64_t instructions_run_ = 0;
    std::uint32_t nested_starts_ = 0;
    std::vector<std::uint32_t> kill_list_;

    // Notify tables.
    NotifyMap endon_map_;
    NotifyMap waittill_map_;
    std::uint64_t wait_registrations_ = 0;
    std::uint64_t wait_rebuild_mark_ = 0;
    std::uint64_t next_wait_seq_ = 0;
    NodeShelf<NotifyMap, NOTIFY_NODE_CAP> notify_nodes_;
    // How many keys the two wait maps hold for each canonical event, by the
    // event atom's id (absent past the end: none). Most notifies name an
    // event no thread waits for or ends on (a trigger's, a touch's), and
    // these let them pass both maps by without a look-up.
    std::vector<std::uint32_t> event_wait_keys_;
    // The lists one delivery works in, kept so that a notify allocates
    // nothing once they have grown. A delivery at nesting depth d uses
    // `notify_rooms_[d]`, so one started inside another leaves the outer
    // one's lists alone (a deque: a deeper room leaves the others in place).
    struct NotifyRoom {
        std::vector<std::uint32_t> ids;
        std::vector<std::uint32_t> wake;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> by_seq;
    };
    std::deque<NotifyRoom> notify_rooms_;
    std::size_t notify_depth_ = 0;
    std::vector<std::vector<std::uint16_t>> spare_binds_;  // at most BIND_LIST_CAP, each empty

    // Error reports.
    ErrorRepeatMap error_repeats_;
    std::uint32_t error_count_ = 0;  // saturating
    std::vector<LocatedError> error_log_;  // the first ERROR_LOG_CAP

    // Interpreter state.
    std::vector<FrameBuffers> frame_pool_;  // at most FRAME_POOL_CAP
    std::uint64_t nested_depth_ = 0;
    std::optional<std::uint32_t> carried_budget_;
    std::optional<Value> nested_result_;
    Value switch_key_;
};

// A VM built from an empty program.
Vm create_vm();

// "{file}::{function}:{line}: {error}", the error in its debug form except
// that MissingBuiltin names the builtin's text: "MissingBuiltin(setexpfog)".
// Atoms outside the VM's table are an internal error.
std::string script_error_location(const Vm& vm, const LocatedError& e);

}  // namespace brov::gsc::vm
