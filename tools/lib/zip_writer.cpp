#include "tools/lib/zip_writer.h"

#include <zip.h>

#include <fstream>

namespace brov::tools {
namespace fs = std::filesystem;

Status write_zip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    std::error_code ec;
    fs::remove(path, ec);
    if (entries.empty()) {
        static const char EMPTY_EOCD[22] = {'P', 'K', 5, 6};
        std::ofstream out(path, std::ios::binary);
        out.write(EMPTY_EOCD, sizeof EMPTY_EOCD);
        if (!out) return make_error("writing {}", path.string());
        return ok();
    }
    int err = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!archive) return make_error("creating {}: libzip error {}", path.string(), err);
    for (const ZipEntry& e : entries) {
        zip_source_t* src = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
        if (!src) {
            zip_discard(archive);
            return make_error("adding {} to {}", e.name, path.string());
        }
        zip_int64_t index = zip_file_add(archive, e.name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            zip_discard(archive);
            return make_error("adding {} to {}", e.name, path.string());
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 0);
    }
    if (zip_close(archive) != 0) {
        std::string message = zip_strerror(archive);
        zip_discard(archive);
        return make_error("writing {}: {}", path.string(), message);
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
