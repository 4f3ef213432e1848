/*
 * Calls the script builtins that act on a CoD4 client by name against an in-memory level, then
 * checks the records, the host state and the queued client commands they leave behind. Most cases
 * use a fixture with players in slots 3 and 5 and read slot 3 back through references into the
 * level, so a check sees what the latest call wrote. Refused calls are matched on their exact
 * error text, often followed by a check that nothing was queued or changed. Taking the commands
 * also empties the queue, so a later check speaks only of later calls. A few cases run under the
 * rules of other games to pin where the behaviour differs.
 */
#include "game/cod4/client_builtins.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "engine/configstrings.h"
#include "game/builtins/client_testing.h"
#include "game/cod4/host_state.h"
#include "game/host/level_state.h"
#include "game/wire/entity_state.h"
#include "game/wire/wire_protocol.h"

namespace brov::game::cod4 {
namespace {

using builtins::testing::BuiltinFixture;
using builtins::testing::PlayerFixture;
using gsc::Value;

TEST(ClientStateBuiltins, StopshellshockOnCod4AlsoClearsTheClientRecordsFlag) {
    BuiltinFixture f(RULES_COD4);
    const entity::EntityHandle player = f.client(3);
    const gsc::Receiver self = gsc::Receiver::entity(player.ent_id());
    host::ClientGameState& r = f.level->clients.records[3];
    r.shellshock_index = 2;
    r.shellshock_start = 500;
    r.shellshock_duration = 1000;
    // CoD4 keeps this flag in its host state, apart from the shared shellshock fields above, so
    // both places have to be checked after the call.
    bool& flag = cod4_host_state(*f.level).client_records[3].shellshock;
    flag = true;
    // The argument is refused before anything is cleared, which is why the flag is still set
    // afterwards.
    const gsc::VmResult<Value> refused = f.call("stopshellshock", {Value::integer(1)}, self);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "USAGE: <player> stopshellshock()\n");
    EXPECT_EQ(flag, true);
    ASSERT_TRUE(f.call("stopshellshock", {}, self));
    EXPECT_EQ(flag, false);
    EXPECT_EQ(r.shellshock_index, 0);
    EXPECT_EQ(r.shellshock_duration, 0);
    // Index and duration go to 0 but the start time is left at 500; with a duration of 0 the old
    // start describes an empty interval.
    EXPECT_EQ(r.shellshock_start, 500);

    // Another game's host has no CoD4 state to reach.
    PlayerFixture cod1(RULES_COD1_1_1);
    // Calling the handler directly skips the lookup by name, so the CoD4 handler itself meets a
    // level made under CoD1 rules. It has to throw rather than return a script error.
    EXPECT_THROW((void)builtin_stopshellshock_cod4(*cod1.level, cod1.ctx, cod1.self(), {}), InternalError);
}

// Client 3 of a CoD4 level, and client 5 beside him.
struct Cod4ClientFixture : BuiltinFixture {
    Cod4ClientFixture() : BuiltinFixture(RULES_COD4) {
        // Slot 5 is filled before slot 3, so a broadcast that comes out as 3 and then 5 shows slot
        // order and not joining order.
        other = client(5);
        player = client(3);
        level->clients.records[3].health = 100;
        // The setnormalhealth cases set the current health themselves but rely on this maximum of
        // 100 for their numbers.
        level->clients.records[3].max_health = 100;
    }
    gsc::Receiver self() const { return gsc::Receiver::entity(player.ent_id()); }
    HostState& cod4() { return cod4_host_state(*level); }
    // The index is that of `player`; if the fixture's main slot changes, this one and the literal
    // 3s in the tests change with it.
    ClientFrameFactsCod4& facts() { return cod4().end_frame.facts[3]; }
    // Folds both outcomes into one string, so a call that unexpectedly works shows up as
    // "succeeded" in the mismatch instead of reading an error that is not there.
    std::string error_on(std::string_view name, std::vector<Value> args, gsc::Receiver on) {
        const gsc::VmResult<Value> r = level->call_builtin(ctx, atom(name), on, args);
        return r ? std::string("succeeded") : std::string(r.error().text());
    }
    std::string player_error(std::string_view name, std::vector<Value> args) {
        return error_on(name, std::move(args), self());
    }
    // Each queued command as "<slot> <text>", or "all <text>"; the queue is
    // emptied.
    std::vector<std::string> take_commands() {
        std::vector<std::string> out;
        for (const auto& c : level->outgoing.commands) {
            out.push_back((c.one_client ? std::to_string(c.slot) : std::string("all")) + " " + c.text);
        }
        level->outgoing.commands.clear();
        return out;
    }
    entity::EntityHandle player;
    entity::EntityHandle other;
};

TEST(Cod4ClientCommands, ClientDvarsGoAsOneCommandOfQuotedPairs) {
    Cod4ClientFixture f;
    ASSERT_TRUE(f.call("setclientdvars", {f.str("x"), Value::number(1.5f)}, f.self()));
    // Each value is rendered to text and put in double quotes, so the double quotes inside a value
    // become single ones; otherwise they would end the quoted value early.
    ASSERT_TRUE(f.call("setclientdvars", {f.str("ui_name"), f.str("say \"hi\""), f.str("n"), Value::integer(-3),
                                          f.str("v"), Value::vector({1, 2, 3})},
                       f.self()));
    // Zero arguments is an even count, so the call succeeds and still sends the bare command
    // letter.
    ASSERT_TRUE(f.call("setclientdvars", {}, f.self()));
    EXPECT_EQ(f.take_commands(), (std::vector<std::string>{"3 v x \"1.5\"", "3 v ui_name \"say 'hi'\" n \"-3\" v \"(1.00, 2.00, 3.00)\"",
                                                           "3 v"}));
    struct Case {
        std::vector<Value> args;
        std::string text;
    };
    // The first case has three arguments, the second an integer where the second name belongs, the
    // third a default-constructed value in its last pair. The last two begin with valid pairs, so
    // the empty queue checked after the loop also shows that no partial command goes out.
    for (const Case& c :
         {Case{{f.str("a"), Value::integer(1), f.str("b")},
               "Not enough parameters to setclientdvar() - must be an even number of parameters (dvar, value, dvar, "
               "value, etc.)"},
          Case{{f.str("a"), Value::integer(1), Value::integer(2), Value::integer(1)}, "setClientDvars takes dvar names"},
          Case{{f.str("a"), Value::integer(1), f.str("b"), Value::integer(1), f.str("c"), Value()},
               "setClientDvars takes renderable values"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(f.player_error("setclientdvars", c.args), c.text);
    }
    EXPECT_TRUE(f.take_commands().empty());
}

TEST(Cod4ClientCommands, RankAndPrestigeAreBytes) {
    Cod4ClientFixture f;
    ClientRecordCod4& r = f.cod4().client_records[3];
    // 255 is the highest value a byte holds; 256 is the first one refused below.
    ASSERT_TRUE(f.call("setrank", {Value::integer(255), Value::integer(0)}, f.self()));
    EXPECT_EQ(r.rank, 255);
    EXPECT_EQ(r.prestige, 0);
    ASSERT_TRUE(f.call("setrank", {Value::integer(3), Value::integer(9)}, f.self()));
    // With one argument only the rank changes: it goes from 3 to 4 while the prestige set by the
    // call before stays 9.
    ASSERT_TRUE(f.call("setrank", {Value::integer(4)}, f.self()));
    EXPECT_EQ(r.rank, 4);
    EXPECT_EQ(r.prestige, 9);
    struct Case {
        std::vector<Value> args;
        std::string text;
    };
    // Numbers are not converted here: 3.0 is refused although it is whole, and a missing rank
    // gives the same message as one of the wrong type.
    for (const Case& c : {Case{{Value::integer(256)}, "'256' is an illegal rank value.  Must be less than 256.\n"},
                          Case{{Value::integer(-1)}, "'-1' is an illegal rank value.  Must be less than 256.\n"},
                          Case{{Value::number(3.0f)}, "setRank takes ints"}, Case{{}, "setRank takes ints"},
                          Case{{Value::integer(1), Value::number(1.0f)}, "setRank takes ints"},
                          Case{{Value::integer(1), Value::integer(300)},
                               "'300' is an illegal prestige value.  Must be less than 256.\n"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(f.player_error("setrank", c.args), c.text);
    }
    // The last two cases pass a good rank of 1 with a bad prestige. The rank is still 4, so both
    // arguments are checked before either is stored.
    EXPECT_EQ(r.rank, 4);
    EXPECT_EQ(r.prestige, 9);
}

TEST(Cod4ClientCommands, TeamScoresAndMenus) {
    Cod4ClientFixture f;
    // The fraction is cut off, so 12.9 is stored as 12. Axis is element 0 of the team scores and
    // allies element 1.
    ASSERT_TRUE(f.call("setteamscore", {f.str("axis"), Value::number(12.9f)}));
    ASSERT_TRUE(f.call("setteamscore", {f.str("allies"), Value::integer(-4)}));
    EXPECT_EQ(f.level->scores.teams, (std::array<std::int32_t, 2>{12, -4}));
    EXPECT_TRUE(f.level->scores.changed);
    // Setting a score tells everyone at once, while this call repeats both scores to its receiver
    // alone, allies first and then axis.
    ASSERT_TRUE(f.call("updatescores", {}, f.self()));
    ASSERT_TRUE(f.call("closeingamemenu", {}, f.self()));
    ASSERT_TRUE(f.call("closemenu", {}, f.self()));
    EXPECT_EQ(f.take_commands(), (std::vector<std::string>{"all G 12", "all H -4", "3 H -4", "3 G 12", "3 L", "3 u"}));
    // Team names are matched with their case, so "Axis" is refused just like a name that is no
    // team.
    EXPECT_EQ(f.error_of("setteamscore", {f.str("Axis"), Value::integer(1)}),
              "Illegal team string 'Axis'. Must be allies, or axis.");
    EXPECT_EQ(f.error_of("setteamscore", {f.str("none"), Value::integer(1)}),
              "Illegal team string 'none'. Must be allies, or axis.");
    EXPECT_EQ(f.error_of("setteamscore", {Value::integer(1)}), "setTeamScore takes a team");
    EXPECT_EQ(f.error_of("setteamscore", {f.str("axis")}), "setTeamScore takes a number");
    // A string of digits is not taken as a number.
    EXPECT_EQ(f.error_of("setteamscore", {f.str("axis"), f.str("3")}), "setTeamScore takes a number");
    // The refused calls for axis left the earlier score in place.
    EXPECT_EQ(f.level->scores.teams[0], 12);

    ASSERT_TRUE(f.call("getxuid", {}, f.self()));
    EXPECT_EQ(f.call("getxuid", {}, f.self())->as_int(), 0);
    EXPECT_EQ(f.player_error("getxuid", {Value::integer(1)}), "USAGE: self getGuid()");
    EXPECT_TRUE(f.take_commands().empty());
}

TEST(Cod4ClientCommands, GetGuidReadsTheGuidTheClientConnectedWith) {
    Cod4ClientFixture f;
    std::vector<ClientRecordCod4>& records = f.cod4().client_records;
    // Makes index 3 valid before it is written, and never shortens a list that is already long
    // enough.
    if (records.size() < 4) records.resize(4);
    records[3].guid = "0123456789abcdef0123456789abcdef";
    const gsc::VmResult<Value> guid = f.call("getguid", {}, f.self());
    ASSERT_TRUE(guid);
    EXPECT_EQ(f.text_of(*guid), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(f.player_error("getguid", {Value::integer(1)}), "USAGE: self getGuid()");
    EXPECT_EQ(f.error_on("getguid", {}, gsc::Receiver::none()), "needs an entity receiver");
    // A spawned entity that is no client separates the two refusals: no receiver at all, and a
    // receiver that is not a player.
    const entity::EntityHandle crate = *f.level->table().spawn_entity(f.ctx);
    EXPECT_EQ(f.error_on("getguid", {}, gsc::Receiver::entity(crate.ent_id())), "that entity is not a player");
    // The CoD4 getxuid stays the shared handler.
    EXPECT_EQ(f.call("getxuid", {}, f.self())->as_int(), 0);
    // Dropping slot 3 leaves a receiver that is still a player but has no CoD4 record; the call
    // must succeed all the same and not index past the end. This comes last because it destroys
    // the record the checks above use.
    records.resize(3);
    const gsc::VmResult<Value> missing = f.call("getguid", {}, f.self());
    ASSERT_TRUE(missing);
    EXPECT_EQ(f.text_of(*missing), "");
}

TEST(Cod4ClientCommands, BoldPrintsGoToEveryLivePlayerOrTheReceiver) {
    {
        // CoD2 marks every formatted text with a leading 0x15.
        PlayerFixture cod2(RULES_COD2);
        // The arguments are joined with nothing between them, so the space in the result is the
        // one that begins the second argument.
        ASSERT_TRUE(cod2.call("iprintlnbold", {Value::integer(1), cod2.str(" \"2\"")}));
        // The literal is split after \x15 because a hex escape takes in every hex digit that
        // follows and would swallow the 1.
        EXPECT_EQ(cod2.commands_to(0), (std::vector<std::string>{"g \"\x15" "1 '2'\""}));
    }
    {
        BuiltinFixture empty(RULES_COD4);
        // The broadcast is queued once for each player and not as a single command to all, so
        // without players it succeeds and queues nothing.
        ASSERT_TRUE(empty.call("iprintlnbold", {empty.str("nobody")}));
        EXPECT_TRUE(empty.level->outgoing.commands.empty());
    }
    Cod4ClientFixture f;
    // Without a receiver the text goes to both players as two commands; the next call has a
    // receiver and reaches slot 3 alone. The trailing space of the first argument is what
    // separates it from the 7.
    ASSERT_TRUE(f.call("iprintlnbold", {f.str("a \"b\" "), Value::integer(7)}));
    ASSERT_TRUE(f.call("iprintlnbold", {f.str("you")}, f.self()));
    // The text is the scripts' formatting of the arguments, which marks a
    // text with letters by a leading 0x15.
    EXPECT_EQ(f.take_commands(),
              (std::vector<std::string>{"3 g \"\x15" "a 'b' 7\"", "5 g \"\x15" "a 'b' 7\"", "3 g \"\x15" "you\""}));
}

TEST(Cod4ClientCommands, APulseTakesTheNextSoundOfItsClient) {
    Cod4ClientFixture f;
    f.level->level_clock.time = 4200;
    // This element belongs to one client and the next to none, which decides whether a pulse has a
    // client's counter to draw from.
    const gsc::VmResult<Value> mine = f.call("newclienthudelem", {Value::entity(f.player.ent_id())});
    const gsc::VmResult<Value> everyone = f.call("newhudelem", {});
    ASSERT_TRUE(mine && everyone);
    const gsc::Receiver on_mine = gsc::Receiver::entity(mine->as_entity());
    // Taken once both elements exist and read after each call, so the loop sees the sound number
    // the latest pulse stored.
    const entity::HudFields& fields =
        f.level->table().hud_elem(mine->as_entity().number, mine->as_entity().generation)->fields;
    std::int32_t& counter = f.cod4().client_records[3].pulse_sound;
    // The counter steps before it is used and runs from 1 to 31: 0 gives 1, 7 gives 8, and 31
    // wraps to 1. It never hands out 0, the number an element without a client gets below.
    for (const auto& [before, after] : {std::pair{0, 1}, std::pair{7, 8}, std::pair{31, 1}}) {
        SCOPED_TRACE(before);
        counter = before;
        // Times may be fractional but are stored whole: 2000.7 is kept as 2000.
        ASSERT_TRUE(f.call("setpulsefx", {Value::integer(40), Value::number(2000.7f), Value::integer(500)}, on_mine));
        EXPECT_EQ(counter, after);
        EXPECT_EQ(fields.soundID, static_cast<std::uint32_t>(after));
    }
    // The birth time is not an argument; it is the level clock at the moment of the call.
    EXPECT_EQ(fields.fxBirthTime, 4200);
    EXPECT_EQ(fields.fxLetterTime, 40);
    EXPECT_EQ(fields.fxDecayStartTime, 2000);
    EXPECT_EQ(fields.fxDecayDuration, 500);

    const gsc::Receiver on_all = gsc::Receiver::entity(everyone->as_entity());
    ASSERT_TRUE(f.call("setpulsefx", {Value::integer(1), Value::integer(2), Value::integer(3)}, on_all));
    EXPECT_EQ(f.level->table().hud_elem(everyone->as_entity().number, everyone->as_entity().generation)->fields.soundID,
              0u);
    // The pulse on the shared element leaves the client's counter at the 1 it reached in the last
    // round of the loop.
    EXPECT_EQ(counter, 1);

    struct Case {
        std::vector<Value> args;
        gsc::Receiver on;
        std::string text;
    };
    const std::string usage = "USAGE: <hudelem> SetPulseFX( <speed>, <decayStart>, <decayDuration> );";
    // The cases are a missing duration, a negative speed, a string in place of a time, a player as
    // receiver, and no receiver.
    for (const Case& c : {Case{{Value::integer(40), Value::integer(2000)}, on_mine, usage},
                          Case{{Value::integer(-1), Value::integer(2000), Value::integer(1)}, on_mine,
                               "setPulseFX takes times of 0 or more"},
                          Case{{Value::integer(1), f.str("2"), Value::integer(1)}, on_mine, "setPulseFX takes times"},
                          Case{{Value::integer(1), Value::integer(2), Value::integer(3)}, f.self(),
                               "needs a HUD element receiver"},
                          Case{{Value::integer(1), Value::integer(2), Value::integer(3)}, gsc::Receiver::none(),
                               "needs an entity receiver"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(f.error_on("setpulsefx", c.args, c.on), c.text);
    }
    // A refused pulse uses up no sound number.
    EXPECT_EQ(counter, 1);
}

TEST(Cod4PlayerControl, NormalHealthIsTheCappedFractionOfTheMaximum) {
    Cod4ClientFixture f;
    host::ClientGameState& game = f.level->clients.records[3];
    struct Case {
        Value fraction;
        std::int32_t health;
    };
    // The result is a share of the maximum of 100: 0.5 gives 50, and 2 is capped to 100. Zero,
    // negative and NaN fractions all give the full 100. For 0.126 the product is 12.6 and the
    // health becomes 13, so it is not simply cut off.
    for (const Case& c : {Case{Value::number(0.5f), 50}, Case{Value::integer(2), 100}, Case{Value::number(0.0f), 100},
                          Case{Value::number(-3.0f), 100}, Case{Value::number(0.126f), 13},
                          Case{Value::number(std::nanf("")), 100}}) {
        SCOPED_TRACE(c.health);
        game.health = 100;
        ASSERT_TRUE(f.call("setnormalhealth", {Value::number(0.01f)}, f.self()));
        // Undoes the small fraction just applied, so that the call under test starts from full
        // health.
        game.health = 100;
        ASSERT_TRUE(f.call("setnormalhealth", {c.fraction}, f.self()));
        EXPECT_EQ(game.health, c.health);
    }
    const std::vector<std::string> sent = f.take_commands();
    // Six cases with two calls each make twelve commands, and their text does not depend on the
    // fraction.
    EXPECT_EQ(sent.size(), 12u);
    for (const std::string& s : sent) EXPECT_EQ(s, "3 J \"0\"");
    EXPECT_EQ(f.player_error("setnormalhealth", {f.str("1")}), "setNormalHealth takes a number");
    EXPECT_EQ(f.player_error("setnormalhealth", {}), "setNormalHealth takes a number");
    EXPECT_TRUE(f.take_commands().empty());
}

TEST(Cod4PlayerControl, ControlsWeaponsSpeedAndPingAreClientFacts) {
    Cod4ClientFixture f;
    ClientFrameFactsCod4& facts = f.facts();
    ASSERT_TRUE(f.call("freezecontrols", {Value::integer(1)}, f.self()));
    EXPECT_TRUE(facts.frozen_controls);
    // A string fails in the cast to bool and a missing argument has a message of its own; neither
    // changes the frozen state.
    EXPECT_EQ(f.player_error("freezecontrols", {f.str("1")}), "cannot cast a string to bool");
    EXPECT_EQ(f.player_error("freezecontrols", {}), "freezeControls takes a boolean");
    EXPECT_TRUE(facts.frozen_controls);
    // Numbers do cast to bool, and 0.0 counts as false.
    ASSERT_TRUE(f.call("freezecontrols", {Value::number(0.0f)}, f.self()));
    EXPECT_FALSE(facts.frozen_controls);

    // Two other bits are set first to show that only 0x80 is touched: 0x3 becomes 0x83 when
    // weapons are disabled and 0x3 again when they are enabled. The argument 9 is ignored.
    facts.weapon_flags = 0x3;
    ASSERT_TRUE(f.call("disableweapons", {Value::integer(9)}, f.self()));
    EXPECT_EQ(facts.weapon_flags, 0x83u);
    ASSERT_TRUE(f.call("enableweapons", {}, f.self()));
    EXPECT_EQ(facts.weapon_flags, 0x3u);

    // The scale is stored as given, with no clamping of zero, negative or large values.
    for (const float scale : {0.0f, -2.0f, 40.0f}) {
        ASSERT_TRUE(f.call("setmovespeedscale", {Value::number(scale)}, f.self()));
        EXPECT_EQ(facts.move_speed_scale, scale);
    }
    ASSERT_TRUE(f.call("setmovespeedscale", {Value::integer(2)}, f.self()));
    EXPECT_EQ(facts.move_speed_scale, 2.0f);
    EXPECT_EQ(f.player_error("setmovespeedscale", {f.str("1")}), "setMoveSpeedScale takes a number");

    f.level->level_clock.time = 7000;
    ASSERT_TRUE(f.call("pingplayer", {}, f.self()));
    // A ping lasts 3000 ms from the level clock: 7000 + 3000 = 10000.
    EXPECT_EQ(facts.ping_until, 10000);
    // CoD4 keeps the ping's end among its own frame facts and leaves the shared field alone.
    EXPECT_EQ(f.level->clients.records[3].eflag_19_until, 0);

    // The kick is queued for the older games' frames; CoD4's drops it.
    ASSERT_TRUE(f.call("viewkick", {Value::integer(200), Value::vector({1, 2, 3})}, f.self()));
    EXPECT_EQ(f.player_error("viewkick", {Value::integer(-1), Value::vector({1, 2, 3})}), "viewkick: damage -1 < 0\n");
    // One entry proves two things: the kick with negative damage was not queued, and none of the
    // calls before it queued an operation. The assertion also guards the index below.
    ASSERT_EQ(f.level->clients.ops.size(), 1u);
    EXPECT_EQ(f.level->clients.ops[0].parameter, 200);
}

TEST(Cod4PlayerControl, FreezingOnOtherGamesOnlyChecksItsArgument) {
    for (const RulesProfile* rules : {&RULES_COD2, &RULES_UO}) {
        PlayerFixture f(*rules);
        ASSERT_TRUE(f.on_player("freezecontrols", {Value::integer(1)}));
        EXPECT_EQ(f.player_error("freezecontrols", {f.str("1")}), "cannot cast a string to bool");
        // The call succeeds without queuing an operation or a command, though a bad argument is
        // still refused.
        EXPECT_TRUE(f.level->clients.ops.empty());
        EXPECT_TRUE(f.level->outgoing.commands.empty());
        ASSERT_TRUE(f.on_player("closemenu", {}));
        EXPECT_EQ(f.commands_to(0), (std::vector<std::string>{"u"}));
    }
    PlayerFixture cod2(RULES_COD2);
    ASSERT_TRUE(cod2.on_player("closeingamemenu", {}));
    // The in-game menu is closed by a different command letter here than under CoD4, which sends
    // "L"; the plain closemenu command is "u" in both.
    EXPECT_EQ(cod2.commands_to(0), (std::vector<std::string>{"K"}));
}

TEST(Cod4PlayerControl, AShellShockMarksOnlyALivingPlayer) {
    Cod4ClientFixture f;
    const std::uint64_t first = f.level->configstring_layout().range(engine::ConfigStringKind::ShellShock).first;
    // The first string of the shellshock range is expected to come out as index 1; index 0 is what
    // stopshellshock leaves behind.
    engine::set_configstring(f.level->configstrings(), first, "frag_grenade_mp");
    f.level->level_clock.time = 3000;
    host::ClientGameState& game = f.level->clients.records[3];
    ClientRecordCod4& record = f.cod4().client_records[3];
    // With no health the shared fields are still filled, from the clock of 3000 and a duration of
    // 2 seconds stored as 2000 ms. The CoD4 flag and the pending frame change stay untouched.
    game.health = 0;
    ASSERT_TRUE(f.call("shellshock", {f.str("frag_grenade_mp"), Value::integer(2)}, f.self()));
    EXPECT_EQ(game.shellshock_index, 1);
    EXPECT_EQ(game.shellshock_start, 3000);
    EXPECT_EQ(game.shellshock_duration, 2000);
    EXPECT_EQ(record.shellshock, false);
    EXPECT_EQ(f.facts().shellshock_start, ShellshockChangeCod4::Unchanged);
    // One point of health is enough to count as living, so from here on only the name decides.
    game.health = 1;
    EXPECT_EQ(f.player_error("shellshock", {f.str("flash"), Value::integer(2)}), "shellshock 'flash' was not precached\n");
    EXPECT_EQ(f.facts().shellshock_start, ShellshockChangeCod4::Unchanged);
    // The name is found although its case differs from the stored string, and half a second is
    // stored as 500 ms.
    ASSERT_TRUE(f.call("shellshock", {f.str("FRAG_grenade_mp"), Value::number(0.5f)}, f.self()));
    EXPECT_EQ(record.shellshock, true);
    EXPECT_EQ(f.facts().shellshock_start, ShellshockChangeCod4::Start);
    EXPECT_EQ(game.shellshock_duration, 500);
}

TEST(Cod4PlayerControl, MovementQueriesReadTheLastMove) {
    Cod4ClientFixture f;
    // Before a view has been stored for the slot, the angles read as zero.
    EXPECT_EQ(f.call("getplayerangles", {}, f.self())->as_vector(), (math::Vec3{0, 0, 0}));
    PlayerStateCod4 ps;
    ps.viewangles = {10.0f, -90.0f, 2.5f};
    f.cod4().frame.player_view[3] = ps;
    EXPECT_EQ(f.call("getplayerangles", {}, f.self())->as_vector(), (math::Vec3{10.0f, -90.0f, 2.5f}));
    struct Case {
        std::uint32_t flags;
        std::int32_t mantling;
        std::int32_t ladder;
    };
    // Bit 0x4 answers the mantling query and bit 0x8 the ladder query. 0xFFFFFFF3 sets every bit
    // but those two and both answers stay 0; 0xC sets just the two and both are 1. The answer is 0
    // or 1, never the masked bit.
    for (const Case c : {Case{0, 0, 0}, Case{0x4, 1, 0}, Case{0x8, 0, 1}, Case{0xFFFFFFF3u, 0, 0}, Case{0xC, 1, 1}}) {
        SCOPED_TRACE(c.flags);
        f.cod4().last_pm_flags[3] = c.flags;
        EXPECT_EQ(f.call("ismantling", {}, f.self())->as_int(), c.mantling);
        EXPECT_EQ(f.call("isonladder", {}, f.self())->as_int(), c.ladder);
    }
}

TEST(Cod4PlayerControl, ARagdollRewritesTheBodysTrajectoryTypes) {
    Cod4ClientFixture f;
    const wire::WireProtocol& protocol = wire::cod2_wire_protocol();
    const auto body_at = [&](std::uint32_t slot, std::uint32_t pos, std::uint32_t apos) {
        bodies::BodyRecord body;
        body.state.values = wire::new_entity_values(protocol);
        // Body entities are numbered from 64, so slot 2 is entity 66. The receivers below are
        // built from that number.
        body.state.number = 64 + slot;
        wire::set_state_field(body.state.values, protocol.entity, "pos.trType", pos);
        wire::set_state_field(body.state.values, protocol.entity, "apos.trType", apos);
        f.level->body_queue.records[slot] = body;
    };
    const auto type_of = [&](std::uint32_t slot, const char* field) {
        // Dereferences the slot and the field without a check, so it may be used only on a slot
        // that body_at has filled.
        return *wire::state_field(f.level->body_queue.records[slot]->state.values, protocol.entity, field);
    };
    const auto on_number = [](std::uint32_t number) { return gsc::Receiver::entity(gsc::EntId{number, 0}); };
    body_at(2, 5, 1);
    EXPECT_EQ(f.call("isragdoll", {}, on_number(66))->as_int(), 0);
    // The first start gives the two trajectories different types, 10 and 11; starting again on a
    // body that is already a ragdoll sets both to 9.
    ASSERT_TRUE(f.call("startragdoll", {}, on_number(66)));
    EXPECT_EQ(type_of(2, "pos.trType"), 10u);
    EXPECT_EQ(type_of(2, "apos.trType"), 11u);
    EXPECT_EQ(f.call("isragdoll", {}, on_number(66))->as_int(), 1);
    ASSERT_TRUE(f.call("startragdoll", {}, on_number(66)));
    EXPECT_EQ(type_of(2, "pos.trType"), 9u);
    EXPECT_EQ(type_of(2, "apos.trType"), 9u);

    // A free body slot, a number past the queue and a player: nothing.
    for (const std::uint32_t number : {67u, 3u, 90u}) {
        SCOPED_TRACE(number);
        // A number that leads to no body is not an error: the call succeeds, and the query after
        // it answers 0.
        ASSERT_TRUE(f.call("startragdoll", {}, on_number(number)));
        EXPECT_EQ(f.call("isragdoll", {}, on_number(number))->as_int(), 0);
    }
    EXPECT_EQ(f.error_on("isragdoll", {}, gsc::Receiver::none()), "needs an entity receiver");
}

}  // namespace
}  // namespace brov::game::cod4
