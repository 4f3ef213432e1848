/*
 * Turns the names a CoD4 server deals in (zones, maps, mods, languages) into paths of an install
 * on disk, and builds the lists of zones and archives with their sizes and checksums.
 * find_zone_dir_cod4 makes the Cod4Install that the path lookups take; the mod and user map are
 * filled in later and are read anew by each lookup. Zone names go through resolve_zone_path, which
 * checks the name and then tries the mod, stock and user-map places. The iwd functions work on
 * folders or on a file set already mounted.
 */
#include "cod4/install.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <zlib.h>

#include "base/text.h"
#include "fs/install.h"
#include "fs/pak_checksum.h"
#include "fs/safe_path.h"

namespace brov::cod4 {

namespace stdfs = std::filesystem;

namespace {

// The error_code form makes a missing or unreadable path count as false; the plain form can throw.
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
    // Empty or nothing but slashes: the mod held before is cleared, not kept.
    if (first == std::string::npos) {
        install.mod_name.reset();
        return;
    }
    // "\mods\mymod\" is "/mods/mymod/" by now, so first is 1, last is 10, and the 10 characters
    // kept are "mods/mymod". Doubled slashes inside stay; find_dir_nocase drops the empty parts
    // later.
    std::size_t last = name.find_last_not_of('/');
    install.mod_name = name.substr(first, last - first + 1);
}

std::string choose_zone_language(const stdfs::path& root) {
    constexpr std::string_view DEFAULT_LANGUAGE = "english";
    std::optional<stdfs::path> zone = fs::find_entry_ignoring_case(root, "zone", fs::EntryKind::Directory);
    if (!zone) return std::string(DEFAULT_LANGUAGE);
    // An english folder wins by being there; unlike the others it needs no common_mp.ff.
    if (fs::find_entry_ignoring_case(*zone, DEFAULT_LANGUAGE, fs::EntryKind::Directory)) {
        return std::string(DEFAULT_LANGUAGE);
    }
    std::vector<std::string> names = install_language_folders(*zone);
    if (names.empty()) return std::string(DEFAULT_LANGUAGE);
    // Directory listings come in no fixed order, so the smallest name is taken to give a
    // repeatable choice.
    return *std::min_element(names.begin(), names.end());
}

stdfs::path zone_dir_path(const Cod4Install& install, std::string_view language) {
    if (auto found = fs::find_entry_ignoring_case(install.zone_dir, language, fs::EntryKind::Directory)) {
        return *found;
    }
    if (auto chosen = fs::find_entry_ignoring_case(install.zone_dir, install.zone_language, fs::EntryKind::Directory)) {
        return *chosen;
    }
    // Neither folder is there; callers such as resolve_zone_file still need a path to return.
    return install.zone_dir / install.zone_language;
}

// Joins the name as it stands, so it must have passed join_checked_path first, as it has in
// resolve_zone_path and resolve_zone_file.
stdfs::path zone_file_path(const Cod4Install& install, std::string_view language, std::string_view name) {
    return zone_dir_path(install, language) / (std::string(name) + ".ff");
}

std::optional<stdfs::path> join_checked_path(const stdfs::path& base, std::string_view name) {
    // Separators are tested here so that "a/b" is refused as well: one component is wanted, not a
    // relative path.
    if (name.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
    return fs::join_safe_relative(base, name);
}

std::optional<ResolvedZone> resolve_zone_path(const Cod4Install& install, std::string_view language,
                                              std::string_view name) {
    if (!join_checked_path(stdfs::path(), name)) return std::nullopt;
    // "mod" is reserved for the mod's zone: without a mod.ff the answer is none, and the stock and
    // user-map folders are not tried.
    if (fs::equals_ignoring_ascii_case(name, "mod")) {
        std::optional<stdfs::path> mod_ff = find_mod_ff(install);
        if (!mod_ff) return std::nullopt;
        return ResolvedZone{std::move(*mod_ff), ZoneOrigin::Mod};
    }
    stdfs::path stock = zone_file_path(install, language, name);
    if (is_regular_file_at(stock)) return ResolvedZone{std::move(stock), ZoneOrigin::Stock};
    // Lets a load zone be found in its map's folder: "mp_x_load" looks in usermaps/mp_x. Without
    // "_load", find gives npos and the whole name is the base.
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
    // The bound takes in start == size, so the empty part after a trailing separator is visited
    // and dropped; after the last part start is size + 1 and the loop ends. "USERMAPS\mp_y"
    // becomes "USERMAPS/mp_y".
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
    // Just the name goes back, in the folder's spelling; callers join it to the folder again.
    return found->filename().string();
}

Result<stdfs::path> resolve_zone_file(const Cod4Install& install, std::string_view language, std::string_view name) {
    // resolve_zone_path answers none both for a refused name and for a missing zone. Testing the
    // name here keeps the two apart; otherwise a refused name would reach the join in
    // zone_file_path.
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
    // main/ is listed even when it is not there, so the list is never empty and the mount can
    // report the missing folder.
    std::vector<stdfs::path> dirs = {find_dir_nocase(install.game_dir, "main").value_or(install.game_dir / "main")};
    if (!install.mod_name) return dirs;
    // Later folders are searched first once mounted, so the mod goes last to override the user
    // map, and both override main/.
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

std::optional<stdfs::path> usermap_dir_cod4(const Cod4Install& install, std::string_view map) {
    // find_dir_nocase would accept a map name with folders in it, so the name is first checked to
    // be one component.
    if (!join_checked_path(stdfs::path(), map)) return std::nullopt;
    return find_dir_nocase(install.game_dir, "usermaps/" + std::string(map));
}

namespace {

std::string install_file_size_text(const stdfs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = stdfs::file_size(path, ec);
    // On failure file_size returns the largest uintmax_t, so ec decides, not the value.
    return ec ? std::string("0") : std::to_string(size);
}

bool install_starts_with_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && fs::equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// The base name of an iwd file name: up to its first ".iwd" (any case); none
// when there is no ".iwd" ending.
std::optional<std::string> install_iwd_base_name(std::string_view name) {
    constexpr std::string_view EXT = ".iwd";
    if (name.size() < EXT.size() || !fs::equals_ignoring_ascii_case(name.substr(name.size() - EXT.size()), EXT)) {
        return std::nullopt;
    }
    // The search runs on a lower-cased copy and the cut on the original, so the case is kept:
    // "IW_00.IWD" gives "IW_00", and "a.iwd.iwd" gives "a".
    const std::string lower = fs::ascii_lower(name);
    return std::string(name.substr(0, lower.find(EXT)));
}

Result<std::vector<std::string>> install_iwd_names(const stdfs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    stdfs::directory_iterator it(dir, ec);
    if (ec) return make_error("{}", ec.message()).context(dir.string());
    for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (!is_valid_utf8(name) || install_starts_with_nocase(name, "localized_")) continue;
        if (!install_iwd_base_name(name)) continue;
        names.push_back(std::move(name));
    }
    // Lower-casing puts "b" before "C", which plain byte order would turn round; names equal but
    // for case keep their listing order.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return fs::ascii_lower(a) < fs::ascii_lower(b); });
    return names;
}

}  // namespace

std::vector<ReferencedZoneCod4> referenced_ff_list_cod4(const Cod4Install& install, std::string_view language,
                                                        std::string_view map) {
    std::vector<ReferencedZoneCod4> list;
    for (std::string_view name : {std::string_view("code_post_gfx_mp"), std::string_view("common_mp"), map}) {
        std::optional<ResolvedZone> found = resolve_zone_path(install, language, name);
        if (!found) {
            list.push_back({std::string(name), "0"});
            continue;
        }
        if (found->origin != ZoneOrigin::UserMap) {
            list.push_back({std::string(name), install_file_size_text(found->path)});
            continue;
        }
        // The load zone counts only when it too lies in the user-map folder; a stock file of that
        // name is left out. Name and size then hold two parts in the same order, such as
        // "usermaps/mp_x usermaps/mp_x_load" with "17 19".
        std::optional<ResolvedZone> load = resolve_zone_path(install, language, std::string(name) + "_load");
        if (load && load->origin == ZoneOrigin::UserMap) {
            list.push_back({fmt::format("usermaps/{0} usermaps/{0}_load", name),
                            install_file_size_text(found->path) + " " + install_file_size_text(load->path)});
        } else {
            list.push_back({fmt::format("usermaps/{}", name), install_file_size_text(found->path)});
        }
    }
    if (install.mod_name) {
        if (std::optional<stdfs::path> mod_ff = find_mod_ff(install)) {
            list.push_back({*install.mod_name + "/mod", install_file_size_text(*mod_ff)});
        }
    }
    return list;
}

std::uint32_t iwd_checksum_cod4(std::span<const std::uint32_t> crcs, std::uint32_t feed) {
    uLong crc = feed;
    for (std::uint32_t value : crcs) {
        // Shifting takes the low byte first on any host: 0x12345678 feeds 78 56 34 12. Feeding
        // four bytes at a time equals one crc32 over them all, and an empty list gives back
        // `feed`.
        const Bytef bytes[4] = {static_cast<Bytef>(value), static_cast<Bytef>(value >> 8),
                                static_cast<Bytef>(value >> 16), static_cast<Bytef>(value >> 24)};
        crc = crc32(crc, bytes, 4);
    }
    return static_cast<std::uint32_t>(crc);
}

Result<IwdListsCod4> iwd_lists_cod4(std::span<const stdfs::path> dirs, std::uint32_t feed) {
    IwdListsCod4 lists;
    for (auto dir = dirs.rbegin(); dir != dirs.rend(); ++dir) {
        for (const std::string& name : BROV_TRY(install_iwd_names(*dir))) {
            const stdfs::path path = *dir / name;
            const std::vector<std::uint32_t> crcs = BROV_TRY_CONTEXT(fs::read_archive_crcs(path), path.string());
            lists.checksums.push_back(iwd_checksum_cod4(crcs));
            // The dereference holds because install_iwd_names keeps only names that have a base
            // name. Each pass adds one entry to all three lists, which keeps them in step.
            lists.names.push_back(*install_iwd_base_name(name));
            lists.feed_checksums.push_back(iwd_checksum_cod4(crcs, feed));
        }
    }
    return lists;
}

std::vector<ReferencedIwdCod4> referenced_iwds_cod4(const fs::FileSet& files, std::string_view mod_name,
                                                    const std::optional<stdfs::path>& usermap_dir,
                                                    std::string_view map) {
    std::vector<ReferencedIwdCod4> list;
    const std::size_t count = std::min(files.referenced.size(), files.archives.size());
    for (std::size_t i = count; i-- > 0;) {
        const fs::PakArchive& archive = files.archives[i];
        if (files.referenced[i].load(std::memory_order_relaxed) == 0 || archive.localized) continue;
        // The folder decides the prefix. Paths are compared as normalised text, without asking the
        // disk, so usermap_dir must be spelt as it was when mounted; usermap_dir_cod4 and
        // file_search_dirs_cod4 both give the spelling found on disk. What matches neither test is
        // put down to the mod.
        std::string prefix;
        if (fs::equals_ignoring_ascii_case(archive.dir_name, "main")) {
            prefix = "main";
        } else if (usermap_dir && archive.path.parent_path().lexically_normal() == usermap_dir->lexically_normal()) {
            prefix = "usermaps/" + std::string(map);
        } else {
            prefix = std::string(mod_name);
        }
        list.push_back({prefix + "/" + fs::ascii_lower(archive.base_name), iwd_checksum_cod4(archive.crcs)});
    }
    // The walk ran from the last archive down; this restores mounting order.
    std::reverse(list.begin(), list.end());
    return list;
}

}  // namespace brov::cod4
