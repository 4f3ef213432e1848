#pragma once
// What the CoD1/UO bots' behaviour reads and writes of the game, in one
// interface that the CoD1 host implements once over its server record: the
// client slots and their players, the running level (its scripts and
// state), the collision world and the navigation graph, the bots' memory of
// the level's objectives and of the frames behind, the per-bot survey,
// sight and cover inputs read from the records, the administration's upkeep
// and command answers, the navigation upkeep, and what a bot sends as a
// network client would: its commands, userinfo and usercmds. The behaviour in bots/cod1/ holds a `BotWorld&` instead of the
// record, so it is tested over a double (bots/cod1/world_testing.h). Main
// thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bots/common_state.h"
#include "bots/console.h"
#include "bots/drive_planner.h"
#include "bots/driver_memory.h"
#include "bots/plan_input.h"
#include "bots/posts/posts_common.h"
#include "bots/queries.h"
#include "bots/record.h"
#include "cod1/net/usercmd.h"
#include "game/cod1/player_slot.h"
#include "math/vec3.h"

namespace brov::game::cod1 {
struct LevelCod1;
struct PlayerCod1;
}  // namespace brov::game::cod1

namespace brov::world {
class CollisionWorld;
}  // namespace brov::world

namespace brov::bots::cod1 {

struct ObjectiveMemoryCod1;

// An explosion the bots may hear: its owner's slot, when it has one, and
// where it went off.
struct HeardExplosion {
    std::optional<std::uint64_t> owner;
    math::Vec3 point{};
};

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

    // Whether the slot holds a client, in any state; false past the table.
    virtual bool slot_in_use(std::uint64_t slot) const = 0;
    // The last attacker of the slot's player as the damage left it, in any
    // connection state; none without a player or an attacker.
    virtual std::optional<LastAttack> last_attack(std::uint64_t slot) const = 0;
    // The server id the menu responses carry.
    virtual std::uint8_t level_serial() const = 0;
    // The graph of `nav_graph`, shared for a frame that outlives a swap.
    virtual std::shared_ptr<const nav::NavGraph> shared_nav_graph() const = 0;
    // The navigation upkeep's record of the script brushes.
    virtual const ScriptBrushTracker* script_brush_tracker() const = 0;
    virtual QuickStatementState& quick_statements() = 0;
    // The team deal's tactical memory and guard posts.
    virtual TacticalMemory& tactical_memory() = 0;
    virtual posts::GuardPostState& guard_posts() = 0;
    // The noises and the explosions heard since the last call; both queues
    // are left empty.
    virtual std::vector<NoiseEvent> take_noise_events() = 0;
    virtual std::vector<HeardExplosion> take_explosions() = 0;

    // The bots' administration's upkeep, at its own pace.
    virtual void run_bot_upkeep() = 0;
    // The navigation upkeep: the graph loaded, built again over the
    // script's brushes, and the vehicles tracked on it.
    virtual void run_nav_upkeep() = 0;
    // The bot's new server commands read and answered into `commands`, and
    // the push its connection needs. A slot past the table is an internal
    // error.
    virtual BotInputAnswer read_bot_commands(std::uint64_t slot, std::uint8_t level_serial,
                                             std::vector<BotCommand>& commands) = 0;
    // The bot's sight of this frame over every slot. A slot past the table
    // is an internal error.
    virtual Sighting bot_sight(std::uint64_t slot, const std::vector<std::int32_t>& team_table) = 0;
    // The bot's view of the frame; none when the slot holds no player. A
    // slot past the table is an internal error.
    virtual std::optional<BotView> survey_bot(std::uint64_t slot, const Sighting& sighting) = 0;
    // The bot's cover request, the cover cache kept. A target slot past the
    // table is an internal error.
    virtual CoverInput bot_cover_input(std::uint64_t slot, const Sighting& sighting) = 0;

    // What a bot sends, taking a network client's paths: a client command
    // with its sequence; its userinfo applied (and for a connecting slot
    // the gamestate, which primes it); its usercmds; its reliable commands
    // acknowledged.
    virtual void run_client_command(std::uint64_t slot, std::uint32_t sequence, std::string_view text) = 0;
    virtual void apply_userinfo(std::uint64_t slot) = 0;
    virtual void run_usercmds(std::uint64_t slot, std::span<const brov::cod1::UserCmdCod1> usercmds) = 0;
    virtual void acknowledge_reliable(std::uint64_t slot) = 0;
    // The game's records of a client that left.
    virtual void purge_client_records(std::uint64_t slot) = 0;
};

// The level's time, else the server's.
std::int32_t level_time_of(BotWorld& world);

}  // namespace brov::bots::cod1
