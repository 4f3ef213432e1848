/*
 * Writes each bot's share of the frame's objectives into its view row. The per-mode helpers follow
 * one pattern: look up the row's team by slot in the team table, build a block as a local, then
 * move it into the row, leaving rows outside the mode's teams as they were. Spreads are hashed
 * from slot, team and level serial instead of being stored, so they repeat from frame to frame,
 * while the runner picks are handed from one frame to the next. The full deal runs through
 * `deal_bot_roles`; the pick-up offers and objective spots are separate steps that read the
 * resulting views.
 */
#include "bots/cod1/deal.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>
#include <variant>

#include "base/hash.h"
#include "bots/cod1/turret_solution.h"
#include "bots/cod1/vehicles.h"
#include "bots/cod1/walk_points.h"
#include "bots/cod1/world.h"
#include "bots/flag_views.h"
#include "bots/frame.h"
#include "bots/objective_spot.h"
#include "bots/pickup_offer.h"
#include "bots/queries.h"
#include "bots/sd_action.h"
#include "bots/team_deal.h"
#include "game/cod1/bullet_targets.h"
#include "game/host/game_host.h"

namespace brov::bots::cod1 {

namespace {

// Packs team and seed above the low 32 bits, so a slot number can be XORed in without disturbing
// them. Team 2 with seed 3 gives 0x0000030200000000. Different pairs give different keys while the
// team stays below 256; a larger one reaches into the seed's bits.
std::uint64_t rank_key(std::uint32_t team, std::uint32_t seed) {
    return (std::uint64_t{team} << 32) ^ (std::uint64_t{seed} << 40);
}

// A slot past the end of the table reads as team 0, the same as a zero entry. A negative entry
// wraps to a large unsigned number, so it matches neither team 1 nor team 2.
std::uint32_t deal_team_of(std::span<const std::int32_t> team_table, std::uint64_t slot) {
    return slot < team_table.size() ? static_cast<std::uint32_t>(team_table[slot]) : 0u;
}

// Takes the roster from the rows and not from the team table, so a player without a row takes no
// rank. Dead bots are kept, which stops a teammate's death from shifting everyone's spread.
std::vector<std::uint64_t> same_team_slots(std::span<const bots::BotViewRow> rows,
                                           std::span<const std::int32_t> team_table, std::uint32_t team) {
    std::vector<std::uint64_t> slots;
    for (const bots::BotViewRow& row : rows)
        if (deal_team_of(team_table, row.slot) == team) slots.push_back(row.slot);
    return slots;
}

// A total order over floats: unlike a plain less-than it also places NaN, and it puts -0 before
// +0. The search for the nearest bot therefore never meets two values it cannot order.
bool float_before(float a, float b) { return std::is_lt(std::strong_order(a, b)); }

// Keeps the two corners as given and adds the walk point the server finds between them.
// `walk_point` must be set, as calling an empty std::function throws.
bots::ObjectiveZone deal_zone(const bots::ObjectiveBox& box, const DealServer& server) {
    return bots::ObjectiveZone{box.first, box.second, server.walk_point(box.first, box.second)};
}

// Works in passes: escorts, candidates, picks, then the views. The picks have to be complete
// before the first view is built, because each view asks whether its own slot is among them.
void deal_retrieval(const RetrievalInputs& re, std::span<const std::int32_t> team_table, std::uint32_t seed,
                    std::span<bots::BotViewRow> rows, std::vector<std::optional<std::uint64_t>>& runner_picks) {
    // Living bots on the team of a valid carrier, without the carrier itself. With two carriers on
    // one team a slot can be listed twice, and each carrier can escort the other; the views only
    // test membership, so repeats change nothing.
    std::vector<std::uint64_t> escorts;
    for (const RetrievalObjectiveInput& objective : re.objectives) {
        if (objective.carrier_tag == 0 || !objective.carrier_valid) continue;
        const std::uint32_t carrier_team = deal_team_of(team_table, objective.carrier_slot);
        for (const bots::BotViewRow& row : rows) {
            if (row.slot != objective.carrier_slot && row.view.self.alive_playing &&
                deal_team_of(team_table, row.slot) == carrier_team)
                escorts.push_back(row.slot);
        }
    }
    // Only living defenders can run. A runner that dies drops out here, so `pick_runner` no longer
    // finds it among the candidates and chooses afresh.
    std::vector<std::pair<std::uint64_t, math::Vec3>> candidates;
    for (const bots::BotViewRow& row : rows) {
        if (deal_team_of(team_table, row.slot) == re.defenders && row.view.self.alive_playing)
            candidates.emplace_back(row.slot, row.view.self.origin);
    }
    // Parallel to the objectives by index: pick i belongs to objective i. Objectives are picked
    // for independently, so one bot may be the runner of several.
    std::vector<std::optional<std::uint64_t>> picks;
    for (std::size_t i = 0; i < re.objectives.size(); ++i) {
        const RetrievalObjectiveInput& objective = re.objectives[i];
        // The remembered list can be shorter than the objectives, as when it starts out empty, so
        // an index past its end counts as having no previous runner.
        const std::optional<std::uint64_t> previous = i < runner_picks.size() ? runner_picks[i] : std::nullopt;
        // Only a `held` of exactly 1 gets a runner. Any other value stores an empty pick, which
        // also forgets the runner of the frame before.
        picks.push_back(objective.held == 1 ? pick_runner(objective.walk_point, candidates, previous) : std::nullopt);
    }
    runner_picks = picks;
    for (bots::BotViewRow& row : rows) {
        const std::uint32_t team = deal_team_of(team_table, row.slot);
        if (team != re.attackers && team != re.defenders) continue;
        bots::RetrievalObjectiveView view;
        for (const RetrievalObjectiveInput& objective : re.objectives) {
            bots::RetrievalEntry entry;
            if (objective.has_box) entry.box_centre = objective.box_centre;
            // An objective of team 0 shows its carrier to both sides, any other only to its own
            // team: for an objective of team 1, the entry dealt to team 2 has no carrier point.
            if (objective.carrier_valid && (objective.team == 0 || objective.team == team))
                entry.carrier_point = objective.carrier_point;
            if (objective.slot_active) entry.marker_point = objective.slot_origin;
            if (objective.home_known) entry.home_point = objective.home_point;
            entry.return_seconds_left = objective.return_seconds_left;
            entry.walk_point = objective.walk_point;
            entry.reach = objective.reach;
            entry.post_slots = objective.post_slots;
            // Any nonzero value counts as held here, which is wider than the test for a runner: a
            // `held` of 2 marks the entry held but sends nobody.
            entry.held = objective.held != 0;
            entry.probe_ok = objective.probe_ok;
            entry.held_by_me = objective.carrier_tag == 1 && objective.carrier_slot == row.slot;
            view.entries.push_back(entry);
        }
        view.spread = team_rank(row.slot, team, seed, same_team_slots(rows, team_table, team));
        view.defender = team == re.defenders;
        // The slot is wrapped in an optional to match the element type. An empty pick equals no
        // wrapped slot, so objectives without a runner cannot mark a bot.
        view.runner = std::find(picks.begin(), picks.end(), std::optional(row.slot)) != picks.end();
        view.escort = std::find(escorts.begin(), escorts.end(), row.slot) != escorts.end();
        row.view.retrieval_objective = std::move(view);
    }
}

// Rows beyond the table or on a team other than 1 and 2 are skipped, and their block is not
// cleared.
void deal_bel(std::span<const ObjectiveSlotSnapshot> slots, std::span<const std::int32_t> team_table,
              std::span<bots::BotViewRow> rows) {
    for (bots::BotViewRow& row : rows) {
        if (row.slot >= team_table.size()) continue;
        const std::int32_t team = team_table[row.slot];
        if (team != 1 && team != 2) continue;
        bots::BelObjectiveView view;
        for (const ObjectiveSlotSnapshot& slot : slots) {
            if (slot.team == 0 || slot.team == static_cast<std::uint32_t>(team)) view.compass_points.push_back(slot.position);
            // Objective slots are matched one above the client slot: the bot in slot 3 owns
            // objective slot 4, and objective slot 0 belongs to no bot. The first match is kept if
            // several share the number.
            if (!view.own_objective && slot.slot == row.slot + 1) view.own_objective = slot.position;
        }
        view.allies = team == 2;
        row.view.bel_objective = std::move(view);
    }
}

// Pairs the first flag of the bot's team with the first flag of any other team; further flags are
// ignored. The view is then built from the bot's side, with its own flag always passed first.
bots::GametypeObjectiveView ctf_view_for(const bots::CaptureFlags& flags, std::uint64_t slot,
                                         std::uint32_t team, std::uint64_t spread,
                                         std::span<const std::int32_t> team_table, const DealServer& server) {
    const bots::FlagState* own = nullptr;
    const bots::FlagState* enemy = nullptr;
    for (const bots::FlagState& flag : flags.flags)
        if (!own && flag.team == team) own = &flag;
    for (const bots::FlagState& flag : flags.flags)
        if (!enemy && flag.team != team) enemy = &flag;
    // Without one flag on each side there is nothing to pair, so the bot gets a domination view
    // with no flags, which still carries its spread.
    if (!own || !enemy) return bots::DomObjectiveView{{}, spread};
    const auto side = [&](const bots::FlagState& flag) {
        return bots::CtfFlagSide{flag.carrier,
                                 flag.at_home,
                                 deal_zone(flag.home, server),
                                 flag.dropped,
                                 deal_zone(flag.dropped_box, server),
                                 deal_zone(flag.goal, server)};
    };
    // Counted over the whole table, not the rows, so a teammate who has no row still keeps this
    // false. The bot's own entry is the one that makes the count 1.
    const bool alone = std::count(team_table.begin(), team_table.end(), static_cast<std::int32_t>(team)) == 1;
    const bots::CtfFlagSide own_side = side(*own);
    const bots::CtfFlagSide enemy_side = side(*enemy);
    bots::CtfObjectiveView v = bots::ctf_objective_view(own_side, enemy_side, slot, alone, server.client_origin);
    v.spread = spread;
    return bots::CtfViewBox(std::move(v));
}

// Handles three of the modes; base assault matches no branch and leaves the row for
// `deal_base_assault` to fill. The variant holds one mode at a time, so at most one branch writes.
void deal_uo(const bots::GametypeObjectives& objectives, std::span<const std::int32_t> team_table,
             std::uint32_t seed, std::span<bots::BotViewRow> rows, const DealServer& server) {
    if (std::holds_alternative<std::monostate>(objectives)) return;
    for (bots::BotViewRow& row : rows) {
        if (row.slot >= team_table.size()) continue;
        const std::int32_t team = team_table[row.slot];
        if (team != 1 && team != 2) continue;
        const auto team32 = static_cast<std::uint32_t>(team);
        const std::uint64_t spread = team_rank(row.slot, team32, seed, same_team_slots(rows, team_table, team32));
        if (const auto* ctf = std::get_if<bots::CaptureFlags>(&objectives)) {
            row.view.gametype_objective = ctf_view_for(*ctf, row.slot, team32, spread, team_table, server);
        } else if (const auto* dom = std::get_if<bots::Domination>(&objectives)) {
            bots::DomObjectiveView v;
            for (const bots::FlagPoint& point : dom->points)
                v.flags.push_back(bots::DomFlag{deal_zone(point.box, server), point.team == team32, 0});
            v.spread = spread;
            row.view.gametype_objective = std::move(v);
        } else if (const auto* hq = std::get_if<bots::Headquarters>(&objectives)) {
            bots::HqObjectiveView v = bots::hq_objective_view(hq->radios, team32);
            v.fallback = hq->fallback;
            v.spread = spread;
            row.view.gametype_objective = std::move(v);
        }
    }
}

// The first loop records every row's team, bomb distance and zone standing; the second deals from
// those records, so each bot can be compared with all the others without repeating the zone tests.
void deal_sd(const Cod1ObjectiveInputs& inputs, std::span<const std::int32_t> team_table, std::uint32_t seed,
             std::span<bots::BotViewRow> rows) {
    const bots::SdObjectiveView& block = inputs.sd;
    if (block.tag == bots::SD_ABSENT) return;
    struct TeamRow {
        std::uint64_t slot;
        std::uint32_t team;
        float distance_sq;
        bool alive;
    };
    struct ZoneRow {
        std::uint64_t slot;
        math::Vec3 origin;
        bool standing;
    };
    std::vector<TeamRow> team_rows;
    std::vector<ZoneRow> zone_rows;
    for (const bots::BotViewRow& row : rows) {
        // With no bomb planted every distance is 0, so all living teammates tie and the lowest
        // slot among them becomes the defuser.
        const float d = block.planted ? bots::squared_distance(row.view.self.origin, block.planted->bomb_origin) : 0.0f;
        team_rows.push_back({row.slot, deal_team_of(team_table, row.slot), d, row.view.self.alive_playing});
        zone_rows.push_back({row.slot, row.view.self.origin, bots::stands_in_bomb_zone(row.view, block.bomb_zones)});
    }
    for (bots::BotViewRow& row : rows) {
        const std::uint32_t team = deal_team_of(team_table, row.slot);
        const bool attacker = team == inputs.sd_attackers;
        const bool defender = static_cast<std::int32_t>(team) == inputs.sd_defenders;
        // A row on neither side keeps its earlier blocks. If a team matched both sides it would be
        // dealt as attacker, since that test decides the branches below.
        if (!attacker && !defender) continue;
        const std::uint32_t coin = sd_side_coin(team, seed);
        bots::SdObjectiveView view;
        view.tag = block.tag;
        view.preferred_zone = block.preferred_zone;
        view.bomb_zones = block.bomb_zones;
        view.planted = block.planted;
        view.bomb_target = block.bomb_target;
        view.zone_pick = block.zone_pick;
        view.defender = !attacker;
        if (attacker) {
            // The coin depends on team and level only, so all attackers share one spread for the
            // level, while defenders each get a different one.
            view.spread = coin;
            std::optional<std::pair<float, math::Vec3>> best;
            for (const ZoneRow& z : zone_rows) {
                if (!z.standing || z.slot == row.slot || deal_team_of(team_table, z.slot) != team) continue;
                const float d = bots::squared_distance(row.view.self.origin, z.origin);
                // The limit is 1500 units squared: a teammate 1200 away gives 1440000 and
                // qualifies, one at exactly 1500 does not. On a tie the earlier row stays.
                if (d < 2250000.0f && (!best || d < best->first)) best = std::pair(d, z.origin);
            }
            if (best) view.rally_point = best->second;
        } else {
            std::vector<std::uint64_t> slots;
            for (const TeamRow& t : team_rows)
                if (t.team == team) slots.push_back(t.slot);
            // The coin is one value for the team, so it shifts the spreads without making two
            // alike: ranks 0, 1, 2 with coin 1 become 1, 2, 3.
            view.spread = team_rank(row.slot, team, seed, slots) + coin;
        }
        // One defuser per team, attackers included: the living bot nearest the bomb, or the lower
        // slot at equal distance. A team with nobody alive has none.
        std::optional<std::pair<float, std::uint64_t>> nearest;
        for (const TeamRow& t : team_rows) {
            if (t.team != team || !t.alive) continue;
            if (!nearest || float_before(t.distance_sq, nearest->first) ||
                (t.distance_sq == nearest->first && t.slot < nearest->second))
                nearest = std::pair(t.distance_sq, t.slot);
        }
        view.defuser = nearest && nearest->second == row.slot;
        // A CoD1 gametype answers a plant or a defuse it has taken up by
        // linking the player where it stands until the use ends: that hold is
        // the game's report that the bot's objective action runs, which keeps
        // the bot on the use key past the unconfirmed give-up.
        row.view.objective_act.action_running = bots::sd_action_running(row.view, block);
        // Every attacker may plant, so the zone its choice spreads it to is
        // live for it, and for both sides once the bomb is planted. The
        // gametype keeps its plant time to itself: a use there is held for
        // the objective actions' own limit. No host moves a bot's spread
        // index off 0.
        bots::fill_sd_action_zone(row.view.objective_act, view, 0, bots::DEFAULT_USE_TICKS,
                                  attacker || view.planted.has_value());
        // The move comes last because `fill_sd_action_zone` still reads the local view; moving it
        // earlier would hand over an emptied one.
        row.view.sd_objective = std::move(view);
    }
}

}  // namespace

// Hashes every slot with the same key and counts the draws below the bot's own. Draws of 90, 20
// and 50 give ranks 2, 0 and 1, and equal draws fall back on the lower slot. When a teammate
// leaves, those ranked behind it move up by one and the others stay. The list must hold each slot
// once, or a repeat is counted twice.
std::uint64_t team_rank(std::uint64_t slot, std::uint32_t team, std::uint32_t seed,
                        std::span<const std::uint64_t> same_team_slots) {
    const std::uint64_t k = rank_key(team, seed);
    const std::uint64_t own = splitmix64(slot ^ k);
    std::uint64_t rank = 0;
    for (std::uint64_t u : same_team_slots) {
        const std::uint64_t h = splitmix64(u ^ k);
        if (h < own || (h == own && u < slot)) ++rank;
    }
    return rank;
}

// The key is complemented because slot 0 hashes the bare key in `team_rank`; without that the coin
// would be the low bit of slot 0's draw.
std::uint32_t sd_side_coin(std::uint32_t team, std::uint32_t seed) {
    return static_cast<std::uint32_t>(splitmix64(~rank_key(team, seed)) & 1u);
}

// Keeps a runner until another is clearly nearer, so two bots at similar distances do not swap the
// role every frame.
std::optional<std::uint64_t> pick_runner(const math::Vec3& point,
                                         std::span<const std::pair<std::uint64_t, math::Vec3>> candidates,
                                         std::optional<std::uint64_t> previous) {
    std::optional<std::pair<float, std::uint64_t>> nearest;
    std::optional<float> previous_distance;
    for (const auto& [slot, origin] : candidates) {
        // True distances are needed here: the margin below is in units and could not be added to a
        // squared distance.
        const float d = std::sqrt(bots::squared_distance(origin, point));
        if (!nearest || d < nearest->first || (d == nearest->first && slot < nearest->second)) nearest = std::pair(d, slot);
        if (previous == slot && !previous_distance) previous_distance = d;
    }
    if (!nearest) return std::nullopt;
    // With the nearest bot at 500, a previous runner at 900 keeps the role, as 900 is within 1012;
    // at 1100 it loses it. A previous runner that is no longer a candidate has no distance and
    // cannot be kept.
    if (previous_distance && *previous_distance <= nearest->first + 512.0f) return previous;
    return nearest->second;
}

void deal_team_blocks(const Cod1ObjectiveInputs& inputs, std::span<const std::int32_t> team_table,
                      std::uint8_t level_serial, std::span<bots::BotViewRow> rows,
                      std::vector<std::optional<std::uint64_t>>& runner_picks) {
    // The level serial serves as the seed. Without retrieval inputs the runner picks are not
    // touched.
    if (inputs.retrieval_inputs) deal_retrieval(*inputs.retrieval_inputs, team_table, level_serial, rows, runner_picks);
    if (inputs.bel_slots) deal_bel(*inputs.bel_slots, team_table, rows);
}

void deal_gametype_blocks(const Cod1ObjectiveInputs& inputs, std::span<const std::int32_t> team_table,
                          std::uint8_t level_serial, std::span<bots::BotViewRow> rows, const DealServer& server) {
    // The two calls write different fields of the view, so a level with both kinds of inputs gets
    // both blocks.
    deal_uo(inputs.gametype_objectives, team_table, level_serial, rows, server);
    deal_sd(inputs, team_table, level_serial, rows);
}

// Compares squared distances between origins, ignoring the models' size. Destroyed bases count
// too, and with no bases nothing is kept. The copies still point into the caller's shapes, which
// must outlive the result.
std::vector<BreachModel> breach_models_near_bases(std::span<const BreachModel> posed,
                                                  std::span<const bots::Base> bases) {
    std::vector<BreachModel> kept;
    for (const BreachModel& model : posed) {
        const bool near = std::any_of(bases.begin(), bases.end(), [&](const bots::Base& base) {
            return bots::squared_distance(model.origin, base.origin) < 1564.0f * 1564.0f;
        });
        if (near) kept.push_back(model);
    }
    return kept;
}

bool breach_models_wanted(std::span<const bots::BotViewRow> rows) {
    return std::any_of(rows.begin(), rows.end(), [](const bots::BotViewRow& row) {
        return row.view.has_launcher || (row.view.vehicle_seat && row.view.vehicle_seat->turret_tags);
    });
}

// An empty `context` hook is allowed and means that no bot has a turret; `solve` is called only
// for bots whose context answered yes.
void deal_base_assault(BotWorld& world, const bots::BaseAssault& bas,
                       const Cod1ObjectiveInputs& inputs, std::span<const std::int32_t> team_table,
                       std::uint8_t level_serial, std::span<bots::BotViewRow> rows,
                       std::span<const BreachModel> models, const TurretHooks& turret) {
    const std::uint32_t seed = level_serial;
    for (bots::BotViewRow& row : rows) {
        if (row.slot >= team_table.size()) continue;
        const std::int32_t team = team_table[row.slot];
        if (team != 1 && team != 2) continue;
        const auto team32 = static_cast<std::uint32_t>(team);
        const bool turret_context = turret.context && turret.context(row.slot);
        std::vector<TurretSolution> solutions;
        for (const bots::Base& base : bas.bases) {
            // Every base adds a solution, a default one where the turret is not aimed, so that
            // solution i stays with base i in `build_base_entries`.
            const bool aimed = turret_context && turret.solve && base.team != team32 && !base.destroyed;
            solutions.push_back(aimed ? turret.solve(row.slot, base) : TurretSolution{});
        }
        bots::BasObjectiveView view;
        view.bases = build_base_entries(world, bas.bases, row.slot, team32, row.view.has_launcher, turret_context,
                                        solutions, models);
        view.launcher_pickups = inputs.launcher_pickups;
        view.gun_pickups = inputs.gun_pickups;
        view.spread = team_rank(row.slot, team32, seed, same_team_slots(rows, team_table, team32));
        row.view.gametype_objective = std::move(view);
    }
}

// Both functions capture the world by reference, so the result must not outlive it.
DealServer deal_server_cod1(BotWorld& world) {
    DealServer out;
    out.walk_point = [&world](const math::Vec3& a, const math::Vec3& b) {
        return walk_point_between(world.objective_memory().walk_points, world.nav_graph(), world.nav_generation(), a,
                                  b);
    };
    out.client_origin = [&world](std::uint64_t slot) -> std::optional<math::Vec3> {
        const game::cod1::PlayerCod1* player = world.held_player(slot);
        // An empty answer keeps a slot without a player apart from a player standing at the map
        // origin.
        if (player == nullptr) return std::nullopt;
        return player->move.ps.origin;
    };
    return out;
}

void deal_bot_roles(BotWorld& world, const Cod1ObjectiveInputs& inputs,
                    std::span<const std::int32_t> team_table, std::uint8_t level_serial,
                    std::span<bots::BotViewRow> rows) {
    bots::TickProfiler profiler;
    deal_team_blocks(inputs, team_table, level_serial, rows, world.retrieval_runner_picks());
    {
        bots::BotSpan span(profiler, "deal/vehicles");
        deal_bot_vehicles(world, team_table, rows);
    }
    // Null in every other mode. It points into `inputs`, and the rest of the function uses it as
    // the test for base assault.
    const auto* bas = std::get_if<bots::BaseAssault>(&inputs.gametype_objectives);
    // The shapes own what the models point into, so they live as long.
    std::vector<game::combat::BulletModelShape> shapes;
    std::vector<BreachModel> models;
    {
        bots::BotSpan span(profiler, "deal/breach models");
        game::cod1::LevelCod1* level = world.level();
        // The null checks come first because the colliders are updated on the level itself.
        // Without a launcher or turret among the rows the models stay empty and the update is
        // skipped.
        if (bas != nullptr && level != nullptr && level->state && breach_models_wanted(rows)) {
            shapes = game::cod1::update_model_colliders(*level);
            models = breach_models_near_bases(vehicle_shot_models(shapes), bas->bases);
        }
    }
    const DealServer deal_server = deal_server_cod1(world);
    // Search and destroy is still dealt on this path, since `deal_gametype_blocks` handles it as
    // well; only the profiler span is left out.
    if (std::holds_alternative<std::monostate>(inputs.gametype_objectives)) {
        deal_gametype_blocks(inputs, team_table, level_serial, rows, deal_server);
        return;
    }
    bots::BotSpan span(profiler, "deal/uo");
    deal_gametype_blocks(inputs, team_table, level_serial, rows, deal_server);
    if (bas == nullptr) return;
    // Each turret context is worked out once per bot and then looked up for every base. A slot
    // missing from the map is how the hooks know a bot without a turret.
    std::map<std::uint64_t, TurretContext> turrets;
    for (const bots::BotViewRow& row : rows) {
        if (std::optional<TurretContext> turret = turret_context_of(world, row.slot, row.view))
            turrets.emplace(row.slot, *turret);
    }
    TurretHooks hooks;
    hooks.context = [&turrets](std::uint64_t slot) { return turrets.contains(slot); };
    // `at` throws for a slot without a turret, so `context` must be asked first, as
    // `deal_base_assault` does. The hooks capture locals by reference and may be used only within
    // this call.
    hooks.solve = [&](std::uint64_t slot, const bots::Base& base) {
        return bas_turret_solution(world, slot, turrets.at(slot), base.origin, models);
    };
    deal_base_assault(world, *bas, inputs, team_table, level_serial, rows, models, hooks);
}

// Every row is offered a spot, whatever its team, and the earlier offer is overwritten.
void deal_pickup_offers(std::span<const math::Vec3> health_pickups, const Cod1ObjectiveInputs& inputs,
                        std::span<bots::BotViewRow> rows) {
    for (bots::BotViewRow& row : rows)
        row.view.pickup = bots::offer_pickup_spot(row.view, health_pickups, inputs.gun_pickups);
}

void deal_objective_spots(BotWorld& world, std::span<bots::BotViewRow> rows) {
    bots::fill_objective_spots(rows, world.bot_manager().records);
}

}  // namespace brov::bots::cod1
