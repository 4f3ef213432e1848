// Golden scripts of the shared client builtins on United Offensive: every
// .gsc under game/builtins/testdata/uo is loaded as the "dm" gametype of a
// UO level whose callback file hands a connecting player to the gametype's
// `connected()`; clients 0 ("ann") and 1 ("bo") connect, then the frames
// run 50 ms apart. After the connects and after each frame the driver
// prints, one line each: the script lines, the script errors as "error
// <text>", each reliable command as "cmd <slot or all> <text>" and each
// client op as "op <client> <kind> <parameter>" (both queues are then
// emptied). A byte below 0x20 in a line is written as \x and two hex digits.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "game/builtins/builtins_testing.h"
#include "game/builtins/client_testing.h"
#include "game/script/clients.h"
#include "game/script/golden_testing.h"
#include "game/script/load_testing.h"
#include "testing/log_capture.h"

namespace brov::game::builtins {
namespace {

namespace stdfs = std::filesystem;

struct UoClientPrinter {
    void print(script::Level& level, const brov::testing::LogCapture& log, std::vector<std::string>& out) {
        std::vector<std::string> now = script::testing::script_lines_since(log.text(), lines);
        for (std::string& line : script::testing::script_errors_since(level.vm, errors)) now.push_back(std::move(line));
        testing::print_commands_and_ammo(*level.state, now);
        for (const host::ClientOp& op : std::exchange(level.state->clients.ops, {})) {
            now.push_back("op " + std::to_string(op.client) + " " + std::to_string(op.kind) + " " +
                          std::to_string(op.parameter));
        }
        for (const std::string& line : now) out.push_back(testing::visible_golden_text(line));
    }
    std::size_t lines = 0;
    std::size_t errors = 0;
};

void run_uo_client_golden(const script::testing::GoldenScript& g) {
    SCOPED_TRACE(g.name);
    script::testing::SteppedLevel s;
    s.f.scripts["maps/mp/t1.gsc"] = "main() {}\n";
    s.f.scripts["maps/mp/gametypes/_callbacksetup.gsc"] = std::string(testing::CONNECT_TO_DM_CALLBACKS);
    s.f.scripts["maps/mp/gametypes/dm.gsc"] = g.source;
    brov::testing::LogCapture log("golden_uo_client_" + g.name + ".log");
    s.load(RULES_UO);
    ASSERT_TRUE(s.level);
    UoClientPrinter printer;
    std::vector<std::string> printed;
    const char* names[] = {"ann", "bo"};
    for (std::uint32_t c = 0; c < 2; ++c) {
        script::queue_client_event(*s.level, level::ClientEvent{level::ClientEventKind::Connect, c, names[c]});
        script::run_client_events(*s.level);
    }
    printer.print(*s.level, log, printed);
    for (int i = 1; i <= g.frames; ++i) {
        s.level->state->level_clock.time += 50;
        s.frame(50);
        printed.push_back("frame " + std::to_string(i));
        printer.print(*s.level, log, printed);
    }
    script::testing::expect_golden_printed(printed, g);
}

TEST(GoldenUoClientScripts, EachFilePrintsAndQueuesWhatItsCommentsExpect) {
    const std::vector<stdfs::path> files =
        script::testing::golden_script_files(stdfs::path(BROV_SOURCE_DIR) / "game" / "builtins" / "testdata" / "uo");
    ASSERT_FALSE(files.empty());
    for (const stdfs::path& p : files) run_uo_client_golden(script::testing::read_golden_script(p));
}

}  // namespace
}  // namespace brov::game::builtins
