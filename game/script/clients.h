#pragma once
// Code callbacks and the client life cycle of a loaded level. The game
// starts a named function of a script file as a new thread that runs at once
// up to its first wait (`start_callback_thread`); the servers queue client
// events (connect, begin, disconnect) on the level state, and the script
// phase of each frame and the drop of a client run them in queue order: a
// connect sets up the client's entity and calls
// `CodeCallback_PlayerConnect`, a begin wakes the scripts waiting for
// "begin", a disconnect tells the scripts the player left, calls
// `CodeCallback_PlayerDisconnect`, ends the threads running on the player and
// frees the slot.
//
// The queue is always taken whole before its first event runs, so events a
// callback queues wait for the next consumer. Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/entity/table.h"
#include "game/level/level_records.h"
#include "game/script/load.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "gsc/vm/vm.h"

namespace brov::game::script {

// The queued event record and its kinds; the queue is the level state's
// `client_events`.
using level::ClientEvent;
using level::ClientEventKind;

// The script file of the code callbacks, exactly as the game compares it.
inline constexpr std::string_view CALLBACK_FILE = "maps/mp/gametypes/_callbacksetup";

// A script context over the level's VM with its own queues: what host code
// queues through it is dropped with it, never delivered.
struct ThrowawayCtx {
    explicit ThrowawayCtx(gsc::vm::Vm& vm) : ctx(vm.atoms(), vm.heap(), notifies, calls, vm.level(), vm.game()) {}
    ThrowawayCtx(const ThrowawayCtx&) = delete;
    ThrowawayCtx& operator=(const ThrowawayCtx&) = delete;

    gsc::vm::NotifyQueue notifies;
    gsc::vm::CallQueue calls;
    gsc::vm::ScriptCtx ctx;
};

// Appends an event to the level's queue.
void queue_client_event(Level& level, ClientEvent event);

// Starts `function` of `file` as a new thread with `self` and `args` (taken
// in every case) and runs it up to its first wait. Callbacks of
// `CALLBACK_FILE` get the profile's extra arguments. A function that is not
// installed: "{}.gsc defines no {}()" (file, function), nothing started.
Status start_callback_thread(Level& level, std::string_view file, std::string_view function,
                             gsc::Receiver self, std::vector<gsc::Value> args);

// `start_callback_thread` of a callback of `CALLBACK_FILE` on an entity,
// without arguments; a failure is logged at error level as "gsc: {}".
void start_client_callback(Level& level, std::string_view callback, std::uint32_t number,
                           std::uint32_t generation);

// Runs one client event.
void start_client_connect_scripts(Level& level, const ClientEvent& event);

// The drop of a client: every queued event in queue order, then the
// disconnect of `client`.
void flush_client_callbacks(Level& level, std::uint32_t client);

// Runs the queued events (the script phase of a frame), under the profile
// span "threads/client events".
void run_client_events(Level& level);

// Sets up the entity and game record of a connecting client and names it;
// none when the entity could not be set up (logged).
std::optional<entity::EntityHandle> spawn_client_entity(Level& level, gsc::vm::ScriptCtx& ctx,
                                                        std::uint32_t client, std::string_view name);

}  // namespace brov::game::script
