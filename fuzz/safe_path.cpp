// Feeds outside names to the path rule, the stock archive tests, the CoD4
// zone-name lookups and the config-name rule of exec and writeconfig (".cfg"
// added only to a name without an extension; a name the path rule accepts
// joins below the players folder). The zone names run over one small install written once
// into a temporary folder: stock zones, a user map and a mod. Whatever a name
// holds, a path the lookups return lies inside the install, and a checked
// join adds exactly one plain component to its base.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cod1/archives.h"
#include "cod4/install.h"
#include "fs/safe_path.h"
#include "hosts/cod4/console_exec.h"
#include "testing/temp_dir.h"
#include "tools/fixtures/fastfile_writer.h"
#include "tools/fixtures/installs.h"

// A namespace of its own: the replay program compiles the targets together.
namespace brov_fuzz_safe_path {

namespace {

struct FuzzInstall {
    brov::testing::TempDir dir;
    brov::cod4::Cod4Install install;

    FuzzInstall() {
        brov::tools::Cod4InstallOptions options;
        options.languages = {"english"};
        const std::vector<std::uint8_t> zone = brov::tools::fastfile_bytes(brov::tools::ZoneImageWriter({}, 0).image());
        for (const char* file : {"zone/english/mp_crash.ff", "usermaps/mp_x/mp_x.ff", "usermaps/mp_x/mp_x_load.ff",
                                 "mods/m/mod.ff"}) {
            options.files.emplace_back(file, zone);
        }
        if (!brov::tools::write_cod4_install(dir.path(), options)) __builtin_trap();
        auto found = brov::cod4::find_zone_dir_cod4(dir.path());
        if (!found) __builtin_trap();
        install = *found;
        install.mod_name = "mods/m";
    }
};

const FuzzInstall& fuzz_install() {
    static const FuzzInstall made;
    return made;
}

bool fuzz_path_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    const std::filesystem::path relative = path.lexically_relative(root);
    if (relative.empty() || relative.is_absolute()) return false;
    for (const auto& part : relative) {
        if (part == ".." || part == ".") return false;
    }
    return true;
}

void check_zone_lookups(std::string_view text) {
    const FuzzInstall& fixed = fuzz_install();
    const std::filesystem::path base = "/base";
    if (auto joined = brov::cod4::join_checked_path(base, text)) {
        if (joined->parent_path() != base) __builtin_trap();
        const std::string name = joined->filename().string();
        if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos) __builtin_trap();
    }
    if (auto found = brov::cod4::resolve_zone_path(fixed.install, "english", text)) {
        if (!fuzz_path_inside(found->path, fixed.dir.path())) __builtin_trap();
    }
    if (auto file = brov::cod4::resolve_zone_file(fixed.install, "english", text)) {
        if (!fuzz_path_inside(*file, fixed.dir.path())) __builtin_trap();
    }
}

void check_config_name(std::string_view text) {
    const std::string name = brov::hosts::cod4::config_name_cod4(text);
    if (!name.starts_with(text)) __builtin_trap();
    if (name.size() != text.size() && (name.size() != text.size() + 4 || !name.ends_with(".cfg"))) __builtin_trap();
    const std::filesystem::path players = "/home/players";
    if (auto relative = brov::fs::safe_relative_path(name)) {
        if (!fuzz_path_inside(players / *relative, players)) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto path = brov::fs::safe_relative_path(text)) {
        if (path->is_absolute() || path->empty()) __builtin_trap();
        for (const auto& part : *path) {
            if (part == ".." || part == "." || part.empty()) __builtin_trap();
        }
    }
    check_zone_lookups(text);
    check_config_name(text);
    int stock = brov::fs::is_stock_iw_archive(text, "main") ? 1 : 0;
    for (const brov::cod1::Cod1Protocol* p : {&brov::cod1::cod1_protocol_1_1(), &brov::cod1::cod1_protocol_1_5(), &brov::cod1::cod1_protocol_uo()}) {
        stock += brov::cod1::find_pak_name(text, *p) ? 1 : 0;
    }
    return stock > 4 ? 1 : 0;
}

}  // namespace brov_fuzz_safe_path
