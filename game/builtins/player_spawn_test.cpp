/*
 * Exercises the script method spawn on a client, from the session state that picks the spawn mode
 * to everything the call leaves behind. The fixture lends the level a box room and a table of view
 * angles, so that a playing spawn can run its settling move against a floor and other bodies. A
 * test sets sessionstate, seeds the client record, calls spawn, then reads back the entity fields,
 * the area link, the record, the notifies or the queue of pending spawns. The last two tests call
 * the snapping and obstacle helpers directly.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "game/builtins/client.h"
#include "game/builtins/client_testing.h"
#include "game/fields/read.h"
#include "tools/fixtures/bsp59.h"
#include "world/collision/build.h"

namespace brov::game::builtins {
namespace {

using gsc::Value;
using gsc::ValueKind;
using testing::PlayerFixture;

// The contents a playing client's area link carries and that obstacle bodies are given;
// intermission and spectator spawns leave the link's contents at 0.
constexpr std::uint32_t BODY = 0x2000000u;

// The CoD1 family keeps a client's view angles in its player record; this
// one keeps them in a table.
class KeptViewAngles final : public host::PlayerViewAngles {
public:
    // Both accessors index with at(), so a client number of 64 or more throws instead of reading
    // past the table.
    math::Vec3 view_angles(std::uint32_t client) const override { return angles.at(client); }
    void set_view_angles(std::uint32_t client, const math::Vec3& a) override { angles.at(client) = a; }
    std::array<math::Vec3, 64> angles{};
};

// Lends the level pointers to its own room and view, so both must outlive every spawn made through
// the fixture. The profile picks the game's rules; 1.1 is the default.
struct PlayerSpawnFixture : PlayerFixture {
    explicit PlayerSpawnFixture(const RulesProfile& profile = RULES_COD1_1_1)
        : PlayerFixture(profile), room(world::build_collision_world(tools::scene_box_room().record, {})) {
        level->geometry.collision_world = &room;
        level->level_clock.time = 5000;
        level->clients.view_angles = &view;
    }
    // Members of this struct are destroyed before the PlayerFixture base, so the level must let go
    // of room and view here or it would hold dangling pointers while the base is torn down.
    ~PlayerSpawnFixture() {
        level->geometry.collision_world = nullptr;
        level->clients.view_angles = &host::no_player_record_angles();
    }

    // ASSERT_TRUE returns from this helper alone when it fails; the calling test records the
    // failure but runs on.
    void session(const Value& v) {
        ASSERT_TRUE(level->set_field(ctx, player.number, player.generation, atom("sessionstate"), v));
    }
    // Hands back the raw result, so a test can check either the returned value or a script error.
    gsc::VmResult<Value> spawn(const math::Vec3& origin, const math::Vec3& angles) {
        return on_player("spawn", {Value::vector(origin), Value::vector(angles)});
    }
    std::optional<Value> field(entity::EntityHandle e, std::string_view name) {
        return fields::read_script_field(*level, ctx, e.number, e.generation, atom(name));
    }
    // An absent field, or one that is not a vector, reads as (-1, -1, -1), so a missing value
    // shows up as a failed comparison instead of a bad dereference.
    math::Vec3 vector(entity::EntityHandle e, std::string_view name) {
        const std::optional<Value> v = field(e, name);
        return v && v->kind() == ValueKind::Vector ? v->as_vector() : math::Vec3{-1.0f, -1.0f, -1.0f};
    }
    // Refers to the live link and not to a snapshot, so what a test reads is the state after its
    // latest spawn.
    const area::AreaLink& link() { return level->geometry.area_tree.links[player.number]; }
    // A second client standing with its saved box at `origin`.
    entity::EntityHandle other_player(std::uint32_t slot, const math::Vec3& origin) {
        const entity::EntityHandle h = client(slot);
        // A client counts as an obstacle when its slot is not free and it has a saved state, so
        // both are set here.
        level->clients.records[slot].state = 0;
        level->clients.records[slot].saved_state = host::SavedClientState{origin};
        return h;
    }

    world::CollisionWorld room;
    KeptViewAngles view;
};

// The script's request and the settled result part ways: the entity ends where the move left it
// with yaw alone, while the queued spawn keeps the origin and all three angles as given.
TEST(PlayerSpawn, APlayingSpawnSettlesOnTheFloorFacingTheSettledYaw) {
    PlayerSpawnFixture f;
    f.session(f.str("playing"));
    // Starts with a saved origin of zero, so the later check against the settled origin shows that
    // the spawn rewrote it.
    f.record().saved_state = host::SavedClientState{};
    ASSERT_EQ(f.spawn({0.0f, 0.0f, 8.0f}, {30.0f, 90.0f, 10.0f})->kind(), ValueKind::Undefined);
    const math::Vec3 o = f.vector(f.player, "origin");
    EXPECT_EQ(o[0], 0.0f);
    EXPECT_EQ(o[1], 0.0f);
    // The settling move fell toward the floor at z 0.
    EXPECT_LT(o[2], 8.0f);
    // The drop is bounded, not exact: the origin must be below the requested 8 and not under the
    // floor at 0.
    EXPECT_GE(o[2], 0.0f);
    const math::Vec3 angles = f.vector(f.player, "angles");
    // The requested pitch of 30 and roll of 10 are gone from the entity; only the yaw of 90
    // survives, within a small tolerance.
    EXPECT_EQ(angles[0], 0.0f);
    EXPECT_NEAR(angles[1], 90.0f, 0.01f);
    EXPECT_EQ(angles[2], 0.0f);
    EXPECT_EQ(f.text_of(*f.field(f.player, "classname")), "player");
    EXPECT_EQ(f.link().contents, BODY);
    // The linked box is the body grown by one unit on each side: 15 becomes 16 across, the bottom
    // sits 1 below the origin and the top at 70 + 1 = 71 above it.
    EXPECT_EQ(f.link().absmin, (math::Vec3{-16.0f, -16.0f, o[2] - 1.0f}));
    EXPECT_EQ(f.link().absmax, (math::Vec3{16.0f, 16.0f, o[2] + 71.0f}));
    EXPECT_EQ(f.record().player_height, 70.0f);
    EXPECT_EQ(f.record().saved_state->origin, o);
    EXPECT_TRUE(f.record().can_be_damaged);
    // The frame gets what the script asked for.
    ASSERT_EQ(f.level->clients.spawns.size(), 1u);
    const host::PendingSpawn& s = f.level->clients.spawns[0];
    EXPECT_EQ(s.client, 0u);
    EXPECT_EQ(s.origin, (math::Vec3{0.0f, 0.0f, 8.0f}));
    EXPECT_EQ(s.yaw, 90.0f);
    EXPECT_EQ(s.angles, (math::Vec3{30.0f, 90.0f, 10.0f}));
    EXPECT_EQ(s.spawn_mode, host::SpawnMode::Playing);
}

// Intermission skips the settling move, so the origin stays at z 8 and pitch and roll are kept,
// unlike in a playing spawn.
TEST(PlayerSpawn, AnIntermissionSpawnStandsWhereAskedWithoutContentsOrTouches) {
    PlayerSpawnFixture f;
    f.session(f.str("intermission"));
    // This body stands on the very spot asked for, so a spawn that moved or touched would leave
    // notifies behind.
    f.other_player(1, {0.0f, 0.0f, 8.0f});
    // Seeded so that the check below proves the spawn cleared the saved state and did not merely
    // find it empty.
    f.record().saved_state = host::SavedClientState{};
    ASSERT_TRUE(f.spawn({0.0f, 0.0f, 8.0f}, {30.0f, 90.0f, 10.0f}));
    EXPECT_EQ(f.vector(f.player, "origin"), (math::Vec3{0.0f, 0.0f, 8.0f}));
    EXPECT_EQ(f.vector(f.player, "angles"), (math::Vec3{30.0f, 90.0f, 10.0f}));
    EXPECT_EQ(f.link().contents, 0u);
    // The client is still linked with its full box, 8 + 71 = 79 at the top, although it has no
    // contents.
    EXPECT_EQ(f.link().absmax[2], 8.0f + 71.0f);
    EXPECT_TRUE(f.notifies.empty());
    EXPECT_FALSE(f.record().saved_state.has_value());
    EXPECT_FALSE(f.record().can_be_damaged);
    EXPECT_EQ(f.record().view_clamp, host::ViewClamp{});
    ASSERT_EQ(f.level->clients.spawns.size(), 1u);
    EXPECT_EQ(f.level->clients.spawns[0].spawn_mode, host::SpawnMode::Intermission);
}

// Spectating is the fallback: with no state set, or with a text that is neither of the two known
// ones, the call succeeds and queues a spectator spawn.
TEST(PlayerSpawn, AnySessionStateButPlayingOrIntermissionSpectates) {
    struct Case {
        const char* name;
        std::optional<Value> state;
    };
    // The field only takes text, so a value of another kind reads as
    // absent.
    const std::vector<Case> cases = {
        {"absent", std::nullopt},
        {"another text", Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerSpawnFixture f;
        // The case's value serves only as a switch; when there is one, the text written is
        // "spectator".
        if (c.state) f.session(f.str("spectator"));
        f.record().saved_state = host::SavedClientState{};
        ASSERT_TRUE(f.spawn({10.0f, 20.0f, 40.0f}, {5.0f, 45.0f, 0.0f}));
        EXPECT_EQ(f.vector(f.player, "angles"), (math::Vec3{5.0f, 45.0f, 0.0f}));
        EXPECT_EQ(f.link().contents, 0u);
        EXPECT_FALSE(f.record().saved_state.has_value());
        ASSERT_EQ(f.level->clients.spawns.size(), 1u);
        EXPECT_EQ(f.level->clients.spawns[0].spawn_mode, host::SpawnMode::Spectator);
    }
}

// Receiver and arguments are checked before anything is written, so a refused call leaves no
// queued spawn and no player classname.
TEST(PlayerSpawn, BadReceiversAndArgumentsChangeNothing) {
    PlayerSpawnFixture f;
    // A live entity without a client behind it, so the call fails on the kind of receiver and not
    // on a stale handle.
    const entity::EntityHandle thing = *f.level->table().spawn_entity(f.ctx);
    const std::vector<Value> args = {Value::vector({0.0f, 0.0f, 8.0f}), Value::vector({0.0f, 0.0f, 0.0f})};
    const gsc::VmResult<Value> not_player =
        f.level->call_builtin(f.ctx, f.atom("spawn"), gsc::Receiver::entity(thing.ent_id()), args);
    ASSERT_FALSE(not_player);
    EXPECT_EQ(not_player.error().text(), "that entity is not a player");
    // A missing second argument and one of the wrong type give the same message.
    EXPECT_EQ(f.player_error("spawn", {Value::vector({0.0f, 0.0f, 8.0f})}), "spawn takes an origin and angles");
    EXPECT_EQ(f.player_error("spawn", {Value::vector({0.0f, 0.0f, 8.0f}), Value::integer(1)}),
              "spawn takes an origin and angles");
    EXPECT_TRUE(f.level->clients.spawns.empty());
    // The classname may be absent or hold something else; only the text "player" fails. The order
    // of the && terms matters, as the field has to exist before its kind is read, and be a string
    // before its text is.
    EXPECT_FALSE(f.field(f.player, "classname").has_value() &&
                 f.field(f.player, "classname")->kind() == ValueKind::String &&
                 f.text_of(*f.field(f.player, "classname")) == "player");
}

// With nothing to trace against there is no settling move, yet the spawn still counts as playing
// and gets its body contents. Both rule sets must agree on this.
TEST(PlayerSpawn, WithoutACollisionWorldTheRequestedOriginStands) {
    for (const RulesProfile* profile : {&RULES_COD1_1_1, &RULES_UO}) {
        PlayerSpawnFixture f(*profile);
        // The fixture's constructor has already set the room, so it is taken away again before the
        // spawn.
        f.level->geometry.collision_world = nullptr;
        f.session(f.str("playing"));
        ASSERT_TRUE(f.spawn({12.5f, -3.25f, 100.0f}, {0.0f, 60.0f, 0.0f}));
        EXPECT_EQ(f.vector(f.player, "origin"), (math::Vec3{12.5f, -3.25f, 100.0f}));
        EXPECT_NEAR(f.vector(f.player, "angles")[1], 60.0f, 0.01f);
        EXPECT_EQ(f.link().contents, BODY);
    }
}

// Spawns are queued per call and not merged per client, and each one wipes what the earlier life
// left in the record.
TEST(PlayerSpawn, EachCallQueuesOneSpawnAndResetsTheLife) {
    PlayerSpawnFixture f;
    f.session(f.str("playing"));
    // Weapons, shellshock and the dead flag are all made non-default first; otherwise the zero
    // checks below would pass without any reset.
    ASSERT_TRUE(f.on_player("giveweapon", {f.str("rifle_mp")}));
    f.record().shellshock_index = 3;
    f.record().shellshock_start = 100;
    f.record().shellshock_duration = 2000;
    f.record().dead = true;
    // Drops whatever the setup queued, so the two entries counted below come from the two spawns.
    f.level->clients.ammo_changes.clear();
    ASSERT_TRUE(f.spawn({0.0f, 0.0f, 8.0f}, {0.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(f.spawn({0.0f, 0.0f, 8.0f}, {0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(f.level->clients.spawns.size(), 2u);
    EXPECT_EQ(f.record().weapons, 0u);
    EXPECT_EQ(f.record().weapon_slots, (std::array<std::uint8_t, 8>{}));
    EXPECT_EQ(f.record().weapon, 0u);
    EXPECT_EQ(f.record().ammo, (std::array<std::int32_t, 64>{}));
    EXPECT_EQ(f.record().ammo_in_clip, (std::array<std::int32_t, 64>{}));
    EXPECT_EQ(f.record().shellshock_index, 0);
    EXPECT_EQ(f.record().shellshock_start, 0);
    EXPECT_EQ(f.record().shellshock_duration, 0);
    EXPECT_FALSE(f.record().dead);
    ASSERT_EQ(f.level->clients.ammo_changes.size(), 2u);
    EXPECT_EQ(f.level->clients.ammo_changes[0].kind, host::AmmoChange::CLEAR_ALL);
}

TEST(PlayerSpawn, ASettlingMoveIntoTwoBodiesQueuesFourTouchNotifiesThePlayersFirst) {
    // The player runs forward and to the right from the floor: the body
    // ahead stops it first, the one on its right after it slid along.
    PlayerSpawnFixture f;
    f.session(f.str("playing"));
    // The settling move is driven by the client's last command, so full forward and right input
    // makes the spawn itself run into the bodies.
    f.record().last_usercmd.forward_move = 127;
    f.record().last_usercmd.right_move = 127;
    // Two bodies 15 wide to each side meet at a distance of 30, so this one is 31 - 30 = 1 unit
    // away.
    const entity::EntityHandle ahead = f.other_player(1, {31.0f, 0.0f, 0.0f});
    // At yaw 0 the player faces +x and its right is -y. The gap here is 33 - 30 = 3 units, so this
    // body is reached after the one ahead.
    const entity::EntityHandle right = f.other_player(2, {0.0f, -33.0f, 0.0f});
    // Notifies raised while setting up would otherwise land in front of the expected ones.
    f.notifies.clear();
    ASSERT_TRUE(f.spawn({0.0f, 0.0f, 0.125f}, {0.0f, 0.0f, 0.0f}));
    // Pairs of receiver and argument, kept in the order raised, because the test is about order as
    // well as content.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> touches;
    for (const gsc::vm::NotifyRow& n : f.notifies) {
        ASSERT_EQ(f.atoms.text(n.event), "touch");
        ASSERT_EQ(n.args.size(), 1u);
        touches.emplace_back(n.receiver.entity_id().number, n.args[0].as_entity().number);
    }
    // Each contact gives two notifies: the player is told of the other body, then the other body
    // of the player.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {f.player.number, ahead.number}, {ahead.number, f.player.number},
        {f.player.number, right.number}, {right.number, f.player.number}};
    EXPECT_EQ(touches, expected);
}

TEST(PlayerSpawn, ASpawnInsideABodyTouchesItOnlyWhereTheMoveWalksOutOfBodies) {
    // 1.1 traces its slide move plainly, so a move that starts inside a body
    // is stuck there and touches nothing; 1.5 and UO walk out of the body
    // and touch it.
    struct Case {
        const char* name;
        const RulesProfile* profile;
        bool touches;
    };
    const Case cases[] = {
        {"1.1", &RULES_COD1_1_1, false},
        {"UO", &RULES_UO, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerSpawnFixture f(*c.profile);
        f.session(f.str("playing"));
        f.record().last_usercmd.forward_move = 127;
        // The centres are 10 apart and the boxes meet at 30, so the player starts 20 units deep in
        // this body.
        const entity::EntityHandle inside = f.other_player(1, {10.0f, 0.0f, 0.0f});
        f.notifies.clear();
        ASSERT_TRUE(f.spawn({0.0f, 0.0f, 0.125f}, {0.0f, 0.0f, 0.0f}));
        std::vector<std::pair<std::uint32_t, std::uint32_t>> touches;
        for (const gsc::vm::NotifyRow& n : f.notifies) {
            touches.emplace_back(n.receiver.entity_id().number, n.args.at(0).as_entity().number);
        }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
        // In the 1.1 case the list stays empty, so the comparison then demands that no notify was
        // raised at all.
        if (c.touches) expected = {{f.player.number, inside.number}, {inside.number, f.player.number}};
        EXPECT_EQ(touches, expected);
    }
}

// Directives wait in a queue per client and each spawn takes one from the front. A kind-1 entry
// replaces the script's request with its own origin and angles, which are then snapped to the
// matching spawn point.
TEST(PlayerSpawn, ADirectiveSnapsToTheOneSpawnPointItNames) {
    PlayerSpawnFixture f;
    f.level->geometry.collision_world = nullptr;
    f.session(f.str("playing"));
    const entity::EntityHandle point = *f.level->table().spawn_entity(f.ctx);
    // The point is 0.004 off the directive's origin and 0.3 degrees off its yaw. Both are close
    // enough, so the queued spawn shows the point's exact values and not the directive's.
    ASSERT_TRUE(f.level->set_field(f.ctx, point.number, point.generation, f.atom("origin"),
                                   Value::vector({1000.004f, -200.0f, 16.0f})));
    ASSERT_TRUE(f.level->set_field(f.ctx, point.number, point.generation, f.atom("angles"),
                                   Value::vector({0.0f, 90.3f, 0.0f})));
    f.level->spawning.directives = host::SpawnDirectiveQueue{};
    // The outer list is indexed by client number; one entry is enough for the fixture's player,
    // client 0.
    f.level->spawning.directives->clients.resize(1);
    f.level->spawning.directives->clients[0].push_back({1, {1000.0f, -200.0f, 16.0f}, {0.0f, 90.0f, 0.0f}});
    f.level->spawning.directives->clients[0].push_back({0, {5.0f, 5.0f, 5.0f}, {}});
    ASSERT_TRUE(f.spawn({0.0f, 0.0f, 8.0f}, {0.0f, 0.0f, 0.0f}));
    ASSERT_EQ(f.level->clients.spawns.size(), 1u);
    EXPECT_EQ(f.level->clients.spawns[0].origin, (math::Vec3{1000.004f, -200.0f, 16.0f}));
    EXPECT_EQ(f.level->clients.spawns[0].angles, (math::Vec3{0.0f, 90.3f, 0.0f}));
    // Two directives went in and one spawn took one, so the kind-0 entry is still waiting.
    EXPECT_EQ(f.level->spawning.directives->clients[0].size(), 1u);
    // A kind-0 directive is taken but leaves the request alone.
    ASSERT_TRUE(f.spawn({0.0f, 0.0f, 8.0f}, {0.0f, 0.0f, 0.0f}));
    // The script's own origin is used, not the (5, 5, 5) the directive carried.
    EXPECT_EQ(f.level->clients.spawns[1].origin, (math::Vec3{0.0f, 0.0f, 8.0f}));
    EXPECT_TRUE(f.level->spawning.directives->clients[0].empty());
}

// Origin and angles are settled in turn: a single point near the origin gives its origin, and its
// angles too if they are close to those asked for. With no match or several, the request comes
// back as it was.
TEST(PlayerSpawn, SnapToSpawnPointNeedsExactlyOneMatch) {
    PlayerSpawnFixture f;
    // Makes an entity with just an origin and angles.
    const auto place = [&](const math::Vec3& o, const math::Vec3& a) {
        const entity::EntityHandle e = *f.level->table().spawn_entity(f.ctx);
        EXPECT_TRUE(f.level->set_field(f.ctx, e.number, e.generation, f.atom("origin"), Value::vector(o)));
        EXPECT_TRUE(f.level->set_field(f.ctx, e.number, e.generation, f.atom("angles"), Value::vector(a)));
    };
    place({100.0004f, 50.0f, 0.0f}, {0.0f, 179.6f, 0.0f});
    // One match: its exact origin; its yaw is within half a degree.
    auto [o, a] = snap_to_spawn_point(*f.level, f.ctx, {100.0f, 50.0f, 0.0f}, {0.0f, 180.0f, 0.0f});
    EXPECT_EQ(o, (math::Vec3{100.0004f, 50.0f, 0.0f}));
    EXPECT_EQ(a, (math::Vec3{0.0f, 179.6f, 0.0f}));
    // A pitch that differs keeps the requested angles.
    std::tie(o, a) = snap_to_spawn_point(*f.level, f.ctx, {100.0f, 50.0f, 0.0f}, {1.0f, 180.0f, 0.0f});
    // The origin still snaps although the angles did not, and the yaw of 180 is kept along with
    // the differing pitch.
    EXPECT_EQ(o, (math::Vec3{100.0004f, 50.0f, 0.0f}));
    EXPECT_EQ(a, (math::Vec3{1.0f, 180.0f, 0.0f}));
    // Too far on one axis: nothing matches.
    std::tie(o, a) = snap_to_spawn_point(*f.level, f.ctx, {100.002f, 50.0f, 0.0f}, {0.0f, 180.0f, 0.0f});
    // The gap is 100.002 - 100.0004 = 0.0016. The directive test accepts 0.004 at a coordinate of
    // 1000, so the allowed distance is not one fixed number for all coordinates.
    EXPECT_EQ(o, (math::Vec3{100.002f, 50.0f, 0.0f}));
    // Two matches: the request stands.
    place({100.0f, 50.0f, 0.0f}, {0.0f, 180.0f, 0.0f});
    std::tie(o, a) = snap_to_spawn_point(*f.level, f.ctx, {100.0f, 50.0f, 0.0f}, {0.0f, 181.0f, 0.0f});
    // The first point would have given 100.0004, so an exact 100 shows that it was not picked.
    EXPECT_EQ(o, (math::Vec3{100.0f, 50.0f, 0.0f}));
    EXPECT_EQ(a, (math::Vec3{0.0f, 181.0f, 0.0f}));
}

// Four slots cover the filter: the moving client itself, a standing client, a free slot that still
// has a saved state, and a client in use that was given no saved state. Only the second yields a
// body.
TEST(PlayerSpawn, ObstaclesAreTheOtherClientsSavedBodies) {
    PlayerSpawnFixture f;
    f.record().saved_state = host::SavedClientState{{1.0f, 2.0f, 3.0f}};
    f.other_player(1, {100.0f, 0.0f, 0.0f});
    f.other_player(2, {0.0f, 100.0f, 0.0f});
    f.level->clients.records[2].state = host::CLIENT_SLOT_FREE;
    f.client(3);
    f.level->clients.records[3].state = 0;
    // The second argument is the client to leave out; without it a player would be blocked by its
    // own saved body.
    const std::vector<world::EntityShape> bodies = collect_player_obstacles(*f.level, 0);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].entity_num, 1u);
    EXPECT_EQ(bodies[0].origin, (math::Vec3{100.0f, 0.0f, 0.0f}));
    // This is the bare body, 15 to each side and 70 high, without the one-unit margin seen on area
    // links.
    EXPECT_EQ(bodies[0].mins, (math::Vec3{-15.0f, -15.0f, 0.0f}));
    EXPECT_EQ(bodies[0].maxs, (math::Vec3{15.0f, 15.0f, 70.0f}));
    EXPECT_EQ(bodies[0].contents, BODY);
}

}  // namespace
}  // namespace brov::game::builtins
