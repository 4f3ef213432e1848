#pragma once
// What the CoD1 fuzz targets share: the demo install written and mounted
// once per run, and the logs kept quiet.

#include <memory>
#include <optional>

#include "base/log.h"
#include "cod1/archives.h"
#include "fs/file_set.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/installs.h"

namespace brov::fuzz {

// The demo install's mounted main folder, the same for every input; null
// when it could not be written or mounted.
inline std::shared_ptr<fs::FileSet> demo_files() {
    static brov::testing::TempDir dir;
    static const std::shared_ptr<fs::FileSet> files = []() -> std::shared_ptr<fs::FileSet> {
        if (!tools::make_demo_install(dir.path())) return nullptr;
        Result<std::unique_ptr<fs::FileSet>> mounted = cod1::mount_cod1(dir.path() / "main", std::nullopt, false);
        return mounted ? std::shared_ptr<fs::FileSet>(std::move(mounted).value()) : nullptr;
    }();
    return files;
}

// Switches the logs off the first time it is called.
inline void quiet_logs() {
    static const bool quiet = [] {
        log::init("off", "never");
        return true;
    }();
    (void)quiet;
}

}  // namespace brov::fuzz
