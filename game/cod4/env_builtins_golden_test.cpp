// Golden scripts of the CoD4 effect, sound and animation builtins: every
// .gsc under game/cod4/testdata/env is the callback file of a CoD4 level
// whose zone holds the script model "fx_crate" (tags tag_origin and
// tag_fire) and the animations "fx_burst" and "fx_idle" (see
// tools/fixtures/cod4_fx_zone.h). Clients 0 ("Ann"), 1 ("Bo") and 2 ("Cy")
// connect after the load; then the frames run, 50 ms apart from level time
// 1000. Header lines besides frames and cvars:
//
//   // corpse: <entity number> <legs animation word>   an entry of the corpse map
//   // anim names: <name> ...                          the player animation names
//   // sounds full                                     every sound slot taken
//
// What a script says it appends to the cvar "said", each line ended by ";".
// After each frame, "frame <n>", then the said lines, the script errors as
// "error <text>", each queued temp event as "event <number> kind <k> datum
// <d> parm <p> [angles <pitch> <yaw> <roll>] at <x> <y> <z>" (the queue is
// emptied), each new sound or effect-on-tag configstring as "sound <position>
// <text>" or "fxtag <position> <text>", each new or changed effect entity as
// "fx <entity> kind <k> effect <e> at <origin> angles <angles> trigger <t>
// cull <c> period <p>", and each entity whose event ring moved as "ring
// <entity> seq <s> wraps <w> last <event> <parm>".

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/float_text.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "game/cod4/env_level_testing.h"
#include "game/host/level_state.h"
#include "game/script/golden_testing.h"

namespace brov::game::cod4 {
namespace {

namespace stdfs = std::filesystem;

std::string env_vec_text(const std::array<float, 3>& v) {
    return float_text(v[0]) + " " + float_text(v[1]) + " " + float_text(v[2]);
}

struct EnvGolden {
    explicit EnvGolden(const stdfs::path& file) : golden(script::testing::read_golden_script(file)) {
        fixture.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = golden.source;
        CvarStore cvars;
        for (const auto& [name, value] : golden.cvars) engine::set_cvar(cvars, name, value);
        fixture.load(zone.level_data(), {}, std::move(cvars));
        if (!fixture.level) return;
        read_header();
        fixture.state().level_clock.time = 1000;
        seen_changes = fixture.state().own.configstrings.changes.size();
        const char* names[] = {"Ann", "Bo", "Cy"};
        for (std::uint32_t c = 0; c < 3; ++c) fixture.connect(c, names[c]);
        take_printed();
    }

    void read_header() {
        HostState& cod4 = fixture.cod4();
        script::testing::for_each_golden_header(golden.source, [&](const std::string& key, auto& words) {
            if (key == "corpse:") {
                std::uint32_t number = 0, word = 0;
                words >> number >> word;
                cod4.corpse_legs_anims[number] = word;
            } else if (key == "anim") {
                std::string names_key;
                words >> names_key;
                std::vector<std::string> names;
                for (std::string name; words >> name;) names.push_back(name);
                cod4.motion.anim_names = std::make_shared<const std::vector<std::string>>(std::move(names));
            } else if (key == "sounds" && words.str().find("full") != std::string::npos) {
                engine::ConfigStrings& cs = fixture.state().own.configstrings;
                const brov::cod1::CsRange range =
                    engine::cs_layout_cod4().range(engine::ConfigStringKind::SoundAlias);
                for (std::uint64_t i = range.first; i <= range.last; ++i) {
                    if (cs.table[i].empty()) engine::set_configstring(cs, i, "filler_" + std::to_string(i));
                }
                fixture.state().own.configstring_cursors.next[static_cast<std::size_t>(
                    engine::ConfigStringKind::SoundAlias)] = range.last + 1;
            }
        });
    }

    void run() {
        script::testing::run_golden_frames(*fixture.level, golden, printed, [](int) {}, [this] { take_printed(); });
    }

    void take_printed() {
        level::LevelState& state = fixture.state();
        for (std::string& line : testing::take_said_lines(state.cvars())) printed.push_back(std::move(line));
        for (std::string& line : script::testing::script_errors_since(fixture.level->vm, errors)) {
            printed.push_back(std::move(line));
        }
        for (const temp_entity::QueuedTempEntity& q : std::exchange(state.temp_events.entities, {})) {
            const temp_entity::TempEntityEvent& e = q.event;
            std::string line = "event " + std::to_string(e.event) + " kind " + std::to_string(e.header[0]) +
                               " datum " + std::to_string(e.header[1]) + " parm " + std::to_string(e.eventParm);
            if (e.vector_present) line += " angles " + env_vec_text(e.vector);
            printed.push_back(line + " at " + env_vec_text(e.origin));
        }
        const engine::ConfigStringLayout& layout = engine::cs_layout_cod4();
        const std::vector<engine::ConfigStringChange>& changes = state.own.configstrings.changes;
        for (; seen_changes < changes.size(); ++seen_changes) {
            const engine::ConfigStringChange& c = changes[seen_changes];
            for (const auto& [kind, word] : {std::pair{engine::ConfigStringKind::SoundAlias, "sound"},
                                             std::pair{engine::ConfigStringKind::FxTag, "fxtag"}}) {
                const brov::cod1::CsRange range = layout.range(kind);
                if (c.index < range.first || c.index > range.last) continue;
                printed.push_back(std::string(word) + " " + std::to_string(c.index - range.first + 1) + " " + c.text);
            }
        }
        for (const auto& [key, fx] : fixture.cod4().script_effects) {
            const auto before = effects.find(key);
            if (before != effects.end() && before->second == fx) continue;
            printed.push_back("fx " + std::to_string(entity::EntityHandle::unpack(key).number) + " kind " +
                              std::to_string(fx.kind) + " effect " + std::to_string(fx.effect) + " at " +
                              env_vec_text(fx.origin) + " angles " + env_vec_text(fx.angles) + " trigger " +
                              std::to_string(fx.trigger_time) + " cull " + float_text(fx.cull_distance) +
                              " period " + std::to_string(fx.period));
        }
        effects = fixture.cod4().script_effects;
        for (std::uint32_t n = 0; n <= entity::LAST_ORDINARY; ++n) {
            const std::optional<entity::EntityHandle> h = state.table().entity_handle_at(n);
            if (!h) continue;
            const entity::GameEntity* e = state.table().get(h->number, h->generation);
            const std::pair<std::uint32_t, std::uint32_t> now{e->event_sequence, e->event_wraps};
            const auto before = rings.find(n);
            if (before == rings.end() ? now == std::pair<std::uint32_t, std::uint32_t>{} : before->second == now) {
                continue;
            }
            rings[n] = now;
            const std::size_t last = (e->event_sequence + 3u) % 4u;
            printed.push_back("ring " + std::to_string(n) + " seq " + std::to_string(now.first) + " wraps " +
                              std::to_string(now.second) + " last " + std::to_string(e->events[last]) + " " +
                              std::to_string(e->event_parms[last]));
        }
    }

    testing::FxLevelSetupCod4 zone;
    script::testing::GoldenScript golden;
    testing::Cod4Level fixture;
    std::vector<std::string> printed;
    std::size_t errors = 0;
    std::size_t seen_changes = 0;
    ScriptEffectMap effects;
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> rings;
};

TEST(Cod4EnvGolden, EachFilePrintsWhatItsCommentsExpect) {
    const std::vector<stdfs::path> files =
        script::testing::golden_script_files(stdfs::path(BROV_SOURCE_DIR) / "game" / "cod4" / "testdata" / "env");
    ASSERT_FALSE(files.empty());
    for (const stdfs::path& p : files) {
        SCOPED_TRACE(p.filename().string());
        EnvGolden g(p);
        ASSERT_TRUE(g.fixture.level);
        g.run();
    }
}

}  // namespace
}  // namespace brov::game::cod4
