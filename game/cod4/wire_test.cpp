/*
 * Checks the HUD arrays against a loaded level whose script creates elements with telling x
 * values, so that a row in a built array can be recognised by its x alone. The fixture loads the
 * script, sets the clock and connects four clients, which leaves the same elements in the slab
 * before each test. The tests then build arrays for a chosen client and team, or edit an element's
 * fields and cells directly to reach a state the script does not set up. The last one goes through
 * the player record instead of the returned arrays.
 */
#include "game/cod4/wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cod4/net/delta.h"
#include "game/cod4/client_record.h"
#include "game/cod4/script_load_testing.h"
#include "game/entity/hud_slab.h"
#include "game/fields/tables.h"
#include "game/host/level_state.h"

namespace brov::game::cod4 {
namespace {

// Client 2 plays for "allies", the others for "axis". At the level start:
// an element for everybody (x 10), one for the allies (x 20), one for the
// axis (x 30), all live. Client 5's connect gives it an element of its own
// (x 50); client 3's gives it 40 archived ones (x 100 + i) and one live one
// moving (x 7).
constexpr std::string_view HUD_CALLBACKS = R"(SetupCallbacks() {}

CodeCallback_StartGameType()
{
    h = newhudelem();
    h.x = 10;
    h.archived = 0;
    h = newteamhudelem("allies");
    h.x = 20;
    h.archived = 0;
    h = newteamhudelem("axis");
    h.x = 30;
    h.archived = 0;
}

CodeCallback_PlayerConnect()
{
    n = self getentitynumber();
    if (n == 2)
        self.sessionteam = "allies";
    else
        self.sessionteam = "axis";
    if (n == 5)
    {
        h = newclienthudelem(self);
        h.x = 50;
        h.archived = 0;
    }
    if (n == 3)
    {
        for (i = 0; i < 40; i++)
        {
            h = newclienthudelem(self);
            h.x = 100 + i;
        }
        h = newclienthudelem(self);
        h.x = 7;
        h.alignx = "right";
        h.aligny = "bottom";
        h.horzalign = "center";
        h.vertalign = "middle";
        h.archived = 0;
        h moveovertime(1);
    }
}

CodeCallback_PlayerDisconnect() {}
CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j) {}
CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j) {}
)";

// Word positions within a row, matching the order in which the builder lists its values.
constexpr std::size_t W_TYPE = 0;
constexpr std::size_t W_X = 1;
constexpr std::size_t W_ALIGN_ORG = 7;
constexpr std::size_t W_ALIGN_SCREEN = 8;
constexpr std::size_t W_COLOR = 9;
constexpr std::size_t W_FROM_ALIGN_ORG = 24;
constexpr std::size_t W_FROM_ALIGN_SCREEN = 25;
constexpr std::size_t W_MOVE_START_TIME = 26;

float word_x(const brov::cod4::HudElemCod4& e) { return std::bit_cast<float>(e[W_X]); }

std::vector<float> xs(const HudArrayCod4& array) {
    std::vector<float> out;
    // Rows of type 0 are the cleared tail and are left out. The rest keep their array order, so
    // comparing the result with a list checks which elements arrived, how many and in what order.
    for (const brov::cod4::HudElemCod4& e : array) {
        if (e[W_TYPE] != 0) out.push_back(word_x(e));
    }
    return out;
}

class Cod4HudArrays : public ::testing::Test {
protected:
    void SetUp() override {
        // The script has to be in place before the load that reads it.
        fixture.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(HUD_CALLBACKS);
        fixture.load();
        ASSERT_TRUE(fixture.level);
        // Set before the clients connect, because client 3's callback starts a move and a start
        // time of zero would read as no move at all.
        fixture.state().level_clock.time = 5000;
        // Clients 4 and 9 are left out on purpose: 4 serves as an onlooker that owns no elements,
        // 9 as a free record.
        for (const std::uint32_t client : {0u, 2u, 3u, 5u}) {
            init_game_client_cod4(*fixture.level, client, "p" + std::to_string(client), {});
        }
        script::run_client_events(*fixture.level);
    }
    // The element whose "x" is `x`.
    entity::HudElem& element_at_x(float x) {
        entity::HudElem* found = nullptr;
        const entity::FieldInfo cell =
            entity::hud_field_index_cod4(fields::game_field_name_maps(), "x");
        entity::HudSlab& slab = fixture.state().table().hud_slab();
        for (std::uint32_t slot = 0; slot < entity::HUD_SLOT_COUNT && found == nullptr; ++slot) {
            // An element is fetched by number and generation together, so the slot's current
            // generation is passed along; a slot that yields null is skipped.
            entity::HudElem* e = slab.get(entity::HUD_FIRST_NUMBER + slot, slab.generation(slot));
            if (e == nullptr) continue;
            const gsc::Value& v = e->cells.at(cell.index);
            // The cell may hold either number type, so both are compared.
            if ((v.is_int() && v.as_int() == static_cast<std::int32_t>(x)) || (v.is_float() && v.as_float() == x)) {
                found = e;
            }
        }
        EXPECT_NE(found, nullptr) << x;
        return *found;
    }

    testing::Cod4Level fixture;
};

TEST_F(Cod4HudArrays, OwnerTeamAndOwnerClientPickWhoGetsAnElement) {
    struct Case {
        std::uint32_t client;
        std::uint32_t team;
        std::vector<float> live;
    };
    // The team is passed in rather than read from the client, so client 4 can be asked about
    // without being connected. Team 1 sees the axis element and team 2 the allied one, while team
    // 0 matches neither and is left with the element for everybody. Only client 5 gets x 50.
    const std::vector<Case> cases{
        {0, 1, {10, 30}},
        {2, 2, {10, 20}},
        {5, 1, {10, 30, 50}},
        {4, 0, {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client);
        const HudArraysCod4 arrays = cod4_build_hud_arrays(*fixture.level, c.client, c.team);
        EXPECT_EQ(xs(arrays.live), c.live);
        // The archived elements all belong to client 3, which is not among the cases.
        EXPECT_TRUE(xs(arrays.archived).empty());
    }
}

TEST_F(Cod4HudArrays, FortyArchivedElementsFillTheArchivedArrayInSlotOrderAndLeaveTheLiveOneAlone) {
    const HudArraysCod4 arrays = cod4_build_hud_arrays(*fixture.level, 3, 1);
    std::vector<float> first_31;
    // The 40 elements run from x 100 to 139; the array holds 31, so 100 to 130 stay and the last
    // nine are dropped.
    for (int i = 0; i < 31; ++i) first_31.push_back(static_cast<float>(100 + i));
    EXPECT_EQ(xs(arrays.archived), first_31);
    // The element at x 7 was created after the 40 archived ones, so its presence shows that a full
    // archived array does not end the walk.
    EXPECT_EQ(xs(arrays.live), (std::vector<float>{10, 30, 7}));
}

TEST_F(Cod4HudArrays, TheFromAlignmentsRepeatTheAlignmentOnlyWhileAMoveRuns) {
    const HudArraysCod4 arrays = cod4_build_hud_arrays(*fixture.level, 3, 1);
    // Index 2 because the elements for everybody and for the axis come first in slot order.
    const brov::cod4::HudElemCod4& moving = arrays.live[2];
    ASSERT_EQ(word_x(moving), 7.0f);
    // alignx "right" 2, aligny "bottom" 2; horzalign "center" 2, vertalign "middle" 2.
    EXPECT_EQ(moving[W_ALIGN_ORG], (2u << 2) | 2u);
    EXPECT_EQ(moving[W_ALIGN_SCREEN], (2u << 3) | 2u);
    EXPECT_NE(moving[W_MOVE_START_TIME], 0u);
    EXPECT_EQ(moving[W_FROM_ALIGN_ORG], moving[W_ALIGN_ORG]);
    EXPECT_EQ(moving[W_FROM_ALIGN_SCREEN], moving[W_ALIGN_SCREEN]);

    // Ends the move by hand. The element's own alignment has to survive this, and only the two
    // "from" words fall to zero.
    element_at_x(7).fields.moveStartTime = 0;
    // Copied by value: the returned arrays are a temporary that is gone after this statement, so a
    // reference into them would dangle.
    const brov::cod4::HudElemCod4 still = cod4_build_hud_arrays(*fixture.level, 3, 1).live[2];
    EXPECT_EQ(still[W_ALIGN_ORG], (2u << 2) | 2u);
    EXPECT_EQ(still[W_FROM_ALIGN_ORG], 0u);
    EXPECT_EQ(still[W_FROM_ALIGN_SCREEN], 0u);
}

TEST_F(Cod4HudArrays, AFloatColourIsTruncatedAndTypesAreTranslated) {
    entity::HudElem& everybody = element_at_x(10);
    // Puts a float straight into a cell that the builder reads as an int, to exercise the
    // conversion: 3.7 has to arrive as 3.
    everybody.cells.at(entity::hud_field_index_cod4(fields::game_field_name_maps(), "color").index) =
        gsc::Value::number(3.7f);
    EXPECT_EQ(cod4_build_hud_arrays(*fixture.level, 4, 0).live[0][W_COLOR], 3u);

    struct Case {
        std::uint32_t type;
        std::uint32_t wire;
    };
    // 4 and 9 are the two ends of the shifted range; 10, 13 and 15 lie just outside the translated
    // types and must pass unchanged.
    for (const Case c : {Case{14, 3}, Case{3, 6}, Case{4, 7}, Case{9, 12}, Case{1, 1}, Case{2, 2}, Case{10, 10},
                         Case{13, 13}, Case{15, 15}}) {
        SCOPED_TRACE(c.type);
        everybody.fields.type = c.type;
        EXPECT_EQ(hud_wire_type_cod4(c.type), c.wire);
        // Client 4 on team 0 sees only this element, so it is row 0 in each build.
        EXPECT_EQ(cod4_build_hud_arrays(*fixture.level, 4, 0).live[0][W_TYPE], c.wire);
    }
    // Type 0 marks an element that is not sent, and with the only visible one gone the live array
    // comes out empty.
    everybody.fields.type = 0;
    EXPECT_TRUE(xs(cod4_build_hud_arrays(*fixture.level, 4, 0).live).empty());
}

TEST_F(Cod4HudArrays, APulseGoesOutInTheEffectWordsByTheirOffsets) {
    entity::HudFields& f = element_at_x(10).fields;
    // Five different values, so that two swapped words cannot go unnoticed.
    f.fxBirthTime = 5000;
    f.fxLetterTime = 40;
    f.fxDecayStartTime = 2000;
    f.fxDecayDuration = 500;
    f.soundID = 31;
    const brov::cod4::HudElemCod4 out = cod4_build_hud_arrays(*fixture.level, 4, 0).live[0];
    // Each word sits at its field's byte offset over 4.
    for (const auto& [name, want] : {std::pair{"fxBirthTime", 5000u}, std::pair{"fxLetterTime", 40u},
                                     std::pair{"fxDecayStartTime", 2000u}, std::pair{"fxDecayDuration", 500u},
                                     std::pair{"soundID", 31u}}) {
        SCOPED_TRACE(name);
        // Takes the position from the network field table rather than from a constant, which ties
        // the builder's order to that table. The builder puts fxBirthTime at word 34, so its byte
        // offset there has to be 136.
        const auto field = std::find_if(brov::cod4::HUD_ELEM_FIELDS_COD4.begin(), brov::cod4::HUD_ELEM_FIELDS_COD4.end(),
                                        [&](const auto& row) { return std::string_view(row.name) == name; });
        ASSERT_NE(field, brov::cod4::HUD_ELEM_FIELDS_COD4.end());
        EXPECT_EQ(out.at(static_cast<std::size_t>(field->offset) / 4), want);
    }
}

TEST_F(Cod4HudArrays, TheTeamHudLeavesTheArchivedArrayAloneWithoutTheCopyFlag) {
    brov::cod4::PlayerStateWireCod4& player = *fixture.cod4().client_records.at(3).player;
    client_team_hud_cod4(*fixture.level, 3, true);
    // The last archived row holds the 31st element, x 100 + 30.
    EXPECT_EQ(word_x(player.hud_archival[30]), 130.0f);
    EXPECT_EQ(word_x(player.hud_current[2]), 7.0f);

    // No element has x -1, so the marker tells the two outcomes apart: where it survives the array
    // was not written, where it is gone the array was rebuilt.
    player.hud_archival[0][W_X] = std::bit_cast<std::uint32_t>(-1.0f);
    player.hud_current[0][W_X] = std::bit_cast<std::uint32_t>(-1.0f);
    client_team_hud_cod4(*fixture.level, 3, false);
    EXPECT_EQ(word_x(player.hud_archival[0]), -1.0f);
    EXPECT_EQ(word_x(player.hud_current[0]), 10.0f);

    // A free record is left alone.
    client_team_hud_cod4(*fixture.level, 9, true);
    // The call must also not create a player state for a record that has none.
    EXPECT_FALSE(fixture.cod4().client_records.at(9).player);
}

}  // namespace
}  // namespace brov::game::cod4
