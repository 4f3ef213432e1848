// The CoD1/UO protocol test client as a program: connects to a server on
// this machine, prints the gamestate, proves its archives with "cp" when
// given the install's main directory (and the mod's, for UO), sends usercmds
// that walk forward and prints the snapshots that come back, then the
// server's status. Its qport is its socket's port unless `--qport` gives
// one, so that many of them can play from this machine at once.
//
//   cod1_testclient [--protocol N] [--name NAME] [--usercmds N] [--qport N]
//                   [--read-at-frame-end] [--main DIR [--mod DIR]] [127.0.0.1:]PORT
//
// It only talks to 127.0.0.1: it is a test tool, not a client for servers
// elsewhere.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cod1/archives.h"
#include "cod1/protocol.h"
#include "net/cod1_netfields.h"
#include "tools/fixtures/cod1_client.h"
#include "tools/fixtures/test_client_program.h"

namespace {

using brov::tools::Cod1ClientOptions;
using brov::tools::Cod1Snapshot;
using brov::tools::Cod1TestClient;
using brov::tools::parse_program_number;

int usage(const char* why) {
    std::fprintf(stderr, "cod1_testclient: %s\n", why);
    std::fprintf(stderr,
                 "usage: cod1_testclient [--protocol N] [--name NAME] [--usercmds N] [--qport N] [--read-at-frame-end] "
                 "[--main DIR [--mod DIR]] "
                 "[127.0.0.1:]PORT\n");
    return 2;
}

void print_snapshot(const brov::net::Cod1NetfieldSet& set, const Cod1Snapshot& s) {
    const auto& ps = s.frame.ps.fields;
    std::printf("snapshot %d delta %u server time %d command time %u pm_type %u origin %s %s %s entities %zu clients %zu\n",
                s.message_number, s.delta_number, s.frame.server_time,
                brov::net::ps_netfield_word(set, ps, "commandTime"), brov::net::ps_netfield_word(set, ps, "pm_type"),
                fmt::format("{}", brov::net::ps_netfield_f32(set, ps, "origin[0]")).c_str(),
                fmt::format("{}", brov::net::ps_netfield_f32(set, ps, "origin[1]")).c_str(),
                fmt::format("{}", brov::net::ps_netfield_f32(set, ps, "origin[2]")).c_str(), s.frame.entities.size(),
                s.frame.clients.size());
}

}  // namespace

int main(int argc, char** argv) {
    // Line by line, so a test reading the output sees each line as it happens.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Cod1ClientOptions options;
    options.qport = 0;
    brov::tools::TestClientProgramArgs args;
    std::string main_dir, mod_dir;
    for (int i = 1; i < argc; ++i) {
        const char* why = nullptr;
        if (brov::tools::take_common_argument(argc, argv, i, options, args, why)) {
            if (why) return usage(why);
            continue;
        }
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        long n = 0;
        if (arg == "--protocol" && has_value) {
            if (!parse_program_number(argv[++i], 0, 255, n) ||
                brov::net::cod1_netfield_set(static_cast<std::uint32_t>(n)) == nullptr)
                return usage("--protocol is 1, 6 or 22");
            options.protocol = static_cast<std::int32_t>(n);
        } else if (arg == "--main" && has_value) {
            main_dir = argv[++i];
        } else if (arg == "--mod" && has_value) {
            mod_dir = argv[++i];
        } else {
            return usage("unknown option");
        }
    }
    if (!mod_dir.empty() && main_dir.empty()) return usage("--mod needs --main");
    if (!brov::tools::take_target(args, options)) return usage("give the server's port on 127.0.0.1");
    const brov::net::Cod1NetfieldSet& set = *brov::net::cod1_netfield_set(static_cast<std::uint32_t>(options.protocol));

    std::optional<Cod1TestClient> made = brov::tools::start_program_client<Cod1TestClient>(options);
    if (!made) return 1;
    Cod1TestClient& client = *made;
    const auto& g = *client.gamestate();
    std::printf("gamestate: slot %u checksum feed %u server id %u configstrings %zu baselines %zu reliable %d\n",
                g.client_slot, g.checksum_feed, client.server_id(), g.configstrings.size(), g.baselines.size(),
                g.reliable_sequence);
    brov::tools::print_program_configstrings(g.configstrings);
    if (!main_dir.empty()) {
        const std::optional<std::filesystem::path> mod =
            mod_dir.empty() ? std::nullopt : std::optional<std::filesystem::path>(mod_dir);
        auto files = brov::cod1::mount_cod1(main_dir, mod, false);
        if (!files) {
            std::fprintf(stderr, "%s\n", files.error().report().c_str());
            return 1;
        }
        const auto& protocol = *brov::cod1::cs_layout_for_protocol(static_cast<std::uint32_t>(options.protocol));
        const brov::fs::PureCheckCod1 check =
            brov::cod1::pure_checksums_cod1(**files, static_cast<std::int32_t>(g.checksum_feed), protocol);
        if ((check.first_found & check.second_found) == 0)
            std::fprintf(stderr, "the install lacks a module archive: a pure server will drop this client\n");
        client.send_client_command(brov::tools::pure_command_cod1(check));
    }

    // One usercmd per 50 ms frame, walking forward, stamped from the last
    // snapshot's time and the time since it came.
    brov::cod1::UserCmdCod1 cmd;
    const auto started = std::chrono::steady_clock::now();
    const auto send = [&](std::chrono::steady_clock::time_point now) {
        if (const auto& last = client.last_snapshot()) {
            cmd.server_time = last->frame.server_time +
                              static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - last->received_at).count());
        } else {
            cmd.server_time = static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count());
        }
        cmd.forward_move = 127;
        client.send_usercmds(std::span(&cmd, 1));
    };
    brov::tools::play_program_frames(
        client, args.usercmds, send, [&](const Cod1Snapshot& s) { print_snapshot(set, s); }, args.read_at_frame_end);
    return 0;
}
