/*
 * Drives client events, callbacks, vote commands and the string budget through a real script VM
 * and checks what the scripts report. The life cycle tests load a callback script whose threads
 * print lines and mostly compare the captured log. The vote tests build a level without a map
 * whose threads store what they heard in a level field, which is read back and removed after a
 * pass. A started callback runs at once, but a thread woken by a notify goes on only at the next
 * pass, so tests step a frame before they look for its output.
 */
#include "game/script/clients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/commands/vote.h"
#include "game/host/level_state.h"
#include "game/script/load_testing.h"
#include "gsc/load.h"
#include "platform/tick_profile.h"
#include "testing/log_capture.h"

namespace brov::game::script {
namespace {

using testing::LoadFixture;
using testing::script_lines;

// Connect starts threads on different receivers to show which ones a disconnect ends. watch_menu
// and inner run on the level and outlive the player; wait_begin and plain run on the player and
// end with it. The disconnect callback also runs on the player, so its line after the wait must
// not appear. The killed callback prints whether its tenth parameter was filled, which shows if
// anything was appended to nine arguments.
constexpr std::string_view CALLBACKS_WITH_THREADS = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}

CodeCallback_PlayerConnect()
{
    println("connect ", self.name);
    level thread watch_menu(self);
    self thread wait_begin();
    self thread outer();
    self thread plain();
}

watch_menu(player)
{
    player waittill("menuresponse", menu, response);
    println("menuresponse ", menu, " ", response);
}

wait_begin()
{
    self waittill("begin");
    println("begun");
}

outer()
{
    level inner();
}

inner()
{
    wait 5;
    println("inner survived");
}

plain()
{
    wait 5;
    println("plain survived");
}

CodeCallback_PlayerDisconnect()
{
    println("disconnect ", self.name);
    wait 1;
    println("disconnect after wait");
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
    println("killed ", isdefined(j));
}
)";

struct ClientsFixture : testing::SteppedLevel {
    explicit ClientsFixture(CvarStore cvars = {}) {
        f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(CALLBACKS_WITH_THREADS);
        load(RULES_COD1_1_1, std::move(cvars));
    }
};

TEST(ClientEvents, AConnectDroppedBeforeTheNextFrameRunsConnectThenMenuResponseThenDisconnect) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    brov::testing::LogCapture log("clients_connect_drop.log");
    queue_client_event(*c.level, ClientEvent{ClientEventKind::Connect, 3, "bob"});
    flush_client_callbacks(*c.level, 3);
    EXPECT_TRUE(c.level->state->clients.events.empty());
    // The first frame resumes the thread woken by "menuresponse"; the second lies past the 5
    // second waits, where inner prints and plain would too if it were still alive.
    c.frame(50);
    c.frame(6000);
    // The menu notify is sent before the disconnect callback starts, yet its line comes later: the
    // callback runs at once, the woken thread only at the next pass.
    EXPECT_EQ(script_lines(log.text()), (std::vector<std::string>{"connect bob", "disconnect bob",
                                                                  "menuresponse -1 disconnect", "inner survived"}));
    // The slot is free again.
    EXPECT_FALSE(c.level->state->table().entity_handle_at(3));
}

TEST(ClientEvents, BeginWakesTheWaitingThreadAtTheNextPass) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    brov::testing::LogCapture log("clients_begin.log");
    queue_client_event(*c.level, ClientEvent{ClientEventKind::Connect, 0, "ann"});
    run_client_events(*c.level);
    queue_client_event(*c.level, ClientEvent{ClientEventKind::Begin, 0, {}});
    run_client_events(*c.level);
    // The begin event has been handled by now, but the waiting thread has not gone on yet, so
    // nothing new is printed before the frame.
    EXPECT_EQ(script_lines(log.text()), (std::vector<std::string>{"connect ann"}));
    c.frame(50);
    EXPECT_EQ(script_lines(log.text()), (std::vector<std::string>{"connect ann", "begun"}));
}

TEST(ClientEvents, EventsQueuedWhileTheQueueRunsWaitForTheNextConsumer) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    c.level->state->clients.events.push_back(ClientEvent{ClientEventKind::Connect, 0, "ann"});
    // The swap is done by hand, as the consumers do it, to open a gap between taking the queue and
    // running it. The begin queued in that gap must stay queued, since the loop walks the taken
    // vector, which holds only the connect.
    std::vector<ClientEvent> taken = std::exchange(c.level->state->clients.events, {});
    queue_client_event(*c.level, ClientEvent{ClientEventKind::Begin, 0, {}});
    for (const ClientEvent& e : taken) start_client_connect_scripts(*c.level, e);
    ASSERT_EQ(c.level->state->clients.events.size(), 1u);
    EXPECT_EQ(c.level->state->clients.events[0].kind, ClientEventKind::Begin);
}

TEST(ClientEvents, ABeginWithoutAnEntityIsOnlyLogged) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    brov::testing::LogCapture log("clients_begin_none.log");
    start_client_connect_scripts(*c.level, ClientEvent{ClientEventKind::Begin, 5, {}});
    EXPECT_NE(log.text().find("client 5: begin with no entity, connect never ran"), std::string::npos);
}

TEST(ClientEvents, TheMoveSpeedComesFromGSpeed) {
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present);
        CvarStore cvars;
        if (present) cvars.insert_or_assign("g_speed", Cvar{"190"});
        ClientsFixture c(std::move(cvars));
        ASSERT_TRUE(c.level);
        // Both values are set before the connect to tell kept fields from reset ones: the height
        // carries over into the new record, while the health of 55 goes back to 0.
        c.level->state->clients.records[2].player_height = 40.0f;
        c.level->state->clients.records[2].health = 55;
        start_client_connect_scripts(*c.level, ClientEvent{ClientEventKind::Connect, 2, "cy"});
        EXPECT_EQ(c.level->state->clients.records[2].max_speed, present ? 190 : 0);
        EXPECT_EQ(c.level->state->clients.records[2].player_height, 40.0f);
        EXPECT_EQ(c.level->state->clients.records[2].health, 0);
    }
}

TEST(ClientEvents, AConnectTakesTheSlotsSavedPersAndADisconnectDropsThem) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    c.level->saved_pers[1] = gsc::vm::LiftedTree{{gsc::vm::LiftedNode{}}};
    c.level->saved_pers[4] = gsc::vm::LiftedTree{{gsc::vm::LiftedNode{}}};
    start_client_connect_scripts(*c.level, ClientEvent{ClientEventKind::Connect, 1, "a"});
    EXPECT_FALSE(c.level->saved_pers[1]);
    // No client connected in slot 4, so this also shows that dropping the entry does not depend on
    // an entity.
    start_client_connect_scripts(*c.level, ClientEvent{ClientEventKind::Disconnect, 4, {}});
    EXPECT_FALSE(c.level->saved_pers[4]);
}

TEST(ClientEvents, ASlotOutOfRangeGetsNoEntityAndNoCallback) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    brov::testing::LogCapture log("clients_slot_range.log");
    // 64 is the first number past the client slots. The entity table refuses it, the refusal is
    // logged under the host target, and the empty result keeps the connect callback from starting,
    // hence no script lines.
    start_client_connect_scripts(*c.level, ClientEvent{ClientEventKind::Connect, 64, "far"});
    const std::string text = log.text();
    EXPECT_NE(text.find("client 64: no entity: client slot out of range"), std::string::npos) << text;
    EXPECT_NE(text.find("brov_server::game::host"), std::string::npos) << text;
    EXPECT_TRUE(script_lines(text).empty());
}

TEST(ClientEvents, ADisconnectOfASlotThatNeverConnectedStillFreesIt) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    // Freeing raises the slot's generation by one even when it held nothing, while the menu notify
    // and the callback are skipped for want of an entity.
    const std::uint32_t before = c.level->state->table().generation(7);
    brov::testing::LogCapture log("clients_never_connected.log");
    start_client_connect_scripts(*c.level, ClientEvent{ClientEventKind::Disconnect, 7, {}});
    EXPECT_EQ(c.level->state->table().generation(7), before + 1);
    EXPECT_TRUE(script_lines(log.text()).empty());
}

TEST(ClientEvents, ADisconnectPastTheClientSlotsLeavesEntity64Alone) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    ThrowawayCtx scratch(c.level->vm);
    entity::EntityTable& table = c.level->state->table();
    const entity::EntityHandle standing = *table.spawn_entity(scratch.ctx);
    // The field holds a reference to another entity by number. 64 is past the client slots, so a
    // disconnect with that number must leave it; 5 is a client slot, and its disconnect resets the
    // field to ENTITY_NUM_NONE.
    table.get(standing.number, standing.generation)->ground_entity = 64;
    start_client_connect_scripts(*c.level, ClientEvent{ClientEventKind::Disconnect, 64, {}});
    EXPECT_EQ(table.get(standing.number, standing.generation)->ground_entity, 64u);
    // A real client's number is cleared.
    table.get(standing.number, standing.generation)->ground_entity = 5;
    start_client_connect_scripts(*c.level, ClientEvent{ClientEventKind::Disconnect, 5, {}});
    EXPECT_EQ(table.get(standing.number, standing.generation)->ground_entity, world::ENTITY_NUM_NONE);
}

TEST(ClientEvents, CallbacksOfTheCod1FamilyGetNoExtraArguments) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    brov::testing::LogCapture log("clients_no_extras.log");
    // Nine arguments for ten parameters: j stays undefined unless the profile appends one, so
    // "killed 0" means nothing was added.
    std::vector<gsc::Value> args(9, gsc::Value::integer(1));
    ASSERT_TRUE(start_callback_thread(*c.level, CALLBACK_FILE, "CodeCallback_PlayerKilled", gsc::Receiver::none(), args));
    EXPECT_EQ(script_lines(log.text()), (std::vector<std::string>{"killed 0"}));
}

TEST(ClientEvents, OnlyTheExactCallbackFileGetsCod2sExtraArguments) {
    Level level{.state = level::new_level_state(RULES_COD2, {}), .vm = gsc::vm::create_vm()};
    gsc::ScriptLoader loader(
        [](std::string_view path) -> std::optional<std::string> {
            if (path != CALLBACK_FILE) return std::nullopt;
            return std::string("CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j) { level.extra = isdefined(j); }\n");
        },
        gsc::ScriptDialect::Cod2);
    ASSERT_TRUE(gsc::load_script_set(level.vm, loader, CALLBACK_FILE));
    // Both paths reach the same function, so the lookup ignores letter case. Only the first equals
    // CALLBACK_FILE exactly: its call gets a tenth argument and stores 1, and the second stores 0.
    const struct {
        const char* file;
        std::int32_t extra;
    } rows[] = {{"maps/mp/gametypes/_callbacksetup", 1}, {"maps/mp/gametypes/_CallbackSetup", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        std::vector<gsc::Value> args(9, gsc::Value::integer(1));
        ASSERT_TRUE(start_callback_thread(level, row.file, "CodeCallback_PlayerKilled", gsc::Receiver::none(), args));
        // No frame is needed: the callback has no wait, so it has stored its result by the time
        // the start returns.
        ThrowawayCtx scratch(level.vm);
        const gsc::Value extra = scratch.ctx.struct_get(level.vm.level(), level.vm.atoms().intern_atom("extra"));
        EXPECT_EQ(extra, gsc::Value::integer(row.extra));
    }
}

TEST(ClientEvents, AMissingCallbackIsLoggedAndTheEventGoesOn) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    EXPECT_EQ(start_callback_thread(*c.level, CALLBACK_FILE, "CodeCallback_Nothing", gsc::Receiver::none(), {})
                  .error()
                  .joined(),
              "maps/mp/gametypes/_callbacksetup.gsc defines no CodeCallback_Nothing()");
    brov::testing::LogCapture log("clients_missing_callback.log");
    start_client_callback(*c.level, "CodeCallback_Nothing", 0, 0);
    EXPECT_NE(log.text().find("gsc: maps/mp/gametypes/_callbacksetup.gsc defines no CodeCallback_Nothing()"),
              std::string::npos);
}

TEST(ClientEvents, TheClientEventsSpanIsBookedWhileCollecting) {
    ClientsFixture c;
    ASSERT_TRUE(c.level);
    // The take right after the begin throws away what was already collected, so the span found
    // later was booked by the run below. The queue is empty, which shows the span does not depend
    // on events.
    platform::tick_profile_begin();
    (void)platform::tick_profile_take();
    run_client_events(*c.level);
    const platform::SpanTotals spans = platform::tick_profile_take();
    EXPECT_TRUE(std::any_of(spans.begin(), spans.end(),
                            [](const platform::SpanTotal& s) { return s.name == "threads/client events"; }));
}

}  // namespace
}  // namespace brov::game::script

namespace brov::game::script {
namespace {

// The loops put each thread back on its wait, so one level can take several commands. Brackets
// make empty texts visible, as in "[map] [] []".
constexpr std::string_view VOTE_WATCHERS = R"(watch_call()
{
    for (;;)
    {
        self waittill("call_vote", a, b, c);
        level.heard = "call_vote [" + a + "] [" + b + "] [" + c + "]";
    }
}

watch_vote()
{
    for (;;)
    {
        self waittill("vote", a);
        level.heard = "vote " + a;
    }
}
)";

// A level of `profile` without a map: client 0's entity in use, with two
// threads that keep the last vote notify they heard in `level.heard`.
struct VoteLevel {
    explicit VoteLevel(const RulesProfile& profile, CvarStore cvars = {}, std::uint32_t slots_in_use = 1)
        : level{.state = level::new_level_state(profile, {}), .vm = gsc::vm::create_vm()} {
        level.state->own.cvars = std::move(cvars);
        gsc::ScriptLoader loader(
            [](std::string_view path) -> std::optional<std::string> {
                if (path != CALLBACK_FILE) return std::nullopt;
                return std::string(VOTE_WATCHERS);
            },
            gsc::ScriptDialect::Cod2);
        EXPECT_TRUE(gsc::load_script_set(level.vm, loader, CALLBACK_FILE));
        ThrowawayCtx scratch(level.vm);
        const Result<entity::EntityHandle> h = level.state->table().init_client_entity(scratch.ctx, 0, nullptr);
        EXPECT_TRUE(h);
        // Only client 0 has an entity. The check for enough players counts records in use, so
        // marking further records is enough to raise that number.
        for (std::uint32_t i = 0; i < slots_in_use; ++i) level.state->clients.records.at(i).state = 0;
        const gsc::Receiver self = gsc::Receiver::entity({h->number, h->generation});
        EXPECT_TRUE(start_callback_thread(level, CALLBACK_FILE, "watch_call", self, {}));
        EXPECT_TRUE(start_callback_thread(level, CALLBACK_FILE, "watch_vote", self, {}));
    }

    // What the threads heard once the next pass ran; empty for nothing.
    std::string heard() {
        // A notified thread goes on only in a pass, so each call runs one, 50 later than the last.
        // The field is removed after reading, so text from an earlier command is not seen again,
        // and an absent field gives an empty string.
        now += 50;
        (void)level.vm.run_frame(*level.state, now);
        ThrowawayCtx scratch(level.vm);
        const gsc::Value v = scratch.ctx.struct_get(level.vm.level(), level.vm.atoms().intern_atom("heard"));
        scratch.ctx.struct_remove_field(level.vm.level(), level.vm.atoms().intern_atom("heard"));
        return scratch.ctx.value_to_string(v).value_or("");
    }

    std::vector<commands::CommandReply> command(std::vector<std::string> words) {
        return handle_callvote_command(level, 0, words, 1000);
    }

    Level level;
    std::uint32_t now = 0;
};

CvarStore script_voting_cvars(std::optional<std::string> allow = std::nullopt) {
    CvarStore cvars;
    // A reading of 0 hands votes to the scripts, given a profile that lets them vote. Leaving
    // allow out leaves g_allowVote unset, which allows votes where "0" would refuse them.
    cvars.insert_or_assign("g_oldVoting", Cvar{"0"});
    if (allow) cvars.insert_or_assign("g_allowVote", Cvar{*allow});
    return cvars;
}

TEST(ScriptVotes, TheVoteWordAsTheScriptsHearIt) {
    struct Case {
        std::vector<std::string> words;
        std::string heard;
    };
    // The scripts hear only "yes" or "no", however the answer was typed: "y", "xY" and "01" count
    // as yes, "Yes" as no. A missing or empty answer is a no, and a word after the answer has no
    // effect.
    const Case cases[] = {
        {{"vote", "Yes"}, "vote no"}, {{"vote", "y"}, "vote yes"},  {{"vote", "yes"}, "vote yes"},
        {{"vote", "xY"}, "vote yes"}, {{"vote", "01"}, "vote yes"}, {{"vote"}, "vote no"},
        {{"vote", ""}, "vote no"},    {{"VOTE", "y"}, "vote yes"},  {{"vote", "n", "y"}, "vote no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.size() > 1 ? c.words[1] : c.words[0]);
        VoteLevel v(RULES_COD2, script_voting_cvars());
        EXPECT_TRUE(v.command(c.words).empty());
        EXPECT_EQ(v.heard(), c.heard);
    }
}

// CoD 1.1 with the scripts' votes switched on and a minimum of two slots.
const RulesProfile COD1_WITH_SCRIPT_VOTES = [] {
    RulesProfile p = RULES_COD1_1_1;
    p.script_voting = true;
    p.script_vote_min_players = 2;
    return p;
}();

TEST(ScriptVotes, VoteCallsAreCheckedInOrder) {
    struct Case {
        const char* name;
        const RulesProfile* profile;
        std::optional<std::string> allow;
        std::uint32_t slots;
        std::vector<std::string> words;
        std::string reply;
        std::string heard;
    };
    // A row expects either a reply or a notify, the other being empty. The first row has both
    // votes switched off and a semicolon in its text and expects the first refusal, which fixes
    // the order of those checks. The slot rows show that the minimum comes from the profile: one
    // slot is enough for one profile and refused by the others, where two pass.
    const Case cases[] = {
        {"votes off, even with bad words", &RULES_COD2, "0", 1, {"callvote", "a;b"},
         "e \"GAME_VOTINGNOTENABLED\"", ""},
        {"an empty g_allowVote allows", &RULES_COD2, "", 1, {"callvote", "map", "mp_x"}, "",
         "call_vote [map] [mp_x] []"},
        {"CoD4 with one slot", &RULES_COD4, std::nullopt, 1, {"callvote", "map"},
         "e \"GAME_VOTINGNOTENOUGHPLAYERS\"", ""},
        {"CoD4 with two slots", &RULES_COD4, std::nullopt, 2, {"callvote", "map"}, "",
         "call_vote [map] [] []"},
        {"CoD2 with one slot", &RULES_COD2, std::nullopt, 1, {"callvote", "kick", "x"}, "",
         "call_vote [kick] [x] []"},
        {"a semicolon", &RULES_COD2, std::nullopt, 1, {"callvote", "map", "a;quit"},
         "e \"GAME_INVALIDVOTESTRING\"", ""},
        {"a tab in the fourth word", &RULES_COD2, std::nullopt, 1, {"callvote", "a", "b", "c\td"},
         "e \"GAME_INVALIDVOTESTRING\"", ""},
        {"words past the fourth are ignored", &RULES_COD2, std::nullopt, 1,
         {"callvote", "a", "b", "c", "d;e"}, "", "call_vote [a] [b] [c]"},
        {"callvote alone", &RULES_COD2, std::nullopt, 1, {"callvote"}, "", "call_vote [] [] []"},
        {"a CoD 1.1 copy with one slot", &COD1_WITH_SCRIPT_VOTES, std::nullopt, 1, {"callvote", "map"},
         "e \"GAME_VOTINGNOTENOUGHPLAYERS\"", ""},
        {"a CoD 1.1 copy with two slots", &COD1_WITH_SCRIPT_VOTES, std::nullopt, 2, {"callvote", "map", "mp_x"}, "",
         "call_vote [map] [mp_x] []"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoteLevel v(*c.profile, script_voting_cvars(c.allow), c.slots);
        const std::vector<commands::CommandReply> replies = v.command(c.words);
        if (c.reply.empty()) {
            EXPECT_TRUE(replies.empty());
        } else {
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_EQ(replies[0], (commands::CommandReply{commands::ReplyTo::Client, 0, c.reply}));
        }
        EXPECT_EQ(v.heard(), c.heard);
    }
    // The lengths fix the exact reply form: 21 characters of key plus the letter e, a space and
    // two quotes make 25, with nothing added at the end.
    EXPECT_EQ(commands::e_reply("GAME_VOTINGNOTENABLED").size(), 25u);
    EXPECT_EQ(commands::e_reply("GAME_VOTINGNOTENOUGHPLAYERS").size(), 31u);
    EXPECT_EQ(commands::e_reply("GAME_INVALIDVOTESTRING").size(), 26u);
}

TEST(ScriptVotes, WithoutAZeroOldVotingOrOnTheCod1FamilyTheEngineVotes) {
    struct Case {
        const char* name;
        const RulesProfile* profile;
        std::optional<std::string> old_voting;
    };
    // In the first three rows g_oldVoting does not read 0, being missing, empty or 1. In the last
    // it does, but the profile does not give votes to the scripts.
    const Case cases[] = {
        {"unset", &RULES_COD2, std::nullopt},
        {"empty", &RULES_COD4, ""},
        {"not 0", &RULES_COD2, "1"},
        {"CoD 1.1", &RULES_COD1_1_1, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvarStore cvars;
        if (c.old_voting) cvars.insert_or_assign("g_oldVoting", Cvar{*c.old_voting});
        VoteLevel v(*c.profile, cvars);
        // A second, equal level takes the direct call to the engine's vote, so neither run sees
        // what the other may have changed. Equal replies show that the command passed them
        // through.
        VoteLevel twin(*c.profile, cvars);
        const std::vector<std::string> words{"callvote", "nonsense"};
        ThrowawayCtx scratch(twin.level.vm);
        EXPECT_EQ(v.command(words), commands::dispatch_vote(*twin.level.state, scratch.ctx, 0, words, 1000));
        EXPECT_EQ(v.heard(), "");
    }
}

TEST(ClientStringBudget, NewTextsUpToTheBudgetPassAndOneByteMoreIsDroppedWithOneWarning) {
    VoteLevel v(RULES_COD2, script_voting_cvars());
    brov::testing::LogCapture log("string_budget.log");
    // 65530 bytes and two texts of 3 bytes come to exactly 65536, and a sum equal to the budget
    // still passes.
    const std::string big(65536 - 6, 'q');
    EXPECT_TRUE(client_text_command_event(v.level, 0, std::vector<std::string>{big, "abc", "def"}));
    EXPECT_EQ(v.level.string_budgets[0].bytes, 65536u);
    // One more new byte: the vote call is dropped without a reply.
    EXPECT_TRUE(v.command({"callvote", "z"}).empty());
    EXPECT_EQ(v.heard(), "");
    // A second refusal on the same level: the total stays where it was, and the search past the
    // first match below finds no second warning.
    EXPECT_TRUE(v.command({"callvote", "y2"}).empty());
    EXPECT_EQ(v.level.string_budgets[0].bytes, 65536u);
    const std::string warning =
        "client 0: past 65536 bytes of new script strings this level; its menu answers and votes with new text are dropped";
    const std::string text = log.text();
    const std::size_t at = text.find(warning);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.find(warning, at + 1), std::string::npos);
    EXPECT_NE(text.find("brov_server::game::script::clients"), std::string::npos);
    // Texts already atoms cost nothing and still pass.
    for (const char* known : {"abc", "def", ""}) (void)v.level.vm.atoms().intern_exact(known);
    // The first charge only counted these texts; the loop above is what makes them atoms. Now
    // their sum is 0, so the call passes with the budget used up.
    EXPECT_TRUE(v.command({"callvote", "abc", "def"}).empty());
    EXPECT_EQ(v.heard(), "call_vote [abc] [def] []");
    EXPECT_EQ(v.level.string_budgets[0].bytes, 65536u);

    // A new level starts from nothing.
    VoteLevel next(RULES_COD2, script_voting_cvars());
    EXPECT_TRUE(next.level.string_budgets.empty());
    EXPECT_TRUE(client_text_command_event(next.level, 0, std::vector<std::string>{"fresh text"}));
}

TEST(ClientStringBudget, AnEmptyNewTextCostsOneByte) {
    VoteLevel v(RULES_COD2);
    gsc::AtomTable& atoms = v.level.vm.atoms();
    // The test does not assume whether the VM already holds the empty text: known costs 0, new
    // costs 1. The later count comes first because indexing would add an entry.
    const bool known = atoms.lookup_exact("").has_value();
    EXPECT_TRUE(client_text_command_event(v.level, 3, std::vector<std::string>{""}));
    EXPECT_EQ(v.level.string_budgets.count(3) ? v.level.string_budgets[3].bytes : 0u, known ? 0u : 1u);
}

TEST(ClientNotify, ANotifyForAnEntityThatIsNoClientIsDropped) {
    VoteLevel v(RULES_COD2);
    const std::vector<std::string> texts{"yes"};
    // Slot 5 has no entity, so nothing is delivered. The second notify with the same text is
    // heard, which shows that the threads were listening all along.
    notify_client_event(v.level, 5, "vote", texts);
    EXPECT_EQ(v.heard(), "");
    notify_client_event(v.level, 0, "vote", texts);
    EXPECT_EQ(v.heard(), "vote yes");
}

TEST(ClientNotify, AtTheAtomTextCapTheNotifyIsDropped) {
    VoteLevel v(RULES_COD2);
    // Leaves room for 4 more bytes, while the text needs 15 and is not yet an atom, so the notify
    // is dropped before any thread is woken.
    v.level.vm.settings().max_atom_bytes = v.level.vm.atoms().total_bytes() + 4;
    notify_client_event(v.level, 0, "vote", std::vector<std::string>{"a new long text"});
    EXPECT_EQ(v.heard(), "");
}

}  // namespace
}  // namespace brov::game::script
