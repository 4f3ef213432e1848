/*
 * Overwrites one four-byte field in each of an entry's two headers and leaves the archive's other
 * bytes as they were. The central directory locates both headers; the file is then read whole,
 * patched in memory and written back.
 */
#include "tools/lib/zip_patch.h"

#include <optional>
#include <vector>

#include "common/pk3/zip.h"
#include "tools/lib/archive_fixture.h"

namespace brov::tools {

namespace {
void put_le32(std::vector<std::uint8_t>& bytes, std::uint64_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}
}  // namespace

Status patch_zip_declared_size(const std::filesystem::path& path, std::string_view name, std::uint32_t size) {
    std::unique_ptr<FileSource> file = BROV_TRY(FileSource::open(path));
    ZipCentralDirectory dir = BROV_TRY(read_zip_central_directory(*file));
    std::optional<ZipCentralRecord> found;
    BROV_TRY(walk_zip_central_directory(dir, [&](const ZipCentralRecord& rec) {
        // The !found test keeps the first record when names repeat.
        if (!found && rec.raw_name && *rec.raw_name == name) found = rec;
    }));
    if (!found) return make_error("{}: no entry {}", path.string(), name);
    std::vector<std::uint8_t> bytes = read_fixture_bytes(path);
    std::uint64_t central = std::uint64_t{dir.end.dir_offset} + found->position;
    // 46 and 30 are the fixed sizes of the central and local headers. Checking them first returns
    // an error where bytes.at would throw.
    if (bytes.size() < central + 46 || bytes.size() < std::uint64_t{found->local_header_offset} + 30)
        return make_error("{}: archive shorter than its records", path.string());
    put_le32(bytes, central + 24, size);
    put_le32(bytes, std::uint64_t{found->local_header_offset} + 22, size);
    return write_fixture_bytes(path, bytes);
}

}  // namespace brov::tools
