/*
 * Turns a set of search directories into an in-memory index and answers lookups from it without
 * touching the disk again. One walker goes through the directories and shares a single file
 * counter across its recursive calls, so the cap applies to the whole mount. Each record keeps the
 * number of its search directory, which is also its position in the flag list. Lookups use that
 * number to apply the pure rules.
 */
#include "fs/loose.h"

#include <algorithm>
#include <system_error>

#include "base/log.h"
#include "fs/file_set.h"

namespace brov::fs {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view LOOSE_LOG_TARGET = "brov_common::pk3::loose";

struct Walker {
    LooseIndex& index;
    std::string_view archive_ext;
    std::size_t counter = 0;

    void walk(std::uint32_t dir_index, const stdfs::path& directory, const std::string& prefix, int depth) {
        std::error_code ec;
        stdfs::directory_iterator it(directory, ec);
        if (ec) return;
        std::vector<std::pair<std::string, stdfs::path>> entries;
        for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            entries.emplace_back(it->path().filename().string(), it->path());
        }
        // Listing order is unspecified, so the sort makes both the order under a shared key and
        // the files kept at the cap repeatable.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [name, path] : entries) {
            // The counter is shared, so reaching the cap unwinds the outer levels of the recursion
            // too.
            if (counter >= LOOSE_FILE_CAP) return;
            // A name that the lossy conversion changes was not valid UTF-8.
            if (utf8_lossy(name) != name) continue;
            std::string rel = prefix.empty() ? name : prefix + "/" + name;
            stdfs::file_status st = stdfs::status(path, ec);
            if (ec) continue;
            if (stdfs::is_directory(st)) {
                if (depth <= LOOSE_MAX_DEPTH) walk(dir_index, path, rel, depth + 1);
                continue;
            }
            // This applies at depth 0; an archive in a subdirectory is indexed like other files.
            if (depth == 0 && equal_folded(game_path_extension(rel), archive_ext)) continue;
            ++counter;
            index.files[normalize_game_path(rel)].push_back(LooseFile{path, rel, dir_index});
        }
    }
};

// The name is compared with the whole key, so "ban.txt" passes but "x/ban.txt" does not, while a
// cfg file passes at any depth.
bool cod4_main_rule(std::string_view key) { return key == "ban.txt" || game_path_extension(key) == "cfg"; }

}  // namespace

LooseIndex build_loose_index(std::span<const stdfs::path> dirs, std::string_view archive_ext, PureKind pure_kind) {
    LooseIndex index;
    for (bool flag : flag_main_dirs(dirs, pure_kind)) index.dir_flags.push_back(flag ? 1 : 0);
    index.pure_kind = pure_kind;
    if (pure_kind == PureKind::Vanilla) return index;
    Walker walker{index, archive_ext};
    // Counting down puts later directories first under each key. With two directories, d is 1 and
    // then 0; with none, the body does not run.
    for (std::size_t d = dirs.size(); d-- > 0;) walker.walk(static_cast<std::uint32_t>(d), dirs[d], {}, 0);
    if (walker.counter >= LOOSE_FILE_CAP)
        log::warn(LOOSE_LOG_TARGET, "more than {} loose files on the search path; indexed the first", LOOSE_FILE_CAP);
    return index;
}

const LooseFile* find_loose_file(const LooseIndex& index, std::string_view key) {
    if (index.pure_kind == PureKind::Vanilla) return nullptr;
    auto it = index.files.find(key);
    if (it == index.files.end()) return nullptr;
    for (const LooseFile& file : it->second) {
        bool main_dir = file.dir_index < index.dir_flags.size() && index.dir_flags[file.dir_index] == 1;
        // A refused record does not end the search; one from an earlier directory may still serve.
        if (!main_dir || cod4_main_rule(key)) return &file;
    }
    return nullptr;
}

std::string_view game_path_extension(std::string_view path) {
    std::size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = last.rfind('.');
    // A name ending in "." also gives an empty result.
    return dot == std::string_view::npos ? std::string_view() : last.substr(dot + 1);
}

std::vector<std::string> loose_names_in_dir(const LooseIndex& index, std::uint32_t dir_index,
                                            std::string_view prefix) {
    std::vector<std::pair<std::string, std::string>> named;
    for (const auto& [key, records] : index.files) {
        // With prefix "maps/mp/", "maps/mp/a.gsc" stays and "maps/mp/x/a.gsc" goes, because a
        // slash follows the prefix.
        if (!key.starts_with(prefix) || key.find('/', prefix.size()) != std::string::npos) continue;
        for (const LooseFile& file : records) {
            if (file.dir_index != dir_index || file.game_path.size() < prefix.size()) continue;
            std::string name = file.game_path.substr(prefix.size());
            named.emplace_back(game_text_lower(name), std::move(name));
        }
    }
    // Pairs compare the lower-cased text first, so names equal in it fall back to their listed
    // case.
    std::sort(named.begin(), named.end());
    std::vector<std::string> out;
    out.reserve(named.size());
    for (auto& n : named) out.push_back(std::move(n.second));
    return out;
}

}  // namespace brov::fs
