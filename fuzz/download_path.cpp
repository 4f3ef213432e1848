// Feeds any requested name to the download path builders and name tests:
// whatever a builder accepts must stay below its root, and the request,
// servable and stock tests must take any text.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/downloads.h"
#include "fs/read.h"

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

    brov::engine::DownloadState state;
    brov::engine::download_request(state, name);
    if (state.name.size() > name.size() || name.substr(0, state.name.size()) != state.name) __builtin_trap();
    return 0;
}
