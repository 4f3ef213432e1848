/*
 * Mounts game directories as one file set and answers which archive entry or loose file serves a
 * game path. Mounting indexes the archives' entries under folded keys, with later archives
 * overwriting earlier ones, and then builds the loose file index over the same directory list.
 * `pk3_resolve` weighs the two indexes by directory position, and the map checks build on it,
 * while the listings walk the indexes and archives themselves. Lookups expect keys made by
 * `normalize_game_path`. The overlay is not part of `pk3_resolve`; functions that care about it
 * look there themselves.
 */
#include "fs/file_set.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <set>
#include <system_error>
#include <unordered_set>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/utf8_append.h"
#include "fs/install.h"
#include "fs/iwi/wavelet.h"

namespace brov::fs {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view FILE_SET_LOG_TARGET = "brov_common::pk3";

// The error code overload makes a path that cannot be examined count as absent instead of
// throwing.
bool dir_exists(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::is_directory(path, ec);
}

// The directory itself, else the entry of its parent spelt the same ignoring
// ASCII case (installs are copied from Windows: "Main", "UO").
std::optional<stdfs::path> find_dir(const stdfs::path& path) {
    if (dir_exists(path)) return path;
    // A trailing slash leaves an empty filename: "game/Main/" becomes "game/Main" here. A bare
    // root still has none after that and is given up.
    stdfs::path trimmed = path.filename().empty() ? path.parent_path() : path;
    if (trimmed.filename().empty()) return std::nullopt;
    stdfs::path parent = trimmed.has_parent_path() ? trimmed.parent_path() : stdfs::path(".");
    auto found = find_entry_ignoring_case(parent, trimmed.filename().string(), EntryKind::Directory);
    // A bare name was searched for in "."; returning the filename keeps it bare, so "main" can
    // become "Main" but not "./Main".
    if (found && !trimmed.has_parent_path()) return found->filename();
    return found;
}

// The C.UTF-8 locale carries the Unicode case mappings; without it only
// ASCII folds.
locale_t unicode_locale() {
    // Created once, on first use, and kept for the life of the process. Null when the system lacks
    // the locale, which both callers check for.
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

bool is_letter(char32_t c) {
    locale_t loc = unicode_locale();
    return loc ? iswalpha_l(static_cast<wint_t>(c), loc) != 0
               : ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

char32_t lower_code_point(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
    locale_t loc = unicode_locale();
    return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}

std::string replace_all(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

bool ends_with_folded(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && equal_folded(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace

// ---------------------------------------------------------------------------
// Keys.

std::string game_text_lower(std::string_view text) {
    // Pure ASCII, the usual case for game paths, skips decoding altogether.
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return fold_name(text);
    // Decode once so the final-sigma rule can look at the neighbours.
    struct Unit {
        char32_t c;
        std::string_view raw;
        bool valid;
    };
    std::vector<Unit> units;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        char32_t c = next_code_point(text, pos);
        std::string_view raw = text.substr(start, pos - start);
        // The replacement character can stand for undecodable bytes or be really present in the
        // text; its own three-byte encoding tells the two apart.
        bool valid = c != REPLACEMENT_CHARACTER || raw == "\xEF\xBF\xBD";
        units.push_back({c, raw, valid});
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        // Undecodable bytes are copied as they are, so two names that differ just in such bytes
        // keep different keys.
        if (!u.valid) {
            out.append(u.raw);
        } else if (u.c == 0x130) {
            out += "i\xCC\x87";  // capital I with dot above lower-cases to two code points
        } else if (u.c == 0x3A3) {
            // Capital sigma lower-cases to the final form at the end of a word and to the normal
            // form elsewhere. Just the direct neighbours count: after a letter and before a slash
            // it is final, while standing alone or at the start of a word it is normal.
            bool after_letter = i > 0 && units[i - 1].valid && is_letter(units[i - 1].c);
            bool before_letter = i + 1 < units.size() && units[i + 1].valid && is_letter(units[i + 1].c);
            append_utf8(out, after_letter && !before_letter ? char32_t{0x3C2} : char32_t{0x3C3});
        } else {
            append_utf8(out, lower_code_point(u.c));
        }
    }
    return out;
}

// Turns a path as written by a caller or an archive into an index key: "\Maps\MP\A.gsc" gives
// "maps/mp/a.gsc". Leading slashes of both kinds go, but doubled ones further in stay, so
// "maps//a" and "maps/a" are different keys. A path of slashes alone gives the empty key.
std::string normalize_game_path(std::string_view path) {
    std::size_t start = path.find_first_not_of("/\\");
    if (start == std::string_view::npos) return {};
    return replace_all(game_text_lower(path.substr(start)), '\\', '/');
}

// True for a drive prefix such as "c:" and for a component that is exactly "..", split at both
// kinds of slash. "a/../b" matches, "a..b" does not.
bool is_unsafe_game_path(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
        return true;
    std::size_t start = 0;
    // The last component ends at the text's end, which moves `start` one past the size and stops
    // the loop; "maps/.." is therefore still caught.
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The pure filter.

bool loose_read_taints(const LooseIndex& index, std::string_view key) {
    // The exempt files depend on the rules in force. Cod11 compares suffixes and taints keys under
    // four characters outright; Cod15 compares the whole extension and has a shorter list, so a
    // ".game" file taints there but not under Cod11. The remaining kinds do not taint.
    switch (index.pure_kind) {
        case PureKind::Cod11: {
            if (key.size() < 4) return true;
            for (std::string_view ok : {".cfg", ".menu", ".game", ".dm_protocol_version", ".dat"})
                if (key.ends_with(ok)) return false;
            return true;
        }
        case PureKind::Cod15: {
            std::string_view ext = game_path_extension(key);
            return !(ext == "cfg" || ext == "dat" || ext == "menu");
        }
        case PureKind::Vanilla:
        case PureKind::Cod2:
        case PureKind::Cod4: return false;
    }
    return false;
}

// Decides by key alone whether a read counts as a reference to its archive. The listed suffixes
// and any path containing "levelshots" do not count; `xmodelsurfs/` files count until the switch
// in the set is turned on. Keys under four characters count before any suffix is tried.
bool references_archive(const FileSet& fs, std::string_view key) {
    if (key.size() < 4) return true;
    for (std::string_view suffix : {".shader", ".txt", ".cfg", ".config", ".bot", ".arena", ".menu"})
        if (key.ends_with(suffix)) return false;
    if (key.find("levelshots") != std::string_view::npos) return false;
    if (key.starts_with("xmodelsurfs/") && fs.xmodelsurfs_unreferenced.load(std::memory_order_relaxed)) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Mounting.

std::vector<stdfs::path> cod1_search_dirs(const stdfs::path& mod_dir) {
    stdfs::path name = mod_dir.filename();
    if (name.empty()) name = mod_dir.parent_path().filename();
    stdfs::path trimmed = mod_dir.filename().empty() ? mod_dir.parent_path() : mod_dir;
    std::string final_name = name.string();
    // A directory other than main gets its sibling main in front: "game/uo" gives "game/main",
    // then "game/uo". The order matters, since `pk3_resolve` prefers the higher directory index
    // between an archive and a loose file.
    if (!(final_name.size() == 4 && equal_folded(final_name, "main")) && trimmed.has_parent_path()) {
        if (auto main = find_entry_ignoring_case(trimmed.parent_path(), "main", EntryKind::Directory))
            return {*main, mod_dir};
    }
    return {mod_dir};
}

Result<std::unique_ptr<FileSet>> mount_pk3(const stdfs::path& mod_dir, const std::optional<stdfs::path>& extra_dir,
                                           bool vanilla, Pk3Rules rules) {
    std::optional<stdfs::path> mod = find_dir(mod_dir);
    if (!mod) return make_error("cannot read mod dir {}: {}", mod_dir.string(), MOUNT_DIR_HINT);
    std::vector<stdfs::path> dirs = cod1_search_dirs(*mod);
    // Unlike the mod directory, an extra directory that does not exist is dropped without an
    // error.
    std::optional<stdfs::path> extra = extra_dir ? find_dir(*extra_dir) : std::nullopt;
    if (extra) {
        if (vanilla) {
            log::info(FILE_SET_LOG_TARGET, "vanilla: not searching {}", extra->string());
        } else {
            // Added last, which gives it the highest directory index.
            dirs.push_back(*extra);
        }
    }
    return mount_archives(dirs, vanilla, false, rules);
}

Result<std::unique_ptr<FileSet>> mount_game_dir(const stdfs::path& main_dir, const std::optional<stdfs::path>& mod_dir) {
    if (!mod_dir) return mount_search_dirs(main_dir, {});
    // Views the optional's own value as a list of one; the span is used just for the length of
    // this call.
    return mount_search_dirs(main_dir, std::span<const stdfs::path>(&*mod_dir, 1));
}

Result<std::unique_ptr<FileSet>> mount_search_dirs(const stdfs::path& main_dir, std::span<const stdfs::path> others) {
    std::optional<stdfs::path> main = find_dir(main_dir);
    if (!main) return make_error("cannot read game dir {}: {}", main_dir.string(), MOUNT_DIR_HINT);
    stdfs::path trimmed = main->filename().empty() ? main->parent_path() : *main;
    // The game root is the parent of main. The result is discarded, so the mount goes on whatever
    // this lookup returns.
    if (trimmed.has_parent_path()) (void)find_wavelet_tables(trimmed.parent_path());
    std::vector<stdfs::path> dirs = {*main};
    for (const stdfs::path& other : others) {
        if (std::optional<stdfs::path> found = find_dir(other)) dirs.push_back(std::move(*found));
    }
    return mount_archives(dirs, false, true);
}

Result<std::unique_ptr<FileSet>> mount_archives(std::span<const stdfs::path> dirs, bool vanilla, bool iwd,
                                                Pk3Rules rules) {
    std::string_view kind_word = iwd ? "iwd" : "pk3";
    stdfs::path root = dirs.empty() ? stdfs::path() : dirs.front();
    std::vector<PakArchive> scanned = scan_pak_archives(dirs, iwd);

    PureKind pure_kind;
    if (!iwd) {
        // Mounting pk3 files needs rules to choose the pure kind; leaving them out is a
        // programming error, not a mount failure. An iwd mount detects its kind from the game root
        // instead.
        if (rules == nullptr) internal_error("a pk3 mount without the game's archive rules");
        pure_kind = rules(scanned, vanilla);
    } else {
        stdfs::path trimmed = root.filename().empty() ? root.parent_path() : root;
        pure_kind = detect_game(trimmed.parent_path()) == GameKind::Cod4 ? PureKind::Cod4 : PureKind::Cod2;
    }

    // Archives are indexed in reverse scan order and later ones overwrite, so the first archive
    // scanned wins. If the scan gives B, A, then A gets index 0 and B index 1, and a path held by
    // both ends up at B. The rules above have already seen the scan order.
    std::reverse(scanned.begin(), scanned.end());
    if (scanned.empty()) return make_error("no .{} archives found in {}", kind_word, root.string());

    auto set = std::make_unique<FileSet>();
    for (PakArchive& archive : scanned) {
        Result<std::shared_ptr<const ZipReader>> reader = ZipReader::open(archive.path);
        if (!reader) {
            log::warn(FILE_SET_LOG_TARGET, "skipping unreadable {} {}: {}", kind_word, archive.path.string(),
                      reader.error().message());
            continue;
        }
        // Taken from the archives kept so far, not from the scan position, so a skipped archive
        // leaves no gap and the index matches the place this one is pushed to below.
        auto index = static_cast<std::uint32_t>(set->archives.size());
        for (const ZipEntryInfo& entry : (*reader)->entries()) {
            std::string key = normalize_game_path(entry.name);
            // "a@b" can also be found as "a_b", through a separate index that is asked last. This
            // must come before the next insertion, which moves the key away.
            if (key.find('@') != std::string::npos)
                set->alias_index.insert_or_assign(replace_all(key, '@', '_'), ArchiveEntryRef{index, entry.name});
            set->path_index.insert_or_assign(std::move(key), ArchiveEntryRef{index, entry.name});
        }
        set->archives.push_back(std::move(archive));
    }
    if (set->archives.empty()) return make_error("no readable .{} archives in {}", kind_word, root.string());

    set->dirs.assign(dirs.begin(), dirs.end());
    // Atomics cannot be copied or moved, so the flags are created in one go once the final number
    // of archives is known.
    set->referenced = std::vector<std::atomic<std::uint8_t>>(set->archives.size());
    std::vector<ArchiveLocation> locations;
    for (const PakArchive& a : set->archives) {
        locations.push_back({a.path, a.localized});
        set->archive_paths.push_back(a.path);
    }
    // Gives each archive the position of its directory in `dirs`, which must be filled by now, as
    // it must for the loose index.
    set->archive_dirs = archive_dir_index(locations, set->dirs);
    set->loose = build_loose_index(set->dirs, kind_word, pure_kind);
    set->vanilla = vanilla;
    set->iwd = iwd;
    return set;
}

// ---------------------------------------------------------------------------
// Resolution.

Resolved pk3_resolve(const FileSet& fs, std::string_view key) {
    Resolved out;
    // Refused keys give the default result, the same as a file that is not there.
    if (is_unsafe_game_path(key)) return out;
    const ArchiveEntryRef* a = find_exact(fs.path_index, key);
    const LooseFile* l = find_loose_file(fs.loose, key);
    auto archive_hit = [&](const ArchiveEntryRef& ref, bool alias) {
        out.kind = Resolved::Kind::Archive;
        out.archive = ref.archive;
        out.entry_name = ref.name;
        out.alias = alias;
        return out;
    };
    if (a && l) {
        const std::optional<std::size_t>& dir = fs.archive_dirs.at(a->archive);
        // On a tie the archive wins: an archive in directory 1 beats a loose file in directory 1
        // but loses to one in directory 2. An archive with no known directory loses to any loose
        // file.
        if (dir && *dir >= l->dir_index) return archive_hit(*a, false);
        out.kind = Resolved::Kind::Loose;
        out.loose = l;
        return out;
    }
    if (a) return archive_hit(*a, false);
    if (l) {
        out.kind = Resolved::Kind::Loose;
        out.loose = l;
        return out;
    }
    // Reached when neither index holds the exact key, so an alias cannot hide a real file.
    if (const ArchiveEntryRef* alias = find_exact(fs.alias_index, key)) return archive_hit(*alias, true);
    return out;
}

// The pointer leads into the set's own list, so it must not outlive the set. Null means a loose
// file won or nothing was found.
const PakArchive* archive_of_path(const FileSet& fs, std::string_view path) {
    Resolved r = pk3_resolve(fs, normalize_game_path(path));
    if (r.kind != Resolved::Kind::Archive || r.archive >= fs.archives.size()) return nullptr;
    return &fs.archives[r.archive];
}

std::shared_ptr<const ZipReader> open_archive(FileSet& fs, std::uint32_t index) {
    // Held while the archive is opened, so two threads asking for the same one share a single
    // reader. A failed open is not stored, and the next call tries again.
    std::lock_guard lock(fs.open_archives_mutex);
    if (auto it = fs.open_archives.find(index); it != fs.open_archives.end()) return it->second;
    if (index >= fs.archive_paths.size()) return nullptr;
    Result<std::shared_ptr<const ZipReader>> reader = ZipReader::open(fs.archive_paths[index]);
    if (!reader) return nullptr;
    fs.open_archives.emplace(index, *reader);
    return *reader;
}

std::optional<std::uint64_t> resolve_map_file(FileSet& fs, std::string_view name) {
    std::string key = normalize_game_path(name);
    // A file in the overlay would hide the archive's, so there is no archive entry to report.
    if (fs.overlay.find(key) != fs.overlay.end()) return std::nullopt;
    Resolved r = pk3_resolve(fs, key);
    if (r.kind != Resolved::Kind::Archive) return std::nullopt;
    std::shared_ptr<const ZipReader> reader = open_archive(fs, r.archive);
    if (!reader) return std::nullopt;
    const ZipEntryInfo* entry = reader->find(r.entry_name);
    if (!entry) return std::nullopt;
    // Packs the size into the high half and the checksum into the low half: size 2 and checksum
    // 0x10 give 0x200000010. The cast comes first so that the shift has 64 bits to work in.
    return (static_cast<std::uint64_t>(entry->uncompressed_size) << 32) | entry->crc32;
}

// A map served by a loose file passes the first check but gives none in the second, which accepts
// archive entries alone.
std::optional<std::uint64_t> find_map_in_paks(FileSet& fs, std::string_view map) {
    std::optional<std::string> path = check_map_file(fs, map);
    if (!path) return std::nullopt;
    return resolve_map_file(fs, *path);
}

std::optional<std::string> check_map_file(const FileSet& fs, std::string_view map) {
    std::string lower = game_text_lower(map);
    std::string_view ext = fs.iwd ? ".d3dbsp" : ".bsp";
    // "maps/" is tried before "maps/mp/", so a map present in both is taken from the first.
    for (std::string_view dir : {"maps/", "maps/mp/"}) {
        std::string path = std::string(dir) + lower + std::string(ext);
        Resolved r = pk3_resolve(fs, normalize_game_path(path));
        if (r.kind == Resolved::Kind::Loose) return path;
        // An alias hit is passed over, as the file's real name differs. The result is the entry's
        // spelling in the archive, while a loose hit gives the lower-cased path.
        if (r.kind == Resolved::Kind::Archive && !r.alias) return std::string(r.entry_name);
    }
    return std::nullopt;
}

void reset_for_level(FileSet& fs) {
    // The flags are independent of each other, so relaxed order is enough. Open archive readers
    // are kept across levels.
    for (auto& flag : fs.referenced) flag.store(0, std::memory_order_relaxed);
    std::lock_guard lock(fs.asset_store.mutex);
    fs.asset_store.assets.clear();
}

void set_xmodelsurfs_unreferenced(FileSet& fs, bool on) {
    fs.xmodelsurfs_unreferenced.store(on, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Listings.

std::vector<std::string> list_dir_files(FileSet& fs, std::string_view dir) {
    std::string prefix = game_text_lower(dir) + "/";
    bool loose_on = fs.pure_kind() != PureKind::Vanilla;
    std::vector<std::string> candidates;
    std::size_t next = fs.dirs.size();
    // Adds the loose names of directories `t` and above that are not yet done, highest first.
    // `next` just falls, so a directory is handled at most once.
    auto emit_loose_down_to = [&](std::size_t t) {
        while (next > t) {
            --next;
            if (!loose_on) continue;
            for (std::string& name : loose_names_in_dir(fs.loose, static_cast<std::uint32_t>(next), prefix))
                candidates.push_back(std::move(name));
        }
    };
    for (std::size_t i = fs.archives.size(); i-- > 0;) {
        const std::optional<std::size_t>& d = fs.archive_dirs.at(i);
        // Merges in the order of `pk3_resolve`, strongest first. For an archive in directory 0 of
        // two, the loose files of directory 1 come before it and those of directory 0 after it,
        // since an archive wins a tie. An archive without a directory comes after all loose files.
        emit_loose_down_to(d ? *d + 1 : 0);
        std::shared_ptr<const ZipReader> reader = open_archive(fs, static_cast<std::uint32_t>(i));
        if (!reader) continue;
        for (const ZipEntryInfo& entry : reader->entries()) {
            const std::string& name = entry.name;
            // Compares the raw entry name, so the listing can keep the archive's spelling; a name
            // no longer than the prefix, such as the directory's own entry, is skipped.
            if (name.size() <= prefix.size() || !equal_folded(std::string_view(name).substr(0, prefix.size()), prefix))
                continue;
            std::string_view rest = std::string_view(name).substr(prefix.size());
            if (rest.find('/') == std::string_view::npos) candidates.emplace_back(rest);
        }
    }
    emit_loose_down_to(0);

    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (std::string& name : candidates) {
        if (name.empty() || name.find('/') != std::string::npos) continue;
        // Names differing just in case are one file, and the strongest source's spelling stays
        // because it came first.
        if (seen.insert(game_text_lower(name)).second) out.push_back(std::move(name));
    }
    return out;
}

std::vector<std::string> list_dir_entries(FileSet& fs, std::string_view dir, std::string_view suffix) {
    while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
    std::string prefix = game_text_lower(dir) + "/";
    std::vector<std::string> overlay_names;
    for (const auto& [key, bytes] : fs.overlay) {
        if (key.size() > prefix.size() && key.starts_with(prefix) && key.find('/', prefix.size()) == std::string::npos)
            overlay_names.push_back(key.substr(prefix.size()));
    }
    // Sorted so that the overlay part of the listing does not depend on the container's order. The
    // mounted names after it keep their order of strength, so the whole result is not sorted.
    std::sort(overlay_names.begin(), overlay_names.end());
    std::vector<std::string> mounted = list_dir_files(fs, dir);
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const std::vector<std::string>* names : {&overlay_names, &mounted}) {
        for (const std::string& name : *names) {
            if (!ends_with_folded(name, suffix)) continue;
            // The directory is returned as the caller spelt it, without trailing slashes: "Maps/"
            // and "a.gsc" give "Maps/a.gsc".
            if (seen.insert(game_text_lower(name)).second) out.push_back(std::string(dir) + "/" + name);
        }
    }
    return out;
}

// The prefix is compared byte for byte with folded keys, so it must be lower-case with forward
// slashes already. Alias names are not listed.
std::vector<std::string> list_game_files(const FileSet& fs, std::string_view prefix) {
    std::vector<std::string> keys;
    for (const auto& [key, ref] : fs.path_index)
        if (key.starts_with(prefix)) keys.push_back(key);
    // A key may have records and still not be found by the loose lookup; such keys are left out.
    for (const auto& [key, records] : fs.loose.files)
        if (key.starts_with(prefix) && find_loose_file(fs.loose, key)) keys.push_back(key);
    for (const auto& [key, bytes] : fs.overlay)
        if (key.starts_with(prefix)) keys.push_back(key);
    // Drops the keys that `pk3_resolve` would refuse.
    std::erase_if(keys, [](const std::string& key) { return is_unsafe_game_path(key); });
    // `unique` removes neighbours alone, so the sort must come first; a path held by an archive, a
    // loose file and the overlay is then listed once.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

}  // namespace brov::fs
