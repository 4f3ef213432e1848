/*
 * Checks the context routines against real levels built by the test fixtures. Small tests place
 * entities with `spawn_at`, break a handle or a field in a known way, and compare what each
 * routine returns. The largest test drives two levels through one random sequence, one using the
 * combined placement write and the other the general field writes, and demands equal state after
 * each placement. The rest cover vehicle damage, radius candidates, exact notify texts and the
 * loss of notifies queued on a throwaway context.
 */
#include "game/script/context.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "game/area/area_tree.h"
#include "game/fields/write.h"
#include "game/host/game_host.h"
#include "game/script/damage_testing.h"
#include "testing/log_capture.h"

namespace brov::game::script {
namespace {

using testing::PrintingLevel;
using testing::script_lines;

// Places the entity through the routine under test, always with angles (0, 90, 0), which later
// expectations rely on.
entity::EntityHandle spawn_at(PrintingLevel& p, const math::Vec3& origin) {
    ThrowawayCtx scratch(p.level->vm);
    Result<entity::EntityHandle> h = p.level->state->table().spawn_entity(scratch.ctx);
    EXPECT_TRUE(h);
    write_origin_angles_closure(p.level->vm, *p.level->state, *h, origin, {0, 90, 0});
    return *h;
}

TEST(ContextRoutines, OriginReadsOfLiveFreedAndBadlyTypedEntities) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    level::LevelState& state = *p.level->state;
    gsc::vm::Vm& vm = p.level->vm;
    const entity::EntityHandle live = spawn_at(p, {5, 6, 7});
    const entity::EntityHandle freed = spawn_at(p, {1, 1, 1});
    // The handle is kept after its release, so it stays stale even if the next spawn takes the
    // same slot.
    state.table().release_entity_number(freed.number, freed.generation);
    const entity::EntityHandle int_origin = spawn_at(p, {2, 2, 2});
    // Stored straight in the cell, past the setter, so that the field holds an Int while the
    // entity itself stays live.
    state.table().get(int_origin.number, int_origin.generation)->cells.at(entity::CELL_ORIGIN) = gsc::Value::integer(3);

    // One handle with the three outcomes expected of it: the plain read, the checked read that
    // falls back to zero, and the checked read that requires a Vector.
    struct Case {
        const char* name;
        entity::EntityHandle h;
        math::Vec3 read;
        std::optional<math::Vec3> resolved;
        std::optional<math::Vec3> live;
    };
    // The Int origin row is the one that separates the two checked reads: the first answers zero
    // and the second none. The stale row uses the live slot with its generation raised by one, so
    // a check of the number alone would fail it.
    const Case cases[] = {
        {"live", live, {5, 6, 7}, math::Vec3{5, 6, 7}, math::Vec3{5, 6, 7}},
        {"freed", freed, {0, 0, 0}, std::nullopt, std::nullopt},
        {"an Int origin", int_origin, {0, 0, 0}, math::Vec3{0, 0, 0}, std::nullopt},
        {"a stale generation", entity::EntityHandle{live.number, live.generation + 1}, {0, 0, 0}, std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_entity_origin(vm, state, c.h), c.read);
        EXPECT_EQ(read_origin_for_event(vm, c.h, state), c.read);
        EXPECT_EQ(read_origin_for_touch(vm, state, c.h), c.read);
        EXPECT_EQ(resolve_entity_or_hud_handle(*p.level, c.h.number, c.h.generation), c.resolved);
        EXPECT_EQ(entity_origin_if_live(*p.level, c.h.number, c.h.generation), c.live);
    }
    // The yaw of 90 comes from `spawn_at`, and shows that the pair is ordered origin first.
    const auto [origin, angles] = read_origin_angles_for_turret(vm, state, live);
    EXPECT_EQ(origin, (math::Vec3{5, 6, 7}));
    EXPECT_EQ(angles, (math::Vec3{0, 90, 0}));

    // The turret read through a context the caller holds answers as the
    // read through the VM, one context serving several entities in turn.
    struct TurretCase {
        const char* name;
        entity::EntityHandle h;
        math::Vec3 origin;
        math::Vec3 angles;
    };
    // A second live entity with a different origin would expose a value carried over from the
    // previous read.
    const entity::EntityHandle other = spawn_at(p, {-3, 4, 8});
    const TurretCase turret_cases[] = {
        {"live", live, {5, 6, 7}, {0, 90, 0}},
        {"another live", other, {-3, 4, 8}, {0, 90, 0}},
        {"freed", freed, {0, 0, 0}, {0, 0, 0}},
        {"an Int origin", int_origin, {0, 0, 0}, {0, 90, 0}},
        {"a stale generation", entity::EntityHandle{live.number, live.generation + 1}, {0, 0, 0}, {0, 0, 0}},
    };
    // Opened once, outside the loop, so the same context serves live, freed and stale handles in
    // turn.
    ThrowawayCtx held(vm);
    for (const TurretCase& c : turret_cases) {
        SCOPED_TRACE(c.name);
        const auto by_vm = read_origin_angles_for_turret(vm, state, c.h);
        const auto by_ctx = read_origin_angles_for_turret(held.ctx, state, c.h);
        EXPECT_EQ(by_ctx.first, c.origin);
        EXPECT_EQ(by_ctx.second, c.angles);
        EXPECT_EQ(by_vm, by_ctx);
    }
}

TEST(ContextRoutines, WriteOriginRestartsOnlyAMovingTrajectory) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    level::LevelState& state = *p.level->state;
    const entity::EntityHandle resting = spawn_at(p, {0, 0, 0});
    const entity::EntityHandle moving = spawn_at(p, {0, 0, 0});
    // Has a kind state but no trajectory, which reaches the last of the three conditions that end
    // the write early.
    state.table().get(resting.number, resting.generation)->kind_state.emplace();
    entity::KindState& falling = state.table().get(moving.number, moving.generation)->kind_state.emplace();
    // The delta of (0, 0, -10) must survive the write, while the base and time must be replaced.
    falling.pos = net::Trajectory{net::TrajectoryType::Gravity, 100, 0, {0, 0, 0}, {0, 0, -10}};

    write_origin_closure(p.level->vm, state, resting, {4, 5, 6}, 700);
    write_origin_closure(p.level->vm, state, moving, {4, 5, 6}, 700);
    EXPECT_EQ(read_entity_origin(p.level->vm, state, resting), (math::Vec3{4, 5, 6}));
    // The write must not create a trajectory for an entity that had none.
    EXPECT_FALSE(state.table().get(resting.number, resting.generation)->kind_state->pos);
    const net::Trajectory& tr = *state.table().get(moving.number, moving.generation)->kind_state->pos;
    EXPECT_EQ(tr.trBase, (std::array<float, 3>{4, 5, 6}));
    EXPECT_EQ(tr.trTime, 700);
    EXPECT_EQ(tr.trDelta, (std::array<float, 3>{0, 0, -10}));
}

TEST(ContextRoutines, VehicleDamageDirection) {
    // The raised origin is 30 + 24 = 54 high, exactly at the damage point, so there is no
    // direction to normalise.
    EXPECT_EQ(vehicle_damage_direction({10, 20, 30}, {10, 20, 54}), (math::Vec3{0, 0, 0}));
    const math::Vec3 d = vehicle_damage_direction({0, 0, 0}, {3, 4, 24});
    EXPECT_EQ(d, (math::Vec3{-0.6f, -0.8f, 0}));
    // The offset is (8, -3, 26), with squared length 64 + 9 + 676 = 749. That has no exact root,
    // so only the unit length is checked, within a tolerance.
    const math::Vec3 e = vehicle_damage_direction({1, 2, 3}, {-7, 5, 1});
    EXPECT_NEAR(std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]), 1.0, 1e-6);
}

// Stands in for the vehicle code: it records the direction and flag it receives and returns two
// fixed notifies, the first carrying the damage amount and the second no arguments.
class RecordingVehicleDamage : public LevelVehicleServices {
public:
    damage::NotifyList apply_vehicle_damage(level::LevelState&, gsc::vm::ScriptCtx&, entity::EntityHandle,
                                            std::optional<AttackerRef>, std::optional<entity::EntityHandle>,
                                            const math::Vec3& direction, const math::Vec3&, std::int32_t damage,
                                            std::int32_t flag, std::string_view) override {
        directions.push_back(direction);
        flags.push_back(flag);
        return {damage::Notify{"damage", {gsc::Value::integer(damage)}}, damage::Notify{"death", {}}};
    }
    std::vector<math::Vec3> directions;
    std::vector<std::int32_t> flags;
};

TEST(ContextRoutines, VehicleDamageHandsBackTheNotifiesWithTheirAtoms) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    const entity::EntityHandle vehicle = spawn_at(p, {0, 0, 0});
    RecordingVehicleDamage vehicles;
    // The point lies exactly 24 above the vehicle's origin, so the direction is zero. The damage
    // must still be passed on.
    const auto notifies = vehicle_damage_closure(p.level->vm, *p.level->state, vehicle, std::nullopt, std::nullopt,
                                                 {0, 0, 24}, 30, "MOD_GRENADE", vehicles);
    EXPECT_EQ(vehicles.directions, (std::vector<math::Vec3>{{0, 0, 0}}));
    EXPECT_EQ(vehicles.flags, (std::vector<std::int32_t>{1}));
    ASSERT_EQ(notifies.size(), 2u);
    // The order matters as well as the content: damage is handed back before death, as the service
    // returned them.
    EXPECT_EQ(notifies[0].first, p.level->vm.atoms().intern_atom("damage"));
    EXPECT_EQ(notifies[0].second, (std::vector<gsc::Value>{gsc::Value::integer(30)}));
    EXPECT_EQ(notifies[1].first, p.level->vm.atoms().intern_atom("death"));
}

// The printing level's scripts, its two players and, for the games that
// load it, a struct file.
struct PlacementLevel : testing::SteppedLevel {
    // The scripts must be in the file map before `load` runs. If loading fails, the constructor
    // returns with no level, and the test has to assert on it before using a handle.
    explicit PlacementLevel(const RulesProfile& profile) {
        f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(testing::PRINTING_CALLBACKS_GSC);
        f.scripts["maps/mp/gametypes/dm.gsc"] = std::string(testing::PRINTING_DM_GSC);
        f.scripts["codescripts/struct.gsc"] = "InitStructs() {}\nCreateStruct() {}\n";
        load(profile);
        if (!level) return;
        for (std::uint32_t client = 0; client < 2; ++client) {
            // Each connect is run before the next is queued, so client 0 is handled before client
            // 1.
            queue_client_event(*level, ClientEvent{ClientEventKind::Connect, client, "player"});
            run_client_events(*level);
        }
    }
    // Reads the slot's generation at the time of the call. A handle kept from before a slot was
    // reused does not follow the new occupant.
    entity::EntityHandle handle(std::uint32_t n) const {
        return entity::EntityHandle{n, level->state->table().generation(n)};
    }
};

// The placement every usercmd writes, the origin and angles of a live
// client written straight to their cells, leaves the level as the general
// field writes of both names do: the cells, the write counts, the links
// and the atoms, on the games' views, over seeded placements (signed zeros,
// infinities and NaNs among them), stale handles, players that come and go
// and entities that are no client.
TEST(ContextRoutines, APlacementWrittenStraightLeavesTheLevelAsTheGeneralWrites) {
    const RulesProfile* profiles[] = {&RULES_COD1_1_1, &RULES_COD2, &RULES_COD4};
    // Besides ordinary values, the list holds both zeros, a huge value, an infinity, a NaN and
    // 3.0e-39, which is below the smallest normal float. These are where a shortcut could differ
    // from the general write.
    const float coords[] = {0.0f,
                            -0.0f,
                            1.5f,
                            -260.25f,
                            16.0f,
                            1e30f,
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            3.0e-39f,
                            90.0f,
                            -179.5f};
    // The fixed seed makes a failure repeatable. One generator feeds both levels: each value is
    // drawn once and then applied to both, so they see identical input.
    std::mt19937 random(392);
    // Counts placements through a live client handle. The final check wants more than 600 out of
    // at most 3 * 600 = 1800 steps, so the test cannot pass on stale handles and non-clients
    // alone.
    int straight = 0;
    for (std::size_t p = 0; p < std::size(profiles); ++p) {
        SCOPED_TRACE(::testing::Message() << "profile " << p);
        PlacementLevel fast(*profiles[p]);
        PlacementLevel plain(*profiles[p]);
        ASSERT_TRUE(fast.level);
        ASSERT_TRUE(plain.level);
        PlacementLevel* sides[] = {&fast, &plain};
        // Taken from the first level but used on both. This holds only while both levels go
        // through the same spawns and frees, which keeps their slots and generations equal.
        std::vector<entity::EntityHandle> handles{fast.handle(0), fast.handle(1)};
        for (PlacementLevel* side : sides) {
            ThrowawayCtx scratch(side->level->vm);
            Result<entity::EntityHandle> other = side->level->state->table().spawn_entity(scratch.ctx);
            ASSERT_TRUE(other);
            // Both sides spawn, but one handle is enough, since the same spawn on the twin level
            // is expected to give the same one.
            if (side == &fast) handles.push_back(*other);
        }
        for (int step = 0; step < 600; ++step) {
            const std::size_t k = random() % handles.size();
            SCOPED_TRACE(::testing::Message() << "step " << step << " entity " << handles[k].number);
            // The draw comes before the slot test, so it is consumed whichever entity was picked.
            // Slots 0 and 1 are the players; the spawned entity is not recycled.
            if (random() % 24 == 0 && handles[k].number < 2) {
                // The player leaves and another takes the slot; the old
                // handle is kept now and then.
                entity::EntityHandle again{};
                for (PlacementLevel* side : sides) {
                    ThrowawayCtx scratch(side->level->vm);
                    // The slot is freed before it is filled again, and on both levels, so that
                    // their generations move together.
                    side->level->state->table().free_client_slot(handles[k].number);
                    again = *side->level->state->table().init_client_entity(scratch.ctx, handles[k].number,
                                                                            nullptr);
                }
                // When the new handle is not stored, later steps write through the stale one,
                // which both paths must treat alike. A later recycling of that slot may make the
                // entry live again.
                if (random() % 2 == 0) handles[k] = again;
                continue;
            }
            const auto coord = [&random, &coords] { return coords[random() % std::size(coords)]; };
            // The height runs from -1000 to 1000 in whole steps times 0.25, so from -250 to 250,
            // exact in a float. The cast to int comes before the subtraction because the
            // generator's values are unsigned and would wrap below zero.
            const math::Vec3 origin{coord(), coord(),
                                    static_cast<float>(static_cast<int>(random() % 2001) - 1000) * 0.25f};
            // The middle angle is 0 to 359.9 in steps of a tenth, while the outer two come from
            // the special values.
            const math::Vec3 angles{coord(), static_cast<float>(random() % 3600) * 0.1f, coord()};
            const entity::EntityHandle h = handles[k];
            write_origin_angles_closure(fast.level->vm, *fast.level->state, h, origin, angles);
            {
                // The general writes, as the placement made them before.
                ThrowawayCtx scratch(plain.level->vm);
                // Each name is interned just before its own write, and on this side even for stale
                // handles, so the atom counts compared below include that case.
                const gsc::Atom o = intern(scratch.ctx, "origin");
                (void)fields::host_set_field_unchecked(*plain.level->state, scratch.ctx, h.number,
                                                       h.generation, o, gsc::Value::vector(origin));
                const gsc::Atom a = intern(scratch.ctx, "angles");
                (void)fields::host_set_field_unchecked(*plain.level->state, scratch.ctx, h.number,
                                                       h.generation, a, gsc::Value::vector(angles));
            }
            // The handle is looked up again here, so stale handles that are still numbered below 2
            // are not counted.
            if (h.number < 2 && fast.level->state->table().get(h.number, h.generation)) ++straight;
            level::LevelState& fs = *fast.level->state;
            level::LevelState& ps = *plain.level->state;
            // Equal values are not enough: the straight path must also count its writes as the
            // general path does.
            ASSERT_EQ(fs.table().field_write_counts(), ps.table().field_write_counts());
            // A name interned on one side only would show up as a different number of atom slots.
            ASSERT_EQ(fast.level->vm.atoms().slot_count(), plain.level->vm.atoms().slot_count());
            // Checks all the handles and not just the one written, so a change that strayed to
            // another entity is caught too.
            for (const entity::EntityHandle& each : handles) {
                const entity::GameEntity* ea = fs.table().get(each.number, each.generation);
                const entity::GameEntity* eb = ps.table().get(each.number, each.generation);
                // A handle must be live on both levels or on neither. When it is gone from both
                // there is nothing more to compare.
                ASSERT_EQ(ea == nullptr, eb == nullptr);
                if (ea == nullptr) continue;
                ASSERT_EQ(ea->cells, eb->cells);
                ASSERT_EQ(ea->client_cells.has_value(), eb->client_cells.has_value());
                if (ea->client_cells) {
                    ASSERT_EQ(*ea->client_cells, *eb->client_cells);
                }
                ThrowawayCtx fa(fast.level->vm);
                ThrowawayCtx pa(plain.level->vm);
                for (const char* name : {"origin", "angles"}) {
                    const std::optional<gsc::Value> va =
                        fs.read_field(fa.ctx, each.number, each.generation, intern(fa.ctx, name));
                    const std::optional<gsc::Value> vb =
                        ps.read_field(pa.ctx, each.number, each.generation, intern(pa.ctx, name));
                    ASSERT_EQ(va.has_value(), vb.has_value());
                    // Absent or non-Vector values have no components to compare, so they are
                    // compared whole.
                    if (!va || va->kind() != gsc::ValueKind::Vector) {
                        ASSERT_EQ(va, vb);
                        continue;
                    }
                    ASSERT_EQ(vb->kind(), gsc::ValueKind::Vector);
                    // Compared as bits because 0.0 equals -0.0 under float comparison, although
                    // their bits are 0x00000000 and 0x80000000, and because a NaN does not equal
                    // itself.
                    for (std::size_t c = 0; c < 3; ++c)
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(va->as_vector()[c]),
                                  std::bit_cast<std::uint32_t>(vb->as_vector()[c]));
                }
                // The links are compared by slot number, so they must agree on where the entity
                // hangs in the tree and on what follows it there.
                const area::AreaLink& la = fs.geometry.area_tree.links.at(each.number);
                const area::AreaLink& lb = ps.geometry.area_tree.links.at(each.number);
                ASSERT_EQ(la.node, lb.node);
                ASSERT_EQ(la.next, lb.next);
                // The bounds also need a bit comparison, since they may take in the infinities and
                // NaNs of the placement.
                for (std::size_t c = 0; c < 3; ++c) {
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(la.absmin[c]),
                              std::bit_cast<std::uint32_t>(lb.absmin[c]));
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(la.absmax[c]),
                              std::bit_cast<std::uint32_t>(lb.absmax[c]));
                }
            }
        }
    }
    // Most placements were of live players.
    EXPECT_GT(straight, 600);
}

TEST(ContextRoutines, RadiusCandidatesNeverIncludeAPlayer) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    level::LevelState& state = *p.level->state;
    const entity::EntityHandle crate = spawn_at(p, {10, 0, 0});
    const entity::EntityHandle unlisted = spawn_at(p, {-10, 0, 0});
    const entity::EntityHandle ann = p.handle(0);
    for (const entity::EntityHandle h : {crate, unlisted, ann}) {
        // The player is listed as damageable too, so only the client check can keep her out of the
        // result.
        state.combat.damageable.insert(h.packed());
        // All three get the same bounds, whatever their origins, so each one overlaps the search
        // box and none is missing merely for lying too far away.
        area::area_link_entity(state.geometry.area_tree, h.number,
                               area::AreaLinkParams{false, {}, {-16, -16, 0}, {16, 16, 32}, 1});
    }
    // Removed from the list but left linked, so the entity is still found by the tree walk and
    // must be dropped by the damageable check.
    state.combat.damageable.erase(unlisted.packed());
    ThrowawayCtx scratch(p.level->vm);
    // A radius of 100 searches about 141.42 to each side of the centre.
    const std::vector<RadiusCandidate> found = radius_candidates_cod2(state, scratch.ctx, {0, 0, 0}, 100);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].handle, crate);
    // The bounds are centred on (0, 0, 16), so this value shows that the entity's own origin takes
    // precedence over their middle.
    EXPECT_EQ(found[0].point, (math::Vec3{10, 0, 0}));
    EXPECT_EQ(found[0].absmin, (math::Vec3{-16, -16, 0}));
}

TEST(ContextRoutines, ANotifyQueuedOnAThrowawayContextNeverWakesAThread) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    brov::testing::LogCapture log("throwaway_notify.log");
    {
        // The inner block ends the context before any frame runs. Its queued notify must vanish
        // with it, not reach the level.
        ThrowawayCtx scratch(p.level->vm);
        const entity::EntityHandle ann = p.handle(0);
        scratch.ctx.queue_notify(gsc::Receiver::entity({ann.number, ann.generation}), intern(scratch.ctx, "death"),
                                 {gsc::Value::entity({ann.number, ann.generation})});
    }
    // Frames are run after the context is gone, to give a thread woken by the notify the chance to
    // print.
    p.frame(50);
    p.frame(50);
    // The level's scripts print when they react, so an empty log means that no thread was woken.
    EXPECT_TRUE(script_lines(log.text()).empty());
}

TEST(ContextRoutines, NotifyTextsBecomeStringsOfTheirExactText) {
    PrintingLevel p;
    ASSERT_TRUE(p.level);
    gsc::vm::Vm& vm = p.level->vm;
    // The capital in "Allies" shows that the response text is stored without folding its case.
    const MenuResponseAtoms menu = notify_menu_response(vm, "team_marinesopfor", "Allies");
    EXPECT_EQ(menu.event, vm.atoms().intern_atom("menuresponse"));
    EXPECT_EQ(vm.atoms().text(menu.menu), "team_marinesopfor");
    EXPECT_EQ(vm.atoms().text(menu.response), "Allies");
    const std::vector<std::string> texts{"Map", "mp_x"};
    const auto [event, args] = notify_text_closure(vm, "call_vote", texts);
    EXPECT_EQ(event, vm.atoms().intern_atom("call_vote"));
    // Asserted rather than expected, because the next lines index both arguments.
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(vm.atoms().text(args[0].as_atom()), "Map");
    EXPECT_EQ(vm.atoms().text(args[1].as_atom()), "mp_x");
    // The upper-case spelling gives the same atom, so fixed words match without regard to case,
    // unlike the exact texts above.
    EXPECT_EQ(intern_trigger_atom(vm), vm.atoms().intern_atom("TRIGGER"));
}

}  // namespace
}  // namespace brov::game::script
