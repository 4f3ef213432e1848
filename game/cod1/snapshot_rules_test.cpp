/*
 * Checks the two time shifts under protocols 1 and 22, and the broadcast question on a small
 * level. The shift tests set some time words to 0 and some to other values, put equal or nearby
 * numbers into fields that hold no shifted time, and move everything by 25, so both a missed word
 * and a word moved by mistake show up. The broadcast test changes one table step by step, so its
 * expectations depend on their order.
 */
#include "game/cod1/snapshot_rules.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "game/cod1/frame_testing.h"
#include "game/wire/entity_state.h"
#include "gsc/vm/ctx.h"
#include "net/codec.h"
#include "world/entity_numbers.h"

namespace brov::game::cod1 {
namespace {

using game::entity::EntityHandle;
using game::wire::WireProtocol;

TEST(ShiftArchivedState, MovesTheFourTimesUnlessZeroInBothForms) {
    // The two protocols differ in sharing: under 1 the built and converted forms are the same
    // object, under 22 they are separate ones.
    for (const std::uint32_t number : {1u, 22u}) {
        SCOPED_TRACE(number);
        const WireProtocol& protocol = game::wire::cod1_wire_protocol(number);
        game::wire::NetfieldValues v = game::wire::new_entity_values(protocol);
        game::wire::set_state_field(v, protocol.entity, "pos.trTime", 500);
        game::wire::set_state_field(v, protocol.entity, "apos.trTime", 0);
        game::wire::set_state_field(v, protocol.entity, "time", 1000);
        // The largest 32-bit word shows the wrap: 0xFFFFFFFF + 25 comes out as 24.
        game::wire::set_state_field(v, protocol.entity, "time2", 0xFFFFFFFFu);
        game::wire::set_state_field(v, protocol.entity, "eFlags", 0x100);
        auto [built, converted] = game::wire::share_u32_list(std::move(v), protocol);
        const FrameEntityState original{90, built, converted};

        // With offset 0 the pointers themselves must come back, not equal copies.
        const FrameEntityState same = shift_archived_state(0, original, protocol);
        EXPECT_EQ(same.built, original.built);
        EXPECT_EQ(same.converted, original.converted);

        const FrameEntityState s = shift_archived_state(25, original, protocol);
        EXPECT_EQ(s.number, 90u);
        // Both forms have to carry the moved times, whether they are one object or two.
        for (const auto& values : {s.built, s.converted}) {
            const auto get = [&](std::string_view name) {
                return game::wire::state_field(*values, protocol.entity, name).value();
            };
            EXPECT_EQ(get("pos.trTime"), 525u);
            EXPECT_EQ(get("apos.trTime"), 0u);
            EXPECT_EQ(get("time"), 1025u);
            EXPECT_EQ(get("time2"), 24u);
        }
        // The converted form keeps its own conversion.
        EXPECT_EQ(game::wire::state_field(*s.converted, protocol.entity, "eFlags"),
                  game::wire::state_field(*original.converted, protocol.entity, "eFlags"));
        // The shift must keep the sharing as it was: one object for protocol 1, two for protocol
        // 22.
        EXPECT_EQ(s.built == s.converted, number == 1);
    }
}

TEST(ShiftArchivedStateTimes, MovesThePlayersTimesAndTheArchivedHudTimes) {
    for (const std::uint32_t number : {1u, 22u}) {
        SCOPED_TRACE(number);
        const WireProtocol& protocol = game::wire::cod1_wire_protocol(number);
        PlayerStateValues ps;
        ps.fields.assign(protocol.player.size(), 0);
        const auto row = [&](std::string_view name) { return net::find_row(protocol.player, name).value(); };
        ps.fields[row("commandTime")] = 1000;
        ps.fields[row("jumpTime")] = 0;
        ps.fields[row("shellshockTime")] = 300;
        // Starts at 0 like "jumpTime", but must end at 25 while "jumpTime" stays 0.
        ps.fields[row("deltaTime")] = 0;
        // Holds the same number as "commandTime", so a shift that picked words by value and not by
        // row would be caught.
        ps.fields[row("origin[0]")] = 1000;
        net::HudElemCod1 elem{};
        elem[7] = 100;
        elem[15] = 0;
        elem[17] = 200;
        elem[23] = 300;
        // Word 8 lies next to a time word but is not one, so it must stay 400.
        elem[8] = 400;
        ps.hud_archival = {elem};
        // The same element goes into both lists; only the archived one may come out moved.
        ps.hud_current = {elem};

        const PlayerStateValues out = shift_archived_state_times(ps, 25, protocol);
        EXPECT_EQ(out.fields[row("commandTime")], 1025u);
        EXPECT_EQ(out.fields[row("jumpTime")], 0u);
        EXPECT_EQ(out.fields[row("shellshockTime")], 325u);
        EXPECT_EQ(out.fields[row("deltaTime")], 25u);
        EXPECT_EQ(out.fields[row("origin[0]")], 1000u);
        net::HudElemCod1 moved = elem;
        moved[7] = 125;
        moved[17] = 225;
        moved[23] = 325;
        EXPECT_EQ(out.hud_archival, std::vector<net::HudElemCod1>{moved});
        EXPECT_EQ(out.hud_current, std::vector<net::HudElemCod1>{elem});
    }
}

TEST(EntityIsBroadcast, LiveEntitiesWithTheFlagOrATime) {
    auto level = testing::level_cod1(6);
    gsc::vm::NotifyQueue notifies;
    gsc::vm::CallQueue calls;
    gsc::vm::ScriptCtx ctx(level->vm.atoms(), level->vm.heap(), notifies, calls, level->vm.level(), level->vm.game());
    game::entity::EntityTable& table = level->state->table();
    const EntityHandle a = *table.spawn_entity(ctx);
    const EntityHandle b = *table.spawn_entity(ctx);
    const EntityHandle world = table.spawn_worldspawn(ctx);
    // A freshly spawned entity has neither the flag nor a time, which makes this the baseline for
    // the changes below.
    EXPECT_FALSE(entity_is_broadcast(table, a.number));
    table.get(a.number, a.generation)->broadcast_time = 100;
    table.get(b.number, b.generation)->broadcast = true;
    // A negative time tells a test for "not 0" from a test for "above 0".
    table.get(world.number, world.generation)->broadcast_time = -1;
    EXPECT_TRUE(entity_is_broadcast(table, a.number));
    EXPECT_TRUE(entity_is_broadcast(table, b.number));
    EXPECT_TRUE(entity_is_broadcast(table, world::ENTITY_NUM_WORLD));
    // The entity still had its broadcast time when it was released, so a false answer now has to
    // come from its no longer being live.
    table.release_entity_number(a.number, a.generation);
    EXPECT_FALSE(entity_is_broadcast(table, a.number));
    // Number 500 was not spawned here, and the first HUD number is turned away before the table is
    // asked.
    EXPECT_FALSE(entity_is_broadcast(table, 500));
    EXPECT_FALSE(entity_is_broadcast(table, game::entity::FIRST_HUD));
}

}  // namespace
}  // namespace brov::game::cod1
