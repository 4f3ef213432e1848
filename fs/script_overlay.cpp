#include "fs/script_overlay.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "fs/safe_path.h"

namespace brov::fs {
namespace {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::error_code ec;
    // A directory opens on Linux but never reads; only regular files count.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::string> read_script_source_overlay(const ScriptSourceOverlay& overlay,
                                                      std::string_view script_name) {
    std::string file_name(script_name);
    file_name += ".gsc";
    if (overlay.script_dir) {
        if (const auto path = join_safe_relative(*overlay.script_dir, file_name)) {
            if (auto bytes = read_whole_file(*path)) return utf8_lossy(*bytes);
        }
    }
    if (overlay.assets == nullptr) return std::nullopt;
    const auto bytes = overlay.assets->read_file(file_name);
    if (!bytes) return std::nullopt;
    return utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace brov::fs
