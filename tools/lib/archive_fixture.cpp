/*
 * Writes and reads whole files, and keeps a temporary directory that lives as long as its object.
 * The writers that return a Status share one byte writer, which makes the parent directories
 * first; the directory's own helpers throw instead when a directory cannot be made.
 */
#include "tools/lib/archive_fixture.h"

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

TempDir::TempDir(PathForm form) {
    std::string pattern = (fs::temp_directory_path() / "brov-fixture-XXXXXX").string();
    // mkdtemp overwrites the trailing XXXXXX in place, so from here on `pattern` names the
    // directory it made.
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = form == PathForm::Canonical ? fs::canonical(pattern) : fs::path(pattern);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The overload with an error code does not throw on a filesystem error, which would end the
    // program if it left a destructor.
    fs::remove_all(path_, ec);
}

void TempDir::dir(std::string_view rel) const { fs::create_directories(path_ / rel); }

void TempDir::file(std::string_view rel, std::string_view data) const {
    fs::create_directories((path_ / rel).parent_path());
    std::ofstream(path_ / rel, std::ios::binary) << data;
}

}  // namespace brov::tools
