/*
 * Calls the damage roads and the kill command on small loaded levels whose scripts print the
 * arguments they receive, then compares the printed lines with the expected text. Client 0 is ann
 * and client 1 is bob, so the names in a line tell which entity reached which argument. A test
 * prepares records and entities first, then opens its log capture, makes the call and reads the
 * lines back. A callback prints during the call itself, while a thread waiting on a notify prints
 * after the next `frame`. Vehicle deaths are played by a scripted double, and the last test runs
 * two levels side by side to compare their output.
 */
#include "game/script/damage.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "game/area/area_tree.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/script/context.h"
#include "game/script/damage_testing.h"
#include "testing/log_capture.h"

namespace brov::game::script {
namespace {

using testing::PrintingLevel;
using testing::script_lines;
using testing::script_lines_since;

// The damage flags keep their default, which is the 0 printed after the 25. Everything but the two
// references is fixed, so in the tests built on this hit just the first two printed words,
// inflictor and attacker, can differ.
PlayerDamageEvent hit_on_ann(std::optional<AttackerRef> attacker, std::optional<entity::EntityHandle> inflictor) {
    PlayerDamageEvent e;
    e.target = 0;
    e.attacker = attacker;
    e.inflictor = inflictor;
    e.damage = 25;
    e.means_of_death = "MOD_PISTOL_BULLET";
    e.weapon = "colt_mp";
    e.hit_location = "head";
    e.point = {1, 2, 3};
    e.direction = {0, 0, 1};
    return e;
}

// An absent reference and one that names nobody are different inputs. With `std::nullopt` the
// callback runs and the attacker is undefined; with an engaged `AttackerRef{}` the event is
// skipped, as it is for number 7, which is free, and 1022, which is no client.
TEST(PlayerDamage, ListedEventsByAttackerReference) {
    struct Case {
        const char* name;
        std::optional<AttackerRef> attacker;
        bool inflictor_bob;
        bool free_slot_0;
        std::vector<std::string> expected;
    };
    // The first row gives no inflictor and still expects "bob bob": an attacker that resolves also
    // fills the inflictor's place. The reverse does not hold, as the third row shows: an inflictor
    // without an attacker leaves the attacker undefined.
    const Case cases[] = {
        {"a live client and no inflictor", AttackerRef::entity_number(1), false, false,
         {"damage bob bob 25 0 MOD_PISTOL_BULLET colt_mp (1.00, 2.00, 3.00) (0.00, 0.00, 1.00) head"}},
        {"no reference", std::nullopt, false, false,
         {"damage undefined undefined 25 0 MOD_PISTOL_BULLET colt_mp (1.00, 2.00, 3.00) (0.00, 0.00, 1.00) head"}},
        {"no reference with an inflictor", std::nullopt, true, false,
         {"damage bob undefined 25 0 MOD_PISTOL_BULLET colt_mp (1.00, 2.00, 3.00) (0.00, 0.00, 1.00) head"}},
        {"the first slot", AttackerRef::first_slot(), false, false,
         {"damage ann ann 25 0 MOD_PISTOL_BULLET colt_mp (1.00, 2.00, 3.00) (0.00, 0.00, 1.00) head"}},
        {"a non-client entity", AttackerRef::entity_number(1022), false, false, {}},
        {"a free number", AttackerRef::entity_number(7), false, false, {}},
        {"nobody", AttackerRef{}, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A level of its own for each row, so nothing a callback changed in one row can show in
        // the next.
        PrintingLevel p;
        ASSERT_TRUE(p.level);
        brov::testing::LogCapture log("damage_listed.log");
        std::optional<entity::EntityHandle> inflictor;
        // The handle has to come from this row's level, since it carries the generation of the
        // entity in that level's table.
        if (c.inflictor_bob) inflictor = p.handle(1);
        std::vector<PlayerDamageEvent> events{hit_on_ann(c.attacker, inflictor)};
        player_damage_callback_from_event(*p.level, std::move(events));
        EXPECT_EQ(script_lines(log.text()), c.expected);
    }
}

// Unlike a free entity number, which drops the event, a first-slot reference to an empty slot lets
// the callback run with inflictor and attacker both undefined.
TEST(PlayerDamage, AFirstSlotReferenceWithSlotZeroFreeStillCallsBack) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    // The hit below goes to client 1, and an event for a client without this flag is skipped,
    // which would leave the log empty.
    p.level->state->clients.records[1].can_be_damaged = true;
    // Ann leaves before the capture is opened, so the hit finds slot 0 free.
    start_client_connect_scripts(*p.level, ClientEvent{ClientEventKind::Disconnect, 0, {}});
    brov::testing::LogCapture log("damage_first_slot.log");
    PlayerDamageEvent e = hit_on_ann(AttackerRef::first_slot(), std::nullopt);
    // Bob takes the hit, because ann's slot is the one just emptied.
    e.target = 1;
    player_damage_callback_from_event(*p.level, {e});
    EXPECT_EQ(script_lines(log.text()),
              (std::vector<std::string>{
                  "damage undefined undefined 25 0 MOD_PISTOL_BULLET colt_mp (1.00, 2.00, 3.00) (0.00, 0.00, 1.00) head"}));
}

// The three roads get different amounts, 25, 10 and 12, so the single line expected at the end,
// with its 12, can have come from the fall alone.
TEST(PlayerDamage, WithoutTheCanBeDamagedFlagOnlyFallingDamagePrints) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    p.level->state->clients.records[0].can_be_damaged = false;
    brov::testing::LogCapture log("damage_flag.log");
    player_damage_callback_from_event(*p.level, {hit_on_ann(std::nullopt, std::nullopt)});
    start_player_damage_callback_with_args(*p.level, 0, p.handle(1), p.handle(1), 10, 0, "MOD_TRIGGER_HURT", "none",
                                           std::nullopt, std::nullopt);
    // A fall has no point, direction, inflictor or attacker to report, so those four print as
    // undefined, and weapon and hit location are both "none".
    player_damage_callback_for_entity(*p.level, 0, 12);
    EXPECT_EQ(script_lines(log.text()),
              (std::vector<std::string>{"damage undefined undefined 12 0 MOD_FALLING none undefined undefined none"}));
}

// Inflictor and attacker are different entities here, bob and ann, so a swap of the two arguments
// would change the printed line. The hit location is no parameter of this road and prints as
// "none" in both lines.
TEST(PlayerDamage, ExplicitDamageWithoutPointAndDirectionPassesUndefined) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    brov::testing::LogCapture log("damage_explicit.log");
    start_player_damage_callback_with_args(*p.level, 0, p.handle(1), p.handle(0), 10, 4, "MOD_TRIGGER_HURT", "none",
                                           std::nullopt, std::nullopt);
    // The same hit with both vectors given: they reach the callback as passed, where the call
    // before printed undefined twice.
    start_player_damage_callback_with_args(*p.level, 0, p.handle(1), p.handle(0), 10, 4, "MOD_CRUSH", "none",
                                           math::Vec3{1, 1, 1}, math::Vec3{0, 1, 0});
    // Past the client records: nothing.
    start_player_damage_callback_with_args(*p.level, 64, p.handle(1), p.handle(0), 10, 4, "MOD_CRUSH", "none",
                                           std::nullopt, std::nullopt);
    EXPECT_EQ(script_lines(log.text()),
              (std::vector<std::string>{"damage bob ann 10 4 MOD_TRIGGER_HURT none undefined undefined none",
                                        "damage bob ann 10 4 MOD_CRUSH none (1.00, 1.00, 1.00) (0.00, 1.00, 0.00) none"}));
}

// The callback file is replaced by one without the damage callback and a second level is loaded
// from it. The hit must then end in a logged error and return normally to the caller.
TEST(PlayerDamage, AMissingCallbackIsLoggedAndTheGameGoesOn) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    // The replacement has to be in place before the load below, which takes its scripts from these
    // inputs.
    p.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = "SetupCallbacks() {}\nCodeCallback_StartGameType() {}\n";
    LevelLoadOutcome r = load_level_scripts_cod1(RULES_COD1_1_1, "t1", "dm", p.f.inputs(), {});
    ASSERT_TRUE(r);
    Level& bare = *r;
    // The second level starts without the clients of the first. Ann must be connected and made
    // damageable here, or the event would be skipped before the callback is ever looked up and no
    // error would be logged.
    queue_client_event(bare, ClientEvent{ClientEventKind::Connect, 0, "ann"});
    run_client_events(bare);
    bare.state->clients.records[0].can_be_damaged = true;
    brov::testing::LogCapture log("damage_missing.log");
    player_damage_callback_from_event(bare, {hit_on_ann(std::nullopt, std::nullopt)});
    const std::string text = log.text();
    // The message must name both the file and the function, which is what a script author needs to
    // find the gap.
    EXPECT_NE(text.find("gsc: maps/mp/gametypes/_callbacksetup.gsc defines no CodeCallback_PlayerDamage()"),
              std::string::npos);
    EXPECT_NE(text.find("brov_server::game::script::damage"), std::string::npos);
}

// The kill works in two stages: the killed callback prints during the call, while the thread
// waiting for "death" is only woken by the notify and prints in the next frame.
TEST(KillCommand, APlayingClientDiesAndItsDeathWaitWakesAtTheNextPass) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    level::LevelState& state = *p.level->state;
    // A dead client's entity is relinked only when it was linked before, so without this call the
    // checks on the link below would have nothing to look at.
    area::area_link_entity(state.geometry.area_tree, 0,
                           area::AreaLinkParams{true, {-15, -15, 15, 15}, {-15, -15, 8}, {15, 15, 78}, 0x2000000});
    brov::testing::LogCapture log("kill_command.log");
    EXPECT_TRUE(run_player_killed_callback(*p.level, 0));
    EXPECT_EQ(script_lines(log.text()),
              (std::vector<std::string>{"killed ann ann 100000 MOD_SUICIDE none undefined none"}));
    // One frame lets the woken thread run; the second expectation repeats the first line because
    // the capture still holds it.
    p.frame(50);
    EXPECT_EQ(script_lines(log.text()),
              (std::vector<std::string>{"killed ann ann 100000 MOD_SUICIDE none undefined none", "death ann"}));

    const host::ClientGameState& record = state.clients.records[0];
    EXPECT_EQ(record.health, 0);
    EXPECT_TRUE(record.dead);
    EXPECT_EQ(record.player_height, 30.0f);
    // The corpse keeps its footprint and its bottom at 8, while the top drops from 78 to 8 + 30 +
    // 2 = 40, the 30 being the height given to a dead player. The contents change from 0x2000000
    // to 0x4000000.
    const area::AreaLink& link = state.geometry.area_tree.links[0];
    ASSERT_TRUE(link.linked());
    EXPECT_EQ(link.contents, 0x4000000u);
    EXPECT_EQ(link.absmin, (math::Vec3{-15, -15, 8}));
    EXPECT_EQ(link.absmax, (math::Vec3{15, 15, (8.0f + 30.0f) + 2.0f}));

    // Dead now: a second kill does nothing.
    EXPECT_FALSE(run_player_killed_callback(*p.level, 0));
}

// Each row breaks one condition of the kill command and leaves the others satisfied, so a refusal
// can be put down to that condition.
TEST(KillCommand, RefusedWithoutRunningAnyScript) {
    struct Case {
        const char* name;
        const char* sessionstate;
        bool dead;
        std::int32_t max_health;
        std::uint32_t number;
    };
    // A null session state leaves the client in the state the level gave it. The last row changes
    // no record at all: it asks for number 5, where no client is connected.
    const Case cases[] = {
        {"a spectator", "spectator", false, 100, 0},
        {"an intermission", "intermission", false, 100, 0},
        {"a dead player", nullptr, true, 100, 0},
        {"maximum health 0", nullptr, false, 0, 0},
        {"no client entity", nullptr, false, 100, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintingLevel p;
        ASSERT_TRUE(p.level);
        level::LevelState& state = *p.level->state;
        if (c.sessionstate) {
            // The string and the field name are interned through a context on this level's own vm,
            // and the block ends the context before the kill command is run.
            ThrowawayCtx scratch(p.level->vm);
            const entity::EntityHandle h = p.handle(0);
            // The field write returns something that tests true on failure, hence `ASSERT_FALSE`.
            // A write that failed unnoticed would leave the client playing, and the kill would go
            // through.
            ASSERT_FALSE(fields::host_set_field_unchecked(state, scratch.ctx, h.number, h.generation,
                                                          scratch.ctx.atoms().intern_atom("sessionstate"),
                                                          gsc::Value::string(scratch.ctx.intern_exact(c.sessionstate))));
        }
        state.clients.records[0].dead = c.dead;
        state.clients.records[0].max_health = c.max_health;
        brov::testing::LogCapture log("kill_refused.log");
        EXPECT_FALSE(run_player_killed_callback(*p.level, c.number));
        // A wrongly sent "death" would print nothing until a frame has run, so the empty log means
        // something only after this step.
        p.frame(50);
        EXPECT_TRUE(script_lines(log.text()).empty());
        // The dead row also has health 100, so its refusal rests on the `dead` flag and not on the
        // health.
        EXPECT_EQ(state.clients.records[0].health, 100);
    }
}

// The direction (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0). A zero direction has no length
// to divide by, so it must come back as it went in.
TEST(DamageNotifyArguments, TheDirectionIsMadeUnitLengthAndZeroStaysZero) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    ThrowawayCtx scratch(p.level->vm);
    damage::DamageDetails details;
    details.means_of_death = "MOD_GRENADE";
    details.point = {5, 6, 7};
    details.direction = {3, 4, 0};
    // The damage is a parameter of its own: the 40 comes from this call, while `details.damage` is
    // left unset.
    std::vector<gsc::Value> args = build_damage_callback_args(details, scratch.ctx, 40, p.handle(1));
    ASSERT_EQ(args.size(), 6u);
    EXPECT_EQ(args[0], gsc::Value::integer(40));
    // An entity value holds number and generation, so the comparison would also catch a handle
    // with the right number and an outdated generation.
    EXPECT_EQ(args[1], gsc::Value::entity({1, p.handle(1).generation}));
    EXPECT_EQ(args[2], gsc::Value::vector({0.6f, 0.8f, 0.0f}));
    EXPECT_EQ(args[3], gsc::Value::vector({5, 6, 7}));
    EXPECT_EQ(scratch.ctx.value_to_string(args[4]), std::optional<std::string>("MOD_GRENADE"));
    // No inflictor was set, and the sixth argument is then undefined; the list keeps its length of
    // six either way.
    EXPECT_EQ(args[5], gsc::Value());

    // The same details are used again with two changes, covering the zero direction and a present
    // inflictor in one call.
    details.direction = {0, 0, 0};
    details.inflictor = p.handle(0);
    args = build_damage_callback_args(details, scratch.ctx, 40, p.handle(1));
    EXPECT_EQ(args[2], gsc::Value::vector({0, 0, 0}));
    EXPECT_EQ(args[5], gsc::Value::entity({0, p.handle(0).generation}));
}

// One vehicle death of two steps: the first leaves a notify on bob and
// hurts ann, the second ends it. Records, at each notify hand-over, how many
// damage callbacks had run.
class RecordingVehicleDeaths : public LevelVehicleServices {
public:
    // The level is held by reference and must outlive this object, which reads the script counter
    // from it at each hand-over.
    RecordingVehicleDeaths(Level& level, entity::EntityHandle ann, entity::EntityHandle bob)
        : level_(level), ann_(ann), bob_(bob) {}
    // True with two steps or one step left and false at 0, which is what ends the loop that works
    // through the deaths.
    bool deaths_pending(level::LevelState&) override { return steps_left_ > 0; }
    // The first call takes the count from 2 to 1, queues the notify and returns ann's damage. The
    // second takes it from 1 to 0, queues nothing and returns none, the sign that this death has
    // finished.
    std::optional<std::pair<entity::EntityHandle, std::vector<gsc::Value>>> vehicle_die(level::LevelState&,
                                                                                      gsc::vm::ScriptCtx& ctx) override {
        --steps_left_;
        queued_ = steps_left_ == 1;
        if (steps_left_ != 1) return std::nullopt;
        gsc::AtomTable& atoms = ctx.atoms();
        // Nine arguments in the callback's order: no inflictor, no attacker, damage 80, flags 1,
        // means of death, weapon, no point, no direction, hit location. The test expects them
        // printed unchanged.
        std::vector<gsc::Value> args{gsc::Value(), gsc::Value(), gsc::Value::integer(80), gsc::Value::integer(1),
                                     gsc::Value::string(atoms.intern_exact("MOD_EXPLOSIVE")),
                                     gsc::Value::string(atoms.intern_exact("none")), gsc::Value(), gsc::Value(),
                                     gsc::Value::string(atoms.intern_exact("none"))};
        return std::make_pair(ann_, std::move(args));
    }
    // The counter is read before the queue is looked at, so a hand-over with an empty queue is
    // recorded too; that is why two steps give two entries.
    std::vector<VehicleNotify> take_notifies(level::LevelState&) override {
        ThrowawayCtx scratch(level_.vm);
        // `damage_calls` is a field of the script's `level` struct and is read as an integer, so
        // it must already hold one before the first callback has run.
        const gsc::Value calls = scratch.ctx.struct_get(level_.vm.level(), level_.vm.atoms().intern_atom("damage_calls"));
        seen.push_back(calls.as_int());
        // The exchange clears the mark while reading it, so the notify is handed over once, as the
        // interface's "taken" demands.
        if (!std::exchange(queued_, false)) return {};
        return {VehicleNotify{"vehicle_hit", bob_, {}}};
    }

    std::vector<std::int32_t> seen;

private:
    Level& level_;
    entity::EntityHandle ann_;
    entity::EntityHandle bob_;
    int steps_left_ = 2;
    bool queued_ = false;
};

// Order is checked through the counter, since the notify itself adds no line to the expected
// output.
TEST(VehicleDeaths, AStepsNotifyIsDeliveredBeforeItsCallback) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    RecordingVehicleDeaths deaths(*p.level, p.handle(0), p.handle(1));
    brov::testing::LogCapture log("vehicle_deaths.log");
    start_player_damage_callback(*p.level, deaths);
    // 0 at the first hand-over means ann's callback had not started when the step's notifies were
    // taken; a callback started too early would make it 1. The 1 at the second shows that the next
    // step waits until that callback has run.
    EXPECT_EQ(deaths.seen, (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(script_lines(log.text()),
              (std::vector<std::string>{"damage undefined undefined 80 1 MOD_EXPLOSIVE none undefined undefined none"}));
}

// A new entity of the level with one field set; none when it could not be
// spawned or written.
template <typename MakeValue>
std::optional<entity::EntityHandle> spawn_with_field(PrintingLevel& p, std::string_view field, MakeValue make) {
    level::LevelState& state = *p.level->state;
    // The field value is built by `make` from this context, because a string value has to be
    // interned in the level's own vm.
    ThrowawayCtx scratch(p.level->vm);
    Result<entity::EntityHandle> h = state.table().spawn_entity(scratch.ctx);
    if (!h) return std::nullopt;
    // A result that tests true means the write failed. The entity already spawned is then left in
    // the level, which does not matter to a caller that ends its test on an empty result.
    if (fields::host_set_field_unchecked(state, scratch.ctx, h->number, h->generation,
                                         scratch.ctx.atoms().intern_atom(field), make(scratch.ctx))) {
        return std::nullopt;
    }
    return *h;
}

// The script reads the health when it wakes and prints 70, so the 30 points have been taken off
// 100 by then.
TEST(EntityDamage, TheNotifiesAreDeliveredOnTheTargetAndWakeAtTheNextPass) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    std::optional<entity::EntityHandle> spawned =
        spawn_with_field(p, "health", [](gsc::vm::ScriptCtx&) { return gsc::Value::integer(100); });
    ASSERT_TRUE(spawned);
    const entity::EntityHandle crate = *spawned;
    // The watching thread has to be waiting before the damage is dispatched, since a notify
    // reaches just the threads that wait for it at that moment.
    ASSERT_TRUE(start_callback_thread(*p.level, CALLBACK_FILE, "watch_damage",
                                      gsc::Receiver::entity({crate.number, crate.generation}), {}));
    brov::testing::LogCapture log("entity_damage.log");
    EntityDamageEvent e;
    e.target = crate;
    e.attacker = AttackerRef::entity_number(1);
    e.details.damage = 30;
    e.details.means_of_death = "MOD_GRENADE";
    dispatch_entity_damage(*p.level, e);
    // Still empty: the notify marks the thread to run, and its line appears after the frame below.
    EXPECT_TRUE(script_lines(log.text()).empty());
    p.frame(50);
    EXPECT_EQ(script_lines(log.text()), (std::vector<std::string>{"entity damage 30 bob health 70"}));
}

// A damageable script model hears the hit with the host's own callback
// arguments: the direction made unit length, the point, the means of death
// and the inflictor.
TEST(EntityDamage, ADamageableScriptModelGetsTheCallbackArguments) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    std::optional<entity::EntityHandle> spawned = spawn_with_field(p, "classname", [](gsc::vm::ScriptCtx& ctx) {
        return gsc::Value::string(ctx.intern_exact("script_model"));
    });
    ASSERT_TRUE(spawned);
    const entity::EntityHandle crate = *spawned;
    // The set is keyed by the packed handle, so the entry belongs to this entity and not to a
    // later one under the same number.
    p.level->state->combat.damageable.insert(crate.packed());
    ASSERT_TRUE(start_callback_thread(*p.level, CALLBACK_FILE, "watch_damage_hit",
                                      gsc::Receiver::entity({crate.number, crate.generation}), {}));
    brov::testing::LogCapture log("entity_damage_args.log");
    EntityDamageEvent e;
    e.target = crate;
    e.attacker = AttackerRef::entity_number(1);
    e.details.damage = 30;
    e.details.means_of_death = "MOD_GRENADE";
    e.details.direction = {3, 4, 0};
    e.details.point = {1, 2, 3};
    e.details.inflictor = p.handle(0);
    dispatch_entity_damage(*p.level, e);
    p.frame(50);
    // The direction (3, 4, 0) arrives as (0.60, 0.80, 0.00), while the point is passed on
    // untouched. Attacker and inflictor are different clients, bob and ann, so their places in the
    // line can be told apart.
    EXPECT_EQ(script_lines(log.text()),
              (std::vector<std::string>{"damage hit 30 bob (0.60, 0.80, 0.00) (1.00, 2.00, 3.00) MOD_GRENADE ann"}));
}

// The test spawns nothing at number 200, so the handle is meant to resolve to no entity; the call
// must return without output.
TEST(EntityDamage, AStaleTargetDoesNothing) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    brov::testing::LogCapture log("entity_damage_stale.log");
    EntityDamageEvent e;
    e.target = entity::EntityHandle{200, 0};
    e.details.damage = 5;
    dispatch_entity_damage(*p.level, e);
    EXPECT_TRUE(script_lines(log.text()).empty());
}

// The three roads that fill the kept argument list call back exactly as a
// callback started on a fresh list of the same values does, over a seeded
// run of hits of every road on both clients, with frames between some of
// them; once the first hit has grown the kept list, every later hit fills
// the same room again.
// The printing level's scripts and clients on `profile`, with the struct
// script that the CoD2 rules load too. On those rules the damage callback
// gets one more argument, which the printing callback does not name.
struct PrintingLevelOn : testing::SteppedLevel {
    // The scripts must be stored before `load`, which reads them. When the load fails the
    // constructor returns early with `level` empty, so a test has to check it before using the
    // clients.
    explicit PrintingLevelOn(const RulesProfile& profile) {
        f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(testing::PRINTING_CALLBACKS_GSC);
        f.scripts["maps/mp/gametypes/dm.gsc"] = std::string(testing::PRINTING_DM_GSC);
        f.scripts["codescripts/struct.gsc"] = "InitStructs() {}\nCreateStruct() {}\n";
        load(profile);
        if (!level) return;
        for (std::uint32_t client : {0u, 1u}) {
            queue_client_event(*level,
                               ClientEvent{ClientEventKind::Connect, client, client == 0 ? "ann" : "bob"});
            // The connect event has to be run before the lines below, which rely on the client's
            // record and entity being there. Ann is connected first, then bob.
            run_client_events(*level);
            host::ClientGameState& record = level->state->clients.records.at(client);
            record.state = 0;
            record.health = 100;
            record.max_health = 100;
            record.can_be_damaged = true;
            ThrowawayCtx scratch(level->vm);
            entity::GameEntity* e =
                level->state->table().get(client, level->state->table().generation(client));
            // The session state is written straight into the client's cell, without going through
            // the field write that the kill tests use.
            e->client_cells->at(entity::CLIENT_SESSIONSTATE) =
                gsc::Value::string(scratch.ctx.intern_exact("playing"));
        }
    }

    // The generation is looked up at each call, so the handle fits whoever holds the number now.
    // It needs a loaded level.
    entity::EntityHandle handle(std::uint32_t n) const {
        return entity::EntityHandle{n, level->state->table().generation(n)};
    }
};

// `kept` takes each hit through its road, and `fresh` gets the same callback started by hand with
// a newly built list. Equal printed lines show that nothing of an earlier hit remains in the
// reused list.
TEST(PlayerDamage, TheKeptArgumentListCallsBackAsFreshListsDo) {
    for (const RulesProfile* profile : {&RULES_COD1_1_1, &RULES_COD2}) {
        SCOPED_TRACE(profile == &RULES_COD2 ? "cod2" : "cod1");
        PrintingLevelOn kept(*profile);
        PrintingLevelOn fresh(*profile);
        ASSERT_TRUE(kept.level);
        ASSERT_TRUE(fresh.level);
        // The fixed seed makes the run repeatable, so a failing hit number in the trace can be
        // reached again.
        std::mt19937 random(378);
        std::uniform_int_distribution<int> pick(0, 5);
        const std::array<std::string_view, 3> means{"MOD_TRIGGER_HURT", "MOD_CRUSH", "MOD_PISTOL_BULLET"};
        // Strings are interned in the vm of `fresh`, because the lists built here are passed to
        // that level alone.
        const auto text = [&](std::string_view t) {
            return gsc::Value::string(fresh.level->vm.atoms().intern_exact(t));
        };
        const auto vector_of = [](const math::Vec3& v) { return gsc::Value::vector(v); };
        const gsc::Value none;
        // Where the kept list's storage lies after the first hit. It is declared per profile, so
        // growth at the first hit under the second set of rules is allowed.
        const gsc::Value* room = nullptr;
        std::size_t roads[3] = {0, 0, 0};
        brov::testing::LogCapture log("damage_kept_args.log");
        std::size_t seen = 0;
        for (int hit = 0; hit < 60; ++hit) {
            SCOPED_TRACE(hit);
            const std::uint32_t target = static_cast<std::uint32_t>(pick(random) % 2);
            const std::uint32_t other = 1 - target;
            // From 1 to 36 in steps of 7, so no hit has zero damage.
            const std::int32_t damage = 1 + pick(random) * 7;
            const std::int32_t flags = pick(random) % 3;
            const std::string_view mod = means[static_cast<std::size_t>(pick(random)) % means.size()];
            const math::Vec3 point{static_cast<float>(pick(random)), 2.5f, -1.0f};
            // Mostly not of unit length, for example (0, 1, 1). The callback must get it as it is,
            // unlike the "damage" notify, whose direction is normalised.
            const math::Vec3 dir{0.0f, static_cast<float>(pick(random)) / 5.0f, 1.0f};
            const int road = pick(random) % 3;
            ++roads[road];
            std::vector<gsc::Value> args;
            if (road == 0) {
                PlayerDamageEvent e;
                e.target = target;
                const bool by_other = pick(random) < 3;
                if (by_other) e.attacker = AttackerRef::entity_number(other);
                e.damage = damage;
                e.damage_flags = flags;
                e.means_of_death = std::string(mod);
                e.weapon = "colt_mp";
                e.hit_location = "head";
                e.point = point;
                e.direction = dir;
                player_damage_callback_from_event(*kept.level, {e});
                // The event names no inflictor, so the expected list holds the attacker in both
                // places, or undefined in both when there is none.
                const gsc::Value by = by_other ? entity_value(fresh.handle(other)) : none;
                args = {by,
                        by,
                        gsc::Value::integer(damage),
                        gsc::Value::integer(flags),
                        text(mod),
                        text("colt_mp"),
                        vector_of(point),
                        vector_of(dir),
                        text("head")};
            } else if (road == 1) {
                player_damage_callback_for_entity(*kept.level, target, damage);
                args = {none,
                        none,
                        gsc::Value::integer(damage),
                        gsc::Value::integer(0),
                        text("MOD_FALLING"),
                        text("none"),
                        none,
                        none,
                        text("none")};
            } else {
                // Point and direction are given together or left out together, each in about half
                // of these hits.
                const bool placed = pick(random) < 3;
                start_player_damage_callback_with_args(
                    *kept.level, target, kept.handle(other), kept.handle(target), damage, flags, mod, "none",
                    placed ? std::optional<math::Vec3>(point) : std::nullopt,
                    placed ? std::optional<math::Vec3>(dir) : std::nullopt);
                args = {entity_value(fresh.handle(other)),
                        entity_value(fresh.handle(target)),
                        gsc::Value::integer(damage),
                        gsc::Value::integer(flags),
                        text(mod),
                        text("none"),
                        placed ? vector_of(point) : none,
                        placed ? vector_of(dir) : none,
                        text("none")};
            }
            // Both levels write to one log, so the lines of `kept` must be read before `fresh`
            // starts its callback. `seen` marks how far the log has been read.
            const std::vector<std::string> kept_lines = script_lines_since(log.text(), seen);
            const entity::EntityHandle self = fresh.handle(target);
            ASSERT_TRUE(start_callback_thread(*fresh.level, CALLBACK_FILE, "CodeCallback_PlayerDamage",
                                              gsc::Receiver::entity({self.number, self.generation}),
                                              std::move(args)));
            EXPECT_EQ(kept_lines, script_lines_since(log.text(), seen));
            // Two empty lists would compare equal as well; the count makes sure the callback
            // really printed.
            EXPECT_EQ(kept_lines.size(), 1u);
            // After a start the list is empty but keeps its capacity, since clearing a vector does
            // not give its memory back. An unchanged data pointer then shows that the later hits
            // allocated no new storage for it.
            const std::vector<gsc::Value>& list = kept_damage_callback_args();
            EXPECT_TRUE(list.empty());
            EXPECT_GE(list.capacity(), 9u);
            if (room == nullptr) room = list.data();
            EXPECT_EQ(list.data(), room);
            // About one hit in six is followed by a frame. Both levels step together, or their
            // states could drift apart and the lines differ for another reason.
            if (pick(random) == 0) {
                kept.frame(50);
                fresh.frame(50);
            }
        }
        // Sixty hits over three roads give about 20 each; the lower bound guards against a draw
        // that hardly tries one of them.
        EXPECT_GT(roads[0], 10u);
        EXPECT_GT(roads[1], 10u);
        EXPECT_GT(roads[2], 10u);
    }
}

}  // namespace
}  // namespace brov::game::script
