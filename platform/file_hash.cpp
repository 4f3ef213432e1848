/*
 * Gives a 64-bit hash of a file's contents, and one that identifies the running program. The
 * program's hash comes from the GNU build id in its loaded notes when there is one, which avoids
 * reading the file; otherwise the whole executable is hashed.
 */
#include "platform/file_hash.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/hash.h"

namespace brov::platform {

namespace {

// Closes the descriptor on every way out.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

constexpr std::size_t READ_PIECE = 1 << 16;

struct BuildIdSearch {
    std::optional<std::span<const std::uint8_t>> id;
};

// Rounds up to a multiple of 4, as names and descriptors are padded: 5 gives 8, 4 stays 4.
std::size_t note_align(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// The GNU build-id note among the notes of one loaded segment.
std::optional<std::span<const std::uint8_t>> build_id_in_notes(const std::uint8_t* notes, std::size_t size) {
    std::size_t at = 0;
    while (size - at >= sizeof(ElfW(Nhdr))) {
        ElfW(Nhdr) header;
        std::memcpy(&header, notes + at, sizeof header);
        at += sizeof header;
        const std::size_t name_size = note_align(header.n_namesz);
        const std::size_t desc_size = note_align(header.n_descsz);
        // Subtracting from what is left avoids overflow and keeps `at` within `size`, on which the
        // loop's unsigned `size - at` relies.
        if (name_size > size - at || desc_size > size - at - name_size) return std::nullopt;
        // The length 4 counts the terminating zero, which the comparison includes.
        const bool gnu = header.n_namesz == 4 && std::memcmp(notes + at, "GNU", 4) == 0;
        if (gnu && header.n_type == NT_GNU_BUILD_ID && header.n_descsz > 0)
            return std::span<const std::uint8_t>(notes + at + name_size, header.n_descsz);
        at += name_size + desc_size;
    }
    return std::nullopt;
}

// The loader lists the program itself first.
int find_program_build_id(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<BuildIdSearch*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE) continue;
        const auto* notes = reinterpret_cast<const std::uint8_t*>(info->dlpi_addr + segment.p_vaddr);
        if ((search->id = build_id_in_notes(notes, segment.p_memsz))) break;
    }
    // A nonzero return ends the iteration, so a shared library's id is never taken for the
    // program's, even if the program has none.
    return 1;
}

}  // namespace

// Reads in pieces, so memory use does not grow with the file. An empty file still yields a hash;
// no value means that opening or reading failed.
std::optional<std::uint64_t> file_hash(const std::filesystem::path& path) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::nullopt;
    SipHash13Stream hash(SipKeys{0, 0});
    std::vector<std::uint8_t> piece(READ_PIECE);
    for (;;) {
        const ssize_t got = ::read(file.fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        // A directory opens but does not read.
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        hash.update(piece.data(), static_cast<std::size_t>(got));
    }
    return hash.finish();
}

std::optional<std::span<const std::uint8_t>> program_build_id() {
    BuildIdSearch search;
    dl_iterate_phdr(find_program_build_id, &search);
    return search.id;
}

std::optional<std::uint64_t> program_file_hash() {
    // Computed on the first call and kept, including an empty result. With a build id, the value
    // hashes the id's bytes and is not comparable with `file_hash` of the same executable.
    static const std::optional<std::uint64_t> hash = []() -> std::optional<std::uint64_t> {
        if (const auto id = program_build_id()) return siphash13(SipKeys{0, 0}, id->data(), id->size());
        // The kernel's link to the running program's file.
        return file_hash("/proc/self/exe");
    }();
    return hash;
}

}  // namespace brov::platform
