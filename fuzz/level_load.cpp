// Fuzzes the CoD 1.1 level load with arbitrary text as the map script of
// "maps/mp/t1" over the room map, with the fixture gametype and callbacks.
// Every outcome is a started level or an error; a failed load hands back the
// cvars and configstrings it was given, unchanged.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/internal_error.h"
#include "game/script/load.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/bsp59.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_level_load {

namespace {

using namespace brov;

constexpr std::string_view CALLBACKS = R"(SetupCallbacks() {}
CodeCallback_StartGameType() {}
CodeCallback_PlayerConnect() {}
CodeCallback_PlayerDisconnect() {}
)";
constexpr std::string_view GAMETYPE = "main() { maps\\mp\\gametypes\\_callbacksetup::SetupCallbacks(); }\n";

// The room map mounted once for the whole run.
std::shared_ptr<fs::FileSet> room_files() {
    static brov::testing::TempDir dir;
    static std::shared_ptr<fs::FileSet> files = [] {
        auto mounted = tools::mount_bsp59_map(dir.path(), "pak0.pk3", "maps/mp/t1.bsp", tools::scene_box_room());
        if (!mounted) internal_error("the fuzz room did not mount");
        return std::move(*mounted);
    }();
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string map_script(reinterpret_cast<const char*>(data), size);
    game::script::LevelLoadInputs in;
    in.source = [&](std::string_view path) -> std::optional<std::string> {
        if (path == "maps/mp/t1") return map_script;
        if (path == "maps/mp/gametypes/dm") return std::string(GAMETYPE);
        if (path == "maps/mp/gametypes/_callbacksetup") return std::string(CALLBACKS);
        return std::nullopt;
    };
    in.files = room_files();
    in.cvars.insert_or_assign("developer", Cvar{"0"});
    in.configstrings = {"\\sv_hostname\\fuzz", "", "x"};
    const CvarStore cvars = in.cvars;
    const std::vector<std::string> configstrings = in.configstrings;
    game::script::LevelLoadOutcome r = game::script::load_level_scripts_cod1(
        game::RULES_COD1_1_1, "t1", "dm", std::move(in), {});
    if (!r) {
        const game::script::LevelLoadFailure& f = r.error();
        if (f.configstrings != configstrings || f.cvars.size() != cvars.size() ||
            cvar_find(f.cvars, "developer") == nullptr || cvar_find(f.cvars, "developer")->value != "0") {
            internal_error("a failed level load did not hand back its cvars and configstrings");
        }
    }
    return 0;
}

}  // namespace brov_fuzz_level_load
