/*
 * Writes level events to a text log below a configured home directory. open_game_log checks the
 * paths, walks to the file from a directory descriptor and puts a GameLog in the caller's slot;
 * the queue functions then prefix each line with its level time and append it to the log's buffer.
 * Bytes reach the descriptor only through write_all, when the buffer is flushed or a piece is too
 * large for it. An fd_ of -1 marks a log that owns nothing, on which append, flush and close do
 * nothing.
 */
#include "engine/game_log.h"


#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/disk_writes.h"
#include "base/log.h"
#include "base/unique_fd.h"
#include "fs/safe_path.h"

namespace brov::engine {
namespace {

constexpr const char* GAME_LOG_TARGET = "brov_server::engine::gamelog";
constexpr std::string_view SEPARATOR = "------------------------------------------------------------\n";

std::string os_error(int code) { return std::strerror(code); }

// Opens the log file below `home`, making the missing directories; every
// step below the home directory refuses symbolic links. Returns the
// descriptor, or -1 with the error code in `error`.
int open_log_below(const std::string& home, const std::vector<std::string>& dirs, const std::string& file,
                   int& error) {
    // The home path itself may be a symbolic link, since O_NOFOLLOW starts with the parts below
    // it. It must exist: nothing here creates it.
    UniqueFd dir(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        error = errno;
        return -1;
    }
    for (const std::string& part : dirs) {
        // EEXIST is the usual case after the first level. A plain file of that name gets past this
        // test too and is refused by O_DIRECTORY below.
        if (::mkdirat(dir.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = errno;
            return -1;
        }
        // O_NOFOLLOW guards only the last component of a path, which is why the walk opens one
        // part at a time.
        const int next = ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            error = errno;
            return -1;
        }
        dir.reset(next);
    }
    const int fd = ::openat(dir.get(), file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error = errno;
    } else {
        note_disk_write();
    }
    return fd;
}

}  // namespace

GameLog::GameLog(int fd, std::string path, bool sync) : fd_(fd), path_(std::move(path)), sync_(sync) {
    buffer_.reserve(GAME_LOG_BUFFER);
}

// The source is left with -1, so its destructor does not close the descriptor taken over here.
GameLog::GameLog(GameLog&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      sync_(other.sync_),
      buffer_(std::move(other.buffer_)) {}

GameLog& GameLog::operator=(GameLog&& other) noexcept {
    if (this != &other) {
        // Must come before the members change: the old buffer belongs to the old descriptor, and a
        // warning must name the old path.
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        sync_ = other.sync_;
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

GameLog::~GameLog() { close(); }

void GameLog::close() {
    if (fd_ < 0) return;
    flush();
    if (::close(fd_) != 0) log::warn(GAME_LOG_TARGET, "{}: {}", path_, os_error(errno));
    fd_ = -1;
}

bool GameLog::write_all(std::string_view bytes) {
    // write may accept only part of the bytes; the loop drops what was taken and sends the rest.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            log::warn(GAME_LOG_TARGET, "{}: {}", path_, os_error(errno));
            // Counted on failure as well, because an earlier pass may have put some bytes in the
            // file.
            note_disk_write();
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    note_disk_write();
    return true;
}

void GameLog::flush() {
    if (buffer_.empty() || fd_ < 0) return;
    write_all(buffer_);
    // Emptied even after a failed write, which keeps the size at or below GAME_LOG_BUFFER as
    // append's subtraction needs.
    buffer_.clear();
}

void GameLog::append(std::string_view piece) {
    if (fd_ < 0) return;
    // With 8000 bytes held, a piece of 192 still fits and one of 193 flushes first. That flush
    // also keeps a direct write behind the older lines.
    if (piece.size() > GAME_LOG_BUFFER - buffer_.size()) flush();
    if (piece.size() > GAME_LOG_BUFFER) {
        write_all(piece);
        return;
    }
    buffer_.append(piece);
}

std::string game_log_time_prefix(std::int32_t time) {
    const std::int32_t minutes = time / 60000;
    // Milliseconds are cut, not rounded: 754321 gives 12 minutes and 754 - 720 = 34 seconds, so "
    // 12:34 ".
    const std::int32_t seconds = time / 1000 - minutes * 60;
    return fmt::format("{:3}:{}{} ", minutes, seconds / 10, seconds % 10);
}

void write_game_log_line(GameLog& log, std::int32_t time, std::string_view text) {
    std::string piece = game_log_time_prefix(time);
    piece += text;
    log.append(piece);
    if (log.sync()) log.flush();
}

void open_game_log(std::optional<GameLog>& slot, const CvarStore& cvars, std::string_view mod_dir,
                   std::string_view serverinfo, std::int32_t time) {
    // Closing first puts the old log's last bytes ahead of the new lines when both use the same
    // file, and leaves the slot empty on each early return.
    slot.reset();
    const Cvar* g_log = cvar_find(cvars, "g_log");
    if (g_log == nullptr || g_log->value.empty()) {
        log::info(GAME_LOG_TARGET, "Not logging to disk.");
        return;
    }
    const Cvar* home = cvar_find(cvars, "fs_homepath");
    if (home == nullptr || home->value.empty()) return;
    const bool sync = parse_int_lenient([&] { const Cvar* c = cvar_find(cvars, "g_logSync"); return c ? std::string_view(c->value) : std::string_view(); }()) != 0;

    const std::string_view dir = mod_dir.empty() ? std::string_view("main") : mod_dir;
    if (!fs::safe_relative_path(dir) || !fs::safe_relative_path(g_log->value)) {
        log::warn(GAME_LOG_TARGET, "WARNING: Couldn't open logfile: {} (outside the home path)",
                  g_log->value);
        return;
    }
    std::vector<std::string> dirs = fs::split_path_components(dir);
    std::vector<std::string> file = fs::split_path_components(g_log->value);
    const std::string name = file.back();
    file.pop_back();
    dirs.insert(dirs.end(), file.begin(), file.end());

    // Used for path() and the warnings only; the file is opened through the descriptor walk.
    std::filesystem::path full(home->value);
    for (const std::string& part : dirs) full /= part;
    full /= name;

    int error = 0;
    const int fd = open_log_below(home->value, dirs, name, error);
    if (fd < 0) {
        log::warn(GAME_LOG_TARGET, "WARNING: Couldn't open logfile: {} ({})", g_log->value, os_error(error));
        return;
    }
    slot.emplace(fd, full.string(), sync);
    write_game_log_line(*slot, time, SEPARATOR);
    write_game_log_line(*slot, time, fmt::format("InitGame: {}\n", serverinfo));
    slot->flush();
}

void flush_game_log(std::optional<GameLog>& slot, std::vector<PendingLogLine>& queue) {
    if (slot) {
        for (const PendingLogLine& line : queue) write_game_log_line(*slot, line.time, line.text);
        // The frame's lines reach the file together, so a tool tailing it
        // sees them within a frame and a crash or a kill loses at most the
        // frame it strikes.
        if (!queue.empty()) slot->flush();
    }
    queue.clear();
}

void gamelog_shutdown(std::optional<GameLog>& slot, std::vector<PendingLogLine>& queue, std::int32_t time,
                      std::string_view closing_word) {
    flush_game_log(slot, queue);
    // The slot is empty before the closing lines are written; the local's destructor flushes them
    // and closes the file.
    std::optional<GameLog> log = std::exchange(slot, std::nullopt);
    if (!log) return;
    write_game_log_line(*log, time, fmt::format("{}\n", closing_word));
    write_game_log_line(*log, time, SEPARATOR);
}

}  // namespace brov::engine
