/*
 * Builds an archive through libzip, or byte by byte when there are no entries. Entries are added
 * to an open handle and the archive is written out at zip_close, so a failure once the handle is
 * open discards it and returns an error. The demo install takes the path without entries.
 */
#include "tools/lib/zip_writer.h"

#include <zip.h>

#include <cstdint>

#include "tools/lib/archive_fixture.h"

namespace brov::tools {
namespace fs = std::filesystem;

Status write_zip(const fs::path& path, const std::vector<ZipEntry>& entries, std::string_view comment) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (ec) return make_error("cannot create {}: {}", path.parent_path().string(), ec.message());
    fs::remove(path, ec);
    if (entries.empty()) {
        // The first twenty bytes of the end record: the signature, then zero disk numbers, entry
        // counts, directory size and offset. The comment length follows, low byte first, so a
        // 300-byte comment gives 44 and 1.
        std::vector<std::uint8_t> end = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        end.push_back(static_cast<std::uint8_t>(comment.size() & 0xFF));
        end.push_back(static_cast<std::uint8_t>(comment.size() >> 8));
        end.insert(end.end(), comment.begin(), comment.end());
        return write_fixture_bytes(path, end);
    }
    int err = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!archive) return make_error("cannot create archive {}: libzip error {}", path.string(), err);
    for (const ZipEntry& e : entries) {
        zip_int64_t index = -1;
        if (e.directory) {
            index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            // The final 0 leaves the buffer with the caller. libzip reads e.data as late as
            // zip_close, so the entries must stay alive and unchanged until then.
            zip_source_t* src = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
            if (src) {
                index = zip_file_add(archive, e.name.c_str(), src, ZIP_FL_ENC_RAW);
                if (index < 0) {
                    // zip_file_add takes over the source only on success; after a failure it still
                    // has to be freed here.
                    zip_source_free(src);
                } else {
                    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                             e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
                }
            }
        }
        if (index < 0) {
            // Copied first because the text belongs to the handle that zip_discard frees.
            std::string message = zip_strerror(archive);
            zip_discard(archive);
            return make_error("cannot add {} to {}: {}", e.name, path.string(), message);
        }
    }
    if (!comment.empty() &&
        zip_set_archive_comment(archive, comment.data(), static_cast<zip_uint16_t>(comment.size())) != 0) {
        std::string message = zip_strerror(archive);
        zip_discard(archive);
        return make_error("cannot set the comment of {}: {}", path.string(), message);
    }
    // A failed zip_close does not free the handle, so zip_discard is still needed.
    if (zip_close(archive) != 0) {
        std::string message = zip_strerror(archive);
        zip_discard(archive);
        return make_error("cannot write archive {}: {}", path.string(), message);
    }
    return ok();
}

Status make_demo_install(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir / "main", ec);
    if (ec) return make_error("creating {}: {}", (dir / "main").string(), ec.message());
    return write_zip(dir / "main" / "pak0.pk3", {});
}

}  // namespace brov::tools
