/*
 * Checks the interning of mantle anims with two kinds of zones: XAnims filled in by hand, and
 * images from the fixture writer that are read back through the zone walk. Both kinds spread the
 * ten anims over two zones and put a decoy with a differently cased name in the first. The store
 * and its current list belong to the process and outlive a test, so tests that check the current
 * list first intern one of their own. The last test carries an interned list through the default
 * rules into a whole mantle.
 */
#include "game/cod4/mantle_anims.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/internal_error.h"
#include "game/cod4/mantle.h"
#include "game/cod4/mantle_anims_testing.h"
#include "game/cod4/mantle_testing.h"
#include "game/cod4/rules.h"
#include "testing/log_capture.h"

namespace brov::game::cod4 {
namespace {

using brov::cod4::ZoneAssets;
using brov::cod4::assets::model::XAnim;

// A 30-frame anim at 30 frames per second whose root moves in a line from
// the origin to (rise, 0, salt) quantised over 0..100.
XAnim mantle_anim(std::string name, float rise, std::uint16_t salt) {
    XAnim anim;
    anim.name = std::move(name);
    anim.frame_count = 30;
    anim.frame_rate = 30.0f;
    brov::cod4::assets::model::XAnimDeltaPart part;
    part.trans_keys = {{0, {}}, {30, {}}};
    part.trans_raw = {{0, 0, 0}, {100, 0, salt}};
    // The size scales the raw keys: raw x 100 times rise / 100 gives the rise, while z has size 1,
    // so the salt reads back unchanged. A different salt is thus enough to make a different list.
    part.trans_size = {rise / 100.0f, 0.0f, 1.0f};
    anim.delta_part = part;
    return anim;
}

// The ten anims over two zones, the first zone holding a decoy of a wrong case.
struct MantleZones {
    ZoneAssets first;
    ZoneAssets second;
    // The pointers lead into this object, so it must outlive the list and stay where it is.
    std::vector<const ZoneAssets*> list() const { return {&first, &second}; }
};

MantleZones mantle_zones(std::uint16_t salt) {
    MantleZones z;
    // The decoy is the first anim of the first zone, so a search that ignored case would meet it
    // before the real one.
    z.first.kept.xanims.push_back(mantle_anim("MP_mantle_up_57", 999.0f, salt));
    float rise = 57.0f;
    for (std::size_t i = 0; i < MANTLE_ANIM_NAMES_COD4.size(); ++i) {
        // Even indices go to the second zone, so neither zone alone has all ten and the search
        // must go through both.
        ZoneAssets& zone = i % 2 == 0 ? z.second : z.first;
        zone.kept.xanims.push_back(mantle_anim(std::string(MANTLE_ANIM_NAMES_COD4[i]), rise, salt));
        // Ten anims step down from 57 by 6, so the last has a rise of 57 - 9 * 6 = 3, which a
        // later test reads back as entry 10.
        rise -= 6.0f;
    }
    return z;
}

// Equal content from separate zones must give the same pointer, and a change of one raw unit must
// give another.
TEST(InternMantleDataCod4, SameAnimsShareOneList) {
    const MantleZones a = mantle_zones(1);
    const MantleZones b = mantle_zones(1);
    const auto first = intern_mantle_data(a.list());
    ASSERT_TRUE(first);
    EXPECT_EQ(current_mantle_anims_cod4(), first);
    const auto again = intern_mantle_data(b.list());
    EXPECT_EQ(again, first);

    MantleZones changed = mantle_zones(1);
    // The last anim of the second zone is index 8, "mp_mantle_over_mid"; only the z of its last
    // key goes from 1 to 2.
    changed.second.kept.xanims.back().delta_part->trans_raw[1][2] = 2;
    const auto other = intern_mantle_data(changed.list());
    ASSERT_TRUE(other);
    EXPECT_NE(other, first);
    EXPECT_EQ(current_mantle_anims_cod4(), other);
    // The first list is still in the store after another became current, so interning its anims
    // again finds it instead of building a new one.
    EXPECT_EQ(intern_mantle_data(a.list()), first);
}

TEST(InternMantleDataCod4, EntriesFollowTheNamesExactly) {
    const MantleZones z = mantle_zones(3);
    const auto list = intern_mantle_data(z.list());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->entries()[0], brov::cod4::MantleAnimCod4{});
    // Entry 1 is the exact "mp_mantle_up_57", not the decoy.
    EXPECT_EQ(list->mantle_anim_lookup_cod4(1, 1.0f), (math::Vec3{57.0f, 0.0f, 3.0f}));
    EXPECT_EQ(list->mantle_anim_lookup_cod4(10, 1.0f)[0], 3.0f);
    // 30 frames at 30 frames per second last 1000 ms. Entry 0 has no anim behind it and lasts 0.
    for (std::int32_t n = 1; n <= 10; ++n) EXPECT_EQ(list->duration_ms(n), 1000);
    EXPECT_EQ(list->duration_ms(0), 0);
    // The valid numbers are 0 to 10, and both sides of that range must throw.
    EXPECT_THROW(list->duration_ms(11), InternalError);
    EXPECT_THROW(list->mantle_anim_lookup_cod4(-1, 0.5f), InternalError);
}

TEST(InternMantleDataCod4, AMissingAnimGivesNoListAndKeepsTheCurrentOne) {
    const MantleZones good = mantle_zones(5);
    const auto current = intern_mantle_data(good.list());
    ASSERT_TRUE(current);

    MantleZones missing = mantle_zones(5);
    for (ZoneAssets* zone : {&missing.first, &missing.second}) {
        std::erase_if(zone->kept.xanims, [](const XAnim& a) { return a.name == "mp_mantle_up_45"; });
    }
    MantleZones only_decoy = mantle_zones(5);
    // The real "mp_mantle_up_57" is gone from the second zone while the decoy stays in the first,
    // so this case fails only if the decoy is not taken for it.
    std::erase_if(only_decoy.second.kept.xanims, [](const XAnim& a) { return a.name == "mp_mantle_up_57"; });

    struct Case {
        const char* name;
        const MantleZones* zones;
    };
    const Case cases[] = {{"mp_mantle_up_45", &missing}, {"mp_mantle_up_57", &only_decoy}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brov::testing::LogCapture log("mantle_anims_cod4.log", "warn");
        EXPECT_FALSE(intern_mantle_data(c.zones->list()));
        const std::string text = log.text();
        EXPECT_NE(text.find(std::string("cod4: no mantle: ") + c.name), std::string::npos) << text;
        EXPECT_NE(text.find("brov_cod4::pmove::mantle"), std::string::npos) << text;
        // A failed interning must not clear the current list: it is still the one from the good
        // zones.
        EXPECT_EQ(current_mantle_anims_cod4(), current);
    }
}

TEST(InternMantleDataCod4, TheListAnswersTheMovementMantle) {
    const MantleZones z = mantle_zones(7);
    const auto list = intern_mantle_data(z.list());
    ASSERT_TRUE(list);
    const movement::MantleAnimsCod4& anims = *list;
    movement::MantleState state;
    state.transIndex = 3;
    state.flags = movement::MANTLE_OVER;
    // The anims of these zones all last 1000 ms, so both parts read 1000 whichever of the ten the
    // table picks for this index. The call goes through the base class, as the movement's calls
    // do.
    const movement::MantleDurations d = movement::mantle_durations_cod4(anims, state);
    EXPECT_EQ(d.up, 1000);
    EXPECT_EQ(d.over, 1000);
}

using testing::mantle_anim_specs_cod4;
using testing::mantle_anim_zone;
using testing::MantleAnimSpecCod4;

// The ten anims from the writer over two zones: the odd ones and a decoy of
// another case in the first, the even ones in the second.
std::vector<std::shared_ptr<const ZoneAssets>> writer_mantle_zones(std::vector<MantleAnimSpecCod4> specs) {
    std::vector<MantleAnimSpecCod4> first = {{"MP_mantle_up_57", 15, {0.0f, 0.0f, 999.0f}}};
    std::vector<MantleAnimSpecCod4> second;
    // Odd and even mean the index counted from 0, so "mp_mantle_up_57" at index 0 lands in the
    // second zone, behind the decoy.
    for (std::size_t i = 0; i < specs.size(); ++i) (i % 2 == 0 ? second : first).push_back(specs[i]);
    return {mantle_anim_zone(first), mantle_anim_zone(second)};
}

// The raw pointers only borrow: the vector of shared pointers must live until the interning is
// done.
std::vector<const ZoneAssets*> zone_pointers(const std::vector<std::shared_ptr<const ZoneAssets>>& zones) {
    std::vector<const ZoneAssets*> out;
    for (const auto& z : zones) out.push_back(z.get());
    return out;
}

TEST(InternMantleDataCod4, WriterZonesInternTheirAnims) {
    const auto zones = writer_mantle_zones(mantle_anim_specs_cod4());
    // Ten anims and the decoy; a lower sum would mean that the walk dropped one.
    ASSERT_EQ(zones[0]->kept.xanims.size() + zones[1]->kept.xanims.size(), 11u);
    const auto list = intern_mantle_data(zone_pointers(zones));
    ASSERT_TRUE(list);
    // The zones are temporaries here, but they last until the end of the full expression and so
    // through the interning.
    EXPECT_EQ(intern_mantle_data(zone_pointers(writer_mantle_zones(mantle_anim_specs_cod4()))), list);
    // 15 frames at 30 per second are 500 ms, and the 9 frames of an over anim are 300 ms.
    EXPECT_EQ(list->duration_ms(1), 500);
    EXPECT_EQ(list->duration_ms(10), 300);
    const brov::cod4::MantleAnimCod4& up_57 = list->entries()[1];
    EXPECT_EQ(up_57.last_frame, 15);
    EXPECT_EQ(up_57.frames, (std::vector<std::uint16_t>{0, 15}));
    EXPECT_EQ(up_57.scale[2], 0.57f);
    // The decoy's 999 is not it: names are compared exactly.
    EXPECT_EQ(list->mantle_anim_lookup_cod4(1, 1.0f)[2], static_cast<float>(0.57f * 100.0));

    std::vector<MantleAnimSpecCod4> changed = mantle_anim_specs_cod4();
    // Index 4 is "mp_mantle_up_33". One quantised step in its last z, 101 for 100, must be enough
    // for a separate list.
    changed[4].top_z = 101;
    const auto other = intern_mantle_data(zone_pointers(writer_mantle_zones(changed)));
    ASSERT_TRUE(other);
    EXPECT_NE(other, list);

    std::vector<MantleAnimSpecCod4> missing = mantle_anim_specs_cod4();
    missing.erase(missing.begin() + 2);  // "mp_mantle_up_45"
    brov::testing::LogCapture log("mantle_anims_writer_cod4.log", "warn");
    EXPECT_FALSE(intern_mantle_data(zone_pointers(writer_mantle_zones(missing))));
    EXPECT_NE(log.text().find("cod4: no mantle: mp_mantle_up_45"), std::string::npos) << log.text();
    // The current list is the last one interned with success, which is the changed list and not
    // the first.
    EXPECT_EQ(current_mantle_anims_cod4(), other);
}

// A mantle over the test ledge (a 39 ledge: up anim 4, over anim 9) run by
// the movement's mantle with the interned list the default rules carry.
TEST(InternMantleDataCod4, TheMovementMantlesAlongTheInternedAnims) {
    const auto zones = writer_mantle_zones(mantle_anim_specs_cod4());
    const auto list = intern_mantle_data(zone_pointers(zones));
    ASSERT_TRUE(list);
    // Made after the interning, because the rules are expected to carry the list that is current
    // by then.
    const RulesCod4 rules = default_rules_cod4();
    ASSERT_EQ(rules.mantle_anims, list);

    movement::testing::LedgeScene scene;
    scene.wall_contents = 0x4000000;  // a wall the player may mantle over
    testing::ScriptedHostCod4 host;
    // The script holds the scene by reference, so the scene is declared before the host and
    // outlives it.
    host.script = [&scene](const movement::testing::TraceRequest& r) {
        return movement::testing::answer_scene<MoveTraceCod4>(scene, r);
    };
    PlayerStateCod4 ps;
    MantleMoveCod4 pm;
    testing::mantle_move_before_ledge_cod4(pm, ps, host, rules.mantle_anims.get());
    check_mantle_cod4(pm, 1.0f, 0.0f);
    ASSERT_EQ(pm.mantle_started, 1);
    // The index counts from 0 where the anim numbers count from 1: index 3 goes with up anim 4,
    // "mp_mantle_up_39".
    EXPECT_EQ(ps.mantleState.transIndex, 3);
    EXPECT_EQ(pm.mantle_total_ms, 800);  // 500 up and 300 over, from the anims' frames

    // The start stands one whole mantle back from the end: 39 down and 16
    // back along the wall's direction.
    const math::Vec3 start = ps.origin;
    EXPECT_NEAR(pm.mantle_end[2] - start[2], 39.0f, 1e-4f);
    EXPECT_NEAR(std::hypot(pm.mantle_end[0] - start[0], pm.mantle_end[1] - start[1]), 16.0f, 1e-4f);

    advance_mantle_cod4(pm);
    // 50 of the up anim's 500 ms: a tenth of its rise.
    EXPECT_NEAR(ps.origin[2] - start[2], 3.9f, 1e-4f);
    // The up anim moves its root in z alone, so nothing goes forward until the over anim begins.
    EXPECT_NEAR(ps.origin[0], start[0], 1e-4f);
    int advances = 1;
    // The bound of 40 ends the loop, and lets the next check fail, if the mantle never finishes.
    while (pm.mantle_started == 1 && advances < 40) {
        advance_mantle_cod4(pm);
        ++advances;
    }
    // 800 ms in moves of 50 ms are 16 advances, counting the one made before the loop.
    EXPECT_EQ(advances, 16);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(ps.origin[i], pm.mantle_end[i], 1e-3f) << i;
}

}  // namespace
}  // namespace brov::game::cod4
