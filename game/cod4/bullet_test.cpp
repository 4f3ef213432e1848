/*
 * Fires bullets through a one-dimensional world of slabs and point players and checks who is hit,
 * for how much damage, with which effects and through which rays. A LineWorld answers the traces
 * and keeps the rays it was asked for, while a FakeBulletServices supplies cvars, teams, perks,
 * time and the penetration table's text and records impacts and damage. The helper
 * fire_line_bullet joins the two for a shot along +x. The fake owns the bullet state, which
 * remembers a table load and gathers the hit log across shots, so cases that need a new table
 * build a new fake. The first tests cover the table, the range damage and the log; the later ones
 * cover the simple mode, penetration and damage reporting.
 */
#include "game/cod4/bullet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "testing/log_capture.h"

namespace brov::game::cod4 {
namespace {

// A surface number serves twice: as a column of the penetration table, where keys such as
// small_wood must land, and as the bits that trace() shifts up by 20 into the surface flags.
constexpr std::uint32_t SURF_WOOD = 21;
constexpr std::uint32_t SURF_BRICK = 2;

// A line world along +x: walls are slabs from `x0` to `x1` (their faces'
// normals along x, or tilted by `tilt` toward y), players are points. A
// trace reports the nearest face it crosses from outside, or the nearest
// player past the start that it does not skip.
struct LineWall {
    // x0 must be the smaller of the two: the inside tests and the choice of the entry face both
    // rely on that order.
    float x0 = 0.0f;
    float x1 = 0.0f;
    std::uint32_t surface = SURF_WOOD;
    std::uint32_t extra_flags = 0;
    // The y part of a unit normal, so it must stay within -1 to 1 or the square root in trace()
    // gives NaN. 0.995 leaves about 0.1 along x, a nearly grazing hit.
    float tilt = 0.0f;
};
struct LinePlayer {
    float x = 0.0f;
    std::uint32_t client = 0;
};
struct LineWorld {
    std::vector<LineWall> walls;
    std::vector<LinePlayer> players;
    // Rays in the order they were asked for, recorded before any result is known, so a trace that
    // hits nothing counts too.
    std::vector<BulletRayCod4> rays;

    // Works along x alone; y and z are copied from the ray's start. Candidates from walls and
    // players compete by fraction, and the solid-start report is merged in at the end.
    std::optional<BulletImpactCod4> trace(const BulletRayCod4& ray) {
        rays.push_back(ray);
        const float sx = ray.start[0];
        const float ex = ray.end[0];
        const float length = ex - sx;
        // The sign lets one set of comparisons serve forward shots and the backward traces that
        // look for a wall's exit face.
        const float sign = length < 0.0f ? -1.0f : 1.0f;
        std::optional<BulletImpactCod4> best;
        // A candidate replaces the best one when it is strictly nearer. On a tie the earlier one
        // stays, so a wall wins over a player at the same x because walls are looked at first.
        auto consider = [&](float x, BulletImpactCod4 hit) {
            // Distance in the direction of travel. For a ray from 100 back to 49.99 and a face at
            // 58, -42 times -1 gives 42, which is in range.
            const float along = (x - sx) * sign;
            if (along < 0.0f || along > std::fabs(length)) return;
            // A ray of no length would divide by zero, so its fraction is set to 0.
            hit.fraction = length == 0.0f ? 0.0f : (x - sx) / length;
            if (best && !(hit.fraction < best->fraction)) return;
            hit.position = {x, ray.start[1], ray.start[2]};
            best = hit;
        };
        // A trace that starts inside a wall leaves it unhit but reports that
        // it started solid (all solid when it ends inside it too).
        std::optional<BulletImpactCod4> inside;
        for (const LineWall& w : walls) {
            // Both bounds are strict: a start exactly on a face counts as outside, so a forward
            // ray starting at x0 still hits that face, at fraction 0.
            const bool start_in = sx > w.x0 && sx < w.x1;
            const bool end_in = ex > w.x0 && ex < w.x1;
            BulletImpactCod4 hit;
            hit.surface_type = w.surface;
            hit.surface_flags = (w.surface << 20) | w.extra_flags;
            if (start_in) {
                hit.start_solid = true;
                hit.all_solid = end_in;
                inside = hit;
                // An all solid ray hits at its own start, at fraction 0, which no later candidate
                // can beat.
                if (end_in) consider(sx, hit);
                // Skipping the faces here is what lets a ray restarted just inside a slab go on to
                // whatever lies behind it.
                continue;
            }
            // The entry face depends on the direction: for a slab from 50 to 58 a forward ray
            // meets 50 and a backward one 58, which gives the slab's thickness of 8.
            const float face = sign > 0 ? w.x0 : w.x1;
            const float c = std::sqrt(1.0f - w.tilt * w.tilt);
            hit.normal = {-sign * c, w.tilt, 0};
            consider(face, hit);
        }
        for (const LinePlayer& p : players) {
            // The skipped client is an optional, since client 0 is a real player, and the usual
            // shooter here.
            if (ray.skip && *ray.skip == p.client) continue;
            // A player exactly at the start is not hit, so a ray that goes on from a player's own
            // position does not meet that player again.
            if ((p.x - sx) * sign <= 0.0f) continue;
            BulletImpactCod4 hit;
            hit.entity_hit = true;
            hit.player_hit = true;
            hit.entity = p.client;
            hit.surface_type = 7;
            // This is 7 shifted left by 20, so the flags agree with the surface type above. Column
            // 7 is the one the medium_flesh key fills.
            hit.surface_flags = 0x700000;
            hit.normal = {-sign, 0, 0};
            // The same 4 comes back as the location in the hit log entries.
            hit.hit_location = 4;
            consider(p.x, hit);
        }
        // With nothing else in the way the result would be empty and the solid start lost, so the
        // wall around the start is returned as a full-length trace.
        if (inside && !best) {
            best = *inside;
            best->fraction = 1.0f;
            best->position = ray.end;
        }
        // The nearest hit may belong to another wall or a player, whose own record knows nothing
        // of the solid start.
        if (inside) best->start_solid = true;
        // The fallback replaces surface type 0 alone and leaves the surface flags as they were.
        if (best && ray.fallback_surface != 0 && best->surface_type == 0) best->surface_type = ray.fallback_surface;
        return best;
    }
    BulletTraceFnCod4 fn() {
        // The callback holds a pointer to this world, so the world must outlive it. Its rays are
        // recorded here and not in a copy.
        return [this](const BulletRayCod4& ray) { return trace(ray); };
    }
};

struct ImpactSeen {
    math::Vec3 at{};
    std::int32_t flag = 0;
};

class FakeBulletServices final : public BulletServicesCod4 {
public:
    BulletStateCod4 state;
    // The transparent comparison lets find() take a string_view without building a string.
    std::map<std::string, std::string, std::less<>> cvars;
    std::map<std::uint32_t, std::string> teams;
    std::map<std::uint32_t, std::uint32_t> perk_words;
    std::optional<std::string> file;
    int reads = 0;
    std::int32_t time = 1000;
    // The offset in force now. damage_player() samples it, so a test can see both its value during
    // the damage and what is left after the shot.
    std::int32_t offset = 0;
    std::vector<std::int32_t> offsets_seen;
    std::vector<ImpactSeen> impacts;
    std::vector<PlayerHitCod4> player_hits;
    std::vector<std::int32_t> entity_damage;

    BulletStateCod4& bullet_state() override { return state; }
    std::optional<std::string> cvar(std::string_view name) override {
        const auto found = cvars.find(name);
        // An unset cvar is told apart from an empty one, because the tests give the two as
        // separate cases.
        if (found == cvars.end()) return std::nullopt;
        return found->second;
    }
    std::uint32_t perks(std::uint32_t client) override {
        const auto found = perk_words.find(client);
        return found == perk_words.end() ? 0 : found->second;
    }
    std::optional<std::string> session_team(std::uint32_t entity) override {
        const auto found = teams.find(entity);
        if (found == teams.end()) return std::nullopt;
        return found->second;
    }
    std::int32_t level_time() override { return time; }
    std::optional<std::string> read_file(std::string_view name) override {
        // Counted even when there is no file to return, so a repeated attempt after a failed load
        // would show.
        ++reads;
        EXPECT_EQ(name, "info/bullet_penetration_mp");
        return file;
    }
    void impact(std::uint32_t, const BulletWeaponCod4&, const BulletImpactCod4& hit, std::int32_t,
                std::int32_t flag) override {
        impacts.push_back({hit.position, flag});
    }
    void damage_entity(const BulletImpactCod4&, std::uint32_t, std::int32_t damage, std::int32_t,
                       std::string_view, const math::Vec3&) override {
        entity_damage.push_back(damage);
    }
    void set_damage_time_offset(std::int32_t value) override { offset = value; }
    void damage_player(const PlayerHitCod4& hit) override {
        offsets_seen.push_back(offset);
        player_hits.push_back(hit);
    }
};

// Equal damage and minimum damage make the range irrelevant, so any drop below 40 comes from
// passing through something. Penetration type 2 reads the medium row, and 0 turns penetration off.
BulletWeaponCod4 rifle_weapon(std::int32_t penetrate_type = 2) {
    BulletWeaponCod4 w;
    w.index = 3;
    w.name = "m16_mp";
    w.damage = 40;
    w.min_damage = 40;
    w.rifle_bullet = true;
    w.penetrate_type = penetrate_type;
    return w;
}

std::vector<std::uint32_t> hit_victims(const FakeBulletServices& s) {
    std::vector<std::uint32_t> out;
    for (const PlayerHitCod4& h : s.player_hits) out.push_back(h.victim);
    return out;
}
std::vector<std::int32_t> hit_damages(const FakeBulletServices& s) {
    std::vector<std::int32_t> out;
    for (const PlayerHitCod4& h : s.player_hits) out.push_back(h.damage);
    return out;
}

// Client 0 shoots from the origin. The shot time of 900 is 100 behind the fake's level time of
// 1000, which is the time offset the damage test expects.
void fire_line_bullet(FakeBulletServices& s, LineWorld& world, const BulletWeaponCod4& w, float end_x = 1000.0f) {
    fire_bullet_cod4(s, world.fn(), 0, 0, w, {0, 0, 0}, {end_x, 0, 0}, 900, {});
}

TEST(BulletPenTable, ParsesItsKeysFoldedAndNothingElse) {
    // Upper-case keys match too, while small_default and none_wood are dropped because column 0
    // and row 0 stay 0. The value x leaves large_brick at 0, and of the two medium_metal values
    // the later one, 2.5, wins.
    const std::optional<BulletPenTable> t =
        parse_bullet_pen_table("BULLET_PEN_TABLE\\SMALL_WOOD\\3.5\\small_default\\9\\none_wood\\9\\large_brick\\x\\"
                               "medium_metal\\1\\medium_metal\\2.5\\large_paintedmetal\\12");
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)[1][SURF_WOOD], 3.5f);
    EXPECT_EQ((*t)[1][0], 0.0f);
    EXPECT_EQ((*t)[0][SURF_WOOD], 0.0f);
    EXPECT_EQ((*t)[3][SURF_BRICK], 0.0f);
    EXPECT_EQ((*t)[2][13], 2.5f);
    EXPECT_EQ((*t)[3][28], 12.0f);
    struct Case {
        std::string_view text;
        bool table;
        float small_wood;
    };
    // The bare header already makes a table of zeros, and a last key without a value leaves the
    // earlier pairs intact. The header itself must match exactly: lower case or a trailing space
    // gives no table at all.
    for (const Case& c : {Case{"BULLET_PEN_TABLE", true, 0.0f}, Case{"BULLET_PEN_TABLE\\", true, 0.0f},
                          Case{"BULLET_PEN_TABLE\\small_wood\\4\\small_brick", true, 4.0f},
                          Case{"BULLET_PEN_TABLE\\small_wood", true, 0.0f},
                          Case{"BULLET_PEN_TABLE\\small_wood\\", true, 0.0f},
                          Case{"bullet_pen_table\\small_wood\\4", false, 0.0f},
                          Case{"BULLET_PEN_TABLE \\small_wood\\4", false, 0.0f}, Case{"", false, 0.0f}}) {
        SCOPED_TRACE(c.text);
        const std::optional<BulletPenTable> parsed = parse_bullet_pen_table(c.text);
        ASSERT_EQ(parsed.has_value(), c.table);
        if (parsed) {
            EXPECT_EQ((*parsed)[1][SURF_WOOD], c.small_wood);
        }
    }
}

TEST(BulletPenTable, LoadsOnceAndWarnsOnAWrongHeader) {
    {
        brov::testing::LogCapture log("bullet_pen_wrong.log");
        FakeBulletServices s;
        s.file = "NOT_A_TABLE\\small_wood\\3";
        EXPECT_EQ(load_bullet_pen_table(s, 0, 1, SURF_WOOD), 0.0f);
        // The second call must come from the remembered state: the read count stays at 1 and the
        // warning below is logged once.
        EXPECT_EQ(load_bullet_pen_table(s, 0, 1, SURF_WOOD), 0.0f);
        EXPECT_EQ(s.reads, 1);
        const std::string text = log.text();
        const std::string line = "cod4: info/bullet_penetration_mp is no BULLET_PEN_TABLE";
        ASSERT_NE(text.find(line), std::string::npos);
        // Searches again from just past the first match, so a second warning would be found.
        EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
        EXPECT_NE(text.find("brov_server::game::cod4::bullet"), std::string::npos);
    }
    {
        brov::testing::LogCapture log("bullet_pen_missing.log");
        FakeBulletServices s;
        EXPECT_EQ(load_bullet_pen_table(s, 0, 1, SURF_WOOD), 0.0f);
        EXPECT_EQ(load_bullet_pen_table(s, 0, 2, SURF_WOOD), 0.0f);
        EXPECT_EQ(s.reads, 1);
        // An absent file gives depth 0 without a warning, unlike a wrong header, but still uses up
        // the one attempt.
        EXPECT_EQ(log.text().find("bullet_penetration_mp"), std::string::npos);
    }
    FakeBulletServices s;
    s.file = "BULLET_PEN_TABLE\\small_wood\\3";
    EXPECT_EQ(load_bullet_pen_table(s, 0, 1, SURF_WOOD), 3.0f);
    // Changing the text after the load must have no effect, so the depth stays 3 and not 7.
    s.file = "BULLET_PEN_TABLE\\small_wood\\7";
    EXPECT_EQ(load_bullet_pen_table(s, 0, 1, SURF_WOOD), 3.0f);
    EXPECT_EQ(s.reads, 1);
    // Types outside 1 to 3 and surfaces outside 1 to 28 give 0. The table is loaded by now, with 3
    // for small wood, so a type of -1 or a surface of 1000 has to be refused before it becomes an
    // index.
    for (const auto& [type, surface] : std::vector<std::pair<std::int32_t, std::uint32_t>>{
             {-1, SURF_WOOD}, {0, SURF_WOOD}, {4, SURF_WOOD}, {1, 0}, {1, 29}, {1, 1000}}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(load_bullet_pen_table(s, 0, type, surface), 0.0f);
    }
}

TEST(BulletPenTable, ThePerkScalesTheDepth) {
    struct Case {
        std::optional<std::string> multiplier;
        std::uint32_t perks;
        float depth;
    };
    // Bit 0x20 decides: 0x1f has all the lower bits and leaves the depth at 3. Unset, empty,
    // unreadable and "0" multipliers all double it to 6, while "0.5" is taken as given and lowers
    // it to 1.5.
    for (const Case& c : {Case{"0", 0x20, 6.0f}, Case{std::nullopt, 0x20, 6.0f}, Case{"3", 0x20, 9.0f},
                          Case{"", 0x20, 6.0f}, Case{"junk", 0x20, 6.0f}, Case{"3", 0x1f, 3.0f},
                          Case{"0.5", 0xffffffff, 1.5f}}) {
        SCOPED_TRACE(c.multiplier.value_or("(none)"));
        FakeBulletServices s;
        s.file = "BULLET_PEN_TABLE\\small_wood\\3";
        if (c.multiplier) s.cvars["perk_bulletPenetrationMultiplier"] = *c.multiplier;
        s.perk_words[5] = c.perks;
        EXPECT_EQ(load_bullet_pen_table(s, 5, 1, SURF_WOOD), c.depth);
    }
}

TEST(BulletRangeDamage, BlendsBetweenTheRanges) {
    BulletWeaponCod4 w = rifle_weapon();
    w.damage = 40;
    w.min_damage = 20;
    w.max_damage_range = 100.0f;
    w.min_damage_range = 300.0f;
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float near, far, distance, multiplier;
        std::int32_t damage;
    };
    // At 200, halfway from 100 to 300, 40 blends toward 20 and gives 30, and a multiplier of 0.5
    // makes that 15. At 199 the blend is 30.1 and becomes 30. Equal ranges keep the full 40 at any
    // distance. Infinite ranges lead to NaN, which counts as 0, and a product too large for 32
    // bits stops at 2147483647.
    for (const Case& c : {Case{100, 300, 50, 1, 40}, Case{100, 300, 200, 1, 30}, Case{100, 300, 300, 1, 20},
                          Case{100, 300, 5000, 1, 20}, Case{100, 100, 5000, 1, 40}, Case{100, 100, 50, 1, 40},
                          Case{100, 300, 200, 0.5f, 15}, Case{100, 300, 199, 1, 30}, Case{-inf, inf, 10, 1, 0},
                          Case{100, 300, 50, nan, 0}, Case{100, 300, 50, 1e30f, 2147483647}}) {
        SCOPED_TRACE(c.distance);
        w.max_damage_range = c.near;
        w.min_damage_range = c.far;
        EXPECT_EQ(bullet_range_damage_cod4(w, c.distance, c.multiplier), c.damage);
    }
    // With equal damages there is nothing to blend, so even 5000 units away the damage stays 40.
    w.min_damage = 40;
    EXPECT_EQ(bullet_range_damage_cod4(w, 5000, 1), 40);
}

TEST(BulletHitLog, KeepsTheNewest4096AndCountsTheDropped) {
    FakeBulletServices s;
    LineWorld world;
    world.players = {{100, 2}};
    BulletWeaponCod4 w = rifle_weapon(0);
    // One shot more than the ring holds, so exactly one entry falls out.
    for (int shot = 0; shot < 4097; ++shot) {
        // Victims run from 1 to 60, which keeps clear of shooter 0 and lets the ends of the ring
        // be recognised. Shot 0 hit client 1 and is dropped, so the front is shot 1 with client 2;
        // the last shot, 4096, hit client 17.
        world.players[0].client = static_cast<std::uint32_t>(1 + shot % 60);
        fire_line_bullet(s, world, w);
    }
    EXPECT_EQ(s.state.hit_log.entries.size(), 4096u);
    EXPECT_EQ(s.state.hit_log.dropped, 1u);
    EXPECT_EQ(s.state.hit_log.entries.front(), (HitLogEntryCod4{0, 2, 4}));
    EXPECT_EQ(s.state.hit_log.entries.back(), (HitLogEntryCod4{0, static_cast<std::uint32_t>(1 + 4096 % 60), 4}));
}

TEST(BulletSimpleMode, RifleBulletsPassEnemiesAtHalfDamageEach) {
    struct Case {
        std::string_view name;
        bool rifle_weapon;
        std::string friendly_fire;
        std::string mate_team;
        std::vector<std::uint32_t> hit_victims;
        std::vector<std::int32_t> hit_damages;
    };
    // A rifle bullet goes on through a player at half damage, so three in a row take 40, 20 and
    // 10. A team-mate takes the hit but stops the bullet while friendly fire is off, and a pistol
    // bullet stops at the first body.
    for (const Case& c : {Case{"enemies", true, "0", "axis", {1, 2, 3}, {40, 20, 10}},
                          Case{"team-mate first", true, "0", "allies", {1}, {40}},
                          Case{"friendly fire_line_bullet on", true, "1", "allies", {1, 2, 3}, {40, 20, 10}},
                          Case{"free for all", true, "0", "free", {1, 2, 3}, {40, 20, 10}},
                          Case{"pistol", false, "0", "axis", {1}, {40}}}) {
        SCOPED_TRACE(c.name);
        FakeBulletServices s;
        s.cvars["bullet_penetrationEnabled"] = "0";
        s.cvars["scr_friendlyfire"] = c.friendly_fire;
        s.teams = {{0, "allies"}, {1, c.mate_team}, {2, "axis"}, {3, "axis"}};
        LineWorld world;
        world.players = {{100, 1}, {200, 2}, {300, 3}};
        BulletWeaponCod4 w = rifle_weapon();
        w.rifle_bullet = c.rifle_weapon;
        fire_line_bullet(s, world, w);
        EXPECT_EQ(hit_victims(s), c.hit_victims);
        EXPECT_EQ(hit_damages(s), c.hit_damages);
        EXPECT_EQ(s.impacts.size(), c.hit_victims.size());
        ASSERT_FALSE(world.rays.empty());
        // The first ray of a shot alone asks for the advance; the rays that continue after a body
        // do not.
        EXPECT_TRUE(world.rays[0].advance);
        for (std::size_t i = 1; i < world.rays.size(); ++i) EXPECT_FALSE(world.rays[i].advance);
    }
}

TEST(BulletSimpleMode, PassesShootThroughSurfacesAtMostTwelveTraces) {
    FakeBulletServices s;
    s.cvars["bullet_penetrationEnabled"] = "0";
    LineWorld world;
    world.walls = {{50, 58, SURF_WOOD, SURF_SHOOT_THROUGH_COD4}};
    world.players = {{100, 1}};
    fire_line_bullet(s, world, rifle_weapon());
    EXPECT_EQ(hit_victims(s), (std::vector<std::uint32_t>{1}));
    // The next ray starts 0.135 past the face at 50, inside the slab, where the line world no
    // longer reports that wall.
    EXPECT_EQ(world.rays[1].start[0], 50.0f + 0.135f);

    FakeBulletServices many;
    many.cvars["bullet_penetrationEnabled"] = "0";
    LineWorld grid;
    // Twenty slabs, more than a shot may pass. Each is wider than the 0.135 step, so each costs
    // one trace, and the bullet ends at the twelfth with an impact shown for each trace.
    for (int i = 0; i < 20; ++i) {
        const auto x = static_cast<float>(10 + 10 * i);
        grid.walls.push_back({x, x + 1, SURF_WOOD, SURF_SHOOT_THROUGH_COD4});
    }
    fire_line_bullet(many, grid, rifle_weapon(0));
    EXPECT_EQ(grid.rays.size(), 12u);
    EXPECT_EQ(many.impacts.size(), 12u);

    FakeBulletServices plain;
    plain.cvars["bullet_penetrationEnabled"] = "0";
    LineWorld solid;
    solid.walls = {{50, 58, SURF_WOOD, 0}};
    solid.players = {{100, 1}};
    fire_line_bullet(plain, solid, rifle_weapon());
    EXPECT_TRUE(plain.player_hits.empty());
    // A wall without the shoot-through flag ends the shot at its first trace.
    EXPECT_EQ(solid.rays.size(), 1u);
}

TEST(BulletPenetration, TheModeFollowsTheCvarAndTheWeapon) {
    struct Case {
        std::optional<std::string> enabled;
        std::int32_t type;
        bool penetrates;
    };
    // The text "0" exactly turns penetration off; "00", an empty value and an unset cvar all leave
    // it on. A weapon of penetration type 0 does not penetrate even then. The depth of 16 is
    // enough for the 8 thick wall, so the mode alone decides whether the player is hit.
    for (const Case& c : {Case{"0", 2, false}, Case{"00", 2, true}, Case{std::nullopt, 2, true},
                          Case{"1", 2, true}, Case{"", 2, true}, Case{std::nullopt, 0, false}}) {
        SCOPED_TRACE(c.enabled.value_or("(none)"));
        FakeBulletServices s;
        s.file = "BULLET_PEN_TABLE\\medium_wood\\16";
        if (c.enabled) s.cvars["bullet_penetrationEnabled"] = *c.enabled;
        LineWorld world;
        world.walls = {{50, 58, SURF_WOOD, 0}};
        world.players = {{100, 1}};
        fire_line_bullet(s, world, rifle_weapon(c.type));
        EXPECT_EQ(!s.player_hits.empty(), c.penetrates);
    }
}

TEST(BulletPenetration, AWallThinnerThanItsDepthIsPassedAtAReducedMultiplier) {
    FakeBulletServices s;
    s.file = "BULLET_PEN_TABLE\\medium_wood\\16\\medium_brick\\32\\medium_flesh\\64";
    LineWorld world;
    world.walls = {{50, 58, SURF_WOOD, 0}, {150, 158, SURF_BRICK, 0}};
    world.players = {{100, 1}, {300, 2}};
    fire_line_bullet(s, world, rifle_weapon());
    // The used shares are subtracted from one multiplier, not multiplied together: 1 - 8/16 - 1/64
    // - 8/32 = 0.234375. From 40 damage the first player takes 20, and the second takes 9.375,
    // which becomes 9.
    EXPECT_EQ(hit_victims(s), (std::vector<std::uint32_t>{1, 2}));
    // Wood: 8 of 16 leaves 0.5; the first player's 1 of 64 and the brick's
    // 8 of 32 leave 0.234375.
    EXPECT_EQ(hit_damages(s), (std::vector<std::int32_t>{20, 9}));
    for (const PlayerHitCod4& h : s.player_hits) {
        // Both players are reached through the wood, so both hits carry the penetration flag, even
        // the one with no wall between it and the last body.
        EXPECT_EQ(h.damage_flags, DAMAGE_FLAG_PENETRATION_COD4);
        EXPECT_EQ(h.means_of_death, "MOD_RIFLE_BULLET");
        EXPECT_EQ(h.direction, (math::Vec3{1, 0, 0}));
    }
    // Each exit (the wood, the first player, the brick) before the next
    // impact.
    std::vector<std::int32_t> flags;
    for (const ImpactSeen& i : s.impacts) flags.push_back(i.flag);
    EXPECT_EQ(flags, (std::vector<std::int32_t>{0, 4, 0, 4, 0, 4, 0}));
    // The forward trace falls back to the current hit's surface, the exit
    // trace to the next impact's.
    ASSERT_GE(world.rays.size(), 3u);
    // Ray 0 finds the wood, ray 1 goes on from it to the first player, and ray 2 runs back from
    // that player to find where the bullet left the wood.
    EXPECT_EQ(world.rays[1].fallback_surface, SURF_WOOD);
    EXPECT_EQ(world.rays[2].fallback_surface, 7u);
    // The backward trace ends 0.01 short of the entry face at 50, so it spans the whole thickness
    // of the wall.
    EXPECT_EQ(world.rays[2].end[0], 50.0f - 0.01f);
}

TEST(BulletPenetration, TheExitEffectNeedsTheMinimumDistance) {
    struct Case {
        std::optional<std::string> min_fx;
        float player_x;
        bool exit_effect;
    };
    // The wall's exit face is at 58, so a player at 70 stands 12 behind it and one at 100 stands
    // 42 behind. An empty value acts like an unset one: too close at 70, far enough at 100. The
    // distance governs the effect alone, and the player is hit in all cases.
    for (const Case& c : {Case{std::nullopt, 70, false}, Case{std::nullopt, 100, true}, Case{"", 70, false},
                          Case{"5", 70, true}, Case{"100", 100, false}}) {
        SCOPED_TRACE(c.player_x);
        FakeBulletServices s;
        s.file = "BULLET_PEN_TABLE\\medium_wood\\16";
        if (c.min_fx) s.cvars["bullet_penetrationMinFxDist"] = *c.min_fx;
        LineWorld world;
        world.walls = {{50, 58, SURF_WOOD, 0}};
        world.players = {{c.player_x, 1}};
        fire_line_bullet(s, world, rifle_weapon());
        bool exit = false;
        for (const ImpactSeen& i : s.impacts) exit = exit || i.flag == BULLET_EXIT_FLAG_COD4;
        EXPECT_EQ(exit, c.exit_effect);
        EXPECT_EQ(hit_victims(s), (std::vector<std::uint32_t>{1}));
    }
}

TEST(BulletPenetration, StopsAtGrazingThickAndUntabledWalls) {
    struct Case {
        std::string_view name;
        LineWall wall;
        std::string table;
    };
    // The grazing wall is 8 thick against a depth of 16, so its angle is what stops the bullet.
    // The second wall is 20 thick against 16. Brick has no entry, and a wrong header gives no
    // table, so both of those have depth 0.
    for (const Case& c : {Case{"grazing", {50, 58, SURF_WOOD, 0, 0.995f}, "BULLET_PEN_TABLE\\medium_wood\\16"},
                          Case{"thicker than its depth", {50, 70, SURF_WOOD, 0}, "BULLET_PEN_TABLE\\medium_wood\\16"},
                          Case{"no depth", {50, 58, SURF_BRICK, 0}, "BULLET_PEN_TABLE\\medium_wood\\16"},
                          Case{"no table", {50, 58, SURF_WOOD, 0}, "WRONG"}}) {
        SCOPED_TRACE(c.name);
        FakeBulletServices s;
        s.file = c.table;
        LineWorld world;
        world.walls = {c.wall};
        world.players = {{100, 1}};
        fire_line_bullet(s, world, rifle_weapon());
        EXPECT_TRUE(s.player_hits.empty());
    }
}

TEST(BulletDamage, CountsFromTheFirstStartAndSetsTheTimeOffset) {
    FakeBulletServices s;
    s.file = "BULLET_PEN_TABLE\\medium_wood\\16";
    s.time = 1000;
    LineWorld world;
    world.walls = {{50, 58, SURF_WOOD, 0}};
    world.players = {{200, 1}};
    BulletWeaponCod4 w = rifle_weapon();
    w.damage = 40;
    w.min_damage = 20;
    w.max_damage_range = 100.0f;
    w.min_damage_range = 300.0f;
    w.armor_piercing = true;
    // Had the distance been counted from the wall's exit at 58, it would be 142 and the blend
    // 35.8, which halves to 17 and not 15.
    fire_bullet_cod4(s, world.fn(), 0, 0, w, {0, 0, 0}, {1000, 0, 0}, 900, {});
    // 200 from the first start blends to 30; the wood halves it.
    EXPECT_EQ(hit_damages(s), (std::vector<std::int32_t>{15}));
    // The added 2 goes with the weapon's armor_piercing.
    EXPECT_EQ(s.player_hits[0].damage_flags, DAMAGE_FLAG_PENETRATION_COD4 | 2);
    // Level time 1000 less shot time 900. The offset holds while the player is damaged and must be
    // back at 0 afterwards, or later damage would be shifted in time as well.
    EXPECT_EQ(s.offsets_seen, (std::vector<std::int32_t>{100}));
    EXPECT_EQ(s.offset, 0);

    // Met again past another body, the attacker itself is shown, passed
    // without halving and never damaged.
    FakeBulletServices self;
    self.cvars["bullet_penetrationEnabled"] = "0";
    LineWorld mirror;
    // Client 0, the shooter, stands between the two others. Player 2 takes 20 and not 10, so
    // player 1 alone halved the damage.
    mirror.players = {{100, 1}, {150, 0}, {200, 2}};
    fire_line_bullet(self, mirror, rifle_weapon());
    EXPECT_EQ(hit_victims(self), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(hit_damages(self), (std::vector<std::int32_t>{40, 20}));
    // Three impacts but two log entries: meeting the shooter shows an effect and is not logged as
    // a hit.
    EXPECT_EQ(self.impacts.size(), 3u);
    EXPECT_EQ(self.state.hit_log.entries.size(), 2u);
}

}  // namespace
}  // namespace brov::game::cod4
