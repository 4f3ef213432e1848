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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/commands/reply.h"
#include "game/entity/table.h"
#include "game/level/level_records.h"
#include "game/script/load.h"
#include "gsc/value.h"
#include "gsc/vm/ctx.h"
#include "gsc/vm/throwaway_ctx.h"
#include "gsc/vm/vm.h"

namespace brov::game::script {

// The queued event record and its kinds; the queue is the level state's
// `clients.events`.
using level::ClientEvent;
using level::ClientEventKind;

// The script file of the code callbacks, exactly as the game compares it.
inline constexpr std::string_view CALLBACK_FILE = "maps/mp/gametypes/_callbacksetup";
// Its callback for a player killed.
inline constexpr std::string_view KILLED_CALLBACK = "CodeCallback_PlayerKilled";

using gsc::vm::ThrowawayCtx;

// Appends an event to the level's queue.
void queue_client_event(Level& level, ClientEvent event);

// Starts `function` of `file` as a new thread with `self` and `args` (taken
// in every case) and runs it up to its first wait. Callbacks of
// `CALLBACK_FILE` get the profile's extra arguments. A function that is not
// installed: "{}.gsc defines no {}()" (file, function), nothing started.
Status start_callback_thread(Level& level, std::string_view file, std::string_view function,
                             gsc::Receiver self, std::vector<gsc::Value> args);
// The same over a list the caller keeps: the extra arguments are appended
// to `args`, which keeps its room for the caller to fill again.
Status start_callback_thread_over(Level& level, std::string_view file, std::string_view function,
                                  gsc::Receiver self, std::vector<gsc::Value>& args);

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
// The same on a level state alone, the client's saved "pers" entries
// given (or none).
std::optional<entity::EntityHandle> spawn_client_entity_in(level::LevelState& state, gsc::vm::ScriptCtx& ctx,
                                                           std::uint32_t client, std::string_view name,
                                                           const gsc::vm::LiftedTree* saved);

// The new script text a client may bring into a level: votes and menu
// answers whose texts would take its total past it are dropped.
inline constexpr std::uint64_t CLIENT_STRING_BUDGET = 65536;

// A client's "callvote" or "vote" command (`words` holds at least the command
// word). Where the profile lets the scripts vote and "g_oldVoting" reads 0,
// "vote" (any case) tells the client's entity "vote" with "yes" or "no", and
// a vote call passes the checks (votes allowed, enough slots in use, no ";"
// nor control character in words 2 to 4, the string budget) to tell it
// "call_vote" with those three words; a failed check is one reply to the
// caller (`e "GAME_..."`), a refused budget nothing. Otherwise the engine's
// vote runs with `vote_clock` and its replies are returned.
std::vector<commands::CommandReply> handle_callvote_command(Level& level, std::uint32_t client,
                                                            std::span<const std::string> words,
                                                            std::int32_t vote_clock);

// Delivers `event` with the texts as String arguments now on the client
// entity `number`; nothing when it is not a client entity in use. Texts are
// entered as run-time strings; a text past the VM's atom-text cap drops the
// notify.
void notify_client_event(Level& level, std::uint32_t number, std::string_view event,
                         std::span<const std::string> texts);

// Whether the texts fit the client's budget of new script strings: only
// texts not yet atoms count (an empty one 1 byte); an accepted sum is added
// to the client's total. A refusal warns once per client and level.
bool client_text_command_event(Level& level, std::uint32_t client, std::span<const std::string> texts);

}  // namespace brov::game::script
