/*
 * Tests the parts of the cursor hint one by one on hand-made records, without a level: reading the
 * radii from cvars, picking grenades to throw back, ranking candidates and writing the result into
 * a player state. Small builders fill in the fields a test doesn't vary, and the entity number
 * serves as the label by which a grenade or candidate is recognised afterwards. Most checks run
 * from a table of rows whose name or value is traced, so a failure tells which row broke.
 */
#include "game/cod4/use_key_hints.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "engine/cvars.h"
#include "game/cod4/pmove_wire.h"

namespace brov::game::cod4 {
namespace {

TEST(UseHintsCod4, TheRadiiComeFromTheirCvarsOrTheirDefaults) {
    const UseHintRadiiCod4 missing = use_hint_radii_cod4(CvarStore{});
    EXPECT_EQ(missing.throwback_outer, 160.0f);
    EXPECT_EQ(missing.throwback_inner, 90.0f);
    EXPECT_EQ(missing.mg_use, 128.0f);
    EXPECT_EQ(missing.max_grenade_speed, 20.0f);
    struct Case {
        const char* value;
        float inner;
    };
    // "7 8" guards against a parser that stops at the first number: it would give 7, but the text
    // as a whole is no float, so the default of 90 stays. The spaces around 50 are trimmed first
    // and do no harm.
    const Case cases[] = {{" 50 ", 50.0f}, {"12.5", 12.5f}, {"abc", 90.0f}, {"", 90.0f}, {"7 8", 90.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CvarStore cvars;
        engine::set_cvar(cvars, "player_throwbackInnerRadius", c.value);
        EXPECT_EQ(use_hint_radii_cod4(cvars).throwback_inner, c.inner);
    }
}

// The velocity lies wholly along x, so its length is exactly `speed` and can be compared with the
// limit of 20.
MissileRecordCod4 hint_grenade_at(std::uint32_t number, const math::Vec3& at, float speed) {
    MissileRecordCod4 m;
    m.entity = {number, 1};
    m.grenade = true;
    m.origin = at;
    m.velocity = {speed, 0, 0};
    m.weapon = 5;
    m.explosion_time = 4000;
    return m;
}

TEST(UseHintsCod4, OnlySlowGrenadesNearThePlayerMayBeThrownBack) {
    // The eye stands 60 above the origin because two distances count: the box is measured from the
    // eye, the inner radius horizontally from the origin. A grenade at (80, 0, 0) is 60 below the
    // eye, within 96, and 80 from the origin, within 90.
    const math::Vec3 eye{0, 0, 60};
    const math::Vec3 origin{0, 0, 0};
    const UseHintRadiiCod4 radii;
    struct Case {
        const char* name;
        MissileRecordCod4 missile;
        std::uint32_t hint_entity;
        bool taken;
    };
    // At rest and 30 from the origin, this record would be taken if it were a grenade, so the flag
    // alone decides. The exploded one below likewise differs just in its state.
    MissileRecordCod4 rocket = hint_grenade_at(10, {30, 0, 0}, 0);
    rocket.grenade = false;
    MissileRecordCod4 exploded = hint_grenade_at(10, {30, 0, 0}, 0);
    exploded.state = 1;
    // Being the current hint entity (10) lifts the inner radius but not the box: at x 100 the
    // grenade is taken, while at height 200 it lies 140 above the eye, beyond 96, and is refused.
    // 1023 matches no grenade here.
    const Case cases[] = {
        {"rolling at 15 within 90", hint_grenade_at(10, {80, 0, 0}, 15), 1023, true},
        {"rolling at 25", hint_grenade_at(10, {80, 0, 0}, 25), 1023, false},
        {"beyond 90", hint_grenade_at(10, {100, 0, 0}, 0), 1023, false},
        {"beyond 90 but the hint target", hint_grenade_at(10, {100, 0, 0}, 0), 10, true},
        {"outside the box", hint_grenade_at(10, {30, 0, 200}, 0), 10, false},
        {"a rocket", rocket, 1023, false},
        {"exploded", exploded, 1023, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<MissileRecordCod4> missiles{c.missile};
        const std::vector<ThrowbackGrenadeCod4> found =
            collect_throwback_grenades(missiles, eye, origin, c.hint_entity, radii);
        // Must stop the test on a wrong count, since found[0] is read next.
        ASSERT_EQ(found.size(), c.taken ? 1u : 0u);
        if (c.taken) {
            EXPECT_EQ(found[0].entity, c.missile.entity);
            EXPECT_EQ(found[0].weapon, 5u);
            EXPECT_EQ(found[0].explosion_time, 4000);
        }
    }
}

UseCandidateCod4 hint_candidate(std::uint32_t number, float score, bool sight = false, math::Vec3 point = {}) {
    UseCandidateCod4 c;
    c.entity = {number, 1};
    c.score = score;
    c.needs_sight = sight;
    c.point = point;
    return c;
}

std::vector<std::uint32_t> hint_numbers(const std::vector<UseCandidateCod4>& list) {
    std::vector<std::uint32_t> out;
    for (const UseCandidateCod4& c : list) out.push_back(c.entity.number);
    return out;
}

TEST(UseHintsCod4, RankingKeepsNearScoresInOrderAndDropsTheUnusableAndHidden) {
    // Scores 0.6 apart count as equal.
    std::vector<UseCandidateCod4> near{hint_candidate(1, 5.6f), hint_candidate(2, 5.0f), hint_candidate(3, 2.0f)};
    // 3 moves to the front, being 3 or more below the others. 1 stays ahead of 2 although 5.0 is
    // lower, because it came first in the list.
    filter_use_candidates_cod4(near, 0, nullptr, {});
    EXPECT_EQ(hint_numbers(near), (std::vector<std::uint32_t>{3, 1, 2}));

    // A refused weapon scored 10000 up sorts last and is dropped.
    std::vector<UseCandidateCod4> refused{hint_candidate(1, 10003.0f), hint_candidate(2, 40.0f)};
    filter_use_candidates_cod4(refused, 1, nullptr, {});
    EXPECT_EQ(hint_numbers(refused), (std::vector<std::uint32_t>{2}));

    // One behind a wall, though closest, gives way.
    const SightTraceCod4 wall = [](const math::Vec3&, const math::Vec3& to) { return to[0] > 100.0f ? 0.5f : 1.0f; };
    // 1 is hidden, so its score becomes 10001, it sorts last and one entry is dropped from the
    // end. 3 also lies beyond the wall but asks for no sight test, so it stays.
    std::vector<UseCandidateCod4> seen{hint_candidate(1, 1.0f, true, {200, 0, 0}), hint_candidate(2, 30.0f, true, {50, 0, 0}),
                                       hint_candidate(3, 60.0f, false, {300, 0, 0})};
    filter_use_candidates_cod4(seen, 0, &wall, {});
    EXPECT_EQ(hint_numbers(seen), (std::vector<std::uint32_t>{2, 3}));

    // Asking to drop more than there are drops nothing.
    std::vector<UseCandidateCod4> few{hint_candidate(1, 1.0f)};
    filter_use_candidates_cod4(few, 3, nullptr, {});
    EXPECT_EQ(few.size(), 1u);
}

TEST(UseHintsCod4, TheHintLandsInThePlayerState) {
    constexpr std::size_t hint = ps_slot_cod4("cursorHint");
    constexpr std::size_t text = ps_slot_cod4("cursorHintString");
    constexpr std::size_t ent = ps_slot_cod4("cursorHintEntIndex");
    constexpr std::size_t throwback = ps_slot_cod4("throwBackGrenadeTimeLeft");
    struct Case {
        const char* name;
        UseHintResultCod4 result;
        std::uint32_t ent, hint, text, throwback;
    };
    const std::uint32_t no_text = static_cast<std::uint32_t>(-1);
    // The zeros expected in the last two rows are slots left unwritten: hint string 3 is skipped
    // because the hint is 0, and the 700 because the kind is no throwback.
    const Case cases[] = {
        {"a weapon", {UseHintKindCod4::Hint, 0, {40, 1}, 9, -1}, 40, 9, no_text, 0},
        {"a throwback", {UseHintKindCod4::Throwback, 1500, {41, 1}, 9, -1}, 41, 9, no_text, 1500},
        {"a use trigger with hint 0", {UseHintKindCod4::Hint, 0, {42, 1}, 0, 3}, 1023, 0, 0, 0},
        {"no hint", {UseHintKindCod4::None, 700, {43, 1}, 9, 2}, 1023, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ClientRecordCod4> records(2);
        // A new player state starts with its slots at 0, which the rows rely on to tell an
        // unwritten slot from a written one.
        records[1].player.emplace();
        write_use_hint_cod4(records, 1, c.result);
        const brov::cod4::PlayerStateSlots& ps = records[1].player->ps;
        EXPECT_EQ(ps[ent], c.ent);
        EXPECT_EQ(ps[hint], c.hint);
        EXPECT_EQ(ps[text], c.text);
        EXPECT_EQ(ps[throwback], c.throwback);
        // A record without a player state is left alone.
        write_use_hint_cod4(records, 0, c.result);
        // Client 5 is past the end of the two records, so the index has to be checked before the
        // record is read.
        write_use_hint_cod4(records, 5, c.result);
        EXPECT_FALSE(records[0].player);
    }
}

}  // namespace
}  // namespace brov::game::cod4
