/*
 * Makes a uniquely named directory, fills it on request and deletes the whole tree with its owner.
 */
#include "testing/temp_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace brov::testing {

namespace stdfs = std::filesystem;

TempDir::TempDir(PathForm form) {
    std::string pattern = (stdfs::temp_directory_path() / "brov-fixture-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so `pattern` then holds the real name.
    if (!::mkdtemp(pattern.data())) std::abort();
    path_ = form == PathForm::Canonical ? stdfs::canonical(pattern) : stdfs::path(pattern);
}

TempDir::~TempDir() {
    // Removal errors are dropped, so that the destructor does not throw on them.
    std::error_code ec;
    stdfs::remove_all(path_, ec);
}

void TempDir::dir(std::string_view rel) const { stdfs::create_directories(path_ / rel); }

void TempDir::file(std::string_view rel, std::string_view data) const {
    stdfs::create_directories((path_ / rel).parent_path());
    std::ofstream(path_ / rel, std::ios::binary) << data;
}

}  // namespace brov::testing
