/*
 * Drives the queues, drains and per-player steps of a CoD1/UO level through hand-built levels,
 * slots and player records, and checks the records they leave. Most cases fill a queue on the
 * level, run a take, a drain or a single op, and then look at both the player and what is left in
 * the queue, since entries of other clients must either stay or be dropped depending on the call.
 * The seeded cases instead run two ways of getting the same result side by side and compare them
 * after each step. The damage cases set the player's health and knockback by hand where no
 * settings step runs before them. The small builders near the top of each section give ops whose
 * numbers serve as labels, so an expected list shows order as well as content.
 */
#include "game/cod1/sim_ops.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "engine/cvars.h"
#include "engine/stock_cvars.h"
#include "game/cod1/bullet_targets.h"
#include "game/cod1/frame_testing.h"
#include "game/cod1/think.h"
#include "game/cod1/think_testing.h"
#include "game/damage/combat_records.h"
#include "gsc/vm/throwaway_ctx.h"
#include "game/cod1/player_rules.h"
#include "game/cod1/player_slot_testing.h"

namespace brov::game::cod1 {
namespace {

// Builds a clip change whose value doubles as a label for the order checks. The index is left at
// its default, and the drain tests read the result back from clip 0.
AmmoOp ammo(std::uint64_t client, std::int16_t value) {
    AmmoOp op;
    op.client = client;
    op.kind = AmmoOp::SET_CLIP;
    op.value = value;
    return op;
}

// The event number is the label the order checks look for; the parameter stays 0.
QueuedSimOpCod1 event(std::uint64_t client, std::int32_t number) {
    return QueuedSimOpCod1{client, SimOpEvent{number, 0}};
}

// Reduces a queue to its labels, so one comparison covers the count, the order and the identity of
// the entries.
std::vector<std::int16_t> values(const std::vector<AmmoOp>& ops) {
    std::vector<std::int16_t> out;
    for (const AmmoOp& op : ops) out.push_back(op.value);
    return out;
}

// Expects every entry to be an event: `std::get` throws `std::bad_variant_access` for any other
// arm, which fails the test instead of skipping the entry.
std::vector<std::int32_t> events(const std::vector<QueuedSimOpCod1>& ops) {
    std::vector<std::int32_t> out;
    for (const QueuedSimOpCod1& op : ops) out.push_back(std::get<SimOpEvent>(op.op).event);
    return out;
}

// The entries of clients 1, 2 and 3 are interleaved, so a take that only cut a run off the front,
// or that swapped the last entry into a gap, would show up as a wrong order.
TEST(TakeClientOps, TakesOneClientsEntriesInOrderAndKeepsTheOthers) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(1);
    // Both names refer to the level's own queues, so after the take they show what was left behind
    // without being fetched again.
    std::vector<AmmoOp>& ammo_ops = level->state->clients.ammo_changes;
    std::vector<QueuedSimOpCod1>& sim_ops = level->player_ops.sim_ops;
    ammo_ops = {ammo(1, 10), ammo(2, 20), ammo(1, 11), ammo(3, 30), ammo(2, 21)};
    sim_ops = {event(2, 200), event(1, 100), event(2, 201), event(1, 101)};
    ASSERT_TRUE(has_client_ops(*level, 1));

    const ClientOpsCod1 taken = take_client_ops(*level, 1);
    EXPECT_EQ(values(taken.ammo_ops), (std::vector<std::int16_t>{10, 11}));
    EXPECT_EQ(events(taken.sim_ops), (std::vector<std::int32_t>{100, 101}));
    EXPECT_EQ(values(ammo_ops), (std::vector<std::int16_t>{20, 30, 21}));
    EXPECT_EQ(events(sim_ops), (std::vector<std::int32_t>{200, 201}));
    EXPECT_FALSE(has_client_ops(*level, 1));
    // Client 3 has an entry in the ammo queue and none among the sim ops; one of the two queues is
    // enough for a true answer.
    EXPECT_TRUE(has_client_ops(*level, 3));
}

TEST(TakeClientOps, AClientWithoutEntriesTakesNothing) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(1);
    level->state->clients.ammo_changes = {ammo(2, 20)};
    const ClientOpsCod1 taken = take_client_ops(*level, 5);
    EXPECT_TRUE(taken.ammo_ops.empty());
    EXPECT_TRUE(taken.sim_ops.empty());
    EXPECT_EQ(level->state->clients.ammo_changes.size(), 1u);
}

// Covers the kinds 2 to 5 (event, origin, angles, turret mount), the dropped kinds 6 and 7, and an
// unknown kind 9, spread over two clients. One op is already in the sim-op queue, so the builtins'
// ops have to land behind it.
TEST(TakeClientOps, TheBuiltinsClientOpsJoinTheSimOpsInOrder) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(1);
    level->player_ops.sim_ops = {event(1, 100)};
    // Every op gets the same payload, because each kind reads its own part of it: an event takes
    // `event`, an origin or angles take `vector`, and a turret mount takes all three fields.
    const auto op = [](std::uint64_t client, std::uint64_t kind) {
        game::host::ClientOp o;
        o.client = client;
        o.kind = kind;
        o.event = 7;
        o.parameter = 3;
        o.vector = {1.0f, 2.0f, 3.0f};
        return o;
    };
    // Kind 9 is none of these games': it stays in the level state's queue.
    // The weapon toggle and the view kick (6 and 7) are dropped.
    level->state->clients.ops = {op(1, 2), op(2, 3), op(1, 6), op(1, 9), op(2, 7), op(1, 4), op(1, 5)};
    // Client 2 has nothing in the sim-op queue yet, only ops still in the builtins' queue, so a
    // true answer shows that those count as well.
    ASSERT_TRUE(has_client_ops(*level, 2));
    const ClientOpsCod1 taken = take_client_ops(*level, 1);
    // Client 1's four are the event queued beforehand and then its kinds 2, 4 and 5 in that order.
    // Its kind 6 is gone and its kind 9 was not moved.
    ASSERT_EQ(taken.sim_ops.size(), 4u);
    EXPECT_EQ(std::get<SimOpEvent>(taken.sim_ops[0].op).event, 100);
    EXPECT_EQ(std::get<SimOpEvent>(taken.sim_ops[1].op).event, 7);
    EXPECT_EQ(std::get<SimOpSetAngles>(taken.sim_ops[2].op).angles, (math::Vec3{1.0f, 2.0f, 3.0f}));
    // A turret mount: the turret's number, its use byte and the view.
    const SimOpSetTurret& mount = std::get<SimOpSetTurret>(taken.sim_ops[3].op);
    EXPECT_EQ(mount.entity, 7);
    EXPECT_EQ(mount.turret, 3u);
    EXPECT_EQ(mount.angles, (math::Vec3{1.0f, 2.0f, 3.0f}));
    // Taking for client 1 moved client 2's origin op across too. It now waits in the sim-op queue
    // for client 2's own take, while client 2's kind 7 left no entry.
    ASSERT_EQ(level->player_ops.sim_ops.size(), 1u);
    EXPECT_EQ(std::get<SimOpSetOrigin>(level->player_ops.sim_ops[0].op).origin, (math::Vec3{1.0f, 2.0f, 3.0f}));
    ASSERT_EQ(level->state->clients.ops.size(), 1u);
    EXPECT_EQ(level->state->clients.ops[0].kind, 9u);
}

// A script's turret use (`useby`) queues a mount of the user on the host's
// client ops, as `turret_use` writes it; the user's ops then carry it to his
// player record.
TEST(TakeClientOps, AQueuedTurretMountReachesTheUsersThink) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(1);
    game::host::ClientOp queued;
    queued.client = 2;
    queued.kind = game::host::ClientOp::MOUNT_TURRET;
    // For a mount, `event` carries the turret's entity number, `parameter` its index and `vector`
    // the view angles. The checks below follow 80, 4 and the angles through both steps.
    queued.event = 80;
    queued.parameter = 4;
    queued.vector = {10.0f, 90.0f, 0.0f};
    level->state->clients.ops.push_back(queued);
    const ClientOpsCod1 taken = take_client_ops(*level, 2);
    ASSERT_EQ(taken.sim_ops.size(), 1u);
    const SimOpSetTurret& mount = std::get<SimOpSetTurret>(taken.sim_ops[0].op);
    EXPECT_EQ(mount.entity, 80);
    EXPECT_EQ(mount.turret, 4u);
    EXPECT_EQ(mount.angles, (math::Vec3{10.0f, 90.0f, 0.0f}));

    // The second half of the path: the op that was taken is applied to a fresh player, whose
    // record must then name the same turret.
    PlayerCod1 player = new_player_cod1({0.0f, 0.0f, 0.0f}, 0.0f, {});
    apply_sim_op(player, *level, 2, taken.sim_ops[0].op, 0, 0);
    EXPECT_EQ(player.turret_entity, 80);
    EXPECT_EQ(player.turret_index, 4u);
    EXPECT_TRUE(player.turret_in_use);
}

// A turret freed under its user hands his leave to his next think: the spot
// he mounted from and the stance he had then; he was never linked, so no
// link is made for him.
TEST(TakeClientOps, AFreedTurretsUserLeavesItOnHisNextThink) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(1);
    LinkServicesCod1& services = link_services_cod1();
    // The services keep a plain pointer to the level they work on, so it has to be set before the
    // release, which queues its op on that level.
    services.level = level.get();
    game::TurretRecord record;
    record.in_use = game::TurretUse::InUse;
    record.user = 2;
    record.user_position = {10.0f, 20.0f, 30.0f};
    record.user_stance = world::Stance::Crouch;
    services.release_turret_user(*level->state, record);
    // Cleared while the level still exists, because the services are reached by reference and
    // would otherwise keep the address of a level that this test destroys at its end.
    services.level = nullptr;
    ASSERT_EQ(level->turret_ops.size(), 1u);
    const TurretOp& leave = level->turret_ops[0];
    EXPECT_EQ(leave.kind, TurretOp::Kind::TurretLeave);
    EXPECT_EQ(leave.client, 2u);
    EXPECT_EQ(leave.stance, world::Stance::Crouch);
    EXPECT_EQ(leave.spot, (math::Vec3{10.0f, 20.0f, 30.0f}));
    // Two outcomes mean that no link was made: the link table has no entry for client 2 at all, or
    // it has one that is not linked. The size test comes first so that the index stays in range.
    const auto& links = level->state->geometry.area_tree.links;
    EXPECT_TRUE(links.size() <= 2 || !links[2].linked());
}

// Three stores are read: the stock one, an empty one that must give the defaults, and one where
// each cvar is set to a value different from its default.
TEST(MovementCvars, StockValuesAndMissingOnes) {
    const CvarStore stock = engine::seed_retail_cvars_cod1(22);
    const MovementCvarsCod1 read = read_movement_cvars(stock);
    EXPECT_EQ(read.ladder_yaw_cap, 100);
    EXPECT_FALSE(read.no_fatigue);

    const MovementCvarsCod1 none = read_movement_cvars(CvarStore{});
    EXPECT_EQ(none.ladder_yaw_cap, 100);
    EXPECT_EQ(none.lmg_yaw_cap, 55);
    EXPECT_FALSE(none.no_fatigue);

    CvarStore set;
    engine::set_cvar(set, "bg_ladder_yawcap", "30");
    engine::set_cvar(set, "bg_lmg_yawcap", "12");
    // Any value other than 0 turns fatigue off, so 2 is used here rather than 1 to catch a
    // comparison with exactly 1.
    engine::set_cvar(set, "bg_nofatigue", "2");
    const MovementCvarsCod1 given = read_movement_cvars(set);
    EXPECT_EQ(given.ladder_yaw_cap, 30);
    EXPECT_EQ(given.lmg_yaw_cap, 12);
    EXPECT_TRUE(given.no_fatigue);
}

TEST(MovementCvars, FloatSettingsTruncateAndSaturate) {
    struct Case {
        const char* text;
        std::int32_t want;
    };
    // Truncation goes toward zero, so -20.5 gives -20 and not -21. Text without a number gives 0,
    // and values outside the i32 range stop at its ends. The lowest value is written as
    // -2147483647 - 1 because the literal 2147483648 does not fit an `int`.
    const Case cases[] = {
        {"190", 190}, {"190.9", 190},       {"-20.5", -20},
        {"abc", 0},   {"1e20", 2147483647}, {"-1e20", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CvarStore store;
        engine::set_cvar(store, "g_speed", c.text);
        EXPECT_EQ(cvar_truncated_cod1(store, "g_speed"), c.want);
    }
    EXPECT_EQ(cvar_truncated_cod1(CvarStore{}, "g_speed"), 0);
}

// A level of `protocol` with the stock cvars of that protocol.
std::unique_ptr<LevelCod1> stock_level(std::int32_t protocol) {
    // Cases that apply settings start from here, since the speed, gravity and knockback they
    // expect come out of the stock cvars.
    std::unique_ptr<LevelCod1> level = testing::level_cod1(protocol);
    level->state->own.cvars = engine::seed_retail_cvars_cod1(protocol);
    return level;
}

TEST(ApplyPlayerSettings, StockCvarsAndASpectatorsOwnSpeed) {
    // 1.5 and UO keep a speed per client (the connect gives it `g_speed`);
    // 1.1 reads `g_speed` itself.
    for (std::int32_t protocol : {1, 6, 22}) {
        SCOPED_TRACE(protocol);
        std::unique_ptr<LevelCod1> level = stock_level(protocol);
        // 250 differs from the stock `g_speed` of 190, so the speed the player ends up with tells
        // which of the two sources was read.
        level->state->clients.records[0].max_speed = 250;
        PlayerCod1 spectator = new_player_cod1({}, 0.0f, {});
        const MovementCvarsCod1 caps = apply_player_settings(spectator, *level, 0);
        EXPECT_EQ(spectator.settings.speed, protocol == 1 ? 190 : 250);
        EXPECT_EQ(spectator.settings.gravity, 800);
        EXPECT_EQ(spectator.settings.knockback, 1000.0f);
        EXPECT_EQ(spectator.move.ps.speed, 400.0f)
            << "the settings reach the move at the next damage feedback";
        EXPECT_EQ(caps.ladder_yaw_cap, 100);
        // Unlike the speed, the yaw cap is already in the move state after this call, without
        // waiting for a damage feedback.
        EXPECT_EQ(spectator.move.ps.ladder_yaw_cap, 100);
    }
}

// Two stores edited by seeded steps (set, erased, written through a found
// record, copied over, moved, swapped between): after every step the kept
// values are the ones a fresh read of the store gives, bit for bit.
TEST(ApplyPlayerSettings, KeptCvarsFollowEveryChangeOfTheStore) {
    // The fixed seed makes each run take the same steps, so the step number in a failure message
    // is enough to reach the failure again.
    std::mt19937 rng(389);
    // `sv_hostname` is not among the cvars the players read. Editing it changes the store but not
    // the values, and the kept copy must come out right for that case too.
    const char* const names[] = {"g_speed",       "g_gravity",    "g_knockback", "bg_ladder_yawcap",
                                 "bg_lmg_yawcap", "bg_nofatigue", "sv_hostname"};
    // The texts include unparsable and empty ones as well as "nan", "inf" and "-0", which reach
    // the knockback float unchanged by truncation and make its comparison depend on the bits.
    const char* const texts[] = {"0", "190", "abc", "-5.5", "1e10", "nan", "250.75", "3", "", "-0", "inf"};
    // There are two stores because the kept values are per thread and not per store: after a swap
    // the values of one store must not be given for the other.
    CvarStore stores[2];
    std::size_t at = 0;
    int changed_reads = 0;
    PlayerCvarsCod1 last = read_player_cvars_cod1(stores[at]);
    for (int step = 0; step < 6000; ++step) {
        SCOPED_TRACE(step);
        CvarStore& store = stores[at];
        const char* name = names[rng() % std::size(names)];
        const char* text = texts[rng() % std::size(texts)];
        // Three of the eight outcomes set a cvar, so the stores keep filling up even though others
        // erase entries.
        switch (rng() % 8) {
            case 0:
            case 1:
            case 2:
                engine::set_cvar(store, name, text);
                break;
            case 3:
                store.erase(name);
                break;
            case 4:
                // Writes straight into the found record and does not go through `set_cvar`. If a
                // mutable lookup left the revision as it was, the kept values would go stale here.
                if (Cvar* cvar = cvar_find_mut(store, name)) cvar->value = text;
                break;
            case 5:
                // Replaces the whole store by a copy of the other. The store keeps its address
                // while its content changes, so the address alone could not tell that a new read
                // is needed.
                stores[at] = stores[1 - at];
                break;
            case 6: {
                // Moves the unread store out and back in. The store being read is untouched in
                // this step; the one that was moved comes under test after the next swap or copy.
                CvarStore moved = std::move(stores[1 - at]);
                stores[1 - at] = std::move(moved);
                break;
            }
            case 7:
                at = 1 - at;
                break;
        }
        // Read from the store directly on each step, with nothing carried over, so it serves as
        // the reference for the kept values.
        const PlayerCvarsCod1 fresh = read_player_cvars_cod1(stores[at]);
        const PlayerCvarsCod1& kept = kept_player_cvars_cod1(stores[at]);
        ASSERT_EQ(kept.speed, fresh.speed);
        ASSERT_EQ(kept.gravity, fresh.gravity);
        // Compared as bits because a plain float comparison fails for NaN against itself and takes
        // -0 and 0 as equal; "nan" and "-0" are both among the texts.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(kept.knockback),
                  std::bit_cast<std::uint32_t>(fresh.knockback));
        ASSERT_EQ(kept.movement.ladder_yaw_cap, fresh.movement.ladder_yaw_cap);
        ASSERT_EQ(kept.movement.lmg_yaw_cap, fresh.movement.lmg_yaw_cap);
        ASSERT_EQ(kept.movement.no_fatigue, fresh.movement.no_fatigue);
        // Tells whether this step changed what the players read. Edits of `sv_hostname`, or a set
        // to the value already there, do not count.
        const bool differs =
            fresh.speed != last.speed || fresh.gravity != last.gravity ||
            std::bit_cast<std::uint32_t>(fresh.knockback) != std::bit_cast<std::uint32_t>(last.knockback) ||
            fresh.movement.ladder_yaw_cap != last.movement.ladder_yaw_cap ||
            fresh.movement.lmg_yaw_cap != last.movement.lmg_yaw_cap ||
            fresh.movement.no_fatigue != last.movement.no_fatigue;
        changed_reads += differs ? 1 : 0;
        last = fresh;
    }
    // The steps change what the players read, often.
    EXPECT_GT(changed_reads, 1000);
}

// The settings a level's players take from kept cvars are the ones the
// plain reads of the store give, frame after frame of seeded cvar changes.
TEST(ApplyPlayerSettings, SettingsFromKeptCvarsEqualThePlainReads) {
    std::mt19937 rng(1389);
    for (std::int32_t protocol : {1, 6, 22}) {
        SCOPED_TRACE(protocol);
        std::unique_ptr<LevelCod1> level = stock_level(protocol);
        // A reference into the level's own store, so the edits in the loop are seen by
        // `apply_player_settings` without copying anything back.
        CvarStore& cvars = level->state->cvars();
        for (int frame = 0; frame < 200; ++frame) {
            SCOPED_TRACE(frame);
            // Each cvar changes with its own probability, so there are frames where none, some or
            // all of them change. The ".5" on the speed makes truncation matter: "123.5" has to
            // arrive as 123.
            if (rng() % 2 == 0) engine::set_cvar(cvars, "g_gravity", std::to_string(rng() % 1000));
            if (rng() % 3 == 0) engine::set_cvar(cvars, "g_speed", std::to_string(rng() % 400) + ".5");
            if (rng() % 4 == 0) engine::set_cvar(cvars, "bg_lmg_yawcap", std::to_string(rng() % 90));
            if (rng() % 5 == 0) engine::set_cvar(cvars, "g_knockback", std::to_string(rng() % 2000));
            // A fresh player each frame, so a setting that was not written shows its initial value
            // and not the one from the frame before.
            PlayerCod1 player = new_player_cod1({}, 0.0f, {});
            const MovementCvarsCod1 caps = apply_player_settings(player, *level, 0);
            // The source of the speed is asked from the level's rules, not from the protocol
            // number. With a speed per client, changes of `g_speed` must leave the player's speed
            // alone.
            const bool own_speed = level->state->rules().client_speed_and_squad;
            EXPECT_EQ(player.settings.speed, own_speed ? level->state->clients.records[0].max_speed
                                                       : cvar_truncated_cod1(cvars, "g_speed"));
            EXPECT_EQ(player.settings.gravity, cvar_truncated_cod1(cvars, "g_gravity"));
            // The found cvar is used without a null check because the stock set holds
            // `g_knockback` and nothing in this loop erases it.
            EXPECT_EQ(player.settings.knockback,
                      static_cast<float>(parse_float_lenient(cvar_find(cvars, "g_knockback")->value)));
            const MovementCvarsCod1 plain = read_movement_cvars(cvars);
            EXPECT_EQ(caps.lmg_yaw_cap, plain.lmg_yaw_cap);
            EXPECT_EQ(player.settings.lmg_yaw_cap, plain.lmg_yaw_cap);
            EXPECT_EQ(player.move.ps.lmg_yaw_cap, plain.lmg_yaw_cap);
            EXPECT_EQ(player.settings.ladder_yaw_cap, plain.ladder_yaw_cap);
        }
    }
}

// Unparsable and missing are separate cases. The text "abc" reads as 0, a missing knockback also
// gives 0, but the two yaw caps fall back to 100 and 55. Protocol 1 is used because there the
// speed comes from `g_speed`.
TEST(ApplyPlayerSettings, BadAndMissingCvars) {
    std::unique_ptr<LevelCod1> level = stock_level(1);
    CvarStore& cvars = level->state->cvars();
    engine::set_cvar(cvars, "g_speed", "abc");
    cvars.erase("bg_ladder_yawcap");
    cvars.erase("bg_lmg_yawcap");
    cvars.erase("g_knockback");
    PlayerCod1 player = new_player_cod1({}, 0.0f, {});
    const MovementCvarsCod1 caps = apply_player_settings(player, *level, 0);
    EXPECT_EQ(player.settings.speed, 0);
    EXPECT_EQ(player.settings.knockback, 0.0f);
    EXPECT_EQ(caps.ladder_yaw_cap, 100);
    EXPECT_EQ(caps.lmg_yaw_cap, 55);
    EXPECT_EQ(player.move.ps.lmg_yaw_cap, 55);
}

TEST(ApplyPlayerSettings, APlayingPlayerTakesHealthAndDeathFromTheGame) {
    std::unique_ptr<LevelCod1> level = stock_level(6);
    PlayerCod1 player = new_player_cod1({}, 0.0f, {});
    // The health and the dead state are taken over for a playing player, so the respawn has to
    // come before the first call.
    respawn_player_cod1(player, LifeState::Playing, {}, 0.0f, {});
    game::host::ClientGameState& record = level->state->clients.records[2];
    record.health = 40;
    apply_player_settings(player, *level, 2);
    EXPECT_EQ(player.settings.health, 40);
    EXPECT_FALSE(player.dead_flag);
    // The change of the game's flag between two calls is what makes the transition: the second
    // call marks the death of this frame and gives the body the corpse contents.
    record.dead = true;
    apply_player_settings(player, *level, 2);
    EXPECT_TRUE(player.dead_flag);
    EXPECT_TRUE(player.died_this_frame);
    EXPECT_EQ(player.move.contents, CONTENTS_CORPSE_COD1);
    // The flag follows the game in both directions, so a record that is no longer dead clears it
    // again.
    record.dead = false;
    apply_player_settings(player, *level, 2);
    EXPECT_FALSE(player.dead_flag);
}

// Three ways of not being in the world are covered: slot 1 has a client without a player, slot 3
// was not filled, and client 9 lies past the table of four. Only the ops of client 0 may have an
// effect.
TEST(PlayerOpDrains, OpsOfClientsNotInTheWorldAreDroppedAtTheNextDrain) {
    std::unique_ptr<LevelCod1> level = stock_level(6);
    testing::SlotTableCod1 server(4);
    testing::place_slot(server, 0, "in", CS_ACTIVE);
    testing::place_slot(server, 1, "waiting", CS_PRIMED);
    server.slots[0]->player = new_player_cod1({}, 0.0f, {});
    level->state->clients.ammo_changes = {ammo(1, 5), ammo(0, 7), ammo(3, 9)};
    level->player_ops.sim_ops = {event(1, 10), event(0, 11), event(9, 12)};

    // Notes the events instead of applying them, which shows that the drain hands its sim ops to
    // the steps object and which of them get there.
    struct Recorder final : testing::ThinkStepsTesting {
        std::vector<std::int32_t> applied;
        void apply_sim_op(PlayerCod1&, LevelCod1&, std::size_t, const SimOpCod1& op, std::int32_t,
                          std::int32_t) override {
            applied.push_back(std::get<SimOpEvent>(op).event);
        }
    } recorder;
    drain_ammo_ops_cod1(*level, server.slots);
    drain_level_sim_ops_cod1(*level, server.slots, recorder, 0);
    EXPECT_EQ(server.slots[0]->player->move.ps.ammoclip[0], 7);
    EXPECT_EQ(recorder.applied, (std::vector<std::int32_t>{11}));
    EXPECT_TRUE(level->state->clients.ammo_changes.empty());
    EXPECT_TRUE(level->player_ops.sim_ops.empty());

    // Entering later finds nothing left for it.
    server.slots[1]->player = new_player_cod1({}, 0.0f, {});
    // Client 1 has a player now, but its event 10 was dropped by the first drain and not kept for
    // later, so the count stays at 1.
    drain_level_sim_ops_cod1(*level, server.slots, recorder, 0);
    EXPECT_EQ(recorder.applied.size(), 1u);
}

// Publishing works on a copy: the game record shows the stock of 12 that the queued op will bring,
// the player keeps its 90, and the op itself still waits to be applied. Applying it here for real
// would leave nothing for the drain.
TEST(PublishPlayer, AmmoCopiesCarryTheQueuedOpsAndTheQueueStays) {
    std::unique_ptr<LevelCod1> level = stock_level(1);
    PlayerSlotCod1 slot;
    slot.name = "UnnamedPlayer";
    slot.player = new_player_cod1({}, 0.0f, {});
    respawn_player_cod1(*slot.player, LifeState::Playing, {}, 0.0f, {});
    slot.player->move.ps.ammoclip[4] = 30;
    slot.player->move.ps.ammo[4] = 90;
    AmmoOp stock = ammo(2, 12);
    stock.kind = AmmoOp::SET_STOCK;
    stock.index = 4;
    // The second entry belongs to client 3 and must not reach the copy made for client 2.
    level->state->clients.ammo_changes = {stock, ammo(3, 1)};
    publish_player(*level, slot, 2);
    const game::host::ClientGameState& record = level->state->clients.records[2];
    EXPECT_EQ(record.ammo_in_clip[4], 30);
    EXPECT_EQ(record.ammo[4], 12);
    EXPECT_EQ(slot.player->move.ps.ammo[4], 90);
    EXPECT_EQ(level->state->clients.ammo_changes.size(), 2u);
    EXPECT_EQ(record.player_height, 70.0f);
    EXPECT_TRUE(level->published.at(2).hit_pose_b.has_value());
}

// Checks both halves of the call: the clip change comes from the ammo queue, while the weapon bits
// can only come from the game record. Client 0's op in the middle of the queue has to stay.
TEST(RunClientOps, AppliesOneClientsOpsThenSyncsFromTheGame) {
    std::unique_ptr<LevelCod1> level = stock_level(1);
    PlayerCod1 player = new_player_cod1({}, 0.0f, {});
    AmmoOp spawn_weapon = ammo(1, 0);
    spawn_weapon.kind = AmmoOp::SET_WEAPON;
    spawn_weapon.weapon = 6;
    level->state->clients.ammo_changes = {ammo(1, 8), ammo(0, 3), spawn_weapon};
    // The record has to name weapon 6 too, because the sync runs after the ops and copies the
    // current weapon from it; with another number there, the op's weapon would be overwritten.
    // 0x40 is the bit 1 << 6 for that weapon.
    level->state->clients.records[1].weapon = 6;
    level->state->clients.records[1].weapons = 0x40;
    run_client_ops(*level, player, 1, default_think_steps(), 0, 0);
    EXPECT_EQ(player.move.ps.ammoclip[0], 8);
    EXPECT_EQ(player.move.ps.weapon, 6u);
    EXPECT_EQ(player.move.ps.weapons, 0x40u);
    EXPECT_EQ(player.settings.speed, 190);
    EXPECT_EQ(level->state->clients.ammo_changes.size(), 1u);
}

// ---------------------------------------------------------------------------
// Sim ops and the damage feedback.

// A playing player of `variant` standing at the origin with 100 health.
PlayerCod1 healthy_player(std::uint8_t variant = 1) {
    PlayerCod1 p = new_player_cod1({}, 0.0f, {});
    respawn_player_cod1(p, LifeState::Playing, {}, 0.0f, {});
    p.move.ps.variant = variant;
    p.settings.health = 100;
    p.settings.max_health = 100;
    // Set by hand because the damage cases call `take_damage` directly, with no settings step to
    // bring the value of `g_knockback`. The expected velocities are worked out from this 1000.
    p.settings.knockback = 1000.0f;
    return p;
}

// Leaves the attacker unset, so cases that need one add it to the result.
SimOpDamaged hit(std::int32_t damage, math::Vec3 direction = {}, bool knockback = false, bool kill = false) {
    SimOpDamaged d;
    d.damage = damage;
    d.direction = direction;
    d.knockback = knockback;
    d.kill = kill;
    return d;
}

TEST(ApplySimOp, AddedDamageSumsAndAPercentReplacesTheSum) {
    std::unique_ptr<LevelCod1> level = stock_level(6);
    PlayerCod1 p = healthy_player();
    p.settings.max_health = 120;
    p.move.ps.origin = {0.0f, 0.0f, 10.0f};
    // This op has a point and the next has none. The sums add up to 15 + 10 = 25, but the
    // direction follows the latest op, so the second one removes the direction the first had
    // given.
    apply_sim_op(p, *level, 0, SimOpAddDamage{true, {1.0f, 0.0f, 0.0f}, 15}, 0, 0);
    apply_sim_op(p, *level, 0, SimOpAddDamage{false, {}, 10}, 0, 0);
    EXPECT_EQ(p.damage.taken, 25);
    EXPECT_FALSE(p.damage.has_direction);
    apply_sim_op(p, *level, 0, SimOpDamagePercent{33, {0.0f, 0.0f, 0.0f}}, 0, 0);
    // (120 x 33 + 50) / 100 = 40.
    EXPECT_EQ(p.damage.taken, 40);
    EXPECT_TRUE(p.damage.has_direction);
    // The direction runs from the point to the player: from the world origin to (0, 0, 10) it is
    // straight up, scaled to length 1.
    EXPECT_EQ(p.damage.direction, (math::Vec3{0.0f, 0.0f, 1.0f}));
    // A point at the player's own origin gives no direction.
    apply_sim_op(p, *level, 0, SimOpDamagePercent{50, {0.0f, 0.0f, 10.0f}}, 0, 0);
    // (120 x 50 + 50) / 100 = 60 in whole numbers, which replaces the 40 from before and is not
    // added to it.
    EXPECT_EQ(p.damage.taken, 60);
    EXPECT_FALSE(p.damage.has_direction);
}

TEST(TakeDamage, KnockbackOfAPronePlayer) {
    // The two variants differ in how the new velocity is rounded, so the same hit is worked out
    // for each.
    for (const std::uint8_t variant : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(variant);
        PlayerCod1 p = healthy_player(variant);
        p.move.ps.stance = world::Stance::Prone;
        p.move.ps.velocity = {0.1f, 20.0f, 0.0f};
        // Has length 1, since 0.36 + 0.64 = 1, so the push along each axis is the component times
        // t.
        const math::Vec3 dir{0.6f, 0.8f, 0.0f};
        take_damage(p, hit(100, dir, true), 0);
        // k = 100 x 0.02 = 2; t = 2 x 1000 / 250 = 8.
        const float t = 2.0f * 1000.0f / 250.0f;
        // Variant 0 adds in double precision and rounds once at the end, variant 1 works in single
        // precision throughout. The start value 0.1 has no exact binary form, which lets the two
        // ways differ in the last bits. The comparison is exact, so the expected value must follow
        // the same path.
        const float x = variant == 0 ? static_cast<float>(0.1 + static_cast<double>(0.6f) * t) : 0.1f + 0.6f * t;
        EXPECT_EQ(p.move.ps.velocity, (math::Vec3{x, 20.0f + 0.8f * t, 0.0f}));
        // Twice k would be 4, but the timer is raised to at least 50.
        EXPECT_EQ(p.move.ps.pm_time, 50);
        EXPECT_EQ(p.damage.taken, 100);
        EXPECT_TRUE(p.damage.has_direction);
    }
}

TEST(TakeDamage, KnockbackFactorsByStanceAndARunningTimerStays) {
    struct Case {
        std::uint8_t stance;
        std::int32_t damage;
        std::int32_t pm_time_before;
        std::int32_t pm_time_after;
        float dx;
    };
    // The last case starts with a timer already running: 100 x 0.3 = 30 gives t = 120, and the
    // push is applied, but the timer stays at 33 and is not replaced by 2k = 60.
    const Case cases[] = {
        // 400 x 0.3 = 120, held to 60: t = 240, timer 2k = 120.
        {0, 400, 0, 120, 240.0f},
        // 100 x 0.15 = 15: t = 60, timer 50.
        {1, 100, 0, 50, 60.0f},
        // 40 x 0.02 = 0.8 truncates to 0: no knockback at all.
        {2, 40, 0, 0, 0.0f},
        {0, 100, 33, 33, 120.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        PlayerCod1 p = healthy_player();
        p.move.ps.stance = static_cast<world::Stance>(c.stance);
        p.move.ps.pm_time = c.pm_time_before;
        // The direction is the x axis and the player starts at rest, so the x velocity afterwards
        // is t itself.
        take_damage(p, hit(c.damage, {1.0f, 0.0f, 0.0f}, true), 0);
        EXPECT_EQ(p.move.ps.velocity[0], c.dx);
        EXPECT_EQ(p.move.ps.pm_time, c.pm_time_after);
    }
}

// Starts with a tilted view and a grenade in hand, because a death has to level the view and end
// the grenade timer; with zeros there beforehand, nothing would show it.
TEST(TakeDamage, AKillMakesTheCorpseAndAddsTheDeathEvent) {
    PlayerCod1 p = healthy_player();
    p.move.ps.viewangles = {10.0f, 45.0f, 5.0f};
    p.move.ps.grenade_time_left = 300;
    take_damage(p, hit(150, {}, false, true), 1234);
    EXPECT_TRUE(p.dead_flag);
    EXPECT_TRUE(p.died_this_frame);
    EXPECT_EQ(p.move.contents, 0x4000000u);
    // The sequence counts the next event to write, so the newest one sits one before it, and `& 3`
    // wraps that into the ring of four: a sequence of 5 gives place 0. The subtraction is
    // unsigned.
    EXPECT_EQ(p.move.ps.events.events[(p.move.ps.events.sequence - 1u) & 3u], 189);
    // Pitch and roll are cleared while the yaw is kept, so the body still faces the way the player
    // looked.
    EXPECT_EQ(p.move.ps.viewangles, (math::Vec3{0.0f, 45.0f, 0.0f}));
    EXPECT_EQ(p.move.ps.grenade_time_left, 0);
    EXPECT_EQ(p.damage.death_time, 1234);
    EXPECT_EQ(p.legs_anim.toggle, 1);
}

TEST(TakeDamage, AnotherKindIsAnInternalError) {
    PlayerCod1 p = healthy_player();
    // Written with try and catch rather than `EXPECT_THROW` because the text of the error is part
    // of what is checked.
    try {
        take_damage(p, SimOpEvent{1, 2}, 0);
        ADD_FAILURE() << "no internal error";
    } catch (const InternalError& e) {
        // `what()` gives the message without the "internal error: " prefix, so the prefix is put
        // in front to compare with the full text.
        EXPECT_EQ(std::string("internal error: ") + e.what(),
                  "internal error: entered unreachable code: take_damage is the Damaged arm of the sim-op drain");
    }
}

TEST(ApplySimOp, AnAttackerIsRecordedUnlessItIsThePlayerItself) {
    std::unique_ptr<LevelCod1> level = stock_level(1);
    PlayerCod1 p = healthy_player();
    SimOpDamaged self_hit = hit(10);
    // The op is applied to client 2 and names client 2 as the attacker, which must leave the
    // record without one.
    self_hit.attacker = SimOpAttacker{2, 0};
    apply_sim_op(p, *level, 2, self_hit, 100, 0);
    EXPECT_FALSE(p.damage.attacker.has_value());
    SimOpDamaged other = hit(10);
    other.attacker = SimOpAttacker{5, 9};
    other.point = {1, 2, 3};
    // The time kept with the attacker is the game time passed in, here 100, and the second number
    // of the attacker arrives as `details`.
    apply_sim_op(p, *level, 2, other, 100, 0);
    ASSERT_TRUE(p.damage.attacker.has_value());
    EXPECT_EQ(p.damage.attacker->client, 5u);
    EXPECT_EQ(p.damage.attacker->time, 100);
    EXPECT_EQ(p.damage.attacker->details, 9);
    EXPECT_EQ(p.damage.attacker->point, (math::Vec3{1, 2, 3}));
}

TEST(ApplySimOp, EventsOriginsAnglesAndTurrets) {
    std::unique_ptr<LevelCod1> level = stock_level(6);
    PlayerCod1 p = healthy_player();
    apply_sim_op(p, *level, 0, SimOpEvent{60, 3}, 0, 0);
    EXPECT_EQ(p.move.ps.events.events[0], 60);
    EXPECT_EQ(p.move.ps.events.parms[0], 3);
    apply_sim_op(p, *level, 0, SimOpSetOrigin{{5.0f, 6.0f, 7.0f}}, 0, 0);
    EXPECT_EQ(p.move.ps.origin, (math::Vec3{5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(p.teleport_toggle, 1);
    EXPECT_TRUE(p.placed);
    // Gives the last command a yaw that is not 0, so the check of the delta angle shows that it is
    // taken off.
    p.move.last_usercmd_angles = {0, 100, 0};
    apply_sim_op(p, *level, 0, SimOpSetAngles{{0.0f, 90.0f, 0.0f}}, 0, 0);
    EXPECT_EQ(p.move.ps.viewangles, (math::Vec3{0.0f, 90.0f, 0.0f}));
    // trunc(90 x 182.0444...) = 16384, minus the usercmd's 100.
    EXPECT_EQ(p.move.ps.delta_angles[1], 16284);
    // One op has to set the turret's number and index, lock the view to the same entity and turn
    // the player to the given angles.
    apply_sim_op(p, *level, 0, SimOpSetTurret{300, 1, {0.0f, -90.0f, 0.0f}}, 0, 0);
    EXPECT_EQ(p.turret_entity, 300);
    EXPECT_EQ(p.turret_index, 1);
    EXPECT_EQ(p.view_lock_entity, 300);
    EXPECT_TRUE(p.turret_in_use);
    EXPECT_EQ(p.move.ps.viewangles[1], -90.0f);
}

// Protocol 22 leaves the second flag alone both on mounting and on leaving, where protocols 1 and
// 6 set it and then clear it.
TEST(ApplySimOp, ATurretSetWritesTheSecondTurretFlagExceptUnderProtocol22) {
    for (const std::int32_t protocol : {1, 6, 22}) {
        SCOPED_TRACE(protocol);
        std::unique_ptr<LevelCod1> level = stock_level(protocol);
        PlayerCod1 p = healthy_player();
        p.move.ps.variant = protocol_variant_cod1(protocol);
        apply_sim_op(p, *level, 0, SimOpSetTurret{300, 0, {}}, 0, 0);
        EXPECT_EQ(p.turret_flag_2, protocol != 22);
        // Leaving the turret clears it again where it is kept.
        p.turret_flag_2 = true;
        // Leaving goes through the same op as mounting, with `NO_TURRET_INDEX` in place of a
        // turret's index.
        apply_sim_op(p, *level, 0, SimOpSetTurret{0, NO_TURRET_INDEX, {}}, 0, 0);
        EXPECT_FALSE(p.turret_in_use);
        EXPECT_EQ(p.turret_flag_2, protocol == 22);
    }
}

// A model without attachments; cases that need some add them to the result.
PlayerModelKeyCod1 wearing(std::string name, std::uint8_t flags = 0) {
    PlayerModelKeyCod1 m;
    m.name = std::move(name);
    m.flags = flags;
    return m;
}

TEST(UpdateModelConfig, TheKeyIsMadeAgainOnlyForAChangeAWeaponOrAMarkedAnimation) {
    PlayerModelConfigCod1 config;
    const PlayerModelKeyCod1 soldier = wearing("xmodel/soldier");
    // Keys are shared, so the checks below compare pointers to tell whether a new one was made,
    // and the pointed-to values to tell whether it describes the right model.
    const std::shared_ptr<const PlayerModelKeyCod1> first = update_model_config(config, soldier, 4, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, soldier);
    EXPECT_EQ(config.weapon, 4);
    // The same request, weapon and animation: the same key.
    EXPECT_EQ(update_model_config(config, soldier, 4, 0), first);
    // Another weapon makes a new key of the same model.
    const std::shared_ptr<const PlayerModelKeyCod1> armed = update_model_config(config, soldier, 5, 0);
    // The pointer differs although the content is equal: the weapon is kept in the configuration
    // and not in the key, so a new key object is what announces the change.
    EXPECT_NE(armed, first);
    EXPECT_EQ(*armed, soldier);
    // A flag byte or an attachment is a change of the model.
    EXPECT_EQ(*update_model_config(config, wearing("xmodel/soldier", 1), 5, 0), wearing("xmodel/soldier", 1));
    // Keeps the flag byte 1 and the weapon 5 of the call before, which leaves the attachment as
    // the one difference that can bring a new key.
    PlayerModelKeyCod1 helmeted = wearing("xmodel/soldier", 1);
    helmeted.attachments.push_back({"xmodel/helmet", std::string("j_head")});
    EXPECT_EQ(*update_model_config(config, helmeted, 5, 0), helmeted);
}

// The mark works one call late: the call that sees a new animation still gives the old key, and
// the next call makes the new one.
TEST(UpdateModelConfig, AnAnimationWordOtherThanItsToggleBitMarksTheNextCall) {
    PlayerModelConfigCod1 config;
    const PlayerModelKeyCod1 soldier = wearing("xmodel/soldier");
    const std::shared_ptr<const PlayerModelKeyCod1> first = update_model_config(config, soldier, 0, 0);
    // The toggle bit alone leaves the key clean.
    EXPECT_EQ(update_model_config(config, soldier, 0, 0x200), first);
    // Checked before the same word is passed again, since a mark set by the first 0x200 would
    // bring a new key on the second call.
    EXPECT_FALSE(config.dirty);
    EXPECT_EQ(update_model_config(config, soldier, 0, 0x200), first);
    // A new animation marks the key; the call after it makes a new one.
    EXPECT_EQ(update_model_config(config, soldier, 0, 7), first);
    EXPECT_TRUE(config.dirty);
    // The word 7 comes a second time here. It is no longer new, so the call uses up the mark
    // without setting another, and the configuration ends clean.
    const std::shared_ptr<const PlayerModelKeyCod1> next = update_model_config(config, soldier, 0, 7);
    EXPECT_NE(next, first);
    EXPECT_FALSE(config.dirty);
    EXPECT_EQ(config.anim_word, 7);
}

TEST(ModelWeapon, TurretAndMountedBitsHideTheWeaponButAJeepGunnerKeepsIt) {
    PlayerCod1 p = healthy_player();
    p.move.ps.weapon = 6;
    EXPECT_EQ(model_weapon_cod1(p), 6);
    // The index alone takes the weapon away; it stays set through the rest of the test, so from
    // here on the seat decides.
    p.turret_index = 1;
    EXPECT_EQ(model_weapon_cod1(p), 0);
    VehicleLinkCod1 jeep;
    jeep.vehicle_type = 1;
    jeep.seat = 3;
    p.vehicle_link = jeep;
    EXPECT_EQ(model_weapon_cod1(p), 6);
    // The same jeep with another seat: the exception holds for seat 3 and not for the vehicle as a
    // whole.
    p.vehicle_link->seat = 2;
    EXPECT_EQ(model_weapon_cod1(p), 0);
}

// Client 0 has two requests with one of client 1 between them. They are applied in queue order, so
// the later one is what the player wears, and client 1's must survive the removal.
TEST(SyncPlayerFromGame, TheClientsModelRequestsReachItsKeyAndLeaveTheQueue) {
    std::unique_ptr<LevelCod1> level = stock_level(1);
    PlayerCod1 p = healthy_player();
    p.move.ps.weapon = 2;
    level->state->clients.model_updates = {
        {0, "xmodel/first", {}},
        {1, "xmodel/other", {}},
        {0, "xmodel/soldier", {{"xmodel/helmet", "j_head"}, {"xmodel/pack", ""}}}};
    sync_player_from_game(p, *level, 0);
    ASSERT_TRUE(p.model_key);
    EXPECT_EQ(p.model_key->name, "xmodel/soldier");
    ASSERT_EQ(p.model_key->attachments.size(), 2u);
    EXPECT_EQ(p.model_key->attachments[0], (AttachedModelCod1{"xmodel/helmet", std::string("j_head")}));
    // An empty tag in a request means that there is no tag, which the key stores as an empty
    // optional and not as an empty string.
    EXPECT_EQ(p.model_key->attachments[1], (AttachedModelCod1{"xmodel/pack", std::nullopt}));
    ASSERT_EQ(level->state->clients.model_updates.size(), 1u);
    EXPECT_EQ(level->state->clients.model_updates[0].client, 1u);
    // A respawn keeps what the player wears.
    respawn_player_cod1(p, LifeState::Playing, {}, 0.0f, {});
    ASSERT_TRUE(p.model_key);
    EXPECT_EQ(p.model_config.model.name, "xmodel/soldier");
}

// The sync skips the model queue when it holds nothing and writes the
// origin of a live client entity. Over seeded frames of clients that come
// and go, model requests now and then and game records that change, it
// leaves players, queue and entities as a sync that always takes from the
// queue does: that one's queue never empties, as it keeps a request of a
// client nobody syncs.
TEST(SyncPlayerFromGame, SkippingAnEmptyModelQueueLeavesAllAsTakingFromItDoes) {
    std::unique_ptr<LevelCod1> fast = stock_level(1);
    std::unique_ptr<LevelCod1> plain = stock_level(1);
    // Its client number 63 lies outside the four clients that are synced below, so the request
    // stays in the plain level's queue and that queue is not empty at any sync.
    const game::host::ClientModelUpdate never_taken{63, "xmodel/nobody", {}};
    plain->state->clients.model_updates = {never_taken};
    constexpr std::size_t CLIENTS = 4;
    std::vector<PlayerCod1> fast_players(CLIENTS, healthy_player());
    std::vector<PlayerCod1> plain_players(CLIENTS, healthy_player());
    const char* models[] = {"xmodel/a", "xmodel/b", "xmodel/soldier"};
    std::mt19937 random(402);
    int origins_written = 0;
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        // One client is synced in each step, while the others keep whatever has gathered for them
        // until their turn comes.
        const std::size_t c = random() % CLIENTS;
        const auto number = static_cast<std::uint32_t>(c);
        const int what = static_cast<int>(random() % 8);
        // Both levels get the same change in the same step; the random numbers for it are drawn
        // outside the loop, because a draw inside would give each level its own.
        for (LevelCod1* level : {fast.get(), plain.get()}) {
            gsc::vm::ThrowawayCtx scratch(level->vm);
            game::entity::EntityTable& table = level->state->table();
            if (what == 0) {
                // Frees the client's entity when there is one and makes it when there is none, so
                // clients come and go over the run.
                if (table.entity_handle_at(number)) {
                    table.free_client_slot(number);
                } else {
                    (void)table.init_client_entity(scratch.ctx, number, nullptr);
                }
            }
            if (what == 1) {
                // The request goes to a client picked from the step number and not to the one
                // synced now, so requests can wait and pile up across several steps.
                game::host::ClientModelUpdate update{
                    static_cast<std::uint32_t>((step / 8) % CLIENTS), models[(step / 3) % 3], {}};
                if (step % 2 == 0) update.attachments = {{"xmodel/helmet", "j_head"}};
                // Inserted ahead of the plain side's kept request, so both
                // queues take requests in the same order.
                std::vector<game::host::ClientModelUpdate>& queue = level->state->clients.model_updates;
                // The comparison with `plain` counts as 1 on the plain side, which puts the insert
                // just before the last entry, and as 0 on the fast side, where it is an append.
                queue.insert(
                    queue.begin() + static_cast<std::ptrdiff_t>(queue.size() - (level == plain.get())),
                    update);
            }
        }
        if (what == 2) {
            // Drawn once, ahead of the loop over the levels, so both records receive identical
            // values.
            const std::uint64_t weapons = random();
            const auto weapon = static_cast<std::uint8_t>(random() % 16);
            for (LevelCod1* level : {fast.get(), plain.get()}) {
                level->state->clients.records[c].weapons = weapons;
                level->state->clients.records[c].weapon = weapon;
                level->state->clients.records[c].weapon_slots[c] = weapon;
            }
        }
        // The step number is part of the origin, so an origin left in the entity by an earlier
        // sync cannot pass for the one written now.
        const math::Vec3 origin{static_cast<float>(step), -0.5f * static_cast<float>(c), 16.0f};
        fast_players[c].move.ps.origin = origin;
        plain_players[c].move.ps.origin = origin;
        fast_players[c].torso_anim.number = step % 5;
        plain_players[c].torso_anim.number = step % 5;
        sync_player_from_game(fast_players[c], *fast, c);
        sync_player_from_game(plain_players[c], *plain, c);

        const PlayerCod1& a = fast_players[c];
        const PlayerCod1& b = plain_players[c];
        // Each side makes its own key objects, so the pointers cannot be equal. First both must be
        // null or neither, then the contents are compared.
        ASSERT_EQ(a.model_key == nullptr, b.model_key == nullptr);
        if (a.model_key) {
            ASSERT_EQ(*a.model_key, *b.model_key);
        }
        ASSERT_EQ(a.model_config.model, b.model_config.model);
        ASSERT_EQ(a.model_config.anim_word, b.model_config.anim_word);
        ASSERT_EQ(a.model_config.dirty, b.model_config.dirty);
        ASSERT_EQ(a.move.ps.weapons, b.move.ps.weapons);
        ASSERT_EQ(a.move.ps.weapon, b.move.ps.weapon);
        ASSERT_EQ(a.move.ps.weaponslots, b.move.ps.weaponslots);
        // A copy is taken because the kept request has to come off the end before the two queues
        // can be compared, while the level's own queue must keep it for the next step.
        std::vector<game::host::ClientModelUpdate> plain_queue = plain->state->clients.model_updates;
        ASSERT_FALSE(plain_queue.empty());
        ASSERT_EQ(plain_queue.back(), never_taken);
        plain_queue.pop_back();
        ASSERT_EQ(fast->state->clients.model_updates, plain_queue);
        const std::optional<game::entity::EntityHandle> fh = fast->state->table().entity_handle_at(number);
        const std::optional<game::entity::EntityHandle> ph = plain->state->table().entity_handle_at(number);
        ASSERT_EQ(fh, ph);
        // Without a live entity there is no origin to read; the comparisons of player and queue
        // above have already run for this step.
        if (!fh) continue;
        const game::entity::GameEntity* fe = fast->state->table().get(fh->number, fh->generation);
        const game::entity::GameEntity* pe = plain->state->table().get(ph->number, ph->generation);
        ASSERT_EQ(fe->cells, pe->cells);
        ASSERT_EQ(*fe->client_cells, *pe->client_cells);
        gsc::vm::ThrowawayCtx scratch(fast->vm);
        // Reads the field as a script would, by its name, so the check covers what scripts see and
        // not just the stored cells.
        const std::optional<gsc::Value> written = fast->state->read_field(
            scratch.ctx, fh->number, fh->generation, scratch.ctx.atoms().intern_exact("origin"));
        ASSERT_EQ(written, gsc::Value::vector(origin));
        ++origins_written;
    }
    // Shows that the part after the `continue` ran often enough; with hardly any live entities the
    // origin checks would prove little.
    EXPECT_GT(origins_written, 150);
}

TEST(DamageFeedback, NoDirectionKicksThePitchAndMarksBothAngleBytes) {
    PlayerCod1 p = healthy_player();
    p.damage.taken = 50;
    damage_feedback(p, 1000);
    // count 50, b 50, kick 10.
    EXPECT_EQ(p.damage_count, 50);
    EXPECT_EQ(p.damage.blend, 50);
    // With no direction known, both angle bytes hold 255, and the whole kick goes into the pitch
    // with nothing left for the roll.
    EXPECT_EQ(p.damage_yaw, 255);
    EXPECT_EQ(p.damage_pitch, 255);
    EXPECT_EQ(p.damage.pitch_kick, -10.0f);
    EXPECT_EQ(p.damage.roll_kick, 0.0f);
    // The feedback is dated 20 ms before the game time passed in: 1000 - 20 = 980.
    EXPECT_EQ(p.damage.feedback_time, 980);
    EXPECT_EQ(p.damage_event, 1);
    EXPECT_EQ(p.damage.taken, 0);
}

TEST(DamageFeedback, ADirectionGivesTheAngleBytes) {
    PlayerCod1 p = healthy_player();
    p.damage.taken = 10;
    p.damage.has_direction = true;
    p.damage.direction = {0.0f, 1.0f, 0.0f};
    damage_feedback(p, 1000);
    // Yaw 90 degrees is byte 64; pitch 0.
    EXPECT_EQ(p.damage_yaw, 64);
    EXPECT_EQ(p.damage_pitch, 0);
    // The first feedback set the damage back to 0, so it has to be given again or the second call
    // would do nothing. The direction mark is still set from before; only the vector changes.
    p.damage.taken = 10;
    p.damage.direction = {0.0f, 0.0f, -1.0f};
    damage_feedback(p, 2000);
    // Straight down has no horizontal part, so the yaw byte is 0 and the quarter turn shows in the
    // pitch byte.
    EXPECT_EQ(p.damage_yaw, 0);
    EXPECT_EQ(p.damage_pitch, 64);
}

TEST(DamageFeedback, ASecondPainEventWithin700MsIsNotAdded) {
    PlayerCod1 p = healthy_player();
    p.settings.health = 60;
    // Counts the pain events still in the ring. At most two are added here, so none of them is
    // pushed out by a later one.
    const auto pains = [&] {
        int n = 0;
        for (std::int32_t e : p.move.ps.events.events) n += e == 187 ? 1 : 0;
        return n;
    };
    p.damage.taken = 20;
    damage_feedback(p, 1000);
    EXPECT_EQ(pains(), 1);
    // The pain event carries the player's health, 60, as its parameter.
    EXPECT_EQ(p.move.ps.events.parms[0], 60);
    EXPECT_EQ(p.damage.next_pain_time, 1700);
    p.damage.taken = 20;
    // The limit itself is still too early: at 1700 no event is added, at 1701 one is. The rest of
    // the feedback runs all the same, which the count of damage events shows.
    damage_feedback(p, 1700);
    EXPECT_EQ(pains(), 1);
    EXPECT_EQ(p.damage_event, 2);
    p.damage.taken = 20;
    damage_feedback(p, 1701);
    EXPECT_EQ(pains(), 2);
}

// The two ways out early differ: without damage nothing happens, while for a dead player the dead
// state still reaches the move and the damage is left standing at 30.
TEST(DamageFeedback, NothingForTheDeadOrWithoutDamage) {
    PlayerCod1 p = healthy_player();
    damage_feedback(p, 1000);
    EXPECT_EQ(p.damage_event, 0);
    p.damage.taken = 30;
    p.dead_flag = true;
    damage_feedback(p, 1000);
    EXPECT_TRUE(p.move.dead);
    EXPECT_EQ(p.damage_event, 0);
    EXPECT_EQ(p.damage.taken, 30);
}

// A record with players in slots 0 and 1 and a client without one in slot 2.
struct DrainRun {
    // Slot 3 of the four stays empty. Together with slot 2 that gives the drain slots it has to
    // pass over.
    DrainRun() : server(4), level(stock_level(6)) {
        for (std::size_t i = 0; i < 3; ++i) testing::place_slot(server, i, "p", i < 2 ? CS_ACTIVE : CS_PRIMED);
        server.slots[0]->player = healthy_player();
        server.slots[1]->player = healthy_player();
        // The drain applies the settings, which take the health of a playing player from these
        // records. Left unset, they would overwrite the 100 that `healthy_player` gave.
        level->state->clients.records[0].health = 100;
        level->state->clients.records[1].health = 100;
    }
    PlayerCod1& player(std::size_t i) { return *server.slots[i]->player; }
    void drain(std::vector<SimEventCod1> batch) {
        // The lower bound is -1 because targets have to lie above it; with 0, client 0 would get
        // no feedback. The count of 4 is the limit a target must stay under.
        drain_sim_ops(server.slots, 4, *level, std::move(batch), -1, default_think_steps(), 1000);
    }
    testing::SlotTableCod1 server;
    std::unique_ptr<LevelCod1> level;
};

// The target is the part the drain cases vary; the rest fills the event in.
game::script::PlayerDamageEvent damage_event(std::uint64_t target) {
    game::script::PlayerDamageEvent e;
    e.target = target;
    e.damage = 10;
    e.means_of_death = "MOD_PISTOL_BULLET";
    return e;
}

// The return for an empty batch comes before the queues are touched, so whoever wants them drained
// without events has to call the separate drains.
TEST(DrainSimOps, AnEmptyBatchChangesNothingEvenWithOpsQueued) {
    DrainRun r;
    r.level->player_ops.sim_ops = {QueuedSimOpCod1{0, SimOpAddDamage{false, {}, 30}}};
    r.level->state->clients.ammo_changes = {ammo(0, 9)};
    r.drain({});
    EXPECT_EQ(r.level->player_ops.sim_ops.size(), 1u);
    EXPECT_EQ(r.level->state->clients.ammo_changes.size(), 1u);
    EXPECT_EQ(r.player(0).damage.taken, 0);
    EXPECT_EQ(r.player(0).move.ps.ammoclip[0], 0);
}

TEST(DrainSimOps, AppliesTheQueuesAndGivesTheDamagedTheirFeedback) {
    DrainRun r;
    r.level->player_ops.sim_ops = {QueuedSimOpCod1{0, SimOpAddDamage{false, {}, 30}},
                                   QueuedSimOpCod1{2, SimOpAddDamage{false, {}, 30}},
                                   QueuedSimOpCod1{1, SimOpAddDamage{false, {}, 40}}};
    r.level->state->clients.ammo_changes = {ammo(0, 9), ammo(2, 4)};
    // One event, aimed at client 0, is enough to run the whole drain, including the ops of client
    // 1, which no event names.
    r.drain({damage_event(0)});
    EXPECT_TRUE(r.level->player_ops.sim_ops.empty());
    EXPECT_TRUE(r.level->state->clients.ammo_changes.empty());
    EXPECT_EQ(r.player(0).move.ps.ammoclip[0], 9);
    // Player 0 was the damage event's target: its damage became feedback.
    EXPECT_EQ(r.player(0).damage.taken, 0);
    // The count is the queued 30 alone. The 10 in the damage event is not added to the player
    // record by the drain itself.
    EXPECT_EQ(r.player(0).damage_count, 30);
    // Player 1 was not: its damage waits.
    EXPECT_EQ(r.player(1).damage.taken, 40);
    EXPECT_EQ(r.player(1).damage_event, 0);
    // The hit poses of the solid players are published.
    EXPECT_TRUE(r.level->published.at(0).hit_pose_a.has_value());
    EXPECT_TRUE(r.level->published.at(1).hit_pose_b.has_value());
    // Client 2 has no player, so it gets no pose, and its sim op and ammo op were dropped along
    // with the emptied queues.
    EXPECT_FALSE(r.level->published.at(2).hit_pose_b.has_value());
}

TEST(DrainSimOps, ADamageTargetPastTheSlotsIsAnInternalError) {
    DrainRun r;
    // 9 is past the slot count of 4, so the target is refused with an error and not quietly
    // skipped.
    EXPECT_THROW(r.drain({damage_event(9)}), InternalError);
}

TEST(TakeClientOps, ThePlayerDamageOfTheCombatBuiltinsBecomesDamagedOps) {
    std::unique_ptr<LevelCod1> level = testing::level_cod1(1);
    // The first record is a hit on client 1 by client 2 for 40 with knockback; the second is the
    // death of client 2 with no attacker named.
    game::damage::combat_state(*level->state).damage_records = {
        {1, true, 2, 40, {0, 0, 0}, {1, 0, 0}, 90, true, false},
        {2, false, 0, 0, {0, 0, 0}, {0, 0, 0}, 10, false, true},
    };
    const ClientOpsCod1 taken = take_client_ops(*level, 1);
    ASSERT_EQ(taken.sim_ops.size(), 1u);
    const SimOpDamaged& hit = std::get<SimOpDamaged>(taken.sim_ops[0].op);
    EXPECT_EQ(hit.damage, 40);
    EXPECT_TRUE(hit.knockback);
    EXPECT_FALSE(hit.kill);
    EXPECT_EQ(hit.direction, (math::Vec3{1, 0, 0}));
    ASSERT_TRUE(hit.attacker.has_value());
    EXPECT_EQ(hit.attacker->client, 2u);
    // The take for client 1 empties the combat records of both clients. Client 2's death is not
    // lost: it now waits as a sim op on the level.
    EXPECT_TRUE(game::damage::combat_state(*level->state).damage_records.empty());
    ASSERT_EQ(level->player_ops.sim_ops.size(), 1u);
    const SimOpDamaged& death = std::get<SimOpDamaged>(level->player_ops.sim_ops[0].op);
    EXPECT_TRUE(death.kill);
    EXPECT_FALSE(death.attacker.has_value());
}

// ---------------------------------------------------------------------------
// Ammo ops.

TEST(DrainAmmoOps, EachKindOnThePlayerRecordAndIndexesPastTheArraysChangeNothing) {
    // Sets every field a change can carry, so the kinds can be mixed in one queue; the weapon
    // matters for `SET_WEAPON` and is 0 elsewhere.
    const auto ammo_change = [](std::uint64_t client, std::uint8_t kind, std::uint64_t index, std::int16_t value,
                                std::uint8_t weapon = 0) {
        game::host::AmmoChange c;
        c.client = client;
        c.kind = kind;
        c.index = index;
        c.value = value;
        c.weapon = weapon;
        return c;
    };
    std::unique_ptr<LevelCod1> level = testing::level_cod1(1);
    level->state->own.cvars = engine::seed_retail_cvars_cod1(1);
    testing::SlotTableCod1 slots(4);
    PlayerCod1& p = testing::place_slot(slots, 1).player.emplace(new_player_cod1({}, 0.0f, {}));
    p.move.ps.variant = protocol_variant_cod1(1);
    // These three start away from 0, so that clearing the ammunition and resetting the weapon's
    // state and time have something to change.
    p.move.ps.ammo[9] = 4;
    p.move.ps.weaponstate = 3;
    p.move.ps.weapon_time = 250;
    // A copy taken after the setup, which the out-of-range writes are compared against.
    const PlayerCod1 before = p;
    using K = game::host::AmmoChange;
    // Both arrays have 64 places, so 64 is the first index past the end and 70 lies further out.
    // Such an op is ignored, and it must not write over neighbouring fields.
    level->state->clients.ammo_changes = {ammo_change(1, K::SET_CLIP, 70, 30), ammo_change(1, K::SET_STOCK, 64, 30)};
    drain_ammo_ops_cod1(*level, slots.slots);
    EXPECT_EQ(p.move.ps.ammoclip, before.move.ps.ammoclip);
    EXPECT_EQ(p.move.ps.ammo, before.move.ps.ammo);

    // 63 is the last index that is still valid. The final entry belongs to client 0, which has no
    // player here, and is dropped.
    level->state->clients.ammo_changes = {ammo_change(1, K::SET_CLIP, 2, 30), ammo_change(1, K::SET_STOCK, 63, 90),
                                          ammo_change(1, K::SET_WEAPON, 0, 0, 7), ammo_change(0, K::SET_CLIP, 2, 5)};
    drain_ammo_ops_cod1(*level, slots.slots);
    EXPECT_EQ(p.move.ps.ammoclip[2], 30);
    EXPECT_EQ(p.move.ps.ammo[63], 90);
    EXPECT_EQ(p.move.ps.weapon, 7u);
    EXPECT_EQ(p.move.ps.weaponstate, 0u);
    EXPECT_EQ(p.move.ps.weapon_time, 0);

    // The end entry stops the application, so the clip change behind it has no effect and clip 1
    // stays 0. It is not kept for later either, as the queue was taken out whole.
    level->state->clients.ammo_changes = {ammo_change(1, K::CLEAR_ALL, 0, 0), ammo_change(1, AMMO_OP_END, 0, 0),
                                          ammo_change(1, K::SET_CLIP, 1, 9)};
    drain_ammo_ops_cod1(*level, slots.slots);
    EXPECT_EQ(p.move.ps.ammoclip, (std::array<std::int32_t, 64>{}));
    EXPECT_EQ(p.move.ps.ammo, (std::array<std::int32_t, 64>{}));
    EXPECT_TRUE(level->state->clients.ammo_changes.empty());
}

}  // namespace
}  // namespace brov::game::cod1
