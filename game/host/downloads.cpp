/*
 * Answers download requests by turning a client's text into an opened file or a refusal, and lists
 * the distinct names of an access log. Both call operators only forward to the free functions, so
 * either way in gives the same answer.
 */
#include "game/host/downloads.h"

#include <string>
#include <unordered_set>

#include "cod1/archives.h"

namespace brov::game::host {

engine::Cod1DownloadResult ArchiveByNameLookup::operator()(std::string_view name) const {
    return find_pak_by_name(*this, name);
}

engine::Cod1DownloadResult find_pak_by_name(const ArchiveByNameLookup& lookup, std::string_view name) {
    constexpr std::string_view SUFFIX = ".pk3";
    // The name ".pk3" alone is four bytes, so it passes the length test and becomes empty.
    if (name.size() > 3 && name.ends_with(SUFFIX)) name.remove_suffix(SUFFIX.size());
    // Asked before the search, so while the switch is off a missing name gets the same refusal as
    // a mounted one.
    if (!lookup.allow) return lookup.refusal;
    if (!lookup.files) return engine::Cod1DownloadRefusal{};
    const fs::PakArchive* archive = engine::archive_by_display_name(name, lookup.files->archives);
    if (!archive) return engine::Cod1DownloadRefusal{};
    if (lookup.protocol && brov::cod1::is_stock_archive_cod1(*archive, *lookup.protocol)) return lookup.refusal;
    // The file is opened anew on each request, so one removed or emptied since the mount is
    // noticed here.
    std::optional<fs::DiskFile> file = fs::open_download_file(archive->path.parent_path(), archive->path.filename());
    if (!file || file->size == 0) return engine::Cod1DownloadRefusal{};
    return std::move(*file);
}

std::optional<fs::DiskFile> IwdFileLookup::operator()(std::string_view path) const {
    return download_file_lookup(*this, path);
}

std::optional<fs::DiskFile> download_file_lookup(const IwdFileLookup& lookup, std::string_view path) {
    return engine::find_download_file_cod2(path, lookup.home, lookup.base, lookup.servable);
}

std::vector<std::string> distinct_recorded_names(const fs::AccessLog& log) {
    std::vector<std::string> names;
    // The views point into `recorded`, which stays unchanged during the loop; views into `names`
    // could dangle when it grows.
    std::unordered_set<std::string_view> seen;
    std::vector<std::string> recorded = log.paths();
    for (const std::string& name : recorded) {
        if (seen.insert(name).second) names.push_back(name);
    }
    return names;
}

}  // namespace brov::game::host
