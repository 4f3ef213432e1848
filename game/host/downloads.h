#pragma once
// The file lookups the download code and the loads are handed: the CoD1
// archive a client asks for by its display name, the CoD2 iwd a client asks
// for by its path under the install's roots, and the distinct names a load
// recorded in its access log.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cod1/protocol.h"
#include "engine/downloads.h"
#include "fs/asset_source.h"
#include "fs/file_set.h"
#include "fs/read.h"

namespace brov::game::host {

// A CoD1 download source, built and kept with one client's download state.
// The game's own stock archives are never handed out, whatever the switch
// says: they are answered like a disabled download, so that a client cannot
// fetch the retail data through the server; mod archives are served.
struct ArchiveByNameLookup {
    std::shared_ptr<fs::FileSet> files;  // none: nothing is found
    bool allow = false;                  // reading from the file set is allowed
    engine::Cod1DownloadRefusal refusal{engine::Cod1DownloadRefusal::Kind::Disabled, false};
    const brov::cod1::Cod1Protocol* protocol = nullptr;  // the running release; none counts nothing as stock

    engine::Cod1DownloadResult operator()(std::string_view name) const;
};

// The archive named `name` ("main/mymod" or "main/mymod.pk3"; only the
// lower-case suffix is dropped, and only from a name longer than three
// bytes): the last mounted archive whose "{dir}/{base}" equals it with ASCII
// case ignored, opened through the download opener. The captured refusal
// while the switch is off or for a stock archive; `NotFound` without a file
// set, without a match, or for an empty or unopenable file.
engine::Cod1DownloadResult find_pak_by_name(const ArchiveByNameLookup& lookup, std::string_view name);

// A CoD2 download source, built for one download step; it borrows the two
// root directories ("fs_homepath", "fs_basepath") and the servable names.
struct IwdFileLookup {
    std::string_view home;
    std::string_view base;
    std::span<const std::string> servable;

    std::optional<fs::DiskFile> operator()(std::string_view path) const;
};

// `engine::find_download_file_cod2` over the lookup's roots.
std::optional<fs::DiskFile> download_file_lookup(const IwdFileLookup& lookup, std::string_view path);

// The distinct names of `log` in first-seen order (exact bytes).
std::vector<std::string> distinct_recorded_names(const fs::AccessLog& log);

}  // namespace brov::game::host
