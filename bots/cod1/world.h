#pragma once
// What the CoD1/UO bots' behaviour reads and writes of the game, in one
// interface that the CoD1 host implements once over its server record: the
// client slots and their players, the running level (its scripts and
// state), the collision world and the navigation graph, the bots' memory of
// the level's objectives and the give-way books of the clients and bots.
// The behaviour in bots/cod1/ holds a `BotWorld&` instead of the record, so
// it is tested over a double (bots/cod1/world_testing.h). Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bots/console.h"
#include "bots/drive_planner.h"
#include "bots/driver_memory.h"
#include "bots/give_way_books.h"
#include "game/cod1/player_slot.h"

namespace brov::game::cod1 {
struct LevelCod1;
struct PlayerCod1;
}  // namespace brov::game::cod1

namespace brov::world {
class CollisionWorld;
}  // namespace brov::world

namespace brov::bots::cod1 {

struct ObjectiveMemoryCod1;

class BotWorld {
  public:
    virtual ~BotWorld() = default;

    // The size of the client table.
    virtual std::size_t client_slot_count() const = 0;
    // The player of a slot that is in use and past connecting; null
    // otherwise (and for a slot past the table).
    virtual const game::cod1::PlayerCod1* held_player(std::uint64_t slot) const = 0;
    // The client table's game parts, one entry per slot (null for a free
    // one).
    virtual game::cod1::PlayerSlotsCod1 player_slots() = 0;

    // The running level; null between levels.
    virtual game::cod1::LevelCod1* level() = 0;
    // The gametype the level was started with; none without one.
    virtual std::optional<std::string_view> level_gametype() const = 0;
    // The server's own time, which stands for the level's between levels.
    virtual std::int32_t server_time() const = 0;
    // A cvar's text: the running level's, else the server's own, else
    // `fallback`.
    virtual std::string cvar_text(std::string_view name, std::string_view fallback) const = 0;

    // The level's collision world; null before one is installed.
    virtual const world::CollisionWorld* collision_world() const = 0;
    // The navigation graph the bots read; null while none is loaded. Its
    // generation names it: a new graph (or level) is a new generation.
    virtual const nav::NavGraph* nav_graph() const = 0;
    virtual std::uint64_t nav_generation() const = 0;

    // What the bots remember of the level's objectives between frames.
    virtual ObjectiveMemoryCod1& objective_memory() = 0;
    // Each retrieval objective's runner of the last frame, in objective
    // order; the deal carries it to the next frame.
    virtual std::vector<std::optional<std::uint64_t>>& retrieval_runner_picks() = 0;
    // The bot manager: the bot records by slot and the settings applied.
    virtual BotManager& bot_manager() = 0;
    // What the bots' frame keeps between frames, the drive states among it.
    virtual BotDriverMemory& driver_memory() = 0;
    // The drive routes' clearance memo and world snapshot.
    virtual DrivePlanner& drive_planner() = 0;

    // The books of the game's clients and bots as they stand; the route
    // states of `routed` only (every kept state when `routed` is none).
    virtual GiveWayBooks give_way_books(std::optional<std::span<const CurrentRoute>> routed) = 0;
};

// The level's time, else the server's.
std::int32_t level_time_of(BotWorld& world);

}  // namespace brov::bots::cod1
