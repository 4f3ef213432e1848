/*
 * Types console lines into a CoD4 host and compares the replies, the calls made and the state left
 * behind for the bot words. `RecordingBotAdmin` logs requests and fills client slots of the host,
 * so a typed line can be followed to its effect; `RowsBotAdmin` returns prepared rows, which
 * leaves only the text layout of `listbots` under test. `BotConsoleRig` ties a host to the
 * recording administration. A level must run before `addbot` gets past its first check, and the
 * recorded state exists only once an `addbot` has passed all its checks.
 */
#include "hosts/cod4/console_bots.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cvars.h"
#include "game/cod4/script_load_testing.h"
#include "hosts/cod4/console_testing.h"

namespace brov::hosts::cod4 {
namespace {

using testing::connect_client_cod4;
using testing::console_host_cod4;
using testing::run_console_cod4;

// A bot administration that notes what it is asked and takes the first
// free slot at or above "sv_privateClients" for each bot it adds.
class RecordingBotAdmin final : public BotAdminCod4 {
  public:
    std::optional<bots::BotManager> manager;
    // Requests in the order they came. Tests compare the whole list, so an unexpected extra call
    // fails them as well as a missing one.
    std::vector<std::string> calls;
    // How many more additions may succeed. The maximum stands for no limit; a test sets 0 to make
    // the next addition fail.
    std::size_t additions_left = std::numeric_limits<std::size_t>::max();
    std::map<std::size_t, std::uint8_t> teams;
    std::map<std::size_t, std::uint8_t> skills;

    bots::BotManager* state() override { return manager ? &*manager : nullptr; }
    const bots::BotManager* state() const override { return manager ? &*manager : nullptr; }
    void create_state(const bots::BotSettings& settings) override {
        calls.push_back(fmt::format("create skill {}", settings.skill));
        manager.emplace();
    }
    std::optional<std::size_t> add_bot(Cod4Host& host, std::uint8_t team, const bots::BotSettings&,
                                       std::optional<std::uint8_t> skill) override {
        // Logged before the failure check below, so a refused addition still shows in `calls`. A
        // "-" marks a request without a skill.
        calls.push_back(fmt::format("add {} {}", team, skill ? std::to_string(*skill) : "-"));
        if (additions_left == 0) return std::nullopt;
        --additions_left;
        const auto first =
            static_cast<std::size_t>(parse_int_lenient(engine::cvar_string_or(host.cvars_in_use(), "sv_privateClients", "0")));
        for (std::size_t slot = first; slot < host.engine.clients.size(); ++slot) {
            if (host.engine.clients[slot].in_use) continue;
            // The slot becomes a connected client of the host itself, so the next addition skips
            // it and `list_bots` finds it.
            connect_client_cod4(host, slot, engine::ConnState::Active);
            host.engine.clients[slot].bot = true;
            // Needs the state: `create_state` must have run first, because `manager` is empty
            // until then.
            manager->records[slot].name = fmt::format("[BOT] {}", slot);
            teams[slot] = team;
            if (skill) skills[slot] = *skill;
            return slot;
        }
        return std::nullopt;
    }
    std::vector<bots::BotRow> list_bots(const Cod4Host& host) const override {
        std::vector<bots::BotRow> rows;
        for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
            if (!host.engine.clients[slot].in_use) continue;
            bots::BotRow row;
            row.slot = slot;
            // Makes the expected score follow from the slot, with both signs in use: slot 1 gives
            // -5, slot 2 gives 5 and slot 3 gives 15.
            row.score = static_cast<std::int32_t>(slot) * 10 - 15;
            const auto team = teams.find(slot);
            // A client connected directly by a test has no noted team and reads as auto unless the
            // test enters one in `teams`.
            row.team = team != teams.end() ? team->second : bots::BOT_TEAM_AUTO;
            row.bot = host.engine.clients[slot].bot;
            row.pinned = manager && manager->pinned.contains(slot);
            rows.push_back(row);
        }
        return rows;
    }
    void removebot(Cod4Host&, std::optional<std::string_view> text, engine::ConsoleCapture&) override {
        calls.push_back(fmt::format("remove {}", text ? *text : "<none>"));
    }
    bool bot_skill_matches(std::size_t slot, std::uint8_t level) const override {
        const auto skill = skills.find(slot);
        // Plain equality replaces the comparison of tunings. A noted skill above 3 therefore
        // matches no preset, which is how a test gets a bot without a level.
        return skill != skills.end() && skill->second == level;
    }
};

// The host owns the administration through `bot_admin`; `admin` only borrows it and is valid until
// that pointer is reset or replaced.
struct BotConsoleRig {
    Cod4Host host = console_host_cod4();
    RecordingBotAdmin* admin = nullptr;
    game::cod4::testing::Cod4Level fixture;

    BotConsoleRig() {
        auto made = std::make_unique<RecordingBotAdmin>();
        admin = made.get();
        host.bot_admin = std::move(made);
    }
    void start_level() {
        fixture.load();
        // The level is moved out of the fixture, so from here on it must be reached through
        // `host.running_level`.
        host.running_level = std::make_unique<game::script::Level>(std::move(*fixture.level));
    }
    void set(std::string_view name, std::string_view value) { engine::set_cvar(host.cvars_in_use(), name, value); }
    // Only valid after an `addbot` has made the state; before that the optional is empty and must
    // not be dereferenced.
    bots::BotManager& state() { return *admin->manager; }
};

TEST(Cod4ConsoleBots, AddbotChecksItsWordsTheLevelAndTheFreeSlotsFirst) {
    BotConsoleRig rig;
    constexpr std::string_view USAGE = "usage: addbot [allies|axis|auto] [count] [skill 0-3]\n";
    // No level has been started yet, and that is reported before anything else happens.
    EXPECT_EQ(run_console_cod4(rig.host, "addbot"), "addbot: no level is running\n");
    rig.start_level();
    // Each line breaks a different word rule: 300 does not fit the 8-bit skill, "skill" lacks its
    // number, a count may be neither negative nor a bare sign, and "red" is no team.
    for (const char* line : {"addbot skill 300", "addbot skill", "addbot -1", "addbot +", "addbot red",
                             "addbot skill x1"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(run_console_cod4(rig.host, line), USAGE);
    }
    // A count of 0 is well formed, so it gets past the usage check and ends at the slot check
    // instead.
    EXPECT_EQ(run_console_cod4(rig.host, "addbot 0"), "addbot: no free public slot\n");
    // None of the refused lines may have made the state or reached the administration.
    EXPECT_FALSE(rig.admin->manager.has_value());
    EXPECT_TRUE(rig.admin->calls.empty());
}

TEST(Cod4ConsoleBots, AddbotOnAutoLeavesTheBotsToTheUpkeep) {
    BotConsoleRig rig;
    rig.start_level();
    rig.set("br_bot_skill", "2");
    EXPECT_EQ(run_console_cod4(rig.host, "addbot"), "adding 1 bot(s)\n");
    EXPECT_TRUE(rig.state().pending_additions);
    EXPECT_EQ(rig.state().manual_count, 1u);
    // Without a skill word nothing is queued; the 2 from `br_bot_skill` only shows up in the
    // settings passed to `create_state`.
    EXPECT_TRUE(rig.state().pending_skills.empty());
    EXPECT_EQ(run_console_cod4(rig.host, "addbot skill 7"), "adding 1 bot(s)\n");
    // A skill above 3 that still fits 8 bits is lowered to 3, unlike 300, which is a usage error.
    EXPECT_EQ(rig.state().pending_skills, (std::deque<std::uint8_t>{3}));
    EXPECT_EQ(run_console_cod4(rig.host, "addbot autoassign skill 1 +2"), "adding 2 bot(s)\n");
    // The queue gets one entry per requested bot, behind those already waiting: the 3 from before,
    // then 1 twice for the count of 2. The count may follow the skill and carry a plus sign.
    EXPECT_EQ(rig.state().pending_skills, (std::deque<std::uint8_t>{3, 1, 1}));
    // The manual count adds up over the commands: 1 + 1 + 2.
    EXPECT_EQ(rig.state().manual_count, 4u);
    // A count past the free public slots is capped.
    EXPECT_EQ(run_console_cod4(rig.host, "addbot 50"), "adding 8 bot(s)\n");
    // One creation for four commands, and no "add" entry, since auto requests never call `add_bot`
    // themselves.
    EXPECT_EQ(rig.admin->calls, (std::vector<std::string>{"create skill 2"}));
}

TEST(Cod4ConsoleBots, AddbotToATeamAddsAtOnceInPublicSlotsOnly) {
    BotConsoleRig rig;
    rig.start_level();
    rig.set("sv_privateClients", "2");
    // Slots 0 and 1 are private and 2 to 5 are taken here, which leaves 6 and 7 for the three bots
    // asked for.
    for (std::size_t slot : {2u, 3u, 4u, 5u}) connect_client_cod4(rig.host, slot, engine::ConnState::Active);
    EXPECT_EQ(run_console_cod4(rig.host, "addbot axis 3"), "added 2 bot(s) to axis\n");
    EXPECT_EQ(rig.state().pinned, (std::set<std::uint64_t>{6, 7}));
    EXPECT_FALSE(rig.host.engine.clients[0].in_use);
    EXPECT_FALSE(rig.host.engine.clients[1].in_use);
    // Counts the bots really added, 2, and not the 3 requested.
    EXPECT_EQ(rig.state().manual_count, 2u);
    EXPECT_FALSE(rig.state().pending_additions);

    // The two bots count as free for a new request; the first failure stops it.
    rig.admin->additions_left = 0;
    EXPECT_EQ(run_console_cod4(rig.host, "addbot allies skill 1"), "added 0 bot(s) to allies\n");
    // The third axis bot was never asked for because the count had been cut to the two free slots.
    // The failed allies request is logged once.
    EXPECT_EQ(rig.admin->calls, (std::vector<std::string>{"create skill 0", "add 1 -", "add 1 -", "add 0 1"}));
}

TEST(Cod4ConsoleBots, ListbotsShowsTheBotRowsAndTheSettings) {
    BotConsoleRig rig;
    // Writes to whichever cvars `cvars_in_use()` gives at the time of the call, so it is called
    // again after the level starts.
    auto settings = [&](std::string_view retreat) {
        rig.set("br_bot_minplayers", "4");
        rig.set("br_bot_autobalance", "0");
        rig.set("br_bot_shoot", "1");
        rig.set("br_bot_skill", "3");
        rig.set("br_bot_retreat", retreat);
    };
    settings("0");
    // With neither state nor clients the header and the summary still appear, and the manual count
    // reads 0.
    EXPECT_EQ(run_console_cod4(rig.host, "listbots"),
              "num team    score pinned skill name\n"
              "0 bot(s), 0 human player(s); manual 0, br_bot_minplayers 4, br_bot_autobalance 0, br_bot_shoot 1, "
              "br_bot_skill 3, br_bot_retreat 0\n");
    rig.start_level();
    settings("1");
    connect_client_cod4(rig.host, 0, engine::ConnState::Active);
    connect_client_cod4(rig.host, 1, engine::ConnState::Active);
    // Slot 1 becomes a human on a team while slot 0 stays on auto; only the former counts as a
    // human player in the summary.
    rig.admin->teams[1] = bots::BOT_TEAM_ALLIES;
    EXPECT_EQ(run_console_cod4(rig.host, "addbot axis skill 2"), "added 1 bot(s) to axis\n");
    EXPECT_EQ(run_console_cod4(rig.host, "addbot allies"), "added 1 bot(s) to allies\n");
    // Changes slot 3 behind the console's back so that its row shows the other texts: "no" for the
    // pin and "-" for the skill, as 9 equals no preset.
    rig.state().pinned.erase(3);
    rig.admin->skills[3] = 9;
    EXPECT_EQ(run_console_cod4(rig.host, "listbots"),
              "num team    score pinned skill name\n"
              "  2 axis        5 yes    2     [BOT] 2\n"
              "  3 allies     15 no     -     [BOT] 3\n"
              "2 bot(s), 1 human player(s); manual 2, br_bot_minplayers 4, br_bot_autobalance 0, br_bot_shoot 1, "
              "br_bot_skill 3, br_bot_retreat 1\n");
    EXPECT_EQ(bot_skill_level_cod4(rig.host, 2), 2);
    EXPECT_EQ(bot_skill_level_cod4(rig.host, 3), std::nullopt);
    // Slot 0 holds a human, so there is no skill level to find for it.
    EXPECT_EQ(bot_skill_level_cod4(rig.host, 0), std::nullopt);
}

// Hands listbots the rows it is given, with a skill for some slots.
class RowsBotAdmin final : public BotAdminCod4 {
  public:
    // Built in place so that the state exists from the start, without any `addbot`.
    std::optional<bots::BotManager> manager{std::in_place};
    std::vector<bots::BotRow> rows;
    std::map<std::size_t, std::uint8_t> skills;

    bots::BotManager* state() override { return &*manager; }
    const bots::BotManager* state() const override { return &*manager; }
    void create_state(const bots::BotSettings&) override {}
    std::optional<std::size_t> add_bot(Cod4Host&, std::uint8_t, const bots::BotSettings&,
                                       std::optional<std::uint8_t>) override {
        return std::nullopt;
    }
    std::vector<bots::BotRow> list_bots(const Cod4Host&) const override { return rows; }
    void removebot(Cod4Host&, std::optional<std::string_view>, engine::ConsoleCapture&) override {}
    bool bot_skill_matches(std::size_t slot, std::uint8_t level) const override {
        const auto skill = skills.find(slot);
        return skill != skills.end() && skill->second == level;
    }
};

TEST(Cod4ConsoleBots, ListbotsRowsReadAsTheirFormatsWriteThem) {
    // The rows are appended field by field; each must read as "{:3} {:<7}
    // {:5} {:<6} {:<5} {}" writes it: signs inside the width, wide numbers
    // never cut, names as they stand.
    Cod4Host host = console_host_cod4();
    auto made = std::make_unique<RowsBotAdmin>();
    // The object stays where it is when the owning pointer moves into the host, so this reference
    // remains good for filling in rows later.
    RowsBotAdmin& admin = *made;
    host.bot_admin = std::move(made);
    struct Row {
        bots::BotRow row;
        std::optional<std::uint8_t> skill;
        std::string name;
    };
    // Picked around the column widths: 99999 fills the five score places exactly, -99999 and the
    // 32-bit limits overflow them, and slot 1234 overflows its three. The last two rows are no
    // bots and must print no line.
    const std::vector<Row> rows = {
        {{0, -15, bots::BOT_TEAM_AXIS, true, true, false}, 2, "[BOT] Ed"},
        {{7, 0, bots::BOT_TEAM_ALLIES, true, false, false}, 0, ""},
        {{63, 99999, bots::BOT_TEAM_AUTO, true, false, false}, std::nullopt, "^1Röd"},
        {{1234, -99999, bots::BOT_TEAM_AUTO, true, true, false}, 3, "wide slot"},
        {{64, std::numeric_limits<std::int32_t>::min(), bots::BOT_TEAM_AXIS, true, false, false}, 1, "min"},
        {{65, std::numeric_limits<std::int32_t>::max(), bots::BOT_TEAM_ALLIES, true, true, false}, std::nullopt, "max"},
        {{2, 5, bots::BOT_TEAM_ALLIES, false, false, false}, std::nullopt, "human"},
        {{3, 5, bots::BOT_TEAM_AUTO, false, false, false}, std::nullopt, "spectator"},
    };
    std::string expected = "num team    score pinned skill name\n";
    for (const Row& r : rows) {
        admin.rows.push_back(r.row);
        if (r.skill) admin.skills[r.row.slot] = *r.skill;
        // Humans are still handed to `listbots`, which has to leave them out itself; they only add
        // nothing to the expected rows.
        if (!r.row.bot) continue;
        admin.manager->records[r.row.slot].name = r.name;
        const std::string_view team = r.row.team == bots::BOT_TEAM_ALLIES ? "allies"
                                      : r.row.team == bots::BOT_TEAM_AXIS ? "axis"
                                                                          : "-";
        expected += fmt::format("{:3} {:<7} {:5} {:<6} ", r.row.slot, team, r.row.score, r.row.pinned ? "yes" : "no");
        expected += r.skill ? fmt::format("{:<5} {}\n", static_cast<unsigned>(*r.skill), r.name)
                            : fmt::format("{:<5} {}\n", "-", r.name);
    }
    // Larger than 32 bits can hold, so a narrowed count would show up in the summary.
    admin.manager->manual_count = 123456789012u;
    engine::set_cvar(host.cvars, "br_bot_minplayers", "2147483647");
    engine::set_cvar(host.cvars, "br_bot_skill", "2");
    engine::set_cvar(host.cvars, "br_bot_autobalance", "0");
    engine::set_cvar(host.cvars, "br_bot_shoot", "1");
    engine::set_cvar(host.cvars, "br_bot_retreat", "1");
    // Eight rows less two non-bots give 6 bots. Of those two, only the one on allies counts as a
    // human player; the one on auto does not.
    expected += "6 bot(s), 1 human player(s); manual 123456789012, br_bot_minplayers 2147483647, "
                "br_bot_autobalance 0, br_bot_shoot 1, br_bot_skill 2, br_bot_retreat 1\n";
    EXPECT_EQ(run_console_cod4(host, "listbots"), expected);
}

TEST(Cod4ConsoleBots, RemovebotAndKickbotHandTheirTextOn) {
    BotConsoleRig rig;
    EXPECT_EQ(run_console_cod4(rig.host, "removebot"), "");
    // The text is rebuilt from the split words, so the three spaces arrive as one.
    EXPECT_EQ(run_console_cod4(rig.host, "kickbot [BOT]   Ed"), "");
    EXPECT_EQ(run_console_cod4(rig.host, "REMOVEBOT all"), "");
    EXPECT_EQ(rig.admin->calls, (std::vector<std::string>{"remove <none>", "remove [BOT] Ed", "remove all"}));
    // From here `rig.admin` dangles, which is why `calls` is compared before the reset.
    rig.host.bot_admin.reset();
    EXPECT_EQ(run_console_cod4(rig.host, "removebot 2"), "");
}

}  // namespace
}  // namespace brov::hosts::cod4
