#pragma once
// Fixture archives and installs for the file-set tests, benchmarks and fuzz
// seeds. Archives are written by libzip, an independent writer, so the
// project's own ZIP reader is tested on archives it did not make.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace brov::tools {

struct FixtureEntry {
    std::string name;  // stored name, bytes as given ("maps/mp/x.bsp", "Maps\\MP\\Foo.BSP")
    std::string data;
    bool deflate = true;
    bool directory = false;  // a directory entry: `data` is ignored
};

// Writes the archive at `path` (creating its parent directories, replacing a
// file there), with an optional archive comment. Without entries it is the
// bare end-of-central-directory record, which libzip does not write itself.
Status write_fixture_archive(const std::filesystem::path& path, const std::vector<FixtureEntry>& entries,
                             std::string_view comment = {});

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
