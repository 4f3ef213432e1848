#include "fs/install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <istream>
#include <system_error>

namespace brov::fs {
namespace stdfs = std::filesystem;

std::string ascii_lower(std::string_view text) { return fold_name(text); }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) { return equal_folded(a, b); }


std::vector<DirEntry> read_dir_entries(const stdfs::path& dir) {
    std::vector<DirEntry> out;
    std::error_code ec;
    stdfs::directory_iterator it(dir, ec);
    if (ec) return out;
    for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const stdfs::directory_entry& e = *it;
        std::error_code type_ec;
        stdfs::file_status st = e.symlink_status(type_ec);
        if (type_ec) continue;
        DirEntry entry;
        entry.name = ascii_lower(utf8_lossy(e.path().filename().native()));
        entry.is_dir = stdfs::is_directory(st);
        entry.path = e.path();
        out.push_back(std::move(entry));
    }
    return out;
}

GameKind detect_game(const stdfs::path& game_dir) {
    std::vector<DirEntry> entries = read_dir_entries(game_dir);
    if (entries.empty()) return GameKind::Cod1;
    bool main_has_iwd = false;
    for (const DirEntry& e : entries) {
        if (!e.is_dir || e.name != "main") continue;
        for (const DirEntry& m : read_dir_entries(e.path)) {
            if (m.is_dir) continue;
            const std::string& n = m.name;
            if (n.size() >= 7 && n.compare(0, 3, "iw_") == 0 && n.compare(n.size() - 4, 4, ".iwd") == 0) {
                main_has_iwd = true;
                break;
            }
        }
        break;
    }
    for (const DirEntry& e : entries) {
        if (e.is_dir && e.name == "zone") return GameKind::Cod4;
    }
    for (const DirEntry& e : entries) {
        if (!e.is_dir && e.name == "iw3mp.exe") return GameKind::Cod4;
    }
    if (main_has_iwd) return GameKind::Cod2;
    for (const DirEntry& e : entries) {
        if (!e.is_dir && e.name == "cod2mp_s.exe") return GameKind::Cod2;
    }
    return GameKind::Cod1;
}

namespace {

bool kind_matches(const stdfs::path& p, EntryKind kind) {
    if (kind == EntryKind::Any) return true;
    std::error_code ec;
    stdfs::file_status st = stdfs::status(p, ec);
    if (ec) return false;
    return kind == EntryKind::Directory ? stdfs::is_directory(st) : !stdfs::is_directory(st) && stdfs::exists(st);
}

}  // namespace

std::optional<stdfs::path> find_entry_ignoring_case(const stdfs::path& dir, std::string_view name, EntryKind kind) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    stdfs::path exact = dir / stdfs::path(std::string(name));
    std::error_code ec;
    if (stdfs::exists(stdfs::symlink_status(exact, ec)) && kind_matches(exact, kind)) return exact;
    std::optional<stdfs::path> best;
    std::string best_name;
    stdfs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string file = it->path().filename().native();
        if (!equals_ignoring_ascii_case(file, name)) continue;
        if (!kind_matches(it->path(), kind)) continue;
        if (!best || file < best_name) {
            best = it->path();
            best_name = std::move(file);
        }
    }
    return best;
}

std::optional<stdfs::path> resolve_ignoring_case(const stdfs::path& base, std::string_view relative, EntryKind last_kind) {
    std::vector<std::string_view> parts;
    while (!relative.empty()) {
        std::size_t slash = relative.find('/');
        std::string_view part = relative.substr(0, slash);
        relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        parts.push_back(part);
    }
    stdfs::path at = base;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        auto next = find_entry_ignoring_case(at, parts[i], last ? last_kind : EntryKind::Directory);
        if (!next) return std::nullopt;
        at = std::move(*next);
    }
    return at;
}

Result<std::string> read_disk_file(const std::filesystem::path& path) {
    // A directory opens on Linux but never reads, and a pipe could block the
    // reader: only regular files are read. Plain descriptor reads: configs
    // that exec each other read the same small files many times over, and a
    // stream's buffer and seeks cost more than the bytes.
    // The name is checked before it is opened (no device or pipe is ever
    // opened) and the opened file again, without blocking, in case the name
    // changed in between.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return S_ISDIR(st.st_mode) ? os_error(EISDIR) : Error("not a regular file");
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return os_error(errno != 0 ? errno : ENOENT);
    const bool known = ::fstat(fd, &st) == 0;
    if (known && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? os_error(EISDIR) : Error("not a regular file");
    }
    // The size is a first guess only: the file may change while it is read.
    // One byte past it so that the first read already meets the end.
    std::string bytes(known ? static_cast<std::size_t>(st.st_size) + 1 : std::size_t{65536}, '\0');
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int err = errno != 0 ? errno : EIO;
            ::close(fd);
            return os_error(err);
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    ::close(fd);
    bytes.resize(have);
    return bytes;
}

std::string read_stream_rest(std::istream& in) {
    // The size is a first guess only: the file may change while it is read,
    // and a stream that cannot seek reads from where it is.
    const std::istream::pos_type start = in.tellg();
    std::streamoff left = -1;
    if (start != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) left = in.tellg() - start;
    in.clear(in.rdstate() & ~(std::ios::failbit | std::ios::eofbit));
    if (start != std::istream::pos_type(-1)) in.seekg(start);
    // One byte past the size so that the first read already meets the end.
    std::string bytes(left >= 0 ? static_cast<std::size_t>(left) + 1 : std::size_t{65536}, '\0');
    std::size_t have = 0;
    while (in.read(bytes.data() + have, static_cast<std::streamsize>(bytes.size() - have))) {
        have = bytes.size();
        bytes.resize(bytes.size() * 2);
    }
    have += static_cast<std::size_t>(in.gcount());
    bytes.resize(have);
    return bytes;
}

}  // namespace brov::fs
