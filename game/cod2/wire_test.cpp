/*
 * Pins the CoD2 wire records to exact words: the event translation, the temp entity, missile and
 * player states, and the client name entry. Each test fills a small input, runs a builder and
 * reads the result back by netfield name, as raw bits through word or as a float through fword.
 * The player tests start from one standing record and change just the fields they are about, so an
 * expected word can be traced to the input that made it.
 */
#include "game/cod2/wire.h"

#include <gtest/gtest.h>

#include <bit>

#include "cod2/trajectory.h"

namespace brov::game::cod2 {
namespace {

// Gives the raw 32 bits, so a float field read through this shows its bit pattern and not its
// value.
std::uint32_t word(const brov::cod2::EntityState& s, std::string_view name) {
    return s.words[brov::cod2::entity_row_cod2(name)];
}
// Reinterprets the word without converting it: 0x3FC00000 reads as 1.5.
float fword(const brov::cod2::EntityState& s, std::string_view name) { return std::bit_cast<float>(word(s, name)); }

TEST(Cod2EventNumber, MapsTheGamesNumbersToTheClients) {
    struct Case {
        std::uint32_t game;
        std::optional<std::uint32_t> cod2;
    };
    // Past 143 the shift between the two numberings is not constant, so several stretches are
    // sampled: 146 drops by 2, 172 rises by 7, 173 by 9, 191 by 3, and 201 drops by 3. The pairs
    // 143/144 and 201/202 sit on the edges of the ranges.
    const Case cases[] = {
        {0, std::nullopt}, {1, 1},   {23, 23},  {143, 143}, {144, std::nullopt}, {146, 144}, {166, 173},
        {172, 179},        {173, 182}, {174, 183}, {186, 193}, {191, 194}, {201, 198},
        {202, std::nullopt},
        // Names the CoD2 client lacks: the teleport, pain and death.
        {199, std::nullopt}, {187, std::nullopt}, {189, std::nullopt}, {198, std::nullopt},
    };
    for (const Case& c : cases) {
        // The cases share one expectation, so the trace tells which game number failed.
        SCOPED_TRACE(c.game);
        EXPECT_EQ(cod2_event_number(c.game), c.cod2);
    }
    // Names are indexed by CoD2 number, so 199 of them make 198 the highest number, the one game
    // event 201 maps to.
    EXPECT_EQ(cod2_event_names().size(), 199u);
    EXPECT_EQ(cod2_event_names()[194], "EV_PLAY_FX");
}

TEST(Cod2TempEntityState, TranslatesItsEventIntoTheEntityType) {
    temp_entity::TempEntityEvent e;
    e.event = 191;
    // A first header value of 0 names no target and sets the flag; the 5 used further down names
    // one and leaves the flag clear.
    e.header = {0, 0};
    const auto fx = cod2_temp_entity_state(e, 700);
    ASSERT_TRUE(fx);
    // Game event 191 is CoD2 event 194, and 10 + 194 = 204.
    EXPECT_EQ(word(fx->state, "eType"), 204u);
    EXPECT_EQ(fx->state.number, 700u);
    EXPECT_EQ(fx->flag, 1);
    e.event = 23;
    e.header = {5, 0};
    const auto step = cod2_temp_entity_state(e, 701);
    ASSERT_TRUE(step);
    // Event 23 keeps its number, so the type is 10 + 23 = 33.
    EXPECT_EQ(word(step->state, "eType"), 33u);
    EXPECT_EQ(step->flag, 0);
    // An event the client lacks must yield no state at all, since there is no number to add to 10.
    for (std::int32_t hidden : {199, 187, 189}) {
        e.event = hidden;
        EXPECT_FALSE(cod2_temp_entity_state(e, 702)) << hidden;
    }
}

TEST(Cod2MissileState, ExplodedAndFlyingMissilesAndTheMissingOwner) {
    // One missile is changed step by step through the test, so the angular type 5, the events and
    // the position set here also feed the later states.
    Cod2MissileWire m;
    m.entity = 300;
    m.is_projectile = true;
    m.state = Cod2MissileState::Exploded;
    m.apos.type = 5;
    // Nine bits are set on purpose: the sequence goes out as its low eight, 0x1FF becoming 0xFF.
    m.event_count = 0x1FF;
    m.event_types = {182, 0, 0, 0};
    m.pos.base = {1.5f, 2.0f, 3.0f};
    Cod2EntityStateRecord exploded = cod2_missile_entity_state(m);
    EXPECT_EQ(exploded.state.number, 300u);
    EXPECT_EQ(exploded.flag, true);
    EXPECT_EQ(word(exploded.state, "eType"), 0u);
    // Reads as 0x400 for a projectile, 0x20 for exploded, and 0x2, which shows up only when both
    // hold; the checks at the end of the test see 0x400 and 0x20 alone.
    EXPECT_EQ(word(exploded.state, "eFlags"), 0x422u);
    // The exploded projectile loses its angular type 5; the flying grenade below keeps it.
    EXPECT_EQ(word(exploded.state, "apos.trType"), 0u);
    // With no owner the field holds 1023 and not 0, which would read as client 0.
    EXPECT_EQ(word(exploded.state, "clientNum"), 1023u);
    EXPECT_EQ(word(exploded.state, "eventSequence"), 0xFFu);
    EXPECT_EQ(word(exploded.state, "events[0]"), 182u);
    EXPECT_EQ(fword(exploded.state, "pos.trBase[0]"), 1.5f);

    m.is_projectile = false;
    m.state = Cod2MissileState::Flying;
    m.owner = 4;
    const Cod2EntityStateRecord grenade = cod2_missile_entity_state(m);
    EXPECT_EQ(word(grenade.state, "eType"), 4u);
    EXPECT_EQ(word(grenade.state, "eFlags"), 0x1000000u);
    EXPECT_EQ(word(grenade.state, "apos.trType"), 5u);
    EXPECT_EQ(word(grenade.state, "clientNum"), 4u);
    // Exploding also drops the 0x1000000 that the same grenade carried in flight.
    m.state = Cod2MissileState::Exploded;
    EXPECT_EQ(word(cod2_missile_entity_state(m).state, "eFlags"), 0x20u);
    m.is_projectile = true;
    m.state = Cod2MissileState::Flying;
    EXPECT_EQ(word(cod2_missile_entity_state(m).state, "eFlags"), 0x400u);
}

// The fractions tell truncation toward zero from rounding and from floor: 10.9 must give 10, and
// -3.7 must give -3 where floor would give -4.
Cod2ClientRecord standing_client_record() {
    Cod2ClientRecord rec;
    rec.ps.pm_type = PM_NORMAL;
    rec.ps.mins = {-15.0f, -15.0f, 0.0f};
    rec.ps.maxs = {15.0f, 15.0f, 70.0f};
    rec.ps.origin = {10.9f, -3.7f, 0.2f};
    rec.ps.viewangles = {-10.5f, 90.9f, 0.0f};
    rec.ps.groundEntityNum = 1022;
    rec.ps.commandTime = 5000;
    return rec;
}

TEST(Cod2PlayerEntityState, APlayersStateTruncatesItsPlaceAndPacksItsBox) {
    Cod2ClientRecord rec = standing_client_record();
    rec.mirrored[1] = {158, 3};
    // Only the low eight bits are sent, so 0x102 goes out as 2, while the mirrored event stays in
    // its own slot 1.
    rec.mirrored_sequence = 0x102;
    const auto state = cod2_player_entity_state(rec, 2, 7);
    ASSERT_TRUE(state);
    const brov::cod2::EntityState& s = state->state;
    EXPECT_EQ(s.number, 2u);
    EXPECT_EQ(word(s, "eType"), 1u);
    EXPECT_EQ(word(s, "pos.trType"), 3u);
    EXPECT_EQ(word(s, "pos.trTime"), 5000u);
    EXPECT_EQ(word(s, "pos.trDuration"), 50u);
    EXPECT_EQ(fword(s, "pos.trBase[0]"), 10.0f);
    EXPECT_EQ(fword(s, "pos.trBase[1]"), -3.0f);
    // Compared as bits because -0.0 equals 0.0 as a float; 0.2 has to become plain positive zero.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(fword(s, "pos.trBase[2]")), 0u);
    EXPECT_EQ(fword(s, "apos.trBase[0]"), -10.0f);
    EXPECT_EQ(fword(s, "apos.trBase[1]"), 90.0f);
    // The box packs into one word: the top 70 plus 32 gives 102 from bit 16 up, the bottom at 0
    // goes out as 1 in the next byte, and the half width 15 fills the lowest.
    EXPECT_EQ(word(s, "solid"), (102u << 16) | (1u << 8) | 15u);
    EXPECT_EQ(word(s, "clientNum"), 2u);
    EXPECT_EQ(word(s, "weapon"), 7u);
    EXPECT_EQ(word(s, "groundEntityNum"), 1022u);
    EXPECT_EQ(word(s, "events[1]"), 158u);
    EXPECT_EQ(word(s, "eventParms[1]"), 3u);
    EXPECT_EQ(word(s, "eventSequence"), 2u);
    EXPECT_EQ(word(s, "eFlags") & 0x60000u, 0u);
    EXPECT_EQ(word(s, "fTorsoHeight"), 0u);
}

TEST(Cod2PlayerEntityState, DeadProneAndOutOfPlayPlayers) {
    Cod2ClientRecord rec = standing_client_record();
    rec.ps.pm_type = PM_DEAD;
    // The record carries the prone bit into death; the state must drop it and hold only the dead
    // bit 0x20000.
    rec.ps.eFlags = 0x40000;
    const auto dead = cod2_player_entity_state(rec, 0, 0);
    ASSERT_TRUE(dead);
    EXPECT_EQ(word(dead->state, "eFlags"), 0x20000u);
    EXPECT_EQ(word(dead->state, "solid"), 0u);

    // Starts again from a fresh record that sets no eFlags, so the 0x40000 expected below has to
    // come from the pose fields.
    rec = standing_client_record();
    rec.ps.viewHeightTarget = 11;
    rec.ps.pm_flags = 0x40;
    rec.ps.fTorsoHeight = 4.0f;
    rec.ps.fTorsoPitch = 5.0f;
    rec.ps.fWaistPitch = 6.0f;
    const auto prone = cod2_player_entity_state(rec, 0, 0);
    ASSERT_TRUE(prone);
    EXPECT_EQ(fword(prone->state, "fTorsoHeight"), 4.0f);
    EXPECT_EQ(fword(prone->state, "fTorsoPitch"), 5.0f);
    EXPECT_EQ(fword(prone->state, "fWaistPitch"), 6.0f);
    EXPECT_EQ(word(prone->state, "eFlags"), 0x40000u);

    for (std::int32_t pm_type : {PM_SPECTATOR, PM_INTERMISSION}) {
        rec.ps.pm_type = pm_type;
        EXPECT_FALSE(cod2_player_entity_state(rec, 0, 0)) << pm_type;
    }
}

TEST(Cod2PlayerEntityState, WrittenOverAnotherStateLeavesNoneOfItsWords) {
    // Each state is written over one that set words it does not (torso,
    // box, events, a missile's flag), and must read as made afresh.
    Cod2ClientRecord prone = standing_client_record();
    prone.ps.viewHeightTarget = 11;
    prone.ps.fTorsoHeight = 4.0f;
    prone.ps.fWaistPitch = 6.0f;
    prone.mirrored[2] = {158, 9};
    prone.mirrored_sequence = 3;
    Cod2ClientRecord dead = standing_client_record();
    dead.ps.pm_type = PM_DEAD;
    Cod2ClientRecord moved = standing_client_record();
    moved.ps.origin = {-40.5f, 7.25f, 12.0f};
    moved.ps.commandTime = 5050;
    const std::array<const Cod2ClientRecord*, 3> cases = {&prone, &dead, &moved};
    Cod2EntityStateRecord kept;
    kept.flag = true;
    kept.second_word = 0x1234;
    // A nonzero pattern in every word makes one the builder fails to write show up in the
    // comparison.
    kept.state.words.fill(0xA5A5A5A5u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::size_t slot = 3 + i;
        ASSERT_TRUE(cod2_player_entity_state_into(*cases[i], slot, 5, kept)) << i;
        // The kept record is not reset between rounds, so the dead player is written over the
        // prone one's torso and events, and the moved one over the dead. Equality covers the
        // number, all words, the second word and the flag.
        const auto fresh = cod2_player_entity_state(*cases[i], slot, 5);
        ASSERT_TRUE(fresh) << i;
        EXPECT_EQ(kept, *fresh) << i;
    }
    // None to make: what the record held stays as it was.
    const Cod2EntityStateRecord before = kept;
    Cod2ClientRecord out_of_play = standing_client_record();
    out_of_play.ps.pm_type = PM_SPECTATOR;
    EXPECT_FALSE(cod2_player_entity_state_into(out_of_play, 0, 5, kept));
    EXPECT_EQ(kept, before);
}

TEST(Cod2ClientNameEntry, NamesAreLatin1CutTo31BytesAndZeroEnded) {
    const std::string forty(40, 'a');
    const std::array<std::uint32_t, 8> long_words = cod2_client_name_words(forty);
    for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(long_words[i], 0x61616161u) << i;
    // Byte 32 stays zero even for a name that is too long: the last word holds three letters and a
    // zero top byte.
    EXPECT_EQ(long_words[7], 0x00616161u);
    // The two UTF-8 bytes of U+00DC become the single byte DC, which comes first and so lands in
    // the lowest byte.
    EXPECT_EQ(cod2_client_name_words("\u00dcber")[0], 0x726562DCu);
    EXPECT_EQ(cod2_client_name_words("\u0100x")[0], 0x782Eu);
    EXPECT_EQ(cod2_client_name_words(""), (std::array<std::uint32_t, 8>{}));

    const brov::cod2::ClientState entry = cod2_client_name_entry(5, "ab");
    EXPECT_EQ(entry.number, 5u);
    EXPECT_EQ(entry.words[0], 3u);  // team
    EXPECT_EQ(entry.words[1], 0x6261u);  // name[0]
}

}  // namespace
}  // namespace brov::game::cod2
