/*
 * Fires bullets through a loaded level and checks what they leave behind: health, the hit log,
 * script fields set by the damage callback, and temporary entities. The base fixture provides a
 * box room with a shooter and one target; a second fixture swaps the room for one with wood and
 * brick walls and supplies the penetration table. Shots run along z 45 at torso height, so a
 * target's front face lies 10 units before his origin and expected distances can be worked out by
 * hand. Many tests loop over cases on one level, so health, logs and events are reset between
 * shots where they matter.
 */
#include "game/cod4/bullet_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "game/cod4/bullet_testing.h"
#include "game/cod4/combat_services.h"
#include "game/cod4/combat_testing.h"
#include "game/cod4/script_load_testing.h"
#include "game/cod4/damage.h"
#include "game/cod4/entity_hits_testing.h"
#include "game/cod4/client_record.h"
#include "game/cod4/level.h"
#include "game/cod4/pmove_wire.h"
#include "game/cod4/weapon_cache.h"
#include "game/cod4/weapon_registration.h"
#include "game/script/clients.h"
#include "engine/cvars.h"
#include "testing/log_capture.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {
namespace {

using math::Vec3;

// The gametype hands every hit on to the damage unchanged and notes it.
constexpr std::string_view BULLET_CALLBACKS_GSC = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect() {}
CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, psOffsetTime)
{
    level.hits = level.hits + 1;
    level.hit_loc = sHitLoc;
    level.hit_mod = sMeansOfDeath;
    self finishPlayerDamage(eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, psOffsetTime);
}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i) {}
)";

// The box room with a shooter (client 0) and a standing player (client 1),
// both playing on the hit-box model of `bullet_testing.h` in its bind pose.
class LevelBullet : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback script has to be in place before the level loads, since loading is what
        // reads it. Weapons are registered before the cache is synced from them, and the room is
        // kept before anyone joins.
        fixture.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(BULLET_CALLBACKS_GSC);
        fixture.load(testing::combat_level_data_cod4());
        ASSERT_TRUE(fixture.level);
        for (const char* name : tools::COMBAT_WEAPON_NAMES_COD4) ASSERT_TRUE(register_weapon(fixture.state(), name));
        sync_weapon_cache_cod4(fixture.cod4());
        room = testing::bullet_room_cod4();
        ASSERT_TRUE(room);
        keep_collision_world_cod4(fixture.cod4(), room);
        fixture.state().level_clock.time = 1000;
        join(0, "Ann", {32, 128, 0});
        join(1, "Bo", {160, 128, 0});
        gsc::vm::ThrowawayCtx scratch(fixture.level->vm);
        // The damage callback adds 1 to `level.hits`, so the field has to hold a number before the
        // first shot.
        scratch.ctx.struct_set(fixture.level->vm.level(), script::intern(scratch.ctx, "hits"), gsc::Value::integer(0));
        posing.load_player_anims = [] {
            return Result<std::shared_ptr<const PlayerAnimSetCod4>>(std::make_shared<const PlayerAnimSetCod4>());
        };
        // Whatever model name is asked for, the same skeleton comes back, so the expected hit
        // positions do not depend on the player's model.
        posing.build_hitbox_model = [](std::string_view) {
            return Result<std::shared_ptr<const world::Skeleton>>(testing::standing_hit_box_model_cod4());
        };
        hit_boxes.emplace(*fixture.level, posing);
        rifle.index = *register_weapon(fixture.state(), "m4_gl_mp");
        rifle.name = "m4_gl_mp";
        // With both damages equal, distance does not change the result: a first hit takes a player
        // from 100 to 60. Tests of the range lower `min_damage`.
        rifle.damage = 40;
        rifle.min_damage = 40;
        rifle.rifle_bullet = true;
    }

    // A client joined, playing and damageable, at `origin`.
    void join(std::uint32_t c, const char* name, const Vec3& origin) {
        init_game_client_cod4(*fixture.level, c, name, {});
        // The connect events run before the record and the session fields are written, so nothing
        // the connect does can overwrite the values set below.
        script::run_client_events(*fixture.level);
        host::ClientGameState& record = fixture.state().clients.records[c];
        record.state = 0;
        record.health = 100;
        record.max_health = 100;
        record.can_be_damaged = true;
        fixture.set_text(fixture.handle(c), "sessionstate", "playing");
        fixture.set_text(fixture.handle(c), "model", "body_mp_usmc");
        place(c, origin);
    }

    // A playing player in play (`pm_type` 0 and `otherFlags` bit 4) at
    // `origin`.
    void place(std::uint32_t client, const Vec3& origin) {
        brov::cod4::PlayerStateSlots& ps = fixture.cod4().client_records[client].player->ps;
        ps[ps_slot_cod4("pm_type")] = 0;
        // The bit is added to whatever flags are there, because a client who already plays is
        // placed again by several tests.
        ps[ps_slot_cod4("otherFlags")] |= 4u;
        set_slot_float(ps, ps_slot_cod4("origin[0]"), origin[0]);
        set_slot_float(ps, ps_slot_cod4("origin[1]"), origin[1]);
        set_slot_float(ps, ps_slot_cod4("origin[2]"), origin[2]);
    }
    void fire(const Vec3& start, const Vec3& end) {
        // The shooter is client 0 both as entity and as client. The empty lookup leaves out model
        // collision, the empty table leaves everyone where he stands, and the shot time equals the
        // level clock set in SetUp.
        fire_level_bullet_cod4(*fixture.level, steps, *hit_boxes, {}, 0, 0, rifle, start, end, 1000, {});
    }
    std::int32_t health(std::uint32_t client) { return fixture.state().clients.records[client].health; }
    void heal(std::uint32_t client) { fixture.state().clients.records[client].health = 100; }
    // The surface type and x of each impact, for failure messages.
    static std::string described(const std::vector<temp_entity::TempEntityEvent>& impacts) {
        std::string out;
        for (const temp_entity::TempEntityEvent& e : impacts) {
            out += std::to_string(e.surfType) + "@" + std::to_string(e.origin[0]) + " ";
        }
        return out;
    }
    // The ray's impact events among the level's temporary entities; a
    // damaged player's own bullet event carries its extra values.
    std::vector<temp_entity::TempEntityEvent> bullet_impacts() {
        std::vector<temp_entity::TempEntityEvent> out;
        for (const temp_entity::QueuedTempEntity& e : fixture.state().temp_events.entities) {
            if (e.event.event == EVENT_BULLET_IMPACT_COD4 && e.event.extra_present == 0) out.push_back(e.event);
        }
        return out;
    }
    void team(std::uint32_t client, std::string_view name) {
        fixture.set_text(fixture.handle(client), "sessionteam", name);
    }
    void set_cvar(std::string_view name, std::string_view value) {
        engine::set_cvar(fixture.state().cvars(), name, value);
    }
    std::int32_t hits() { return fixture.level_field("hits").as_int(); }
    std::string text(std::string_view field) {
        return std::string(fixture.level->vm.atoms().text(fixture.level_field(field).as_atom()));
    }

    testing::Cod4Level fixture;
    std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> room;
    HitPosingCod4 posing;
    // Empty until SetUp has a loaded level to build it from. It is declared after the level and
    // the loaders, so it is destroyed before them.
    std::optional<LevelHitBoxHostCod4> hit_boxes;
    RunningLevelStepsCod4 steps;
    BulletWeaponCod4 rifle;
};

TEST_F(LevelBullet, ReachesAStandingPlayerOnHisHitBoxesAndDamagesHim) {
    // The ray meets him at full damage: 100 - 40 leaves 60, and the shooter, who stands at the
    // ray's start, keeps his 100.
    fire({32, 128, 45}, {300, 128, 45});
    ASSERT_EQ(hits(), 1);
    EXPECT_EQ(text("hit_loc"), "torso_upper");
    EXPECT_EQ(text("hit_mod"), "MOD_RIFLE_BULLET");
    EXPECT_EQ(health(1), 60);
    EXPECT_EQ(health(0), 100);
    const HitLogCod4& log = fixture.cod4().bullets.hit_log;
    ASSERT_EQ(log.entries.size(), 1u);
    // Attacker 0, victim 1 and hit location 4, the number that reaches the script as
    // "torso_upper".
    EXPECT_EQ(log.entries[0], (HitLogEntryCod4{0, 1, 4}));

    // The segment met his torso box's front face at x = 150.
    const BulletTraceFnCod4 trace = level_bullet_trace_cod4(*fixture.level, level_bullet_hit_tests_cod4(*hit_boxes));
    // In order: start, end, skipped entity, rifle flag, fallback surface type, advance flag and
    // antilag table. Entity 0 is skipped because the ray starts at the shooter's own x and y.
    // Tracing alone deals no damage, so the checks above stay valid.
    BulletRayCod4 ray{{32, 128, 45}, {300, 128, 45}, 0u, true, 0, true, nullptr};
    const std::optional<BulletImpactCod4> impact = trace(ray);
    ASSERT_TRUE(impact);
    EXPECT_TRUE(impact->player_hit);
    EXPECT_TRUE(impact->entity_hit);
    EXPECT_EQ(impact->entity, 1u);
    EXPECT_FALSE(impact->script_entity);
    EXPECT_EQ(impact->hit_location, 4u);
    EXPECT_EQ(impact->surface_type, 7u);
    EXPECT_NEAR(impact->position[0], 150.0f, 1e-3f);
    EXPECT_EQ(impact->normal, (Vec3{-1, 0, 0}));
}

TEST_F(LevelBullet, TheRoomsWallStopsTheBulletBeforeAPlayerBehindIt) {
    // He moves from x 160 to 290, behind the wall's face at 256. The ray ends at 400, so only the
    // wall keeps it from reaching him.
    place(1, {290, 128, 0});
    fire({32, 128, 45}, {400, 128, 45});
    EXPECT_EQ(hits(), 0);
    EXPECT_EQ(health(1), 100);
    EXPECT_TRUE(fixture.cod4().bullets.hit_log.entries.empty());

    const BulletTraceFnCod4 trace = level_bullet_trace_cod4(*fixture.level, level_bullet_hit_tests_cod4(*hit_boxes));
    const std::optional<BulletImpactCod4> impact =
        trace(BulletRayCod4{{32, 128, 45}, {400, 128, 45}, 0u, true, 0, true, nullptr});
    ASSERT_TRUE(impact);
    EXPECT_FALSE(impact->entity_hit);
    EXPECT_FALSE(impact->player_hit);
    // At the wall's face, less the world trace's surface epsilon.
    EXPECT_NEAR(impact->position[0], 256.0f - 0.125f, 1e-3f);
}

TEST_F(LevelBullet, TheRayFollowsTheSearchInAntilagAndAdvance) {
    // The antilag table puts the player on the line; he stands off it.
    place(1, {160, 0, 0});
    // The table moves him back to y 128, the line of the shot. Without it the ray would pass 128
    // units beside him and the hit count would stay 0.
    const AntilagTableCod4 rewound{{1u, Vec3{160, 128, 0}}};
    fire_level_bullet_cod4(*fixture.level, steps, *hit_boxes, {}, 0, 0, rifle, {32, 128, 45}, {300, 128, 45}, 1000,
                           rewound);
    EXPECT_EQ(hits(), 1);

    // The fields hold distinct values, so a field copied to the wrong place shows up in the
    // checks.
    BulletRayCod4 ray{{1, 2, 3}, {4, 5, 6}, 7u, true, 21, false, &rewound};
    const BulletTrace t = bullet_trace_of_ray_cod4(ray);
    EXPECT_EQ(t.shooter, 7u);
    EXPECT_TRUE(t.ranked_priorities);
    EXPECT_EQ(t.default_surface_type, 21u);
    EXPECT_EQ(t.position_overrides, rewound);
    EXPECT_FALSE(t.advance);
    // A null table must give empty overrides rather than be read.
    ray.antilag = nullptr;
    ray.rifle = false;
    EXPECT_TRUE(bullet_trace_of_ray_cod4(ray).position_overrides.empty());
    EXPECT_FALSE(bullet_trace_of_ray_cod4(ray).ranked_priorities);
}

TEST(BulletImpactOfHit, KeepsAHandleOnlyForAnEntityThatIsNoPlayer) {
    BulletHit crate;
    crate.entity = 70u;
    crate.damageable = entity::EntityHandle{70, 3};
    crate.body_name = "body";
    crate.part_name = "lid";
    crate.end_position = {1, 2, 3};
    BulletImpactCod4 i = bullet_impact_of_hit_cod4(crate);
    EXPECT_TRUE(i.entity_hit);
    EXPECT_FALSE(i.player_hit);
    EXPECT_EQ(i.entity, 70u);
    EXPECT_EQ(i.script_entity, (entity::EntityHandle{70, 3}));
    EXPECT_EQ(i.second_name, "body");
    EXPECT_EQ(i.part_name, "lid");
    EXPECT_EQ(i.position, (Vec3{1, 2, 3}));

    // The player hit keeps the crate's `damageable` handle on purpose: the handle has to be
    // dropped because the hit is a player's, not because there was none.
    BulletHit player = crate;
    player.kind = 1;
    player.client = 5;
    player.entity = 5u;
    i = bullet_impact_of_hit_cod4(player);
    EXPECT_TRUE(i.player_hit);
    EXPECT_EQ(i.entity, 5u);
    EXPECT_FALSE(i.script_entity);

    EXPECT_FALSE(bullet_impact_of_hit_cod4(BulletHit{}).entity_hit);
}

TEST_F(LevelBullet, TheEntityTestTracesABodyThroughItsCollisionAndNothingWithout) {
    host::TraceBody body;
    body.number = 70;
    body.origin = {50, 0, 45};
    body.axis = math::angles_to_entity_axis(0.0f, 0.0f, 0.0f);
    EntityHitBodyCod4 part;
    part.model_name = "xmodel/crate";
    part.second_name = "body";
    // The single part is a plate at the body's own origin, so the body's x of 50 is where the
    // trace should meet it.
    part.parts = std::make_shared<const std::vector<world::CollisionPart>>(
        std::vector<world::CollisionPart>{plate_part(0, 0)});
    part.bone_names = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"lid"});
    const EntityCollisionCod4 collision = trace_body_collision_cod4(body, {part});
    EXPECT_EQ(collision.origin, body.origin);
    EXPECT_EQ(collision.bodies.size(), 1u);

    const BulletHitTestsCod4 tests = level_bullet_hit_tests_cod4(
        *hit_boxes, [&](const host::TraceBody& b) -> std::optional<EntityCollisionCod4> {
            // Only body 70 has collision, so the lookup can answer with none for a body that is
            // otherwise the same.
            if (b.number != 70) return std::nullopt;
            return collision;
        });
    const std::optional<EntityHitCod4> hit = tests.trace_entities(body, {0, 0, 45}, {200, 0, 45}, 1.0f, 0x2806831);
    ASSERT_TRUE(hit);
    // The trace runs 200 units and stops 0.125 before the plate at 50: 49.875 / 200 = 0.249375.
    // The comparison is exact, so the expected value is computed in double and narrowed to float
    // once.
    EXPECT_EQ(hit->fraction, static_cast<float>((50.0 - 0.125) / 200.0));
    EXPECT_EQ(hit->model_name, "xmodel/crate");
    EXPECT_EQ(hit->bone_name, "lid");
    // The second body shares the first one's place and axis, so the lookup's empty answer alone
    // makes it a miss.
    host::TraceBody other = body;
    other.number = 71;
    EXPECT_FALSE(tests.trace_entities(other, {0, 0, 45}, {200, 0, 45}, 1.0f, 0x2806831));
    const BulletHitTestsCod4 without = level_bullet_hit_tests_cod4(*hit_boxes);
    EXPECT_FALSE(without.trace_entities(body, {0, 0, 45}, {200, 0, 45}, 1.0f, 0x2806831));
}

TEST_F(LevelBullet, TheSearchWorldKnowsTheEntitiesThatTakeDamage) {
    const entity::EntityHandle crate = fixture.spawn();
    const entity::EntityHandle gone = fixture.spawn();
    // The combat set stores packed handles, which include the generation, while the search world
    // keys its entries by entity number. Gathering the world therefore has to check each handle
    // against the living entities.
    fixture.state().combat.damageable.insert(crate.packed());
    // A handle of another generation names no live entity.
    fixture.state().combat.damageable.insert(entity::EntityHandle{gone.number, gone.generation + 1}.packed());
    const BulletWorldCod4 world = bullet_world_cod4(*fixture.level);
    ASSERT_EQ(world.damageable.size(), 1u);
    EXPECT_EQ(world.damageable.at(crate.number), crate);
}


TEST_F(LevelBullet, TheDamageFollowsTheRangeOfTheHit) {
    // His torso's face is 118 from the start.
    const float inf = std::numeric_limits<float>::infinity();
    rifle.min_damage = 20;
    struct Case {
        float near;
        float far;
        std::int32_t health;
    };
    // Damage falls from 40 at the near range to 20 at the far one. At 118, the pair 68 and 168 is
    // half way, so 30 is taken and 70 remain; 20 and 100 are both passed, so 20 is taken and 80
    // remain. An equal pair keeps the full 40 even though 118 lies beyond 50, and the infinite
    // pair costs him nothing.
    for (const Case& c : {Case{50, 50, 60}, Case{68, 168, 70}, Case{20, 100, 80}, Case{-inf, inf, 100}}) {
        SCOPED_TRACE(c.far);
        heal(1);
        rifle.max_damage_range = c.near;
        rifle.min_damage_range = c.far;
        fire({32, 128, 45}, {300, 128, 45});
        EXPECT_EQ(health(1), c.health);
    }
}

TEST_F(LevelBullet, AFullHitLogDropsItsOldestForTheNextHit) {
    HitLogCod4& log = fixture.cod4().bullets.hit_log;
    // The third number counts the entries, so the front one tells how many were dropped. The log
    // is filled to its limit exactly: nothing is dropped yet, and the next hit pushes out entry 0
    // and leaves 1 in front.
    for (std::uint32_t k = 0; k < HIT_LOG_CAPACITY_COD4; ++k) log.append({5, 6, k});
    ASSERT_EQ(log.dropped, 0u);
    fire({32, 128, 45}, {300, 128, 45});
    EXPECT_EQ(log.entries.size(), HIT_LOG_CAPACITY_COD4);
    EXPECT_EQ(log.dropped, 1u);
    EXPECT_EQ(log.entries.front(), (HitLogEntryCod4{5, 6, 1}));
    EXPECT_EQ(log.entries.back(), (HitLogEntryCod4{0, 1, 4}));
}

// Three players in a row before the shooter, with no penetration type: the
// simple mode.
TEST_F(LevelBullet, ASimpleRifleBulletPassesEnemiesAtHalfDamageEachAndStopsAtAMate) {
    // The players stand at x 100, 150 and 200, and the ray ends at 250, short of the room's wall
    // at 256.
    place(1, {100, 128, 0});
    join(2, "Cy", {150, 128, 0});
    join(3, "Di", {200, 128, 0});
    struct Case {
        bool rifle;
        const char* first_team;
        const char* friendly_fire;
        std::array<std::int32_t, 3> health;
    };
    team(0, "allies");
    for (const std::uint32_t c : {2u, 3u}) team(c, "axis");
    // A rifle bullet that goes on takes 40, 20 and 10, leaving 60, 80 and 90. A mate with friendly
    // fire off is still hurt for 40 but ends the ray, while "free" counts as no mate. Without the
    // rifle flag the first player ends it even as an enemy.
    for (const Case& c : {Case{true, "axis", nullptr, {60, 80, 90}}, Case{true, "allies", "0", {60, 100, 100}},
                          Case{true, "allies", "1", {60, 80, 90}}, Case{true, "free", "0", {60, 80, 90}},
                          Case{false, "axis", "1", {60, 100, 100}}}) {
        SCOPED_TRACE(std::string(c.first_team) + (c.rifle ? " rifle" : " pistol"));
        for (const std::uint32_t v : {1u, 2u, 3u}) heal(v);
        fixture.cod4().bullets.hit_log.entries.clear();
        team(1, c.first_team);
        // A set value stays for the following cases, so the case that leaves the cvar untouched
        // has to come first.
        if (c.friendly_fire != nullptr) set_cvar("scr_friendlyfire", c.friendly_fire);
        rifle.rifle_bullet = c.rifle;
        fire({32, 128, 45}, {250, 128, 45});
        EXPECT_EQ(health(1), c.health[0]);
        EXPECT_EQ(health(2), c.health[1]);
        EXPECT_EQ(health(3), c.health[2]);
        // The log gets one entry for each player hurt, so the expected size is the number of
        // healths below 100: three for {60, 80, 90}, one for {60, 100, 100}.
        const std::size_t hits = static_cast<std::size_t>(std::count_if(c.health.begin(), c.health.end(),
                                                                        [](std::int32_t h) { return h < 100; }));
        EXPECT_EQ(fixture.cod4().bullets.hit_log.entries.size(), hits);
    }
}

// Twelve enemies in a row 21 apart across the room, the shooter beside it:
// the ray ends after its twelfth trace and never reaches the wall behind.
TEST_F(LevelBullet, ASimpleBulletTracesAtMostTwelveTimes) {
    constexpr std::uint32_t ROW = 12;
    // The shooter stands at y 20, clear of the row on y 128, and the shot gets its own start at x
    // 1. The first player is at x 12 with his face at 2, so the ray begins just in front of him.
    place(0, {32, 20, 0});
    team(0, "allies");
    for (std::uint32_t c = 1; c <= ROW; ++c) {
        // Client 1 has already joined in SetUp; only the others are new. The row runs from x 12 to
        // 12 + 21 × 11 = 243, inside the wall at 256.
        if (c > 1) join(c, "Row", {});
        place(c, {12.0f + 21.0f * static_cast<float>(c - 1), 128, 0});
        team(c, "axis");
    }
    // Events left from joining would otherwise be counted with the ray's own.
    fixture.state().temp_events.entities.clear();
    // The ray is fired through `fire_bullet_cod4` directly, because `fire_level_bullet_cod4`
    // builds its own trace and leaves no place to count the calls.
    LevelBulletServicesCod4 services(*fixture.level, steps);
    const BulletTraceFnCod4 level_trace =
        level_bullet_trace_cod4(*fixture.level, level_bullet_hit_tests_cod4(*hit_boxes));
    int traces = 0;
    const BulletTraceFnCod4 counted = [&](const BulletRayCod4& ray) {
        ++traces;
        return level_trace(ray);
    };
    fire_bullet_cod4(services, counted, 0, 0, rifle, {1, 128, 45}, {400, 128, 45}, 1000, {});
    EXPECT_EQ(traces, SIMPLE_BULLET_TRACES_COD4);
    const HitLogCod4& log = fixture.cod4().bullets.hit_log;
    ASSERT_EQ(log.entries.size(), ROW);
    // The victims are logged in the order the ray meets them. Halving 40 eleven times leaves about
    // 0.02, yet the twelfth player still has his entry.
    for (std::uint32_t k = 0; k < ROW; ++k) EXPECT_EQ(log.entries[k].victim, k + 1);
    EXPECT_EQ(health(1), 60);
    EXPECT_EQ(health(2), 80);
    // Players show no impact; the wall's would have been the only one.
    EXPECT_TRUE(bullet_impacts().empty()) << described(bullet_impacts());
}

// The level's files: the one table file the bullets read.
class PenTableFiles final : public host::GameDataFiles {
public:
    // While this is empty the file counts as absent: `has_file` says no and `read_text` returns
    // nothing.
    std::optional<std::string> table;
    int reads = 0;
    bool map_exists(std::string_view) override { return false; }
    bool has_file(std::string_view path) override { return path == BULLET_PEN_TABLE_FILE_COD4 && table; }
    std::optional<std::string> read_text(std::string_view path) override {
        if (path != BULLET_PEN_TABLE_FILE_COD4) return std::nullopt;
        // Counted before the answer is known, so a request for a missing table counts too. Tests
        // use this to show that the table is not read again for each shot.
        ++reads;
        return table;
    }
};

// The typed-wall room (wood at x 96..104, brick at 176..184) with the
// shooter at x 32 and three players: one between the walls on y 64 and two
// behind the brick on y 128 and 192.
class TypedWallBullet : public LevelBullet {
protected:
    void SetUp() override {
        LevelBullet::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so the failure is
        // checked here before its level is used.
        ASSERT_FALSE(HasFatalFailure());
        tools::FfRoomClipZone spec;
        spec.clip.name = "maps/mp/mp_walls.d3dbsp";
        spec.clip.submodel_count = 2;
        spec.room = tools::ff_laid_out_room(tools::fixture_cod4_typed_wall_room());
        Result<brov::cod4::ZoneAssets> walked =
            brov::cod4::testing::walk_image(tools::ff_room_clip_zone(spec).writer, true);
        ASSERT_TRUE(walked) << walked.error().joined();
        auto built = brov::cod4::collision::build_collision_world_cod4(*walked, {});
        ASSERT_TRUE(built) << built.error().joined();
        // Held by the fixture as well as handed to the level, where it takes the place of the box
        // room kept by the base SetUp.
        walls = *built;
        keep_collision_world_cod4(fixture.cod4(), walls);
        fixture.state().server.files = &files;
        place(0, {32, 128, 0});
        place(1, {140, 64, 0});
        join(2, "Cy", {220, 128, 0});
        join(3, "Di", {220, 192, 0});
        // With this type the bullet uses the "small_" depths of the tables below. The base fixture
        // leaves the type unset, which keeps its shots in the simple mode.
        rifle.penetrate_type = 1;
    }
    // `files` belongs to this class and is destroyed before the base's level, so the level must
    // let go of the pointer first.
    void TearDown() override { fixture.state().server.files = nullptr; }

    // The y picks the target: 64 meets client 1 behind the wood, while 128 and 192 must pass wood
    // and brick to reach clients 2 and 3.
    void fire_along(float y) { fire({32, y, 45}, {250, y, 45}); }
    // The exit effects the level sent since the last call.
    std::size_t exit_effects() {
        const std::vector<temp_entity::TempEntityEvent> impacts = bullet_impacts();
        fixture.state().temp_events.entities.clear();
        return static_cast<std::size_t>(std::count_if(impacts.begin(), impacts.end(), [](const auto& e) {
            return e.scale == BULLET_EXIT_FLAG_COD4;
        }));
    }

    std::shared_ptr<const brov::cod4::collision::CollisionWorldCod4> walls;
    PenTableFiles files;
};

TEST_F(TypedWallBullet, TheWallsAreWoodAndBrick) {
    const BulletTraceFnCod4 trace = level_bullet_trace_cod4(*fixture.level, level_bullet_hit_tests_cod4(*hit_boxes));
    struct Case {
        float from;
        float face;
        std::uint32_t type;
    };
    // The second ray starts at x 105, just past the wood's back face at 104, so the brick is the
    // first thing it meets. Both run along y 32, away from the players, and stop at 95.875 and
    // 175.875.
    for (const Case& c : {Case{32, 96, tools::SURFACE_TYPE_WOOD}, Case{105, 176, tools::SURFACE_TYPE_BRICK}}) {
        SCOPED_TRACE(c.face);
        const BulletRayCod4 ray{{c.from, 32, 45}, {250, 32, 45}, 0u, true, 0, true, nullptr};
        const std::optional<BulletImpactCod4> impact = trace(ray);
        ASSERT_TRUE(impact);
        EXPECT_FALSE(impact->entity_hit);
        EXPECT_EQ(impact->surface_type, c.type);
        // The trace stops its clip epsilon short of the face.
        EXPECT_NEAR(impact->position[0], c.face - 0.125f, 1e-3f);
    }
}

TEST_F(TypedWallBullet, APenetratingBulletLosesAShareOfItsDamagePerWall) {
    // The text is the table's kind followed by pairs of a key and its depth, all joined by
    // backslashes. Here wood and brick both have a depth of 32.
    files.table = "BULLET_PEN_TABLE\\small_wood\\32\\small_brick\\32";
    // Through the wood only: 40 × (1 - 8.25 / 32), the thickness from entry
    // to exit each measured 0.125 outside its face.
    fire_along(64);
    // The product is 29.69, of which 29 is taken from 100.
    EXPECT_EQ(health(1), 71);
    // Through both walls: 40 × (1 - 2 × 8.25 / 32).
    fire_along(128);
    // The product is 19.375, of which 19 is taken. The shares of the two walls add up; they are
    // not multiplied, which would leave about 22.
    EXPECT_EQ(health(2), 81);
    EXPECT_EQ(health(3), 100);
    EXPECT_EQ(hits(), 2);
    const HitLogCod4& log = fixture.cod4().bullets.hit_log;
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[1], (HitLogEntryCod4{0, 2, 4}));
    // The table was read once for both rays.
    EXPECT_EQ(files.reads, 1);
}

TEST_F(TypedWallBullet, AWallThickerThanTheDepthStopsTheBullet) {
    files.table = "BULLET_PEN_TABLE\\small_wood\\32\\small_brick\\4";
    // The ray passes the wood, 8.25 thick against a depth of 32, but not the brick, as thick
    // against 4. The ray on y 64 meets no brick and does the same damage as with the deeper table.
    fire_along(192);
    EXPECT_EQ(health(3), 100);
    fire_along(64);
    EXPECT_EQ(health(1), 71);
    EXPECT_EQ(hits(), 1);
}

TEST_F(TypedWallBullet, TheSimpleModeStopsAtTheFirstWall) {
    // The table would let each of these bullets through, so the cvar alone stops them.
    files.table = "BULLET_PEN_TABLE\\small_wood\\32\\small_brick\\32";
    set_cvar("bullet_penetrationEnabled", "0");
    for (const float y : {64.0f, 128.0f, 192.0f}) fire_along(y);
    EXPECT_EQ(hits(), 0);
    // "00" is no "0": the bullets go through again.
    set_cvar("bullet_penetrationEnabled", "00");
    fire_along(128);
    EXPECT_EQ(health(2), 81);
}

TEST_F(TypedWallBullet, AFileOfAnotherKindIsWarnedAboutOnceAndStopsEveryBullet) {
    files.table = "NOT_A_PEN_TABLE\\small_wood\\32";
    // The capture starts before the first shot, since the warning comes when the table is first
    // needed.
    brov::testing::LogCapture log("cod4_bullet_pen_table.log", "warn");
    fire_along(64);
    fire_along(128);
    EXPECT_EQ(hits(), 0);
    // The rejected table is remembered: the second shot neither reads the file again nor repeats
    // the warning.
    EXPECT_EQ(files.reads, 1);
    const std::string text = log.text();
    const std::string line = "cod4: info/bullet_penetration_mp is no BULLET_PEN_TABLE";
    const std::size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << text;
    EXPECT_NE(text.find("brov_server::game::cod4::bullet"), std::string::npos) << text;
}


TEST_F(TypedWallBullet, ThePerkScalesTheDepthByItsCvarOrTwice) {
    // Wood 6 deep cannot be passed (8.25 thick) unless the perk scales it.
    files.table = "BULLET_PEN_TABLE\\small_wood\\6";
    struct Case {
        std::uint32_t perks;
        const char* multiplier;
        std::int32_t health;
    };
    // Twice 6: 40 × (1 - 8.25 / 12); 1.5 × 6: 40 × (1 - 8.25 / 9).
    for (const Case& c : {Case{0x20, nullptr, 88}, Case{0, nullptr, 100}, Case{0x20, "0", 88},
                          Case{0x20, "1.5", 97}, Case{0xDF, "1.5", 100}}) {
        SCOPED_TRACE(c.multiplier != nullptr ? c.multiplier : "missing");
        heal(1);
        fixture.cod4().client_records[0].perks = c.perks;
        if (c.multiplier != nullptr) set_cvar("perk_bulletPenetrationMultiplier", c.multiplier);
        fire_along(64);
        EXPECT_EQ(health(1), c.health);
    }
}

TEST_F(TypedWallBullet, TheExitEffectNeedsTheMinimumDistanceToTheNextImpact) {
    // From the wood's back face (104.125) to his torso (130): 25.875.
    files.table = "BULLET_PEN_TABLE\\small_wood\\32";
    struct Case {
        const char* min_distance;
        std::size_t effects;
    };
    // The values 25.8 and 25.9 lie on either side of the distance. A missing or empty cvar is not
    // taken as a minimum of 0, which would let the effect show.
    for (const Case& c : {Case{nullptr, 0}, Case{"25.8", 1}, Case{"25.9", 0}, Case{"", 0}, Case{"1", 1}}) {
        SCOPED_TRACE(c.min_distance != nullptr ? c.min_distance : "missing");
        heal(1);
        if (c.min_distance != nullptr) set_cvar("bullet_penetrationMinFxDist", c.min_distance);
        // Called for its side effect: it throws away the events of earlier shots, so the count
        // below covers this shot alone.
        exit_effects();
        fire_along(64);
        // The damage is the same with and without the effect.
        EXPECT_EQ(health(1), 71);
        EXPECT_EQ(exit_effects(), c.effects);
    }
}

TEST_F(TypedWallBullet, ASimpleBulletPassesAShootThroughPaneAtFullDamage) {
    // He stands between the pane at x 60 and the wood at 96, on a line of the room that the other
    // players are not on.
    place(1, {80, 240, 0});
    // As an enemy he does not end a rifle bullet, so the ray goes on to the wood behind him.
    team(0, "allies");
    team(1, "axis");
    set_cvar("bullet_penetrationEnabled", "0");
    fixture.state().temp_events.entities.clear();
    fire_along(240);
    // The full 40 is taken: the pane neither halves the damage, as a player passed on the way
    // does, nor takes a share by its thickness.
    EXPECT_EQ(health(1), 60);
    EXPECT_EQ(fixture.cod4().bullets.hit_log.entries.size(), 1u);
    // The pane is shown, and the wood wall behind him ends the ray.
    const std::vector<temp_entity::TempEntityEvent> events = bullet_impacts();
    SCOPED_TRACE(described(events));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].surfType, static_cast<std::int32_t>(tools::SURFACE_TYPE_GLASS));
    EXPECT_NEAR(events[0].origin[0], 60.0f - 0.125f, 1e-3f);
    EXPECT_EQ(events[1].surfType, static_cast<std::int32_t>(tools::SURFACE_TYPE_WOOD));
    EXPECT_NEAR(events[1].origin[0], 96.0f - 0.125f, 1e-3f);
}

TEST_F(TypedWallBullet, TheRangeIsCountedFromTheRaysFirstStart) {
    // His torso is 98 from the start, 25.9 from where the ray left the
    // wood: half way from 48 to 148, 30 × (1 - 8.25 / 32).
    files.table = "BULLET_PEN_TABLE\\small_wood\\32";
    rifle.min_damage = 20;
    rifle.max_damage_range = 48;
    rifle.min_damage_range = 148;
    fire_along(64);
    // 30 × (1 - 8.25 / 32) is 22.27, so 22 is taken. Counted from the wood's back face, 25.9 would
    // lie within the near range of 48, the base would be 40 and his health 71 instead.
    EXPECT_EQ(health(1), 78);
}

TEST_F(TypedWallBullet, AGrazingRayStopsAtTheWallItWouldPass) {
    // Deep enough for either path through the wood (90 and 50 long); only
    // the angle decides.
    files.table = "BULLET_PEN_TABLE\\small_wood\\300";
    struct Case {
        math::Vec3 end;
        math::Vec3 player;
        std::int32_t health;
    };
    // Against the wood's normal (-1, 0, 0) the rays' directions give dots
    // of -0.091 (grazing) and -0.164: 40 × (1 - 8.25 / 0.164 / 300).
    for (const Case& c : {Case{{112, 250, 45}, {114, 240, 0}, 100}, Case{{130, 250, 45}, {125, 190, 0}, 67}}) {
        SCOPED_TRACE(c.end[0]);
        heal(1);
        // Each player is put close to his ray beyond the wood: the second ray is at x 120 when it
        // reaches his y of 190, 5 units from his origin.
        place(1, c.player);
        fire({90, 10, 45}, c.end);
        EXPECT_EQ(health(1), c.health);
    }
}

}  // namespace
}  // namespace brov::game::cod4
