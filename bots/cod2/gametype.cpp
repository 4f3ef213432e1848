/*
 * Turns the script state of a running level into objectives for the bots. `read_gametype_cod2`
 * picks a reader by game type and returns a variant that holds flags, radios, bomb state or
 * nothing. That result then feeds two consumers: `deal_objectives_cod2` writes a view into the row
 * of each bot on a playing team, and `team_goal_objectives_cod2` reshapes it for the team goals.
 * The readers copy boxes and names out of the scripts, so the deal works on a snapshot and has to
 * follow a fresh read. Teams are coded 1 for axis and 2 for allies throughout.
 */
#include "bots/cod2/gametype.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <utility>

#include "bots/flag_views.h"
#include "bots/objective_spot.h"
#include "bots/objective_views.h"
#include "bots/queries.h"
#include "bots/sd_action.h"
#include "game/cod2/turret.h"
#include "game/cod4/turret.h"
#include "game/fields/read.h"
#include "game/host/game_host.h"
#include "game/host/queries.h"
#include "game/script/context.h"
#include "game/traces/shapes.h"
#include "game/turret.h"
#include "gsc/vm/throwaway_ctx.h"
#include "nav/entry.h"

namespace brov::bots::cod2 {
namespace {

using game::entity::EntityHandle;


// Script values of one level through one context: an absent field or one
// of the wrong kind reads as none.
class ScriptReader {
  public:
    // Dereferences the level's state, so it must be present, and keeps a reference to it, so it
    // must outlive the reader. Script lookups run in a context that belongs to the reader.
    explicit ScriptReader(game::script::Level& level) : scratch_(level.vm), state_(*level.state) {}

    gsc::vm::ScriptCtx& ctx() { return scratch_.ctx; }
    game::level::LevelState& state() { return state_; }
    gsc::Atom atom(std::string_view name) { return game::script::intern(scratch_.ctx, name); }

    // A failed read becomes a default value instead of an error, so callers check the kind of what
    // they get and need no separate failure path.
    gsc::Value field(EntityHandle h, gsc::Atom name) {
        return game::fields::read_script_field(state_, scratch_.ctx, h.number, h.generation, name)
            .value_or(gsc::Value());
    }
    gsc::Value level_field(gsc::Atom name) { return scratch_.ctx.struct_get(scratch_.ctx.level(), name); }
    gsc::Value game_entry(gsc::Atom name) {
        return scratch_.ctx.array_get(scratch_.ctx.game(), gsc::ArrayKey::str_key(name));
    }
    // The result is a view and owns no characters. Copy it into a string if it must outlast the
    // reader, as `sd_state_cod2` does with the team names.
    std::optional<std::string_view> text(const gsc::Value& v) {
        if (v.kind() != gsc::ValueKind::String) return std::nullopt;
        return scratch_.ctx.atoms().text(v.as_atom());
    }
    // With several entities of one name, the first in the query's order wins and the others are
    // ignored.
    std::optional<EntityHandle> first_named(std::string_view targetname) {
        const std::vector<EntityHandle> found =
            game::host::entities_with_targetname(state_, scratch_.ctx, targetname);
        if (found.empty()) return std::nullopt;
        return found.front();
    }
    Cod2ObjectiveBox box(EntityHandle h, gsc::Atom origin) {
        return game::host::entity_absolute_bounds(state_, scratch_.ctx, h.number, h.generation, origin);
    }

    // Only numbers can be true. An undefined value, or a string such as "1", reads as false.
    static bool truth(const gsc::Value& v) {
        if (v.kind() == gsc::ValueKind::Int) return v.as_int() != 0;
        if (v.kind() == gsc::ValueKind::Float) return v.as_float() != 0.0f;
        return false;
    }
    static std::optional<math::Vec3> vector(const gsc::Value& v) {
        if (v.kind() != gsc::ValueKind::Vector) return std::nullopt;
        return v.as_vector();
    }

  private:
    gsc::vm::ThrowawayCtx scratch_;
    game::level::LevelState& state_;
};

// What one flag entity shows of itself.
struct FlagRow {
    std::int32_t team = 2;
    Cod2ObjectiveBox box{};
    Cod2ObjectiveBox home_box{};
    // The client number of the holder. It is optional because 0 is a valid number and could not
    // also mean nobody.
    std::optional<std::uint64_t> carrier;
    bool at_base = false;
    bool visible = false;
};

// Shifts both corners by `to - from`, keeping the size. On one axis, a box from 10 to 20 around an
// origin of 15, moved to 115, becomes 110 to 120.
Cod2ObjectiveBox moved_box(const Cod2ObjectiveBox& box, const math::Vec3& from, const math::Vec3& to) {
    Cod2ObjectiveBox out;
    for (std::size_t k = 0; k < 3; ++k) {
        out.first[k] = box.first[k] - from[k] + to[k];
        out.second[k] = box.second[k] - from[k] + to[k];
    }
    return out;
}

// Changes only the letters a to z and leaves other bytes alone, whatever the locale, so zone
// labels "a" and "A" sort as equal.
std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

}  // namespace

// All or nothing: if either flag lacks its entity, team text, origin or home origin, there is no
// result. Both rows are filled before any record is made, because each record also needs the home
// of the other flag.
std::optional<Cod2CtfFlags> ctf_state_cod2(game::script::Level& level,
                                           std::span<const game::script::LiveEntityRef> live) {
    ScriptReader r(level);
    const gsc::Atom team_atom = r.atom("team");
    const gsc::Atom atbase_atom = r.atom("atbase");
    const gsc::Atom home_origin_atom = r.atom("home_origin");
    const gsc::Atom origin_atom = r.atom("origin");
    const gsc::Atom flag_atom = r.atom("flag");
    std::array<FlagRow, 2> rows;
    const std::array<std::string_view, 2> names = {"allied_flag", "axis_flag"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::optional<EntityHandle> flag = r.first_named(names[i]);
        if (!flag) return std::nullopt;
        const std::optional<std::string_view> team = r.text(r.field(*flag, team_atom));
        if (!team) return std::nullopt;
        const std::optional<math::Vec3> origin = ScriptReader::vector(r.field(*flag, origin_atom));
        const std::optional<math::Vec3> home = ScriptReader::vector(r.field(*flag, home_origin_atom));
        if (!origin || !home) return std::nullopt;
        FlagRow& row = rows[i];
        // Any text other than "axis" counts as 2, so a row's team is 1 or 2 and nothing else.
        row.team = *team == "axis" ? 1 : 2;
        row.box = r.box(*flag, origin_atom);
        // The carrier is the first live entity whose "flag" field refers to this very flag entity.
        // The search stops there, so a second holder would not be seen.
        for (const game::script::LiveEntityRef& ref : live) {
            const gsc::Value held = r.field(ref.handle, flag_atom);
            if (held.kind() == gsc::ValueKind::Entity && EntityHandle::of(held.as_entity()) == *flag) {
                row.carrier = ref.number;
                break;
            }
        }
        row.at_base = ScriptReader::truth(r.field(*flag, atbase_atom));
        // The entity only gives bounds for where it is now, so the home box is that box carried
        // over from the current origin to the home origin. For a flag standing at home the two
        // boxes agree.
        row.home_box = moved_box(row.box, *origin, *home);
        // A flag at or below this height counts as hidden, and the next loop then reports it
        // neither at home nor dropped.
        row.visible = (*origin)[2] > game::host::HIDDEN_BELOW_Z;
    }
    Cod2CtfFlags flags;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FlagRow& row = rows[i];
        Cod2FlagRecord& out = flags[i];
        out.carried = row.carrier.has_value();
        // Without a carrier this is 0, which is also a real client slot, so read `carried` first.
        out.carrier = row.carrier.value_or(0);
        // With two rows, `1 - i` is the other one: flag 0 gets the home of flag 1, and the
        // reverse.
        out.enemy_home = rows[1 - i].home_box;
        // Carried, at home and dropped exclude one another, and all three are false for a hidden
        // flag that nobody holds. The matching box is filled only when its state is true;
        // otherwise it keeps its default.
        out.at_home = row.visible && row.at_base && !out.carried;
        if (out.at_home) out.home = row.box;
        out.dropped = row.visible && !row.at_base && !out.carried;
        if (out.dropped) out.dropped_box = row.box;
        out.team = row.team;
    }
    return flags;
}

// Unlike the flag reader, this one always returns a state. Missing team names become empty
// strings, and a level without usable zones gives an empty list.
Cod2SdState sd_state_cod2(game::script::Level& level) {
    ScriptReader r(level);
    Cod2SdState out;
    out.attackers = std::string(r.text(r.game_entry(r.atom("attackers"))).value_or(""));
    out.defenders = std::string(r.text(r.game_entry(r.atom("defenders"))).value_or(""));

    const gsc::Value mode = r.level_field(r.atom("bombmode"));
    // The original mode is the fallback for a missing mode, a value that is not an integer, and
    // any integer other than 1 or 2.
    std::string_view selector = "script_bombmode_original";
    if (mode.kind() == gsc::ValueKind::Int && mode.as_int() == 1) selector = "script_bombmode_single";
    if (mode.kind() == gsc::ValueKind::Int && mode.as_int() == 2) selector = "script_bombmode_dual";
    const gsc::Atom selector_atom = r.atom(selector);
    const gsc::Atom label_atom = r.atom("script_label");
    const gsc::Atom origin_atom = r.atom("origin");

    std::vector<std::pair<std::string, EntityHandle>> zones;
    for (const EntityHandle zone : game::host::entities_with_targetname(r.state(), r.ctx(), "bombzone")) {
        // Carrying the selector key is what counts, not its value: a zone with the key set to 0
        // still belongs to the mode.
        if (r.field(zone, selector_atom).is_undefined()) continue;
        zones.emplace_back(upper_ascii(r.text(r.field(zone, label_atom)).value_or("")), zone);
    }
    // Sorting by label, then by entity number and generation, makes the order independent of how
    // the query listed the zones. Zone "b" on entity 70 and zone "A" on entity 90 come out as A,
    // then B.
    std::stable_sort(zones.begin(), zones.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first, a.second.number, a.second.generation) <
               std::tie(b.first, b.second.number, b.second.generation);
    });
    std::vector<EntityHandle> ordered;
    ordered.reserve(zones.size());
    for (const auto& zone : zones) ordered.push_back(zone.second);
    out.bomb_zones = game::host::entity_bounds_above_floor(r.state(), r.ctx(), ordered);

    // Both the level's flag and a trigger entity are needed. If the trigger is missing, the state
    // stays unplanted, so no consumer sees a planted bomb without a box. A trigger whose origin is
    // no vector gives the zero vector.
    if (ScriptReader::truth(r.level_field(r.atom("bombplanted")))) {
        if (const std::optional<EntityHandle> trigger = r.first_named("bombtrigger")) {
            out.planted = true;
            out.bomb_origin = ScriptReader::vector(r.field(*trigger, origin_atom)).value_or(math::Vec3{});
            out.bomb_box = r.box(*trigger, origin_atom);
        }
    }
    return out;
}

std::vector<bots::cod2::BotTurret> collect_bot_turrets_cod2(std::span<const EntityHandle> turrets,
                                                            const game::cod2::Cod2GameView& game) {
    std::vector<bots::cod2::BotTurret> rows;
    for (const EntityHandle handle : turrets) {
        const std::optional<game::cod2::TurretBotState> turret =
            game::cod2::turret_state_for_bot(game, handle);
        // Handles without a turret state are skipped, so a row's index need not match the index of
        // its handle.
        if (!turret) continue;
        rows.push_back(bots::bot_turret_row(turret->turret, turret->in_use, turret->user, turret->yaw,
                                            turret->origin, turret->angles));
    }
    return rows;
}

std::vector<bots::cod2::BotTurret> level_bot_turrets_cod2(const game::cod2::Cod2GameView& game) {
    const std::vector<EntityHandle> handles = game::cod4::turret_list_cod4(game.state().linking.turrets);
    return collect_bot_turrets_cod2(handles, game);
}

namespace {

// An empty or unknown name gives 0. Rows are dealt only for teams 1 and 2, so a side coded 0
// matches no bot.
std::int32_t side_code(std::string_view team) {
    if (team == "axis") return 1;
    if (team == "allies") return 2;
    return 0;
}

// The deal's zones and the bots' places among their teams.
class ObjectiveDealer {
  public:
    // Keeps spans and a reference only, so the table, the rows and the navigation state must
    // outlive the dealer.
    ObjectiveDealer(std::span<const std::int32_t> team_table, std::span<bots::BotViewRow> rows,
                    nav::BotNavState& nav)
        : team_table_(team_table), rows_(rows), nav_(nav) {}

    // Pairs the box with its entry point on the navigation graph, going through the entry cache of
    // the navigation state. The graph is handed on as a null pointer when none is installed.
    bots::ObjectiveZone zone(const Cod2ObjectiveBox& box) {
        return bots::ObjectiveZone{
            box.first, box.second,
            nav::box_entry_point(nav_.box_entry_cache, nav_.nav_graph.get(), box.first, box.second)};
    }
    // The rows of bots on a playing team, each with its team and its place
    // among the earlier rows of that team.
    template <typename Fn>
    void each_player(Fn&& fn) {
        // Counts rows per team, index 0 for team 1 and index 1 for team 2. Rows of teams 1, 2, 1
        // get places 0, 0, 1; a row of any other team is passed over and uses up no place.
        std::array<std::uint64_t, 2> seen{};
        for (bots::BotViewRow& row : rows_) {
            const std::int32_t team = bots::team_in(team_table_, row.slot);
            if (team != 1 && team != 2) continue;
            fn(row, team, seen[static_cast<std::size_t>(team - 1)]++);
        }
    }
    // Counts the whole team table, not just the bots' rows, so a bot with a human teammate is not
    // alone on its team.
    std::size_t team_size(std::int32_t team) const {
        return static_cast<std::size_t>(std::count(team_table_.begin(), team_table_.end(), team));
    }

  private:
    std::span<const std::int32_t> team_table_;
    std::span<bots::BotViewRow> rows_;
    nav::BotNavState& nav_;
};

// None when the flags do not belong one to the bot's team and one to the
// other (both flags of one team).
std::optional<bots::CtfObjectiveView> ctf_view(
    ObjectiveDealer& dealer, const Cod2CtfFlags& flags, std::uint64_t slot, std::int32_t team,
    const std::function<std::optional<math::Vec3>(std::uint64_t)>& client_origin) {
    const bool first_own = flags[0].team == team;
    // Equal answers mean both flags or neither belong to the team. For team 1, flag teams 1 and 2
    // pass, while 2 and 2 compare false with false and give no view.
    if (first_own == (flags[1].team == team)) return std::nullopt;
    const Cod2FlagRecord& own = first_own ? flags[0] : flags[1];
    const Cod2FlagRecord& enemy = first_own ? flags[1] : flags[0];
    // Each flag is brought to the other flag's home.
    const auto side = [&](const Cod2FlagRecord& flag) {
        // Zones are made for all three boxes whatever the flag's state, so a default box is turned
        // into a zone too. Use the home and dropped zones only when the boolean beside them is
        // true.
        return bots::CtfFlagSide{flag.carried ? std::optional(flag.carrier) : std::nullopt,
                                 flag.at_home,
                                 dealer.zone(flag.home),
                                 flag.dropped,
                                 dealer.zone(flag.dropped_box),
                                 dealer.zone(flag.enemy_home)};
    };
    const bots::CtfFlagSide own_side = side(own);
    const bots::CtfFlagSide enemy_side = side(enemy);
    return bots::ctf_objective_view(own_side, enemy_side, slot, dealer.team_size(team) == 1, client_origin);
}

void deal_sd(ObjectiveDealer& dealer, const Cod2SdState& sd, std::span<bots::BotViewRow> rows,
             std::span<const std::int32_t> team_table) {
    const std::int32_t attackers = side_code(sd.attackers);
    const std::int32_t defenders = side_code(sd.defenders);
    std::vector<bots::ObjectiveZone> zones;
    // The zones are resolved once, ahead of the rows, and each bot then gets a copy of the list in
    // its sorted order.
    for (const Cod2ObjectiveBox& box : sd.bomb_zones) zones.push_back(dealer.zone(box));
    std::optional<bots::PlantedBomb> planted;
    if (sd.planted) {
        // The second point is the middle of the trigger's box, which can differ from the bomb's
        // origin: corners at 10 and 30 on an axis give 20.
        const Cod2ObjectiveBox& b = sd.bomb_box;
        planted = bots::PlantedBomb{sd.bomb_origin,
                                    {(b.first[0] + b.second[0]) * 0.5f, (b.first[1] + b.second[1]) * 0.5f,
                                     (b.first[2] + b.second[2]) * 0.5f}};
    }
    // The defuser of each side: its live bot nearest the bomb, the lower
    // slot on equal distances.
    std::array<std::optional<std::pair<float, std::uint64_t>>, 2> defuser;
    // Squared distances rank the bots just as real ones would. The strict comparison keeps the
    // earlier row on a tie, so the lower slot wins only while the rows are in ascending slot
    // order. Dead bots are left out, and a side with no live bot has no defuser.
    if (planted) {
        for (const bots::BotViewRow& row : rows) {
            const std::int32_t team = bots::team_in(team_table, row.slot);
            if ((team != 1 && team != 2) || !row.view.self.alive_playing) continue;
            const float d = bots::squared_distance(row.view.self.origin, planted->bomb_origin);
            auto& best = defuser[static_cast<std::size_t>(team - 1)];
            if (!best || d < best->first) best = std::pair(d, row.slot);
        }
    }
    dealer.each_player([&](bots::BotViewRow& row, std::int32_t team, std::uint64_t place) {
        // Needed when the scripts gave no usable name for a side: a bot whose team is neither the
        // attackers nor the defenders keeps its row unchanged.
        if (team != attackers && team != defenders) return;
        bots::SdObjectiveView v;
        v.tag = bots::SD_INPUTS;
        v.bomb_zones = zones;
        v.planted = planted;
        v.spread = place;
        v.defender = team != attackers;
        const auto& best = defuser[static_cast<std::size_t>(team - 1)];
        v.defuser = best && best->second == row.slot;
        // The CoD2 gametype holds a planting or defusing player the way the
        // CoD1 one does, linked where it stands until the use ends; every
        // attacker may plant, and the gametype keeps its plant time to
        // itself. No host moves a bot's spread index off 0.
        row.view.objective_act.action_running = bots::sd_action_running(row.view, v);
        // The final argument is true for attackers at any time, but for defenders only once a bomb
        // is planted.
        bots::fill_sd_action_zone(row.view.objective_act, v, 0, bots::DEFAULT_USE_TICKS,
                                  team == attackers || v.planted.has_value());
        // This has to come last, because the move gives away the contents of `v`, which both steps
        // above still read.
        row.view.sd_objective = std::move(v);
    });
}

}  // namespace

// Exactly one branch runs, chosen by what the variant holds. With no objectives, no row is
// touched, and the same goes for bots outside teams 1 and 2.
void deal_objectives_cod2(const Cod2ObjectiveState& objectives, std::span<const std::int32_t> team_table,
                          std::span<bots::BotViewRow> rows, nav::BotNavState& nav,
                          const std::function<std::optional<math::Vec3>(std::uint64_t)>& client_origin) {
    ObjectiveDealer dealer(team_table, rows, nav);
    if (const auto* flags = std::get_if<Cod2CtfFlags>(&objectives)) {
        dealer.each_player([&](bots::BotViewRow& row, std::int32_t team, std::uint64_t place) {
            // Built anew for each bot, since the view depends on its slot and team. When there is
            // none, the row keeps the objective it had.
            std::optional<bots::CtfObjectiveView> v = ctf_view(dealer, *flags, row.slot, team, client_origin);
            if (!v) return;
            v->spread = place;
            row.view.gametype_objective = bots::CtfViewBox(std::move(*v));
        });
    } else if (const auto* radios = std::get_if<Cod2HqRadios>(&objectives)) {
        dealer.each_player([&](bots::BotViewRow& row, std::int32_t team, std::uint64_t place) {
            // The cast loses nothing, because `each_player` hands out only teams 1 and 2. Bots of
            // one team get the same radio view and differ in `spread`.
            bots::HqObjectiveView v = bots::hq_objective_view(*radios, static_cast<std::uint32_t>(team));
            v.spread = place;
            row.view.gametype_objective = std::move(v);
        });
    } else if (const auto* sd = std::get_if<Cod2SdState>(&objectives)) {
        deal_sd(dealer, *sd, rows, team_table);
    }
}

void deal_objective_spots_cod2(std::span<bots::BotViewRow> rows,
                               const std::map<std::uint64_t, bots::BotRecord>& records) {
    bots::fill_objective_spots(rows, records);
}

// Uses neither the bots' rows nor the navigation graph, so it can run without a deal. It carries
// plain boxes where the deal makes zones with entry points.
bots::Cod2ObjectiveState team_goal_objectives_cod2(const Cod2ObjectiveState& objectives) {
    const auto nav_box = [](const Cod2ObjectiveBox& box) { return nav::NavBox{box.first, box.second}; };
    if (const auto* flags = std::get_if<Cod2CtfFlags>(&objectives)) {
        bots::ObjectiveListState list;
        // The sub kind tells the two list forms apart: 0 for flags here, 2 for the radios below.
        list.sub_kind = 0;
        for (const Cod2FlagRecord& flag : *flags) {
            bots::ObjectiveRecord record;
            if (flag.carried) record.holder = bots::ObjectiveHolder{1, flag.carrier};
            // The main box is the place this flag is to be brought to, not where it stands. Its
            // own home and its drop spot follow as optional boxes, each present only in that
            // state.
            record.main = nav_box(flag.enemy_home);
            record.first = bots::OptionalGoalBox{flag.at_home, flag.at_home ? nav_box(flag.home) : nav::NavBox{}};
            record.second =
                bots::OptionalGoalBox{flag.dropped, flag.dropped ? nav_box(flag.dropped_box) : nav::NavBox{}};
            record.team = static_cast<std::uint32_t>(flag.team);
            list.objectives.push_back(record);
        }
        return list;
    }
    if (const auto* radios = std::get_if<Cod2HqRadios>(&objectives)) {
        bots::ObjectiveListState list;
        list.sub_kind = 2;
        // Only the first radio becomes the point; with an empty list the point stays unset.
        if (!radios->empty()) {
            const bots::Radio& radio = radios->front();
            list.point = bots::ObjectivePoint{radio.origin, radio.team, radio.radius};
        }
        return list;
    }
    if (const auto* sd = std::get_if<Cod2SdState>(&objectives)) {
        bots::TeamObjectivesState teams;
        teams.first_team = sd->attackers;
        teams.second_team = sd->defenders;
        for (const Cod2ObjectiveBox& box : sd->bomb_zones) teams.boxes.push_back(nav_box(box));
        // The area exists only while the bomb is planted, so its presence is what tells the two
        // phases apart.
        if (sd->planted) teams.area = bots::ObjectiveArea{sd->bomb_origin, nav_box(sd->bomb_box)};
        return teams;
    }
    return std::monostate{};
}

// The hook tables are refreshed before the check for a level, so a call without one still updates
// the time and game type and leaves no turrets behind from an earlier call.
Cod2ObjectiveState read_gametype_cod2(bots::cod2::Cod2BotHostState& state, const Cod2GametypeGame& game) {
    // Without cvars, or without this one, the name is empty and matches no game type. The
    // comparisons are exact and mind the case of letters.
    const Cvar* cvar = game.cvars != nullptr ? cvar_find(*game.cvars, "g_gametype") : nullptr;
    const std::string_view gametype = cvar != nullptr ? std::string_view(cvar->value) : std::string_view();
    bots::cod2::Cod2HookTables& tables = state.hooks;
    tables.level_time = game.level_time;
    tables.gametype_is_dm = gametype == "dm";
    tables.turrets.clear();
    if (!game.level) return std::monostate{};
    const game::cod2::Cod2GameView& view = *game.level;
    // Limits the search for live entities to the client slots, so a flag's carrier is a client
    // number.
    const auto client_count = static_cast<std::uint32_t>(view.records.size());
    Cod2ObjectiveState objectives;
    if (gametype == "ctf") {
        const std::vector<game::script::LiveEntityRef> live =
            game::script::collect_live_entity_refs(view.state(), 0, client_count);
        // If the flags cannot be read, the objectives stay empty, which also lets the turret step
        // below run for a "ctf" level.
        if (std::optional<Cod2CtfFlags> flags = ctf_state_cod2(view.level, live)) objectives = *flags;
    } else if (gametype == "sd") {
        objectives = sd_state_cod2(view.level);
    } else if (gametype == "hq") {
        bots::GametypeObjectives found = bots::bot_find_entities(view.level, "hq", client_count);
        // A headquarters level without radios counts as having no objectives, so the list passed
        // on from here has at least one radio.
        if (auto* hq = std::get_if<bots::Headquarters>(&found); hq != nullptr && !hq->radios.empty())
            objectives = std::move(hq->radios);
    }
    // Turrets are listed only when no objective was found, as in "dm". An "sd" level always yields
    // a state, even an empty one, so it never gets turrets here.
    if (std::holds_alternative<std::monostate>(objectives) && state.turrets_enabled)
        tables.turrets = level_bot_turrets_cod2(view);
    return objectives;
}

}  // namespace brov::bots::cod2
