/*
 * Checks the CoD2 client administration by typing console lines into a test server and comparing
 * the printed text exactly. Most tests place clients in chosen slots, run a line through
 * `run_console`, then look at the slots, the kick bans or the ban text to see what really changed.
 * The ban tests also call `cod2_reject_banned` and read the last outgoing packet to see what a
 * returning player is told. `TeamRules` and `FakeBots` stand in for the level and the bot
 * administration, so that the bot list has teams, scores, records and skills to show.
 */
#include "hosts/cod2/console_admin.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/bans.h"
#include "engine/connect.h"
#include "engine/cvars.h"
#include "hosts/cod2/console.h"
#include "hosts/cod2/console_testing.h"
#include "hosts/cod2/host_testing.h"

namespace brov::hosts::cod2 {
namespace {

using engine::ConnState;
using testing::install_recorder;
using testing::new_server;
using testing::place_client;
using testing::public_ip;
using testing::run_console;

// A kick may free the slot or leave it in the dropped state, so either one counts.
bool kicked(const Cod2Host& host, std::size_t slot) {
    return !host.engine.clients[slot].in_use || host.engine.clients[slot].state == ConnState::Dropped;
}

// Gives the text of the newest outgoing packet, without the four bytes in front of it. The packet
// must have at least those four bytes; with no packet at all the result is empty.
std::string reply_text(const Cod2Host& host) {
    if (host.outgoing.empty()) return {};
    const std::vector<std::uint8_t>& bytes = host.outgoing.back().bytes;
    return std::string(bytes.begin() + 4, bytes.end());
}

// Nobody here is named "all", so the failed lookup prints its line before the kicks. Slot 1 stays
// free to show that gaps are passed over, and slot 3 is a bot to show that bots are kicked too.
TEST(Cod2ConsoleAdmin, KickAllKicksEveryoneWithoutTemporaryBans) {
    for (std::string_view word : {"kick", "onlykick", "tempbanuser"}) {
        SCOPED_TRACE(word);
        Cod2Host host(new_server());
        place_client(host, 0, ConnState::Active, "Ann", public_ip(1));
        place_client(host, 2, ConnState::Primed, "Bob", public_ip(2));
        place_client(host, 3, ConnState::Active, "Bot", public_ip(3));
        host.engine.clients[3].bot = true;
        EXPECT_EQ(run_console(host, fmt::format("{} all", word)),
                  "Player all is not on the server\n0:Ann EXE_PLAYERKICKED\n2:Bob EXE_PLAYERKICKED\n"
                  "3:Bot EXE_PLAYERKICKED\n");
        for (std::size_t slot : {0u, 2u, 3u}) EXPECT_TRUE(kicked(host, slot)) << slot;
        // An entry whose number is 0 holds no ban, so this shows that none of the three words
        // stored one in a mass kick.
        for (const engine::KickBan& ban : host.engine.kick_bans) EXPECT_EQ(ban.number, 0);
    }
}

// The name lookup comes before the special meaning of "all", and it ignores case, so "all" finds
// "All" in slot 1 and Ann stays. The three words then differ only in whether a temporary ban
// follows.
TEST(Cod2ConsoleAdmin, AClientNamedAllIsTheOnlyOneKicked) {
    struct Case {
        std::string_view word;
        bool banned;
    };
    for (const Case& c : {Case{"kick", true}, Case{"tempbanuser", true}, Case{"onlykick", false}}) {
        SCOPED_TRACE(c.word);
        Cod2Host host(new_server());
        place_client(host, 0, ConnState::Active, "Ann", public_ip(1));
        place_client(host, 1, ConnState::Active, "All", public_ip(2));
        const std::string guid = std::to_string(engine::cod2_guid(public_ip(2)));
        // The GUID is computed from the address and not written as a number, so the test does not
        // depend on how it is derived.
        const std::string expected = c.banned ? "1:All EXE_PLAYERKICKED\nAll (guid " + guid + ") was kicked for cheating\n"
                                              : "1:All EXE_PLAYERKICKED\n";
        EXPECT_EQ(run_console(host, fmt::format("{} all", c.word)), expected);
        EXPECT_FALSE(kicked(host, 0));
        EXPECT_TRUE(kicked(host, 1));
        EXPECT_EQ(host.engine.kick_bans[0].number != 0, c.banned);
    }
}

TEST(Cod2ConsoleAdmin, NamesAreFoundByTheirCleanedFormAndTheLowerSlotWins) {
    Cod2Host host(new_server());
    place_client(host, 1, ConnState::Active, "^1Red^7Man", public_ip(1));
    place_client(host, 2, ConnState::Active, "twin", public_ip(2));
    place_client(host, 3, ConnState::Active, "Twin", public_ip(3));
    place_client(host, 4, ConnState::Active, "\xc3\xa9t\xc3\xa9", public_ip(4));
    // Cleaning turns "^1Red^7Man" into "RedMan", which equals "redman" without case, yet the kick
    // line prints the raw name.
    EXPECT_EQ(run_console(host, "onlykick redman"), "1:^1Red^7Man EXE_PLAYERKICKED\n");
    // "TWIN" fits both slot 2 and slot 3; the scan goes upwards and stops at slot 2.
    EXPECT_EQ(run_console(host, "onlykick TWIN"), "2:twin EXE_PLAYERKICKED\n");
    EXPECT_FALSE(kicked(host, 3));
    engine::ConsoleCapture capture;
    // Only ASCII letters are folded. The capital and the small accented letter differ in their
    // second byte (89 against a9), so this lookup fails, while the later one differs only in the
    // ASCII "t" and succeeds.
    EXPECT_EQ(cod2_client_by_name(host, "\xc3\x89t\xc3\x89", capture), std::nullopt);
    EXPECT_EQ(capture.current, "Player \xc3\x89t\xc3\x89 is not on the server\n");
    EXPECT_EQ(cod2_client_by_name(host, "\xc3\xa9T\xc3\xa9", capture), 4u);
}

// Walks through the number lookup's refusals in turn: a character that is no digit, a number out
// of range, a free slot. Wrong word counts stop earlier, at the usage line.
TEST(Cod2ConsoleAdmin, ClientNumbers) {
    Cod2Host host(new_server());
    place_client(host, 0, ConnState::Active, "Zero", public_ip(1));
    struct Case {
        std::string_view line;
        std::string_view printed;
    };
    // The order matters: the last case is the only one that succeeds, since a quoted empty word
    // still counts as a word and names slot 0. Number 8 is just past the last slot, while 5 is
    // within range but free.
    const Case cases[] = {
        {"clientkick 1a", "Bad slot number: 1a\n"},
        {"clientkick -1", "Bad slot number: -1\n"},
        {"clientkick 8", "Bad client slot: 8\n"},
        {"clientkick 99999999999", "Bad client slot: 2147483647\n"},
        {"clientkick 5", "Client 5 is not active\n"},
        {"clientkick", "Usage: clientkick <client number>\n"},
        {"TempBanClient 1 2", "Usage: TempBanClient <client number>\n"},
        {"clientkick \"\"", "0:Zero EXE_PLAYERKICKED\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run_console(host, c.line), c.printed);
    }
    EXPECT_TRUE(kicked(host, 0));
}

// Covers a temporary ban from the kick to its expiry, and a client whose address gives GUID 0,
// which is kicked without an entry.
TEST(Cod2ConsoleAdmin, TempbanclientRefusesTheGuidForTheKickBanTime) {
    Cod2Host host(new_server());
    engine::set_cvar(host.cvars, "sv_kickBanTime", "300");
    place_client(host, 0, ConnState::Active, "^2Cheat", public_ip(9));
    // This address lies in a private range, for which the GUID is 0.
    place_client(host, 1, ConnState::Active, "Lan", platform::SocketAddress::v4(0xc0a80001, 28960));
    host.server_time = 1000;
    const std::int32_t guid = engine::cod2_guid(public_ip(9));
    EXPECT_EQ(run_console(host, "tempbanclient 0"),
              fmt::format("0:^2Cheat EXE_PLAYERKICKED\nCheat (guid {}) was kicked for cheating\n", guid));
    EXPECT_EQ(run_console(host, "tempbanclient 1"), "1:Lan EXE_PLAYERKICKED\n");
    EXPECT_EQ(host.engine.kick_bans[0].number, guid);
    EXPECT_EQ(host.engine.kick_bans[0].time, 1000);
    // The second entry stays empty, so the kick of slot 1 stored nothing.
    EXPECT_EQ(host.engine.kick_bans[1].number, 0);

    host.outgoing.clear();
    // The ban time is in seconds and the server time in milliseconds: 300 s from 1000 ends at
    // 301000. At exactly that instant the player is still refused; one millisecond later a
    // challenge is sent.
    host.server_time = 1000 + 300000;
    // The port differs from the banned client's, which shows that the ban follows the address
    // without its port.
    engine::cod2_reject_banned(host, public_ip(9, 5000));
    EXPECT_EQ(reply_text(host), "error\n\x15You are temporarily banned from this server");
    host.server_time += 1;
    engine::cod2_reject_banned(host, public_ip(9, 5000));
    EXPECT_EQ(reply_text(host).rfind("challengeResponse ", 0), 0u) << reply_text(host);
}

// Both clients share one address on different ports and so one GUID. The kick ban from slot 0 does
// not stop `banclient` on slot 1, because the "already banned" check looks only at the permanent
// list.
TEST(Cod2ConsoleAdmin, ABanAndAKickBanOfOneGuidArePermanent) {
    Cod2Host host(new_server());
    engine::set_cvar(host.cvars, "sv_kickBanTime", "300");
    place_client(host, 0, ConnState::Active, "Both", public_ip(7));
    place_client(host, 1, ConnState::Active, "Same", public_ip(7, 28961));
    EXPECT_EQ(run_console(host, "tempbanclient 0"),
              fmt::format("0:Both EXE_PLAYERKICKED\nBoth (guid {}) was kicked for cheating\n",
                          engine::cod2_guid(public_ip(7))));
    EXPECT_EQ(run_console(host, "banclient 1"), "1:Same EXE_PLAYERKICKED\n");
    // The server time has not moved, so both bans apply at this point, and the permanent one
    // decides the message.
    engine::cod2_reject_banned(host, public_ip(7, 4000));
    EXPECT_EQ(reply_text(host), "error\n\x15You are permanently banned from this server");
}

// A refused ban must leave the client connected: slot 0 has no GUID, and slot 2 shares its GUID
// with slot 1, which is already on the list.
TEST(Cod2ConsoleAdmin, BansNeedAGuidAndTakeOneOnce) {
    Cod2Host host(new_server());
    place_client(host, 0, ConnState::Active, "Lan", platform::SocketAddress::v4(0x0a000002, 28960));
    place_client(host, 1, ConnState::Active, "First", public_ip(5, 1000));
    place_client(host, 2, ConnState::Active, "Second", public_ip(5, 1001));
    EXPECT_EQ(run_console(host, "banclient 0"), "Can't ban user, GUID is 0\n");
    EXPECT_FALSE(kicked(host, 0));
    const std::int32_t guid = engine::cod2_guid(public_ip(5));
    EXPECT_EQ(run_console(host, "banuser first"), "1:First EXE_PLAYERKICKED\n");
    // Each ban is one line of text: the GUID, a space, the cleaned name and a CR LF.
    EXPECT_EQ(host.engine.bans.text, fmt::format("{} First\r\n", guid));
    EXPECT_EQ(run_console(host, "banclient 2"), fmt::format("This GUID ({}) is already banned\n", guid));
    EXPECT_FALSE(kicked(host, 2));
    // A permanent ban adds nothing to the kick bans; the two lists are kept apart.
    for (const engine::KickBan& ban : host.engine.kick_bans) EXPECT_EQ(ban.number, 0);
}

TEST(Cod2ConsoleAdmin, UnbanReportsWhatItRemoved) {
    Cod2Host host(new_server());
    // With an empty ban list the command prints nothing, unlike the last call of this test, where
    // the list has entries but none that match.
    EXPECT_EQ(run_console(host, "unbanuser bob"), "");
    host.engine.bans.text = "100 Bob\r\n200 Ann\r\n300 bob\r\n";
    // The typed name is cleaned to "BOB" and compared without case, so the lines of 100 and 300
    // both go. The report shows the cleaned name as typed, not as stored.
    EXPECT_EQ(run_console(host, "unbanuser ^1BOB"), "unbanned 2 user(s) named BOB\n");
    EXPECT_EQ(host.engine.bans.text, "200 Ann\r\n");
    EXPECT_EQ(run_console(host, "unbanuser bob"), "no banned user has name bob\n");
}

// The kick commands repeat the word as typed ("Kick"). The shared commands print fixed words of
// their own, which is why "BANUSER" gives "banUser" and "dumpuser" gives "info".
TEST(Cod2ConsoleAdmin, UsageLines) {
    Cod2Host host(new_server());
    struct Case {
        std::string_view line;
        std::string_view printed;
    };
    const Case cases[] = {
        {"Kick", "Usage: Kick <player name>\n"},
        {"onlykick a b", "Usage: onlykick <player name>\n"},
        {"tempbanuser", "Usage: tempbanuser <player name>\n"},
        {"BANUSER", "Usage: banUser <player name>\n"},
        {"banclient", "Usage: banClient <client number>\n"},
        {"unbanuser a b", "Usage: unban <client name>\n"},
        {"dumpuser", "Usage: info <userid>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run_console(host, c.line), c.printed);
    }
}

TEST(Cod2ConsoleAdmin, DumpuserPrintsTheUserinfo) {
    Cod2Host host(new_server());
    place_client(host, 0, ConnState::Active, "Ann", public_ip(1), 1234, "\\rate\\25000");
    // Keys are padded to 20 columns, so "name" is followed by 16 spaces and "protocol" by 12.
    EXPECT_EQ(
        run_console(host, "dumpuser ann"),
        "userinfo\n--------\nname                Ann\nprotocol            118\nrate                25000\n");
    EXPECT_EQ(run_console(host, "dumpuser nobody"), "Player nobody is not on the server\n");
}

// Ann is connected but stands in neither team, so the summary counts 0 human players. No bot
// administration is set, hence "manual 0" and the empty output of addbot and removebot.
TEST(Cod2ConsoleAdmin, ListbotsWithoutBotsPrintsTheHeaderAndTheSummary) {
    Cod2Host host(new_server());
    place_client(host, 0, ConnState::Active, "Ann", public_ip(1));
    EXPECT_EQ(
        run_console(host, "listbots"),
        "num team    score pinned skill name\n0 bot(s), 0 human player(s); manual 0, br_bot_minplayers 0, "
        "br_bot_autobalance 1, br_bot_shoot 1, br_bot_skill 1, br_bot_retreat 1\n");
    EXPECT_EQ(run_console(host, "addbot allies 2"), "");
    EXPECT_EQ(run_console(host, "removebot"), "");
}

// Rules whose players stand in teams with scores.
class TeamRules : public testing::RulesTesting {
  public:
    std::map<std::size_t, std::string> teams;
    std::map<std::size_t, std::string> scores;
    std::optional<SessionFieldsCod2> session_fields(std::size_t slot) override {
        // A slot missing from the map has no session fields at all, which differs from a slot with
        // a team such as "spectator"; `cod2_client_team` gives the same result for both.
        auto it = teams.find(slot);
        if (it == teams.end()) return std::nullopt;
        return SessionFieldsCod2{"playing", it->second};
    }
    std::optional<std::string> read_entity_field(std::size_t slot, std::string_view name) override {
        auto it = scores.find(slot);
        // Any field other than "score" reads as missing, so asking for a wrong field name would
        // show up as a score of 0.
        if (name != "score" || it == scores.end()) return std::nullopt;
        return it->second;
    }
};

// A bot administration with fixed records, skills and a call log.
class FakeBots : public BotAdminCod2 {
  public:
    std::map<std::size_t, bots::BotRecord> records;
    // The one level each slot's tuning matches; a slot left out matches none and is listed with
    // "-".
    std::map<std::size_t, std::uint8_t> presets;
    std::vector<std::string> calls;
    void addbot(Cod2Host&, std::span<const std::string> words, engine::ConsoleCapture&) override {
        // Logs only the number of words, which is enough to show that the command word is not
        // passed on: "addbot axis 3" gives "add 2".
        calls.push_back(fmt::format("add {}", words.size()));
    }
    void removebot(Cod2Host&, std::optional<std::string_view> name, engine::ConsoleCapture&) override {
        calls.push_back(fmt::format("remove {}", name.value_or("<none>")));
    }
    std::uint64_t manual_count() const override { return 2; }
    const bots::BotRecord* record(std::size_t slot) const override {
        auto it = records.find(slot);
        // The pointer leads into the map itself, so it holds only while that entry exists.
        return it == records.end() ? nullptr : &it->second;
    }
    bool pinned(std::size_t slot) const override { return slot == 2; }
    bool bot_skill_matches(std::size_t slot, std::uint8_t level) const override {
        auto it = presets.find(slot);
        return it != presets.end() && it->second == level;
    }
};

TEST(Cod2ConsoleAdmin, ListbotsListsEachBotWithItsSkill) {
    Cod2Host host(new_server());
    auto rules = std::make_unique<TeamRules>();
    // Slots 0 and 1 are humans, 2 and 3 bots. Only slot 0 counts as a human player, since slot 1
    // is a spectator.
    rules->teams = {{0, "allies"}, {1, "spectator"}, {2, "axis"}, {3, "allies"}};
    rules->scores = {{2, "-4"}, {3, "12"}};
    host.game_state = std::move(rules);
    auto bots = std::make_shared<FakeBots>();
    bots->records[2].name = "[BOT] Ed";
    bots->records[3].name = "[BOT] Al";
    // Slot 2 matches level 3 and slot 3 has no entry, so the list shows one bot with a skill and
    // one without.
    bots->presets = {{2, 3}};
    // The test keeps its own pointer to the same object, so it can read the call log at the end.
    host.bot_admin = bots;
    engine::set_cvar(host.cvars, "br_bot_minplayers", "4");
    engine::set_cvar(host.cvars, "br_bot_skill", "2");
    place_client(host, 0, ConnState::Active, "Ann", public_ip(1));
    place_client(host, 1, ConnState::Active, "Spec", public_ip(2));
    for (std::size_t slot : {2u, 3u}) {
        // The userinfo name is "Bot" for both, so the different names in the expected list can
        // only come from the records.
        place_client(host, slot, ConnState::Active, "Bot", public_ip(3));
        host.engine.clients[slot].bot = true;
    }
    EXPECT_EQ(
        run_console(host, "listbots"),
        "num team    score pinned skill name\n"
        "  2 axis       -4 yes    3     [BOT] Ed\n"
        "  3 allies     12 no     -     [BOT] Al\n"
        "2 bot(s), 1 human player(s); manual 2, br_bot_minplayers 4, br_bot_autobalance 1, br_bot_shoot 1, "
        "br_bot_skill 2, br_bot_retreat 1\n");
    EXPECT_EQ(bot_skill_level_cod2(host, 2), 3);
    EXPECT_EQ(bot_skill_level_cod2(host, 3), std::nullopt);
    EXPECT_EQ(run_console(host, "addbot axis 3"), "");
    // The name contains a space and still arrives whole. kickbot and removebot both end in
    // `removebot`, with no name given when the line has none.
    EXPECT_EQ(run_console(host, "kickbot [BOT] Ed"), "");
    EXPECT_EQ(run_console(host, "removebot"), "");
    EXPECT_EQ(bots->calls, (std::vector<std::string>{"add 2", "remove [BOT] Ed", "remove <none>"}));
}

}  // namespace
}  // namespace brov::hosts::cod2
