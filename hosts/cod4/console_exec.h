#pragma once
// The CoD4 console's config files: `exec` finds a file among the raw files
// of the loaded zones (the map zone first) or in the game directories
// (archives before loose files, localized archives after every folder) and
// runs its commands through the console; `writeconfig` writes the archived
// cvars to `fs_homepath`/players. Both add ".cfg" to a name without an
// extension. Loose files are joined only through `safe_relative_path`, and a
// written config replaces the old one through a temporary file. Main thread
// only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "engine/oob.h"

namespace brov::hosts::cod4 {

struct Cod4Host;

struct KeptArchivesCod4;

// What the execs within its span found in the game directories (archive
// lists, opened archives and their entries, loose files' texts, parsed
// configs), kept so that each is read once until this process changes a file
// (`disk_write_count`); an inner one uses the outer one's. None is kept from
// one span to the next: an admin may edit a file between two commands. `exec` holds one, and
// so does a `vstr` run, whose value may exec the same configs again and
// again up to the command budget. Main thread only.
class ExecCacheCod4 {
  public:
    ExecCacheCod4();
    ~ExecCacheCod4();
    ExecCacheCod4(const ExecCacheCod4&) = delete;
    ExecCacheCod4& operator=(const ExecCacheCod4&) = delete;

  private:
    std::unique_ptr<KeptArchivesCod4> own_;
};

// Tells the exec cache in use that the store whose revision was `before`
// changed since only by a set of the cvar `name`, to `after`: the game
// directories it keeps hold on while `name` is none of the search cvars, so
// a config chain whose sets touch other cvars does not look them up again
// at every exec.
void note_cvar_set_cod4(std::uint64_t before, std::uint64_t after, std::string_view name);

// An archive entry larger than this counts as absent.
inline constexpr std::uint64_t CONFIG_ENTRY_LIMIT_COD4 = 64ull * 1024 * 1024;

// `word` with ".cfg" appended when its last path component ("/" and "\"
// separate) has no "." after its first character and is not "..".
std::string config_name_cod4(std::string_view word);

// Whether the config name is "config_mp.cfg", ASCII case ignored.
bool is_config_mp_cod4(std::string_view config_name);

// Each game directory ("fs_game" when set, then "main") below each search
// root ("fs_homepath", then "fs_basepath" when it differs; empty ones left
// out), the game directory being the outer loop.
std::vector<std::filesystem::path> config_dirs_cod4(const CvarStore& cvars);

// The ".iwd" files of `dir` (extension in any case) in ascending order of
// `archive_sort_key`; none for a directory that cannot be listed.
std::vector<std::filesystem::path> iwd_archives_cod4(const std::filesystem::path& dir);

// The game file lookup: per directory its archives that are not
// "localized_", then its loose file (in a "main" folder only "ban.txt" and
// ".cfg" names, and only a name `safe_relative_path` accepts); then the
// localized archives of every directory. None when nothing holds the file.
std::optional<std::vector<std::uint8_t>> read_game_file_cod4(std::span<const std::filesystem::path> dirs,
                                                             std::string_view config_name);

// Decodes the bytes as UTF-8 (bad sequences as U+FFFD), splits them into
// lines and each line into commands, and runs every command through the
// console in order.
void run_config_bytes_cod4(Cod4Host& host, std::span<const std::uint8_t> bytes, engine::ConsoleCapture& capture);

// `exec <filename>`.
void exec_cod4(Cod4Host& host, std::span<const std::string> words, engine::ConsoleCapture& capture);

// What `writeconfig` writes: the header, one "seta" line per archived cvar
// in store order (a latched value in place of the current one), the fixed
// channel line.
std::string config_text_cod4(const CvarStore& cvars);

// `writeconfig <filename>`.
void writeconfig_cod4(Cod4Host& host, std::span<const std::string> words, engine::ConsoleCapture& capture);

}  // namespace brov::hosts::cod4
