#pragma once
// Fixture files and directories for the file-set tests, benchmarks and fuzz
// seeds; the archives themselves are written by `write_zip` (zip_writer.h).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace brov::tools {

// Writes `data` to `path`, creating the parent directories.
Status write_fixture_file(const std::filesystem::path& path, std::string_view data);

// The whole file as bytes; empty when it cannot be read.
std::vector<std::uint8_t> read_fixture_bytes(const std::filesystem::path& path);
// Replaces the file's bytes.
Status write_fixture_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A fresh directory under the system's temporary directory, removed with
// the object. `Canonical` resolves the links on the way to it (a temporary
// directory reached through a link), for tests that compare against paths
// the code under test has made canonical.
class TempDir {
public:
    enum class PathForm { AsMade, Canonical };
    explicit TempDir(PathForm form = PathForm::AsMade);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }
    // Creates the directory `rel` below this one, with its parents.
    void dir(std::string_view rel) const;
    // Writes the file `rel` below this one, creating its parent directories.
    void file(std::string_view rel, std::string_view data = "x") const;

private:
    std::filesystem::path path_;
};

}  // namespace brov::tools
