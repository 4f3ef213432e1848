#pragma once
// A pk3 mount for tests of the file set and the layers above it that know no
// game's stock-archive rules (tests only).

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.h"
#include "fs/file_set.h"

namespace brov::fs::testing {

// Keeps every archive; loose files answer to the CoD 1.1 purity rules
// outside vanilla mode, which is what a fixture without a 1.5 pak0 mounts as.
inline PureKind keep_every_archive(std::vector<PakArchive>&, bool vanilla) {
    return vanilla ? PureKind::Vanilla : PureKind::Cod11;
}

inline Result<std::unique_ptr<FileSet>> mount_pk3_fixture(const std::filesystem::path& mod_dir,
                                                          const std::optional<std::filesystem::path>& extra_dir,
                                                          bool vanilla) {
    return mount_pk3(mod_dir, extra_dir, vanilla, keep_every_archive);
}

}  // namespace brov::fs::testing
