/*
 * Runs the use search against small worlds built by a fixture: boxes are linked into an area tree
 * around an eye at the world origin, stubbed services answer the sight line and the vehicle ray,
 * and the result is compared with the expected kind and entity. The first tests fix single rules
 * with hand-picked distances and angles. The two seeded tests near the end compare searches
 * instead, one with a plain rewrite of the search, the other with the same search given its
 * weapons directly. A scene must have its entities linked before it searches, since candidates
 * come from the tree.
 */
#include "game/item_use_target.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include <gtest/gtest.h>

#include "game/area/area_tree.h"
#include "game/area/relink.h"
#include "game/host/game_host_testing.h"
#include "game/item.h"
#include "game/pickup_testing.h"
#include "game/spawn.h"
#include "game/spawn_testing.h"
#include "game/stable_merge_sort.h"
#include "game/turret.h"
#include "math/math.h"
#include "net/codec.h"

namespace brov::game {
namespace {

using entity::EntityHandle;
using Kind = UseTarget::Kind;

// Stands in for the world behind the search. Tests set the three members before searching, and
// with none set nothing is hidden and no vehicle is met.
struct UseWorld : game::testing::SpawnServicesTesting {
    std::optional<world::TraceResult> trace_line(host::GameHost&, const math::Vec3&, const math::Vec3& end,
                                                 std::uint32_t) override {
        // No result at all is not the same as a blocked line: the search still offers its
        // candidate, so tests that don't care about sight leave this off.
        if (!traced) return std::nullopt;
        world::TraceResult r;
        for (const auto& [at, hit] : blockers) {
            // The comparison is exact, so a blocker must hold the very floats the search computes
            // for the middle of the linked box. Small whole numbers such as {40, 0, 0} meet this.
            if (at == end) {
                r.fraction = 0.5f;
                r.entity_num = hit;
            }
        }
        return r;
    }
    std::uint32_t trace_hit_entity(host::GameHost&, const world::TraceResult& r) override { return r.entity_num; }
    std::optional<std::pair<EntityHandle, float>> vehicle_use_target(host::GameHost&, gsc::vm::ScriptCtx&,
                                                                     std::uint32_t, const math::Vec3&,
                                                                     const math::Vec3&) override {
        // Returned whatever the eye and the direction are. The float is the distance that the
        // search weighs against the best candidate's score.
        return vehicle;
    }
    bool traced = false;
    // Centres whose sight line stops early, and what stops it.
    std::vector<std::pair<math::Vec3, std::uint32_t>> blockers;
    std::optional<std::pair<EntityHandle, float>> vehicle;
};

// One player, client 5, in an empty world. The host keeps a pointer to this object's own services,
// so a fixture has to be used where it was built and not copied.
struct UseFixture : host::testing::HostFixture {
    UseFixture() : HostFixture(RULES_COD1_1_5) {
        // The list decides which indexes count as weapons, and item() asks it, so it has to be in
        // place before the first item is made.
        host->weapon_list = wire::weapon_list_for(wire::cod1_wire_protocol(6));
        host->geometry.area_tree = area::build_area_tree(-4096, -4096, 4096, 4096, 1024);
        host->spawning.services = &services;
        player.weapons = testing::player();
        // Below full health, so a health item is worth taking unless a test raises this.
        player.weapons.health = 50;
    }
    // An item of `index` whose linked box is centred on `centre`.
    EntityHandle item(std::uint32_t index, const math::Vec3& centre) {
        const EntityHandle h = spawn();
        entity::KindState record;
        // The item index sits above the low byte of the word: 67 is stored as 0x4300.
        record.index_word = index << 8;
        // This record is what makes the entity an item. Tests that want a turret or a trigger
        // reset it and keep the linked box.
        table().entity_by_handle(h.number, h.generation)->kind_state = record;
        const bool weapon = item_kind(host->weapon_list, index) == ItemKind::Weapon;
        // The box of a weapon is centred on its origin, while that of another item has its middle
        // 1 unit above it. A health item asked for at {60, 0, 0} therefore gets the origin {60, 0,
        // -1}.
        const math::Vec3 origin{centre[0], centre[1], weapon ? centre[2] : centre[2] - 1.0f};
        host->set_field_unchecked(ctx, h.number, h.generation, atom("origin"), gsc::Value::vector(origin));
        const ItemBounds b = item_bounds(weapon);
        // The contents include the bit 0x200000, which the box query asks for. Without that bit
        // the entity would stay linked but not be found. The origin is set first because the
        // linked box is placed around it.
        set_entity_link_shape(*host, ctx, h, EntityLinkShape{0x407c0108u, b.mins, b.maxs, entity::EntityShape::Box});
        return h;
    }
    // Looks from the world origin as client 5. Zero angles look along +x, so the x of a centre on
    // that axis is its distance.
    UseTarget use(const math::Vec3& angles = {0, 0, 0}) {
        return find_use_target(*host, ctx, 5, {0, 0, 0}, angles, player, defs);
    }
    // A point in the plane z = 0, turned from +x: 40 degrees at 60 units gives about {45.96,
    // 38.57, 0}.
    static math::Vec3 at_angle(float degrees, float distance) {
        const double r = degrees * std::numbers::pi / 180.0;
        return {static_cast<float>(distance * std::cos(r)), static_cast<float>(distance * std::sin(r)), 0.0f};
    }
    UseWorld services;
    UseSearchPlayer player;
    std::vector<std::optional<weapon::WeaponDef>> defs = testing::weapon_defs();
};

// An item index that the fixture's weapon list classes as health.
constexpr std::uint32_t HEALTH = 67;

TEST(UseTarget, ReachAndConeDecide) {
    struct Case {
        math::Vec3 centre;
        bool offered;
    };
    // Each refusal has one cause. At 130 the item is still inside the query box but past the reach
    // of 128. The cosine of 40 degrees is 0.766 and passes 0.76, that of 41 is 0.755 and does not.
    // The last item is near but behind the player.
    const Case cases[] = {
        {{100, 0, 0}, true},
        {{130, 0, 0}, false},
        {UseFixture::at_angle(40, 60), true},
        {UseFixture::at_angle(41, 60), false},
        {{-50, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre[0] * 1000 + c.centre[1]);
        UseFixture f;
        const EntityHandle h = f.item(HEALTH, c.centre);
        const UseTarget t = f.use();
        EXPECT_EQ(t.kind, c.offered ? Kind::Item : Kind::None);
        if (c.offered) {
            EXPECT_EQ(t.entity, h);
        }
    }
}

TEST(UseTarget, ItemsThePlayerCannotTakeAreNotOffered) {
    UseFixture f;
    f.player.weapons.health = 100;
    f.item(HEALTH, {60, 0, 0});
    EXPECT_EQ(f.use().kind, Kind::None);

    UseFixture g;
    // Holding the weapon with 100 rounds in reserve leaves nothing to gain from another one; at 99
    // there is room for a round and the item is offered again.
    weapon_bit_set(g.player.weapons, g.defs, 1, 1);
    g.player.weapons.reserve[1] = 100;
    g.item(1, {60, 0, 0});
    EXPECT_EQ(g.use().kind, Kind::None);
    g.player.weapons.reserve[1] = 99;
    EXPECT_EQ(g.use().kind, Kind::Item);

    UseFixture own;
    const EntityHandle dropped = own.item(HEALTH, {60, 0, 0});
    // The record's client equals the searching player, which refuses him the item although his
    // health is low.
    own.table().entity_by_handle(dropped.number, dropped.generation)->kind_state->client = 5;
    EXPECT_EQ(own.use().kind, Kind::None);
    // The client is cleared before the next search, so this mark alone has to cause the refusal.
    own.table().entity_by_handle(dropped.number, dropped.generation)->kind_state->not_networked = 1;
    own.table().entity_by_handle(dropped.number, dropped.generation)->kind_state->client.reset();
    EXPECT_EQ(own.use().kind, Kind::None);
}

TEST(UseTarget, TheWorldHidesButOtherEntitiesDoNot) {
    UseFixture f;
    f.services.traced = true;
    const EntityHandle near = f.item(HEALTH, {40, 0, 0});
    const EntityHandle far = f.item(HEALTH, {90, 0, 0});
    // Both items lie on the view line, so their scores are their distances, 40 and 90. When the
    // world stops the line to the first, the search goes on to the second instead of giving up.
    f.services.blockers = {{{40, 0, 0}, world::ENTITY_NUM_WORLD}};
    EXPECT_EQ(f.use().entity, far);
    // The line stops just as early, but at entity 300 and not at the world, so the nearer item
    // stays the choice.
    f.services.blockers = {{{40, 0, 0}, 300}};
    EXPECT_EQ(f.use().entity, near);
}

TEST(UseTarget, AVehicleWinsWhenNearerThanTheChosenScore) {
    UseFixture f;
    // No such entity is spawned: the stub hands the handle over and the search passes it through.
    const EntityHandle car{500, 0};
    // The item at 80 scores 80 and loses to 60. Below, an item at 40 wins, and with no item the
    // vehicle is taken whatever its distance to a score.
    f.services.vehicle = std::make_pair(car, 60.0f);
    const EntityHandle item = f.item(HEALTH, {80, 0, 0});
    EXPECT_EQ(f.use().kind, Kind::Vehicle);
    EXPECT_EQ(f.use().entity, car);
    UseFixture g;
    g.services.vehicle = std::make_pair(car, 60.0f);
    const EntityHandle close = g.item(HEALTH, {40, 0, 0});
    EXPECT_EQ(g.use().entity, close);
    UseFixture h;
    h.services.vehicle = std::make_pair(car, 60.0f);
    EXPECT_EQ(h.use().kind, Kind::Vehicle);
    (void)item;
}

TEST(UseTarget, UseTriggersAreOfferedOtherTriggersNot) {
    UseFixture f;
    const EntityHandle h = f.item(HEALTH, {60, 0, 0});
    f.table().entity_by_handle(h.number, h.generation)->kind_state.reset();
    trigger::TriggerRecord record;
    record.kind = trigger::TriggerKind::Multiple;
    f.host->triggers.insert_or_assign(h.packed(), record);
    EXPECT_EQ(f.use().kind, Kind::None);
    record.kind = trigger::TriggerKind::Use;
    // Has to replace the record: a plain insert would keep the first one, and the trigger would
    // still be of the kind that is not offered.
    f.host->triggers.insert_or_assign(h.packed(), record);
    EXPECT_EQ(f.use().kind, Kind::Trigger);
}

// The searches of one thread share what they draw from the tree; each sees
// the tree as the changes since the last search left it: the contents
// setter, which changes a row without a relink, a relink elsewhere, and a
// new usable entity.
TEST(UseTarget, EachSearchSeesTheTreeAsChangedSinceTheLast) {
    UseFixture f;
    const EntityHandle h = f.item(HEALTH, {100, 0, 0});
    ASSERT_EQ(f.use().entity, h);
    // The value 1 lacks the bit 0x200000, so the query must pass over an entity whose box has not
    // moved.
    area::set_entity_contents(*f.host, h.number, h.generation, 1);
    EXPECT_EQ(f.use().kind, Kind::None);
    area::set_entity_contents(*f.host, h.number, h.generation, 0x407c0108u);
    EXPECT_EQ(f.use().entity, h);
    f.host->set_field_unchecked(f.ctx, h.number, h.generation, f.atom("origin"), gsc::Value::vector({2000, 0, 0}));
    // Writing the origin alone does not stand for a move in the tree; the relink brings the box to
    // x = 2000, far outside the query.
    area::relink_entity(*f.host, f.ctx, h.number, h.generation);
    EXPECT_EQ(f.use().kind, Kind::None);
    const EntityHandle other = f.item(HEALTH, {60, 0, 0});
    EXPECT_EQ(f.use().entity, other);
}

TEST(UseTarget, ScoresLessThanOneApartKeepTheQueryOrder) {
    // Both spawn orders are run, so that if the query order follows the spawn order in either
    // direction, one run puts the farther item first, and a search that sorted by exact distance
    // would fail there.
    for (const bool nearer_first : {false, true}) {
        UseFixture f;
        // The scores differ by 0.6, which truncates to 0 and so counts as a tie.
        const EntityHandle a = f.item(HEALTH, {nearer_first ? 50.3f : 50.9f, 0, 0});
        const EntityHandle b = f.item(HEALTH, {nearer_first ? 50.9f : 50.3f, 0, 0});
        std::vector<std::uint32_t> order;
        // Asks the tree with the box and mask of the search, so the test relies on the real query
        // order and does not assume one.
        area::area_entities_in_box(f.host->geometry.area_tree, 0, {-192, -192, -96}, {192, 192, 96}, 0x200000, order);
        ASSERT_EQ(order.size(), 2u);
        EXPECT_EQ(f.use().entity.number, order[0]);
        (void)a;
        (void)b;
    }
}

TEST(UseTarget, TurretsNeedPermissionAFreeGunAndTheirYawRange) {
    struct Case {
        bool allowed;
        TurretUse in_use;
        math::Vec3 player;
        bool offered;
    };
    // The turret at (60, 0, 0) faces +x with 45 degrees either way: a
    // player behind it (at the origin) stands in its range.
    const Case cases[] = {
        {true, TurretUse::Free, {0, 0, 0}, true},
        {false, TurretUse::Free, {0, 0, 0}, false},
        {true, TurretUse::InUse, {0, 0, 0}, false},
        {true, TurretUse::Free, {60, -50, 0}, false},
        {true, TurretUse::Free, {60, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.player[1]);
        UseFixture f;
        const EntityHandle me = *f.table().init_client_entity(f.ctx, 5, nullptr);
        f.host->set_field_unchecked(f.ctx, me.number, me.generation, f.atom("origin"), gsc::Value::vector(c.player));
        const EntityHandle gun = f.item(HEALTH, {60, 0, 0});
        // With the item record gone, the turret record below decides what the entity is.
        f.table().entity_by_handle(gun.number, gun.generation)->kind_state.reset();
        TurretRecord record;
        record.yaw_limits = {-45, 45};
        record.in_use = c.in_use;
        f.host->linking.turrets.insert_or_assign(gun, record);
        f.player.turret_allowed = c.allowed;
        EXPECT_EQ(f.use().kind, c.offered ? Kind::Turret : Kind::None);
    }
}

TEST(UseTarget, RaySlabs) {
    // The direction has length 1, so the result is a distance. The next box is missed sideways,
    // the third lies behind the ray, and a start inside the box gives 0 and not the negative
    // distance to the face behind.
    EXPECT_EQ(ray_box_entry({0, 0, 0}, {1, 0, 0}, {60, -5, -5}, {70, 5, 5}), 60.0f);
    EXPECT_EQ(ray_box_entry({0, 0, 0}, {1, 0, 0}, {60, 6, -5}, {70, 9, 5}), std::nullopt);
    EXPECT_EQ(ray_box_entry({0, 0, 0}, {-1, 0, 0}, {60, -5, -5}, {70, 5, 5}), std::nullopt);
    EXPECT_EQ(ray_box_entry({65, 0, 0}, {1, 0, 0}, {60, -5, -5}, {70, 5, 5}), 0.0f);
}

TEST(UseTarget, VehiclesAreForTheirOwnTeam) {
    // The fields in order are a free seat, flags with the bit 0x20, state 0, health 100 and no
    // occupants. Each later vehicle changes one of them, so each refusal has a single cause.
    VehicleUseFacts jeep{true, 0x20, 0, 100, {}};
    EXPECT_TRUE(vehicle_usable_by(jeep, false, 0, "allies"));
    EXPECT_FALSE(vehicle_usable_by(jeep, true, 0, "allies"));
    EXPECT_FALSE(vehicle_usable_by(jeep, false, 1, "allies"));
    jeep.occupant_teams = {"allies"};
    EXPECT_TRUE(vehicle_usable_by(jeep, false, 0, "allies"));
    EXPECT_FALSE(vehicle_usable_by(jeep, false, 0, "axis"));
    jeep.occupant_teams = {"spectator"};
    // Sharing the occupants' team is not enough: a spectator is refused even beside a spectator.
    EXPECT_FALSE(vehicle_usable_by(jeep, false, 0, "spectator"));
    VehicleUseFacts wreck{true, 0x20, 0, 0, {}};
    EXPECT_FALSE(vehicle_usable_by(wreck, false, 0, "axis"));
    VehicleUseFacts locked{true, 0, 0, 100, {}};
    EXPECT_FALSE(vehicle_usable_by(locked, false, 0, "axis"));
    VehicleUseFacts full{false, 0x20, 0, 100, {}};
    EXPECT_FALSE(vehicle_usable_by(full, false, 0, "axis"));
}

// The search as plainly written: every entity classified first, a turret's
// arc asked as soon as it is classified, reach and view tested after.
std::optional<math::Vec3> plain_vector_field(UseFixture& f, EntityHandle h, std::string_view name) {
    const std::optional<gsc::Value> v = f.host->read_field(f.ctx, h.number, h.generation, f.atom(name));
    if (!v || v->kind() != gsc::ValueKind::Vector) return std::nullopt;
    return v->as_vector();
}

// Turns the yaw limits into a middle and a half width and asks whether the direction from player
// to turret lies within them. With yaw 0 and limits of -30 and 60 the half width is 45 and the
// middle 15, which spans -30 to 60 again.
bool plain_within_arc(UseFixture& f, EntityHandle turret, const TurretRecord& record,
                      const math::Vec3& player) {
    const math::Vec3 origin = plain_vector_field(f, turret, "origin").value_or(math::Vec3{0, 0, 0});
    const math::Vec3 angles = plain_vector_field(f, turret, "angles").value_or(math::Vec3{0, 0, 0});
    const float dx = origin[0] - player[0];
    const float dy = origin[1] - player[1];
    const float w = std::sqrt(dx * dx + dy * dy);
    if (w == 0.0f) return true;
    const float half = (std::fabs(record.yaw_limits.min) + std::fabs(record.yaw_limits.max)) / 2.0f;
    float centre = angles[1] + record.yaw_limits.min + half;
    // Rounds the angle to one of 65536 steps per turn, and the mask wraps negative ones: -90
    // becomes -16384, then 49152, then 270, and the subtraction below brings it back to -90.
    // Dropping this step would shift results at the edge of an arc.
    const std::uint32_t short_angle =
        static_cast<std::uint32_t>(net::trunc_to_i32(centre * 182.04444885253906f)) & 0xFFFFu;
    centre = static_cast<float>(short_angle) * 0.0054931640625f;
    if (centre > 180.0f) centre -= 360.0f;
    const float c = static_cast<float>(static_cast<double>(centre) * (std::numbers::pi / 180.0));
    const double dot =
        static_cast<double>(dx / w) * math::cos(c) + static_cast<double>(dy / w) * math::sin(c);
    // Rounding can push the dot product of two unit vectors slightly past 1, where the arc cosine
    // has no value.
    const double angle = math::acos(std::clamp(dot, -1.0, 1.0)) * (180.0 / std::numbers::pi);
    return static_cast<double>(half) >= angle;
}

// Covers health items and turrets only. It knows no weapons, triggers, sight lines or vehicles, so
// a scene compared with it must contain none of these.
UseTarget plain_use_target(UseFixture& f, std::uint32_t client, const math::Vec3& view_origin,
                           const math::Vec3& view_angles) {
    struct Candidate {
        Kind kind;
        EntityHandle entity;
        float score;
        math::Vec3 centre;
    };
    // The eye is cut toward zero to whole units before anything is measured, so -10.7 becomes -10.
    // The box, the reach and the cone all use the cut value.
    const math::Vec3 o{std::trunc(view_origin[0]), std::trunc(view_origin[1]), std::trunc(view_origin[2])};
    const math::Vec3 forward = use_view_forward(view_angles);
    // The arc is judged from where the player's entity stands, not from the eye. Without an entity
    // or an origin the place is the world origin.
    math::Vec3 standing{0, 0, 0};
    if (const std::optional<EntityHandle> me = f.table().entity_handle_at(client)) {
        standing = plain_vector_field(f, *me, "origin").value_or(math::Vec3{0, 0, 0});
        standing[2] = 0.0f;
    }
    std::vector<std::uint32_t> found;
    area::area_entities_in_box(f.host->geometry.area_tree, 0, {o[0] - 192, o[1] - 192, o[2] - 96},
                               {o[0] + 192, o[1] + 192, o[2] + 96}, 0x200000, found);
    std::vector<Candidate> candidates;
    for (const std::uint32_t n : found) {
        if (n == client || n >= f.host->geometry.area_tree.links.size()) continue;
        const std::optional<EntityHandle> h = f.table().entity_handle_at(n);
        const area::AreaLink& link = f.host->geometry.area_tree.links[n];
        if (!h || !link.linked()) continue;
        const entity::GameEntity* e = f.table().get(h->number, h->generation);
        std::optional<Kind> kind;
        // The item record is looked at first, so an entity that has one is not considered as a
        // turret even when the item is refused.
        if (e->kind_state) {
            const std::uint32_t t = item_index_of(*e->kind_state);
            const bool own = e->kind_state->client && *e->kind_state->client == client;
            if (item_kind(f.host->weapon_list, t) == ItemKind::Health && !own &&
                f.player.weapons.health < f.player.weapons.max_health) {
                kind = Kind::Item;
            }
        } else if (const auto turret = f.host->linking.turrets.find(*h);
                   turret != f.host->linking.turrets.end()) {
            if (f.player.use_block == 0 && f.player.turret_allowed &&
                turret->second.in_use == TurretUse::Free &&
                plain_within_arc(f, *h, turret->second, standing)) {
                kind = Kind::Turret;
            }
        }
        if (!kind) continue;
        Candidate c{*kind, *h, 0.0f, {}};
        for (int i = 0; i < 3; ++i) c.centre[i] = (link.absmin[i] + link.absmax[i]) * 0.5f;
        const math::Vec3 v{c.centre[0] - o[0], c.centre[1] - o[1], c.centre[2] - o[2]};
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // The zero test also guards the division below: an entity centred exactly on the eye has
        // no direction.
        if (length == 0.0f || length > 128.0f) continue;
        const float k = (forward[0] * v[0] + forward[1] * v[1] + forward[2] * v[2]) / length;
        if (k < 0.76f) continue;
        // The penalty runs from 0 on the view line to 256 at the edge of the cone. At a cosine of
        // 0.88 it is 128, so an entity 50 units away scores 178 and loses to one 100 units
        // straight ahead.
        c.score = length + ((k - 0.76f) / -0.24f + 1.0f) * 256.0f;
        candidates.push_back(c);
    }
    // Truncated differences make no consistent order: 50.0 ties with 50.6 and 50.6 with 51.2, yet
    // 50.0 comes before 51.2. The outcome then depends on the merge steps, so another stable sort
    // could choose differently.
    stable_merge_sort(candidates, [](const Candidate& l, const Candidate& r) {
        return net::trunc_to_i32(l.score - r.score);
    });
    if (candidates.empty()) return {};
    return UseTarget{candidates.front().kind, candidates.front().entity};
}

// Seeded scenes of health items and turrets (free or taken, of random arcs
// and facings) around a player looking every way: the search, which asks a
// turret's arc only when the turret is within reach and view, chooses what
// the plain search chooses, and leaves the atom table as large.
TEST(UseTarget, TurretArcsAskedInViewChooseAsThePlainSearch) {
    std::mt19937 rng(389);
    // Steps of a ten-thousandth of the range, computed by hand because the results of the standard
    // distributions differ between libraries.
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(rng() % 10000) / 10000.0f;
    };
    int turrets_chosen = 0;
    int items_chosen = 0;
    for (int scene = 0; scene < 60; ++scene) {
        SCOPED_TRACE(scene);
        UseFixture f;
        const EntityHandle me = *f.table().init_client_entity(f.ctx, 5, nullptr);
        f.host->set_field_unchecked(f.ctx, me.number, me.generation, f.atom("origin"),
                                    gsc::Value::vector({uniform(-40, 40), uniform(-40, 40), 0.0f}));
        f.player.turret_allowed = rng() % 4 != 0;
        f.player.use_block = rng() % 5 == 0 ? 1u : 0u;
        for (int i = static_cast<int>(rng() % 10) + 2; i > 0; --i) {
            // Wider than the reach of 128, so that scenes also hold entities the search has to
            // turn down.
            const math::Vec3 centre{uniform(-170, 170), uniform(-170, 170), uniform(-60, 60)};
            const EntityHandle h = f.item(HEALTH, centre);
            // About a third stay health items; the rest become turrets on the same box.
            if (rng() % 3 == 0) continue;
            f.table().entity_by_handle(h.number, h.generation)->kind_state.reset();
            f.host->set_field_unchecked(f.ctx, h.number, h.generation, f.atom("angles"),
                                        gsc::Value::vector({0.0f, uniform(-360, 360), 0.0f}));
            TurretRecord record;
            record.yaw_limits = {-uniform(0, 90), uniform(0, 90)};
            record.in_use = rng() % 4 == 0 ? TurretUse::InUse : TurretUse::Free;
            f.host->linking.turrets.insert_or_assign(h, record);
        }
        for (int look = 0; look < 40; ++look) {
            const math::Vec3 eye{uniform(-20, 20), uniform(-20, 20), uniform(-10, 60)};
            const math::Vec3 angles{uniform(-89, 89), uniform(-180, 180), 0.0f};
            const UseTarget plain = plain_use_target(f, 5, eye, angles);
            // Counted after the plain search, whose lookups by name may add atoms of their own, so
            // that only the search under test is measured.
            const std::size_t atoms = f.ctx.atoms().slot_count();
            const UseTarget fast = find_use_target(*f.host, f.ctx, 5, eye, angles, f.player, f.defs);
            EXPECT_EQ(f.ctx.atoms().slot_count(), atoms);
            ASSERT_EQ(fast.kind, plain.kind) << look;
            EXPECT_EQ(fast.entity, plain.entity) << look;
            turrets_chosen += fast.kind == Kind::Turret ? 1 : 0;
            items_chosen += fast.kind == Kind::Item ? 1 : 0;
        }
    }
    // The scenes reach both answers.
    EXPECT_GT(turrets_chosen, 20);
    EXPECT_GT(items_chosen, 20);
}

// Weapons read from a source, counting the reads.
struct CountedWeapons final : UseSearchWeapons {
    explicit CountedWeapons(const WeaponState& w) : weapons(w) {}
    WeaponState read() const override {
        ++reads;
        return weapons;
    }
    WeaponState weapons;
    // Mutable because read() is const, and so that the count of a const source can be set back.
    mutable int reads = 0;
};

// Seeded scenes of health and weapon items and turrets: the search that
// reads the player's weapons from a source when an item first asks for them
// chooses what the search given the same weapons chooses, reads the source
// at most once, and never for a search with no item in reach and view.
TEST(UseTarget, WeaponsReadWhenAnItemAsksChooseAsWeaponsGiven) {
    std::mt19937 rng(404);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(rng() % 10000) / 10000.0f;
    };
    int items_chosen = 0;
    int searches_without_read = 0;
    for (int scene = 0; scene < 60; ++scene) {
        SCOPED_TRACE(scene);
        UseFixture f;
        const EntityHandle me = *f.table().init_client_entity(f.ctx, 5, nullptr);
        f.host->set_field_unchecked(f.ctx, me.number, me.generation, f.atom("origin"),
                                    gsc::Value::vector({0.0f, 0.0f, 0.0f}));
        f.player.turret_allowed = true;
        // Health and ammunition are drawn so that items in view are sometimes taken and sometimes
        // weighed and refused; a refusal needs the weapons too.
        f.player.weapons.health = rng() % 2 == 0 ? 50 : 100;
        if (rng() % 2 == 0) weapon_bit_set(f.player.weapons, f.defs, 1, 1);
        f.player.weapons.reserve[1] = rng() % 2 == 0 ? 100 : 99;
        // When false, the loop below turns each entity of a scene that is not far into a turret,
        // and the weapons must stay unread.
        const bool items = rng() % 4 != 0;
        // Items the box query finds but none within reach of any eye.
        const bool far = scene % 5 == 4;
        for (int i = static_cast<int>(rng() % 8) + 1; i > 0; --i) {
            const math::Vec3 near{uniform(-170, 170), uniform(-170, 170), uniform(-60, 60)};
            math::Vec3 centre = near;
            // The eye is at most about 28 units from the origin sideways, so an item at 165 or
            // more stays over 136 away, beyond the reach.
            if (far) centre = UseFixture::at_angle(uniform(-180, 180), uniform(165, 185));
            const EntityHandle h = f.item(rng() % 2 == 0 ? HEALTH : 1, centre);
            if (far) continue;
            if (items && rng() % 3 != 0) continue;
            f.table().entity_by_handle(h.number, h.generation)->kind_state.reset();
            f.host->set_field_unchecked(f.ctx, h.number, h.generation, f.atom("angles"),
                                        gsc::Value::vector({0.0f, uniform(-360, 360), 0.0f}));
            TurretRecord record;
            record.yaw_limits = {-uniform(0, 90), uniform(0, 90)};
            f.host->linking.turrets.insert_or_assign(h, record);
        }
        // Copies the weapons once they are fully drawn, so both searches work from the same
        // values.
        const CountedWeapons source(f.player.weapons);
        UseSearchPlayer sourced = f.player;
        sourced.weapons_source = &source;
        // Weapons under which no item would be offered: a search that read
        // these rather than the source's would choose otherwise.
        sourced.weapons = WeaponState{};
        for (int look = 0; look < 30; ++look) {
            const math::Vec3 eye{uniform(-20, 20), uniform(-20, 20), uniform(-10, 60)};
            const math::Vec3 angles{uniform(-89, 89), uniform(-180, 180), 0.0f};
            const UseTarget given = find_use_target(*f.host, f.ctx, 5, eye, angles, f.player, f.defs);
            // Set back before each search, since the limit of one read holds for a single search
            // and not for the scene.
            source.reads = 0;
            const UseTarget read = find_use_target(*f.host, f.ctx, 5, eye, angles, sourced, f.defs);
            ASSERT_EQ(read.kind, given.kind) << look;
            EXPECT_EQ(read.entity, given.entity) << look;
            EXPECT_LE(source.reads, 1) << look;
            if (!items || far) {
                EXPECT_EQ(source.reads, 0) << look;
            }
            items_chosen += given.kind == Kind::Item ? 1 : 0;
            searches_without_read += source.reads == 0 ? 1 : 0;
        }
    }
    // The scenes reach items and searches that read nothing.
    EXPECT_GT(items_chosen, 20);
    EXPECT_GT(searches_without_read, 20);
}

}  // namespace
}  // namespace brov::game
