/*
 * Writes bytes to a descriptor or swaps a whole file for new contents by way of a temporary beside
 * it, and moves the disk write count whenever the disk may have changed.
 */
#include "fs/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/disk_writes.h"

namespace brov::fs {

bool write_all_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved so that the note cannot disturb the value the caller reads.
            const int e = errno;
            note_disk_write();
            errno = e;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    note_disk_write();
    return true;
}

int replace_file_contents(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temp = path;
    temp += ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    // Whatever happens below leaves the disk changed (at least a temporary
    // made and removed).
    struct NoteOnReturn {
        ~NoteOnReturn() { note_disk_write(); }
    } note;
    bool written = write_all_fd(fd, bytes) && ::fsync(fd) == 0;
    int e = errno;
    // A close failure is reported only when the write and the flush succeeded, so the first error
    // is the one returned.
    if (::close(fd) != 0 && written) {
        written = false;
        e = errno;
    }
    if (!written) {
        ::unlink(temp.c_str());
        return e;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        e = errno;
        ::unlink(temp.c_str());
        return e;
    }
    return 0;
}

}  // namespace brov::fs
