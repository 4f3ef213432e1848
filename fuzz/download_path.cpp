// Feeds any requested name to the download path builders and name tests:
// whatever a builder accepts must stay below its root, and the request,
// servable and stock tests must take any text. The CoD1 archive lookup over
// a fixed mounted set hands out nothing but the one mod archive: never a
// stock archive's bytes, never a file that is not mounted.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <unistd.h>

#include "cod1/archives.h"
#include "engine/downloads.h"
#include "fs/read.h"
#include "game/host/downloads.h"
#include "tools/fixtures/zip_writer.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_download_path {

namespace {

// A relative path of plain components only.
void check_relative(const std::filesystem::path& path) {
    if (path.empty() || path.is_absolute() || path.has_root_name()) __builtin_trap();
    for (const auto& part : path) {
        if (part == ".." || part == "." || part.empty()) __builtin_trap();
    }
}

void check_under(const std::filesystem::path& base, const std::filesystem::path& path) {
    auto b = base.begin();
    auto p = path.begin();
    for (; b != base.end(); ++b, ++p)
        if (p == path.end() || *p != *b) __builtin_trap();
    if (p == path.end()) __builtin_trap();
    for (; p != path.end(); ++p) {
        if (*p == ".." || *p == "." || p->empty()) __builtin_trap();
    }
    if (path.lexically_normal() != path) __builtin_trap();
}

// main/pak0.pk3 (stock) and main/z_mod.pk3 under a directory of its own,
// mounted once and removed at exit.
struct MountedSet {
    MountedSet() : root(std::filesystem::temp_directory_path() / ("brov_fuzz_download_" + std::to_string(::getpid()))) {
        const std::filesystem::path main = root / "main";
        if (!brov::tools::write_zip(main / "pak0.pk3", {{"stock.txt", "the game's own data"}})) __builtin_trap();
        if (!brov::tools::write_zip(main / "z_mod.pk3", {{"mod.txt", "a mod"}})) __builtin_trap();
        mod_size = std::filesystem::file_size(main / "z_mod.pk3");
        auto mounted = brov::cod1::mount_cod1(main, std::nullopt, false);
        if (!mounted) __builtin_trap();
        files = std::shared_ptr<brov::fs::FileSet>(std::move(*mounted));
    }
    ~MountedSet() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    MountedSet(const MountedSet&) = delete;
    MountedSet& operator=(const MountedSet&) = delete;

    std::filesystem::path root;
    std::shared_ptr<brov::fs::FileSet> files;
    std::uint64_t mod_size = 0;
};

const MountedSet& mounted_set() {
    static const MountedSet set;
    return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view name(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path base = "/srv/base";
    if (auto path = brov::fs::download_file_path(base, name)) check_under(base, *path);
    if (auto path = brov::engine::download_path_cod2(name)) {
        check_relative(*path);
        check_under(base, base / *path);
    }

    std::vector<brov::fs::PakArchive> archives(2);
    archives[0].path = "/srv/cod1/main/pak0.pk3";
    archives[0].dir_name = "main";
    archives[0].base_name = "pak0";
    archives[1].path = "/srv/cod1/uo/z_mod.pk3";
    archives[1].dir_name = "uo";
    archives[1].base_name = "z_mod";
    if (auto where = brov::engine::download_location_cod1(name, archives)) {
        check_relative(where->relative);
        if (std::distance(where->relative.begin(), where->relative.end()) != 1) __builtin_trap();
    }

    const std::vector<std::string> servable = {"main/z_mod", "usermaps/mp_x/mp_x"};
    bool servable_hit = brov::engine::is_servable_download(name, servable);
    bool stock = brov::engine::is_stock_download(name);
    if (servable_hit && stock) __builtin_trap();

    const MountedSet& set = mounted_set();
    const brov::game::host::ArchiveByNameLookup lookup{set.files, true, brov::engine::Cod1DownloadRefusal{},
                                                       &brov::cod1::cod1_protocol_1_1()};
    const brov::engine::Cod1DownloadResult found = brov::game::host::find_pak_by_name(lookup, name);
    if (const auto* file = std::get_if<brov::fs::DiskFile>(&found)) {
        if (file->size != set.mod_size) __builtin_trap();
        std::string_view wanted = name;
        if (wanted.size() > 3 && wanted.ends_with(".pk3")) wanted.remove_suffix(4);
        if (!brov::equal_folded(wanted, "main/z_mod")) __builtin_trap();
    }

    brov::engine::DownloadState state;
    brov::engine::download_request(state, name);
    if (state.name.size() > name.size() || name.substr(0, state.name.size()) != state.name) __builtin_trap();
    return 0;
}

}  // namespace brov_fuzz_download_path
