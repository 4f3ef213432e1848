// The CoD2 protocol test client as a program: connects to a CoD2 server on
// this machine, prints the gamestate, proves its archives with "cp" when
// given the install's main directory, sends usercmds stamped from the last
// snapshot's time and prints the snapshots that come back, then the
// server's status. Its qport is its socket's port unless `--qport` gives
// one, so that many of them can play from this machine at once.
//
//   cod2_testclient [--name NAME] [--usercmds N] [--qport N] [--read-at-frame-end] [--main DIR]
//                   [127.0.0.1:]PORT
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
#include <vector>

#include <fmt/format.h>

#include "cod2/net/delta.h"
#include "fs/pak_checksum.h"
#include "tools/fixtures/cod2_client.h"
#include "tools/fixtures/test_client_program.h"

namespace {

using brov::tools::Cod2ClientOptions;
using brov::tools::Cod2Snapshot;
using brov::tools::Cod2TestClient;

int usage(const char* why) {
    std::fprintf(stderr, "cod2_testclient: %s\n", why);
    std::fprintf(stderr,
                 "usage: cod2_testclient [--name NAME] [--usercmds N] [--qport N] [--read-at-frame-end] "
                 "[--main DIR] [127.0.0.1:]PORT\n");
    return 2;
}

void print_snapshot(const Cod2Snapshot& s) {
    const auto& ps = s.frame.ps.fields;
    std::printf("snapshot %d delta %u server time %d command time %u pm_type %u entities %zu clients %zu\n",
                s.message_number, static_cast<unsigned>(s.frame.delta_number), s.frame.server_time,
                brov::cod2::netfield_word_cod2(ps, "commandTime"), brov::cod2::netfield_word_cod2(ps, "pm_type"),
                s.frame.entities.size(), s.frame.clients.size());
}

}  // namespace

int main(int argc, char** argv) {
    // Line by line, so a test reading the output sees each line as it happens.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Cod2ClientOptions options;
    options.qport = 0;
    brov::tools::TestClientProgramArgs args;
    std::string main_dir;
    for (int i = 1; i < argc; ++i) {
        const char* why = nullptr;
        if (brov::tools::take_common_argument(argc, argv, i, options, args, why)) {
            if (why) return usage(why);
            continue;
        }
        const std::string_view arg = argv[i];
        if (arg == "--main" && i + 1 < argc) {
            main_dir = argv[++i];
        } else {
            return usage("unknown option");
        }
    }
    if (!brov::tools::take_target(args, options)) return usage("give the server's port on 127.0.0.1");

    std::optional<Cod2TestClient> made = brov::tools::start_program_client<Cod2TestClient>(options);
    if (!made) return 1;
    Cod2TestClient& client = *made;
    const auto& g = *client.state().gamestate;
    std::printf("gamestate: client %u checksum feed %u server id %u configstrings %zu baselines %zu\n",
                g.client_number, g.checksum_feed, client.server_id(), g.configstrings.size(), g.baselines.size());
    brov::tools::print_program_configstrings(g.configstrings);
    if (!main_dir.empty()) {
        const std::vector<std::filesystem::path> dirs = {main_dir};
        const std::vector<brov::fs::PakArchive> archives = brov::fs::scan_pak_archives(dirs, true);
        client.send_client_command(brov::tools::pure_command_cod2(archives, g.checksum_feed));
    }

    brov::cod2::Cod2UserCmd cmd;
    auto stamp = std::chrono::steady_clock::now();
    std::int32_t last_time = 0;
    const auto send = [&](std::chrono::steady_clock::time_point now) {
        if (const auto& last = client.last_snapshot(); last && last->frame.server_time != last_time) {
            last_time = last->frame.server_time;
            stamp = now;
        }
        cmd.server_time =
            last_time + static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - stamp).count());
        cmd.forward_move = 127;
        client.send_usercmds(std::span(&cmd, 1));
    };
    brov::tools::play_program_frames(client, args.usercmds, send, print_snapshot, args.read_at_frame_end);
    return 0;
}
