/*
 * Checks the vehicle file reader from the inside out: parsing and limits on bare bodies, then
 * header and size on whole files, then loading from a mounted archive, and last the sound indexes.
 * Most parsing tests are tables of a text and its expected error, where an empty error means the
 * text must be accepted. Warnings are checked through a captured log, including the target they
 * are logged under.
 */
#include "game/vehicle/info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/mount_testing.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/vehicle_file.h"
#include "tools/fixtures/zip_writer.h"

namespace brov::game::vehicle {
namespace {

// An empty result stands for success, which lets one comparison cover both accepted and refused
// cases.
std::string error_of(const std::variant<VehicleInfo, std::string>& r) {
    const std::string* e = std::get_if<std::string>(&r);
    return e ? *e : std::string();
}

// Runs the limits as well as the parsing, under the name "t", which one test expects back in the
// record.
std::variant<VehicleInfo, std::string> checked(std::string_view body) { return parse_vehicle_numeric_keys("t", body); }

// The type must match as a whole apart from case. A trailing newline or a lost space in "4 wheel"
// makes it unknown, while the literal "** unknown **" is accepted as type 0. The leading backslash
// may be absent, and of two types the first one counts.
TEST(VehicleFile, TypeTexts) {
    struct Case {
        std::string body;
        std::string error;
        std::uint32_t type;
    };
    const std::vector<Case> cases = {
        {"", "unknown vehicle type", 0},
        {"\\type\\tank\n", "unknown vehicle type", 0},
        {"\\TYPE\\Tank", "", 2},
        {"\\type\\4wheel", "unknown vehicle type", 0},
        {"\\type\\4 wheel", "", 1},
        {"\\type\\artillery", "", 5},
        {"\\type\\** unknown **", "", 0},
        {"type\\boat", "", 4},
        {"\\type\\plane\\type\\tank", "", 3},
        {"\\maxSpeed\\10", "unknown vehicle type", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto r = checked(c.body);
        EXPECT_EQ(error_of(r), c.error);
        // A refused body holds no record to get, so the type in those rows is only filler and is
        // not compared.
        if (c.error.empty()) {
            EXPECT_EQ(std::get<VehicleInfo>(r).type, c.type);
        }
    }
}

TEST(VehicleFile, KeysReadFirstPairAndCaseFreely) {
    // The value 7 shows that any nonzero number sets a flag. "textureScroll" is a different key
    // from "TexureScroll" and has no effect. The body ends in a key without a value.
    const auto r = checked(
        "\\type\\tank\\maxSpeed\\10\\MAXSPEED\\20\\turretweapon\\Kar98k_MP\\hasgunner\\1\\numpassengers\\3"
        "\\lowIdleSnd\\ idle \\TexureScroll\\7\\textureScroll\\1\\minsx\\-5\\usehintstring");
    ASSERT_EQ(error_of(r), "");
    const VehicleInfo& info = std::get<VehicleInfo>(r);
    EXPECT_EQ(info.name, "t");
    // Exact equality holds because the reader does the same single-precision multiplication. It
    // also shows that the first maxSpeed won over the later 20.
    EXPECT_EQ(info.max_speed, 10.0f * 17.6f);
    EXPECT_EQ(info.turret_weapon, "Kar98k_MP");
    EXPECT_TRUE(info.has_gunner);
    EXPECT_EQ(info.num_passengers, 3);
    // Nothing is trimmed.
    EXPECT_EQ(info.sound_aliases[LOW_IDLE_SND], " idle ");
    EXPECT_TRUE(info.texure_scroll);
    EXPECT_EQ(info.mins[0], -5.0f);
    // The last key of an odd number of pieces reads empty.
    EXPECT_EQ(info.use_hint_string, "");
    // An alias was given above, yet parsing leaves every index 0, since only registration assigns
    // them.
    EXPECT_EQ(info.sound_indexes, (std::array<std::uint32_t, 7>{}));
}

// A missing key, a text that is no number and an empty value all end as 0, and 0 passes the sign
// check on stepsize.
TEST(VehicleFile, StepsizeMissingOrNotANumberReadsZero) {
    for (const char* body : {"\\type\\tank", "\\type\\tank\\stepsize\\abc", "\\type\\tank\\stepsize\\"}) {
        SCOPED_TRACE(body);
        const auto r = checked(body);
        ASSERT_EQ(error_of(r), "");
        EXPECT_EQ(std::get<VehicleInfo>(r).stepsize, 0.0f);
    }
}

TEST(VehicleFile, Checks) {
    struct Case {
        std::string extra;
        std::string error;
    };
    // Speeds are limited after conversion: 6000 * 17.6 is 105600 and fails, 5000 * 17.6 is 88000
    // and passes. The maxsX row keeps its box in order, so only the sign rule can refuse it; maxsY
    // has no such rule and passes. With suspensionTravel and rotRate both negative, rotRate is
    // reported although it comes later in the text, because the checking order decides.
    const std::vector<Case> cases = {
        {"\\maxSpeed\\6000", "maxSpeed 105600 is not a number within 100000"},
        {"\\maxSpeed\\5000", ""},
        {"\\rotRate\\100001", "rotRate 100001 is not a number within 100000"},
        {"\\collisionBackDist\\1e39", "collisionBackDist inf is not a number within 100000"},
        {"\\dmgScaleBullet\\-1e39", "dmgScaleBullet -inf is not a number within 100000"},
        {"\\maxsX\\-1\\minsX\\-2", "maxsX -1 is negative"},
        {"\\maxsY\\-1\\minsY\\-2", ""},
        {"\\rotAccel\\-0.5", "rotAccel -0.5 is negative"},
        {"\\suspensionTravel\\-1\\rotRate\\-2", "rotRate -2 is negative"},
        {"\\minsZ\\5\\maxsZ\\4", "its mins pass its maxs"},
        {"\\minsZ\\5\\maxsZ\\5", ""},
        // The range check comes before the sign check.
        {"\\stepsize\\-1\\texureScrollScale\\200000", "texureScrollScale 200000 is not a number within 100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        // The valid type in front lets each case get as far as the number checks.
        EXPECT_EQ(error_of(checked("\\type\\tank" + c.extra)), c.error);
    }
}

TEST(VehicleFile, HeaderAndSize) {
    struct Case {
        std::string text;
        std::string error;
    };
    // "x" is not a key the reader looks for, so its value can pad the body to any length without
    // changing the record.
    const std::string prefix = "\\type\\tank\\x\\";
    const std::string body_ok = prefix + std::string(8191 - prefix.size(), 'a');
    // Guards the boundary cases below: this body sits exactly at the limit, and one more character
    // must be refused.
    ASSERT_EQ(body_ok.size(), 8191u);
    // The header is matched with exact case. A file with nothing but the header passes that test
    // and then fails for want of a type. Errors from the inner checks come back with the file's
    // name in front.
    const std::vector<Case> cases = {
        {"VEHICLEFIL", "vehicles/a: not a VEHICLEFILE"},
        {"vehiclefile\\type\\tank", "vehicles/a: not a VEHICLEFILE"},
        {"VEHICLEFILE", "vehicles/a: unknown vehicle type"},
        {"VEHICLEFILE" + body_ok, ""},
        {"VEHICLEFILE" + body_ok + "a", "vehicles/a: over 8 KB"},
        {"VEHICLEFILE\\type\\tank\\maxSpeed\\6000", "vehicles/a: maxSpeed 105600 is not a number within 100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        const std::vector<std::uint8_t> bytes(c.text.begin(), c.text.end());
        EXPECT_EQ(error_of(read_vehicle_file_bytes("a", bytes)), c.error);
    }
    // Invalid UTF-8 is replaced before the header test, so lengths are those
    // of the decoded text.
    const std::vector<std::uint8_t> bad = {'V', 'E', 'H', 0xFF, 'C', 'L', 'E', 'F', 'I', 'L', 'E'};
    EXPECT_EQ(error_of(read_vehicle_file_bytes("a", bad)), "vehicles/a: not a VEHICLEFILE");
}

// Gives each test its own temporary directory. The mounted file set is a local of the test body,
// so it is gone before the directory is removed.
class VehicleDirectory : public ::testing::Test {
protected:
    // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    std::unique_ptr<fs::FileSet> mount(const std::vector<tools::ZipEntry>& entries) {
        const auto written = tools::write_zip(dir_ / "main/pak0.pk3", entries);
        EXPECT_TRUE(written) << written.error().message();
        auto mounted = fs::testing::mount_pk3_fixture(dir_ / "main", std::nullopt, false);
        EXPECT_TRUE(mounted) << mounted.error().message();
        return std::move(*mounted);
    }
    brov::testing::TempDir dir_;
};

TEST_F(VehicleDirectory, ReadsTheFirst64NamesOfTheListing) {
    std::vector<tools::ZipEntry> entries;
    // The second name is refused and still counts as one of the 64.
    for (int i = 0; i < 70; ++i) {
        // Two digits keep the names in numeric order when sorted as text, so position 1 in the
        // listing is "v01", the refused file.
        const std::string name = fmt::format("vehicles/v{:02}", i);
        entries.push_back({name, i == 1 ? std::string("NOTVEHICLE") : tools::jeep_vehicle_file()});
    }
    std::unique_ptr<fs::FileSet> files = mount(entries);
    const std::vector<std::string> listed = fs::list_dir_files(*files, "vehicles");
    // The listing itself is not cut, which shows that the limit of 64 belongs to the loader.
    ASSERT_EQ(listed.size(), 70u);
    ASSERT_EQ(listed[1], "v01");
    brov::testing::LogCapture log("vehicle_dir.log");
    const VehicleInfoList infos = load_vehicle_infos(*files);
    // 64 names are read and one is refused, leaving 63. The last record being the listing's entry
    // 63 shows that no 65th name was read to fill the gap.
    ASSERT_EQ(infos.size(), 63u);
    EXPECT_EQ(infos.back()->name, listed[63]);
    const std::string text = log.text();
    EXPECT_NE(text.find(fmt::format("vehicles/{}: not a VEHICLEFILE", listed[1])), std::string::npos);
    EXPECT_NE(text.find("brov_server::game::vehicle::info"), std::string::npos);
}

// Types are found by name and not by position, so the test does not depend on the order of the
// listing.
TEST_F(VehicleDirectory, FixtureTypesLoad) {
    std::unique_ptr<fs::FileSet> files = mount({{"vehicles/jeep", tools::jeep_vehicle_file()},
                                                {"vehicles/tank", tools::tank_vehicle_file()},
                                                {"vehicles/flak", tools::artillery_vehicle_file()}});
    const VehicleInfoList infos = load_vehicle_infos(*files);
    ASSERT_EQ(infos.size(), 3u);
    // Copies the pointers as pointers to const, the form `find_vehicle_info` takes; the records
    // themselves are shared.
    SharedVehicleInfos shared(infos.begin(), infos.end());
    const std::optional<std::size_t> tank = find_vehicle_info(shared, "TANK");
    ASSERT_TRUE(tank);
    EXPECT_EQ(shared[*tank]->type, 2u);
    EXPECT_EQ(shared[*find_vehicle_info(shared, "Jeep")]->type, 1u);
    EXPECT_EQ(shared[*find_vehicle_info(shared, "flak")]->type, 5u);
    // A name that merely begins with a known one must not match.
    EXPECT_FALSE(find_vehicle_info(shared, "jeep2"));
}

// Covers a fresh sound range first and a full one second, each with its own record.
TEST(VehicleSounds, RegistrationGivesIndexesAndKeepsZeroWhenFull) {
    const engine::ConfigStringLayout& layout = engine::cs_layout_uo();
    engine::ConfigStrings cs(layout.table_length);
    engine::ConfigStringAllocator alloc = engine::ConfigStringAllocator::create(cs, layout);
    auto info = std::make_shared<VehicleInfo>();
    info->sound_aliases[HIGH_IDLE_SND] = "jeep_idle";
    info->sound_aliases[IMPACT_SND] = "jeep_hit";
    VehicleInfoList infos{info};
    register_vehicle_sounds(infos, alloc, cs);
    // Empty aliases use no slot, so the aliases at positions 1 and 6 get the indexes 1 and 2, and
    // the hit sound follows with 3. That is the range's third slot, `first + 2`.
    EXPECT_EQ(info->sound_indexes, (std::array<std::uint32_t, 7>{0, 1, 0, 0, 0, 0, 2}));
    EXPECT_EQ(info->hit_person_sound, 3u);
    const std::uint64_t first = layout.range(engine::ConfigStringKind::SoundAlias).first;
    EXPECT_EQ(cs.table[first + 2], "vehicle_hit_person");

    const auto& range = layout.range(engine::ConfigStringKind::SoundAlias);
    // Fills the range to its last slot, which is inclusive, with texts that differ from the
    // aliases asked for later, so that no existing entry can be reused.
    for (std::uint64_t i = range.first; i <= range.last; ++i) cs.table[i] = "x" + std::to_string(i);
    // The table was written directly, so the allocator is created again from its present contents.
    alloc = engine::ConfigStringAllocator::create(cs, layout);
    auto full = std::make_shared<VehicleInfo>();
    full->sound_aliases[LOW_IDLE_SND] = "new_alias";
    VehicleInfoList more{full};
    brov::testing::LogCapture log("vehicle_sounds.log");
    register_vehicle_sounds(more, alloc, cs);
    EXPECT_EQ(full->sound_indexes[LOW_IDLE_SND], 0u);
    EXPECT_EQ(full->hit_person_sound, 0u);
    const std::string text = log.text();
    EXPECT_NE(text.find("vehicle sound alias new_alias not indexed: configstring range exhausted"),
              std::string::npos);
    // This search alone would also be satisfied by the longer "::info" target, so the next check
    // rules that one out.
    EXPECT_NE(text.find("brov_server::game::vehicle"), std::string::npos);
    EXPECT_EQ(text.find("brov_server::game::vehicle::info"), std::string::npos);
}

}  // namespace
}  // namespace brov::game::vehicle
