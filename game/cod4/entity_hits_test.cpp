/*
 * Checks entity and vehicle traces with thin plates whose crossing points can be worked out by
 * hand. Small builders make an entity with one body or a four-bone vehicle, and the tests then
 * move, turn, hide or filter the plates and compare fraction, normal and identity. Most plates
 * cross the segment 0.125 units before their nominal place, which is where that term in the
 * expected fractions comes from. Where a turn is involved the comparison allows a small error;
 * unturned cases expect exact floats.
 */
#include "game/cod4/entity_hits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "game/cod4/entity_hits_testing.h"
#include "game/cod4/frame_routines.h"
#include "math/x87.h"

namespace brov::game::cod4 {
namespace {

// By default the entity stands at x = 100, so a plate at local −8 is met at world x = 91.875 by a
// ray from the origin. The bone names give index 2 "j_side" and index 3 "j_back".
EntityCollisionCod4 barrel_entity(std::vector<world::CollisionPart> parts, const math::Vec3& origin = {100, 0, 0},
                             float yaw = 0.0f) {
    EntityCollisionCod4 e;
    e.origin = origin;
    e.axis = math::angles_to_entity_axis(0.0f, yaw, 0.0f);
    EntityHitBodyCod4 body;
    body.model_name = "com_barrel";
    body.second_name = "com_barrel_lid";
    body.parts = std::make_shared<const std::vector<world::CollisionPart>>(std::move(parts));
    body.bone_names = std::make_shared<const std::vector<std::string>>(
        std::vector<std::string>{"tag_origin", "j_lid", "j_side", "j_back"});
    e.bodies.push_back(body);
    return e;
}

// Covers the edges of the bit layout: bone 31 is the lowest bit of word 0 and bone 127 the lowest
// of word 3. Bones 128 and 500 stay visible with all bits set. Bone −7 is visible under
// 0x40000000, because it counts as bone 0, whose bit is 0x80000000.
TEST(EntityHitsCod4, HiddenBonesByTheirMaskBits) {
    struct Case {
        std::int32_t bone;
        std::array<std::uint32_t, 4> hidden;
        bool is_hidden;
    };
    for (const Case& c : {Case{0, {0x80000000u, 0, 0, 0}, true}, Case{1, {0x80000000u, 0, 0, 0}, false},
                          Case{1, {0x40000000u, 0, 0, 0}, true}, Case{31, {1, 0, 0, 0}, true},
                          Case{33, {0, 0x40000000u, 0, 0}, true}, Case{33, {0x40000000u, 0, 0, 0}, false},
                          Case{127, {0, 0, 0, 1}, true}, Case{128, {~0u, ~0u, ~0u, ~0u}, false},
                          Case{500, {~0u, ~0u, ~0u, ~0u}, false}, Case{-1, {0x80000000u, 0, 0, 0}, true},
                          Case{-7, {0x40000000u, 0, 0, 0}, false}}) {
        SCOPED_TRACE(c.bone);
        EXPECT_EQ(bone_hidden_cod4(c.hidden, c.bone), c.is_hidden);
    }
}

TEST(EntityHitsCod4, TheNearestVisiblePartWithItsTexts) {
    // The farther plate is listed first, so taking the first part that is hit would give the wrong
    // bone.
    const EntityCollisionCod4 e = barrel_entity({plate_part(8, 3), plate_part(-8, 2)});
    const std::optional<EntityHitCod4> hit = trace_entities_cod4(e, {0, 0, 0}, {200, 0, 0}, 1.0f, 0x2806831);
    ASSERT_TRUE(hit);
    // The plate at local x = −8: crossed at (100 − 8 − 0.125) / 200.
    EXPECT_EQ(hit->fraction, static_cast<float>((92.0 - 0.125) / 200.0));
    EXPECT_EQ(hit->normal, (math::Vec3{-1, 0, 0}));
    EXPECT_EQ(hit->contents, 0x2000u);
    EXPECT_EQ(hit->surface_flags, 0x1500000u);
    EXPECT_EQ(hit->model_name, "com_barrel");
    EXPECT_EQ(hit->second_name, "com_barrel_lid");
    EXPECT_EQ(hit->bone_name, "j_side");

    EntityCollisionCod4 hidden = e;
    // 0x20000000 is bit 29 of word 0, which hides bone 2 and leaves the plate on bone 3 to be hit.
    hidden.bodies[0].hidden = {0x20000000u, 0, 0, 0};
    const std::optional<EntityHitCod4> behind = trace_entities_cod4(hidden, {0, 0, 0}, {200, 0, 0}, 1.0f, 0x2806831);
    ASSERT_TRUE(behind);
    EXPECT_EQ(behind->bone_name, "j_back");
    EXPECT_GT(behind->fraction, hit->fraction);

    // Bone 9 lies past the four names: the hit still counts, only its bone name stays empty.
    const EntityCollisionCod4 past = barrel_entity({plate_part(-8, 9)});
    const std::optional<EntityHitCod4> unnamed = trace_entities_cod4(past, {0, 0, 0}, {200, 0, 0}, 1.0f, 0x2806831);
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->bone_name, "");

    // A limit of 0.4 ends the 200-unit segment at x = 80, short of the plate at 91.875.
    EXPECT_FALSE(trace_entities_cod4(e, {0, 0, 0}, {200, 0, 0}, 0.4f, 0x2806831));
    // The plates have contents 0x2000, which shares no bit with this mask.
    EXPECT_FALSE(trace_entities_cod4(e, {0, 0, 0}, {200, 0, 0}, 1.0f, 0x1));
    // From behind, both plates are crossed back to front.
    EXPECT_FALSE(trace_entities_cod4(e, {200, 0, 0}, {0, 0, 0}, 1.0f, 0x2806831));
}

TEST(EntityHitsCod4, ARotatedEntityFrame) {
    // Turned 90 degrees, the plate faces −y at y = −8 around (100, 0, 0).
    const EntityCollisionCod4 e = barrel_entity({plate_part(-8, 2)}, {100, 0, 0}, 90.0f);
    // This ray runs along y = 0, parallel to the turned plate, and never reaches y = −8.
    EXPECT_FALSE(trace_entities_cod4(e, {0, 0, 0}, {200, 0, 0}, 1.0f, 0x2806831));
    // From y = −100 to the plate at y = −8 is 92 units, the same distance as in the unturned case,
    // so the same fraction is expected.
    const std::optional<EntityHitCod4> hit = trace_entities_cod4(e, {100, -100, 0}, {100, 100, 0}, 1.0f, 0x2806831);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->fraction, (92.0 - 0.125) / 200.0, 1e-6);
    EXPECT_NEAR(hit->normal[0], 0.0f, 1e-6f);
    EXPECT_NEAR(hit->normal[1], -1.0f, 1e-6f);

    // A body turned inside the entity turns its parts with it.
    EntityCollisionCod4 turned = barrel_entity({plate_part(-8, 2)});
    // The sine and cosine of 45 degrees are both the root of one half, so this quaternion turns 90
    // degrees about z. The entity itself stays unturned, which leaves the body rotation as the
    // only cause of the change.
    const float h = std::sqrt(0.5f);
    turned.bodies[0].rotation = {0, 0, h, h};
    EXPECT_FALSE(trace_entities_cod4(turned, {0, 0, 0}, {200, 0, 0}, 1.0f, 0x2806831));
    const std::optional<EntityHitCod4> side = trace_entities_cod4(turned, {100, -100, 0}, {100, 100, 0}, 1.0f, 0x2806831);
    ASSERT_TRUE(side);
    EXPECT_NEAR(side->normal[1], -1.0f, 1e-6f);
}

TEST(EntityHitsCod4, TheFrameSubtractionIsExtendedExact) {
    // The fixed seed gives the same 200 samples on each run with a given library, so a failure can
    // be repeated.
    std::mt19937 random(1651);
    std::uniform_real_distribution<float> coordinate(-40000.0f, 40000.0f);
    std::uniform_real_distribution<float> angle(0.0f, 360.0f);
    for (int i = 0; i < 200; ++i) {
        EntityCollisionCod4 e;
        e.origin = {coordinate(random), coordinate(random), coordinate(random)};
        e.axis = math::angles_to_entity_axis(angle(random), angle(random), angle(random));
        const math::Vec3 p{coordinate(random), coordinate(random), coordinate(random)};
        const math::Vec3 local = entity_trace_bounds_cod4(e, p);
        for (std::size_t row = 0; row < 3; ++row) {
            // The reference sums the terms in the same x, y, z order and rounds to float once at
            // the end. That is what allows an exact comparison, given a long double of the same
            // precision as the extended type.
            long double sum = 0.0L;
            for (std::size_t k = 0; k < 3; ++k) {
                const long double d = static_cast<long double>(p[k]) - static_cast<long double>(e.origin[k]);
                sum = k == 0 ? d * e.axis[row][k] : sum + d * static_cast<long double>(e.axis[row][k]);
            }
            EXPECT_EQ(local[row], static_cast<float>(sum)) << i << " " << row;
        }
    }
}

// A line_vehicle: a root, the body, the turret on the body and the barrel on the
// turret; one plate on the turret in front of it.
std::shared_ptr<const world::Skeleton> turret_vehicle_skeleton() {
    auto s = std::make_shared<world::Skeleton>();
    // "TAG_BODY" is in capitals so that the folded name match is exercised.
    const std::array<std::string, 4> names{"tag_origin", "TAG_BODY", "tag_turret", "tag_barrel"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        world::SkeletonBone b;
        b.name = names[i];
        // Each bone hangs on the one before it, and the root gets −1 for no parent. A turn of the
        // turret therefore carries the barrel along, but not the body.
        b.parent = static_cast<std::int32_t>(i) - 1;
        b.offset = i == 3 ? math::Vec3{20, 0, 0} : math::Vec3{0, 0, 0};
        s->bones.push_back(b);
        s->name_index.emplace(names[i], i);
    }
    return s;
}

VehicleModelsCod4 vehicle_models() {
    VehicleModelsCod4 models;
    // The key's capitals differ from the "vehicle_bmp" that `line_vehicle` uses, so each vehicle
    // hit through these models also depends on the folded lookup.
    models.insert_or_assign("Vehicle_BMP", VehicleModelCod4{turret_vehicle_skeleton(), {plate_part(30, 2)}});
    models.insert_or_assign("no_parts", VehicleModelCod4{turret_vehicle_skeleton(), {}});
    return models;
}

HelicopterCod4 line_vehicle(std::uint32_t entity, float x, float turret_yaw = 0.0f,
                            std::string model = "vehicle_bmp") {
    HelicopterCod4 v;
    // The generation is the number plus 100, so the tests can tell a matching handle from one that
    // shares only the number.
    v.entity = entity::EntityHandle{entity, entity + 100};
    v.model = std::move(model);
    v.origin = {x, 0, 0};
    v.gunYaw = turret_yaw;
    return v;
}

TEST(EntityHitsCod4, TheNearerVehiclePartWinsWhateverTheNumbers) {
    const VehicleModelsCod4 models = vehicle_models();
    const VehicleLiveFnCod4 all_live = [](std::uint32_t, std::uint32_t) { return true; };
    // The two number pairs reverse the test order. With {7, 3} the far vehicle is tested first and
    // must be replaced; with {3, 7} the near one comes first and must not be.
    for (const auto& [near_number, far_number] :
         std::vector<std::pair<std::uint32_t, std::uint32_t>>{{7, 3}, {3, 7}}) {
        SCOPED_TRACE(near_number);
        const std::vector<HelicopterCod4> vehicles{line_vehicle(far_number, 500), line_vehicle(near_number, 200)};
        const std::optional<VehicleHitCod4> hit =
            resolve_hit_damage_cod4(vehicles, models, all_live, {0, 0, 0}, {1000, 0, 0}, 1.0f, {}, 0x2806831);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->entity, near_number);
        EXPECT_EQ(hit->generation, near_number + 100);
        // The near vehicle stands at 200 with its plate 30 ahead, so the crossing is at 229.875 of
        // 1000 units.
        EXPECT_EQ(hit->fraction, static_cast<float>((200.0 + 30.0 - 0.125) / 1000.0));
        EXPECT_EQ(hit->normal, (math::Vec3{-1, 0, 0}));
    }
    const std::vector<HelicopterCod4> vehicles{line_vehicle(3, 500), line_vehicle(7, 200)};
    // The pass list names entities: the near vehicle's handle passes over
    // it, another generation of its number does not.
    const std::vector<entity::EntityHandle> pass_near{{7, 107}};
    EXPECT_EQ(resolve_hit_damage_cod4(vehicles, models, all_live, {0, 0, 0}, {1000, 0, 0}, 1.0f, pass_near, 0x2806831)
                  ->entity,
              3u);
    const std::vector<entity::EntityHandle> other_generation{{7, 1}};
    EXPECT_EQ(resolve_hit_damage_cod4(vehicles, models, all_live, {0, 0, 0}, {1000, 0, 0}, 1.0f, other_generation,
                                      0x2806831)
                  ->entity,
              7u);
    // Entity 7 is reported as stale, so the trace has to go on to the farther vehicle instead of
    // ending there.
    const VehicleLiveFnCod4 near_stale = [](std::uint32_t entity, std::uint32_t) { return entity != 7; };
    EXPECT_EQ(resolve_hit_damage_cod4(vehicles, models, near_stale, {0, 0, 0}, {1000, 0, 0}, 1.0f, {}, 0x2806831)
                  ->entity,
              3u);
    // A part of contents 1 is tested only under a mask with 0x2000 or 0x80.
    VehicleModelsCod4 plain;
    plain.insert_or_assign("vehicle_bmp", VehicleModelCod4{turret_vehicle_skeleton(), {plate_part(30, 2, 16.0f, 1)}});
    struct MaskCase {
        std::uint32_t mask;
        bool hit;
    };
    // Two conditions must hold: the mask needs 0x2000 or 0x80 to test vehicles at all, and it must
    // meet the part's contents of 1. 0x2080 meets only the first. 0xFFFFDF7F has each bit except
    // those two, so it meets only the second.
    for (const MaskCase& c : {MaskCase{0x1, false}, MaskCase{0x81, true}, MaskCase{0x2001, true},
                              MaskCase{0x2080, false}, MaskCase{0xFFFFDF7F, false}}) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(resolve_hit_damage_cod4(vehicles, plain, all_live, {0, 0, 0}, {1000, 0, 0}, 1.0f, {}, c.mask)
                      .has_value(),
                  c.hit);
    }
    // The limit ends the segment at 200, where the vehicle's origin is, but the plate is only
    // crossed at 229.875.
    EXPECT_FALSE(resolve_hit_damage_cod4(vehicles, models, all_live, {0, 0, 0}, {1000, 0, 0}, 0.2f, {}, 0x2806831));
    // One model is known but has no parts, the other is not in the map; both are passed over
    // without an error.
    const std::vector<HelicopterCod4> bare{line_vehicle(3, 200, 0.0f, "no_parts"), line_vehicle(4, 200, 0.0f, "unknown")};
    EXPECT_FALSE(resolve_hit_damage_cod4(bare, models, all_live, {0, 0, 0}, {1000, 0, 0}, 1.0f, {}, 0x2806831));
}

TEST(EntityHitsCod4, APartOnTheTurretFollowsItsYaw) {
    const VehicleModelsCod4 models = vehicle_models();
    const VehicleLiveFnCod4 all_live = [](std::uint32_t, std::uint32_t) { return true; };
    const std::vector<HelicopterCod4> turned{line_vehicle(5, 0, 90.0f)};
    // At yaw 90 the plate has swung from x = 30 to y = 30, so a ray along the x axis no longer
    // meets it.
    EXPECT_FALSE(resolve_hit_damage_cod4(turned, models, all_live, {-100, 0, 0}, {100, 0, 0}, 1.0f, {}, 0x2806831));
    const std::optional<VehicleHitCod4> hit =
        resolve_hit_damage_cod4(turned, models, all_live, {0, -100, 0}, {0, 100, 0}, 1.0f, {}, 0x2806831);
    ASSERT_TRUE(hit);
    // From y = −100 to y = 30 is 130 units, less the 0.125.
    EXPECT_NEAR(hit->fraction, (130.0 - 0.125) / 200.0, 1e-6);
    EXPECT_NEAR(hit->normal[1], -1.0f, 1e-6f);

    const std::vector<world::BoneWorld> bones = damage_tag_positions_cod4(*turret_vehicle_skeleton(), 90.0f, 0.0f);
    ASSERT_EQ(bones.size(), 4u);
    // The barrel hangs 20 units in front of the turned turret.
    EXPECT_NEAR(bones[3].t[0], 0.0f, 1e-5f);
    EXPECT_NEAR(bones[3].t[1], 20.0f, 1e-5f);
}

TEST(EntityHitsCod4, APartOnTheBarrelLiesWhereTheRestModelPutsIt) {
    // The plate hangs on the barrel, which rests 20 units ahead of the turret;
    // the plate itself stands 30 units ahead of the model's origin, in model
    // space at rest, not 30 units ahead of the barrel.
    VehicleModelsCod4 models;
    models.insert_or_assign("vehicle_bmp", VehicleModelCod4{turret_vehicle_skeleton(), {plate_part(30, 3)}});
    const VehicleLiveFnCod4 all_live = [](std::uint32_t, std::uint32_t) { return true; };
    struct Case {
        float yaw;
        math::Vec3 start;
        math::Vec3 end;
        math::Vec3 normal;
    };
    // Both cases expect 129.875 of 200 units. Were the plate measured from the barrel, it would
    // stand at 20 + 30 = 50 and the unturned case would give 149.875 instead.
    for (const Case& c : {Case{0.0f, {-100, 0, 0}, {100, 0, 0}, {-1, 0, 0}},
                          Case{90.0f, {0, -100, 0}, {0, 100, 0}, {0, -1, 0}}}) {
        SCOPED_TRACE(c.yaw);
        const std::vector<HelicopterCod4> vehicles{line_vehicle(5, 0, c.yaw)};
        const std::optional<VehicleHitCod4> hit =
            resolve_hit_damage_cod4(vehicles, models, all_live, c.start, c.end, 1.0f, {}, 0x2806831);
        ASSERT_TRUE(hit);
        EXPECT_NEAR(hit->fraction, (130.0 - 0.125) / 200.0, 1e-6);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(hit->normal[i], c.normal[i], 1e-6f) << i;
    }
}

TEST(EntityHitsCod4, APartOnATurretRolledAtRestTurnsInTheModelsFrame) {
    // The turret bone rests rolled 90 degrees about x; the pose puts it at
    // (0, yaw, 0). The plate 30 units ahead, at rest, lies on the roll axis,
    // so posed at yaw 90 it stands 30 units to the left, facing -y.
    auto skeleton = std::make_shared<world::Skeleton>(*turret_vehicle_skeleton());
    // The skeleton was copied first, since the shared one is const; index 2 is the turret. With a
    // rest rotation that is not zero, a delta taken in the bone's own frame would differ from one
    // taken in the model's frame.
    skeleton->bones[2].rotation = angles_to_quat({0, 0, 90});
    VehicleModelsCod4 models;
    models.insert_or_assign("vehicle_bmp", VehicleModelCod4{skeleton, {plate_part(30, 2)}});
    const VehicleLiveFnCod4 all_live = [](std::uint32_t, std::uint32_t) { return true; };
    const std::vector<HelicopterCod4> turned{line_vehicle(5, 0, 90.0f)};
    const std::optional<VehicleHitCod4> hit =
        resolve_hit_damage_cod4(turned, models, all_live, {0, -100, 0}, {0, 100, 0}, 1.0f, {}, 0x2806831);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->fraction, (130.0 - 0.125) / 200.0, 1e-5);
    EXPECT_NEAR(hit->normal[1], -1.0f, 1e-5f);
}

TEST(EntityHitsCod4, OnlyTheBonesThePoseMovedCarryADelta) {
    const std::shared_ptr<const world::Skeleton> skeleton = turret_vehicle_skeleton();
    // With both angles zero the pose equals the rest pose of this skeleton, whose bones have no
    // rotation set.
    const std::vector<BoneDelta> rest = vehicle_bone_deltas_cod4(*skeleton, 0.0f, 0.0f);
    ASSERT_EQ(rest.size(), 4u);
    for (const BoneDelta& d : rest) EXPECT_FALSE(d.changed);
    const std::vector<BoneDelta> turned = vehicle_bone_deltas_cod4(*skeleton, 90.0f, 0.0f);
    ASSERT_EQ(turned.size(), 4u);
    EXPECT_FALSE(turned[0].changed);
    EXPECT_FALSE(turned[1].changed);
    // The turret turns in place and the barrel is carried with it, while the root and body above
    // them in the chain stay unchanged.
    EXPECT_TRUE(turned[2].changed);
    ASSERT_TRUE(turned[3].changed);
    // The barrel's delta turns about the turret's pivot: its rest place maps
    // onto its posed place.
    const math::Vec3 turned_rest = math::rotate_by_quat(turned[3].rotation, {20, 0, 0});
    const math::Vec3 carried{turned_rest[0] + turned[3].translation[0], turned_rest[1] + turned[3].translation[1],
                             turned_rest[2] + turned[3].translation[2]};
    EXPECT_NEAR(carried[0], 0.0f, 1e-5f);
    EXPECT_NEAR(carried[1], 20.0f, 1e-5f);
    EXPECT_NEAR(carried[2], 0.0f, 1e-5f);
}

}  // namespace
}  // namespace brov::game::cod4
