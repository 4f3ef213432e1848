/*
 * Locates the install and the navigation cache and words the diagnostics about them. Directory
 * lookups use the error_code forms of the filesystem calls, so a missing or unreadable directory
 * becomes none, a warning or an Error instead of an exception. game_dir_default and
 * game_dir_source test COD_DIR in the same way and must stay in step, or a message built with the
 * label would name the wrong origin. map_load_context adds uo_map_hint's text to a load failure.
 */
#include "server/directories.h"

#include <fmt/format.h>

#include <cstdlib>

#include "fs/install.h"

namespace brov::server {
namespace stdfs = std::filesystem;

std::optional<stdfs::path> current_exe_path() {
    std::error_code ec;
    stdfs::path p = stdfs::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

stdfs::path game_dir_default() {
    if (const char* cod_dir = std::getenv("COD_DIR")) return stdfs::path(cod_dir);
    if (auto exe = current_exe_path()) {
        // A root path is its own parent and a bare name has none; both fall through to ".".
        if (exe->has_parent_path() && exe->parent_path() != *exe) return exe->parent_path();
    }
    return stdfs::path(".");
}

std::string_view game_dir_source(bool game_dir_given) {
    if (game_dir_given) return "--game-dir";
    if (std::getenv("COD_DIR")) return "COD_DIR";
    return "the executable's directory";
}

Status check_install_dir(const stdfs::path& game_dir, GameKind game, std::string_view mod_dir, std::string_view source) {
    std::string_view data_dir = game == GameKind::Cod4 ? std::string_view("zone") : mod_dir;
    // A fixed-case name may stand in any case on disk; the mod directory is
    // matched the same way so "main" finds "Main".
    bool found = !data_dir.empty() && data_dir.find('/') == std::string_view::npos &&
                 fs::find_entry_ignoring_case(game_dir, data_dir, fs::EntryKind::Directory).has_value();
    // A name with a slash, such as "mods/x", is not a single directory entry and skips the search
    // above; it is tried here as a path in its exact case.
    if (!found) {
        std::error_code ec;
        found = stdfs::is_directory(game_dir / stdfs::path(std::string(data_dir)), ec);
    }
    if (found) return ok();
    return make_error("no {}/ in {} ({}): {}", data_dir, game_dir.string(), source,
                      "pass --game-dir <install> or set COD_DIR to the folder that holds main/ (zone/ for CoD4)");
}

std::optional<stdfs::path> nav_cache_dir_for(const std::optional<stdfs::path>& given, const std::optional<stdfs::path>& exe_path,
                                          const stdfs::path& game_dir) {
    if (given) return given;
    if (!exe_path) return std::nullopt;
    std::error_code ec;
    // Symbolic links are resolved on both sides before comparing, so an executable reached through
    // a link is judged by where it really lies.
    stdfs::path exe = stdfs::canonical(*exe_path, ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    stdfs::path exe_dir = exe.parent_path();
    if (exe_dir == exe) return std::nullopt;
    stdfs::path game = stdfs::canonical(game_dir, ec);
    if (ec) return std::nullopt;
    // Component by component: /a/bc does not lie inside /a/b.
    auto g = game.begin(), e = exe_dir.begin();
    for (; g != game.end() && e != exe_dir.end(); ++g, ++e) {
        if (*g != *e) break;
    }
    // Reaching the end of game means its components are a prefix of exe_dir, which also covers an
    // executable directly in the game directory. For /x/game and /x/gamebin the loop stops at the
    // last component, so the cache goes to /x/gamebin/navcache.
    if (g == game.end()) return std::nullopt;
    return exe_dir / "navcache";
}

std::optional<std::string> uo_map_hint(const stdfs::path& game_dir, std::string_view mod_dir) {
    std::error_code ec;
    // When no entry matches, the plain path is opened instead, fails to iterate and gives none.
    stdfs::path uo = fs::find_entry_ignoring_case(game_dir, "uo", fs::EntryKind::Directory).value_or(game_dir / "uo");
    stdfs::directory_iterator it(uo, ec);
    if (ec) return std::nullopt;
    bool found = false;
    for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = fs::ascii_lower(utf8_lossy(it->path().filename().native()));
        // The lower-cased start of the name decides, with no look at the extension: PAKUO00.PK3
        // counts, while "paku" is too short.
        if (name.size() > 4 && name.compare(0, 5, "pakuo") == 0) {
            found = true;
            break;
        }
    }
    if (found && mod_dir == "main") return std::string("United Offensive maps need --mod-dir uo");
    return std::nullopt;
}

Error map_load_context(Error error, const stdfs::path& game_dir, std::string_view mod_dir) {
    std::string data_dir = (game_dir / stdfs::path(std::string(mod_dir))).string();
    if (auto hint = uo_map_hint(game_dir, mod_dir)) {
        return std::move(error).context(fmt::format("loading the map from {} ({})", data_dir, *hint));
    }
    return std::move(error).context(fmt::format("loading the map from {}", data_dir));
}

std::string cod1_pak0_warning_text(std::uint32_t checksum) {
    // The checksum is printed as a signed number: 0x80000000 reads -2147483648.
    return fmt::format(
        "main/pak0.pk3's checksum {} is neither 1.1's nor 1.5's: brov supports CoD 1.1 and 1.5 and runs this "
        "install as 1.1",
        static_cast<std::int32_t>(checksum));
}

std::optional<std::string> cod2_install_warning(const stdfs::path& game_dir, bool examine) {
    if (!examine) return std::nullopt;
    std::error_code ec;
    stdfs::path main = fs::find_entry_ignoring_case(game_dir, "main", fs::EntryKind::Directory).value_or(game_dir / "main");
    stdfs::directory_iterator it(main, ec);
    // A main directory that cannot be opened skips the scan and gets the warning too, as no
    // archive was seen.
    if (!ec) {
        for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            if (fs::equals_ignoring_ascii_case(it->path().filename().native(), "iw_15.iwd")) return std::nullopt;
        }
    }
    return fmt::format("{} has no main/iw_15.iwd, which a CoD2 1.3 install holds: brov supports CoD2 1.3 only",
                       game_dir.string());
}

}  // namespace brov::server
