// Golden scripts of the CoD4 use key: every .gsc under game/cod4/testdata/use
// is the callback file of a CoD4 level in the box room with the turret
// models and weapons of `use_key_level_testing.h`, whose clients connect
// and are spawned by the scripts. Every frame each client thinks one
// usercmd, as its packets would bring it (`client_think_cod4`, which runs
// the use key), then the level frame runs (its end frames write the cursor
// hints and run the mounted turrets), 50 ms apart. Header lines:
//
//   // clients: <n>                          clients connected (default 1)
//   // buttons: <first> <last> <client> <b>  the usercmds' buttons in those frames
//   // weapon: <first> <client> <name>       the usercmds select that weapon from then on
//   // grenade: <frame> <client> <ms>        a grenade cooks in the client's hand
//   // clip: <frame> <weapon> <count>        the clip of each dropped weapon of that name
//
// the last two set before that frame's usercmds. What a script says it
// appends to the cvar "said", each line ended by ";". After each frame:
// "frame <n>", the said lines, the script errors as "error <text>", each
// reliable command as "command <client> <text>", each game log line as "log
// <text>", each new turret shot as "shot <client> <muzzle>", each new event
// on a turret as "event <turret> <event> <parameter>", and for each client
// whatever changed since the last frame (or since the spawn) as "client <n>
// <name> <value>": the player state's weapon (by name), cursorHint,
// cursorHintEntIndex, viewlocked, viewlocked_entNum, the eFlags turret bits
// (0x300), the view clamp bases and ranges.

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/float_text.h"
#include "game/cod4/client_think.h"
#include "game/cod4/playing_level_testing.h"
#include "game/cod4/script_load_testing.h"
#include "game/cod4/turret.h"
#include "game/cod4/use_key_level_testing.h"
#include "game/host/level_state.h"
#include "game/script/golden_testing.h"
#include "testing/temp_dir.h"

namespace brov::game::cod4 {
namespace {

namespace stdfs = std::filesystem;

struct ButtonsLine {
    int first = 0;
    int last = 0;
    std::uint32_t client = 0;
    std::uint32_t buttons = 0;
};
struct WeaponLine {
    int first = 0;
    std::uint32_t client = 0;
    std::string name;
};
struct GrenadeLine {
    int frame = 0;
    std::uint32_t client = 0;
    std::int32_t ms = 0;
};
struct ClipLine {
    int frame = 0;
    std::string weapon;
    std::int32_t count = 0;
};

struct Watched {
    const char* name;
    std::size_t slot;
    std::uint32_t mask;
    bool is_float;
};
const Watched WATCHED[] = {
    {"cursorHint", ps_slot_cod4("cursorHint"), 0xFFFFFFFFu, false},
    {"cursorHintEntIndex", ps_slot_cod4("cursorHintEntIndex"), 0xFFFFFFFFu, false},
    {"viewlocked", ps_slot_cod4("viewlocked"), 0xFFFFFFFFu, false},
    {"viewlocked_entNum", ps_slot_cod4("viewlocked_entNum"), 0xFFFFFFFFu, false},
    {"eFlags_turret", ps_slot_cod4("eFlags"), 0x300u, false},
    {"viewAngleClampBase[0]", ps_slot_cod4("viewAngleClampBase[0]"), 0xFFFFFFFFu, true},
    {"viewAngleClampBase[1]", ps_slot_cod4("viewAngleClampBase[1]"), 0xFFFFFFFFu, true},
    {"viewAngleClampRange[0]", ps_slot_cod4("viewAngleClampRange[0]"), 0xFFFFFFFFu, true},
    {"viewAngleClampRange[1]", ps_slot_cod4("viewAngleClampRange[1]"), 0xFFFFFFFFu, true},
};

std::string vec_text(const math::Vec3& v) {
    return float_text(v[0]) + " " + float_text(v[1]) + " " + float_text(v[2]);
}

struct UseGolden {
    explicit UseGolden(const stdfs::path& file) : golden(script::testing::read_golden_script(file)) {
        read_headers();
        std::optional<LevelModelsCod4> models = testing::use_level_models_cod4(dir.path());
        if (!models) return;
        Cod4LevelData data = testing::playing_level_data_cod4();
        auto files = std::make_shared<fs::testing::MemorySource>();
        testing::add_use_level_weapons(data, files);
        data.asset_source = files;
        data.models = std::move(*models);
        auto made = testing::make_playing_level_cod4(golden.source, clients, 20, 2, std::move(data));
        if (!made) {
            ADD_FAILURE() << made.error().joined();
            return;
        }
        level = std::move(*made);
        take_printed();
        changes.announce = true;
    }

    void read_headers() {
        script::testing::for_each_golden_header(golden.source, [&](const std::string& key, auto& words) {
            if (key == "clients:") words >> clients;
            if (key == "buttons:") {
                ButtonsLine b;
                words >> b.first >> b.last >> b.client >> b.buttons;
                buttons.push_back(b);
            }
            if (key == "weapon:") {
                WeaponLine w;
                words >> w.first >> w.client >> w.name;
                weapons.push_back(w);
            }
            if (key == "grenade:") {
                GrenadeLine g;
                words >> g.frame >> g.client >> g.ms;
                grenades.push_back(g);
            }
            if (key == "clip:") {
                ClipLine c;
                words >> c.frame >> c.weapon >> c.count;
                clips.push_back(c);
            }
        });
    }

    HostState& cod4() { return cod4_host_state(*level->level->state); }

    std::uint32_t weapon_index(const std::string& name) {
        const std::vector<std::string>& names = cod4().weapon_names;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name) return static_cast<std::uint32_t>(i + 1);
        }
        ADD_FAILURE() << "weapon " << name << " is not registered";
        return 0;
    }

    void think(int frame) {
        HostState& state = cod4();
        for (const GrenadeLine& g : grenades) {
            if (g.frame == frame) {
                state.client_records.at(g.client).player->ps[ps_slot_cod4("grenadeTimeLeft")] =
                    static_cast<std::uint32_t>(g.ms);
            }
        }
        for (const ClipLine& c : clips) {
            if (c.frame != frame) continue;
            for (ItemRecordCod4& item : state.items) {
                if (item.weapon == weapon_index(c.weapon)) item.clip = c.count;
            }
        }
        for (std::uint32_t c = 0; c < clients; ++c) {
            brov::cod4::Cod4UserCmd cmd;
            cmd.server_time = level->time + 50;
            for (const ButtonsLine& b : buttons) {
                if (b.client == c && frame >= b.first && frame <= b.last) cmd.buttons = b.buttons;
            }
            for (const WeaponLine& w : weapons) {
                if (w.client == c && frame >= w.first)
                    cmd.field5 = static_cast<std::uint8_t>(weapon_index(w.name));
            }
            client_think_cod4(*level->level, c, cmd);
        }
    }

    void run() {
        for (int frame = 1; frame <= golden.frames; ++frame) {
            think(frame);
            level->time += 50;
            run_level_frame_cod4(*level->level, level->time, level->steps);
            printed.push_back("frame " + std::to_string(frame));
            take_printed();
        }
        script::testing::expect_golden_printed(printed, golden);
    }

    void take_printed() {
        level::LevelState& state = *level->level->state;
        for (std::string& line : testing::take_said_lines(state.cvars())) printed.push_back(std::move(line));
        for (std::string& line : script::testing::script_errors_since(level->level->vm, errors)) {
            printed.push_back(std::move(line));
        }
        for (const QueuedServerCommand& c : std::exchange(state.outgoing.commands, {})) {
            printed.push_back("command " + (c.one_client ? std::to_string(c.slot) : std::string("all")) +
                              " " + c.text);
        }
        for (engine::PendingLogLine& l : std::exchange(state.outgoing.game_log, {})) {
            while (!l.text.empty() && l.text.back() == '\n') l.text.pop_back();
            printed.push_back("log " + l.text);
        }
        HostState& cod4 = cod4_host_state(state);
        for (; shots < cod4.turret_shots.size(); ++shots) {
            const TurretShotCod4& s = cod4.turret_shots[shots];
            printed.push_back("shot " + std::to_string(s.client) + " " + vec_text(s.muzzle));
        }
        for (const entity::EntityHandle turret : turret_list_cod4(state.linking.turrets)) {
            const EntityEventRingCod4* ring = find_entity_event_ring_cod4(cod4, turret);
            if (ring == nullptr) continue;
            std::uint32_t& seen = turret_heads[turret.number];
            for (; seen != ring->head; seen = (seen + 1) % 256) {
                printed.push_back("event " + std::to_string(turret.number) + " " +
                                  std::to_string(ring->events[seen % 4]) + " " +
                                  std::to_string(ring->parms[seen % 4]));
            }
        }
        for (std::uint32_t c = 0; c < clients; ++c) {
            const brov::cod4::PlayerStateSlots& ps = cod4.client_records.at(c).player->ps;
            const std::uint32_t w = ps[ps_slot_cod4("weapon")];
            changes.note(printed, c, "weapon",
                         w == 0                          ? std::string("none")
                         : w <= cod4.weapon_names.size() ? cod4.weapon_names[w - 1]
                                                         : std::to_string(w));
            for (const Watched& k : WATCHED) {
                const std::uint32_t word = ps[k.slot] & k.mask;
                changes.note(printed, c, k.name,
                             k.is_float ? float_text(std::bit_cast<float>(word)) : std::to_string(word));
            }
        }
    }

    script::testing::GoldenScript golden;
    brov::testing::TempDir dir;
    std::uint32_t clients = 1;
    std::vector<ButtonsLine> buttons;
    std::vector<WeaponLine> weapons;
    std::vector<GrenadeLine> grenades;
    std::vector<ClipLine> clips;
    std::unique_ptr<testing::PlayingLevelCod4> level;
    std::vector<std::string> printed;
    std::size_t errors = 0;
    std::size_t shots = 0;
    std::map<std::uint32_t, std::uint32_t> turret_heads;
    script::testing::ClientChanges changes;
};

TEST(Cod4UseKeyGolden, EachFilePrintsWhatItsCommentsExpect) {
    const std::vector<stdfs::path> files = script::testing::golden_script_files(
        stdfs::path(BROV_SOURCE_DIR) / "game" / "cod4" / "testdata" / "use");
    ASSERT_FALSE(files.empty());
    for (const stdfs::path& p : files) {
        SCOPED_TRACE(p.filename().string());
        UseGolden g(p);
        ASSERT_TRUE(g.level);
        g.run();
    }
}

}  // namespace
}  // namespace brov::game::cod4
