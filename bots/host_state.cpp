/*
 * Runs the bot administration that games share, reaching each game only through its BotGameSide:
 * adding, removing and balancing bots and applying changed settings. Console requests and the
 * periodic upkeep meet in BotAdminState, which holds the records, the manual count, pinned slots
 * and skill levels. An addbot without a team only raises the manual count and queues skills, and
 * bot_upkeep_shared later does the adding; one with a team adds at once. The state may not exist
 * yet, so code that needs it calls ensure_state before dereferencing admin().
 */
#include "bots/host_state.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "bots/menus.h"
#include "bots/names.h"
#include "bots/upkeep.h"

namespace brov::bots {

namespace {

constexpr std::string_view ENGINE_BOTS_TARGET = "brov_server::engine::bots";

std::size_t bot_count(BotGameSide& side) {
    const BotAdminState* admin = side.admin();
    return admin != nullptr ? admin->records.size() : 0;
}

// The shared removal over a game side, its texts gathered in `out`.
class SideConsole final : public BotConsole {
  public:
    // Holds references only, so the side, the state and the text must outlive the console;
    // removebot_shared builds one for a single remove_bots call.
    SideConsole(BotGameSide& side, BotAdminState& admin, std::string& out) : side_(side), admin_(admin), out_(out) {}
    std::vector<BotRow> bot_rows() override { return side_.rows(); }
    BotManager& manager() override { return admin_; }
    BotSettings settings() override { return side_.settings(); }
    void drop_bot(std::uint64_t slot) override { side_.kick(static_cast<std::size_t>(slot)); }
    void output(std::string_view text) override { out_ += text; }

  private:
    BotGameSide& side_;
    BotAdminState& admin_;
    std::string& out_;
};

}  // namespace

std::vector<std::string> copy_command_ring(const engine::ReliableCommandRing& ring, std::int32_t first,
                                           std::int32_t last) {
    std::vector<std::string> out;
    if (ring.size() <= 0) return out;
    // Both ends are included, so 5 to 7 copies three texts and a first above last copies none. The
    // 64-bit counter lets the loop end even when last is the largest 32-bit value.
    for (std::int64_t k = first; k <= last; ++k) out.push_back(ring.text(static_cast<std::int32_t>(k)));
    return out;
}

// Shoot and skill reach the records only when the setting differs from the one last applied, so a
// value set on a single bot survives calls with unchanged settings. The first call just notes the
// settings. Retreat is different: while it is off, every call drops the plans.
void apply_bot_settings(BotAdminState& admin, bool& settings_applied, bool& new_bot_shoot,
                        const BotSettings& settings) {
    for (auto& [slot, record] : admin.records) {
        if (!settings.retreat) record.retreat_plan.reset();
    }
    if (settings_applied) {
        if (settings.shoot != admin.applied_shoot) {
            for (auto& [slot, record] : admin.records) record.shoot = settings.shoot ? 1 : 0;
            new_bot_shoot = settings.shoot;
        }
        if (settings.skill != admin.applied_skill) {
            for (auto& [slot, record] : admin.records) {
                // Bots added with a level of their own keep it when the general skill changes.
                if (!admin.explicit_skills.contains(slot)) record.skill = skill_preset(settings.skill);
            }
        }
    }
    settings_applied = true;
    admin.applied_shoot = settings.shoot;
    admin.applied_skill = settings.skill;
}

// A missing or unreadable team counts as auto, and a missing session as not in play. A bot that
// has not joined yet is listed under the team it asked for: session "spectator" with a request for
// axis gives an axis row that is not in play.
void settle_bot_row(BotRow& row, const BotRecord* record, const std::optional<std::string>& team,
                    const std::optional<std::string>& session) {
    const std::optional<std::uint8_t> parsed = team ? parse_bot_team(*team) : std::nullopt;
    row.team = parsed && *parsed != BOT_TEAM_AUTO ? *parsed : BOT_TEAM_AUTO;
    row.in_play = session && *session != "spectator" && *session != "dead";
    const bool dead_or_playing = session && (*session == "dead" || *session == "playing");
    if (row.team == BOT_TEAM_AUTO && row.bot && record != nullptr && !dead_or_playing) {
        if (const std::optional<std::uint8_t> asked = parse_bot_team(record->requested_team)) row.team = *asked;
    }
}

BotRecord new_bot_record(std::string requested_team, bool shoot, std::uint32_t seed,
                         std::span<const NationWeapons> weapons) {
    BotRecord record;
    record.requested_team = std::move(requested_team);
    record.shoot = shoot;
    record.retreat = 1;
    record.bot_weapon_table = weapons;
    record.skill = skill_preset(1);
    // The low bit is forced on because a xorshift generator started at zero stays at zero. Seed 0
    // thus becomes 1, and seeds 6 and 7 give the same sequence.
    record.rng = std::uint64_t{seed} | 1;
    return record;
}

// Returns the slot, or none when no public slot is free, in which case nothing has been changed.
// The name may use up random draws before the seed is drawn, so moving these steps changes the
// bots a given random sequence produces.
std::optional<std::size_t> add_bot_shared(BotGameSide& side, std::uint8_t team, std::optional<std::uint8_t> level,
                                          bool shoot_if_new, std::span<const NationWeapons> weapons) {
    const std::optional<std::size_t> found = side.free_public_slot();
    if (!found) {
        log::warn(ENGINE_BOTS_TARGET, "{}: no free slot for a bot", side.game_word());
        return std::nullopt;
    }
    const std::size_t slot = *found;
    std::string name;
    if (side.cvar_text("br_bot_names") == "0") {
        // Numbered by how many bots exist, not by slot: with three records the next is bot3.
        name = fmt::format("bot{}", bot_count(side));
    } else {
        const BotAdminState* admin = side.admin();
        const std::vector<std::string> in_use =
            admin != nullptr ? collect_bot_names(admin->records) : std::vector<std::string>{};
        // The check for 0 keeps the remainder from dividing by zero.
        name = pick_bot_name(in_use, [&](std::uint64_t n) { return n == 0 ? 0 : side.random_draw() % n; });
    }
    const std::string_view word = team_word(team, side.dm());
    side.connect(slot, fmt::format("\\name\\{}\\rate\\25000\\snaps\\20", name));
    const std::uint32_t seed = side.random_draw();
    // A given level wins over the cvar. The clamp comes before the narrowing to 8 bits, so 300
    // becomes 3 instead of wrapping to 44.
    const std::uint8_t skill =
        level.value_or(static_cast<std::uint8_t>(std::clamp(parse_int_lenient(side.cvar_text("br_bot_skill")), 0, 3)));
    // Has to precede the dereference below, as the first bot may be added before a state exists.
    side.ensure_state(shoot_if_new);
    BotAdminState& admin = *side.admin();
    BotRecord record = new_bot_record(std::string(word), side.new_bot_shoot(), seed, weapons);
    record.name = name;
    record.skill = skill_preset(skill);
    side.insert(slot, std::move(record));
    // Only an asked-for level is noted; a bot on the cvar's skill stays open to later changes in
    // apply_bot_settings.
    if (level) admin.explicit_skills[slot] = *level;
    log::info(ENGINE_BOTS_TARGET, "{}: bot {} in slot {}", side.game_word(), name, slot);
    return slot;
}

std::vector<std::size_t> add_bots_at_start_shared(BotGameSide& side, std::uint32_t count, bool shoot,
                                                  std::span<const NationWeapons> weapons) {
    std::vector<std::size_t> added;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The count is taken anew for each bot, so teams alternate from what is already there:
        // from none it goes allies, axis, allies; from one it starts with axis.
        const std::uint8_t team = side.dm() ? BOT_TEAM_AUTO : (bot_count(side) % 2 == 0 ? BOT_TEAM_ALLIES : BOT_TEAM_AXIS);
        const std::optional<std::size_t> slot = add_bot_shared(side, team, std::nullopt, shoot, weapons);
        if (!slot) break;
        added.push_back(*slot);
    }
    // The state can still be null here, for instance with a count of 0. The manual count is only
    // ever raised, to cover at least the bots that now exist.
    if (BotAdminState* admin = side.admin()) admin->manual_count = std::max<std::uint64_t>(admin->manual_count, admin->records.size());
    return added;
}

void addbot_shared(BotGameSide& side, std::span<const std::string> words, std::span<const NationWeapons> weapons,
                   std::string& out) {
    const std::optional<AddBotRequest> request = parse_addbot_words(std::vector<std::string>(words.begin(), words.end()));
    if (!request) {
        out += "usage: addbot [allies|axis|auto] [count] [skill 0-3]\n";
        return;
    }
    if (!side.level_running()) {
        out += "addbot: no level is running\n";
        return;
    }
    const std::uint64_t wanted = std::min<std::uint64_t>(request->count, side.capacity());
    if (wanted == 0) {
        out += "addbot: no free public slot\n";
        return;
    }
    side.ensure_state(side.settings().shoot);
    BotAdminState& admin = *side.admin();
    if (request->team == BOT_TEAM_AUTO) {
        // One entry per wanted bot, taken from the front by the upkeep as it adds them.
        if (request->skill) admin.pending_skills.insert(admin.pending_skills.end(), wanted, *request->skill);
        // These bots have no records yet, so they go on top of the larger figure: manual 2,
        // records 3 and 2 wanted give 5.
        admin.manual_count = std::max<std::uint64_t>(admin.manual_count, admin.records.size()) + wanted;
        admin.pending_additions = true;
        out += fmt::format("adding {} bot(s)\n", wanted);
        return;
    }
    std::uint64_t added = 0;
    // Stops at the first failure; the message and the manual count then use the number really
    // added.
    while (added < wanted) {
        const std::optional<std::size_t> slot = add_bot_shared(side, request->team, request->skill, true, weapons);
        if (!slot) break;
        admin.pinned.insert(*slot);
        ++added;
    }
    // Here the records already include the new bots, so the addition sits inside the maximum:
    // manual 0 and 3 records before, 2 added, gives max(2, 5) = 5.
    admin.manual_count = std::max<std::uint64_t>(admin.manual_count + added, admin.records.size());
    out += fmt::format("added {} bot(s) to {}\n", added, request->team == BOT_TEAM_AXIS ? "axis" : "allies");
}

// Does nothing without a running level, and creates no state while minplayers is 0. The plan is
// made from one snapshot of the rows, taken after the settings are applied, and its actions then
// run in order.
void bot_upkeep_shared(BotGameSide& side, std::span<const NationWeapons> weapons) {
    if (!side.level_running()) return;
    if (side.admin() == nullptr) {
        const BotSettings settings = side.settings();
        if (settings.minplayers == 0) return;
        side.ensure_state(settings.shoot);
    }
    BotAdminState& admin = *side.admin();
    const std::int32_t now = side.level_time();
    if (!bot_upkeep_due(admin, now)) return;
    admin.upkeep_ran = true;
    admin.last_upkeep = now;
    admin.pending_additions = false;

    const BotSettings settings = side.settings();
    side.apply(settings);
    const std::vector<BotRow> rows = side.rows();
    const std::uint64_t target = upkeep_target(static_cast<std::uint64_t>(settings.minplayers), humans_on_teams(rows),
                                               admin.manual_count, side.capacity());
    for (const UpkeepAction& action : plan_bot_upkeep(rows, target, !side.dm(), settings.autobalance)) {
        if (action.kind == UpkeepAction::Kind::Add) {
            std::optional<std::uint8_t> level;
            if (!admin.pending_skills.empty()) {
                level = admin.pending_skills.front();
                admin.pending_skills.pop_front();
            }
            // A failed add ends the whole pass, including kicks and team switches still ahead in
            // the plan.
            if (!add_bot_shared(side, action.team, level, settings.shoot, weapons)) break;
        } else if (action.kind == UpkeepAction::Kind::Kick) {
            // Both entries are keyed by slot, so they go with the bot; otherwise the next bot in
            // that slot would inherit them.
            admin.pinned.erase(action.slot);
            admin.explicit_skills.erase(action.slot);
            side.kick(static_cast<std::size_t>(action.slot));
        } else {
            side.switch_team(static_cast<std::size_t>(action.slot), action.team);
        }
    }
    // Levels left over are dropped so that they cannot land on bots a later upkeep adds by itself.
    admin.pending_skills.clear();
}

void removebot_shared(BotGameSide& side, std::optional<std::string_view> text, std::string& out) {
    BotAdminState* admin = side.admin();
    if (admin == nullptr) {
        // Without a state there is no bot to remove; the lookup still
        // answers a name and the top-up note still shows.
        BotAdminState none;
        SideConsole console(side, none, out);
        remove_bots(console, text);
        return;
    }
    SideConsole console(side, *admin, out);
    remove_bots(console, text);
}

}  // namespace brov::bots
