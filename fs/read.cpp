/*
 * Turns a game path into bytes: the path is normalised to a key, looked up in the overlay, then
 * resolved to an archive entry or a loose file and read under a cap. Archive and loose reads ask
 * for `cap + 1` bytes, so that a file of exactly `cap` bytes can be told from a longer one. A read
 * can also change the file set, through the archive's referenced flag and the fake checksum, and
 * it does so before the data is read. The download functions open plain disk files instead, and
 * check the open descriptor rather than the path, so that what was checked is what gets read.
 */
#include "fs/read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "base/log.h"
#include "base/unique_fd.h"
#include "fs/asset_source.h"
#include "fs/safe_path.h"

namespace brov::fs {

namespace {

constexpr std::string_view READ_LOG_TARGET = "brov_common::pk3";

// One generator per thread, seeded once from the platform's random source.
std::uint64_t fresh_random() {
    thread_local std::mt19937_64 generator{[] {
        std::random_device device;
        // `random_device` yields 32 bits a draw, so two draws make up the 64-bit seed.
        return (std::uint64_t{device()} << 32) | device();
    }()};
    return generator();
}

// An open disk file read by position.
class DiskFileSource final : public ByteSource {
public:
    // Takes ownership of `fd`. The destructor closes it, so a copy would close the same number
    // twice; hence the deleted copies.
    explicit DiskFileSource(int fd) : fd_(fd) {}
    ~DiskFileSource() override { ::close(fd_); }
    DiskFileSource(const DiskFileSource&) = delete;
    DiskFileSource& operator=(const DiskFileSource&) = delete;

    Result<std::uint64_t> size() const override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return make_error("cannot stat an open file: {}", std::strerror(errno));
        return static_cast<std::uint64_t>(st.st_size);
    }

    // Fills the whole of `out` or fails, in which case part of `out` may already be overwritten.
    // `pread` leaves the descriptor's own position alone, so reads at different offsets do not
    // disturb one another.
    Status read_exact(std::uint64_t offset, std::span<std::uint8_t> out) const override {
        std::size_t done = 0;
        while (done < out.size()) {
            // A short read is continued where it stopped: if 60 of 100 bytes wanted at offset 10
            // arrive, the next call asks for 40 at offset 70.
            ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return make_error("read failed: {}", std::strerror(errno));
            }
            if (n == 0) return make_error("file ends at {} bytes", offset + done);
            done += static_cast<std::size_t>(n);
        }
        return ok();
    }

private:
    int fd_;
};

// The whole of an open file, at most `limit` bytes of it; none on a read
// error. The buffer is sized once from the file's length and grows only for
// a file that grew since.
std::optional<std::vector<std::uint8_t>> read_fd_limited(int fd, std::uint64_t limit) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    std::uint64_t expected = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // The extra byte lets the end be seen without growing: a 10-byte file gets an 11-byte buffer,
    // one read brings 10 bytes and the next returns 0. A reported length of 0 starts with one
    // byte.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(std::min(expected + 1, limit)));
    std::size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            if (out.size() >= limit) break;
            // From one byte the buffer grows to 3, 7, 15 and so on, up to `limit`.
            out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, out.size() * 2 + 1)));
        }
        // The count is above zero here, since a full buffer was grown or left the loop above, so a
        // return of 0 can only mean the end of the file.
        ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return out;
}

bool ends_with_ascii_folded(std::string_view text, std::string_view suffix) {
    // The length is tested first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && equal_folded(text.substr(text.size() - suffix.size()), suffix);
}

// True when `inner` is `outer` or lies below it, component by component.
bool lies_under(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    // Comparing components keeps "/srv/files2" from counting as below "/srv/files", which a plain
    // string prefix would allow.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// Where an open descriptor leads, as the kernel resolved it.
std::optional<std::filesystem::path> resolved_path_of(int fd) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    if (ec || p.empty() || !p.is_absolute()) return std::nullopt;
    return p;
}

// O_NONBLOCK keeps a FIFO from stalling the open; `disk_file_of` refuses it.
int open_no_follow(const std::filesystem::path& path) {
    // O_NOFOLLOW concerns the last component alone. Links among the directories are still
    // followed, which is why `open_download_file` also checks where the descriptor leads.
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

// The checked regular file behind an open descriptor, which it takes over.
std::optional<DiskFile> disk_file_of(UniqueFd& fd) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
    auto size = static_cast<std::uint64_t>(st.st_size);
    if (size >= DISK_FILE_SIZE_LIMIT) return std::nullopt;
    int flags = ::fcntl(fd.get(), F_GETFL);
    // Non-blocking mode was needed for the open alone and is dropped once the file is known to be
    // regular.
    if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    // `release` hands the descriptor to the new source, which closes it from then on. On the early
    // returns above it stays with `fd`.
    return DiskFile{std::make_unique<DiskFileSource>(fd.release()), size};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_file_limited(FileSet& fs, std::string_view path, std::uint64_t cap,
                                                           bool mark) {
    std::string key = normalize_game_path(path);
    if (auto it = fs.overlay.find(key); it != fs.overlay.end()) {
        // An overlay file over the cap ends the lookup: the archive or loose file it hides is not
        // tried in its place.
        if (it->second.size() > cap) return std::nullopt;
        return it->second;
    }
    Resolved r = pk3_resolve(fs, key);
    switch (r.kind) {
        case Resolved::Kind::None: return std::nullopt;
        case Resolved::Kind::Archive: {
            if (r.archive >= fs.archives.size()) return std::nullopt;
            if (mark && references_archive(fs, key)) {
                if (r.archive < fs.referenced.size()) fs.referenced[r.archive].store(1, std::memory_order_relaxed);
                note_file_access(key);
            }
            const PakArchive& archive = fs.archives[r.archive];
            log::trace(READ_LOG_TARGET, "read {} from {}/{}", path, archive.dir_name, archive.base_name);
            std::shared_ptr<const ZipReader> reader = open_archive(fs, r.archive);
            if (!reader) return std::nullopt;
            const ZipEntryInfo* entry = reader->find(r.entry_name);
            if (!entry) return std::nullopt;
            if (entry->uncompressed_size > cap) {
                log::warn(READ_LOG_TARGET, "{}: declared size {} exceeds {} bytes", path, entry->uncompressed_size, cap);
                return std::nullopt;
            }
            Result<std::vector<std::uint8_t>> bytes = reader->read(*entry, cap + 1);
            if (!bytes) return std::nullopt;
            // With a cap of 100, a result of 100 bytes passes and one of 101 is refused. The
            // declared size was checked above, but what inflates may differ from it.
            if (bytes->size() > cap) {
                log::warn(READ_LOG_TARGET, "{}: entry inflates past {} bytes", path, cap);
                return std::nullopt;
            }
            return std::move(*bytes);
        }
        case Resolved::Kind::Loose: {
            if (!r.loose) return std::nullopt;
            // The low 15 bits give 0 to 32,767, and adding 1 keeps zero out. Each tainting read
            // draws a new value, even when the open below then fails.
            if (loose_read_taints(fs.loose, key))
                fs.fake_checksum.store(static_cast<std::uint32_t>((fresh_random() & 0x7FFF) + 1),
                                       std::memory_order_relaxed);
            const std::filesystem::path& disk = r.loose->disk_path;
            UniqueFd fd(::open(disk.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
            if (fd.get() < 0) return std::nullopt;
            std::optional<std::vector<std::uint8_t>> bytes = read_fd_limited(fd.get(), cap + 1);
            if (!bytes) return std::nullopt;
            if (bytes->size() > cap) {
                log::warn(READ_LOG_TARGET, "{}: past {} bytes", disk.string(), cap);
                return std::nullopt;
            }
            log::trace(READ_LOG_TARGET, "read {}", disk.string());
            return bytes;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> read_game_file_capped(FileSet& fs, std::string_view path) {
    return read_file_limited(fs, path, GAME_FILE_READ_CAP, true);
}

bool pk3_has_file(const FileSet& fs, std::string_view path) {
    std::string key = normalize_game_path(path);
    if (fs.overlay.find(key) != fs.overlay.end()) return true;
    // Tells only that the path resolves. A read of it can still give none, for a damaged entry or
    // a file over the cap.
    return static_cast<bool>(pk3_resolve(fs, key));
}

void mark_file_referenced(FileSet& fs, std::string_view path) {
    std::string key = normalize_game_path(path);
    Resolved r = pk3_resolve(fs, key);
    if (r.kind != Resolved::Kind::Archive || !references_archive(fs, key)) return;
    if (r.archive < fs.referenced.size()) fs.referenced[r.archive].store(1, std::memory_order_relaxed);
    note_file_access(key);
}

std::optional<std::vector<std::uint8_t>> read_iwd_entry(std::string_view key, std::uint64_t cap,
                                                        const std::filesystem::path& archive) {
    // The archive is opened for this one call. A caller that wants several entries does better to
    // open it once and use the overload that takes a reader.
    Result<std::shared_ptr<const ZipReader>> reader = ZipReader::open(archive);
    if (!reader) return std::nullopt;
    return read_iwd_entry(key, cap, **reader);
}

std::optional<std::vector<std::uint8_t>> read_iwd_entry(std::string_view key, std::uint64_t cap,
                                                        const ZipReader& reader) {
    // The reader decodes every name (UTF-8, else code page 437), so each one
    // is text; the first whose key matches is taken.
    for (const ZipEntryInfo& entry : reader.entries()) {
        // Names are normalised one by one, so a lookup costs a pass over the entries up to the
        // match. The first match decides: if it fails to read or is over the cap, a later entry
        // with the same key is not tried.
        if (normalize_game_path(entry.name) != key) continue;
        Result<std::vector<std::uint8_t>> bytes = reader.read(entry, cap + 1);
        if (!bytes || bytes->size() > cap) return std::nullopt;
        return std::move(*bytes);
    }
    return std::nullopt;
}

std::optional<DiskFile> open_disk_file(const std::filesystem::path& path) {
    UniqueFd fd(open_no_follow(path));
    if (fd.get() < 0) return std::nullopt;
    return disk_file_of(fd);
}

std::optional<std::filesystem::path> download_file_path(const std::filesystem::path& base, std::string_view name) {
    // The ending is tested on the name as given: "maps.IWD" passes, "maps.iwd.txt" does not.
    if (!ends_with_ascii_folded(name, ".iwd") && !ends_with_ascii_folded(name, ".ff")) return std::nullopt;
    return join_safe_relative(base, name);
}

std::optional<DiskFile> open_download_file(const std::filesystem::path& root, const std::filesystem::path& relative) {
    // Joining an absolute path with `/` would discard `root` altogether, and an empty one would
    // name the root directory itself.
    if (relative.empty() || relative.is_absolute()) return std::nullopt;
    std::error_code ec;
    // The root must be resolved as well, because the descriptor's path comes back with its links
    // resolved. Compared with the root as spelt, files under a root reached through a link would
    // be refused.
    std::filesystem::path real_root = std::filesystem::canonical(root, ec);
    if (ec) return std::nullopt;
    // Opened first, then checked where the kernel says it leads, so a link
    // swapped in between cannot point the check elsewhere.
    UniqueFd fd(open_no_follow(root / relative));
    if (fd.get() < 0) return std::nullopt;
    std::optional<std::filesystem::path> real = resolved_path_of(fd.get());
    // With a root of /srv/files, a directory link inside it to /etc makes "link/a.iwd" resolve to
    // /etc/a.iwd, which fails here at the first directory name.
    if (!real || !lies_under(*real, real_root)) return std::nullopt;
    return disk_file_of(fd);
}

std::optional<DiskFile> open_download_file_cod4(const std::optional<std::filesystem::path>& base,
                                                std::string_view name) {
    if (!base) return std::nullopt;
    if (!ends_with_ascii_folded(name, ".iwd") && !ends_with_ascii_folded(name, ".ff")) return std::nullopt;
    // The relative path is kept apart from the base, unlike in `download_file_path`, because the
    // opener needs the root on its own to check the result against.
    std::optional<std::filesystem::path> relative = safe_relative_path(name);
    if (!relative) return std::nullopt;
    return open_download_file(*base, *relative);
}

}  // namespace brov::fs
