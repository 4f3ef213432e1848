/*
 * Drives the "kill" command on a loaded level with one living player in slot 0. The level's script
 * callbacks copy their arguments into `killed_` fields, so the tests read there what the script
 * received, and compare it with the client record, the decoded player state and the queued
 * notifies. The refusal tests also check that nothing changed. Two tests cover the animation draw,
 * and the last loads a script without the kill callback.
 */
#include "game/cod4/kill_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/cod4/client_record.h"
#include "game/cod4/kill_testing.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/script_load_testing.h"
#include "game/host/level_state.h"
#include "testing/log_capture.h"

namespace brov::game::cod4 {
namespace {

class Cod4KillCommand : public ::testing::Test {
  protected:
    void SetUp() override { start(testing::COD4_CALLBACKS_GSC); }
    // Builds a new level around the given callback script, replacing an earlier one, so a test can
    // call it again after `SetUp`. The client must be connected and its events run before the
    // record is put into the living state that the command accepts.
    void start(std::string_view callbacks) {
        fixture.emplace();
        fixture->f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(callbacks);
        fixture->load();
        // A failed assertion leaves only this function, so a test that calls `start` itself has to
        // check the level again.
        ASSERT_TRUE(fixture->level);
        init_game_client_cod4(*fixture->level, 0, "Ann", {});
        script::run_client_events(*fixture->level);
        host::ClientGameState& record = fixture->state().clients.records[0];
        record.state = 0;
        record.health = 100;
        record.max_health = 100;
        // Without a playing session the command would end before it looks at cheats or health.
        fixture->set_text(fixture->handle(0), "sessionstate", "playing");
    }
    void cheats(std::string value) { fixture->state().cvars().insert_or_assign("sv_cheats", Cvar{std::move(value)}); }
    std::optional<std::string> kill() { return game_client_command_cod4(*fixture->level, 0, testing::no_kill_services()); }
    // Decoded from the wire form, so the tests see the state after the damage effects have been
    // applied to it.
    PlayerStateCod4 ps() { return read_ps_slots_cod4(*fixture->cod4().client_records[0].player); }
    gsc::Value field(std::string_view name) { return fixture->level_field(name); }
    std::string text(std::string_view name) {
        return std::string(fixture->level->vm.atoms().text(field(name).as_atom()));
    }

    std::optional<testing::Cod4Level> fixture;
};

TEST_F(Cod4KillCommand, WithoutCheatsEvenALivingPlayerIsRefused) {
    // The first call runs with `sv_cheats` not set at all; the loop then covers zero, empty and
    // non-numeric values.
    EXPECT_EQ(kill(), std::optional<std::string>("e \"GAME_CHEATSNOTENABLED\""));
    for (const char* off : {"0", "", "abc"}) {
        SCOPED_TRACE(off);
        cheats(off);
        EXPECT_EQ(kill(), std::optional<std::string>("e \"GAME_CHEATSNOTENABLED\""));
    }
    EXPECT_EQ(fixture->state().clients.records[0].health, 100);
    // The refusal comes before a damage effect is recorded.
    EXPECT_TRUE(fixture->cod4().damage_effects.empty());
}

TEST_F(Cod4KillCommand, ADeadPlayerMustBeAlive) {
    cheats("1");
    // The session still says "playing", so the refusal can come only from the health.
    fixture->state().clients.records[0].health = 0;
    EXPECT_EQ(kill(), std::optional<std::string>("e \"GAME_MUSTBEALIVECOMMAND\""));
}

TEST_F(Cod4KillCommand, PlayersOutOfPlayGetNothing) {
    for (const char* session : {"dead", "spectator", "intermission"}) {
        SCOPED_TRACE(session);
        fixture->set_text(fixture->handle(0), "sessionstate", session);
        // Tried without and then with cheats: silence both times shows that the session check
        // comes before the cheats check.
        EXPECT_EQ(kill(), std::nullopt);
        cheats("1");
        EXPECT_EQ(kill(), std::nullopt);
        // Removed so that the next session state also starts without the cvar.
        fixture->state().cvars().erase("sv_cheats");
        EXPECT_EQ(fixture->state().clients.records[0].health, 100);
    }
    // No client there at all.
    cheats("1");
    EXPECT_EQ(game_client_command_cod4(*fixture->level, 5, testing::no_kill_services()), std::nullopt);
    EXPECT_EQ(game_client_command_cod4(*fixture->level, 9999, testing::no_kill_services()), std::nullopt);
}

TEST_F(Cod4KillCommand, ALivingPlayerDiesAndTheCallbackGetsTheSuicide) {
    cheats("1");
    EXPECT_EQ(kill(), std::nullopt);
    EXPECT_EQ(fixture->state().clients.records[0].health, 0);
    EXPECT_EQ(ps().pm_type, 7);
    EXPECT_EQ(fixture->cod4().client_records[0].player->stats[0], 0u);
    // Empty because the command applies its own effect before it returns, which is also how
    // `pm_type` became 7.
    EXPECT_TRUE(fixture->cod4().damage_effects.empty());
    const gsc::Value me = gsc::Value::entity(fixture->handle(0).ent_id());
    EXPECT_EQ(field("killed_self"), me);
    EXPECT_EQ(field("killed_inflictor"), me);
    EXPECT_EQ(field("killed_attacker"), me);
    // The script sees the full suicide damage although the recorded effect had 0.
    EXPECT_EQ(field("killed_damage"), gsc::Value::integer(100000));
    EXPECT_EQ(text("killed_mod"), "MOD_SUICIDE");
    EXPECT_EQ(text("killed_weapon"), "none");
    // Undefined here, whereas a kill through `run_player_killed_callback_cod4` without a direction
    // passes a zero vector.
    EXPECT_TRUE(field("killed_dir").is_undefined());
    EXPECT_EQ(text("killed_hitloc"), "none");
    // Without death animations the duration is 0 and is 0 again after.
    EXPECT_EQ(field("killed_anim"), gsc::Value::integer(0));
    EXPECT_EQ(fixture->cod4().callback_values, level::PlayerCallbackValues{});
    // "death" waits for the next script phase, with the player as argument.
    const std::vector<host::PendingNotify>& queued = fixture->state().script.pending_notifies;
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].event, "death");
    EXPECT_EQ(queued[0].receiver, fixture->handle(0));
    EXPECT_EQ(queued[0].args, std::vector<gsc::Value>{me});
    // Dead now: a second kill is refused.
    EXPECT_EQ(kill(), std::optional<std::string>("e \"GAME_MUSTBEALIVECOMMAND\""));
}

TEST_F(Cod4KillCommand, AChosenDeathAnimationReachesTheStateTheBodyAndTheCallback) {
    cheats("1");
    HostState& cod4 = fixture->cod4();
    // The two choices share no value, so a mix of both or a swapped field would fail.
    cod4.motion.death_anims[0] = {DeathAnimChoiceCod4{21, 22, 23, 24, 1500}, DeathAnimChoiceCod4{31, 32, 33, 34, 800}};
    // The death animations are written only to a body that is in use.
    cod4.motion.bodies[0].in_use = true;
    // A copy of the generator: drawing from it foretells the pick without moving the one the
    // command will use.
    math::LaggedState expected = cod4.random_ring;
    const DeathAnimPick pick = pick_random_death_anim_cod4(expected, cod4.motion.death_anims[0]);
    ASSERT_TRUE(pick.present);
    EXPECT_EQ(kill(), std::nullopt);
    EXPECT_EQ(ps().legsAnim, pick.legs_anim);
    EXPECT_EQ(ps().torsoAnim, pick.torso_anim);
    EXPECT_EQ(ps().legsTimer, pick.legs_timer);
    EXPECT_EQ(cod4.motion.bodies[0].death_legs_anim, pick.legs_anim);
    EXPECT_EQ(cod4.motion.bodies[0].death_torso_anim, pick.torso_anim);
    EXPECT_EQ(field("killed_anim"), gsc::Value::integer(static_cast<std::int32_t>(pick.duration)));
    // The callback saw the duration as an argument, and the shared value is 0 again once the
    // command is done.
    EXPECT_EQ(cod4.callback_values.death_anim_duration, 0);
}

TEST(Cod4DeathAnimPick, TheDrawModuloTheListLengthChooses) {
    const std::vector<DeathAnimChoiceCod4> choices{{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}};
    math::LaggedState a = math::seed_crt_random(7);
    // Both start from the same state, so `b` yields the draws that `a` is about to make. Should a
    // pick take more or less than one draw, the two would drift apart during the eight rounds.
    math::LaggedState b = a;
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t draw = math::random_next_lagged(b);
        const DeathAnimChoiceCod4& want = choices[draw % 3];
        const DeathAnimPick got = pick_random_death_anim_cod4(a, choices);
        EXPECT_EQ(got.legs_anim, want.legs_anim);
        EXPECT_EQ(got.duration, static_cast<std::uint32_t>(want.result));
    }
}

// Defines the other callbacks but not `CodeCallback_PlayerKilled`, so the level loads and only the
// start of that callback fails.
constexpr std::string_view NO_KILLED_CALLBACK_GSC = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect() {}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}
)";

TEST_F(Cod4KillCommand, AMissingCallbackIsLoggedAndTheKillStands) {
    start(NO_KILLED_CALLBACK_GSC);
    ASSERT_TRUE(fixture->level);
    cheats("1");
    // Opened before the kill so that it catches the error line.
    brov::testing::LogCapture log("cod4_kill_command.log");
    EXPECT_EQ(kill(), std::nullopt);
    // The death was applied before the callback was tried, so its failure undoes nothing.
    EXPECT_EQ(ps().pm_type, 7);
    EXPECT_EQ(fixture->state().clients.records[0].health, 0);
    const std::string written = log.text();
    EXPECT_NE(written.find("brov_server::game::cod4::level"), std::string::npos) << written;
    EXPECT_NE(written.find("gsc: "), std::string::npos) << written;
    // The logged error has to name the function that could not be started.
    EXPECT_NE(written.find("CodeCallback_PlayerKilled"), std::string::npos) << written;
}

}  // namespace
}  // namespace brov::game::cod4
