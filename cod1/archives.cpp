/*
 * Works out which release a set of pk3 archives belongs to and applies that release's rules to it.
 * The mount takes `cod1_pk3_rules` as a callback, which gets the scanned archives, picks the
 * protocol from them and, in vanilla mode, removes those whose names are not stock. The stock test
 * looks at folded names alone, not at contents. Once a file set is mounted, the checksum pass
 * reads it without changing it.
 */
#include "cod1/archives.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "fs/pak_checksum.h"

namespace brov::cod1 {

namespace {

// The mount's log lines keep the file set's target.
constexpr std::string_view ARCHIVES_LOG_TARGET = "brov_common::pk3";

}  // namespace

// A UO archive settles the answer at once, while a 1.5 match is only remembered, because a later
// archive may still be UO's: main/pak0 with the 1.5 checksum followed by uo/pakuo00 gives UO. An
// empty span gives 1.1.
const Cod1Protocol& cod1_protocol_of_archives(std::span<const fs::PakArchive> archives) {
    bool cod15 = false;
    for (const fs::PakArchive& a : archives) {
        if (a.dir_name == "uo" && a.base_name.size() > 4 && a.base_name.starts_with("pakuo"))
            return cod1_protocol_uo();
        if (a.dir_name == "main" && a.base_name == "pak0" && a.checksum == 0x3E792763u) cod15 = true;
    }
    return cod15 ? cod1_protocol_1_5() : cod1_protocol_1_1();
}

bool find_pak_name(std::string_view name, const Cod1Protocol& protocol) {
    std::string lower = fold_name(name);
    std::replace(lower.begin(), lower.end(), '\\', '/');
    std::string_view rest;
    bool found = false;
    for (std::string_view dir : protocol.data_dirs) {
        // The strict size test keeps lower[dir.size()] in range: "main" has no fifth character to
        // look at and is refused, while "main/" passes with an empty rest.
        if (lower.size() > dir.size() && lower.compare(0, dir.size(), dir) == 0 && lower[dir.size()] == '/') {
            rest = std::string_view(lower).substr(dir.size() + 1);
            found = true;
            break;
        }
    }
    if (!found) return false;
    if (rest == "mp_bin") return true;
    for (std::string_view prefix : protocol.pak_prefixes) {
        for (std::string_view suffix : protocol.pak_suffixes) {
            std::string stock = std::string(prefix) + std::string(suffix);
            if (rest == stock) return true;
            // Any text may stand between "localized_" and the stock name: "localized_english_pak1"
            // leaves "english_pak1", which contains "_pak1".
            if (rest.size() > 10 && rest.starts_with("localized_") &&
                rest.substr(10).find("_" + stock) != std::string_view::npos)
                return true;
        }
    }
    return false;
}

bool is_stock_archive_cod1(const fs::PakArchive& archive, const Cod1Protocol& protocol) {
    std::string name = archive.dir_name + "/" + archive.base_name;
    if (find_pak_name(name, protocol)) return true;
    return protocol.number == 22 && equal_folded(name, "uo/uomappack00");
}

void drop_non_stock_archives(std::vector<fs::PakArchive>& archives, const Cod1Protocol& protocol) {
    std::vector<fs::PakArchive> kept;
    kept.reserve(archives.size());
    for (fs::PakArchive& a : archives) {
        if (is_stock_archive_cod1(a, protocol)) {
            kept.push_back(std::move(a));
        } else {
            // Only a kept archive is moved from, so the path logged here is still intact.
            log::info(ARCHIVES_LOG_TARGET, "vanilla: skipping {}", a.path.string());
        }
    }
    archives = std::move(kept);
}

PureKind cod1_pk3_rules(std::vector<fs::PakArchive>& scanned, bool vanilla) {
    const Cod1Protocol& protocol = cod1_protocol_of_archives(scanned);
    if (vanilla) {
        drop_non_stock_archives(scanned, protocol);
        return PureKind::Vanilla;
    }
    // Number 1 is release 1.1; 1.5 (6) and UO (22) both take the other branch.
    return protocol.number == 1 ? PureKind::Cod11 : PureKind::Cod15;
}

Result<std::unique_ptr<fs::FileSet>> mount_cod1(const std::filesystem::path& mod_dir,
                                                const std::optional<std::filesystem::path>& extra_dir, bool vanilla) {
    return fs::mount_pk3(mod_dir, extra_dir, vanilla, cod1_pk3_rules);
}

fs::PureCheckCod1 pure_checksums_cod1(const fs::FileSet& files, std::int32_t feed, const Cod1Protocol& protocol) {
    // The conversion wraps modulo 2^32, so feed -5 gives key 0xFFFFFFFB.
    const std::uint32_t key = static_cast<std::uint32_t>(feed);
    fs::PureCheckCod1 check;
    check.feed = feed;
    for (auto it = files.archives.rbegin(); it != files.archives.rend(); ++it) {
        if (it->localized) continue;
        check.server_sums.push_back(static_cast<std::int32_t>(fs::pak_pure_checksum(*it, key)));
    }
    // A null result means no archive serves the module, and the found flag then stays 0.
    if (const fs::PakArchive* cgame = fs::archive_of_path(files, protocol.cgame_module)) {
        check.first_found = 1;
        check.first_sum = static_cast<std::int32_t>(fs::pak_pure_checksum(*cgame, key));
    }
    if (const fs::PakArchive* ui = fs::archive_of_path(files, protocol.ui_module)) {
        check.second_found = 1;
        check.second_sum = static_cast<std::int32_t>(fs::pak_pure_checksum(*ui, key));
    }
    return check;
}

}  // namespace brov::cod1
