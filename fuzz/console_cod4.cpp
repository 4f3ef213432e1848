// CoD4 console lines on any bytes, through the dispatcher of stdin, rcon and
// vstr, on a host without a level and clients in every state: an active
// client, a primed one, a connecting one, a zombie and a bot. exec reads a
// zone double holding two configs and a small game folder written once
// ("fs_basepath"; "fs_homepath" stays empty, so writeconfig writes
// nothing); the bot words reach a bot administration double. Lines whose
// first word is quit are skipped (the harness cannot end). Nothing may
// raise; the capture's chunks keep to their limit. The host is built once
// and put back before each input; the replay program also runs every input
// on a host built for it and traps when the two answer differently.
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
#include "fuzz/kept_host.h"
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

// The host the run starts from: without a level, with the zone double, the
// bot administration double and the game folder.
Cod4Host fresh_host() {
    Cod4Host host = testing::console_host_cod4();
    host.level = std::make_unique<FuzzZones>();
    host.bot_admin = std::make_unique<FuzzBotAdmin>();
    brov::engine::set_cvar(host.cvars, "fs_homepath", "");
    brov::engine::set_cvar(host.cvars, "fs_basepath", fuzz_game_dir().path().string());
    return host;
}

// The clients every input meets, connected as the connection record makes
// them.
void connect_clients(Cod4Host& host) {
    using brov::engine::ConnState;
    testing::connect_client_cod4(host, 0, ConnState::Active, "\\name\\^1Bob\\rate\\25000");
    testing::connect_client_cod4(host, 1, ConnState::Primed);
    testing::connect_client_cod4(host, 2, ConnState::Connecting);
    testing::connect_client_cod4(host, 3, ConnState::Dropped);
    testing::connect_client_cod4(host, 4, ConnState::Active, "\\name\\[BOT] Smith");
    host.engine.clients[4].bot = true;
}

// The host is built once and put back before each input to the state a
// fresh build has (`restore_host_cod4`, then the bot double's state, which
// is the target's own), then its clients connect: building and freeing a
// host for every input cost more than most inputs' lines.
Cod4Host& host_for_input() {
    static brov::fuzz::KeptHost<Cod4Host> hosts{fresh_host(), fresh_host(), std::nullopt};
    brov::fuzz::restore_host_cod4(hosts.kept, hosts.fresh, hosts.cvars_copied);
    static_cast<FuzzBotAdmin&>(*hosts.kept.bot_admin).manager.reset();
    connect_clients(hosts.kept);
    return hosts.kept;
}

// Runs the input's lines on `host`; with `printed`, what they printed is
// appended to it.
void run_lines(Cod4Host& host, const std::uint8_t* data, std::size_t size, std::string* printed) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const std::string& line : brov::engine::split_command_text(text)) {
        const std::vector<std::string> words = brov::tokenize_command_text(line);
        if (!words.empty() && brov::equal_folded(words[0], "quit")) continue;
        brov::engine::ConsoleCapture capture;
        cod4_console_dispatch(host, line, capture);
        for (const std::string& chunk : capture.chunks) {
            if (chunk.size() > brov::engine::CONSOLE_CHUNK_LIMIT) std::abort();
        }
        if (printed) *printed += testing::captured_cod4(capture) + '\n';
    }
}

#if !defined(BROV_LIBFUZZER)
// What a run leaves that a reader of the host sees: what the engine's
// records show (`outcome_host`, with each slot's bot mark, guid and last
// client command), what the lines printed, and the host's own state that a
// console line moves.
std::string outcome(const Cod4Host& host, const std::string& printed) {
    std::string out = brov::fuzz::outcome_host(host, [&host](std::size_t i, const auto& add) {
        add(host.engine.clients[i].bot);
        add(host.slots[i].last_client_command);
        add(host.engine.clients[i].guid.size());
    });
    const auto add = [&out](const auto value) {
        out += std::to_string(value);
        out += ' ';
    };
    out += printed;
    add(host.killed);
    add(host.quitting);
    add(host.fatal_error.has_value());
    add(host.engine.server_id);
    add(host.server_time);
    add(host.info_stale);
    add(host.running_level != nullptr);
    add(host.game_log.has_value());
    add(host.engine.masters.next_heartbeat_time);
    out += host.map_name + ' ' + host.gametype + ' ' + host.host_name + ' ' + host.last_command_arg + '\n';
    for (const TempBanCod4& ban : host.temp_bans) out += ban.guid + ' ' + ban.address_key.value_or("-") + ' ' + std::to_string(ban.time) + ';';
    out += host.engine.bans.text.value_or("-");
    const auto& manager = static_cast<const FuzzBotAdmin&>(*host.bot_admin).manager;
    add(manager.has_value());
    return out;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brov::fuzz::quiet_logs();
#if defined(BROV_LIBFUZZER)
    run_lines(host_for_input(), data, size, nullptr);
#else
    // The replay runs each input on a host built for it too, as the target
    // ran before it kept one: the kept host put back must answer as a fresh
    // one.
    std::string printed;
    Cod4Host& kept = host_for_input();
    run_lines(kept, data, size, &printed);
    Cod4Host fresh = fresh_host();
    connect_clients(fresh);
    std::string fresh_printed;
    run_lines(fresh, data, size, &fresh_printed);
    if (outcome(kept, printed) != outcome(fresh, fresh_printed)) __builtin_trap();
#endif
    return 0;
}

}  // namespace brov_fuzz_console_cod4
