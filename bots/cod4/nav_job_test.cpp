#include "bots/cod4/nav_job.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "nav/cache_key.h"
#include "nav/job_testing.h"

namespace brov::bots::cod4 {
namespace {

// Sets `BR_NAV_COD4` (or unsets it) for the scope's life.
class Cod4NavEnv {
public:
    explicit Cod4NavEnv(const char* value) {
        if (const char* old = std::getenv("BR_NAV_COD4")) previous_ = old;
        if (value) ::setenv("BR_NAV_COD4", value, 1);
        else ::unsetenv("BR_NAV_COD4");
    }
    ~Cod4NavEnv() {
        if (previous_) ::setenv("BR_NAV_COD4", previous_->c_str(), 1);
        else ::unsetenv("BR_NAV_COD4");
    }

private:
    std::optional<std::string> previous_;
};

struct Cod4JobRig {
    nav::NavRegistry registry;
    nav::testing::BuildDouble double_build;
    nav::LevelNavSource source = nav::testing::door_room_source();
    Cod4NavLevel level{source, {}, {source.collision, {}, {}}, {}};
    Cod4JobRig() { double_build.phases = 0; }

    // The input of the job the level's start made.
    nav::NavJobInput started(std::string_view map, std::string_view brushes = "") {
        nav::NavJob job = start_cod4_nav_job(map, brushes, level, {&registry, double_build.builder()});
        (void)nav::poll_nav_job(job, true);
        const std::lock_guard<std::mutex> hold(registry.lock);
        return registry.finished.back().first;
    }
};

TEST(ReadNavCod4Env, OnlyExactlyOneGivesTheCod4Move) {
    Cod4JobRig rig;
    struct Case {
        const char* value;
        bool hook;
    };
    for (const Case& c : {Case{nullptr, false}, Case{"1 ", false}, Case{"true", false}, Case{"", false},
                          Case{"01", false}, Case{"1", true}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const Cod4NavEnv env(c.value);
        const auto hook = read_nav_cod4_env(rig.level);
        EXPECT_EQ(hook != nullptr, c.hook);
        if (hook) {
            EXPECT_EQ(hook->key().rfind("cod4 ", 0), 0u);
        }
    }
}

TEST(StartCod4NavJob, NamesTheJobWithItsFallsMantlesAndNoLipAndPutsTheFallsBack) {
    const Cod4NavEnv env(nullptr);
    Cod4JobRig rig;
    const nav::ScopedFallHeights own({200, 400});
    const nav::NavJobInput input = rig.started("MP_Demo", " (brushes 00000000000000ab)");
    EXPECT_EQ(input.name, "cod4 mp_demo (brushes 00000000000000ab) (falls 128 300) (mantles) (no lip)");
    EXPECT_EQ(input.move_flavour, 1);
    EXPECT_FALSE(input.hook_identity.has_value());
    EXPECT_EQ(nav::thread_fall_heights(), (nav::FallHeights{200, 400}));
    EXPECT_EQ(rig.started("mp_demo").name, "cod4 mp_demo (falls 128 300) (mantles) (no lip)");
    // The file name keeps the label's first 48 characters, blanks and brackets as '_'.
    const auto path = nav::nav_cache_key_and_path_in(input, 0x5eed, std::filesystem::path("/cache"), 7);
    ASSERT_TRUE(path.has_value());
    const std::string file = path->path.filename().string();
    EXPECT_EQ(file.substr(0, file.rfind('-')), "cod4_mp_demo__brushes_00000000000000ab___falls_1");
}

TEST(StartCod4NavJob, TheCod4MoveChangesTheFilesHashNotItsName) {
    Cod4JobRig rig;
    nav::NavJobInput plain;
    nav::NavJobInput hooked;
    {
        const Cod4NavEnv env("1 ");
        plain = rig.started("mp_demo");
    }
    {
        const Cod4NavEnv env("1");
        hooked = rig.started("mp_demo");
    }
    ASSERT_TRUE(hooked.hook_identity.has_value());
    EXPECT_EQ(hooked.name, plain.name);
    const auto path_of = [](const nav::NavJobInput& input) {
        return nav::nav_cache_key_and_path_in(input, 0x5eed, std::filesystem::path("/cache"), 7)->path.filename().string();
    };
    const std::string a = path_of(plain);
    const std::string b = path_of(hooked);
    EXPECT_EQ(a.substr(0, a.rfind('-')), b.substr(0, b.rfind('-')));
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace brov::bots::cod4
