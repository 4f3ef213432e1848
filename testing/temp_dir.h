#pragma once
// Temporary directories for tests, removed with their owner.

#include <filesystem>
#include <string_view>

namespace brov::testing {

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

}  // namespace brov::testing
