#pragma once
// The game log: the text file in which the gametype scripts record a level
// (games_mp.log). Opened at every level start from `g_log`, `fs_homepath`
// and `g_logSync`, written one line per script print with a minutes:seconds
// prefix through an 8192-byte buffer that is written out at the end of
// every flush of the queue (each frame or tick), closed at the level's end.
//
// The file lies under `fs_homepath`: the mod directory and `g_log` must be
// safe relative paths, and the directories below the home path are made and
// walked from a descriptor without following symbolic links, so no link
// under the home path redirects the log. Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace brov::engine {

// A line the game queued for the log; `text` carries its own newline.
struct PendingLogLine {
    std::int32_t time = 0;  // level time in milliseconds
    std::string text;
};

inline constexpr std::size_t GAME_LOG_BUFFER = 8192;

class GameLog {
public:
    // Takes ownership of an open descriptor (tests use it on any file).
    GameLog(int fd, std::string path, bool sync);
    GameLog(GameLog&& other) noexcept;
    GameLog& operator=(GameLog&& other) noexcept;
    GameLog(const GameLog&) = delete;
    GameLog& operator=(const GameLog&) = delete;
    // Flushes and closes; a failure is logged at warn level as "{path}: {error}".
    ~GameLog();

    const std::string& path() const { return path_; }
    bool sync() const { return sync_; }

    // Appends one piece; writes the buffer out first when the piece does not
    // fit, and a piece larger than the buffer directly. A failed write is
    // logged as "{path}: {error}" and the piece is lost.
    void append(std::string_view piece);
    // Writes the buffer out; a failure is logged the same way.
    void flush();

private:
    bool write_all(std::string_view bytes);
    void close();

    int fd_ = -1;
    std::string path_;
    bool sync_ = false;
    std::string buffer_;
};

// "{:3}:{}{} ": minutes right-aligned in three characters, then the tens and
// units of the seconds.
std::string game_log_time_prefix(std::int32_t time);

// Closes a log still in the slot, then opens the new level's log and writes
// the separator line and "InitGame: {serverinfo}\n", both stamped with
// `time`. No `g_log` logs "Not logging to disk."; no `fs_homepath` leaves
// the slot empty silently; a refused path or a failed open logs a warning.
// The two lines are in the file when it returns.
void open_game_log(std::optional<GameLog>& slot, const CvarStore& cvars, std::string_view mod_dir,
                   std::string_view serverinfo, std::int32_t time);

// The time prefix followed by `text`; flushed at once under `g_logSync`.
void write_game_log_line(GameLog& log, std::int32_t time, std::string_view text);

// Writes and empties the queue, then writes the buffer out, so the lines
// are in the file when it returns; without a log the lines are discarded.
void flush_game_log(std::optional<GameLog>& slot, std::vector<PendingLogLine>& queue);

// Writes the queue, empties the slot, and with a log open writes
// "{closing_word}\n" and the separator line stamped with `time`, then closes.
void gamelog_shutdown(std::optional<GameLog>& slot, std::vector<PendingLogLine>& queue, std::int32_t time,
                      std::string_view closing_word);

}  // namespace brov::engine
