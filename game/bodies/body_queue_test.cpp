/*
 * These tests drive the body ring through its free functions, with hand-built player states in and
 * single netfield words out. Most of them clone into a local queue and then run the refresh or the
 * flag clearing at chosen times. A null world leaves a body where it was cloned, so only the
 * settling test needs collision. The last two tests use a level fixture instead, where a script
 * read and an entity free have to reach the level's own queue.
 */
#include "game/bodies/body_queue.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <memory>
#include <string>

#include "game/host/level_state_testing.h"
#include "game/host/world_record_hooks.h"
#include "game/rules_profile.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"
#include "world/collision/clip_world_testing.h"

namespace brov::game::bodies {
namespace {

using wire::NetfieldValues;
using wire::WireProtocol;

const WireProtocol& p1() { return *wire::wire_protocol_for(1); }
const WireProtocol& p118() { return *wire::wire_protocol_for(118); }

// A field name the table lacks reads as 0xDEADBEEF, so a misspelt name fails a comparison with a
// number instead of passing as zero.
std::uint32_t word(const NetfieldValues& v, const WireProtocol& p, std::string_view name) {
    return wire::state_field(v, p.entity, name).value_or(0xDEADBEEF);
}
float f32(const NetfieldValues& v, const WireProtocol& p, std::string_view name) {
    return std::bit_cast<float>(word(v, p, name));
}
// `number` must be an entity number whose slot holds a body, since the optional is dereferenced
// unchecked. The reference looks into the queue's own record, so a test that compares before and
// after has to take a copy first.
const NetfieldValues& body(const BodyQueue& q, std::uint32_t number) {
    return q.records.at(number - FIRST_BODY_NUMBER)->state.values;
}

// A player standing at `origin` with animations, flags and motion of its own.
NetfieldValues player(const WireProtocol& p, const math::Vec3& origin, std::uint32_t legs = 7) {
    NetfieldValues v = wire::new_entity_values(p);
    const net::NetFieldTable t = p.entity;
    wire::set_state_field(v, t, "eType", 1);
    wire::set_state_field(v, t, "clientNum", 3);
    wire::set_state_field(v, t, "legsAnim", legs);
    wire::set_state_field(v, t, "torsoAnim", legs + 1);
    // 0xA09 is bits 0x800, 0x200, 0x8 and 0x1. A clone drops 0x200 and 0x1, always sets 0x800, and
    // takes 0x8 from the slot's toggle, so 0x40 is the bit that shows the player's own flags
    // coming through.
    wire::set_state_field(v, t, "eFlags", 0xA09 | 0x40);
    // The ground entity, trajectory type and speed are non-zero on purpose: settling must
    // overwrite them, and a reset of a value that was already zero would prove nothing.
    wire::set_state_field(v, t, "groundEntityNum", 12);
    wire::set_state_field(v, t, "pos.trType", 2);
    wire::set_state_f32(v, t, "pos.trDelta[0]", 40.0f);
    wire::set_state_f32(v, t, "apos.trBase[1]", 90.0f);
    for (int i = 0; i < 3; ++i)
        wire::set_state_f32(v, t, std::string("pos.trBase[") + std::to_string(i) + "]", origin[static_cast<std::size_t>(i)]);
    return v;
}

world::CollisionWorld room() { return world::build_collision_world(tools::scene_box_room().record, {}); }

// Outside the room nothing of the map is hit; the clip map answers a floor
// 40 units below a body at z 40.
world::CollisionWorld scripted_floor() {
    world::CollisionWorld world = room();
    auto clip = std::make_shared<world::testing::ScriptedClipWorld>();
    // The fraction counts along the 128-unit settling trace: 40 / 128 is 0.3125 of the way, a fall
    // of 40 units, which takes a body from z 40 to z 0.
    clip->answer.fraction = 40.0f / 128.0f;
    world.attach_clip_world(clip);
    return world;
}

TEST(BodyQueue, SlotsGoRoundTheRingAndFlipTheirToggle) {
    BodyQueue q;
    const NetfieldValues pl = player(p1(), {0, 0, 40});
    EXPECT_EQ(clone_body_state_cod1(q, pl, 3, 100, nullptr, p1()), 64u);
    // The slot's toggle starts at 0 and is flipped before it goes into the state, so the first
    // body in a slot carries 0x8.
    EXPECT_EQ(word(body(q, 64), p1(), "eFlags"), 0x40u | 0x8u | 0x800u);
    EXPECT_EQ(word(body(q, 64), p1(), "eType"), 2u);
    EXPECT_EQ(word(body(q, 64), p1(), "legsAnim"), 7u);
    for (std::uint32_t i = 1; i < 8; ++i) EXPECT_EQ(clone_body_state_cod1(q, pl, 3, 100, nullptr, p1()), 64u + i);
    // The ninth clone finds the counter at 8, and 8 modulo 8 is slot 0 again.
    EXPECT_EQ(clone_body_state_cod1(q, pl, 3, 100, nullptr, p1()), 64u);
    // The toggle is back at 0 here. The player's flags still hold 0x8, so this also shows that the
    // bit is cleared and not just left unset.
    EXPECT_EQ(word(body(q, 64), p1(), "eFlags"), 0x40u | 0x800u);
    // The counter itself does not wrap; only the slot number taken from it does.
    EXPECT_EQ(q.counter, 9u);
}

TEST(BodyQueue, SettlingPutsTheBodyAtRestOnTheFloor) {
    const world::CollisionWorld world = room();
    const world::CollisionWorld floor = scripted_floor();
    struct Case {
        const char* name;
        math::Vec3 origin;
        const world::CollisionWorld* world;
        float z;
        // The x word: a settled body's negative zero goes out positive.
        std::uint32_t x;
    };
    // A negative zero in x tells whether the position was written: it turns into plain zero only
    // where a floor was found, and keeps its sign bit where the position stays. The y of 1000 puts
    // the first body outside the room, so only the scripted clip map can answer its trace. That
    // body comes to rest at 0.25, a quarter unit above the floor.
    const Case cases[] = {
        {"on a floor at z 0", {-0.0f, 1000, 40}, &floor, 0.25f, 0},
        {"over empty space", {-0.0f, 0, 200}, &world, 200.0f, 0x80000000u},
        {"inside solid", {0, 0, -8}, &world, -8.0f, 0},
        {"without a world", {-0.0f, 0, 40}, nullptr, 40.0f, 0x80000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BodyQueue q;
        const std::uint32_t n = clone_body_state_cod1(q, player(p1(), c.origin), 3, 500, c.world, p1());
        const NetfieldValues& b = body(q, n);
        EXPECT_EQ(f32(b, p1(), "pos.trBase[2]"), c.z);
        EXPECT_EQ(word(b, p1(), "pos.trBase[0]"), c.x);
        // The resting fields are expected in all four cases, so they do not depend on a floor
        // being found. The yaw is the part of the pose that must survive.
        EXPECT_EQ(word(b, p1(), "groundEntityNum"), 1022u);
        EXPECT_EQ(word(b, p1(), "pos.trType"), 0u);
        EXPECT_EQ(word(b, p1(), "pos.trTime"), 0u);
        EXPECT_EQ(word(b, p1(), "pos.trDelta[0]"), 0u);
        EXPECT_EQ(f32(b, p1(), "apos.trBase[1]"), 90.0f);
    }
}

TEST(BodyQueue, Cod1BodiesLoseTheirNewBodyBitAfter250Ms) {
    BodyQueue q;
    const std::uint32_t n = clone_body_state_cod1(q, player(p1(), {0, 0, 40}), 3, 1000, nullptr, p1());
    // Made at 1000, the body is 249 ms old here and 250 ms at the next call, so the delay is
    // inclusive.
    update_body_flags(q, n, 1249, p1());
    EXPECT_NE(word(body(q, n), p1(), "eFlags") & 0x800u, 0u);
    update_body_flags(q, n, 1250, p1());
    EXPECT_EQ(word(body(q, n), p1(), "eFlags") & 0x800u, 0u);
    // Only the masked bit may go; losing the toggle as well would change what marks the body as
    // new to the clients.
    EXPECT_NE(word(body(q, n), p1(), "eFlags") & 0x8u, 0u);
    update_body_flags(q, n, 5000, p1());
    EXPECT_EQ(word(body(q, n), p1(), "eFlags"), 0x40u | 0x8u);
    // Numbers outside the ring and empty slots are left alone.
    update_body_flags(q, 72, 5000, p1());
    update_body_flags(q, 65, 5000, p1());
}

TEST(BodyQueue, Cod2ClonesCarryTheToggleInBitTwoAndClearTheirMaskAfterTheDelay) {
    BodyQueue q;
    NetfieldValues v = player(p118(), {0, 0, 40});
    // Bit 0x2 is already set in the caller's values, so the first clone, whose toggle is 1, leaves
    // the word as it is. The ninth shows the bit being cleared.
    wire::set_state_field(v, p118().entity, "eFlags", 0x80000 | 0x2 | 0x1);
    const std::uint32_t n = clone_body_state(q, v, 2000, nullptr, p118(), FlagClearOption{0x80000, 500});
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(word(body(q, n), p118(), "eFlags"), 0x80000u | 0x2u | 0x1u);
    EXPECT_EQ(word(body(q, n), p118(), "groundEntityNum"), 1022u);
    update_body_flags(q, n, 2499, p118());
    EXPECT_EQ(word(body(q, n), p118(), "eFlags"), 0x80003u);
    update_body_flags(q, n, 2500, p118());
    EXPECT_EQ(word(body(q, n), p118(), "eFlags"), 0x3u);

    // One clone was made above, so these eight fill 65 to 71 and then take 64 again.
    for (int i = 0; i < 8; ++i) clone_body_state(q, v, 2000, nullptr, p118(), std::nullopt);
    EXPECT_EQ(word(body(q, 64), p118(), "eFlags") & 0x2u, 0u);
    update_body_flags(q, 64, 9000, p118());
    // The reused slot was given no clearing option, and its 0x80000 outlasts 9000 ms. The first
    // body's mask and delay must therefore not survive in the record.
    EXPECT_EQ(word(body(q, 64), p118(), "eFlags"), 0x80001u);
}

// `asked` counts calls whether or not a state is found, which tells a request that was used up
// from one that is still pending.
struct FakeClients : BodyClients {
    std::map<std::uint32_t, NetfieldValues> states;
    int asked = 0;
    std::optional<NetfieldValues> player_entity_state(std::uint32_t client) override {
        ++asked;
        auto it = states.find(client);
        if (it == states.end()) return std::nullopt;
        return it->second;
    }
};

TEST(BodyQueue, TheRefreshTakesThePlayersLookButKeepsWhereTheBodyLies) {
    BodyQueue q;
    const std::uint32_t n = clone_body_state_cod1(q, player(p1(), {0, 0, 40}), 3, 100, nullptr, p1());
    // This has to be a copy, because the refresh rewrites the record that `body` refers to.
    const NetfieldValues cloned = body(q, n);

    FakeClients clients;
    NetfieldValues later = player(p1(), {300, 300, 300}, 20);
    wire::set_state_field(later, p1().entity, "eFlags", 0x4);
    wire::set_state_f32(later, p1().entity, "apos.trBase[1]", 180.0f);
    clients.states[3] = later;
    body_entity_state(q, clients, p1(), nullptr);
    const NetfieldValues& refreshed = body(q, n);
    EXPECT_EQ(word(refreshed, p1(), "legsAnim"), 20u);
    EXPECT_EQ(word(refreshed, p1(), "torsoAnim"), 21u);
    // 0x4 comes from the later state. The toggle is still 1, so a refresh must not flip it again:
    // it is the same body, not a new one.
    EXPECT_EQ(word(refreshed, p1(), "eFlags"), 0x4u | 0x8u | 0x800u);
    for (std::string_view name : {"pos.trType", "pos.trTime", "pos.trBase[0]", "pos.trBase[1]", "pos.trBase[2]",
                                  "pos.trDelta[0]", "pos.trDelta[1]", "pos.trDelta[2]", "apos.trBase[0]",
                                  "apos.trBase[1]", "apos.trBase[2]", "groundEntityNum", "apos.trType",
                                  "apos.trTime"}) {
        EXPECT_EQ(word(refreshed, p1(), name), word(cloned, p1(), name)) << name;
    }
    // The request lives for one frame.
    body_entity_state(q, clients, p1(), nullptr);
    EXPECT_EQ(clients.asked, 1);
}

TEST(BodyQueue, AClientGoneByTheRefreshLeavesTheClonedState) {
    BodyQueue q;
    const std::uint32_t n = clone_body_state_cod1(q, player(p1(), {0, 0, 40}), 5, 100, nullptr, p1());
    const NetfieldValues cloned = body(q, n);
    FakeClients clients;
    body_entity_state(q, clients, p1(), nullptr);
    EXPECT_EQ(body(q, n), cloned);
    // The request is dropped even without an answer, so a player who takes that client slot later
    // cannot change this body.
    EXPECT_FALSE(q.records[0]->refresh);
}

TEST(BodyQueue, TheOriginOfABodySlotForScripts) {
    BodyQueue q;
    EXPECT_FALSE(body_state_field(q, 64, p1()));
    const std::uint32_t n = clone_body_state_cod1(q, player(p1(), {5, 6, 7}), 3, 100, nullptr, p1());
    const auto origin = body_state_field(q, n, p1());
    ASSERT_TRUE(origin);
    EXPECT_EQ(std::bit_cast<float>((*origin)[0]), 5.0f);
    EXPECT_EQ(std::bit_cast<float>((*origin)[2]), 7.0f);
    EXPECT_FALSE(body_state_field(q, 72, p1()));
    // 63 and 72 are the numbers just outside the ring on either side.
    EXPECT_FALSE(body_state_field(q, 63, p1()));
    clear_body_record(q, 0);
    EXPECT_FALSE(body_state_field(q, 64, p1()));
    clear_body_record(q, 8);
}

TEST(BodyQueue, ScriptsReadABodysOriginFromItsState) {
    level::testing::LevelFixture f(RULES_COD1_1_1);
    const entity::EntityHandle slot = f.table().reset_entity_slot(f.ctx, 64);
    // With no body in the slot, the script reads the entity's own origin. After the clone the same
    // handle gives the body's position, though the entity was not touched.
    EXPECT_EQ(f.read(slot, "origin"), gsc::Value::vector({0, 0, 0}));
    clone_body_state_cod1(f.level->body_queue, player(p1(), {5, 6, 7}), 3, 100, nullptr, p1());
    EXPECT_EQ(f.read(slot, "origin"), gsc::Value::vector({5, 6, 7}));
}

TEST(BodyQueue, FreeingABodysEntityEmptiesItsSlot) {
    level::testing::LevelFixture f(RULES_COD1_1_1);
    host::WorldRecordHooks hooks(*f.level);
    for (int i = 0; i < 2; ++i) clone_body_state_cod1(f.level->body_queue, player(p1(), {5, 6, 7}), 3, 100, nullptr, p1());
    const entity::EntityHandle second = f.table().reset_entity_slot(f.ctx, 65);
    // Entity 65 is record 1. Record 0 has to stay filled, which shows that the number is mapped to
    // its own slot.
    entity::free_entity(f.table(), hooks, second.number, second.generation);
    EXPECT_TRUE(f.level->body_queue.records[0]);
    EXPECT_FALSE(f.level->body_queue.records[1]);
}

}  // namespace
}  // namespace brov::game::bodies
