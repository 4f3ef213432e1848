#include "game/cod2/weapon_files.h"

#include <gtest/gtest.h>

#include <string>

#include "game/cod2/host_state.h"

namespace brov::game::cod2 {
namespace {

brov::cod2::Cod2WeaponDef named(const std::string& name) {
    brov::cod2::Cod2WeaponDef def;
    def.name = name;
    return def;
}

// Asked by index again and again while the registered names change under
// it, the kept answers stay those of a lookup by the name itself.
TEST(Cod2WeaponFiles, ByIndexAnswersAsTheNameDoesWhileNamesChange) {
    Cod2WeaponFiles files;
    files.insert(named("kar98k_mp"));
    files.insert(named("mp44_mp"));
    Cod2HostState state;
    const auto same_as_name = [&](std::uint32_t index) {
        const brov::cod2::Cod2WeaponDef* got = files.by_index(state, index);
        if (index == 0 || index > state.weapon_names.size()) return got == nullptr;
        return got == files.load(nullptr, state.weapon_names[index - 1]);
    };
    struct Step {
        const char* what;
        std::vector<std::string> names;
    };
    const Step steps[] = {
        {"registered", {"kar98k_mp", "mp44_mp"}},
        {"asked again", {"kar98k_mp", "mp44_mp"}},
        {"another case", {"KAR98K_mp", "mp44_mp"}},
        {"a name at another index", {"mp44_mp", "kar98k_mp"}},
        {"a name with no file", {"mp44_mp", "nosuch_mp", "kar98k_mp"}},
        {"fewer names", {"mp44_mp"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        state.weapon_names = step.names;
        for (std::uint32_t index = 0; index <= 4; ++index) EXPECT_TRUE(same_as_name(index)) << index;
    }
    EXPECT_EQ(files.by_index(state, 1)->name, "mp44_mp");
    EXPECT_EQ(files.by_index(state, 0), nullptr);
    // A file installed again under a kept name replaces the kept answer.
    const brov::cod2::Cod2WeaponDef* before = files.by_index(state, 1);
    files.insert(named("mp44_mp"));
    EXPECT_NE(files.by_index(state, 1), before);
    EXPECT_TRUE(same_as_name(1));
}

}  // namespace
}  // namespace brov::game::cod2
