/*
 * Places weapons, usable entities, triggers and a turret in a test level around client 0 and
 * checks what the use search lists for them: kind, carried data, use point and ranking key.
 * UseLevel holds the use records and turret offsets in two maps, which its sources() hands to the
 * search as lookups; each test fills the maps first, then searches and looks its entities up by
 * handle. The last two tests compare results with a second way of getting them: a refilled list
 * against a fresh one, and the turret use point against the plain rotation and addition.
 */
#include "game/cod2/use_candidates.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "game/item.h"
#include "game/script/touch_testing.h"
#include "math/quat.h"

namespace brov::game::cod2 {
namespace {

using gsc::Value;

// Things placed at z 60 lie level with this eye, so their distance can be read straight off x or
// y. The box below is in world coordinates, which equal the player's own because he stands at the
// origin.
constexpr math::Vec3 USE_EYE{0, 0, 60};
constexpr math::Vec3 PLAYER_MINS{-15, -15, 0};
constexpr math::Vec3 PLAYER_MAXS{15, 15, 70};
constexpr math::Vec3 LOOK_EAST{1, 0, 0};

// The room level with usable things placed by hand around client 0 ("ann"),
// who stands at the origin looking east.
struct UseLevel : script::testing::TouchLevel {
    // Both maps are keyed by the packed handle. An entity without an entry gets no record from the
    // lookups, which is how a test leaves it without use data or turret offset.
    std::map<std::uint64_t, EntityUseRecord> uses;
    std::map<std::uint64_t, math::Vec3> turret_offsets;

    // The functions hold `this` and look into the maps when called, so entries added or erased
    // later are still seen, but they must not outlive this level.
    UseCandidateSources sources() {
        UseCandidateSources s;
        s.use_record = [this](entity::EntityHandle h) -> std::optional<EntityUseRecord> {
            auto it = uses.find(h.packed());
            if (it == uses.end()) return std::nullopt;
            return it->second;
        };
        s.turret_use_offset = [this](entity::EntityHandle h) -> std::optional<math::Vec3> {
            auto it = turret_offsets.find(h.packed());
            if (it == turret_offsets.end()) return std::nullopt;
            return it->second;
        };
        return s;
    }

    // Every thing gets an 8 unit cube around its centre and the contents value the search asks
    // for. Tests vary what else matters: classname, kind state or map entry.
    entity::EntityHandle thing(std::string_view classname, const math::Vec3& centre) {
        return spawn(classname, "thing", centre, {-4, -4, -4}, {4, 4, 4}, USE_CANDIDATE_CONTENTS);
    }
    // A weapon item of index `w` centred at `centre`, dropped by `client`.
    entity::EntityHandle weapon(std::uint32_t w, const math::Vec3& centre,
                                std::optional<std::uint8_t> client = std::nullopt) {
        const entity::EntityHandle h = thing("weapon_thing", centre);
        entity::KindState item;
        // The weapon index sits above the low 8 bits of the word, so weapon 1 is stored as 0x100.
        item.index_word = w << 8;
        item.client = client;
        state().table().get(h.number, h.generation)->kind_state = item;
        return h;
    }
    // Gives the entity an offered record with the fixed data 7, 9 and 3, three different values,
    // so that a test can tell if the search mixes up `second`, `value` and `extra`.
    entity::EntityHandle usable(std::uint16_t kind, const math::Vec3& centre, std::string_view classname = "script_model") {
        const entity::EntityHandle h = thing(classname, centre);
        uses[h.packed()] = EntityUseRecord{kind, 7, 9, 3, true};
        return h;
    }

    std::vector<UseCandidate> find(const math::Vec3& view = LOOK_EAST) {
        return use_candidates_cod2(*level, 0, USE_EYE, PLAYER_MINS, PLAYER_MAXS, view, sources());
    }
};

// Gives a pointer into the list, null when the entity is not listed. Keep the list in a named
// variable while the pointer is used; one taken from a temporary would dangle.
const UseCandidate* of(const std::vector<UseCandidate>& list, entity::EntityHandle h) {
    for (const UseCandidate& c : list) {
        if (c.entity == h) return &c;
    }
    return nullptr;
}

TEST(UseCandidatesCod2, AWeaponWithinReach) {
    UseLevel t;
    ASSERT_TRUE(t.level);
    const entity::EntityHandle at_reach = t.weapon(1, {128, 0, 60});
    // Its box begins at y 124.01, inside the reach of 128, while its centre is just outside.
    // Leaving it out shows that reach is measured to the use point and not to the nearest side of
    // the box.
    const entity::EntityHandle beyond = t.weapon(1, {0, 128.01f, 60});
    const std::vector<UseCandidate> list = t.find();
    const UseCandidate* c = of(list, at_reach);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, UseCandidateKind::Item);
    EXPECT_EQ(c->second, 1);
    EXPECT_EQ(c->value, 1u);
    EXPECT_FALSE(c->touching);
    EXPECT_EQ(c->point, (math::Vec3{128, 0, 60}));
    EXPECT_FLOAT_EQ(c->key, 128.0f);  // straight ahead scores 0
    EXPECT_EQ(of(list, beyond), nullptr);
}

TEST(UseCandidatesCod2, UnusableItemsRankLater) {
    UseLevel t;
    ASSERT_TRUE(t.level);
    // All five weapons share one spot, so distance and view add the same 64 to each key and a
    // difference can only come from the usable flag: 64 when usable, 10064 when not.
    const entity::EntityHandle usable = t.weapon(2, {64, 0, 60});
    const entity::EntityHandle own = t.weapon(2, {64, 0, 60}, std::uint8_t{0});
    const entity::EntityHandle other_drop = t.weapon(2, {64, 0, 60}, std::uint8_t{1});
    const entity::EntityHandle no_weapon = t.weapon(0, {64, 0, 60});
    const entity::EntityHandle past_list = t.weapon(200, {64, 0, 60});
    const std::vector<UseCandidate> list = t.find();
    ASSERT_NE(of(list, usable), nullptr);
    ASSERT_NE(of(list, own), nullptr);
    EXPECT_EQ(of(list, usable)->value, 1u);
    EXPECT_EQ(of(list, own)->value, 0u);
    EXPECT_FLOAT_EQ(of(list, own)->key, of(list, usable)->key + 10000.0f);
    EXPECT_EQ(of(list, other_drop)->value, 1u);
    ASSERT_NE(of(list, no_weapon), nullptr);  // listed, not usable
    EXPECT_EQ(of(list, no_weapon)->value, 0u);
    EXPECT_FLOAT_EQ(of(list, no_weapon)->key, 64.0f + 10000.0f);
    EXPECT_EQ(of(list, past_list)->value, 0u);
}

// The expected keys fit distance plus 128 times (1 minus the cosine of the angle off the view):
// nothing is added ahead, 128 at a right angle and 256 behind. Kinds 0 and 4 get 256 taken off, so
// at 100 units ahead they score -156 and come before kind 3 or 5 at the same place.
TEST(UseCandidatesCod2, KeysByViewAndKind) {
    UseLevel t;
    ASSERT_TRUE(t.level);
    const entity::EntityHandle ahead = t.usable(5, {100, 0, 60});
    const entity::EntityHandle behind = t.usable(5, {-100, 0, 60});
    const entity::EntityHandle side = t.usable(5, {0, 100, 60});
    const entity::EntityHandle kind0 = t.usable(0, {100, 0, 60});
    const entity::EntityHandle kind4 = t.usable(4, {100, 0, 60});
    const entity::EntityHandle kind3 = t.usable(3, {100, 0, 60});
    const entity::EntityHandle idle = t.thing("script_model", {50, 0, 60});
    t.uses[idle.packed()] = EntityUseRecord{5, 0, 0, 0, false};  // not offered
    const std::vector<UseCandidate> list = t.find();
    struct Case {
        std::string name;
        entity::EntityHandle h;
        float key;
    } cases[] = {
        {"straight ahead", ahead, 100},       {"straight behind", behind, 100 + 256},
        {"to the side", side, 100 + 128},     {"kind 0", kind0, 100 - 256},
        {"kind 4", kind4, 100 - 256},         {"kind 3", kind3, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UseCandidate* found = of(list, c.h);
        ASSERT_NE(found, nullptr);
        EXPECT_FLOAT_EQ(found->key, c.key);
    }
    EXPECT_EQ(of(list, ahead)->second, 7);
    EXPECT_EQ(of(list, ahead)->value, 9u);
    EXPECT_EQ(of(list, ahead)->extra, 3);
    EXPECT_EQ(of(list, idle), nullptr);
    // Six offered records make six entries. The count also catches an entity listed twice, which
    // the lookups by handle would miss.
    EXPECT_EQ(list.size(), 6u);
}

TEST(UseCandidatesCod2, AUseTriggerThePlayerStandsIn) {
    UseLevel t;
    ASSERT_TRUE(t.level);
    // Its centre lies 150 units behind the player, but its box reaches him.
    const entity::EntityHandle touch =
        t.spawn("trigger_use_touch", "touch", {-150, 0, 0}, {-10, -16, 0}, {160, 16, 64}, USE_CANDIDATE_CONTENTS);
    t.uses[touch.packed()] = EntityUseRecord{6, 1, 2, 0, true};
    const entity::EntityHandle apart =
        t.spawn("trigger_use_touch", "apart", {100, 0, 0}, {-8, -8, 0}, {8, 8, 64}, USE_CANDIDATE_CONTENTS);
    t.uses[apart.packed()] = EntityUseRecord{6, 1, 2, 0, true};
    // Looking the opposite way must not change the result: a touched trigger gets the flat key
    // -256, with no part for distance or view. The one he is not touching keeps its script kind 6.
    for (const math::Vec3& view : {LOOK_EAST, math::Vec3{-1, 0, 0}}) {
        const std::vector<UseCandidate> list = t.find(view);
        const UseCandidate* c = of(list, touch);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, UseCandidateKind::TouchedTrigger);
        EXPECT_TRUE(c->touching);
        EXPECT_EQ(c->key, -256.0f);
        const UseCandidate* a = of(list, apart);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->kind, static_cast<UseCandidateKind>(6));
        EXPECT_FALSE(a->touching);
    }
}

TEST(UseCandidatesCod2, ATurretAtItsUseOffsetAndNeverThePlayersOwnEntity) {
    UseLevel t;
    ASSERT_TRUE(t.level);
    const entity::EntityHandle turret = t.thing("misc_turret", {50, 0, 60});
    // A yaw of 90 degrees turns the offset (10, 0, 0) into (0, 10, 0), so the use point is (50,
    // 10, 60). The sine and cosine are not exact in float, hence the small tolerance below.
    t.set(turret, "angles", Value::vector({0, 90, 0}));
    t.turret_offsets[turret.packed()] = {10, 0, 0};
    const entity::EntityHandle self = t.handle(0);
    // The player gets the right contents, a box within reach and an offered record. Nothing but
    // being the searching player is left to keep him off the list.
    t.link(self, {-15, -15, 0}, {15, 15, 70}, USE_CANDIDATE_CONTENTS);
    t.uses[self.packed()] = EntityUseRecord{5, 0, 0, 0, true};
    const std::vector<UseCandidate> list = t.find();
    const UseCandidate* c = of(list, turret);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, UseCandidateKind::Turret);
    EXPECT_NEAR(c->point[0], 50.0f, 1e-4f);
    EXPECT_NEAR(c->point[1], 10.0f, 1e-4f);
    EXPECT_NEAR(c->point[2], 60.0f, 1e-4f);
    EXPECT_EQ(of(list, self), nullptr);
}

// One list refilled by several searches in a row (other views, another
// player's eye, fewer things) holds what a fresh search gives each time.
TEST(UseCandidatesCod2, SearchesIntoOneListEqualFreshOnes) {
    UseLevel t;
    ASSERT_TRUE(t.level);
    t.weapon(1, {64, 0, 60});
    t.weapon(2, {0, 64, 60}, std::uint8_t{0});
    t.usable(5, {100, 0, 60});
    t.usable(0, {-90, 0, 60});
    const entity::EntityHandle far = t.usable(4, {0, -100, 60});
    struct Search {
        math::Vec3 eye;
        math::Vec3 view;
    } searches[] = {
        {USE_EYE, LOOK_EAST}, {USE_EYE, {-1, 0, 0}}, {{0, 0, 400}, LOOK_EAST}, {{40, 0, 60}, {0, 1, 0}}};
    std::vector<UseCandidate> kept;
    for (int pass = 0; pass < 2; ++pass) {
        for (const Search& s : searches) {
            const std::vector<UseCandidate> fresh =
                use_candidates_cod2(*t.level, 0, s.eye, PLAYER_MINS, PLAYER_MAXS, s.view, t.sources());
            use_candidates_cod2_into(*t.level, 0, s.eye, PLAYER_MINS, PLAYER_MAXS, s.view, t.sources(), kept);
            // Stops the test on a different size, as the loop below indexes both lists.
            ASSERT_EQ(kept.size(), fresh.size());
            for (std::size_t i = 0; i < fresh.size(); ++i) {
                SCOPED_TRACE(::testing::Message() << "pass " << pass << ", candidate " << i);
                EXPECT_EQ(kept[i].entity, fresh[i].entity);
                EXPECT_EQ(kept[i].kind, fresh[i].kind);
                EXPECT_EQ(kept[i].second, fresh[i].second);
                EXPECT_EQ(kept[i].value, fresh[i].value);
                EXPECT_EQ(kept[i].key, fresh[i].key);
                EXPECT_EQ(kept[i].point, fresh[i].point);
            }
        }
        // The second pass runs with this record gone, so the kept list also meets a search with
        // fewer things than the one that filled it before.
        t.uses.erase(far.packed());
    }
}

// A turret's use point, which leaves a zero offset unturned where that
// changes no bit, is bit for bit the offset turned and added, over a seeded
// table of origins, angles and offsets full of zeros of both signs,
// infinities, NaNs and huge values. The tables of the use search pin the
// rest of the candidate.
TEST(UseCandidatesCod2, ATurretsUsePointIsItsTurnedOffsetBitForBit) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float snan = std::bit_cast<float>(0x7fa00000u);
    // The first four entries must stay the zeros: `pick(rng) % 4` below draws from them alone.
    const std::vector<float> special = {0.0f, -0.0f, 0.0f, -0.0f, 1.0f, -90.0f, 3.0e38f, -3.0e38f, 1e-40f,
                                        -1e-40f, inf, -inf, nan, -nan, snan};
    // A fixed seed gives the same table on every run, so a failing case number can be found again.
    std::mt19937 rng(239);
    std::uniform_real_distribution<float> plain(-720.0f, 720.0f);
    std::uniform_int_distribution<std::size_t> pick(0, special.size() - 1);
    std::uniform_int_distribution<int> coin(0, 2);
    // A third of the draws are plain numbers. With `zeros` set another third are zeros of either
    // sign; the rest come from the whole special list.
    const auto value = [&](bool zeros) {
        const int c = coin(rng);
        if (c == 0) return plain(rng);
        return zeros && c == 1 ? special[pick(rng) % 4] : special[pick(rng)];
    };
    // Which NaN an add gives is the compiler's choice of operand order, so
    // every NaN reads as one.
    const auto bits = [](const math::Vec3& v) {
        std::array<std::uint32_t, 3> out{};
        // Only a NaN differs from itself. Comparing bits tells -0 from +0, which a float
        // comparison would take as equal, and the common pattern lets NaNs match each other, which
        // a float comparison would refuse.
        for (std::size_t i = 0; i < 3; ++i) out[i] = v[i] != v[i] ? 0x7fc00000u : std::bit_cast<std::uint32_t>(v[i]);
        return out;
    };
    int unturned = 0;
    int negative_zero = 0;
    for (int i = 0; i < 20000; ++i) {
        const math::Vec3 origin{value(true), value(true), value(true)};
        const math::Vec3 angles{value(false), value(false), value(false)};
        // Every second case has an offset of zeros only, the input for which the turn may be left
        // out.
        const bool zero = i % 2 == 0;
        const math::Vec3 offset{zero ? special[pick(rng) % 4] : value(true), zero ? special[pick(rng) % 4] : value(true),
                                zero ? special[pick(rng) % 4] : value(true)};
        const math::Vec3 turned = math::rotate_by_quat(math::angles_to_vectors_deg(angles), offset);
        const math::Vec3 expected{origin[0] + turned[0], origin[1] + turned[1], origin[2] + turned[2]};
        SCOPED_TRACE(::testing::Message() << "case " << i);
        ASSERT_EQ(bits(cod2_turret_use_point(origin, angles, offset)), bits(expected));
        if (offset == math::Vec3{} && bits(expected) == bits(origin)) ++unturned;
        // An origin of -0 plus a turned offset of +0 gives +0, so here a skipped addition would
        // show in the bits. Infinite or NaN angles are left out of this count because they change
        // the bits for another reason.
        if (offset == math::Vec3{} && std::isfinite(angles[0] + angles[1] + angles[2]) &&
            bits(expected) != bits(origin))
            ++negative_zero;
    }
    // The table often meets a zero offset that needs no turn, and one whose
    // turn gives +0 to a -0 of the origin.
    EXPECT_GT(unturned, 1000);
    EXPECT_GT(negative_zero, 100);
}

}  // namespace
}  // namespace brov::game::cod2
