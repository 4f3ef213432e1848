#pragma once
// Runs the built brov-server as a child process for the process-level tests:
// arguments, extra environment, standard input as bytes or an open pipe;
// captures standard output and error and the exit status; sends signals;
// waits for a line; kills the child when a time limit passes.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/test_output.h"
#include "tools/fixtures/archive_fixture.h"

namespace brov::test {

using brov::testing::normalized;


struct ProcessOptions {
    std::string program;  // empty: the built brov-server
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // set over the test's environment
    std::vector<std::string> unset_env;      // removed from it
    std::optional<std::string> stdin_bytes;  // written, then closed; none keeps a pipe open
    std::filesystem::path cwd;               // empty: the test's own
};

struct ProcessResult {
    int exit_status = -1;  // -1 when ended by a signal
    int signal = 0;
    bool timed_out = false;
    std::string out;
    std::string err;
};

// The default limits below guard against a hang; they are not waits, since
// each call returns as soon as what it waits for is there. They are generous
// so that a sanitized server on a loaded two-core machine does not trip them.
inline constexpr std::chrono::milliseconds HANG_LIMIT = std::chrono::seconds(60);

class ServerProcess {
public:
    explicit ServerProcess(ProcessOptions options);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Waits until standard error or output holds `text`; false at the limit
    // or when the child has ended without it.
    bool wait_for(const std::string& text, std::chrono::milliseconds limit = HANG_LIMIT);
    // Waits until `seen` holds over what has been read (it is asked again
    // after each read); false at the limit or when the child has ended
    // without it. For a line that can only be told apart by a pattern, when
    // an earlier line shares its plain prefix.
    template <typename Seen>
    bool wait_until(Seen seen, std::chrono::milliseconds limit = HANG_LIMIT) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!seen()) {
            if ((out_fd_ < 0 && err_fd_ < 0) || std::chrono::steady_clock::now() >= end) return false;
            pump(20);
        }
        return true;
    }
    // Waits until standard error or output holds `head` and the end of the
    // line it stands on: a read may stop inside a line, so a test that reads
    // on past `head` waits for the whole line. False as `wait_until`.
    bool wait_for_line(const std::string& head, std::chrono::milliseconds limit = HANG_LIMIT) {
        const auto whole = [&head](const std::string& text) {
            const std::size_t at = text.find(head);
            return at != std::string::npos && text.find('\n', at + head.size()) != std::string::npos;
        };
        return wait_until([&] { return whole(err_) || whole(out_); }, limit);
    }
    // Reads what the child has printed, waiting up to `limit` for some: a
    // test busy elsewhere calls it so that the child never blocks on a full
    // pipe.
    void read_output(std::chrono::milliseconds limit) { pump(static_cast<int>(limit.count())); }
    void write_stdin(const std::string& bytes);
    void close_stdin();
    void signal(int sig);
    // Waits for the end, killing the child at the limit.
    ProcessResult wait(std::chrono::milliseconds limit = HANG_LIMIT);

    pid_t pid() const { return pid_; }
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    // Reads what is there; waits up to `ms` for something.
    void pump(int ms);

    pid_t pid_ = -1;
    int in_ = -1, out_fd_ = -1, err_fd_ = -1;
    std::string out_, err_;
    bool reaped_ = false;
    int status_ = 0;
    // Whether the child is the server, whose log is checked for master
    // lookups that leave the machine, and whether that is done.
    bool checks_masters_ = false;
    bool master_checked_ = false;
};

// Asks a CoD1-family server's console for "status" and waits for its
// table: the console's lines run in order inside the main loop's ticks, so
// the table shows the loop running (which a first Ctrl-C needs to count as
// "quit") and every console line written before it done. Only the first
// table counts: ask once per process.
inline bool wait_for_main_loop(ServerProcess& server, std::chrono::milliseconds limit = HANG_LIMIT) {
    server.write_stdin("status\n");
    return server.wait_for("num score ping name ", limit);
}

// Whether a master server name is a numeric loopback address (with or
// without a port), which a test server may reach.
bool is_loopback_master(std::string_view name);
// The master names a server's log says it looked up ("Resolving NAME")
// that are not loopback addresses.
std::vector<std::string> outside_master_lookups(std::string_view log);
// `args` with sv_master1 set to a loopback address unless it already is
// one; a test failure for any master setting outside the machine. Every
// server start of the process tests goes through it, and every server's
// log through `outside_master_lookups`, so no test resolves or contacts
// an outside address.
std::vector<std::string> with_loopback_masters(std::vector<std::string> args);

// Runs to the end with `options` and returns the result.
ProcessResult run_server(ProcessOptions options, std::chrono::milliseconds limit = HANG_LIMIT);

// A UDP port on 127.0.0.1 that nothing held a moment ago.
std::uint16_t free_udp_port();

// Sends `payload` from a fresh loopback socket to 127.0.0.1:`port`, resending
// every 200 ms until a reply comes or `limit` passes; the first reply, or none.
std::optional<std::string> udp_query(std::uint16_t port, const std::string& payload,
                                     std::chrono::milliseconds limit = std::chrono::seconds(5));

// The out-of-band getinfo query with the challenge "xyz".
inline const std::string GETINFO = std::string("\xFF\xFF\xFF\xFFgetinfo xyz", 15);

// A fresh directory under the temporary directory, removed when destroyed.
using brov::testing::TempDir;

// The demo level "mp_demo" of the install in `install` on 127.0.0.1:`port`,
// then `extra`, with none of the server's own environment variables set.
ProcessOptions demo_server_options(const TempDir& install, std::uint16_t port, std::vector<std::string> extra = {});

// The gamedig the test dependencies install under tests/node_modules.
std::string gamedig_path();

// The whole text of the file at `path`; empty when it cannot be read.
std::string read_text_file(const std::filesystem::path& path);

}  // namespace brov::test
