#pragma once
// A built graph on disk: a container (magic, the cache key, the payload and
// its checksum) around the payload of the parts the build makes; the rest
// of the graph is recomputed by finishing it on load. The writer sorts the
// lists whose order carries no meaning, so equal graphs give equal files,
// and the reader trusts nothing: every count is checked against the bytes
// left before anything is allocated for it, and any fault gives no graph.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "nav/graph.h"
#include "nav/probe_params.h"

namespace brov::nav {

// The largest file the reader takes in.
inline constexpr std::uint64_t NAV_CACHE_FILE_CAP = 268435456;
// The directory keeps this many graphs, the newest.
inline constexpr std::size_t NAV_CACHE_FILES_KEPT = 64;

// What a loaded graph takes from the job rather than from the file.
struct NavGraphMovement {
    std::uint8_t move_flavour = 0;
    FallHeights falls;
    std::shared_ptr<const MoveProbe> move_hook;
};

std::vector<std::uint8_t> write_nav_payload(const NavGraph& graph);
// The finished graph, or none on any fault.
std::optional<NavGraph> read_nav_payload(std::span<const std::uint8_t> payload, const NavGraphMovement& movement);

std::vector<std::uint8_t> nav_cache_file_bytes(std::span<const std::uint8_t> key, std::span<const std::uint8_t> payload);
// The payload of a file whose container holds `key`; none when it does not.
std::optional<std::span<const std::uint8_t>> nav_cache_file_payload(std::span<const std::uint8_t> file,
                                                                    std::span<const std::uint8_t> key);

// None without a word for a missing or unreadable file; with a warning on
// the target "brov_server::nav::disk" for one past the cap or one that is
// not this key's graph.
std::optional<NavGraph> read_nav_cache_file(std::span<const std::uint8_t> key, const std::filesystem::path& path,
                                            const NavGraphMovement& movement);

// Saves through `path` with the extension "tmp{pid}", moved over it, so a reader
// sees the old file or the new one whole; then prunes the directory. A
// failure is logged and otherwise ignored: the graph is used in memory.
void save_nav_cache_file(std::span<const std::uint8_t> key, const std::filesystem::path& path,
                         const NavGraph& graph);

// Removes the temporaries "<name>.tmp<pid>" that a save cut short (a crash,
// a kill) left in the directory: those whose pid runs no process or is this
// process's own (which has saved nothing when this runs, at start), and
// those modified before `built`, the running build's time, since a pid is
// reused. A running save of another server sharing the directory is
// spared. Failures are ignored: a temporary left over is only wasted disk.
void prune_stale_nav_temporaries(const std::filesystem::path& directory,
                                 std::optional<std::filesystem::file_time_type> built);

// Keeps the `NAV_CACHE_FILES_KEPT` newest ".nav" files of the directory.
void prune_nav_cache_dir(const std::filesystem::path& directory);

}  // namespace brov::nav
