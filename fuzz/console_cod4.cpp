// CoD4 console lines on any bytes, through the dispatcher of stdin, rcon and
// vstr, on a host without a level and clients in every state: an active
// client, a primed one, a connecting one, a zombie and a bot. exec reads a
// zone double holding two configs and a small game folder written once
// ("fs_basepath"; "fs_homepath" stays empty, so writeconfig writes
// nothing); the bot words reach a bot administration double. Lines whose
// first word is quit are skipped (the harness cannot end). Nothing may
// raise; the capture's chunks keep to their limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "base/command_text.h"
#include "cod4/walk.h"
#include "base/text.h"
#include "engine/cvars.h"
#include "engine/oob.h"
#include "fuzz/demo_install_testing.h"
// The feature weights of the default ("entropic") schedule took a tenth of
// this target's time. The console keeps the commands of the last value
// `vstr` ran from one line to the next, so an input may end with more
// blocks allocated than freed: the per-input leak check is off as for the
// targets that keep a level.
#define BROV_FUZZ_MORE_DEFAULTS , "-entropic=0"
#include "fuzz/kept_state.h"
#include "hosts/cod4/console.h"
#include "hosts/cod4/console_testing.h"
#include "hosts/cod4/host_testing.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/archive_fixture.h"
#include "tools/fixtures/zip_writer.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_console_cod4 {

using namespace brov::hosts::cod4;

class FuzzZones final : public PlaceholderLevelCod4 {
  public:
    brov::game::cod4::ZoneListCod4 list;
    FuzzZones() {
        auto zone = std::make_shared<brov::cod4::ZoneAssets>();
        const std::pair<std::string_view, std::string_view> files[] = {{"a.cfg", "set a 1; exec b\r\nstatus"},
                                                                       {"b.cfg", "exec a\nlistbots"}};
        for (const auto& [name, text] : files) {
            zone->kept.raw_files.push_back(
                brov::cod4::assets::misc::RawFile{std::string(name), {text.begin(), text.end()}});
        }
        list.push_back(std::move(zone));
    }
    const brov::game::cod4::ZoneListCod4* zones() const override { return &list; }
};

class FuzzBotAdmin final : public BotAdminCod4 {
  public:
    std::optional<brov::bots::BotManager> manager;
    brov::bots::BotManager* state() override { return manager ? &*manager : nullptr; }
    const brov::bots::BotManager* state() const override { return manager ? &*manager : nullptr; }
    void create_state(const brov::bots::BotSettings&) override { manager.emplace(); }
    std::optional<std::size_t> add_bot(Cod4Host&, std::uint8_t, const brov::bots::BotSettings&,
                                       std::optional<std::uint8_t>) override {
        return std::nullopt;
    }
    std::vector<brov::bots::BotRow> list_bots(const Cod4Host& host) const override {
        std::vector<brov::bots::BotRow> rows;
        for (std::size_t slot = 0; slot < host.engine.clients.size(); ++slot) {
            if (host.engine.clients[slot].in_use) rows.push_back({slot, 0, 2, host.engine.clients[slot].bot, false, false});
        }
        return rows;
    }
    void removebot(Cod4Host&, std::optional<std::string_view>, brov::engine::ConsoleCapture&) override {}
    bool bot_skill_matches(std::size_t, std::uint8_t) const override { return false; }
};

// main/ of a game folder: a config loose and in an archive, a localized
// archive and a file that main never reads loose.
const brov::testing::TempDir& fuzz_game_dir() {
    static const brov::testing::TempDir made;
    static const bool written = [] {
        const std::filesystem::path main = made.path() / "main";
        bool ok = static_cast<bool>(brov::tools::write_fixture_file(main / "c.cfg", "set c 1\nexec d"));
        ok = ok && static_cast<bool>(brov::tools::write_fixture_file(main / "maps/x.gsc", "set x 1"));
        ok = ok && static_cast<bool>(brov::tools::write_zip(main / "z.iwd", {{"d.cfg", "set d 1\nexec c"}}));
        ok = ok && static_cast<bool>(brov::tools::write_zip(main / "localized_english_iw00.iwd", {{"e.cfg", "exec e"}}));
        return ok;
    }();
    if (!written) __builtin_trap();
    return made;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using brov::engine::ConnState;
    brov::fuzz::quiet_logs();
    Cod4Host host = testing::console_host_cod4();
    host.level = std::make_unique<FuzzZones>();
    host.bot_admin = std::make_unique<FuzzBotAdmin>();
    brov::engine::set_cvar(host.cvars, "fs_homepath", "");
    brov::engine::set_cvar(host.cvars, "fs_basepath", fuzz_game_dir().path().string());
    testing::connect_client_cod4(host, 0, ConnState::Active, "\\name\\^1Bob\\rate\\25000");
    testing::connect_client_cod4(host, 1, ConnState::Primed);
    testing::connect_client_cod4(host, 2, ConnState::Connecting);
    testing::connect_client_cod4(host, 3, ConnState::Dropped);
    testing::connect_client_cod4(host, 4, ConnState::Active, "\\name\\[BOT] Smith");
    host.engine.clients[4].bot = true;

    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& line : brov::engine::split_command_text(text)) {
        const std::vector<std::string> words = brov::tokenize_command_text(line);
        if (!words.empty() && brov::equal_folded(words[0], "quit")) continue;
        brov::engine::ConsoleCapture capture;
        cod4_console_dispatch(host, line, capture);
        for (const std::string& chunk : capture.chunks) {
            if (chunk.size() > brov::engine::CONSOLE_CHUNK_LIMIT) std::abort();
        }
    }
    return 0;
}

}  // namespace brov_fuzz_console_cod4
