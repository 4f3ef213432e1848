#include "cod4/install.h"

#include <algorithm>
#include <system_error>

#include "base/text.h"
#include "fs/install.h"
#include "fs/safe_path.h"

namespace brov::cod4 {

namespace stdfs = std::filesystem;

namespace {

bool is_regular_file_at(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::is_regular_file(path, ec);
}

bool is_directory_at(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::is_directory(path, ec);
}

// The names of the folders of `zone` that hold a regular common_mp.ff, in
// listing order; none when `zone` cannot be listed.
std::vector<std::string> install_language_folders(const stdfs::path& zone) {
    std::vector<std::string> names;
    std::error_code ec;
    stdfs::directory_iterator it(zone, ec);
    if (ec) return names;
    for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        if (!is_regular_file_at(it->path() / "common_mp.ff")) continue;
        names.push_back(utf8_lossy(it->path().filename().native()));
    }
    return names;
}

}  // namespace

std::optional<Cod4Install> find_zone_dir_cod4(const stdfs::path& game_dir) {
    std::optional<stdfs::path> zone = fs::find_entry_ignoring_case(game_dir, "zone", fs::EntryKind::Directory);
    if (!zone) return std::nullopt;
    Cod4Install install{game_dir, *zone, std::nullopt};
    install.zone_language = choose_zone_language(game_dir);
    return install;
}

void fs_game_mod_name(std::string_view fs_game, Cod4Install& install) {
    std::string name(fs_game);
    std::replace(name.begin(), name.end(), '\\', '/');
    std::size_t first = name.find_first_not_of('/');
    if (first == std::string::npos) {
        install.mod_name.reset();
        return;
    }
    std::size_t last = name.find_last_not_of('/');
    install.mod_name = name.substr(first, last - first + 1);
}

std::string choose_zone_language(const stdfs::path& root) {
    constexpr std::string_view DEFAULT_LANGUAGE = "english";
    std::optional<stdfs::path> zone = fs::find_entry_ignoring_case(root, "zone", fs::EntryKind::Directory);
    if (!zone) return std::string(DEFAULT_LANGUAGE);
    if (fs::find_entry_ignoring_case(*zone, DEFAULT_LANGUAGE, fs::EntryKind::Directory)) {
        return std::string(DEFAULT_LANGUAGE);
    }
    std::vector<std::string> names = install_language_folders(*zone);
    if (names.empty()) return std::string(DEFAULT_LANGUAGE);
    return *std::min_element(names.begin(), names.end());
}

stdfs::path zone_dir_path(const Cod4Install& install, std::string_view language) {
    if (auto found = fs::find_entry_ignoring_case(install.zone_dir, language, fs::EntryKind::Directory)) {
        return *found;
    }
    if (auto chosen = fs::find_entry_ignoring_case(install.zone_dir, install.zone_language, fs::EntryKind::Directory)) {
        return *chosen;
    }
    return install.zone_dir / install.zone_language;
}

stdfs::path zone_file_path(const Cod4Install& install, std::string_view language, std::string_view name) {
    return zone_dir_path(install, language) / (std::string(name) + ".ff");
}

std::optional<stdfs::path> join_checked_path(const stdfs::path& base, std::string_view name) {
    if (name.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
    return fs::join_safe_relative(base, name);
}

std::optional<ResolvedZone> resolve_zone_path(const Cod4Install& install, std::string_view language,
                                              std::string_view name) {
    if (!join_checked_path(stdfs::path(), name)) return std::nullopt;
    if (fs::equals_ignoring_ascii_case(name, "mod")) {
        std::optional<stdfs::path> mod_ff = find_mod_ff(install);
        if (!mod_ff) return std::nullopt;
        return ResolvedZone{std::move(*mod_ff), ZoneOrigin::Mod};
    }
    stdfs::path stock = zone_file_path(install, language, name);
    if (is_regular_file_at(stock)) return ResolvedZone{std::move(stock), ZoneOrigin::Stock};
    const std::string_view base = name.substr(0, name.find("_load"));
    std::optional<stdfs::path> folder = find_dir_nocase(install.game_dir, "usermaps/" + std::string(base));
    if (!folder) return std::nullopt;
    std::optional<std::string> file = find_file_nocase(*folder, std::string(name) + ".ff");
    if (!file) return std::nullopt;
    return ResolvedZone{*folder / *file, ZoneOrigin::UserMap};
}

std::optional<stdfs::path> find_dir_nocase(const stdfs::path& base, std::string_view relative) {
    // Joined with "/" for the lookup, which would pass over a "." in silence.
    std::string joined;
    for (std::size_t start = 0; start <= relative.size();) {
        std::size_t end = relative.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = relative.size();
        const std::string_view part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        if (part == "." || part == "..") return std::nullopt;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    std::optional<stdfs::path> found = fs::resolve_ignoring_case(base, joined, fs::EntryKind::Directory);
    if (!found || !is_directory_at(*found)) return std::nullopt;
    return found;
}

std::optional<std::string> find_file_nocase(const stdfs::path& folder, std::string_view name) {
    std::optional<stdfs::path> found = fs::find_entry_ignoring_case(folder, name);
    if (!found) return std::nullopt;
    return found->filename().string();
}

Result<stdfs::path> resolve_zone_file(const Cod4Install& install, std::string_view language, std::string_view name) {
    if (!join_checked_path(stdfs::path(), name)) return make_error("zone name {} refused", name);
    if (std::optional<ResolvedZone> found = resolve_zone_path(install, language, name)) return std::move(found->path);
    return zone_file_path(install, language, name);
}

std::optional<stdfs::path> find_mod_ff(const Cod4Install& install) {
    if (!install.mod_name) return std::nullopt;
    std::optional<stdfs::path> folder = find_dir_nocase(install.game_dir, *install.mod_name);
    if (!folder) return std::nullopt;
    std::optional<std::string> file = find_file_nocase(*folder, "mod.ff");
    if (!file) return std::nullopt;
    return *folder / *file;
}

std::vector<stdfs::path> file_search_dirs_cod4(const Cod4Install& install) {
    std::vector<stdfs::path> dirs = {find_dir_nocase(install.game_dir, "main").value_or(install.game_dir / "main")};
    if (!install.mod_name) return dirs;
    if (install.user_map) {
        if (auto user = find_dir_nocase(install.game_dir, "usermaps/" + *install.user_map)) dirs.push_back(*user);
    }
    if (auto mod = find_dir_nocase(install.game_dir, *install.mod_name)) dirs.push_back(*mod);
    return dirs;
}

Result<std::unique_ptr<fs::FileSet>> open_iwd_archives_cod4(const stdfs::path& first,
                                                            std::span<const stdfs::path> others) {
    return fs::mount_search_dirs(first, others);
}

}  // namespace brov::cod4
