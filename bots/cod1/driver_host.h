#pragma once
// The CoD1/UO bots' frame host: `BotHostCod1` answers the frame's operations
// through the game's `BotWorld` (its client slots, its level, the bot map and
// the bots' memory beside it), and hands the bots' commands, userinfo and
// usercmds to the world, which lands them on the paths a network client's
// datagram reaches. The sight, survey, cover inputs and navigation step are
// the world's; the clear-shot spots and grenade lobs (bots/cod1/spots.h) and
// the vehicles (bots/cod1/vehicles.h) read the game through it too.
// Operations of steps not built yet answer neutrally. Main thread only, inside
// the frame's containment.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "bots/cod1/objectives.h"
#include "bots/cod1/world.h"
#include "bots/driver.h"
#include "bots/give_way_books.h"
#include "cod1/net/usercmd.h"

namespace brov::bots::cod1 {

class BotHostCod1 {
public:
    using UserCmd = brov::cod1::UserCmdCod1;

    explicit BotHostCod1(BotWorld& world) : world_(world) {}

    std::map<std::uint64_t, BotRecord>& bot_records();
    BotDriverMemory& driver_memory();
    QuickStatementState& quick_statements();
    std::size_t client_slot_count() const;
    bool slot_in_use(std::uint64_t slot) const;
    // The player's last attacker as the damage left it.
    std::optional<LastAttack> last_attack(std::uint64_t slot) const;
    // Among the running level's menu configstrings; none without a level.
    std::optional<std::uint32_t> menu_index(std::string_view name) const;
    // The server id the menu responses carry.
    std::uint8_t level_serial() const;
    // The level's time, else the server time.
    std::int32_t level_time() const;
    std::shared_ptr<const nav::NavGraph> nav_graph() const;
    const world::CollisionWorld* collision_world() const;
    // The navigation upkeep's record of the script brushes.
    const ScriptBrushTracker* script_brush_tracker() const;
    // "bg_fallDamageMinHeight" and "bg_fallDamageMaxHeight".
    FallDamageHeights fall_damage_heights() const;
    std::vector<std::uint64_t> stale_client_keys() const;
    void purge_client_records(std::uint64_t slot);

    // The world's noises, then the explosions (owner or −1, 40 units up,
    // radius 1500); both queues are left empty.
    std::vector<NoiseEvent> take_noise_events();
    // The world's administration upkeep.
    void bot_upkeep();
    // The world's navigation upkeep.
    void nav_step();
    void after_nav_step() {}
    // Per client slot, the "sessionteam" of its entity with a level loaded,
    // else 0.
    std::vector<std::int32_t> team_table();
    // The world's `read_bot_commands`: the bot's server commands answered,
    // and the push its connection needs: its userinfo re-applied while it
    // connects (state 0), one idle usercmd while primed without a player.
    BotInputAnswer bot_inputs(std::uint64_t slot, std::uint8_t level_serial, std::vector<BotCommand>& commands);
    // `build_objective_inputs`, kept for the frame's deal, and with a
    // level the health pickups.
    BotObjectiveInputs objective_inputs();
    // The frame's objective inputs; none before `objective_inputs`.
    const std::optional<Cod1ObjectiveInputs>& frame_objectives() const { return frame_objectives_; }
    // Every slot in use, past connecting, playing, alive and on team 1 or 2
    // of `team_table`.
    std::vector<TeamMember> players(const std::vector<std::int32_t>& team_table) const;
    // The world's `bot_sight`.
    Sighting sight(std::uint64_t slot, const std::vector<std::int32_t>& team_table);
    // The world's `survey_bot`.
    std::optional<BotView> survey(std::uint64_t slot, const Sighting& sighting, const SenseHint&);
    // `survey_bot_spots`.
    ClearShotSpot spot_survey(std::uint64_t slot, const math::Vec3& target,
                                    const std::vector<std::int32_t>& team_table,
                                    const std::optional<SpotMemoryEntry>& remembered, bool search);
    // The world's `bot_cover_input`.
    CoverInput cover_input(std::uint64_t slot, const Sighting& sighting);
    // `deal_bot_roles` (bots/cod1/deal.h) over the frame's objective
    // inputs.
    void vehicle_deal(const BotObjectiveInputs&, const std::vector<std::int32_t>& team_table, std::uint8_t,
                      std::span<BotViewRow> views);
    // The team deal's tactical memory, guard posts and brush tracker, with
    // the guard-post sources over the level's graph (its navigation
    // generation names it) and collision world.
    TeamDealParts team_deal_parts();
    // None unless the slot holds a player (in use, past connecting).
    std::optional<PlayerView> player_view(std::uint64_t slot) const;
    void pre_route(std::uint64_t, BotView&) {}
    // `bot_drive_goal` for a driving bot: the goal becomes the steering
    // point, or staying put without one.
    void drive_goal(std::uint64_t slot, ReactionGoal& goal, BotView& view);
    // None: the CoD1 and UO followers start their simulated moves from the
    // bot's view, and the client record keeps no snapshot.
    std::optional<MovementSnapshot> movement_snapshot(std::uint64_t) const { return std::nullopt; }
    // Nothing: the view the plans copy carries the velocity and ground flag
    // that `follow_route` reads from the player, and no fall allowance.
    void plan_moves(std::span<PlanInput>) const {}
    // `follow_path_with_yields_cod1` on the bot's follower state; a route
    // given up is outcome 0 (alone) or 1 (near a bot), and the step reaches
    // the point it steers to. None without a graph.
    RouteStepOutput follow_route(const RouteStepInput& input, nav::FollowerState& follower,
                                       std::uint32_t& budget);
    // The route step's outputs in `self` become the route flags the walk
    // and the stuck tracker read.
    void pre_think(std::uint64_t, BotView& view);
    // `plan_grenade_lob_cod1` with the view's grenade, into its `lob_plan`.
    void lob_probe(std::uint64_t slot, BotView& view, const math::Vec3& look,
                   const std::vector<std::int32_t>& team_table);
    // The world's `run_client_command`.
    void client_command(std::uint64_t slot, std::uint32_t sequence, std::string_view text);
    // The world's `apply_userinfo`: the userinfo, and for a connecting slot
    // the gamestate, which primes it.
    void apply_userinfo(std::uint64_t slot);
    // The world's `run_usercmds`.
    void user_move(std::uint64_t slot, std::span<const UserCmd> usercmds);
    void acknowledge_reliable(std::uint64_t slot);
    void after_moves() {}

private:
    BotWorld& world_;
    std::optional<Cod1ObjectiveInputs> frame_objectives_;
};

static_assert(BotDriverHost<BotHostCod1>);

// The books of the world's clients and bots as they stand; the route states
// of `routed` only (every kept state when `routed` is none).
GiveWayBooks give_way_books_cod1(BotWorld& world, std::optional<std::span<const CurrentRoute>> routed);

// One bots' frame of the world, with the fight step's brain, the shared
// tactics, the bots' worker pool and the tick profiler.
void run_bot_tick_cod1(BotWorld& world);

}  // namespace brov::bots::cod1
