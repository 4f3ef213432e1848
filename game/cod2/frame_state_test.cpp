/*
 * Checks the CoD2 frame state through a fixture that holds a level, four client record slots and
 * an objectives list. The first tests set single values and look for them at their places in the
 * built state. The later ones run seeded random input and compare the builder with something
 * slower or simpler: records read cell by cell by name, a state built into fresh storage, a plain
 * clamp, or a delta written with no HUD extents known. Tests over kept storage fill it with junk
 * first, so that anything the builder fails to overwrite shows as a difference.
 */
#include "game/cod2/frame_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <memory>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

#include "cod2/net/delta.h"
#include "game/host/game_host.h"
#include "game/host/level_state_testing.h"
#include "game/rules_profile.h"
#include "game/wire/hud_records.h"

namespace brov::game::cod2 {
namespace {

using gsc::Value;
using level::testing::LevelFixture;

// The optional is read unchecked, so the name must be one the player table has.
std::size_t row(std::string_view name) { return *net::state_field_index(brov::cod2::PLAYER_FIELDS, name); }

// A CoD2 level with a client record per slot of `records`.
struct FrameStateFixture {
    // The four slots start empty, and a test fills the ones it needs with add. Rules other than
    // CoD2's serve the test of kept HUD cells, which needs just the level and its lookups.
    explicit FrameStateFixture(const RulesProfile& rules = RULES_COD2) : f(rules) { records.resize(4); }

    // Puts a fresh record in the slot, replacing one already there, and sets the level's own
    // client to health 80 of 100. The reference returned stays good while the slot is neither
    // reset nor filled again, since the vector is not resized after the constructor.
    Cod2ClientRecord& add(std::size_t slot, std::int32_t pm_type = PM_NORMAL) {
        Cod2ClientRecord rec = spectator_client_record(slot, {1.0f, 2.0f, 3.0f}, {0.0f, 45.0f, 0.0f}, 1000);
        rec.ps.pm_type = pm_type;
        rec.ps.pm_flags = PMF_IN_PLAY;
        records[slot] = std::move(rec);
        f.level->clients.records[slot].state = 0;
        f.level->clients.records[slot].health = 80;
        f.level->clients.records[slot].max_health = 100;
        return *records[slot];
    }
    // The world is made anew for each call and views the fixture's lists as they are then, so a
    // test may change records or objectives between builds.
    std::optional<Cod2FrameState> build(std::size_t slot, std::uint32_t team = 0) {
        return cod2_build_player_state(Cod2FrameStateWorld{*f.level, records, objectives}, slot, team);
    }
    // The handle must belong to a live element, because the result of the lookup is read
    // unchecked.
    entity::HudElem& elem(entity::EntityHandle h) { return *f.table().hud_elem(h.number, h.generation); }
    void set_cell(entity::EntityHandle h, std::string_view name, Value v) {
        const entity::FieldLookups lookups = f.level->field_lookups();
        const entity::FieldInfo info = lookups.hud(*lookups.maps, name);
        // Names that are not cells have no place in the list. The assertion leaves this helper
        // alone, so the calling test goes on, marked as failed.
        ASSERT_TRUE(entity::is_cell_kind(info.kind)) << name;
        elem(h).cells.at(info.index) = v;
    }
    // With the default owner and team the element is shown to all viewers. The archived value is a
    // script value, so a test can also pass a fraction or something that is no number.
    entity::EntityHandle hud(Value archived, std::uint32_t client = entity::HUD_EVERY_CLIENT,
                             std::uint32_t team = 0) {
        const entity::EntityHandle h = f.hud();
        elem(h).fields.clientOwner = client;
        elem(h).fields.teamOwner = team;
        set_cell(h, "archived", archived);
        return h;
    }
    cod2::Cod2ClientEntry& entry(std::size_t slot) { return cod2_host_state(*f.level).client_entries[slot]; }

    LevelFixture f;
    std::vector<std::optional<Cod2ClientRecord>> records;
    // Empty unless a test resizes it, and then the built states carry zero objectives.
    std::vector<objective::ObjectiveSlots> objectives;
};

// Counts records up to the first of type 0. It reads the words themselves and not the array's
// extent, so it does not depend on the extent being right.
std::size_t in_use(const Cod2HudArray& a) {
    std::size_t n = 0;
    while (n < a.size() && a[n][brov::cod2::HUD_TYPE_ROW] != 0) ++n;
    return n;
}

// Sets one value from each source an own view draws on (the client record, the game state and the
// CoD2 entry) and looks for each in its row or word.
TEST(Cod2FrameState, AnOwnViewTakesTheRecordsAndTheGameState) {
    FrameStateFixture x;
    Cod2ClientRecord& rec = x.add(1);
    rec.weapons.weaponstate = 5;
    rec.weapons.weaponTime = 300;
    // These four get nonzero values so that the zeros expected below can come only from the
    // builder's clearing.
    rec.ps.shellshockTime = 9;
    rec.ps.deltaTime = 9;
    rec.ps.iCompassFriendInfo = 9;
    rec.ps.viewHeightLerpPosAdj = 9.0f;
    host::ClientGameState& client = x.f.level->clients.records[1];
    client.ammo[3] = -1;
    client.ammo_in_clip[4] = 30;
    client.weapon = 7;
    // One bit above the low 32 and one within them, so that swapped or lost halves would show: the
    // rows must read 2 and 1.
    client.weapons = 0x1'0000'0002ull;
    client.voted = true;
    x.entry(1).offhand = 2;
    x.entry(1).spawn_counter = 4;
    const std::optional<Cod2FrameState> s = x.build(1);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fields[row("clientNum")], 1u);
    EXPECT_EQ(s->fields[row("weaponstate")], 5u);
    EXPECT_EQ(s->fields[row("weaponTime")], 300u);
    EXPECT_EQ(s->fields[row("weapon")], 7u);
    EXPECT_EQ(s->fields[row("weapons[0]")], 2u);
    EXPECT_EQ(s->fields[row("weapons[1]")], 1u);
    EXPECT_EQ(s->fields[row("offHandIndex")], 2u);
    EXPECT_EQ(s->fields[row("eFlags")] & 0x100000u, 0x100000u);
    // The origin is the {1, 2, 3} that add gives each record.
    EXPECT_EQ(std::bit_cast<float>(s->fields[row("origin[1]")]), 2.0f);
    for (const char* zero : {"shellshockTime", "deltaTime", "viewHeightLerpPosAdj", "iCompassFriendInfo"})
        EXPECT_EQ(s->fields[row(zero)], 0u) << zero;
    // A stock of -1 stays -1 in 32 bits.
    EXPECT_EQ(s->ps_array_a[3], 0xFFFFFFFFu);
    EXPECT_EQ(s->ps_array_b[4], 30u);
    // In order: health, dead view, maximum health, the identified client (63 for none), that
    // client's health and the spawn counter.
    EXPECT_EQ(s->stats, (std::array<std::int32_t, 6>{80, 0, 100, 63, 0, 4}));
}

TEST(Cod2FrameState, StatusWordsOfTheDeadTheSpectatorAndAnIdentifiedClient) {
    FrameStateFixture x;
    // The level's client still has its health of 80 from add, so the zeros below come from pm_type
    // alone.
    x.add(0, PM_DEAD).dead_view = 135;
    const std::optional<Cod2FrameState> dead = x.build(0);
    ASSERT_TRUE(dead);
    EXPECT_EQ(dead->stats[0], 0);
    EXPECT_EQ(dead->stats[1], 135);
    EXPECT_EQ(dead->stats[2], 0);

    Cod2ClientRecord& spectator = x.add(2, PM_SPECTATOR);
    spectator.ps.cursorHintString = 12;
    // A spectator's pm_type is below PM_DEAD, so this value must not reach the second status word,
    // though the same value does for the dead client above.
    spectator.dead_view = 135;
    x.entry(2).identify = {true, 3, 55};
    const std::optional<Cod2FrameState> s = x.build(2);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->stats[0], 0);
    EXPECT_EQ(s->stats[1], 0);
    EXPECT_EQ(s->stats[2], 0);
    EXPECT_EQ(s->stats[3], 3);
    EXPECT_EQ(s->stats[4], 55);
    EXPECT_EQ(s->fields[row("cursorHintString")], 0u);
    // Slot 3 has no record, so there is no state to build.
    EXPECT_FALSE(x.build(3));
}

TEST(Cod2FrameState, HudElementsAreFilteredArchivedAndRenumbered) {
    FrameStateFixture x;
    x.add(0);
    // 0.9 is cut to 0 and files the element as current, while the 1.0 given to the next one files
    // it as archived.
    const entity::EntityHandle current = x.hud(Value::number(0.9f));
    x.elem(current).fields.type = 3;
    x.set_cell(current, "horzalign", Value::integer(2));
    x.set_cell(current, "vertalign", Value::integer(3));
    x.set_cell(current, "alignx", Value::integer(1));
    x.set_cell(current, "aligny", Value::integer(2));
    // The cell holds an integer, but word 3 of the record must carry the bits of 5.0f.
    x.set_cell(current, "x", Value::integer(5));
    const entity::EntityHandle archived = x.hud(Value::number(1.0f));
    x.elem(archived).fields.type = 9;
    // Meant for team 2, so it is seen in the build for that team below and not in those for teams
    // 1 and 0.
    const entity::EntityHandle allies = x.hud(Value::integer(1), entity::HUD_EVERY_CLIENT, 2);
    x.elem(allies).fields.type = 1;
    // An element of type 0 is not shown. It would be an archived one for all viewers otherwise, so
    // the archived counts below would each be one higher.
    const entity::EntityHandle untyped = x.hud(Value::integer(1));
    x.elem(untyped).fields.type = 0;

    const std::optional<Cod2FrameState> axis = x.build(0, 1);
    ASSERT_TRUE(axis);
    ASSERT_EQ(in_use(axis->hud_current), 1u);
    const Cod2HudRecord& c = axis->hud_current[0];
    EXPECT_EQ(c[1], 6u);
    // Screen alignment 2 << 3 | 3 is 19 and origin alignment 1 << 2 | 2 is 6. Each is checked at
    // both of its places in the record.
    EXPECT_EQ(c[4], 19u);
    EXPECT_EQ(c[28], 19u);
    EXPECT_EQ(c[15], 6u);
    EXPECT_EQ(c[29], 6u);
    EXPECT_EQ(std::bit_cast<float>(c[3]), 5.0f);
    ASSERT_EQ(in_use(axis->hud_archival), 1u);
    EXPECT_EQ(axis->hud_archival[0][1], 12u);

    // The allied viewer has the shared archived element and the allied one.
    const std::optional<Cod2FrameState> ally = x.build(0, 2);
    EXPECT_EQ(in_use(ally->hud_archival), 2u);
    EXPECT_EQ(in_use(x.build(0, 0)->hud_archival), 1u);
    EXPECT_EQ(cod2_hud_wire_type(4), 7u);
    EXPECT_EQ(cod2_hud_wire_type(10), 10u);
}

TEST(Cod2FrameState, EveryElementKindHasItsWireTypeAndAPlayerNameSendsItsClient) {
    // Text, value, material, the six timers and clocks, the waypoint and the
    // player name; the wire type field is 4 bits wide.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> codes = {
        {1, 1}, {2, 2}, {3, 6}, {4, 7}, {5, 8}, {6, 9}, {7, 10}, {8, 11}, {9, 12}, {13, 13}, {14, 3}};
    for (const auto& [type, wire] : codes) {
        SCOPED_TRACE(type);
        EXPECT_EQ(cod2_hud_wire_type(type), wire);
        EXPECT_LT(wire, 16u);
    }
    FrameStateFixture x;
    x.add(0);
    const entity::EntityHandle name = x.hud(Value::number(0.0f));
    x.elem(name).fields.type = 14;
    // Word 12 carries the element's value as float bits, and for a player name that value is the
    // client's number.
    x.elem(name).fields.value = 5.0f;
    const std::optional<Cod2FrameState> s = x.build(0);
    ASSERT_TRUE(s);
    ASSERT_EQ(in_use(s->hud_current), 1u);
    EXPECT_EQ(s->hud_current[0][1], 3u);
    EXPECT_EQ(std::bit_cast<float>(s->hud_current[0][12]), 5.0f);
}

TEST(Cod2FrameState, AThirtySecondArchivedElementIsLeftOut) {
    FrameStateFixture x;
    x.add(0);
    // One more element than an array holds, all archived. The time field numbers them in order of
    // creation, so the test can tell which was dropped.
    for (int i = 0; i < 32; ++i) {
        const entity::EntityHandle h = x.hud(Value::integer(1));
        x.elem(h).fields.time = i;
    }
    const std::optional<Cod2FrameState> s = x.build(0);
    ASSERT_TRUE(s);
    EXPECT_EQ(in_use(s->hud_archival), 31u);
    // The last record kept is the one numbered 30, so the first 31 are kept and the one numbered
    // 31 is left out.
    EXPECT_EQ(s->hud_archival[30][13], 30u);
}

TEST(Cod2FrameState, AFollowerGetsTheFollowedViewWithItsOwnCurrentHud) {
    FrameStateFixture x;
    Cod2ClientRecord& followed = x.add(0);
    followed.ps.origin = {100.0f, 0.0f, 0.0f};
    // The extra 0x4 shows that flags unrelated to following are carried over, while PMF_IN_PLAY
    // must be gone from the follower's view.
    followed.ps.pm_flags = PMF_IN_PLAY | 0x4;
    x.f.level->clients.records[0].health = 70;
    Cod2ClientRecord& follower = x.add(1, PM_SPECTATOR);
    follower.follow_mode = FOLLOW_TARGET;
    follower.followed_client = 0;
    // Three elements tell the sources apart: the follower's current one of type 1, the followed
    // player's archived one of type 2, and the followed player's current one of type 5, which must
    // not appear.
    const entity::EntityHandle mine = x.hud(Value::integer(0), 1);
    x.elem(mine).fields.type = 1;
    const entity::EntityHandle theirs = x.hud(Value::integer(1), 0);
    x.elem(theirs).fields.type = 2;
    const entity::EntityHandle their_current = x.hud(Value::integer(0), 0);
    x.elem(their_current).fields.type = 5;

    const std::optional<Cod2FrameState> s = x.build(1);
    ASSERT_TRUE(s);
    EXPECT_EQ(std::bit_cast<float>(s->fields[row("origin[0]")]), 100.0f);
    // The followed player's 70, not the 80 that add gave the follower.
    EXPECT_EQ(s->stats[0], 70);
    // Not in the game; followed and locked.
    EXPECT_EQ(s->fields[row("pm_flags")], static_cast<std::uint32_t>(0x4 | 0x400000 | 0x1000000 | 0x2000000));
    ASSERT_EQ(in_use(s->hud_current), 1u);
    EXPECT_EQ(s->hud_current[0][1], 1u);
    // The archived element belongs to client 0 and comes with the copied state. The follower's own
    // build leaves that array alone.
    ASSERT_EQ(in_use(s->hud_archival), 1u);
    EXPECT_EQ(s->hud_archival[0][1], 2u);

    // Scripted follow and free look.
    follower.follow_mode = FOLLOW_SCRIPTED;
    // Scripted follow takes neither the free nor the locked bit, so just FOLLOW is added to the
    // 0x4.
    EXPECT_EQ(x.build(1)->fields[row("pm_flags")], static_cast<std::uint32_t>(0x4 | 0x400000));
    follower.follow_mode = FOLLOW_TARGET;
    x.f.level->clients.records[1].spectate_forbidden = 0x10;
    // The free-look bit in the viewer's own client record drops the locked flag and keeps the free
    // one.
    EXPECT_EQ(x.build(1)->fields[row("pm_flags")], static_cast<std::uint32_t>(0x4 | 0x400000 | 0x1000000));

    // A follower of a follower gets its own view.
    Cod2ClientRecord& second = x.add(2, PM_SPECTATOR);
    // Client 1 is itself a follower and client 2 holds no bytes, so there is no source to copy.
    // The view falls back to client 2's own record, with its number and its origin of 1.
    second.follow_mode = FOLLOW_TARGET;
    second.followed_client = 1;
    const std::optional<Cod2FrameState> own = x.build(2);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->fields[row("clientNum")], 2u);
    EXPECT_EQ(std::bit_cast<float>(own->fields[row("origin[0]")]), 1.0f);
}

TEST(Cod2FrameState, AHeldFollowedStateRoundTripsThroughItsBytes) {
    FrameStateFixture x;
    x.add(0).weapons.weaponTime = 77;
    x.f.level->clients.records[0].ammo[2] = 12;
    const Cod2FrameState built = *x.build(0);
    // Passes the state out and back, so a part written in one order and read in another, or left
    // out of either, would make the two differ.
    EXPECT_EQ(frame_state_from_bytes(frame_state_bytes(built)), built);
    Cod2ClientRecord& follower = x.add(1, PM_SPECTATOR);
    follower.follow_mode = FOLLOW_TARGET;
    follower.followed_client = 0;
    follower.followed_frame_state = std::make_unique<Cod2FrameStateBytes>(frame_state_bytes(built));
    // With the followed slot freed, the held bytes are the one source left. Their weapon time of
    // 77 and stock of 12 must still arrive.
    x.records[0].reset();
    const std::optional<Cod2FrameState> s = x.build(1);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fields[row("weaponTime")], 77u);
    EXPECT_EQ(s->ps_array_a[2], 12u);
}

TEST(Cod2FrameState, ObjectivesGoByTheTableNamesWithTheStateLast) {
    objective::Objective o;
    o.state = objective::ObjectiveState::Invisible;
    o.position = {1.0f, 2.0f, 3.0f};
    o.icon = 4;
    o.entity = 5;
    o.team = 1;
    const net::ObjectiveWire w = cod2_objective_to_wire(o);
    EXPECT_EQ(w.state, 2u);
    // The expected order is that of the objective table: three origin floats, icon, entity, team.
    EXPECT_EQ(w.fields, (std::array<std::uint32_t, 6>{std::bit_cast<std::uint32_t>(1.0f),
                                                      std::bit_cast<std::uint32_t>(2.0f),
                                                      std::bit_cast<std::uint32_t>(3.0f), 4, 5, 1}));
}

// A frame state written over one that held anything equals one built anew,
// for each kind of view: an own view with HUD elements, objectives and
// ammunition, the dead, a follower, one without objectives, and a free slot
// (none either way).
// The record as read cell by cell through the game's field lookup by name,
// the plain form the arrays are checked against.
Cod2HudRecord hud_record_by_name(const host::GameHost& host, const entity::HudElem& elem) {
    // Each read goes through the lookup by name again, so this form shares neither the kept
    // indexes nor the inlined readers that it is there to check.
    const auto cell_i = [&](std::string_view n) {
        return wire::hud_cell_as_int(wire::hud_elem_cell(host, elem, n));
    };
    const auto cell_f = [&](std::string_view n) {
        return wire::hud_cell_as_f32(wire::hud_elem_cell(host, elem, n));
    };
    const entity::HudFields& f = elem.fields;
    const auto word = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    const auto bits = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    const std::uint32_t align_screen = word(cell_i("horzalign") << 3 | cell_i("vertalign"));
    const std::uint32_t align_org = word(cell_i("alignx") << 2 | cell_i("aligny"));
    // The list is positional and must stay in step with the words r[0] to r[31] that the builder
    // fills.
    return {bits(cell_f("y")),
            cod2_hud_wire_type(f.type),
            word(cell_i("color")),
            bits(cell_f("x")),
            align_screen,
            bits(cell_f("fontscale")),
            word(f.materialIndex),
            word(f.width),
            word(f.height),
            word(f.fadeStartTime),
            f.fromColor,
            word(f.fadeTime),
            bits(f.value),
            word(f.time),
            bits(cell_f("z")),
            align_org,
            bits(cell_f("sort")),
            word(f.text),
            word(cell_i("font")),
            word(f.scaleStartTime),
            word(f.scaleTime),
            word(f.fromHeight),
            word(cell_i("label")),
            word(f.fromWidth),
            word(f.moveStartTime),
            word(f.moveTime),
            bits(static_cast<float>(f.fromX)),
            bits(static_cast<float>(f.fromY)),
            align_screen,
            align_org,
            word(f.duration),
            cell_i("foreground") != 0 ? 1u : 0u};
}

Cod2HudArray hud_array_by_name(const host::GameHost& host, const std::vector<const entity::HudElem*>& elems) {
    Cod2HudArray out{};
    // Elements past the array's room are dropped, and records without an element stay zero, as in
    // a built array.
    for (std::size_t i = 0; i < elems.size() && i < out.size(); ++i)
        out[i] = hud_record_by_name(host, *elems[i]);
    return out;
}

// Which elements are seen, and in which array, is taken from wire::visible_hud_elems. What this
// test checks is that the builder's own walk makes the same choice and that the contents of its
// records agree.
TEST(Cod2FrameState, HudArraysAnswerAsReadingEachCellByNameOverSeededElements) {
    constexpr std::array<std::string_view, 13> NAMES = {
        "horzalign", "vertalign", "alignx", "aligny", "x",     "y",         "z",
        "color",     "fontscale", "sort",   "font",   "label", "foreground"};
    // A fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 random(376);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    const auto some_value = [&]() -> Value {
        switch (pick(6)) {
            case 0:
                // The shift by 0 to 30 spreads the integers over all magnitudes, where unshifted
                // ones would nearly all be large.
                return Value::integer(static_cast<std::int32_t>(random()) >> pick(31));
            case 1:
                // Arbitrary bits give infinities and NaNs as well. Records are compared as integer
                // words, so a NaN equals itself here.
                return Value::number(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
            case 2:
                return Value::number(static_cast<float>(static_cast<std::int32_t>(pick(2001)) - 1000) *
                                     0.37f);
            case 3:
                return Value::integer(static_cast<std::int32_t>(pick(5)));
            case 4:
                // Vectors and, in the last case, undefined values are no numbers and must read as
                // 0.
                return Value::vector({1.0f, 2.0f, 3.0f});
            default:
                return Value{};
        }
    };
    std::size_t records_seen = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        FrameStateFixture x;
        const std::size_t elems = pick(80);
        for (std::size_t i = 0; i < elems; ++i) {
            // A third of the elements get any kind of value as their archived cell. The others get
            // a plain 0 or 1, so that both arrays have plenty to hold.
            const entity::EntityHandle h =
                x.hud(pick(3) == 0 ? some_value() : Value::integer(static_cast<std::int32_t>(pick(2))),
                      pick(4) == 0 ? pick(3) : entity::HUD_EVERY_CLIENT, pick(4) == 0 ? pick(3) : 0);
            entity::HudElem& e = x.elem(h);
            // About one in five is forced to type 0, so that elements that are not shown lie
            // between those that are.
            e.fields.type = pick(5) == 0 ? 0 : pick(16);
            e.fields.materialIndex = static_cast<std::int32_t>(random());
            e.fields.value = static_cast<float>(random() % 1000) * 0.5f;
            e.fields.fromX = static_cast<std::int32_t>(random() % 640) - 320;
            e.fields.duration = static_cast<std::int32_t>(random());
            for (std::string_view name : NAMES)
                if (pick(4) != 0) x.set_cell(h, name, some_value());
            // A short cell list answers Undefined past its end.
            if (pick(8) == 0) e.cells.resize(pick(static_cast<std::uint32_t>(e.cells.size()) + 1));
        }
        for (std::uint32_t client = 0; client < 3; ++client) {
            for (std::uint32_t team = 0; team < 3; ++team) {
                SCOPED_TRACE(client * 3 + team);
                const auto [archived, current] = wire::visible_hud_elems(*x.f.level, client, team, true);
                const auto [built_archived, built_current] = cod2_build_hud_arrays(*x.f.level, client, team);
                EXPECT_EQ(built_archived, hud_array_by_name(*x.f.level, archived));
                EXPECT_EQ(built_current, hud_array_by_name(*x.f.level, current));
                records_seen += archived.size() + current.size();
            }
        }
    }
    // Guards against a run that passes because nearly no elements were visible to compare.
    EXPECT_GT(records_seen, 2000u);
}

TEST(Cod2FrameState, AStateBuiltOverAnotherEqualsOneBuiltAnew) {
    FrameStateFixture x;
    Cod2ClientRecord& own = x.add(0);
    own.weapons.weaponTime = 120;
    x.f.level->clients.records[0].ammo[1] = 40;
    x.f.level->clients.records[0].ammo_in_clip[1] = 10;
    x.elem(x.hud(Value::integer(1))).fields.type = 2;
    // Current and owned by client 0, so slot 0 has it in its own view. The follower in slot 2 must
    // not have it.
    x.elem(x.hud(Value::integer(0), 0)).fields.type = 5;
    // Covers slot 0 alone. The others lie past the list's end, and their junk objectives must be
    // overwritten with zeros.
    x.objectives.resize(1);
    x.objectives[0][2].state = objective::ObjectiveState::Active;
    x.objectives[0][2].position = {8.0f, 9.0f, 10.0f};
    x.add(1, PM_DEAD).dead_view = 90;
    Cod2ClientRecord& follower = x.add(2, PM_SPECTATOR);
    follower.follow_mode = FOLLOW_TARGET;
    follower.followed_client = 0;

    std::mt19937 random(124);
    // Fills all the parts of a state with random words, HUD arrays included, so that a part the
    // builder skips cannot equal the fresh state except by chance.
    const auto junk = [&] {
        Cod2FrameState s;
        for (std::uint32_t& w : s.fields) w = random();
        for (std::int32_t& w : s.stats) w = static_cast<std::int32_t>(random());
        for (std::uint32_t& w : s.ps_array_a) w = random();
        for (std::uint32_t& w : s.ps_array_b) w = random();
        for (net::ObjectiveWire& o : s.objectives) {
            for (std::uint32_t& w : o.fields) w = random();
            o.state = random();
        }
        for (Cod2HudArray* hud : {&s.hud_current, &s.hud_archival})
            for (Cod2HudRecord& r : *hud)
                for (std::uint32_t& w : r) w = random();
        return s;
    };
    x.add(3);
    const Cod2FrameStateWorld world{*x.f.level, x.records, x.objectives};
    for (std::size_t slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        Cod2FrameState over = junk();
        const std::optional<Cod2FrameState> fresh = x.build(slot, 1);
        // The call into kept storage and the one that returns an optional must agree on whether
        // there is a state, before their contents are compared.
        ASSERT_EQ(cod2_build_player_state_into(world, slot, 1, over), fresh.has_value());
        if (fresh) {
            EXPECT_EQ(over, *fresh);
        }
    }
    // The world views the same storage as the fixture, so it sees the slot become free without
    // being made again.
    x.records[3].reset();
    Cod2FrameState over = junk();
    EXPECT_FALSE(x.build(3));
    EXPECT_FALSE(cod2_build_player_state_into(world, 3, 1, over));
}

}  // namespace
}  // namespace brov::game::cod2

namespace brov::game::cod2 {
namespace {

// Clients 0 and 3 seeing their own views, 1 dead and 2 following 0.
void add_viewers_of_every_kind(FrameStateFixture& x) {
    // Slots 0 and 3 give plain own views, slot 1 takes the dead branch of the status words, and
    // slot 2 takes the follower's path with a live source.
    x.add(0);
    x.add(1, PM_DEAD);
    Cod2ClientRecord& follower = x.add(2, PM_SPECTATOR);
    follower.follow_mode = FOLLOW_TARGET;
    follower.followed_client = 0;
    x.add(3);
}

// The HUD arrays are written straight into storage that held other arrays:
// over seeded frames in which elements come, go and change, arrays built
// into a ring of kept storage (first filled with junk) for several viewers,
// the archived one skipped now and then, are what the chosen elements read
// cell by cell by name give; a skipped array is left as it was; and whole
// frame states built over the ring equal states built anew.
TEST(Cod2FrameStateKeptStorage, HudArraysBuiltOverKeptStorageEqualThePlainFormOverSeededFrames) {
    FrameStateFixture x;
    add_viewers_of_every_kind(x);
    std::mt19937 random(382);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    // Records of every kind a kept array may hold: zero, junk, and junk of
    // type 0 with a single word set, in runs and holes.
    const auto junk_array = [&] {
        Cod2HudArray a{};
        for (Cod2HudRecord& r : a) {
            switch (pick(4)) {
                case 0:
                    break;
                case 1:
                    // One bit in a record that then gets type 0: a clearing that stopped at the
                    // type, and did not look at the other words, would leave this bit behind. If
                    // the type word itself was picked, the record ends up zero.
                    r[pick(static_cast<std::uint32_t>(r.size()))] = 1u << pick(32);
                    r[brov::cod2::HUD_TYPE_ROW] = 0;
                    break;
                default:
                    for (std::uint32_t& w : r) w = pick(3) == 0 ? 0 : static_cast<std::uint32_t>(random());
            }
        }
        return a;
    };
    constexpr std::size_t RING = 3;
    constexpr std::uint32_t VIEWERS = 4;
    std::array<std::array<std::pair<Cod2HudArray, Cod2HudArray>, RING>, VIEWERS> kept;
    // Junk from the start, so that the first builds already run over storage whose contents are
    // unrelated to any HUD.
    for (auto& ring : kept)
        for (auto& pair : ring) pair = {junk_array(), junk_array()};
    std::array<std::array<Cod2FrameState, RING>, VIEWERS> kept_states;
    for (auto& ring : kept_states)
        for (Cod2FrameState& s : ring) s.hud_current = s.hud_archival = junk_array();
    const Cod2FrameStateWorld world{*x.f.level, x.records, x.objectives};
    std::vector<entity::EntityHandle> live;
    std::size_t records_seen = 0;
    std::size_t skipped = 0;
    for (int frame = 0; frame < 120; ++frame) {
        SCOPED_TRACE(frame);
        // Bursts of new elements, then of released ones, so that the arrays
        // both fill up past their room and empty.
        const bool filling = (frame / 15) % 2 == 0;
        for (std::uint32_t n = pick(12); n > 0; --n) {
            // The bursts last 15 frames each way. With nothing left to release, an element is
            // added even in a releasing burst.
            if (filling || live.empty()) {
                const entity::EntityHandle h = x.hud(Value::integer(static_cast<std::int32_t>(pick(2))),
                                                     pick(4) == 0 ? pick(VIEWERS) : entity::HUD_EVERY_CLIENT,
                                                     pick(4) == 0 ? pick(3) : 0);
                x.elem(h).fields.type = pick(6) == 0 ? 0 : 1 + pick(15);
                live.push_back(h);
            } else {
                const std::size_t k = pick(static_cast<std::uint32_t>(live.size()));
                // The handle leaves the list together with its element, so the changes further
                // down never use a released one.
                x.f.table().hud_slab().release(live[k].number, live[k].generation);
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
            }
        }
        for (std::uint32_t n = pick(6); n > 0 && !live.empty(); --n) {
            const entity::EntityHandle h = live[pick(static_cast<std::uint32_t>(live.size()))];
            switch (pick(4)) {
                case 0:
                    // Moves an element between the arrays without creating or releasing one, so
                    // one array may shrink while the other grows.
                    x.set_cell(h, "archived", Value::integer(static_cast<std::int32_t>(pick(2))));
                    break;
                case 1:
                    x.set_cell(h, "x", Value::number(static_cast<float>(pick(640))));
                    break;
                case 2:
                    // Setting the type to 0 hides a live element, and setting it back later shows
                    // it again.
                    x.elem(h).fields.type = pick(4) == 0 ? 0 : 1 + pick(15);
                    break;
                default:
                    x.elem(h).fields.time = static_cast<std::int32_t>(random());
            }
        }
        for (std::uint32_t viewer = 0; viewer < VIEWERS; ++viewer) {
            SCOPED_TRACE(viewer);
            const std::uint32_t team = viewer % 3;
            // Each viewer comes back to the same storage after three frames, so a build runs over
            // that viewer's older arrays, which may have held more records or fewer.
            auto& [archived_kept, current_kept] = kept[viewer][static_cast<std::size_t>(frame) % RING];
            // Now and then the kept storage holds junk again.
            if (pick(8) == 0) archived_kept = junk_array();
            if (pick(8) == 0) current_kept = junk_array();
            const auto [archived, current] = wire::visible_hud_elems(*x.f.level, viewer, team, true);
            const bool skip_archived = pick(5) == 0;
            // Copied before the call, so that a skipped array can be shown to be untouched, word
            // for word.
            const Cod2HudArray archived_before = archived_kept;
            cod2_build_hud_arrays_into(*x.f.level, viewer, team, skip_archived ? nullptr : &archived_kept,
                                       current_kept);
            if (skip_archived) {
                EXPECT_EQ(archived_kept, archived_before);
                ++skipped;
            } else {
                EXPECT_EQ(archived_kept, hud_array_by_name(*x.f.level, archived));
            }
            EXPECT_EQ(current_kept, hud_array_by_name(*x.f.level, current));
            records_seen += archived.size() + current.size();

            Cod2FrameState& over = kept_states[viewer][static_cast<std::size_t>(frame) % RING];
            // Junk in a single array of the state gives builds in which one array's old contents
            // are unrelated and the other's come from an earlier build.
            if (pick(8) == 0) over.hud_current = junk_array();
            if (pick(8) == 0) over.hud_archival = junk_array();
            const std::optional<Cod2FrameState> fresh = cod2_build_player_state(world, viewer, team);
            ASSERT_TRUE(fresh);
            ASSERT_TRUE(cod2_build_player_state_into(world, viewer, team, over));
            // For the follower this also covers the path that copies a whole state over the kept
            // one before the current HUD is built.
            EXPECT_EQ(over, *fresh);
        }
    }
    EXPECT_GT(records_seen, 3000u);
    // Makes sure that the skipping branch ran often enough to mean something.
    EXPECT_GT(skipped, 30u);
}

// The cells a HUD record reads are kept from one build to the next: over
// hosts of the three HUD maps, whose cells for the same names differ, built
// in a seeded interleaving (a host now and then asked twice in a row), the
// arrays are what each host's elements read cell by cell by name give.
TEST(Cod2FrameStateKeptCells, HudArraysReadEachHostsOwnCellsWhateverHostAskedBefore) {
    constexpr std::array<std::string_view, 14> NAMES = {
        "horzalign", "vertalign", "alignx", "aligny", "x",     "y",          "z",
        "color",     "fontscale", "sort",   "font",   "label", "foreground", "archived"};
    std::mt19937 random(947);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::vector<std::unique_ptr<FrameStateFixture>> hosts;
    // The arrays need only the host's HUD slab and lookups, so levels with other rules can be used
    // here, while the full state builder requires a CoD2 host.
    for (const RulesProfile* rules : {&RULES_COD2, &RULES_COD4, &RULES_COD1_1_1})
        hosts.push_back(std::make_unique<FrameStateFixture>(*rules));
    for (const std::unique_ptr<FrameStateFixture>& held : hosts) {
        FrameStateFixture& x = *held;
        for (int i = 0; i < 24; ++i) {
            // Made directly on the level, not by the fixture's hud, since that sets "archived"
            // with an assertion that the name is a cell. Here a name that is not a cell under some
            // rules is passed over.
            const entity::EntityHandle h = x.f.hud();
            entity::HudElem& e = x.elem(h);
            e.fields.type = 1 + pick(15);
            const entity::FieldLookups lookups = x.f.level->field_lookups();
            for (std::string_view name : NAMES) {
                const entity::FieldInfo info = lookups.hud(*lookups.maps, name);
                if (!entity::is_cell_kind(info.kind)) continue;
                e.cells.at(info.index) = name == "archived"
                                             ? Value::integer(static_cast<std::int32_t>(pick(2)))
                                             : Value::integer(static_cast<std::int32_t>(pick(1000)) - 500);
            }
        }
    }
    std::size_t records_seen = 0;
    for (int call = 0; call < 60; ++call) {
        SCOPED_TRACE(call);
        // A random pick among three hosts gives both repeats, where the kept cells serve again,
        // and changes, where they must be found anew.
        const host::GameHost& host = *hosts[pick(3)]->f.level;
        const auto [archived, current] = wire::visible_hud_elems(host, 0, 0, true);
        const auto [built_archived, built_current] = cod2_build_hud_arrays(host, 0, 0);
        // If indexes from the host asked before were still in use, values from the wrong cells
        // would stand in these records.
        EXPECT_EQ(built_archived, hud_array_by_name(host, archived));
        EXPECT_EQ(built_current, hud_array_by_name(host, current));
        records_seen += archived.size() + current.size();
    }
    EXPECT_GT(records_seen, 1000u);
}

// Ammunition is held to a short: every edge of the range and seeded values,
// each at every place of the arrays, equal the value clamped on its own.
TEST(Cod2FrameState, AmmunitionIsHeldToAShortAtEveryEdgeAndPlace) {
    constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
    // Besides both ends of the short range, 65536 and its neighbours are here because dropping the
    // high half would turn 65536 into 0, where the clamp must give 32767.
    const std::vector<std::int32_t> edges = {MIN,    MIN + 1, -65537, -65536, -32770, -32769,  -32768,
                                             -32767, -256,    -1,     0,      1,      255,     32766,
                                             32767,  32768,   32769,  65535,  65536,  MAX - 1, MAX};
    FrameStateFixture x;
    x.add(0);
    std::mt19937 random(64);
    std::vector<std::int32_t> values = edges;
    // Shifting by 0 to 31 gives values of all sizes, many of them inside the range, where the
    // clamp must change nothing.
    for (int i = 0; i < 300; ++i) values.push_back(static_cast<std::int32_t>(random()) >> (random() % 32));
    game::host::ClientGameState& client = x.f.level->clients.records[0];
    for (std::size_t round = 0; round < values.size(); ++round) {
        SCOPED_TRACE(round);
        for (std::size_t i = 0; i < client.ammo.size(); ++i) {
            // Each round moves the values one place on, and there are as many rounds as values, so
            // each value stands once at each place.
            client.ammo[i] = values[(round + i) % values.size()];
            // There are 21 edges and 300 random values. Since 7 shares no factor with 321, each
            // place of this array meets each value too, but beside other neighbours than in the
            // first array.
            client.ammo_in_clip[i] = values[(round * 7 + i * 3) % values.size()];
        }
        const std::optional<Cod2FrameState> s = x.build(0);
        ASSERT_TRUE(s);
        for (std::size_t i = 0; i < client.ammo.size(); ++i) {
            // The expected word is clamped one value at a time, which catches an eight-at-a-time
            // build that mixes up places or loses a sign.
            EXPECT_EQ(s->ps_array_a[i],
                      static_cast<std::uint32_t>(std::clamp(client.ammo[i], -32768, 32767)));
            EXPECT_EQ(s->ps_array_b[i],
                      static_cast<std::uint32_t>(std::clamp(client.ammo_in_clip[i], -32768, 32767)));
        }
    }
}

}  // namespace
}  // namespace brov::game::cod2

namespace brov::game::cod2 {
namespace {

// The extents a build leaves are true, a build over kept arrays of known
// extent equals one built anew, and the snapshot's player-state delta
// between two built states, read as far as their extents, is the one read
// whole. Over seeded frames in which HUD elements come and go in bursts
// (so that the arrays fill past their room and empty), states are built
// for an own view, a dead one and a follower over a ring of kept states,
// the ring now and then holding junk records; each equals the state built
// anew, has no nonzero record from its extents on, and its delta from the
// state its viewer got a frame or a few frames before writes the bytes it
// writes with no extents known.
TEST(Cod2FrameStateKeptStorage, BuiltExtentsAreTrueAndTheDeltaReadToThemIsTheWholeOnes) {
    FrameStateFixture x;
    add_viewers_of_every_kind(x);
    std::mt19937 random(7731);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    // Works on a copy and marks both arrays as having no known extent, so the records stay the
    // same and only the knowledge of where they end is lost.
    const auto unknown = [](Cod2FrameState s) {
        s.hud_current.set_extent(brov::cod2::HUD_ELEMS);
        s.hud_archival.set_extent(brov::cod2::HUD_ELEMS);
        return s;
    };
    constexpr std::size_t RING = 4;
    constexpr std::uint32_t VIEWERS = 4;
    std::array<std::array<Cod2FrameState, RING>, VIEWERS> ring;
    // Holds the states each viewer got, oldest first, as the bases for the deltas.
    std::array<std::vector<Cod2FrameState>, VIEWERS> got;
    const Cod2FrameStateWorld world{*x.f.level, x.records, x.objectives};
    std::vector<entity::EntityHandle> live;
    std::size_t short_extents = 0;
    std::size_t changed = 0;
    for (int frame = 0; frame < 100; ++frame) {
        SCOPED_TRACE(frame);
        const bool filling = (frame / 12) % 2 == 0;
        for (std::uint32_t n = pick(14); n > 0; --n) {
            if (filling || live.empty()) {
                const entity::EntityHandle h = x.hud(Value::integer(static_cast<std::int32_t>(pick(2))),
                                                     pick(4) == 0 ? pick(VIEWERS) : entity::HUD_EVERY_CLIENT);
                // The type is 1 to 15 here, never 0, so each element added can show up in some
                // viewer's arrays.
                x.elem(h).fields.type = 1 + pick(15);
                live.push_back(h);
            } else {
                const std::size_t k = pick(static_cast<std::uint32_t>(live.size()));
                x.f.table().hud_slab().release(live[k].number, live[k].generation);
                live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
            }
        }
        if (!live.empty() && pick(2) == 0)
            x.elem(live[pick(static_cast<std::uint32_t>(live.size()))]).fields.time =
                static_cast<std::int32_t>(random());
        for (std::uint32_t viewer = 0; viewer < VIEWERS; ++viewer) {
            SCOPED_TRACE(viewer);
            Cod2FrameState& over = ring[viewer][static_cast<std::size_t>(frame) % RING];
            // Writing through the array gives up its extent, so the next build must clear the junk
            // without knowing how far the old records reached.
            if (pick(10) == 0)
                for (Cod2HudRecord& r : over.hud_current)
                    r[pick(brov::cod2::HUD_WORDS)] = static_cast<std::uint32_t>(random());
            ASSERT_TRUE(cod2_build_player_state_into(world, viewer, 0, over));
            const std::optional<Cod2FrameState> fresh = cod2_build_player_state(world, viewer, 0);
            ASSERT_TRUE(fresh);
            EXPECT_EQ(over, *fresh);
            // Read as const, because access that could write would give up the extents being
            // checked.
            for (const Cod2HudArray* hud :
                 {&std::as_const(over).hud_current, &std::as_const(over).hud_archival}) {
                ASSERT_LE(hud->extent(), brov::cod2::HUD_ELEMS);
                for (std::size_t k = hud->extent(); k < hud->size(); ++k)
                    ASSERT_EQ((*hud)[k], Cod2HudRecord{}) << k;
                // Adds 1 for each extent below the full size, so the last checks can tell that
                // shortened reads really took place.
                short_extents += hud->extent() < brov::cod2::HUD_ELEMS;
            }
            std::vector<Cod2FrameState>& before = got[viewer];
            // Goes back one, two and three states, as far as there are that many, so the old and
            // new extents differ both ways.
            for (std::size_t back = 1; back <= 3 && back <= before.size(); ++back) {
                const Cod2FrameState& old_state = before[before.size() - back];
                changed += !(old_state.hud_current == over.hud_current &&
                             old_state.hud_archival == over.hud_archival);
                net::MsgBuf fast;
                net::MsgBuf whole;
                brov::cod2::write_playerstate_delta_cod2(fast, &old_state, over);
                // The same old and new records with full extents: the delta writer must then look
                // at all of them, and its output is the reference.
                const Cod2FrameState old_unknown = unknown(old_state);
                brov::cod2::write_playerstate_delta_cod2(whole, &old_unknown, unknown(over));
                ASSERT_EQ(fast.bytes, whole.bytes);
                // The bytes alone do not say how much of the last one is in use, so the position
                // in bits is compared as well.
                ASSERT_EQ(fast.bit_cursor, whole.bit_cursor);
            }
            // Added after the deltas, so that a state is not compared with itself, and as a copy,
            // since the ring's storage is written over four frames later.
            before.push_back(over);
        }
    }
    EXPECT_GT(short_extents, 200u);
    // Counts the pairs whose HUD arrays differ; deltas between equal arrays would say little about
    // how the extents are used.
    EXPECT_GT(changed, 200u);
}

}  // namespace
}  // namespace brov::game::cod2
