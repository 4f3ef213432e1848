// The CoD4 protocol test client as a program: connects to a CoD4 server on
// this machine, uploads its stats when asked, prints the gamestate, proves
// the archives the systeminfo lists with "cp", sends usercmds stamped from
// the last snapshot's time and prints the snapshots that come back, then the
// server's status. Its qport is its socket's port unless `--qport` gives
// one, so that many of them can play from this machine at once.
//
//   cod4_testclient [--name NAME] [--usercmds N] [--qport N] [--read-at-frame-end] [--forward N]
//                   [--no-cp] [127.0.0.1:]PORT
//
// It only talks to 127.0.0.1: it is a test tool, not a client for servers
// elsewhere.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tools/fixtures/cod4_client.h"
#include "tools/fixtures/test_client_program.h"

namespace {

using brov::tools::Cod4ClientOptions;
using brov::tools::Cod4Snapshot;
using brov::tools::Cod4TestClient;
using brov::tools::parse_program_number;
using brov::tools::ps_float_cod4;
using brov::tools::ps_word_cod4;

int usage(const char* why) {
    std::fprintf(stderr, "cod4_testclient: %s\n", why);
    std::fprintf(stderr,
                 "usage: cod4_testclient [--name NAME] [--usercmds N] [--qport N] [--read-at-frame-end] "
                 "[--forward N] [--no-cp] [127.0.0.1:]PORT\n");
    return 2;
}

void print_snapshot(const Cod4Snapshot& s) {
    const auto& ps = s.frame.player.ps;
    std::printf("snapshot %d delta %u server time %u command time %u pm_type %u origin %g %g %g entities %zu "
                "clients %zu\n",
                s.message_number, static_cast<unsigned>(s.frame.delta_number), s.frame.server_time,
                ps_word_cod4(ps, "commandTime"), ps_word_cod4(ps, "pm_type"),
                static_cast<double>(ps_float_cod4(ps, "origin[0]")), static_cast<double>(ps_float_cod4(ps, "origin[1]")),
                static_cast<double>(ps_float_cod4(ps, "origin[2]")), s.frame.entities.size(), s.frame.clients.size());
}

}  // namespace

int main(int argc, char** argv) {
    // Line by line, so a test reading the output sees each line as it happens.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Cod4ClientOptions options;
    options.qport = 0;
    brov::tools::TestClientProgramArgs args;
    long forward = 127;
    bool prove = true;
    for (int i = 1; i < argc; ++i) {
        const char* why = nullptr;
        if (brov::tools::take_common_argument(argc, argv, i, options, args, why)) {
            if (why) return usage(why);
            continue;
        }
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        long n = 0;
        if (arg == "--forward" && has_value) {
            if (!parse_program_number(argv[++i], -127, 127, n)) return usage("--forward is -127 to 127");
            forward = n;
        } else if (arg == "--no-cp") {
            prove = false;
        } else {
            return usage("unknown option");
        }
    }
    if (!brov::tools::take_target(args, options)) return usage("give the server's port on 127.0.0.1");

    std::optional<Cod4TestClient> made = brov::tools::start_program_client<Cod4TestClient>(options);
    if (!made) return 1;
    Cod4TestClient& client = *made;
    const auto& g = *client.state().gamestate;
    std::printf("gamestate: client %u checksum feed %u server id %u configstrings %zu baselines %zu\n",
                g.client_number, g.checksum_feed, client.server_id(), g.configstrings.size(), g.baselines.size());
    brov::tools::print_program_configstrings(g.configstrings);
    if (prove && !client.send_pure_proof()) std::printf("no sv_iwds to prove\n");

    brov::cod4::Cod4UserCmd cmd;
    auto stamp = std::chrono::steady_clock::now();
    std::uint32_t last_time = 0;
    const auto send = [&](std::chrono::steady_clock::time_point now) {
        if (const auto& last = client.last_snapshot(); last && last->frame.server_time != last_time) {
            last_time = last->frame.server_time;
            stamp = now;
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - stamp).count();
        cmd.server_time = static_cast<std::int32_t>(last_time + static_cast<std::uint32_t>(elapsed));
        cmd.forward_move = static_cast<std::int8_t>(forward);
        client.send_usercmds(std::span(&cmd, 1));
    };
    brov::tools::play_program_frames(client, args.usercmds, send, print_snapshot, args.read_at_frame_end);
    return 0;
}
