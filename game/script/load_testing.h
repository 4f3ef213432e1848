#pragma once
// A level load for tests: the room map written as "maps/mp/t1.bsp" into a
// mounted archive, fixture scripts in memory (the callback file, the "dm"
// gametype and the "t1" map script) read through a counting source, and the
// lines the scripts print through `println`.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fs/file_set.h"
#include "game/host/game_host.h"
#include "game/script/load.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/bsp59.h"

namespace brov::game::script::testing {

// CoD2's load steps of a test that watches neither: no weapon registers and
// no weapon-list configstring is written.
class Cod2LevelLoadServicesTesting : public Cod2LevelLoadServices {
public:
    void cod2_register_weapon(Level&, std::string_view) override {}
    void cod2_set_joined_configstring(Level&) override {}
};

inline Cod2LevelLoadServices& unwatched_cod2_load_steps() {
    static Cod2LevelLoadServicesTesting steps;
    return steps;
}

// The five callbacks and `SetupCallbacks`; each callback prints what it was
// started with.
inline constexpr std::string_view CALLBACKS_GSC = R"(SetupCallbacks()
{
    level.callbacks_set = 1;
}

CodeCallback_StartGameType()
{
    if (isdefined(self))
        println("startgametype self defined");
    else
        println("startgametype self undefined");
}

CodeCallback_PlayerConnect()
{
    println("connect ", self.name);
    level thread watch_menu(self);
}

watch_menu(player)
{
    player waittill("menuresponse", menu, response);
    println("menuresponse ", menu, " ", response);
}

CodeCallback_PlayerDisconnect()
{
    println("disconnect ", self.name);
    wait 1;
    println("disconnect after wait");
}

CodeCallback_PlayerDamage(a, b, c, d, e, f, g, h, i, j)
{
    println("damage ", isdefined(j));
}

CodeCallback_PlayerKilled(a, b, c, d, e, f, g, h, i, j)
{
    println("killed ", isdefined(j));
}
)";

inline constexpr std::string_view DM_GSC = R"(main()
{
    maps\mp\gametypes\_callbacksetup::SetupCallbacks();
    if (self == level)
        println("dm main self level");
}
)";

inline constexpr std::string_view T1_GSC = R"(main()
{
    if (self == level)
        println("t1 main self level");
}
)";

class LoadFixture {
public:
    explicit LoadFixture(const tools::Bsp59Map& map = tools::scene_box_room()) {
        auto mounted = tools::mount_bsp59_map(dir.path(), "pak0.pk3", "maps/mp/t1.bsp", map);
        EXPECT_TRUE(mounted) << mounted.error().joined();
        if (mounted) files = std::move(*mounted);
        scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(CALLBACKS_GSC);
        scripts["maps/mp/gametypes/dm.gsc"] = std::string(DM_GSC);
        scripts["maps/mp/t1.gsc"] = std::string(T1_GSC);
    }

    // Reads `scripts` by path plus ".gsc", recording every path asked for.
    ScriptSource source() {
        return [this](std::string_view path) -> std::optional<std::string> {
            reads.emplace_back(path);
            auto it = scripts.find(std::string(path) + ".gsc");
            if (it == scripts.end()) return std::nullopt;
            return it->second;
        };
    }

    LevelLoadInputs inputs(CvarStore cvars = {}, std::vector<std::string> configstrings = {}) {
        LevelLoadInputs in;
        in.source = source();
        in.files = files;
        in.cvars = std::move(cvars);
        in.configstrings = std::move(configstrings);
        in.start_time = 0x12345678;
        in.cod2_services = &unwatched_cod2_load_steps();
        return in;
    }

    LevelLoadOutcome load(std::string_view map = "t1", std::string_view gametype = "dm", LevelCarry carry = {},
                          const RulesProfile& profile = RULES_COD1_1_1) {
        return load_level_scripts_cod1(profile, map, gametype, inputs(), std::move(carry));
    }

    // The carry a host hands to the next level of the same server.
    static LevelCarry carry_of(const Level& level) {
        LevelCarry c;
        c.level_cache = level.compile_cache;
        c.gametype_cache = level.compile_cache ? level.compile_cache->gametype : nullptr;
        return c;
    }

    brov::testing::TempDir dir;
    std::shared_ptr<fs::FileSet> files;
    std::map<std::string, std::string> scripts;
    std::vector<std::string> reads;
};

// `map` with the first `from` of its entity text replaced by `to` (a test
// failure when it holds none).
inline tools::Bsp59Map with_entity_text(tools::Bsp59Map map, std::string_view from, std::string_view to) {
    std::string& text = map.record.entity_string;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return map;
}

// The room whose trigger_multiple (model "*2", x -120..-100 about its origin
// (-110, 0, 32)) is named `targetname`.
inline tools::Bsp59Map room_with_named_trigger(std::string_view targetname) {
    constexpr std::string_view CLASS = "\"classname\" \"trigger_multiple\"\n";
    return with_entity_text(tools::scene_room_with_door_and_trigger(), CLASS,
                            std::string(CLASS) + "\"targetname\" \"" + std::string(targetname) + "\"\n");
}

// A level loaded from `f`'s scripts and stepped frame by frame.
struct SteppedLevel {
    void load(const RulesProfile& profile = RULES_COD1_1_1, CvarStore cvars = {}) {
        LevelLoadOutcome r = load_level_scripts_cod1(profile, "t1", "dm", f.inputs(std::move(cvars)), {});
        EXPECT_TRUE(r) << (r ? "" : r.error().error.joined());
        if (r) level.emplace(std::move(*r));
    }
    // Runs the frame `ms` after the last one.
    void frame(std::uint32_t ms) {
        now += ms;
        (void)level->vm.run_frame(*level->state, now);
    }

    LoadFixture f;
    std::optional<Level> level;
    // The scheduler's clock, which starts at 0 with the level.
    std::uint32_t now = 0;
};

// "loaded", or the joined error of a load that failed.
inline std::string load_error_of(const LevelLoadOutcome& r) {
    return r ? std::string("loaded") : r.error().error.joined();
}

// The texts of the "script: " lines in a captured log, in order.
inline std::vector<std::string> script_lines(const std::string& log) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    constexpr std::string_view MARK = "script: ";
    while ((pos = log.find(MARK, pos)) != std::string::npos) {
        const std::size_t end = log.find('\n', pos);
        out.push_back(log.substr(pos + MARK.size(), end == std::string::npos ? std::string::npos : end - pos - MARK.size()));
        pos = end == std::string::npos ? log.size() : end;
    }
    return out;
}

// The script lines of `log` past the first `seen`; `seen` becomes the count
// of all, so each call returns what was printed since the last.
inline std::vector<std::string> script_lines_since(const std::string& log, std::size_t& seen) {
    const std::vector<std::string> all = script_lines(log);
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen, all.size())), all.end());
    seen = all.size();
    return out;
}

}  // namespace brov::game::script::testing
