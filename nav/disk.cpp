/*
 * Turns a nav graph into a cache file and back. Saving serialises the graph into an untagged
 * payload, wraps that in a container with the key and a checksum, writes it to a temporary file
 * named after the pid, renames it into place and prunes the directory. Loading goes the other way:
 * the container must match before the payload is decoded, and the graph is finished only after the
 * whole payload has been read. Since no field is labelled, `write_nav_payload` and
 * `read_nav_payload` must keep the same order and widths and be changed together.
 */
#include "nav/disk.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/disk_writes.h"
#include "base/log.h"
#include "nav/cache_key.h"
#include "nav/finish.h"
#include "nav/rows.h"

namespace brov::nav {

namespace {

constexpr std::string_view DISK_TARGET = "brov_server::nav::disk";
// Eight bytes with the closing zero. The container has no version field of its own: a file from
// another build fails on the key, which includes the build identity.
constexpr std::uint8_t DISK_MAGIC[8] = {'b', 'r', 'o', 'v', 'n', 'a', 'v', 0};

// Shifts rather than copies memory, so the file is little-endian on any host: 0xA1B2C3D4 goes out
// as D4 C3 B2 A1.
void disk_put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void disk_put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Stores the bit pattern, so a value comes back exactly, with no rounding through text.
void disk_putf(std::vector<std::uint8_t>& out, float f) { disk_put32(out, std::bit_cast<std::uint32_t>(f)); }
// Counts take four bytes in the file, so a list must have fewer than 2^32 entries.
void disk_put_count(std::vector<std::uint8_t>& out, std::size_t n) { disk_put32(out, static_cast<std::uint32_t>(n)); }

// Failure sticks: after one short read, every later call gives none. Callers can therefore read
// several fields in a row and test only the last.
std::optional<std::uint32_t> disk_u32(NavRowReader& reader) {
    if (reader.failed) return std::nullopt;
    Result<std::uint32_t> v = reader.cursor.u32();
    if (!v) {
        reader.failed = true;
        return std::nullopt;
    }
    return *v;
}

// A count whose records of `record_bytes` each fit in what is left.
std::optional<std::uint32_t> disk_count(NavRowReader& reader, std::uint64_t record_bytes) {
    const std::optional<std::uint32_t> count = disk_u32(reader);
    // The product is taken in 64 bits, so a huge count cannot wrap to a small one. With 100 bytes
    // left and 12-byte records, 8 passes (96) and 9 fails (108).
    if (!count || *count * record_bytes > reader.bytes_left()) {
        reader.failed = true;
        return std::nullopt;
    }
    return count;
}

// The shift drops the sign, and infinities and NaNs, whose exponent bits are all ones, land at
// 0xFF000000 or above. 1.0f gives 0x7F000000 and passes; infinity, 0x7F800000, gives exactly
// 0xFF000000 and fails.
bool disk_finite(float f) { return (std::bit_cast<std::uint32_t>(f) << 1) < 0xFF000000U; }

bool disk_pair_less(const EdgePair& a, const EdgePair& b) { return a < b; }

}  // namespace

std::vector<std::uint8_t> write_nav_payload(const NavGraph& graph) {
    std::vector<std::uint8_t> out;
    disk_putf(out, graph.spacing);
    disk_put_count(out, graph.positions.size());
    for (const math::Vec3& p : graph.positions) {
        for (float f : p) disk_putf(out, f);
    }
    // Writes one edge list per position, even where `graph.edges` is shorter, because the reader
    // expects exactly as many lists as nodes and no separate count is stored. Edges keep the
    // graph's order.
    for (std::size_t node = 0; node < graph.positions.size(); ++node) {
        const std::vector<NavEdge>* edges = node < graph.edges.size() ? &graph.edges[node] : nullptr;
        disk_put_count(out, edges ? edges->size() : 0);
        if (edges) {
            for (const NavEdge& edge : *edges) disk_put32(out, edge.target);
        }
    }
    // The lists carry no flag name; their place in `ALL_EDGE_FLAGS` is the only link, so
    // reordering or extending that list changes the payload format.
    for (EdgeFlag flag : ALL_EDGE_FLAGS) {
        std::vector<EdgePair> pairs = flagged_edge_pairs(graph, flag);
        std::sort(pairs.begin(), pairs.end(), disk_pair_less);
        disk_put_count(out, pairs.size());
        for (const auto& [source, target] : pairs) {
            disk_put32(out, source);
            disk_put32(out, target);
        }
    }
    // A sorted copy, so the bytes don't depend on the order in which the container yields its
    // nodes.
    std::vector<std::uint32_t> floorless(graph.floorless_nodes.begin(), graph.floorless_nodes.end());
    std::sort(floorless.begin(), floorless.end());
    disk_put_count(out, floorless.size());
    for (std::uint32_t node : floorless) disk_put32(out, node);

    // The waypoint and via-point tables are both drawn from this one pass over the edges, then
    // sorted by source and target.
    const std::vector<EdgeRow> rows = edge_rows(graph);
    std::vector<WaypointRow> waypoints = waypoint_rows(rows);
    std::sort(waypoints.begin(), waypoints.end(), [](const WaypointRow& a, const WaypointRow& b) {
        return disk_pair_less({a.source, a.target}, {b.source, b.target});
    });
    disk_put_count(out, waypoints.size());
    for (const WaypointRow& row : waypoints) {
        disk_put32(out, row.source);
        disk_put32(out, row.target);
        for (float f : row.waypoint) disk_putf(out, f);
    }
    std::vector<ViaPointRow> vias = via_point_rows(rows);
    std::sort(vias.begin(), vias.end(), [](const ViaPointRow& a, const ViaPointRow& b) {
        return disk_pair_less({a.source, a.target}, {b.source, b.target});
    });
    disk_put_count(out, vias.size());
    for (const ViaPointRow& row : vias) {
        disk_put32(out, row.source);
        disk_put32(out, row.target);
        for (float f : row.via_point) disk_putf(out, f);
    }
    // Seed nodes are written in the graph's own order, not sorted.
    disk_put_count(out, graph.seed_nodes.size());
    for (std::uint32_t node : graph.seed_nodes) disk_put32(out, node);

    std::vector<CellRow> cells = cell_rows(graph);
    // Only the cells are sorted, by cx and then cy; the nodes within a cell stay as the graph has
    // them.
    std::sort(cells.begin(), cells.end(), [](const CellRow& a, const CellRow& b) {
        return std::pair(a.cell.cx, a.cell.cy) < std::pair(b.cell.cx, b.cell.cy);
    });
    disk_put_count(out, cells.size());
    for (const CellRow& row : cells) {
        // Cell coordinates can be negative: -1 is stored as 0xFFFFFFFF and the reader's cast to a
        // signed integer restores it.
        disk_put32(out, static_cast<std::uint32_t>(row.cell.cx));
        disk_put32(out, static_cast<std::uint32_t>(row.cell.cy));
        disk_put_count(out, row.nodes.size());
        for (std::uint32_t node : row.nodes) disk_put32(out, node);
    }
    disk_put_count(out, graph.ladder_boxes.size());
    for (const LadderBox& box : graph.ladder_boxes) {
        for (float f : box.mins) disk_putf(out, f);
        for (float f : box.maxs) disk_putf(out, f);
    }
    return out;
}

// Decodes into a local graph and returns none at the first fault, so a caller never sees a
// half-filled one. Each record size given to `disk_count` must match what the writer puts out per
// entry.
std::optional<NavGraph> read_nav_payload(std::span<const std::uint8_t> payload, const NavGraphMovement& movement) {
    NavRowReader reader(payload);
    NavGraph graph;
    const std::optional<std::uint32_t> spacing_bits = disk_u32(reader);
    if (!spacing_bits) return std::nullopt;
    graph.spacing = std::bit_cast<float>(*spacing_bits);
    // The finite test is needed beside the range: a NaN compares false with both limits and would
    // slip through. 32 and 48 themselves are accepted.
    if (!disk_finite(graph.spacing) || graph.spacing < 32.0f || graph.spacing > 48.0f) return std::nullopt;

    // Three floats per position. The count `n` is also the bound for node indices further down.
    const std::optional<std::uint32_t> n = disk_count(reader, 12);
    if (!n) return std::nullopt;
    graph.positions = read_points(reader, *n);
    if (reader.failed) return std::nullopt;
    graph.edges.reserve(*n);
    for (std::uint32_t node = 0; node < *n; ++node) {
        graph.edges.push_back(read_node_edges(reader, *n));
        if (reader.failed) return std::nullopt;
    }
    // The pairs name edges by source and target, so the edges have to be in the graph before any
    // flag is set.
    for (EdgeFlag flag : ALL_EDGE_FLAGS) {
        const std::optional<std::uint32_t> count = disk_count(reader, 8);
        if (!count) return std::nullopt;
        const std::vector<EdgePair> pairs = read_u32_pairs(reader, *count);
        if (reader.failed || !set_edge_flags(graph, flag, pairs)) return std::nullopt;
    }
    const std::optional<std::uint32_t> floorless_count = disk_count(reader, 4);
    if (!floorless_count) return std::nullopt;
    // A failure here surfaces at the next `disk_count`, which gives none once the reader has
    // failed. The range of these nodes is checked near the end.
    const std::vector<std::uint32_t> floorless = read_u32_list(reader, *floorless_count);

    // 16 bytes: source, target and two floats.
    const std::optional<std::uint32_t> waypoint_count = disk_count(reader, 16);
    if (!waypoint_count) return std::nullopt;
    std::vector<WaypointRow> waypoints;
    waypoints.reserve(*waypoint_count);
    for (std::uint32_t i = 0; i < *waypoint_count; ++i) {
        WaypointRow row;
        const std::optional<std::uint32_t> source = disk_u32(reader);
        const std::optional<std::uint32_t> target = disk_u32(reader);
        const std::optional<std::uint32_t> x = disk_u32(reader);
        const std::optional<std::uint32_t> y = disk_u32(reader);
        // `y` is read last, so having it means the three reads before it succeeded too.
        if (!y) return std::nullopt;
        row.source = *source;
        row.target = *target;
        row.waypoint = {std::bit_cast<float>(*x), std::bit_cast<float>(*y)};
        if (!disk_finite(row.waypoint[0]) || !disk_finite(row.waypoint[1])) return std::nullopt;
        waypoints.push_back(row);
    }
    if (!set_waypoints(graph, waypoints)) return std::nullopt;

    // 20 bytes: source, target and a three-float point.
    const std::optional<std::uint32_t> via_count = disk_count(reader, 20);
    if (!via_count) return std::nullopt;
    std::vector<ViaPointRow> vias;
    vias.reserve(*via_count);
    for (std::uint32_t i = 0; i < *via_count; ++i) {
        ViaPointRow row;
        const std::optional<std::uint32_t> source = disk_u32(reader);
        const std::optional<std::uint32_t> target = disk_u32(reader);
        if (!target) return std::nullopt;
        const std::vector<math::Vec3> point = read_points(reader, 1);
        // Must come before `point[0]`, since a failed read need not have given a point.
        if (reader.failed) return std::nullopt;
        row.source = *source;
        row.target = *target;
        row.via_point = point[0];
        vias.push_back(row);
    }
    if (!set_via_points(graph, vias)) return std::nullopt;

    const std::optional<std::uint32_t> seed_count = disk_count(reader, 4);
    if (!seed_count) return std::nullopt;
    graph.seed_nodes = read_u32_list(reader, *seed_count);

    // 12 bytes is the least a cell can take: cx, cy and a member count of zero. A cell with three
    // nodes takes 24, and its member list gets a check of its own.
    const std::optional<std::uint32_t> cell_count = disk_count(reader, 12);
    if (!cell_count) return std::nullopt;
    graph.cells.reserve(*cell_count);
    for (std::uint32_t i = 0; i < *cell_count; ++i) {
        const std::optional<std::uint32_t> cx = disk_u32(reader);
        const std::optional<std::uint32_t> cy = disk_u32(reader);
        const std::optional<std::uint32_t> members = cy ? disk_count(reader, 4) : std::nullopt;
        if (!members) return std::nullopt;
        std::vector<std::uint32_t> nodes = read_u32_list(reader, *members);
        if (reader.failed) return std::nullopt;
        // With 10 positions the valid nodes are 0 to 9; one past that would index outside the
        // graph's arrays.
        if (std::any_of(nodes.begin(), nodes.end(), [&](std::uint32_t node) { return node >= *n; })) {
            return std::nullopt;
        }
        const NavCell cell{static_cast<std::int32_t>(*cx), static_cast<std::int32_t>(*cy)};
        // `emplace` reports false when the cell is already there, so a payload that lists a cell
        // twice is refused rather than merged.
        if (!graph.cells.emplace(cell, std::move(nodes)).second) return std::nullopt;
    }

    const std::optional<std::uint32_t> box_count = disk_count(reader, 24);
    if (!box_count) return std::nullopt;
    // Two corners per box, mins first. The count is already held to the bytes left divided by 24,
    // so for a file within the cap doubling it stays far below 2^32.
    const std::vector<math::Vec3> corners = read_points(reader, *box_count * 2);
    // Bytes left over mean that the payload doesn't follow this layout, even if every field so far
    // was readable.
    if (reader.failed || reader.bytes_left() != 0) return std::nullopt;
    graph.ladder_boxes.reserve(*box_count);
    for (std::size_t i = 0; i + 1 < corners.size(); i += 2) graph.ladder_boxes.push_back({corners[i], corners[i + 1]});

    // Covers the two lists that were read without a range check, before finishing works on the
    // graph.
    const auto past_end = [&](std::uint32_t node) { return node >= *n; };
    if (std::any_of(floorless.begin(), floorless.end(), past_end) ||
        std::any_of(graph.seed_nodes.begin(), graph.seed_nodes.end(), past_end)) {
        return std::nullopt;
    }
    graph.floorless_nodes.insert(floorless.begin(), floorless.end());
    graph.move_variant = movement.move_flavour;
    graph.fall_heights = movement.falls;
    graph.move_hook = movement.move_hook;
    // Comes last because it derives the remaining parts from those stored and from the movement
    // fields set just above.
    finish_nav_graph(graph);
    return graph;
}

std::vector<std::uint8_t> nav_cache_file_bytes(std::span<const std::uint8_t> key,
                                               std::span<const std::uint8_t> payload) {
    // Built from the magic rather than inserted into an empty vector: g++ 12
    // at -O2 reads that insert as a write into a region of size 0.
    std::vector<std::uint8_t> out(std::begin(DISK_MAGIC), std::end(DISK_MAGIC));
    // 28 is the fixed part: 8 for the magic, 4 for the key length, 8 for the payload length and 8
    // for the checksum. A 39-byte key and a 100-byte payload make 167 bytes.
    out.reserve(28 + key.size() + payload.size());
    disk_put_count(out, key.size());
    out.insert(out.end(), key.begin(), key.end());
    disk_put64(out, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    // Covers the payload alone; the reader compares the key byte for byte instead.
    disk_put64(out, nav_cache_key_hash(payload));
    return out;
}

// The result is a view into `file`, so the caller must keep those bytes alive while using it.
std::optional<std::span<const std::uint8_t>> nav_cache_file_payload(std::span<const std::uint8_t> file,
                                                                    std::span<const std::uint8_t> key) {
    // The size test comes first: it covers both the magic and the key length read at offset 8.
    if (file.size() < 12 || !std::equal(std::begin(DISK_MAGIC), std::end(DISK_MAGIC), file.begin())) {
        return std::nullopt;
    }
    const std::uint64_t key_length = ByteCursor::load_u32(file.data() + 8);
    std::uint64_t at = 12;
    // The lengths are settled before the bytes are compared, since this form of `std::equal` reads
    // `key.size()` bytes from the file without an end of its own.
    if (key_length != key.size() || file.size() - at < key_length ||
        !std::equal(key.begin(), key.end(), file.begin() + static_cast<std::ptrdiff_t>(at))) {
        return std::nullopt;
    }
    at += key_length;
    if (file.size() - at < 8) return std::nullopt;
    const std::uint64_t payload_length = ByteCursor::load_u64(file.data() + at);
    at += 8;
    // Compares before it subtracts, so a wild length cannot wrap around. Exactly the checksum must
    // remain: with 50 bytes left a payload of 42 is accepted, while 41 and 43 are refused.
    if (file.size() - at < payload_length || file.size() - at - payload_length != 8) return std::nullopt;
    const std::span<const std::uint8_t> payload = file.subspan(at, payload_length);
    if (ByteCursor::load_u64(file.data() + at + payload_length) != nav_cache_key_hash(payload)) return std::nullopt;
    return payload;
}

std::optional<NavGraph> read_nav_cache_file(std::span<const std::uint8_t> key, const std::filesystem::path& path,
                                            const NavGraphMovement& movement) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Closes the descriptor on every return below.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks the descriptor, not the path, so the answer is about the file being read even if a save
    // renames a new one over the name meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Checked before the buffer is allocated at the file's size.
    if (size > NAV_CACHE_FILE_CAP) {
        log::warn(DISK_TARGET, "{}: {} bytes, past the cap; rebuilding", path.string(), size);
        return std::nullopt;
    }
    std::vector<std::uint8_t> file(size);
    std::size_t done = 0;
    // One `read` may return less than asked, and a signal may interrupt it. Reaching the end early
    // means the file shrank after `fstat`; the buffer is then cut to what arrived and the
    // container check decides.
    while (done < file.size()) {
        const ssize_t got = ::read(fd, file.data() + done, file.size() - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    file.resize(done);
    // The payload points into `file`, which outlives the decoding. A container mismatch and a
    // payload fault both end in the single warning below.
    const std::optional<std::span<const std::uint8_t>> payload = nav_cache_file_payload(file, key);
    std::optional<NavGraph> graph = payload ? read_nav_payload(*payload, movement) : std::nullopt;
    if (!graph) log::warn(DISK_TARGET, "{}: not a graph for this map and build; rebuilding", path.string());
    return graph;
}

namespace {

// Call it straight after the failing call, before anything else can overwrite `errno`.
std::error_code disk_errno() { return {errno, std::generic_category()}; }

// Never through a link and only into a regular file, so a link planted at
// the predictable name cannot send the bytes elsewhere.
std::error_code disk_write_fresh(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return disk_errno();
    std::error_code error;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = disk_errno();
    } else if (!S_ISREG(st.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
    }
    std::size_t done = 0;
    // Goes on after a short write from where it stopped, and is skipped altogether when the checks
    // above failed.
    while (!error && done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) {
            error = disk_errno();
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    // On disk before the rename names it, so a power cut leaves the old
    // file or the new one whole, never an empty one under the graph's name.
    if (!error && ::fsync(fd) != 0) error = disk_errno();
    // Closes after a failure too, but keeps the first error; `close` itself can report a write
    // that failed late.
    if (::close(fd) != 0 && !error) error = disk_errno();
    note_disk_write();
    return error;
}

// The pid of a save's temporary "<name>.tmp<pid>"; none for any other name.
std::optional<pid_t> temporary_pid(const std::filesystem::path& path) {
    // The extension starts at the last dot, so "mp_a.tmp4242" gives ".tmp4242" and pid 4242. One
    // to nine digits are accepted, which keeps the value at or below 999999999 and within a 32-bit
    // pid.
    const std::string extension = path.extension().string();
    if (extension.size() <= 4 || extension.size() > 4 + 9 || !extension.starts_with(".tmp"))
        return std::nullopt;
    pid_t pid = 0;
    for (const char c : std::string_view(extension).substr(4)) {
        if (c < '0' || c > '9') return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Signal 0 delivers nothing and only tests whether the process exists; EPERM means that it does
// but belongs to another user. The pid must be positive because `kill` takes 0 and negative values
// as process groups.
bool process_runs(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

void save_nav_cache_file(std::span<const std::uint8_t> key, const std::filesystem::path& path,
                         const NavGraph& graph) {
    const std::vector<std::uint8_t> bytes = nav_cache_file_bytes(key, write_nav_payload(graph));
    std::error_code error;
    const std::filesystem::path directory = path.parent_path();
    // A bare file name has no parent, and there is then nothing to create.
    if (!directory.empty()) std::filesystem::create_directories(directory, error);
    if (!error) {
        std::filesystem::path temporary = path;
        // Replaces ".nav" with, say, ".tmp4242". The file stays in the same directory, so the
        // rename doesn't cross file systems, and servers sharing the directory write to different
        // names.
        temporary.replace_extension("tmp" + std::to_string(::getpid()));
        error = disk_write_fresh(temporary, bytes);
        if (!error) {
            std::filesystem::rename(temporary, path, error);
            if (error) {
                // A separate code, so that the clean-up doesn't overwrite the rename's error
                // before it is logged.
                std::error_code ignored;
                std::filesystem::remove(temporary, ignored);
            }
            note_disk_write();
        }
    }
    if (error) log::warn(DISK_TARGET, "keeping the nav graph in {}: {}", path.string(), error.message());
    // Runs after a failed save as well. An empty path cannot be listed, so a bare file name means
    // the current directory.
    prune_nav_cache_dir(directory.empty() ? std::filesystem::path(".") : directory);
}

void prune_stale_nav_temporaries(const std::filesystem::path& directory,
                                 std::optional<std::filesystem::file_time_type> built) {
    std::error_code error;
    std::filesystem::directory_iterator it(directory, error);
    // The error-code forms don't throw: a directory that cannot be opened or read further just
    // ends the loop.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::filesystem::path& path = it->path();
        const std::optional<pid_t> pid = temporary_pid(path);
        std::error_code kind_error;
        if (!pid || !it->is_regular_file(kind_error)) continue;
        std::error_code time_error;
        const std::filesystem::file_time_type modified = std::filesystem::last_write_time(path, time_error);
        // If the file's time cannot be read or `built` is none, the file doesn't count as older,
        // and the pid alone decides.
        const bool before_build = !time_error && built && modified < *built;
        // Spares a file only when its pid is another live process and it isn't older than the
        // build. With pid 4242 running, a file written after the build stays and one from before
        // it goes.
        if (*pid != ::getpid() && process_runs(*pid) && !before_build) continue;
        std::error_code ignored;
        // `remove` gives false when the file is already gone, so only a real removal is noted and
        // logged.
        if (std::filesystem::remove(path, ignored)) {
            note_disk_write();
            log::debug(DISK_TARGET, "removed the stale {}", path.string());
        }
    }
}

void prune_nav_cache_dir(const std::filesystem::path& directory) {
    std::vector<NavFileEntry> files = list_nav_files(directory);
    if (files.size() <= NAV_CACHE_FILES_KEPT) return;
    // Oldest first; the path breaks ties, so files with equal times are dropped in a fixed order.
    std::sort(files.begin(), files.end(), [](const NavFileEntry& a, const NavFileEntry& b) {
        if (a.modified != b.modified) return a.modified < b.modified;
        return a.path < b.path;
    });
    // Adding to `i` avoids an unsigned subtraction. With 66 files and 64 kept, indices 0 and 1 are
    // removed. A file that cannot be removed is passed over.
    for (std::size_t i = 0; i + NAV_CACHE_FILES_KEPT < files.size(); ++i) {
        std::error_code ignored;
        std::filesystem::remove(files[i].path, ignored);
        note_disk_write();
    }
}

}  // namespace brov::nav
