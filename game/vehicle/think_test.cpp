/*
 * Runs the vehicle think on a real host with the real physics step and checks what it leaves
 * behind. The fixture builds the level, and a recording services object notes the think's calls,
 * passes some of them on, and appends canned collisions, pushes and person contacts to the step's
 * result. Most cases spawn a vehicle, settle it with one think that takes no physics step, set
 * seats, fields or canned results, think again, and read the vehicle record, the pending notifies
 * and the entity's events. Notifies and events pile up from think to think, so a test with several
 * thinks must clear them or compare counts.
 */
#include "game/vehicle/think.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/cvars.h"
#include "game/vehicle/physics_testing.h"
#include "game/vehicle/vehicle.h"
#include "game/vehicle/vehicle_testing.h"
#include "game/weapon/level_weapons.h"

namespace brov::game::vehicle {
namespace {

using entity::EntityHandle;
using gsc::Value;
using math::Vec3;

// The values differ from each other so that an assertion on a sound index also tells which sound
// was picked. The tank gets all seven, the jeep just the impact one.
constexpr std::uint32_t IDLE_LOW = 11;
constexpr std::uint32_t IDLE_HIGH = 12;
constexpr std::uint32_t ENGINE_LOW = 13;
constexpr std::uint32_t ENGINE_HIGH = 14;
constexpr std::uint32_t SPIN = 15;
constexpr std::uint32_t STOP = 16;
constexpr std::uint32_t IMPACT = 17;

// Records what the think asks of the seat, damage and turret code, and lets
// a test add step results to the real physics step.
struct RecordingServices : LevelVehicleThinkServices {
    // Names are noted in call order and before the write itself, so a field whose write is refused
    // would be listed too.
    std::vector<std::string> fields;
    std::vector<std::uint64_t> exits;
    std::vector<std::int32_t> damages;
    // What the fatal damage call answers.
    damage::NotifyList fatal_answer;
    // These three lists are added to every physics step until the test empties them; a second
    // think without clearing reports the same hits again.
    std::vector<CollisionReport> collisions;
    std::vector<VehiclePush> pushes;
    std::vector<PersonContact> persons;
    // One entry per physics step. The settling think adds none, so index 0 is the think after it.
    std::vector<DriveCommand> commands;
    std::optional<AimTarget> target;
    int turret_queries = 0;
    std::vector<VehicleFrameState> frames;
    std::vector<std::pair<EntityHandle, PersonContact>> contacts;

    // Both noted here and passed on, so a test can compare the call with the entry that ends up in
    // the vehicle world's list.
    void person_contact(host::GameHost& host, EntityHandle vehicle, const PersonContact& c) override {
        contacts.emplace_back(vehicle, c);
        LevelVehicleThinkServices::person_contact(host, vehicle, c);
    }
    void frame_state(host::GameHost&, const VehicleFrameState& f) override { frames.push_back(f); }

    // The call has to go on to the level's code, because the seat must really be empty when the
    // think builds the drive command.
    void exit_seat(host::GameHost& host, gsc::vm::ScriptCtx& ctx, std::uint64_t client) override {
        exits.push_back(client);
        LevelVehicleThinkServices::exit_seat(host, ctx, client);
    }
    // Not passed on: the vehicle's health stays as it was, and an ordinary hit answers with no
    // notifies. Just the fatal amount gets the prepared answer, which lets a test choose whether
    // the fatal hit yields notifies.
    damage::NotifyList collision_damage(host::GameHost&, gsc::vm::ScriptCtx&, EntityHandle, const Vec3&,
                                        const Vec3&, std::int32_t amount) override {
        damages.push_back(amount);
        return amount == FATAL_COLLISION_DAMAGE ? fatal_answer : damage::NotifyList{};
    }
    void set_field(host::GameHost& host, gsc::vm::ScriptCtx& ctx, EntityHandle vehicle, std::string_view name,
                   const Value& value) override {
        fields.emplace_back(name);
        LevelVehicleThinkServices::set_field(host, ctx, vehicle, name, value);
    }
    // The canned target replaces the real aim trace; the counter shows whether the think asked at
    // all, which the answer alone could not when it is none.
    std::optional<AimTarget> turret_target(host::GameHost&, gsc::vm::ScriptCtx&, EntityHandle, float, float,
                                           bool) override {
        ++turret_queries;
        return target;
    }
    void physics_step(StepResult& result, PhysicsState& ps, const VehicleInfo& def, const WorldView& view,
                      const DriveCommand& cmd) override {
        commands.push_back(cmd);
        LevelVehicleThinkServices::physics_step(result, ps, def, view, cmd);
        // The real step has already filled the result, so canned entries come after its own, and a
        // parked vehicle on the flat floor keeps them easy to tell apart.
        result.collisions.insert(result.collisions.end(), collisions.begin(), collisions.end());
        result.pushes.insert(result.pushes.end(), pushes.begin(), pushes.end());
        result.person_contacts.insert(result.person_contacts.end(), persons.begin(), persons.end());
    }
};

// A UO host on a floor room with a jeep, a tank (turret, alt and gunner
// weapons) and an artillery piece, eight client slots and the three weapons.
struct ThinkFixture : testing::VehicleFixture {
    ThinkFixture() : world(testing::room()) {
        // The host receives just the pointer; the room itself is owned by the fixture's `world`
        // member.
        host->geometry.collision_world = world.get();
        auto jeep = std::make_shared<VehicleInfo>(testing::jeep_def());
        jeep->name = "jeep_test";
        jeep->sound_indexes[IMPACT_SND] = IMPACT;
        auto tank = std::make_shared<VehicleInfo>(testing::tank_def());
        tank->name = "tank_test";
        tank->turret_weapon = "Panzer_MP";
        tank->turret_alt_weapon = "kar98k_mp";
        tank->turret_gunner_weapon = "mg42_mp";
        tank->has_gunner = true;
        tank->sound_indexes = {IDLE_LOW, IDLE_HIGH, ENGINE_LOW, ENGINE_HIGH, SPIN, STOP, IMPACT};
        auto flak = std::make_shared<VehicleInfo>(testing::artillery_def());
        flak->name = "flak_test";
        // The order matters: tests reach the jeep's definition as `infos[0]`.
        host->vehicles.infos = {jeep, tank, flak};
        host->clients.records.resize(8);
        auto weapons = std::make_shared<weapon::LevelWeapons>();
        weapons->slots.resize(4);
        // Slot 0 is left unset, since index 0 stands for no weapon in these tests. The others cool
        // at 0.1, 0.2 and 0.3, so using the wrong weapon's rate would show.
        for (std::size_t i = 1; i < 4; ++i) {
            weapon::WeaponDef def;
            def.cooldownRate = 0.1f * static_cast<float>(i);
            weapons->slots[i] = def;
        }
        host->assets.weapons = weapons;
        host->level_clock.time = 1000;
    }
    EntityHandle vehicle(std::string_view type, const Vec3& origin = {0, 0, testing::FLOOR_Z}) {
        const EntityHandle h = vehicle_entity(type);
        place(h, origin, {0, 0, 0});
        // EXPECT is used because the fatal ASSERT macros cannot be used in a function that returns
        // a value; a failed spawn is reported and the test goes on.
        EXPECT_TRUE(spawn_vehicle(h));
        Vehicle& v = record(h);
        // The spawned state is copied before it is overwritten. The parked state gives every test
        // the same resting start, but the trace mask set by the spawn has to survive.
        const PhysicsState spawned = v.physics;
        v.physics = testing::parked(origin);
        v.physics.trace_mask = spawned.trace_mask;
        return h;
    }
    Vehicle& record(EntityHandle h) { return host->vehicles.vehicles.at(h); }
    // A client in the game, with its entity.
    void join(std::uint32_t c) {
        host->clients.records.at(c).state = 0;
        client(c);
    }
    // Client numbers are row indexes, and gaps keep the default row, whose presence is none. Rows
    // for clients 3 and 4 give a table of five in which 0 to 2 count as no client. A number given
    // twice keeps the later row.
    DriveInputs rows(std::initializer_list<std::pair<std::uint32_t, DriveInputRow>> given) {
        DriveInputs out;
        for (const auto& [c, row] : given) {
            if (out.size() <= c) out.resize(c + 1);
            out[c] = row;
        }
        return out;
    }
    // Goes straight to the think, past the due check, and does not move the clock: level time
    // stays at 1000 unless the test advances it.
    void think(EntityHandle h, const DriveInputs& inputs = {}) { vehicle_think(*host, ctx, h, inputs, services); }
    // Through the first think, which only settles.
    void settle(EntityHandle h) { think(h); }
    // Lists everything still pending, oldest first, without removing it.
    std::vector<std::string> notify_names() const {
        std::vector<std::string> out;
        for (const host::PendingNotify& n : host->script.pending_notifies) out.push_back(n.event);
        return out;
    }
    // The entity keeps its last four events in a ring, and the sequence counts all of them.
    // Reading from slot 0 gives them in order while at most four were sent; beyond that the result
    // is in slot order, not in order of age.
    std::vector<std::pair<std::int32_t, std::int32_t>> events(EntityHandle h) {
        const entity::GameEntity& e = *table().get(h.number, h.generation);
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (std::uint8_t i = 0; i < e.event_sequence && i < 4; ++i) out.emplace_back(e.events[i], e.event_parms[i]);
        return out;
    }
    std::unique_ptr<world::CollisionWorld> world;
    RecordingServices services;
};

// Taken before and after a think, the counter gives the number of events sent by that think even
// once the ring has wrapped.
std::uint8_t table_sequence(ThinkFixture& fx, EntityHandle h) {
    return fx.table().get(h.number, h.generation)->event_sequence;
}

// False still makes a present client, which drives but cannot fire the gunner's gun; a client that
// is absent needs a row with no presence.
DriveInputRow present_row(bool active = true) {
    DriveInputRow r;
    r.presence = active;
    return r;
}

TEST(VehicleThink, AnUndrivenVehicleThinksEvery50msThenEveryFrameOnceDriven) {
    ThinkFixture fx;
    const EntityHandle h = fx.vehicle("jeep_test");
    EXPECT_EQ(fx.record(h).next_think_time, 1050);
    struct Case {
        std::int32_t time;
        bool thinks;
    };
    // The spawn at 1000 makes the first think due at 1050. That one moves it to 1100, so 1075 is
    // refused, and the think at 1100 moves it to 1150.
    for (const Case c : {Case{1000, false}, Case{1050, true}, Case{1075, false}, Case{1100, true}}) {
        SCOPED_TRACE(c.time);
        fx.host->level_clock.time = c.time;
        EXPECT_EQ(think_vehicle_if_due(*fx.host, fx.ctx, h, {}, fx.services), c.thinks);
    }
    EXPECT_EQ(fx.record(h).next_think_time, 1150);
    // The vehicle pass leaves a vehicle nobody drove alone.
    think_active_vehicles(*fx.host, fx.ctx, {}, fx.services);
    EXPECT_EQ(fx.record(h).next_think_time, 1150);

    // The flag hands the vehicle over to the frame's pass. At 1160 it is overdue, yet the due
    // check must refuse it, or it would think twice in one frame.
    fx.record(h).flags[EVERY_FRAME_FLAG] = 1;
    fx.host->level_clock.time = 1160;
    EXPECT_FALSE(think_vehicle_if_due(*fx.host, fx.ctx, h, {}, fx.services));
    const std::size_t steps = fx.services.commands.size();
    // All three times lie before the stored 1150, which shows that the pass does not wait for it.
    // The last one leaves 1130 + 50 = 1180.
    for (const std::int32_t t : {1120, 1125, 1130}) {
        fx.host->level_clock.time = t;
        think_active_vehicles(*fx.host, fx.ctx, {}, fx.services);
    }
    EXPECT_EQ(fx.services.commands.size(), steps + 3);
    EXPECT_EQ(fx.record(h).next_think_time, 1180);
    // No vehicle is registered under this handle, and the due check answers false where a direct
    // think would treat it as an internal error.
    EXPECT_FALSE(think_vehicle_if_due(*fx.host, fx.ctx, EntityHandle{900, 0}, {}, fx.services));
}

TEST(VehicleThink, TheFirstThinkSettlesAndPublishesWithoutPhysics) {
    ThinkFixture fx;
    const EntityHandle h = fx.vehicle("jeep_test", {0, 0, 40});
    // A jolt queued before the vehicle has settled must be dropped, not applied: the jolt strength
    // is still 0 after the think.
    fx.record(h).pending_jolts.push_back({{100, 0, 40}, 1.0f, 0.0f, 0.0f});
    fx.think(h);
    const Vehicle& v = fx.record(h);
    EXPECT_LT(v.origin[2], 40.0f);
    EXPECT_EQ(v.origin, v.physics.published.origin);
    EXPECT_EQ(fx.get(h, "origin").as_vector(), v.origin);
    // Exactly these two writes in this order; the settling think publishes the position to the
    // scripts but nothing else.
    EXPECT_EQ(fx.services.fields, (std::vector<std::string>{"origin", "angles"}));
    EXPECT_TRUE(fx.services.commands.empty());
    EXPECT_TRUE(v.pending_jolts.empty());
    EXPECT_EQ(v.physics.jolt.strength, 0.0f);
    EXPECT_TRUE(fx.services.frames.empty());
    EXPECT_TRUE(fx.host->script.pending_notifies.empty());
    EXPECT_EQ(v.flags[INITIALISED_FLAG], 1);

    // The clock has not moved, so the second think shows that the initialised flag, not the time,
    // opens the way to physics and the frame state.
    fx.think(h);
    EXPECT_EQ(fx.services.commands.size(), 1u);
    ASSERT_EQ(fx.services.frames.size(), 1u);
    EXPECT_EQ(fx.services.frames[0].entity, h.number);
    EXPECT_EQ(fx.services.frames[0].time, 1000);
    EXPECT_EQ(fx.services.frames[0].published.origin, v.physics.published.origin);
}

TEST(VehicleThink, CollisionDamageFollowsTheCvarWhileAFatalHitAlwaysApplies) {
    struct Case {
        const char* cvar;
        bool fatal_events;
        std::vector<std::int32_t> damages;
        std::uint32_t kills;
    };
    // The damage cvar is read as a number from its leading digits: "yes" gives 0 and leaves
    // ordinary damage off, "2x" gives 2 and turns it on. The fatal amount is applied in every row,
    // after the report's own 40 where that counts. A kill is counted in the rows where the fatal
    // call answers with notifies.
    const Case cases[] = {
        {nullptr, true, {999999}, 1},
        {"0", true, {999999}, 1},
        {"1", true, {30, 40, 999999}, 1},
        {"yes", false, {999999}, 0},
        {"2x", false, {30, 40, 999999}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cvar ? c.cvar : "absent");
        ThinkFixture fx;
        if (c.cvar) engine::set_cvar(fx.host->own.cvars, "g_vehicleEnableCollisionDamage", c.cvar);
        const EntityHandle h = fx.vehicle("jeep_test");
        fx.settle(h);
        CollisionReport ordinary;
        ordinary.damages = 1;
        ordinary.damage = 30;
        CollisionReport fatal;
        fatal.damages = 1;
        fatal.damage = 40;
        fatal.fatal = 1;
        fx.services.collisions = {ordinary, fatal};
        if (c.fatal_events) fx.services.fatal_answer = {{"damage", {}}, {"death", {}}};
        fx.think(h);
        EXPECT_EQ(fx.services.damages, c.damages);
        EXPECT_EQ(fx.host->vehicles.collision_kills, c.kills);
        // At least two, because the think may append more of its own; the damage answer has to
        // stand first and in its given order.
        if (c.fatal_events) {
            ASSERT_GE(fx.host->script.pending_notifies.size(), 2u);
            EXPECT_EQ(fx.host->script.pending_notifies[0].event, "damage");
            EXPECT_EQ(fx.host->script.pending_notifies[1].event, "death");
            EXPECT_EQ(fx.host->script.pending_notifies[1].receiver, h);
        }
    }
}

TEST(VehicleThink, OnlyTheTextZeroTurnsTheHornsOff) {
    struct Case {
        const char* cvar;
        std::uint8_t horns;
    };
    // Unlike the collision cvar this one is compared as text, so "00" keeps the horns on although
    // its number is 0.
    for (const Case c : {Case{nullptr, 1}, Case{"0", 0}, Case{"00", 1}, Case{"false", 1}, Case{"", 1}}) {
        SCOPED_TRACE(c.cvar ? c.cvar : "absent");
        ThinkFixture fx;
        if (c.cvar) engine::set_cvar(fx.host->own.cvars, "g_vehicleHorns", c.cvar);
        const EntityHandle h = fx.vehicle("jeep_test");
        fx.settle(h);
        fx.think(h);
        ASSERT_EQ(fx.services.commands.size(), 1u);
        EXPECT_EQ(fx.services.commands[0].horns_enabled, c.horns);
    }
}

TEST(VehicleThink, ADroppedDriverLeavesBeforeTheDriveCommandIsBuilt) {
    ThinkFixture fx;
    const EntityHandle h = fx.vehicle("jeep_test");
    fx.settle(h);
    fx.join(3);
    fx.join(4);
    // Seat 1 is the driver's and seat 2 the gunner's, here and in the tests below.
    fx.record(h).seats[1] = 3;
    fx.record(h).seats[2] = 4;
    DriveInputRow forward = present_row();
    forward.forward_move = 127;
    const DriveInputs inputs = fx.rows({{3, forward}, {4, present_row()}});
    fx.think(h, inputs);
    ASSERT_EQ(fx.services.commands.size(), 1u);
    EXPECT_TRUE(fx.services.exits.empty());
    EXPECT_TRUE(fx.services.commands[0].driver());
    EXPECT_EQ(fx.services.commands[0].forward_move, 127);

    // The inputs still hold a present row for client 3 with full forward move. The freed slot
    // alone must put the driver out, and early enough that the 127 does not reach the command,
    // while the gunner stays.
    fx.host->clients.records[3].state = host::CLIENT_SLOT_FREE;
    fx.think(h, inputs);
    EXPECT_EQ(fx.services.exits, (std::vector<std::uint64_t>{3}));
    EXPECT_FALSE(fx.services.commands[1].driver());
    EXPECT_EQ(fx.services.commands[1].forward_move, 0);
    EXPECT_EQ(fx.services.commands[1].gunner_present, 1u);
    EXPECT_FALSE(fx.record(h).seats[1]);
}

TEST(VehicleThink, FireNotifiesNeedTheirSeatsAndComeAfterTheThinksEvents) {
    ThinkFixture fx;
    const EntityHandle h = fx.vehicle("tank_test");
    fx.settle(h);
    fx.join(3);
    fx.join(4);
    Vehicle& v = fx.record(h);
    ASSERT_NE(v.turret_weapon_index, 0u);
    v.seats[1] = 3;
    v.seats[2] = 4;
    // Both rows are present but not active: enough for the driver's two guns, not for the
    // gunner's.
    DriveInputRow driver = present_row(false);
    driver.buttons = ATTACK_BUTTON | ALT_FIRE_BUTTON;
    DriveInputRow gunner = present_row(false);
    gunner.buttons = ATTACK_BUTTON;
    // One report that is both fatal and a scrape shows the two ends of the order: the damage
    // notifies come before the fire notifies, the scrape's collision notify after them.
    CollisionReport scrape;
    scrape.scrape = 1;
    scrape.fatal = 1;
    fx.services.collisions = {scrape};
    fx.services.fatal_answer = {{"death", {}}};
    fx.think(h, fx.rows({{3, driver}, {4, gunner}}));
    EXPECT_EQ(fx.notify_names(),
              (std::vector<std::string>{"death", "turret_fire", "turret_alt_fire", "vehicle_collision"}));
    EXPECT_EQ(fx.record(h).extras.otherEntityNum, 3u);
    EXPECT_EQ(fx.record(h).extras.weapon, v.turret_weapon_index);

    fx.host->script.pending_notifies.clear();
    fx.services.collisions.clear();
    // The turret fires again here, so sending the notify does not start a cooldown by itself; that
    // is left to whoever handles the shot.
    gunner.presence = true;
    fx.think(h, fx.rows({{3, driver}, {4, gunner}}));
    EXPECT_EQ(fx.notify_names(), (std::vector<std::string>{"turret_fire", "turret_alt_fire", "turret_gunner_fire"}));

    // A cooldown counts down instead of firing.
    fx.host->script.pending_notifies.clear();
    // One think takes 50 ms off each, 100 to 50, and the notify is held back. The alt weapon has
    // no cooldown set and still fires.
    fx.record(h).fire.turret_cooldown = 100;
    fx.record(h).fire.gunner_cooldown = 100;
    fx.think(h, fx.rows({{3, driver}, {4, gunner}}));
    EXPECT_EQ(fx.notify_names(), (std::vector<std::string>{"turret_alt_fire"}));
    EXPECT_EQ(fx.record(h).fire.turret_cooldown, 50);
    EXPECT_EQ(fx.record(h).fire.gunner_cooldown, 50);
}

TEST(VehicleThink, ScriptFieldsReachTheDriveCommand) {
    ThinkFixture fx;
    const EntityHandle h = fx.vehicle("tank_test");
    fx.settle(h);
    // The values are picked for their conversion: the integer 30 becomes 30.0, -7.9 is cut toward
    // zero to -7 where rounding down would give -8, and 2.5 becomes the flag 1, not 2.
    fx.set(h, "closespeed", Value::number(0.5f));
    fx.set(h, "harc", Value::integer(30));
    fx.set(h, "health", Value::number(-7.9f));
    fx.set(h, "capturing", Value::number(2.5f));
    fx.think(h);
    const DriveCommand& cmd = fx.services.commands.at(0);
    EXPECT_EQ(cmd.close_speed, 0.5f);
    EXPECT_EQ(cmd.harc, 30.0f);
    EXPECT_EQ(cmd.health, -7);
    EXPECT_EQ(cmd.capturing, 1);
    EXPECT_EQ(cmd.level_time, 1000);
}

TEST(VehicleThink, CloseSpeedHalvesTheTopSpeedAndHarcHoldsTheTurret) {
    ThinkFixture fx;
    const EntityHandle jeep = fx.vehicle("jeep_test");
    const EntityHandle tank = fx.vehicle("tank_test", {0, 200, testing::FLOOR_Z});
    fx.join(3);
    fx.join(4);
    for (const EntityHandle h : {jeep, tank}) {
        fx.set(h, "health", Value::integer(100));
        fx.record(h).flags[EVERY_FRAME_FLAG] = 1;
        fx.settle(h);
    }
    fx.set(jeep, "closespeed", Value::number(0.5f));
    fx.set(tank, "harc", Value::integer(30));
    fx.record(jeep).seats[1] = 3;
    fx.record(tank).seats[1] = 4;
    DriveInputRow forward = present_row();
    // Full forward asks the jeep for top speed, and the tank's driver looks 60 degrees beyond the
    // 30 degree arc, so both limits are really reached.
    forward.forward_move = 127;
    DriveInputRow aim = present_row();
    aim.view = {0, 90, 0};
    const float top = fx.host->vehicles.infos[0]->max_speed;
    float fastest = 0.0f;
    for (int i = 0; i < 80; ++i) {
        fx.host->level_clock.time += 50;
        fx.think(jeep, fx.rows({{3, forward}}));
        fx.think(tank, fx.rows({{4, aim}}));
        fastest = std::max(fastest, fx.record(jeep).speed);
    }
    // The upper bound allows one percent over half the top speed. The lower one makes sure the
    // jeep really drove, since a vehicle standing still would pass the first check.
    EXPECT_LE(fastest, top * 0.5f * 1.01f);
    EXPECT_GT(fastest, top * 0.4f);
    EXPECT_NEAR(fx.record(tank).physics.turret_yaw, 30.0f, 0.01f);
}

TEST(VehicleThink, AltHeatOverheatsAndCoolsByItsRate) {
    ThinkFixture fx;
    const EntityHandle h = fx.vehicle("tank_test");
    fx.settle(h);
    Vehicle& v = fx.record(h);
    const float rate = fx.host->assets.weapons->slots.at(v.alt_weapon_index)->cooldownRate;
    // A heat of 1 sets the overheated state, and the same think already cools by one rate. At 0.5
    // the state is cleared again, so it ends before the weapon is fully cold.
    v.fire.alt_heat = 1.0f;
    fx.think(h);
    EXPECT_EQ(v.fire.alt_overheated, 1);
    EXPECT_FLOAT_EQ(v.fire.alt_heat, 1.0f - rate);
    EXPECT_EQ(fx.events(h), (std::vector<std::pair<std::int32_t, std::int32_t>>{{EVENT_OVERHEAT, 0}}));
    v.fire.alt_heat = 0.5f;
    fx.think(h);
    EXPECT_EQ(v.fire.alt_overheated, 0);
    EXPECT_FLOAT_EQ(v.fire.alt_heat, 0.5f - rate);
    // Cooling stops at 0 and never goes below one rate under it.
    v.fire.alt_heat = 0.0f;
    fx.think(h);
    EXPECT_EQ(v.fire.alt_heat, 0.0f);
}

TEST(VehicleThink, AJeepWithoutAltWeaponCoolsSlowlyAndHeatsByItsHorn) {
    ThinkFixture fx;
    // The definition is copied and swapped in before the spawn, so the horn alias is there from
    // the start and the fixture's other users of the definition are not touched.
    auto horned = std::make_shared<VehicleInfo>(*fx.host->vehicles.infos[0]);
    horned->sound_aliases[TURRET_SPIN_SND] = "horn";
    fx.host->vehicles.infos[0] = horned;
    const EntityHandle h = fx.vehicle("jeep_test");
    fx.settle(h);
    fx.join(3);
    Vehicle& v = fx.record(h);
    v.seats[1] = 3;
    v.fire.alt_heat = 1.0f;
    fx.think(h);
    EXPECT_EQ(v.fire.alt_overheated, 1);
    // Without an alt weapon the state is set but no overheat event goes out, and cooling is a
    // fixed 0.01 a think.
    EXPECT_TRUE(fx.events(h).empty());
    EXPECT_FLOAT_EQ(v.fire.alt_heat, 0.99f);

    DriveInputRow honk = present_row();
    honk.buttons = ATTACK_BUTTON;
    v.fire.alt_heat = 0.2f;
    v.fire.alt_overheated = 0;
    fx.think(h, fx.rows({{3, honk}}));
    // Cooling and horn both act in one think: 0.2 - 0.01 + 0.04 = 0.23.
    EXPECT_FLOAT_EQ(v.fire.alt_heat, 0.2f - 0.01f + 0.04f);
}

TEST(VehicleThink, AnOverheatedGunnerStaysInTheLevelsList) {
    ThinkFixture fx;
    const EntityHandle h = fx.vehicle("tank_test");
    fx.settle(h);
    fx.join(4);
    Vehicle& v = fx.record(h);
    v.seats[2] = 4;
    v.fire.gunner_heat = 1.0f;
    fx.think(h);
    EXPECT_EQ(fx.host->vehicles.overheated_gunners, (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(fx.notify_names(), (std::vector<std::string>{"overheating"}));
    EXPECT_EQ(v.extras.animMovetype, 1u);
    EXPECT_EQ(fx.events(h), (std::vector<std::pair<std::int32_t, std::int32_t>>{{EVENT_OVERHEAT, 0}}));
    // Still overheated in the second think, the gunner must not be listed twice. At 0.4 the state
    // ends and the entry goes with it.
    fx.think(h);
    EXPECT_EQ(fx.host->vehicles.overheated_gunners, (std::vector<std::uint32_t>{4}));
    v.fire.gunner_heat = 0.4f;
    fx.think(h);
    EXPECT_TRUE(fx.host->vehicles.overheated_gunners.empty());
    EXPECT_EQ(v.fire.gunner_overheated, 0);
    EXPECT_EQ(v.extras.animMovetype, 0u);
}

TEST(VehicleThink, IdleAndEngineChannelsFollowDriverHealthAndBlends) {
    ThinkFixture fx;
    const EntityHandle h = fx.vehicle("tank_test");
    // Health has to be above zero, since a dead vehicle's idle and engine channels are silent
    // whoever sits in it; the end of this test relies on that.
    fx.set(h, "health", Value::integer(100));
    fx.settle(h);
    fx.join(3);
    Vehicle& v = fx.record(h);
    ASSERT_TRUE(v.sound_entities[IDLE_CHANNEL]);
    ASSERT_TRUE(v.sound_entities[ENGINE_CHANNEL]);
    fx.think(h);
    // Standing with nobody in it: no idle, no engine.
    EXPECT_EQ(v.sound_channels[IDLE_CHANNEL].on, 0u);
    EXPECT_EQ(v.sound_channels[ENGINE_CHANNEL].on, 0u);
    v.seats[1] = 3;
    fx.think(h, fx.rows({{3, present_row()}}));
    EXPECT_EQ(v.sound_channels[IDLE_CHANNEL].on, 1u);
    EXPECT_EQ(v.sound_channels[IDLE_CHANNEL].sound_a, IDLE_LOW);
    EXPECT_EQ(v.sound_channels[IDLE_CHANNEL].sound_b, IDLE_HIGH);
    EXPECT_EQ(v.sound_channels[IDLE_CHANNEL].blend, v.physics.idle_blend);
    // The engine waits for a blend while the idle channel plays.
    EXPECT_EQ(v.sound_channels[ENGINE_CHANNEL].on, v.physics.engine_blend != 0.0f ? 1u : 0u);
    fx.set(h, "health", Value::integer(0));
    fx.think(h, fx.rows({{3, present_row()}}));
    EXPECT_EQ(v.sound_channels[IDLE_CHANNEL].on, 0u);
    EXPECT_EQ(v.sound_channels[ENGINE_CHANNEL].on, 0u);
}

TEST(VehicleThink, TurretSpinLoopsWhileTurningAndStopsOnce) {
    ThinkFixture fx;
    const EntityHandle h = fx.vehicle("tank_test");
    fx.set(h, "health", Value::integer(100));
    fx.settle(h);
    fx.join(3);
    fx.record(h).seats[1] = 3;
    DriveInputRow aim = present_row();
    aim.view = {0, 20, 0};
    std::vector<std::uint32_t> loops;
    std::size_t stops = 0;
    for (int i = 0; i < 30; ++i) {
        fx.host->level_clock.time += 50;
        const std::uint8_t before = table_sequence(fx, h);
        fx.think(h, fx.rows({{3, aim}}));
        loops.push_back(fx.record(h).extras.loopSound);
        const std::uint8_t after = table_sequence(fx, h);
        // Looks just at the events this think added. The counter is one byte, so the loop runs
        // until equal, not while less, and still works when it wraps from 255 to 0; 256 is a
        // multiple of four, so the slot stays right as well.
        for (std::uint8_t s = before; s != after; ++s) {
            const entity::GameEntity& e = *fx.table().get(h.number, h.generation);
            EXPECT_EQ(e.events[s % 4], EVENT_PLAY_SOUND);
            EXPECT_EQ(e.event_parms[s % 4], static_cast<std::int32_t>(STOP));
            ++stops;
        }
    }
    // The turret needs some thinks to turn 20 degrees and then rests. The stop sound belongs to
    // the moment the turning ends; one sent on every idle think would raise the count above 1.
    EXPECT_EQ(loops.front(), SPIN);
    EXPECT_EQ(loops.back(), 0u);
    EXPECT_EQ(stops, 1u);
}

TEST(VehicleThink, AFireLoopPlaysWhileItsFlashRunsThenStops) {
    ThinkFixture fx;
    const EntityHandle h = fx.vehicle("tank_test");
    fx.set(h, "health", Value::integer(100));
    fx.settle(h);
    Vehicle& v = fx.record(h);
    // For the alt gun 21 is the loop and 22 the stop sound; the four values differ so that a
    // mix-up would show.
    v.fire_sounds = {21, 22, 23, 24};
    // The flash loses 50 ms a think: 100 to 50 keeps the loop on, 50 to 0 sends the stop sound,
    // and the third think turns the channel off without sending another.
    v.fire.alt_flash = 100;
    fx.think(h);
    EXPECT_EQ(v.sound_channels[ALT_FIRE_CHANNEL].on, 1u);
    EXPECT_EQ(v.sound_channels[ALT_FIRE_CHANNEL].sound_a, 21u);
    EXPECT_TRUE(fx.events(h).empty());
    fx.think(h);
    EXPECT_EQ(v.fire.alt_flash, 0);
    EXPECT_EQ(fx.events(h), (std::vector<std::pair<std::int32_t, std::int32_t>>{{EVENT_PLAY_SOUND, 22}}));
    fx.think(h);
    EXPECT_EQ(v.sound_channels[ALT_FIRE_CHANNEL].on, 0u);
    EXPECT_EQ(fx.events(h).size(), 1u);
}

TEST(VehicleThink, StepResultsReachScriptsTempEntitiesOtherVehiclesAndTheFrame) {
    ThinkFixture fx;
    const EntityHandle h = fx.vehicle("jeep_test");
    const EntityHandle other = fx.vehicle("tank_test", {0, 300, testing::FLOOR_Z});
    fx.settle(h);
    fx.settle(other);
    CollisionReport r;
    r.scrape = 1;
    r.scrape_position = {1, 2, 3};
    r.contact_normal = {0, 1, 0};
    r.impact_effect = 1;
    r.impact_position = {4, 5, 6};
    fx.services.collisions = {r};
    // The second push names entity 1000, which is no vehicle here, and must be passed over without
    // upsetting the first.
    fx.services.pushes = {{1, {0, 1, 0}, 0.5f, other.number, {0, 120, 0}},
                          {1, {0, 1, 0}, 0.5f, 1000, {0, 120, 0}}};
    fx.services.persons = {{7, {1, 1, 1}, {2, 2, 2}}};
    fx.think(h);
    ASSERT_EQ(fx.notify_names(), (std::vector<std::string>{"vehicle_collision"}));
    const host::PendingNotify& n = fx.host->script.pending_notifies[0];
    EXPECT_EQ(n.receiver, h);
    ASSERT_EQ(n.args.size(), 2u);
    EXPECT_EQ(n.args[0].as_vector(), (Vec3{1, 2, 3}));
    EXPECT_EQ(n.args[1].as_vector(), (Vec3{0, 1, 0}));
    // The impact sound goes out as a temporary entity at the point of impact, not as an event of
    // the jeep.
    ASSERT_EQ(fx.host->temp_events.entities.size(), 1u);
    EXPECT_EQ(fx.host->temp_events.entities[0].event.event, EVENT_PLAY_SOUND);
    EXPECT_EQ(fx.host->temp_events.entities[0].event.eventParm, static_cast<std::int32_t>(IMPACT));
    EXPECT_EQ(fx.host->temp_events.entities[0].event.origin, (std::array<float, 3>{4, 5, 6}));
    // The tank has not thought since the push, so its jolt and velocity are read just as the
    // jeep's think wrote them.
    const Vehicle& o = fx.record(other);
    EXPECT_GT(o.physics.jolt.strength, 0.0f);
    EXPECT_EQ(o.physics.jolt.accel_limit, PUSH_ACCEL_LIMIT);
    EXPECT_EQ(o.physics.published.velocity, (Vec3{0, 120, 0}));
    ASSERT_EQ(fx.services.contacts.size(), 1u);
    EXPECT_EQ(fx.services.contacts[0].first, h);
    EXPECT_EQ(fx.services.contacts[0].second.person, 7u);
    ASSERT_EQ(fx.host->vehicles.person_contacts.size(), 1u);
    EXPECT_EQ(fx.host->vehicles.person_contacts[0].vehicle_origin, (Vec3{1, 1, 1}));
    EXPECT_EQ(fx.host->vehicles.person_contacts[0].vehicle, h);
}

TEST(VehicleThink, TheDriversAimIsAskedOnlyWithATurretAndNoCapture) {
    ThinkFixture fx;
    const EntityHandle tank = fx.vehicle("tank_test");
    const EntityHandle jeep = fx.vehicle("jeep_test", {0, 300, testing::FLOOR_Z});
    fx.settle(tank);
    fx.settle(jeep);
    fx.join(3);
    fx.join(4);
    fx.record(tank).seats[1] = 3;
    fx.record(jeep).seats[1] = 4;
    fx.services.target = AimTarget{{1, 2, 3}, AimStatus::Aimed};
    const DriveInputs inputs = fx.rows({{3, present_row()}, {4, present_row()}});
    fx.think(jeep, inputs);
    EXPECT_EQ(fx.services.turret_queries, 0);
    fx.think(tank, inputs);
    EXPECT_EQ(fx.services.turret_queries, 1);
    EXPECT_EQ(fx.record(tank).aim.point, (Vec3{1, 2, 3}));
    EXPECT_EQ(fx.record(tank).flags[TURRET_TARGET_FLAG], 1);
    // With no answer the old aim has to be cleared, or the turret would keep following a point
    // nobody aims at.
    fx.services.target.reset();
    fx.think(tank, inputs);
    EXPECT_EQ(fx.record(tank).flags[TURRET_TARGET_FLAG], 0);
    EXPECT_EQ(fx.record(tank).aim.status, AimStatus::None);
    fx.set(tank, "capturing", Value::integer(1));
    fx.think(tank, inputs);
    // Still 2, one for each of the two earlier tank thinks: while capturing, the driver's aim is
    // not even asked for.
    EXPECT_EQ(fx.services.turret_queries, 2);
}

}  // namespace
}  // namespace brov::game::vehicle
