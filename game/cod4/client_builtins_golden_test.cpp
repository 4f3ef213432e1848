// Golden scripts of the CoD4 client builtins: every .gsc under
// game/cod4/testdata/client is the callback file of a CoD4 level on which
// client 0 ("p0") joins axis and client 1 ("p1") allies, both playing with
// health 100 of 100; then whole level frames run, 50 ms apart from level
// time 5050. A header line
//
//   // buttons: <frame> <client> <held> <pressed>
//
// gives the client those button words (decimal) before that frame, as the
// client think leaves them. What a script says it appends to the cvar
// "said", each line ended by ";". After each frame: "frame <n>", the said
// lines, the script errors as "error <text>", each reliable command as
// "command <client or all> <text>", each console line as "console <text>"
// (both queues are then emptied; every command's sequence number must
// exceed the one before), and for each client whatever changed since the
// last frame (or since the connects) as "client <n> <name> <value>", in this order: the player
// state's radarEnabled, locationSelectionInfo, moveSpeedScaleMultiplier
// and the six depth-of-field values, the pm_flags bits frozen (0x800) and
// shock (0x10000), the eFlags bit pinged (0x400000), the weapFlags bit
// weaponsoff (0x80), then the record's rank, prestige and health. A byte
// below 0x20 in a command is written as \x and two hex digits. One frame
// runs before the clients connect, so that the scripts' clock has caught up
// with the level's.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/float_text.h"
#include "game/builtins/client_testing.h"
#include "game/cod4/end_frame_testing.h"
#include "game/cod4/host_state.h"
#include "game/cod4/pmove_wire.h"
#include "game/host/level_state.h"
#include "game/script/context.h"
#include "game/script/golden_testing.h"
#include "gsc/vm/throwaway_ctx.h"

namespace brov::game::cod4 {
namespace {

namespace stdfs = std::filesystem;

struct ButtonsAt {
    int frame = 0;
    std::uint32_t client = 0;
    std::uint32_t held = 0;
    std::uint32_t pressed = 0;
};

std::vector<ButtonsAt> button_lines(const std::string& source) {
    std::vector<ButtonsAt> out;
    script::testing::for_each_golden_header(source, [&](const std::string& key, auto& words) {
        if (key != "buttons:") return;
        ButtonsAt b;
        words >> b.frame >> b.client >> b.held >> b.pressed;
        out.push_back(b);
    });
    return out;
}

struct Watched {
    const char* name;
    std::size_t slot;
    std::uint32_t mask;
    bool is_float;
};
const std::array<Watched, 13> WATCHED{{
    {"radarEnabled", ps_slot_cod4("radarEnabled"), 0xFFFFFFFFu, false},
    {"locationSelectionInfo", ps_slot_cod4("locationSelectionInfo"), 0xFFFFFFFFu, false},
    {"moveSpeedScaleMultiplier", ps_slot_cod4("moveSpeedScaleMultiplier"), 0xFFFFFFFFu, true},
    {"dofNearStart", ps_slot_cod4("dofNearStart"), 0xFFFFFFFFu, true},
    {"dofNearEnd", ps_slot_cod4("dofNearEnd"), 0xFFFFFFFFu, true},
    {"dofFarStart", ps_slot_cod4("dofFarStart"), 0xFFFFFFFFu, true},
    {"dofFarEnd", ps_slot_cod4("dofFarEnd"), 0xFFFFFFFFu, true},
    {"dofNearBlur", ps_slot_cod4("dofNearBlur"), 0xFFFFFFFFu, true},
    {"dofFarBlur", ps_slot_cod4("dofFarBlur"), 0xFFFFFFFFu, true},
    {"frozen", ps_slot_cod4("pm_flags"), 0x800u, false},
    {"shock", ps_slot_cod4("pm_flags"), 0x10000u, false},
    {"pinged", ps_slot_cod4("eFlags"), 0x400000u, false},
    {"weaponsoff", ps_slot_cod4("weapFlags"), 0x80u, false},
}};

struct ClientGolden {
    explicit ClientGolden(const stdfs::path& file)
        : golden(script::testing::read_golden_script(file)), level(20, golden.source) {
        if (!level.loaded()) return;
        buttons = button_lines(golden.source);
        level.frame();
        level.add(0, "playing", "axis");
        level.add(1, "playing", "allies");
        take_printed();
        changes.announce = true;
    }

    void run() {
        for (int frame = 1; frame <= golden.frames; ++frame) {
            HostState& cod4 = level.fixture.cod4();
            for (const ButtonsAt& b : buttons) {
                if (b.frame != frame) continue;
                cod4.last_buttons.at(b.client) = b.held;
                cod4.pressed_buttons.at(b.client) = b.pressed;
            }
            level.frame();
            printed.push_back("frame " + std::to_string(frame));
            take_printed();
        }
        script::testing::expect_golden_printed(printed, golden);
    }

    void take_printed() {
        level::LevelState& state = level.fixture.state();
        for (std::string& line : testing::take_said_lines(state.cvars())) printed.push_back(std::move(line));
        for (std::string& line : script::testing::script_errors_since(level.fixture.level->vm, errors)) {
            printed.push_back(std::move(line));
        }
        for (const QueuedServerCommand& c : std::exchange(state.outgoing.commands, {})) {
            EXPECT_GT(c.sequence, last_sequence) << c.text;
            last_sequence = c.sequence;
            printed.push_back("command " + (c.one_client ? std::to_string(c.slot) : std::string("all")) + " " +
                              builtins::testing::visible_golden_text(c.text));
        }
        for (const std::string& line : std::exchange(state.console_commands(), {})) printed.push_back("console " + line);
        HostState& cod4 = level.fixture.cod4();
        for (std::uint32_t c = 0; c < 2; ++c) {
            const brov::cod4::PlayerStateSlots& ps = level.slots(c);
            for (const Watched& w : WATCHED) {
                const std::uint32_t word = ps[w.slot] & w.mask;
                const std::string text = w.is_float ? float_text(std::bit_cast<float>(word))
                                                    : std::to_string(w.mask == 0xFFFFFFFFu ? word : word != 0 ? 1 : 0);
                changes.note(printed, c, w.name, text);
            }
            const ClientRecordCod4& record = cod4.client_records.at(c);
            changes.note(printed, c, "rank", std::to_string(record.rank));
            changes.note(printed, c, "prestige", std::to_string(record.prestige));
            changes.note(printed, c, "health", std::to_string(state.clients.records.at(c).health));
        }
    }

    script::testing::GoldenScript golden;
    testing::Cod4FrameClients level;
    std::vector<ButtonsAt> buttons;
    std::vector<std::string> printed;
    std::size_t errors = 0;
    std::uint64_t last_sequence = 0;
    script::testing::ClientChanges changes;
};

TEST(Cod4ClientBuiltinsGolden, EachFilePrintsWhatItsCommentsExpect) {
    const std::vector<stdfs::path> files =
        script::testing::golden_script_files(stdfs::path(BROV_SOURCE_DIR) / "game" / "cod4" / "testdata" / "client");
    ASSERT_FALSE(files.empty());
    for (const stdfs::path& p : files) {
        SCOPED_TRACE(p.filename().string());
        ClientGolden g(p);
        ASSERT_TRUE(g.level.loaded());
        g.run();
    }
}

// Calls `name` on client 0 of the level with `args`.
void call_on_client0(testing::Cod4FrameClients& level, std::string_view name, std::vector<gsc::Value> args) {
    gsc::vm::ThrowawayCtx scratch(level.fixture.level->vm);
    const gsc::VmResult<gsc::Value> r =
        level.fixture.state().call_builtin(scratch.ctx, script::intern(scratch.ctx, name),
                                           gsc::Receiver::entity(level.fixture.handle(0).ent_id()), args);
    ASSERT_TRUE(r) << name;
}

TEST(Cod4ClientBuiltinsGolden, FrozenControlsStayFrozenFrameAfterFrame) {
    testing::Cod4FrameClients level;
    ASSERT_TRUE(level.loaded());
    brov::cod4::PlayerStateSlots& ps = level.add(0, "playing", "axis");
    const std::size_t pm_flags = ps_slot_cod4("pm_flags");
    call_on_client0(level, "freezecontrols", {gsc::Value::integer(1)});
    for (int i = 0; i < 3; ++i) {
        // What the client's own moves leave in the flags does not thaw it.
        ps[pm_flags] &= ~0x800u;
        level.frame();
        EXPECT_NE(ps[pm_flags] & 0x800u, 0u) << i;
    }
    call_on_client0(level, "freezecontrols", {gsc::Value::integer(0)});
    level.frame();
    EXPECT_EQ(ps[pm_flags] & 0x800u, 0u);
}

TEST(Cod4ClientBuiltinsGolden, APingShowsFor3000MsOfLevelTimeAndASecondRestartsIt) {
    testing::Cod4FrameClients level;
    ASSERT_TRUE(level.loaded());
    const brov::cod4::PlayerStateSlots& ps = level.add(0, "playing", "axis");
    const std::size_t e_flags = ps_slot_cod4("eFlags");
    const auto ping = [&] { call_on_client0(level, "pingplayer", {}); };
    const auto pinged = [&] { return (ps[e_flags] & 0x400000u) != 0; };
    const std::int32_t start = level.now();
    ping();
    level.frame(2950);
    EXPECT_TRUE(pinged());
    ping();
    level.frame(2950);
    EXPECT_TRUE(pinged());
    EXPECT_EQ(level.now(), start + 5900);
    level.frame(50);
    EXPECT_FALSE(pinged());
}

}  // namespace
}  // namespace brov::game::cod4
