// CoD4 bullets: a ray through three 8-unit walls with penetration against
// the same ray in the simple mode ("penetration/simple", the ratio of their
// times in one run), each segment answered by a small line world so that the
// figure is the ray's own work; the same two rays through a clip-map room of
// that shape against the CoD2 bullet trace of the same segment in the same
// room without the CoD4 mesh ("room_penetration/simple" and
// "room_penetration/cod2"); and the players' hit test with 63 players inside
// the segment's coarse boxes against the same test with none
// ("players/none").
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "game/cod2/bullet_trace.h"
#include "game/cod2/combat_testing.h"
#include "game/cod4/anim.h"
#include "game/cod4/bullet.h"
#include "game/cod4/hit_boxes.h"
#include "game/cod4/pmove_wire.h"
#include "game/combat/combat_tables.h"
#include "tools/fixtures/clipmap_fixture.h"
#include "world/collision/world.h"

namespace {

using namespace brov;
namespace cod4 = game::cod4;

// Walls from x0 to x1 along +x, entered from outside; a trace starting
// inside one reports that it started solid.
struct BenchWalls {
    // Each pair holds the lower x first, since the trace takes the first value as the face met
    // going +x and the second as the face met going -x. The order of the pairs does not matter.
    std::vector<std::pair<float, float>> walls;

    // Works on x alone and keeps the nearest face entered within the ray's length, or gives
    // nothing. From x 0 to 1000 the wall 100..108 answers with fraction 0.1 and normal -1; from
    // 1000 back to 0 the wall 300..308 answers at its face 308, with fraction 0.692 and normal 1.
    std::optional<cod4::BulletImpactCod4> trace(const cod4::BulletRayCod4& ray) const {
        const float sx = ray.start[0];
        const float ex = ray.end[0];
        const float length = ex - sx;
        const float sign = length < 0.0f ? -1.0f : 1.0f;
        std::optional<cod4::BulletImpactCod4> best;
        bool inside = false;
        for (const auto& [x0, x1] : walls) {
            // Both tests are strict, so a start exactly on a face counts as outside. From 108
            // going -x the ray enters that wall at once with fraction 0; from 108 going +x the
            // face at 100 lies behind it and is skipped below.
            if (sx > x0 && sx < x1) {
                inside = true;
                continue;
            }
            const float face = sign > 0.0f ? x0 : x1;
            const float along = (face - sx) * sign;
            if (along < 0.0f || along > std::fabs(length)) continue;
            const float fraction = (face - sx) / length;
            if (best && !(fraction < best->fraction)) continue;
            cod4::BulletImpactCod4 hit;
            hit.fraction = fraction;
            // y and z are copied from the start, so the position is exact only for a ray parallel
            // to x, as the one fired in BM_Cod4BulletPenetration is.
            hit.position = {face, ray.start[1], ray.start[2]};
            hit.normal = {-sign, 0, 0};
            hit.surface_type = 21;
            // The surface type sits in the flags from bit 20 up, the same packing that room_trace
            // takes apart, so both kinds of trace describe a surface alike.
            hit.surface_flags = 21u << 20;
            best = hit;
        }
        // The flag travels on the next wall's hit. A start inside a wall with no other face ahead
        // therefore returns nothing rather than a solid start.
        if (best && inside) best->start_solid = true;
        return best;
    }
};

// Answers the bullet code from memory with fixed values and drops every impact and damage call, so
// the time measured holds no file reading and no game reaction to a hit.
class BenchBulletServices final : public cod4::BulletServicesCod4 {
public:
    cod4::BulletStateCod4 state;
    std::optional<std::string> enabled;
    cod4::BulletStateCod4& bullet_state() override { return state; }
    // An empty `enabled` reads as a cvar that is not set; PenetrationPair sets it to "0" for the
    // simple mode. Every other name is reported as not set.
    std::optional<std::string> cvar(std::string_view name) override {
        if (name == "bullet_penetrationEnabled") return enabled;
        return std::nullopt;
    }
    std::uint32_t perks(std::uint32_t) override { return 0; }
    std::optional<std::string> session_team(std::uint32_t) override { return std::nullopt; }
    std::int32_t level_time() override { return 1000; }
    // Whatever path is asked for, the answer is the same table with one entry, 40 for medium_wood.
    std::optional<std::string> read_file(std::string_view) override {
        return std::string("BULLET_PEN_TABLE\\medium_wood\\40");
    }
    void impact(std::uint32_t, const cod4::BulletWeaponCod4&, const cod4::BulletImpactCod4&, std::int32_t,
                std::int32_t) override {}
    void damage_entity(const cod4::BulletImpactCod4&, std::uint32_t, std::int32_t, std::int32_t, std::string_view,
                       const math::Vec3&) override {}
    void set_damage_time_offset(std::int32_t) override {}
    void damage_player(const cod4::PlayerHitCod4&) override {}
};

// One ray of a penetrating rifle with penetration, then in the simple mode,
// adding each one's seconds to its total.
struct PenetrationPair {
    // Each mode has services of its own, so the bullet state that one ray changes is never seen by
    // the other.
    BenchBulletServices penetrating;
    BenchBulletServices simple;
    cod4::BulletWeaponCod4 weapon;
    double penetrating_total = 0.0;
    double simple_total = 0.0;

    // The cvar is the one setting that differs between the modes. The weapon is shared, so the
    // ratio compares the same shot handled in two ways.
    PenetrationPair() {
        simple.enabled = "0";
        weapon.damage = 40;
        weapon.min_damage = 40;
        weapon.rifle_bullet = true;
        weapon.penetrate_type = 2;
    }
    // The middle time stamp ends the first span and starts the second, so the two totals cover
    // equal numbers of rays with no gap between them. Both calls must keep identical arguments, or
    // the ratio would no longer measure the mode alone.
    void fire(const cod4::BulletTraceFnCod4& trace, const math::Vec3& start, const math::Vec3& end) {
        const auto t0 = std::chrono::steady_clock::now();
        cod4::fire_bullet_cod4(penetrating, trace, 0, 0, weapon, start, end, 900, {});
        const auto t1 = std::chrono::steady_clock::now();
        cod4::fire_bullet_cod4(simple, trace, 0, 0, weapon, start, end, 900, {});
        const auto t2 = std::chrono::steady_clock::now();
        penetrating_total += std::chrono::duration<double>(t1 - t0).count();
        simple_total += std::chrono::duration<double>(t2 - t1).count();
    }
    // Gives 0 rather than dividing by zero when no time has been added yet.
    double ratio() const { return simple_total > 0.0 ? penetrating_total / simple_total : 0.0; }
};

void BM_Cod4BulletPenetration(benchmark::State& state) {
    BenchWalls walls;
    walls.walls = {{100, 108}, {200, 208}, {300, 308}};
    // The walls are captured by reference, so they must outlive every ray fired through this
    // function.
    const cod4::BulletTraceFnCod4 trace = [&](const cod4::BulletRayCod4& ray) { return walls.trace(ray); };
    PenetrationPair rays;
    // The ray runs along x through all three walls, with entry faces at fractions 0.1, 0.2 and 0.3
    // and 24 units of wall in total.
    for (auto _ : state) rays.fire(trace, {0, 0, 40}, {1000, 0, 40});
    state.counters["penetration/simple"] = rays.ratio();
    state.counters["rays_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cod4BulletPenetration);

// A room 0..512 on x, -64..64 on y and 0..128 on z with wooden walls 8
// units thick at x 100, 200 and 300; with `cod4_mesh` a one-triangle mesh
// makes it trace as CoD4's.
std::shared_ptr<const world::SharedClipMap> three_wall_room(bool cod4_mesh) {
    tools::ClipMapBuilder b;
    const std::uint16_t shell = b.material(0, 1);
    // The type is shifted to bit 20, where room_trace reads it back from the hit's flags.
    const std::uint16_t wood = b.material(tools::SURFACE_TYPE_WOOD << 20, 1);
    // The floor fills z -16..0 and the ceiling 128..144, which leaves the height 0..128 open. The
    // sides have no brushes, so a segment has to stay within the room's x and y range.
    b.box_brush({0, -64, -16}, {512, 64, 0}, 1, shell);
    b.box_brush({0, -64, 128}, {512, 64, 144}, 1, shell);
    for (const float x : {100.0f, 200.0f, 300.0f}) b.box_brush({x, -64, 0}, {x + 8, 64, 128}, 1, wood);
    if (cod4_mesh) tools::add_tiny_cod4_mesh(b);
    // The grid bounds reach 16 units past the brushes on x and y and end level with them on z.
    return std::make_shared<const world::SharedClipMap>(b.finish_grid(2, 2, {-16, -80, -16}, {528, 80, 144}));
}

// A segment through the clip map as the bullet reads it.
std::optional<cod4::BulletImpactCod4> room_trace(const world::SharedClipMap& room, const cod4::BulletRayCod4& ray) {
    // Zero mins and maxs make the box trace a line.
    const world::ClipTraceResult r = room.clipmap_trace_box(ray.start, ray.end, {0, 0, 0}, {0, 0, 0}, 0x2806831);
    // A trace that starts in solid is kept even when its fraction is 1, because the caller needs
    // the solid flags; only a clear run to the end counts as no hit.
    if (!(r.fraction < 1.0f) && r.startsolid == 0) return std::nullopt;
    cod4::BulletImpactCod4 hit;
    hit.fraction = r.fraction;
    // The hit point is found from the fraction: from x 20 to 500, a fraction of 1/6 gives 20 + 80
    // = 100, the first wall's face.
    for (std::size_t c = 0; c < 3; ++c) hit.position[c] = ray.start[c] + r.fraction * (ray.end[c] - ray.start[c]);
    hit.normal = r.normal;
    hit.surface_flags = r.surface_flags;
    hit.surface_type = (r.surface_flags >> 20) & 0x1F;
    hit.start_solid = r.startsolid != 0;
    hit.all_solid = r.allsolid != 0;
    return hit;
}

void BM_Cod4BulletRoom(benchmark::State& state) {
    const std::shared_ptr<const world::SharedClipMap> room = three_wall_room(true);
    const cod4::BulletTraceFnCod4 trace = [&](const cod4::BulletRayCod4& ray) { return room_trace(*room, ray); };
    world::CollisionWorld cod2_world;
    cod2_world.attach_clip_world(three_wall_room(false));
    game::cod2::testing::FakeCombatHost cod2_host;
    // The host keeps a plain pointer, so the world is declared before it and lives longer.
    cod2_host.world = &cod2_world;
    const game::cod2::AntilagOrigins none;
    // The segment starts 80 units before the first wall and ends 12 short of the room's end at
    // 512, so the three walls are all that stands in its way.
    const math::Vec3 start{20, 0, 40};
    const math::Vec3 end{500, 0, 40};
    PenetrationPair rays;
    double cod2_total = 0.0;
    for (auto _ : state) {
        rays.fire(trace, start, end);
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(game::cod2::cod2_bullet_trace(cod2_host, start, end, 1, 0,
                                                               game::cod2::MASK_SHOT_COD2,
                                                               game::combat::rifle_hit_priority(), none));
        const auto t3 = std::chrono::steady_clock::now();
        cod2_total += std::chrono::duration<double>(t3 - t2).count();
        // Emptied after the last time stamp, so the clearing is not counted and the lists do not
        // grow from one iteration to the next.
        cod2_host.lines.clear();
        cod2_host.passes.clear();
    }
    state.counters["room_penetration/simple"] = rays.ratio();
    // Only the penetrating ray's seconds go into this ratio; the simple ray is left out.
    state.counters["room_penetration/cod2"] = cod2_total > 0.0 ? rays.penetrating_total / cod2_total : 0.0;
    state.counters["rays_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cod4BulletRoom);

// A standing body of 20 boxes, posed in its bind pose.
std::shared_ptr<const world::Skeleton> bench_body() {
    auto s = std::make_shared<world::Skeleton>();
    for (int n = 0; n < 20; ++n) {
        world::SkeletonBone bone;
        bone.parent = n == 0 ? -1 : 0;
        bone.mins = {-3, -3, static_cast<float>(4 * n) - 3};
        bone.maxs = {3, 3, static_cast<float>(4 * n) + 3};
        // Locations run 1..17 and then start again, so bone 17 has location 1 and bone 19 has 3; 0
        // is never given.
        bone.hit_location = static_cast<std::uint8_t>(1 + n % 17);
        s->bones.push_back(bone);
    }
    return s;
}

// Serves one shared body and fixed poses for whichever client or model is asked for. The animation
// steps do nothing, so the players' cost here is that of the hit test and not of playing
// animations.
class BenchHitBoxHost final : public cod4::HitBoxHostCod4 {
public:
    cod4::HitPosesCod4 poses;
    std::map<std::uint32_t, brov::cod4::PlayerStateSlots> players;
    std::shared_ptr<const world::Skeleton> body = bench_body();
    // One entry for each bone of bench_body; the two counts must be changed together. posed_bones
    // returns a copy of it at each call.
    std::vector<world::BoneWorld> bind = std::vector<world::BoneWorld>(20);

    cod4::HitPosesCod4& hit_poses() override { return poses; }
    std::int32_t level_time() override { return 1000; }
    std::int32_t previous_level_time() override { return 950; }
    std::uint32_t client_count() override { return 64; }
    const brov::cod4::PlayerStateSlots* player_state(std::uint32_t client) override {
        // A client without an entry has no state. This is how the host with an empty map stands
        // for a server with no players.
        const auto found = players.find(client);
        return found == players.end() ? nullptr : &found->second;
    }
    bool playing(std::uint32_t) override { return true; }
    std::optional<std::string> entity_model(std::uint32_t) override { return std::string("body"); }
    std::optional<cod4::CollisionHitCod4> walkable_world_trace(const math::Vec3&, const math::Vec3&,
                                                              std::uint32_t) override {
        return cod4::CollisionHitCod4{};
    }
    std::optional<cod4::CollisionHitCod4> world_trace(const math::Vec3&, const math::Vec3&, std::uint32_t) override {
        return cod4::CollisionHitCod4{};
    }
    std::optional<cod4::CollisionHitCod4> static_model_trace(const math::Vec3&, const math::Vec3&,
                                                            std::uint32_t) override {
        return std::nullopt;
    }
    Result<std::shared_ptr<const cod4::PlayerAnimSetCod4>> load_player_anims() override {
        return std::shared_ptr<const cod4::PlayerAnimSetCod4>(std::make_shared<cod4::PlayerAnimSetCod4>());
    }
    Result<std::shared_ptr<const world::Skeleton>> build_hitbox_model(std::string_view) override { return body; }
    bool has_anim_tree() override { return false; }
    void advance_anim_clock(std::uint32_t, std::int32_t, std::int32_t, float) override {}
    void advance_pose(std::uint32_t, const cod4::HitPoseInputsCod4&, cod4::HitPoseRecordCod4&) override {}
    std::vector<world::BoneWorld> posed_bones(std::uint32_t, const world::Skeleton&, const math::Vec3&) override {
        return bind;
    }
};

void BM_Cod4PlayerHitTests(benchmark::State& state) {
    BenchHitBoxHost with;
    BenchHitBoxHost without;
    // Client 0 is left without a state, which gives the 63 players of the figure.
    for (std::uint32_t c = 1; c < 64; ++c) {
        // Beside the line, inside its coarse boxes, never struck: every
        // player is posed and traced in full.
        brov::cod4::PlayerStateSlots& ps = with.players[c];
        ps[cod4::ps_slot_cod4("otherFlags")] = 4;
        // Players stand 50 units apart from x -1550 to 1550, all between the segment's ends at
        // -2000 and 2000.
        cod4::set_slot_float(ps, cod4::ps_slot_cod4("origin[0]"), -1600.0f + 50.0f * static_cast<float>(c));
        // The boxes reach only 3 units to each side of the body, far short of the line at y 0.
        cod4::set_slot_float(ps, cod4::ps_slot_cod4("origin[1]"), 40.0f);
    }
    const math::Vec3 start{-2000, 0, 40};
    const math::Vec3 end{2000, 0, 40};
    double with_total = 0.0;
    double without_total = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(cod4::trace_players_for_shot_cod4(with, start, end, 0,
                                                                   game::combat::rifle_hit_priority(), {}, 0x2806831));
        const auto t1 = std::chrono::steady_clock::now();
        // The arguments match the first call exactly; the hosts differ only in their player maps.
        benchmark::DoNotOptimize(cod4::trace_players_for_shot_cod4(without, start, end, 0,
                                                                   game::combat::rifle_hit_priority(), {}, 0x2806831));
        const auto t2 = std::chrono::steady_clock::now();
        with_total += std::chrono::duration<double>(t1 - t0).count();
        without_total += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["players/none"] = without_total > 0.0 ? with_total / without_total : 0.0;
    state.counters["tests_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Cod4PlayerHitTests);

}  // namespace
