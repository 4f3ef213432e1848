#pragma once
// The CoD1 family's reading of an install's pk3 archives: which release the
// archives are, which archive names are stock, and the mount that applies
// those rules to the file set.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cod1/protocol.h"
#include "fs/file_set.h"

namespace brov::cod1 {

// UO when some archive of "uo" has a base name "pakuo..." longer than 4
// bytes; else 1.5 when main/pak0 has the pak checksum 0x3E792763; else 1.1.
// Names compare exactly.
const Cod1Protocol& cod1_protocol_of_archives(std::span<const fs::PakArchive> archives);
// Whether "dir/base" is one of the protocol's stock archive names.
bool find_pak_name(std::string_view name, const Cod1Protocol& protocol);
// `find_pak_name`, and for UO also "uo/uomappack00" (ASCII case ignored).
bool is_stock_archive_cod1(const fs::PakArchive& archive, const Cod1Protocol& protocol);
// Keeps the stock archives in order, logging "vanilla: skipping {}" for each other.
void drop_non_stock_archives(std::vector<fs::PakArchive>& archives, const Cod1Protocol& protocol);

// The file set's rules for CoD1 and UO: vanilla mode keeps the stock
// archives of the release the archives are; otherwise 1.1 has its own
// purity rules and 1.5 and UO share theirs.
PureKind cod1_pk3_rules(std::vector<fs::PakArchive>& scanned, bool vanilla);

// `fs::mount_pk3` under `cod1_pk3_rules`.
Result<std::unique_ptr<fs::FileSet>> mount_cod1(const std::filesystem::path& mod_dir,
                                                const std::optional<std::filesystem::path>& extra_dir, bool vanilla);

// What a CoD1 level judges its clients' "cp" reports against: the pure
// checksum under `feed` of every archive that is not localized, from the
// last archive of the file set to the first, and the archives that serve the
// protocol's client-game and user-interface modules, with their checksums
// (each counted only when an archive serves it; a localized one counts too).
fs::PureCheckCod1 pure_checksums_cod1(const fs::FileSet& files, std::int32_t feed, const Cod1Protocol& protocol);

}  // namespace brov::cod1
