/*
 * Turns one tick's gametype state into per-bot views: a flag list goes through deal_flags, a bomb
 * state through deal_bomb, and fill_objective_spots then runs over the dealt rows. Both paths look
 * a bot's team up by slot and skip rows whose team is not 1 or 2. Boxes become zones by way of the
 * stand point memo in the nav state, which outlives the tick. deal_bomb first works out what is
 * shared (zones, nearest bots, use times) and then builds a block for each playing bot that has a
 * zone to go to.
 */
#include "bots/cod4/objective_deal.h"

#include <optional>
#include <utility>
#include <variant>

#include "base/hash.h"
#include "bots/objective_spot.h"
#include "bots/sd_action.h"
#include "nav/entry.h"
#include "nav/graph.h"

namespace brov::bots::cod4 {
namespace {

using game::cod4::BombObjectiveState;
using game::cod4::DomFlagState;
using game::cod4::ObjectiveBox;

// A slot past the table counts as team 0. A negative entry turns into a large unsigned number, so
// it matches neither playing team.
std::uint32_t deal_team_of(std::span<const std::int32_t> team_table, std::uint64_t slot) {
    return slot < team_table.size() ? static_cast<std::uint32_t>(team_table[slot]) : 0u;
}

// Rows must pass this before deal_bomb indexes its two-element arrays with team − 1; team 0 would
// wrap to a huge index.
bool playing_team(std::uint32_t team) { return team == 1 || team == 2; }

// The box with its stand point from the bots' box memo.
ObjectiveZone stand_zone(nav::BotNavState& nav, const math::Vec3& mins, const math::Vec3& maxs) {
    return ObjectiveZone{mins, maxs,
                         nav::box_entry_point(nav.box_entry_cache, nav.nav_graph.get(), mins, maxs)};
}

// Left squared because the callers compare distances with one another, and the root would not
// change their order.
float deal_distance_sq(const math::Vec3& a, const math::Vec3& b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// The in-play bot of `team` nearest to `point` (3D, in the floats' total
// order); the lower slot on equal distances.
std::optional<std::uint64_t> nearest_in_play(std::span<const BotViewRow> rows,
                                             std::span<const std::int32_t> team_table, std::uint32_t team,
                                             const math::Vec3& point) {
    std::optional<std::uint64_t> best;
    // Has no meaning until `best` is set; the `!best` test below keeps it from being compared
    // before that.
    std::int32_t best_key = 0;
    for (const BotViewRow& row : rows) {
        if (deal_team_of(team_table, row.slot) != team || !row.view.self.alive_playing) continue;
        const std::int32_t key = nav::float_order_key(deal_distance_sq(row.view.self.origin, point));
        // The slot comparison makes the result independent of the order of the rows: with slots 3
        // and 1 both 100 units away, slot 1 wins whichever comes first.
        if (!best || key < best_key || (key == best_key && row.slot < *best)) {
            best = row.slot;
            best_key = key;
        }
    }
    return best;
}

void deal_flags(const Cod4FlagRows& flags, nav::BotNavState& nav, std::span<const std::int32_t> team_table,
                std::span<BotViewRow> rows) {
    // Built once for all rows; what differs between bots is the held mark, which depends on the
    // team, and the rank.
    const std::vector<FlagZone> zones = flag_zones_cod4(flags, nav);
    for (BotViewRow& row : rows) {
        const std::uint32_t team = deal_team_of(team_table, row.slot);
        if (!playing_team(team)) continue;
        std::uint64_t rank = 0;
        // Counts teammates with a lower slot whether or not they are in play, so a death does not
        // shift the ranks of the others. Slots 2, 5 and 7 of one team get 0, 1 and 2.
        for (const BotViewRow& other : rows)
            if (deal_team_of(team_table, other.slot) == team && other.slot < row.slot) ++rank;
        DomObjectiveView choice;
        ZoneListRecordForm form;
        for (const FlagZone& z : zones) {
            // A flag whose box is switched off counts as held for both teams, so neither is told
            // that it still has to be taken. It is not active either, even while contested.
            const bool held = z.flag.owner_team == team || !z.flag.box_active;
            const bool active = z.flag.box_active && z.flag.contested;
            choice.flags.push_back(DomFlag{z.zone, held, active});
            form.zones.push_back(ActionZone{z.zone.min, z.zone.max, z.zone.walk_point, active});
        }
        choice.spread = rank;
        form.rank = rank;
        // The objective choice reads the flags; the objective actions read
        // the same zones as the record's zone list.
        row.view.gametype_objective = std::move(choice);
        row.view.objective_act.record = std::move(form);
    }
}

void deal_bomb(const BombObjectiveState& bomb, BotHostStateCod4& state,
               std::span<const std::int32_t> team_table, std::uint32_t server_id,
               std::span<BotViewRow> rows) {
    const std::vector<PlantZone> plant_zones = plant_zones_cod4(bomb.plant_targets, state.nav);
    // Set together with `planted` and `planting_team`, so the zone's presence alone tells the
    // later steps that a bomb is planted.
    std::optional<ObjectiveZone> defuse_zone;
    std::optional<PlantedBomb> planted;
    std::uint32_t planting_team = 0;
    if (bomb.defuse_target) {
        const ObjectiveBox& box = bomb.defuse_target->box;
        defuse_zone = stand_zone(state.nav, box.first, box.second);
        // The middle of the whole box, height included, unlike the stand point in `defuse_zone`.
        const math::Vec3 centre{(box.first[0] + box.second[0]) * 0.5f, (box.first[1] + box.second[1]) * 0.5f,
                                (box.first[2] + box.second[2]) * 0.5f};
        planted = PlantedBomb{bomb.defuse_target->bomb_position, centre};
        planting_team = bomb.defuse_target->team;
    }
    const game::cod4::ObjectiveCarrierState& carrier = bomb.carrier;
    // The carrier slot is looked up only while the bomb is carried; otherwise the team is 0, which
    // equals no playing team.
    const std::uint32_t carrier_team = carrier.carried ? deal_team_of(team_table, carrier.carrier) : 0u;
    const std::uint32_t plant_ticks = bomb_use_ticks_cod4(bomb.plant_time_ms);
    const std::uint32_t defuse_ticks = bomb_use_ticks_cod4(bomb.defuse_time_ms);

    // Per team (index team − 1): who fetches the loose bomb, who is nearest
    // the planted one.
    std::optional<std::uint64_t> loose_nearest[2];
    std::optional<std::uint64_t> planted_nearest[2];
    for (std::uint32_t team = 1; team <= 2; ++team) {
        // A loose bomb with team 0 is open to both sides, so both entries can be filled; with team
        // 1 or 2 the other side's entry stays empty.
        if (carrier.position_known && (carrier.team == 0 || carrier.team == team))
            loose_nearest[team - 1] = nearest_in_play(rows, team_table, team, carrier.position);
        if (planted)
            planted_nearest[team - 1] = nearest_in_play(rows, team_table, team, planted->bomb_origin);
    }

    const std::vector<BotInBox> site_rows = site_rows_cod4(rows, plant_zones, team_table);
    // Holds all rows, out of play or not, so the ranks taken from it below do not move when a bot
    // dies.
    std::vector<BotNearArea> team_rows;
    for (const BotViewRow& row : rows)
        team_rows.push_back(BotNearArea{row.slot, deal_team_of(team_table, row.slot)});

    for (BotViewRow& row : rows) {
        const std::uint64_t slot = row.slot;
        const std::uint32_t team = deal_team_of(team_table, slot);
        if (!playing_team(team)) continue;
        SdObjectiveView block;
        block.tag = SD_INPUTS;
        // A planted bomb overrides the plant zones and the carrier: both teams get the one defuse
        // zone, and the side that did not plant is the defender.
        if (defuse_zone) {
            block.bomb_zones = {*defuse_zone};
            block.planted = planted;
            block.defender = team != planting_team;
        } else {
            std::vector<ObjectiveZone> own = plant_zones_of_team(plant_zones, team);
            std::vector<ObjectiveZone> enemy = plant_zones_of_team(plant_zones, team == 1 ? 2u : 1u);
            const bool carried_by_team = carrier.carried && carrier_team == team;
            // Attacking needs a zone of the team's own and a claim on the bomb: its position is
            // known and it is open to all or to this team, or a teammate carries it. With no known
            // position, only a carrying teammate counts.
            const bool attacks =
                !own.empty() &&
                (carrier.position_known ? carrier.team == 0 || carried_by_team || carrier.team == team
                                        : carried_by_team);
            if (attacks) {
                block.bomb_zones = std::move(own);
                block.defender = false;
            } else if (!enemy.empty()) {
                // Reached by a team without zones of its own or without a claim on the bomb. If
                // only team 2 plants, team 1 comes here on each tick without a planted bomb.
                block.bomb_zones = std::move(enemy);
                block.defender = true;
            } else {
                // Nothing to attack or defend: the row is left before any write, so its view stays
                // as it came in.
                continue;
            }
        }

        const std::vector<std::uint64_t> mates = slots_of_team(team_rows, team);
        const auto record = state.admin.records.find(slot);
        // Only a record with the flag cleared ranks by slot. A bot without a record takes the
        // hashed branch, the same as one whose flag is set.
        if (record != state.admin.records.end() && !record->second.plan_flag_a) {
            for (const std::uint64_t mate : mates) block.spread += mate < slot ? 1 : 0;
        } else {
            // The server id's bits above the 24th are shifted out.
            const std::uint64_t d = (std::uint64_t{server_id} << 40) ^ (std::uint64_t{team} << 32);
            // One bit shared by the whole team, since slot takes no part in it. For server id 7
            // and team 1, `d` is 0x0000070100000000; its low 32 bits are clear, so mixing in a
            // small slot below gives a different input for each bot.
            const std::uint64_t coin = splitmix64(~d) & 1u;
            if (block.defender) {
                const std::uint64_t own_hash = splitmix64(slot ^ d);
                // The rank is the coin plus the number of teammates with a smaller hash. Six
                // defenders thus get 0 to 5 or 1 to 6 without gaps, in an order that differs by
                // level. The bot's own entry in `mates` adds nothing, as neither comparison holds
                // for it.
                std::uint64_t rank = coin;
                for (const std::uint64_t mate : mates) {
                    const std::uint64_t h = splitmix64(mate ^ d);
                    if (h < own_hash || (h == own_hash && mate < slot)) ++rank;
                }
                block.spread = rank;
            } else {
                // Attackers share the bare coin instead of a rank each, so bots with equal spread
                // indexes are sent to the same zone.
                block.spread = coin;
                std::vector<BotInBox> team_sites;
                // Reduced to the bot's own team first, so an enemy at a site of his own cannot
                // become the rally point.
                for (const BotInBox& site : site_rows)
                    if (deal_team_of(team_table, site.client) == team) team_sites.push_back(site);
                if (const std::optional<BotInBox> partner =
                        vehicle_pairs_within_1500(team_sites, slot, row.view.self.origin))
                    block.rally_point = partner->position;
            }
        }

        // An empty optional equals no slot, so a team with no bot in play, or a tick with no
        // planted bomb, leaves this false.
        block.defuser = planted_nearest[team - 1] == slot;
        block.bomb_target.tag = 0;
        if (carrier.position_known && !defuse_zone && loose_nearest[team - 1] == slot) {
            block.bomb_target.tag = 1;
            block.bomb_target.point = carrier.position;
        }
        // Carries the defuse time; the plant time goes into the action zone below instead.
        block.bomb_target.use_frames = defuse_ticks;
        // The carrier enters its zone to plant; the others go to the walk
        // point.
        block.zone_pick = carrier.carried && carrier.carrier == slot ? 1 : 0;

        // The objective actions see the block as the objective zone: the
        // zone the choice spreads the bot to, its plant time as the limit
        // of a use held there, live while the bomb is planted or carried by
        // this bot.
        const std::uint32_t spread_index =
            record != state.admin.records.end() ? record->second.spread_index : 0;
        fill_sd_action_zone(row.view.objective_act, block, spread_index, plant_ticks,
                            block.planted.has_value() || block.zone_pick != 0);
        // Must stay after fill_sd_action_zone, which reads the zones in `block`; the move gives
        // them away.
        row.view.sd_objective = std::move(block);
    }
}

}  // namespace

Cod4GametypeState read_gametype_cod4(const Cod4BotHostState& part, game::script::Level* level) {
    // The null test has to come first, as the next operand reads through `level`.
    if (level == nullptr || !level->state || !part.objectives) return std::nullopt;
    return game::cod4::read_gametype_objectives_cod4(*level);
}

std::vector<FlagZone> flag_zones_cod4(std::span<const DomFlagState> flags, nav::BotNavState& nav) {
    std::vector<FlagZone> zones;
    for (const DomFlagState& flag : flags) {
        math::Vec3 mins = flag.box.first;
        // Raised before stand_zone is called, so the memo is asked for the raised box. The flag
        // copied beside the zone keeps its own box.
        mins[2] += 70.0f;
        zones.push_back(FlagZone{stand_zone(nav, mins, flag.box.second), flag});
    }
    return zones;
}

std::vector<PlantZone> plant_zones_cod4(std::span<const game::cod4::PlantTarget> targets,
                                        nav::BotNavState& nav) {
    std::vector<PlantZone> zones;
    for (const game::cod4::PlantTarget& target : targets)
        zones.push_back(PlantZone{target.team, stand_zone(nav, target.box.first, target.box.second)});
    return zones;
}

std::vector<ObjectiveZone> plant_zones_of_team(std::span<const PlantZone> zones, std::uint32_t team) {
    std::vector<ObjectiveZone> out;
    for (const PlantZone& zone : zones)
        if (zone.team == team) out.push_back(zone.zone);
    return out;
}

// Appends to `out` without clearing it, so a caller that reuses the vector has to empty it first.
// A bot that fails the in-play or linked test still gets its row, with the mark false.
void fill_site_rows_cod4(std::vector<BotInBox>& out, std::span<const BotViewRow> rows,
                         std::span<const PlantZone> zones, std::span<const std::int32_t> team_table) {
    for (const BotViewRow& row : rows) {
        const BotSelfView& self = row.view.self;
        const std::uint32_t team = deal_team_of(team_table, row.slot);
        bool at_site = false;
        if (self.alive_playing && self.pm_normal_linked) {
            for (const PlantZone& zone : zones) {
                if (zone.team != team) continue;
                const GoalBox box{true, zone.zone.min, zone.zone.max, zone.zone.walk_point};
                if (bot_in_goal_box(self.origin, box)) {
                    at_site = true;
                    // One matching zone settles the mark; a team can have several.
                    break;
                }
            }
        }
        out.push_back(BotInBox{row.slot, self.origin, at_site});
    }
}

std::vector<BotInBox> site_rows_cod4(std::span<const BotViewRow> rows, std::span<const PlantZone> zones,
                                     std::span<const std::int32_t> team_table) {
    std::vector<BotInBox> out;
    out.reserve(rows.size());
    fill_site_rows_cod4(out, rows, zones, team_table);
    return out;
}

std::vector<std::uint64_t> slots_of_team(std::span<const BotNearArea> rows, std::uint32_t team) {
    return collect_vehicle_entries(rows, team);
}

std::uint32_t bomb_use_ticks_cod4(std::int32_t ms) {
    // Clamped before the cast, because a negative time would otherwise become a huge unsigned one.
    const std::uint32_t time = ms > 0 ? static_cast<std::uint32_t>(ms) : 0u;
    // Adding 49 rounds up: 51 ms gives 100 / 50 = 2 ticks, plus 40 is 42, while 50 ms gives 1 and
    // so 41. The largest input plus 49 still fits in 32 unsigned bits.
    return (time + 49u) / 50u + 40u;
}

void deal_objectives_cod4(BotHostStateCod4& state, Cod4GametypeState gametype,
                          std::span<const std::int32_t> team_table, std::uint32_t server_id,
                          std::span<BotViewRow> rows) {
    // Leaves before the spots are filled as well, so without a state the rows are not touched at
    // all.
    if (!gametype) return;
    if (const auto* flags = std::get_if<Cod4FlagRows>(&*gametype)) {
        deal_flags(*flags, state.nav, team_table, rows);
    } else if (const auto* bomb = std::get_if<BombObjectiveState>(&*gametype)) {
        deal_bomb(*bomb, state, team_table, server_id, rows);
    }
    // Has to follow the deal: a spot is taken from the zones just written into the row.
    fill_objective_spots(rows, state.admin.records);
}

}  // namespace brov::bots::cod4
