/*
 * Runs a server, or another program, as a child process with its stdin, stdout and stderr on
 * pipes, and keeps what it prints for tests to search. The constructor spawns the child. After
 * that no thread reads the pipes: output reaches out_ and err_ when a call such as wait_for or
 * wait runs pump. A descriptor of -1 marks a closed stream, and reaped_ guards the pid once the
 * child has been collected. For the server program, the sv_master arguments are checked before the
 * spawn and the log's lookups at the end. The free functions build options, find a port and query
 * it over UDP.
 */
#include "tests/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace brov::test {
namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view MASTER_PREFIX = "sv_master";

// The value of a `--set sv_masterN=...` argument (at `i`, with its value
// in the same or the next argument); none for any other argument.
std::optional<std::pair<int, std::string>> master_setting(const std::vector<std::string>& args, std::size_t i) {
    std::string_view text = args[i];
    if (text == "--set") {
        // A trailing --set without a value counts as no master setting.
        if (i + 1 >= args.size()) return std::nullopt;
        text = args[i + 1];
    } else if (text.substr(0, 6) == "--set=") {
        text.remove_prefix(6);
    } else {
        return std::nullopt;
    }
    if (text.substr(0, MASTER_PREFIX.size()) != MASTER_PREFIX) return std::nullopt;
    text.remove_prefix(MASTER_PREFIX.size());
    const std::size_t eq = text.find('=');
    if (eq != 1 || text[0] < '1' || text[0] > '5') return std::nullopt;
    return std::pair<int, std::string>(text[0] - '0', std::string(text.substr(2)));
}

// The servers the tests start send to the master slot's address when it
// is set and to the game's default master when sv_master1 is empty: only
// a loopback address keeps a start on this machine.
constexpr std::string_view TEST_MASTER = "127.0.0.1:1";

// ADD_FAILURE records a failure without returning or throwing, so this can also run from the
// destructor.
void check_no_outside_master(const std::string& out, const std::string& err) {
    for (const std::string* text : {&out, &err}) {
        for (const std::string& name : outside_master_lookups(*text)) {
            ADD_FAILURE() << "the server looked up the master server \"" << name
                          << "\": a test server must only reach 127.0.0.1";
        }
    }
}

}  // namespace

// The prefix alone would accept a host name that begins with "127.", so every character must also
// be a digit, a dot or a colon. An empty name is not loopback.
bool is_loopback_master(std::string_view name) {
    if (name.substr(0, 4) != "127.") return false;
    for (char c : name) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == ':')) return false;
    }
    return true;
}

std::vector<std::string> outside_master_lookups(std::string_view log) {
    constexpr std::string_view MARK = "] Resolving ";
    std::vector<std::string> names;
    for (std::size_t at = log.find(MARK); at != std::string_view::npos; at = log.find(MARK, at + 1)) {
        const std::size_t from = at + MARK.size();
        // The log may end in the middle of a line; the name then runs to the end of the text.
        const std::size_t end = log.find('\n', from);
        std::string_view name = log.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
        // A carriage return left on the name would fail the character test and report a loopback
        // address as an outside one.
        if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
        if (!is_loopback_master(name)) names.emplace_back(name);
    }
    return names;
}

std::vector<std::string> with_loopback_masters(std::vector<std::string> args) {
    bool first_is_loopback = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto setting = master_setting(args, i);
        if (!setting) continue;
        const auto& [slot, value] = *setting;
        // An empty value is no failure here. A bad one is reported, but the arguments are still
        // returned and the server still starts.
        if (!value.empty() && !is_loopback_master(value)) {
            ADD_FAILURE() << "a test server's sv_master" << slot << " is \"" << value
                          << "\": a test server must only reach 127.0.0.1";
        }
        // With sv_master1 given more than once the last value decides, so a loopback value
        // followed by an empty one still gets TEST_MASTER appended.
        if (slot == 1) first_is_loopback = !value.empty() && is_loopback_master(value);
    }
    if (!first_is_loopback) args.insert(args.end(), {"--set", std::string("sv_master1=") + std::string(TEST_MASTER)});
    return args;
}

ServerProcess::ServerProcess(ProcessOptions options) {
    int in[2], out[2], err[2];
    // Close-on-exec leaves the child with only the copies made onto 0, 1 and 2. If it inherited
    // the write end of its own stdin, it would never see end of input after close_stdin.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    // Names are removed first and set afterwards, so a variable in both unset_env and env reaches
    // the child with the value from env.
    for (const auto& name : options.unset_env) env.erase(name);
    for (const auto& [k, v] : options.env) env[k] = v;
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    // The pointers are taken once env_text is complete, because a growing vector would move its
    // strings. The same holds for argv_text below.
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);

    checks_masters_ = options.program.empty() || options.program == BROV_SERVER_PATH;
    if (checks_masters_) options.args = with_loopback_masters(std::move(options.args));
    std::vector<std::string> argv_text = {options.program.empty() ? std::string(BROV_SERVER_PATH) : options.program};
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    // A server that has already exited (a start-up error) closes its stdin
    // before the test writes "quit": the test takes that as EPIPE rather
    // than dying of SIGPIPE, which a loaded machine makes likely enough.
    static const bool pipe_signal_ignored = [] {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        return sigaction(SIGPIPE, &ignore, nullptr) == 0;
    }();
    (void)pipe_signal_ignored;
    // The child starts with no signal blocked and SIGPIPE at its default, as
    // from a shell.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // An ignored signal stays ignored across exec, so without this the child would inherit the
    // SIG_IGN set above.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The mask and the default set take effect only with these flags.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawn does not search PATH, so the program must be given as a path. It returns the
    // error number itself rather than setting errno.
    int rc = posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent must drop the child's ends: while it held a write end of stdout or stderr,
    // reading would never reach end of file and the final loop in wait would not finish.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
    in_ = in[1];
    out_fd_ = out[0];
    err_fd_ = err[0];
    // Given bytes, even an empty string, are followed by end of input. Without them stdin stays
    // open for later write_stdin calls.
    if (options.stdin_bytes) {
        write_stdin(*options.stdin_bytes);
        close_stdin();
    }
}

ServerProcess::~ServerProcess() {
    // A child that was never waited for is killed and collected here, so a test that returns early
    // leaves no process behind.
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    if (checks_masters_ && !master_checked_) check_no_outside_master(out_, err_);
    for (int fd : {in_, out_fd_, err_fd_}) {
        if (fd >= 0) close(fd);
    }
}

// Continues after partial writes and interruptions. Any other error, such as EPIPE from a child
// that has exited, ends the write without telling the caller; after close_stdin nothing is
// written.
void ServerProcess::write_stdin(const std::string& bytes) {
    std::size_t off = 0;
    while (in_ >= 0 && off < bytes.size()) {
        ssize_t n = ::write(in_, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
    }
}

void ServerProcess::close_stdin() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

void ServerProcess::signal(int sig) {
    // Once the child is reaped the kernel may give its pid to another process, so no signal is
    // sent.
    if (!reaped_) kill(pid_, sig);
}

// Waits up to ms for output, then reads at most 4096 bytes from each ready stream, so longer
// output takes several calls.
void ServerProcess::pump(int ms) {
    pollfd fds[2];
    int n = 0;
    if (out_fd_ >= 0) fds[n++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
    if (n == 0) {
        // With both streams closed there is nothing to poll; sleeping keeps the loop in wait from
        // spinning until the child exits.
        usleep(static_cast<useconds_t>(ms) * 1000);
        return;
    }
    if (poll(fds, static_cast<nfds_t>(n), ms) <= 0) return;
    for (int i = 0; i < n; ++i) {
        // A pipe whose writer has gone can report POLLHUP without POLLIN. It must still be read,
        // since the read of 0 bytes is what closes the stream below.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        ssize_t got = read(fds[i].fd, buf, sizeof buf);
        int& fd = fds[i].fd == out_fd_ ? out_fd_ : err_fd_;
        std::string& sink = fds[i].fd == out_fd_ ? out_ : err_;
        if (got > 0) {
            sink.append(buf, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            close(fd);
            fd = -1;
        }
    }
}

// Searches everything collected since the start, so text printed before the call matches at once,
// and a repeated call can match the same occurrence. Gives up early when both streams have ended.
bool ServerProcess::wait_for(const std::string& text, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (err_.find(text) != std::string::npos || out_.find(text) != std::string::npos) return true;
        if (out_fd_ < 0 && err_fd_ < 0) return false;
        pump(20);
    }
    // The last pump may have brought the text just as the limit passed.
    return err_.find(text) != std::string::npos || out_.find(text) != std::string::npos;
}

ProcessResult ServerProcess::wait(std::chrono::milliseconds limit) {
    ProcessResult r;
    auto end = std::chrono::steady_clock::now() + limit;
    while (!reaped_) {
        // Reading while waiting lets a child blocked on a full pipe go on and exit.
        pump(20);
        pid_t got = waitpid(pid_, &status_, WNOHANG);
        if (got == pid_) {
            reaped_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= end) {
            // On a timeout the result has both timed_out and the SIGKILL signal set, and the
            // output so far is still returned.
            r.timed_out = true;
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            reaped_ = true;
        }
    }
    while (out_fd_ >= 0 || err_fd_ >= 0) pump(100);
    if (WIFEXITED(status_)) r.exit_status = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) r.signal = WTERMSIG(status_);
    r.out = out_;
    r.err = err_;
    if (checks_masters_) check_no_outside_master(out_, err_);
    // Keeps the destructor from reporting the same lookups again.
    master_checked_ = true;
    return r;
}

ProcessResult run_server(ProcessOptions options, std::chrono::milliseconds limit) {
    // Without given input the server gets an immediate end of input instead of an open pipe that
    // nobody writes to.
    if (!options.stdin_bytes) options.stdin_bytes = "";
    ServerProcess p(std::move(options));
    return p.wait(limit);
}

std::uint16_t free_udp_port() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname reads which one, and closing the
    // socket releases it for the server to bind.
    sa.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    close(fd);
    return ntohs(sa.sin_port);
}

std::optional<std::string> udp_query(std::uint16_t port, const std::string& payload, std::chrono::milliseconds limit) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    std::optional<std::string> reply;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!reply && std::chrono::steady_clock::now() < deadline) {
        // The payload is sent again after each 200 ms without an answer, as a datagram may be lost
        // or the server not yet listening. A limit of 1000 ms gives about five sends.
        sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) != 1) continue;
        char buffer[4096];
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n >= 0) reply = std::string(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return reply;
}

ProcessOptions demo_server_options(const TempDir& install, std::uint16_t port, std::vector<std::string> extra) {
    ProcessOptions o;
    o.args = {"mp_demo", "--game-dir", install.path().string(), "--port", std::to_string(port),
              "--set", "net_ip=127.0.0.1"};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    // Settings from the developer's own shell must not change what the tests see. A test can still
    // set one of these through env, which is applied later.
    o.unset_env = {"COD_DIR", "BROV_LOG", "BROV_LOG_STYLE", "BROV_TICK_TRACE", "BROV_TICK_PROFILE_MS"};
    return o;
}

std::string gamedig_path() { return std::string(BROV_SOURCE_DIR) + "/tests/node_modules/.bin/gamedig"; }

// A file that cannot be opened reads as an empty string.
std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace brov::test
