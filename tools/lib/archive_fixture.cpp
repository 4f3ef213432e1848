#include "tools/lib/archive_fixture.h"

#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace brov::tools {

namespace fs = std::filesystem;

namespace {

Status make_parent(const fs::path& path) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    if (ec) return make_error("cannot create {}: {}", path.parent_path().string(), ec.message());
    return ok();
}

}  // namespace

Status write_fixture_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    BROV_TRY(make_parent(path));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return make_error("cannot write {}", path.string());
    return ok();
}

Status write_fixture_file(const fs::path& path, std::string_view data) {
    return write_fixture_bytes(path, std::vector<std::uint8_t>(data.begin(), data.end()));
}

std::vector<std::uint8_t> read_fixture_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Status write_fixture_archive(const fs::path& path, const std::vector<FixtureEntry>& entries,
                             std::string_view comment) {
    BROV_TRY(make_parent(path));
    if (entries.empty()) {
        std::vector<std::uint8_t> end = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        end.push_back(static_cast<std::uint8_t>(comment.size() & 0xFF));
        end.push_back(static_cast<std::uint8_t>(comment.size() >> 8));
        end.insert(end.end(), comment.begin(), comment.end());
        return write_fixture_bytes(path, end);
    }
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) return make_error("cannot create archive {}: libzip error {}", path.string(), err);
    for (const FixtureEntry& e : entries) {
        zip_int64_t index = -1;
        if (e.directory) {
            index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            zip_source_t* src = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
            if (!src) break;
            index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
            if (index < 0) {
                zip_source_free(src);
            } else {
                zip_set_file_compression(za, static_cast<zip_uint64_t>(index),
                                         e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
            }
        }
        if (index < 0) {
            std::string message = zip_strerror(za);
            zip_discard(za);
            return make_error("cannot add {} to {}: {}", e.name, path.string(), message);
        }
    }
    if (!comment.empty() &&
        zip_set_archive_comment(za, comment.data(), static_cast<zip_uint16_t>(comment.size())) != 0) {
        std::string message = zip_strerror(za);
        zip_discard(za);
        return make_error("cannot set the comment of {}: {}", path.string(), message);
    }
    if (zip_close(za) != 0) {
        std::string message = zip_strerror(za);
        zip_discard(za);
        return make_error("cannot write archive {}: {}", path.string(), message);
    }
    return ok();
}

TempDir::TempDir(PathForm form) {
    std::string pattern = (fs::temp_directory_path() / "brov-fixture-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = form == PathForm::Canonical ? fs::canonical(pattern) : fs::path(pattern);
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void TempDir::dir(std::string_view rel) const { fs::create_directories(path_ / rel); }

void TempDir::file(std::string_view rel, std::string_view data) const {
    fs::create_directories((path_ / rel).parent_path());
    std::ofstream(path_ / rel, std::ios::binary) << data;
}

}  // namespace brov::tools
