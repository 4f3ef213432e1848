/*
 * Exercises the damage module at three depths: single events on a bare player state, whole queues
 * drained through a loaded level with a connected client, and damage to script entities by direct
 * call or explosion. The single-event tests pin the arithmetic with tables of worked cases. The
 * drain tests fill the host state's queues and read back the client's wire slots, stats, pending
 * damage and missiles. The entity tests run real scripts on a level and swap in link hooks, so
 * that notifies and trace bodies can be observed.
 */
#include "game/cod4/damage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/cod4/client_record.h"
#include "game/cod4/combat_testing.h"
#include "game/cod4/level.h"
#include "game/cod4/playing_level_testing.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/weapon_registration.h"
#include "game/host/level_state.h"
#include "game/link_services.h"
#include "game/host_hooks/cod4_link_hooks_testing.h"
#include "game/link_services_testing.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/traces/entity_traces.h"
#include "game/script/script_passes.h"

namespace brov::game::cod4 {
namespace {

// Builds a hit that carries a direction, by default along +x so that knockback shows up in
// velocity[0] alone. Fields left unset keep the event's defaults: not killed, no damage flags, and
// victim slot 0, which the frame step test relies on.
DamageEffectCod4 hit_effect(std::int32_t damage, math::Vec3 direction = {1, 0, 0}) {
    DamageEffectCod4 e;
    e.damage = damage;
    e.direction_flag = 1;
    e.direction = direction;
    return e;
}

// With k as the scaled damage, pm_time becomes twice k but at least 50: k 2 and k 15 give 50, k 30
// gives 60 and k 60 gives 120. When k is 0, neither velocity nor pm_time changes. Damage 3
// standing is 0.9, which truncates to 0.
TEST(Cod4DamageEffects, KnockbackScalesByStanceAndIsCapped) {
    struct Case {
        const char* name;
        std::int32_t pm_flags;
        std::int32_t e_flags;
        std::int32_t damage;
        // Bit 4 suppresses the knockback altogether, so pm_time stays 0 as well.
        std::int32_t damage_flags;
        std::int32_t pm_time;
        float velocity_x;
        std::int32_t pm_time_after;
    };
    // Strength is k × 1000 / 250 along the direction (1, 0, 0).
    const Case cases[] = {
        {"prone 100: k 2", 1, 0, 100, 0, 0, 8.0f, 50},
        {"crouched 100: k 15", 2, 0, 100, 0, 0, 60.0f, 50},
        {"standing 100: k 30", 0, 0, 100, 0, 0, 120.0f, 60},
        {"standing 300: capped at 60, strength 240", 0, 0, 300, 0, 0, 240.0f, 120},
        {"standing 1000: capped", 0, 0, 1000, 0, 0, 240.0f, 120},
        {"no-knockback flag", 0, 0, 100, 4, 0, 0.0f, 0},
        {"on a turret 0x100", 0, 0x100, 100, 0, 0, 0.0f, 0},
        {"on a turret 0x200", 0, 0x200, 100, 0, 0, 0.0f, 0},
        {"k truncated to 0", 0, 0, 3, 0, 0, 0.0f, 0},
        {"a running pm_time is kept", 0, 0, 100, 0, 33, 120.0f, 33},
    };
    // The player state is new for each case because a leftover pm_time would keep the next hit
    // from starting its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerStateCod4 ps;
        ps.pm_flags = c.pm_flags;
        ps.eFlags = c.e_flags;
        ps.pm_time = c.pm_time;
        DamageEffectCod4 e = hit_effect(c.damage);
        e.damage_flags = c.damage_flags;
        (void)apply_damage_effect_cod4(ps, e, {});
        EXPECT_FLOAT_EQ(ps.velocity[0], c.velocity_x);
        EXPECT_EQ(ps.pm_time, c.pm_time_after);
        // Flag 0x100 goes with a pm_time that this hit started. With 33 already running, the
        // velocity is still added but neither the time nor the flag is touched.
        EXPECT_EQ((ps.pm_flags & 0x100) != 0, c.pm_time == 0 && c.pm_time_after != 0);
    }
    // 300 at the standing scale would be 90, so the cap of 60 decides the result.
    EXPECT_EQ(knockback_amount_cod4(PlayerStateCod4{}, 300), 60);
    // Without a direction nothing moves, but the knockback time still runs.
    PlayerStateCod4 ps;
    DamageEffectCod4 e = hit_effect(100);
    // Clearing the flag alone is enough to stop the push; the direction vector is still (1, 0, 0).
    e.direction_flag = 0;
    (void)apply_damage_effect_cod4(ps, e, {});
    EXPECT_EQ(ps.velocity, math::Vec3{});
    EXPECT_EQ(ps.pm_time, 60);
}

// One player state runs through all three hits, so each expected timer builds on the one before: 5
// × 100 = 500, then the ceiling of 750, then 750 + 10 × 3 = 780.
TEST(Cod4DamageEffects, TheTimerAndTheFlinchCountEvenWithoutKnockback) {
    PlayerStateCod4 ps;
    DamageEffectCod4 e = hit_effect(5, {0, 1, 0});
    // The no-knockback bit is set to show that the timer and the flinch do not depend on the push.
    e.damage_flags = 4;
    EXPECT_EQ(apply_damage_effect_cod4(ps, e, {}), 500);
    EXPECT_EQ(ps.damageTimer, 500);
    EXPECT_EQ(ps.damageDuration, 500);
    // The direction +y has yaw 90 and the view yaw is 0, so the angle is 90 and falls in the range
    // of code 2.
    EXPECT_EQ(ps.flinchYawAnim, 2);
    // 10 more adds 1000, then the ceiling.
    EXPECT_EQ(apply_damage_effect_cod4(ps, hit_effect(10), {}), 750);
    DamageEffectSettingsCod4 custom;
    custom.time_per_point = 3;
    // The ceiling is raised along with the rate; under the default 750 the added 30 would not
    // show.
    custom.max_time = 10000;
    EXPECT_EQ(apply_damage_effect_cod4(ps, hit_effect(10), custom), 780);
}

// Each pair of cases straddles a boundary and shows that the lower end of a range belongs to it:
// 44 is still code 0 and 45 is already code 2.
TEST(Cod4DamageEffects, FlinchCodesFollowTheAngleFromTheView) {
    struct Case {
        float d;
        std::int32_t code;
    };
    // A hit from +x (a = 0) on a player facing 360 − d gives the angle d.
    for (const Case& c : {Case{0, 0}, Case{44, 0}, Case{45, 2}, Case{134, 2}, Case{135, 1}, Case{224, 1},
                          Case{225, 3}, Case{314, 3}, Case{315, 0}, Case{359, 0}}) {
        SCOPED_TRACE(c.d);
        EXPECT_EQ(flinch_code_cod4({1, 0, 0}, -c.d), c.code);
        // The same view written as a positive yaw. The raw difference is now d − 360, so this
        // holds only if the angle is wrapped into 0 to 360.
        EXPECT_EQ(flinch_code_cod4({1, 0, 0}, 360.0f - c.d), c.code);
    }
    // A straight-down direction counts as angle 0; the view yaw 315.5 is
    // truncated to 315 first, so the angle is 45, not 44.5.
    EXPECT_EQ(flinch_code_cod4({0, 0, -1}, -44.5f), 2);
    // The direction −y has yaw 270, which lies between 225 and 315.
    EXPECT_EQ(flinch_code_cod4({0, -1, 0}, 0.0f), 3);
}

// Only a player whose type was 1 gets 8; the others get 7, even one that already had 8. The event
// has damage 0, so it is the killed flag and not the amount that brings about the death changes.
TEST(Cod4DamageEffects, ADeathSetsTheDeadTypeAndTheAnimation) {
    struct Case {
        std::int32_t before;
        std::int32_t after;
    };
    for (const Case& c : {Case{1, 8}, Case{0, 7}, Case{2, 7}, Case{8, 7}}) {
        SCOPED_TRACE(c.before);
        PlayerStateCod4 ps;
        ps.pm_type = c.before;
        // A nonzero weapon, so that its clearing by the death can be seen.
        ps.weapon = 3;
        DamageEffectCod4 e = hit_effect(0);
        e.killed = 1;
        // Four distinct values for the two animations and their two timers, so that a mix-up
        // between legs and torso would fail. The final 900 is not checked here.
        e.death_anim = DeathAnimPick{true, 11, 12, 13, 14, 900};
        (void)apply_damage_effect_cod4(ps, e, {});
        EXPECT_EQ(ps.pm_type, c.after);
        EXPECT_EQ(ps.weapon, 0);
        EXPECT_EQ(ps.legsAnim, 11);
        EXPECT_EQ(ps.torsoAnim, 12);
        EXPECT_EQ(ps.legsTimer, 13);
        EXPECT_EQ(ps.torsoTimer, 14);
    }
}

// Covers three ways of reading a cvar: an empty string and a missing entry both give the default,
// while "12abc" gives its leading number, 12.
TEST(Cod4DamageEffects, SettingsComeFromTheCvarsWithTheirDefaults) {
    CvarStore cvars;
    EXPECT_EQ(damage_effect_settings_cod4(cvars).knockback, 1000.0);
    cvars.insert_or_assign("g_knockback", Cvar{""});
    cvars.insert_or_assign("player_dmgtimer_maxTime", Cvar{"12abc"});
    const DamageEffectSettingsCod4 s = damage_effect_settings_cod4(cvars);
    EXPECT_EQ(s.knockback, 1000.0);
    EXPECT_EQ(s.time_per_point, 100.0);
    EXPECT_EQ(s.max_time, 12.0);
}

// Gives the drain tests a loaded level with registered weapons and one client in slot 0. The tests
// write raw slots through wire() and read decoded values through ps().
class Cod4DamageDrain : public ::testing::Test {
  protected:
    void SetUp() override {
        fixture.load(testing::combat_level_data_cod4());
        ASSERT_TRUE(fixture.level);
        // Registration comes before the cache sync so that the sync sees these weapons; lookups by
        // index and the spawning of grenades depend on both.
        for (const char* name : tools::COMBAT_WEAPON_NAMES_COD4) ASSERT_TRUE(register_weapon(fixture.state(), name));
        sync_weapon_cache_cod4(fixture.cod4());
        init_game_client_cod4(*fixture.level, 0, "Ann", {});
        // The connection's queued client events are run here, before a test changes the player.
        script::run_client_events(*fixture.level);
        // Set last, as a recognisable value that the drain should carry into the client's stats.
        fixture.state().clients.records[0].health = 70;
    }
    // Decodes the slots afresh into a copy on each call, so it shows the latest drain, and writing
    // to the result does not reach the client.
    PlayerStateCod4 ps() { return read_ps_slots_cod4(*fixture.cod4().client_records[0].player); }
    brov::cod4::PlayerStateWireCod4& wire() { return *fixture.cod4().client_records[0].player; }

    testing::Cod4Level fixture;
};

// Later parts build on earlier ones: the health of −5 and the view yaw stay in force for the two
// deaths at the end.
TEST_F(Cod4DamageDrain, EventsAreAppliedInOrderAndTheStatsFollow) {
    HostState& cod4 = fixture.cod4();
    // Slots are raw 32-bit words, so a float goes in by its bit pattern. The fraction is there to
    // show truncation: −90.7 wraps to 269.3 and counts as 269.
    wire().ps[ps_slot_cod4("viewangles[1]")] = std::bit_cast<std::uint32_t>(-90.7f);
    wire().ps[ps_slot_cod4("weapon")] = 2;
    DamageEffectCod4 hurt = hit_effect(3, {0, 1, 0});
    hurt.victim = 0;
    DamageEffectCod4 gone = hurt;
    gone.victim = 5;  // no player there
    cod4.damage_effects = {hurt, gone, hurt};
    player_damage_effects_cod4(*fixture.level);
    EXPECT_TRUE(cod4.damage_effects.empty());
    // Two hits of 3 at 100 per point make 600, below the ceiling, so a lost or doubled hit would
    // show.
    EXPECT_EQ(ps().damageTimer, 600);
    EXPECT_EQ(wire().ps[ps_slot_cod4("damageDuration")], 600u);
    // a = 90, v = 269: d = 181.
    EXPECT_EQ(wire().ps[ps_slot_cod4("flinchYawAnim")], 1u);
    // The stat mirrors the record's health. The drain does not subtract the damage of 6 from it.
    EXPECT_EQ(wire().stats[0], 70u);
    // The amounts of one drain add up, 3 + 3, for the end of the frame to use, while the slot
    // without a player collects nothing.
    EXPECT_EQ(cod4.end_frame.damage[0].pending_amount, 6);
    EXPECT_EQ(cod4.end_frame.damage[0].pending_direction_flag, 1);
    EXPECT_EQ(cod4.end_frame.damage[5].pending_amount, 0);

    fixture.state().clients.records[0].health = -5;
    cod4.damage_effects = {hurt};
    player_damage_effects_cod4(*fixture.level);
    // Negative health is shown as 0 in the stat.
    EXPECT_EQ(wire().stats[0], 0u);

    DamageEffectCod4 death = hurt;
    death.killed = 1;
    cod4.damage_effects = {death};
    player_damage_effects_cod4(*fixture.level);
    EXPECT_EQ(ps().pm_type, 7);
    EXPECT_EQ(ps().weapon, 0);
    EXPECT_EQ(wire().stats[0], 0u);
    // With no known yaw, the stat takes the player's view yaw truncated toward zero, −90.7 to −90,
    // and not wrapped into 0 to 360 as the flinch angle is.
    EXPECT_EQ(static_cast<std::int32_t>(wire().stats[1]), -90);
    // A known yaw takes precedence over the view yaw.
    death.yaw_known = 1;
    death.yaw = 45;
    cod4.damage_effects = {death};
    player_damage_effects_cod4(*fixture.level);
    EXPECT_EQ(wire().stats[1], 45u);
}

// Goes through the running level's step object instead of calling the drain directly, which proves
// that the step is wired to it: 2 points at 100 each give 200.
TEST_F(Cod4DamageDrain, TheFrameStepDrainsByDefault) {
    DamageEffectCod4 hurt = hit_effect(2);
    fixture.cod4().damage_effects = {hurt};
    RunningLevelStepsCod4 steps;
    steps.player_damage_effects(*fixture.level);
    EXPECT_TRUE(fixture.cod4().damage_effects.empty());
    EXPECT_EQ(ps().damageTimer, 200);
}

TEST_F(Cod4DamageDrain, WeaponRecordsAreFoundByTheirIndexesName) {
    const HostState& cod4 = fixture.cod4();
    EXPECT_EQ(lookup_weapon_record_cod4(cod4, 0), nullptr);
    EXPECT_EQ(lookup_weapon_record_cod4(cod4, static_cast<std::uint32_t>(cod4.weapon_table.records.size())), nullptr);
    // Starts at 1 because index 0 stands for no weapon; the table's size is the first index past
    // its end.
    for (std::uint32_t i = 1; i < cod4.weapon_table.records.size(); ++i) {
        SCOPED_TRACE(cod4.weapon_table.records[i].name);
        const std::shared_ptr<const Cod4WeaponDef> def = lookup_weapon_record_cod4(cod4, i);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->def.name, cod4.weapon_table.records[i].name);
    }
    std::unique_ptr<HostState> empty_map = new_cod4_host_state();
    // The table knows the name but this fresh state's weapon map is empty, so the lookup fails at
    // its second stage, from name to definition.
    empty_map->weapon_table = cod4.weapon_table;
    EXPECT_EQ(lookup_weapon_record_cod4(*empty_map, 1), nullptr);
}

// Three grenades take the three possible paths: created, dropped for an index equal to the weapon
// count, and refused by the spawner. Only the first adds a missile, yet the queue ends up empty,
// so a refused grenade is not retried.
TEST_F(Cod4DamageDrain, PendingGrenadesWithAKnownWeaponAreCreatedAsMissiles) {
    // Stands in for the level's spawner. It logs each request and refuses a fuse of 0, which lets
    // the test tell a grenade dropped before the call from one the spawner turned down.
    struct Spawner : GrenadeSpawnCod4 {
        std::vector<std::string> asked;
        std::optional<MissileRecordCod4> spawn_grenade_cod4(script::Level&, const PendingGrenadeCod4& g,
                                                            const WeaponDefCod4& def) override {
            asked.push_back(def.name + " " + std::to_string(g.fuse_ms));
            if (g.fuse_ms == 0) return std::nullopt;
            return MissileRecordCod4{};
        }
    } spawner;
    HostState& cod4 = fixture.cod4();
    const auto count = static_cast<std::uint32_t>(cod4.weapon_table.records.size());
    const std::size_t missiles = cod4.missiles.size();
    cod4.pending_grenades = {PendingGrenadeCod4{{}, 1, {}, {}, 3000}, PendingGrenadeCod4{{}, count, {}, {}, 3000},
                             PendingGrenadeCod4{{}, 1, {}, {}, 0}};
    player_damage_effects_cod4(*fixture.level, spawner);
    const std::string first = cod4.weapon_table.records[1].name;
    // The out-of-range grenade is absent from the log, so its index was checked before the spawner
    // was asked; the others arrive in queue order.
    EXPECT_EQ(spawner.asked, (std::vector<std::string>{first + " 3000", first + " 0"}));
    EXPECT_EQ(cod4.missiles.size(), missiles + 1);
    EXPECT_TRUE(cod4.pending_grenades.empty());
}

// Uses the default spawner, so the missile record and its entity are really created.
TEST_F(Cod4DamageDrain, ADeathsGrenadeBecomesALiveGrenadeOfItsClient) {
    HostState& cod4 = fixture.cod4();
    std::uint32_t frag = 0;
    for (std::uint32_t i = 1; i < cod4.weapon_table.records.size(); ++i) {
        if (cod4.weapon_table.records[i].name == "frag_grenade_mp") frag = i;
    }
    // Index 0 doubles as "not found", since it is not a usable weapon.
    ASSERT_NE(frag, 0u);
    const std::size_t missiles = cod4.missiles.size();
    const math::Vec3 origin{40.0f, 50.0f, 30.0f};
    cod4.pending_grenades = {PendingGrenadeCod4{{0, 0}, frag, origin, {12.7f, -3.2f, 40.0f}, 1500}};
    player_damage_effects_cod4(*fixture.level);
    ASSERT_EQ(cod4.missiles.size(), missiles + 1);
    const MissileRecordCod4& m = cod4.missiles.back();
    EXPECT_TRUE(m.grenade);
    EXPECT_EQ(m.owner, 0u);
    EXPECT_EQ(m.weapon, frag);
    EXPECT_EQ(m.origin, origin);
    EXPECT_EQ(m.pos.trBase, origin);
    // The velocity is truncated toward zero per component: 12.7 becomes 12 and −3.2 becomes −3,
    // where rounding down would give −4.
    EXPECT_EQ(m.pos.trDelta, (math::Vec3{12.0f, -3.0f, 40.0f}));
    // A drop does not spin the grenade.
    EXPECT_NE(m.apos.trType, net::TrajectoryType::Linear);
    // The number and generation together must still name a live entity in the table.
    EXPECT_NE(fixture.state().table().get(m.entity.number, m.entity.generation), nullptr);
    EXPECT_TRUE(cod4.pending_grenades.empty());
}

// The death watcher is threaded off first because the waittill for "damage" blocks its own thread.
// Each watcher waits once, so the level fields keep the values of the first hit.
constexpr std::string_view CRATE_WATCH_GSC = R"(
watch_crate()
{
    self thread watch_crate_death();
    self waittill("damage", amount, attacker);
    level.crate_damage = amount;
    level.crate_damage_by = attacker;
}

watch_crate_death()
{
    self waittill("death", killer);
    level.crate_death_by = killer;
}
)";

// The notifies are checked twice: while still queued, when no script has reacted yet, and after
// the script passes have delivered them.
TEST(Cod4ApplyDamage, AScriptEntityHearsDamageThenDeathAtTheNextScriptPhase) {
    testing::Cod4Level fixture;
    // The watchers are appended to the callback script that the level loads anyway, so this has to
    // happen before load().
    fixture.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] =
        std::string(testing::COD4_CALLBACKS_GSC) + std::string(CRATE_WATCH_GSC);
    fixture.load();
    ASSERT_TRUE(fixture.level);
    const entity::EntityHandle shooter = fixture.connect(1, "Bo");
    const entity::EntityHandle crate = fixture.spawn();
    {
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        ASSERT_FALSE(fields::write_script_field(fixture.state(), scratch.ctx, crate.number, crate.generation,
                                               script::intern(scratch.ctx, "health"), gsc::Value::integer(10)));
    }
    gsc::vm::Vm& vm = fixture.level->vm;
    // Started before the damage is applied, since a waittill hears only notifies that come after
    // it.
    vm.start_thread(fixture.state(), vm.atoms().intern_atom("maps/mp/gametypes/_callbacksetup"),
                    vm.atoms().intern_atom("watch_crate"), gsc::Receiver::entity(crate.ent_id()), {});
    EntityDamageArgsCod4 args;
    // Far more than the health of 10, so one hit both hurts and kills; the script still receives
    // the full 5000, not the health that was left.
    args.damage = 5000;
    args.texts.means_of_death = "MOD_RIFLE_BULLET";
    apply_damage_cod4(*fixture.level, crate, 1u, args);
    const std::vector<host::PendingNotify>& queued = fixture.state().script.pending_notifies;
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].event, "damage");
    EXPECT_EQ(queued[1].event, "death");
    EXPECT_EQ(queued[1].receiver, crate);
    // Proves that applying the damage ran no script by itself.
    EXPECT_TRUE(fixture.level_field("crate_damage").is_undefined());

    std::int32_t frame_time = 1000;
    script::run_script_passes(*fixture.level, frame_time, 1050, false);
    EXPECT_EQ(fixture.level_field("crate_damage"), gsc::Value::integer(5000));
    EXPECT_EQ(fixture.level_field("crate_damage_by"), gsc::Value::entity(shooter.ent_id()));
    EXPECT_EQ(fixture.level_field("crate_death_by"), gsc::Value::entity(shooter.ent_id()));

    // No live attacker: undefined.
    apply_damage_cod4(*fixture.level, crate, 7u, args);
    ASSERT_FALSE(fixture.state().script.pending_notifies.empty());
    // Argument 0 is the amount and argument 1 the attacker. The attacker keeps its place as
    // undefined, so script parameters do not shift.
    EXPECT_TRUE(fixture.state().script.pending_notifies[0].args.at(1).is_undefined());
}

// Every model collides, and every body is the box (−8, −8, 0) to (8, 8, 16)
// around its origin.
class CrateBodies final : public game::testing::LinkServicesTesting, public host::testing::Cod4LinkHooksTesting {
public:
    bool cod4_model_collides(host::GameHost&, std::string_view) override { return true; }
    // Only the pointer being non-null matters; the bounds below ignore what it points to.
    std::shared_ptr<const void> cod4_trace_body(host::GameHost&, std::span<const TraceBodyPart>) override {
        return std::make_shared<int>(0);
    }
    world::ModelBounds cod4_trace_body_bounds(const void*) override { return {{-8, -8, 0}, {8, 8, 16}}; }
};

// The crate's origin (128, 128, 16) puts its box at (120, 120, 16) to (136, 136, 32) with its
// middle at (128, 128, 24), and the explosion cases are worked out from these numbers. The other
// callbacks are empty.
constexpr std::string_view CRATE_CALLBACKS = R"(SetupCallbacks()
{
}

CodeCallback_StartGameType()
{
    level.crate = spawn("script_model", (128, 128, 16));
}

CodeCallback_PlayerConnect()
{
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
}
)";

// The damage is inner + (outer − inner) × distance / radius, with the distance taken to the
// nearest point of the box and not to its middle.
TEST(RadiusDamageModelEntityCod4, TheFalloffReachesTheBoxInSightAndNothingElse) {
    Result<std::unique_ptr<testing::PlayingLevelCod4>> made = testing::make_playing_level_cod4(CRATE_CALLBACKS, 0, 20, 1);
    ASSERT_TRUE(made) << made.error().joined();
    script::Level& level = *(*made)->level;
    CrateBodies bodies;
    // One object implements both hook interfaces, so it is installed in both places before any
    // trace body is gathered.
    level.state->link_services = &bodies;
    level.state->cod4_links = &bodies;
    // The crate is the entity whose body stands where the script put it.
    std::optional<entity::EntityHandle> crate;
    for (std::uint32_t n = 72; n < 1022 && !crate; ++n) {
        const std::optional<entity::EntityHandle> h = level.state->table().entity_handle_at(n);
        if (!h) continue;
        gsc::vm::ThrowawayCtx scratch(level.vm);
        const entity::EntityHandle one[] = {*h};
        const std::vector<host::TraceBody> found = host::collect_trace_bodies(*level.state, scratch.ctx, one);
        if (!found.empty() && found[0].origin == math::Vec3{128, 128, 16}) crate = h;
    }
    ASSERT_TRUE(crate);
    // The box's near face is at x = 120, so the distance is 20 of a radius of 40: 100 − 80 × 0.5 =
    // 60.
    const ExplosionParams near{{100, 128, 24}, 100.0f, 20.0f, 40.0f};
    struct Case {
        const char* name;
        ExplosionParams explosion;
        std::optional<std::int32_t> damage;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Below the box the distance is 16 − 8 = 8, giving 100 − 80 × 8 / 40 = 84. Behind the wall the
    // distance of 144 is well within 400, so only the blocked line can explain the miss. NaN still
    // counts as a hit, with damage 0, unlike the cases that return nothing.
    const Case cases[] = {
        {"half way out", near, 60},
        {"a radius that just reaches the box", {{100, 128, 24}, 100.0f, 20.0f, 20.0f}, std::nullopt},
        {"inside the box, the inner damage", {{128, 128, 20}, 100.0f, 20.0f, 40.0f}, 100},
        {"below the box by 8", {{128, 128, 8}, 100.0f, 20.0f, 40.0f}, 84},
        {"behind the wall", {{-24, 128, 24}, 100.0f, 20.0f, 400.0f}, std::nullopt},
        {"saturated", {{100, 128, 24}, 1e12f, 0.0f, 40.0f}, std::numeric_limits<std::int32_t>::max()},
        {"NaN damage", {{100, 128, 24}, nan, 0.0f, 40.0f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ModelEntityDamageCod4> hit = radius_damage_model_entity_cod4(level, *crate, c.explosion);
        ASSERT_EQ(hit.has_value(), c.damage.has_value());
        if (!hit) continue;
        EXPECT_EQ(hit->damage, *c.damage);
        // The direction is the plain difference and is not normalised: (28, 0, 0) for the first
        // case.
        EXPECT_EQ(hit->direction, math::sub(math::Vec3{128, 128, 24}, c.explosion.centre));
    }
    // Without a trace body the entity takes nothing.
    level.state->link_services = &default_link_services();
    host::testing::Cod4LinkHooksTesting no_bodies;
    level.state->cod4_links = &no_bodies;
    // The same explosion did 60 above, so the missing trace body alone accounts for the empty
    // result.
    EXPECT_FALSE(radius_damage_model_entity_cod4(level, *crate, near));
}

}  // namespace
}  // namespace brov::game::cod4
