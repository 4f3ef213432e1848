/*
 * Looks for a script in the loose directory first and then in the asset source, decoding the text
 * the same way from either.
 */
#include "fs/script_overlay.h"

#include <vector>

#include "base/text.h"
#include "fs/install.h"
#include "fs/safe_path.h"

namespace brov::fs {

std::optional<std::string> read_script_source_overlay(const ScriptSourceOverlay& overlay,
                                                      std::string_view script_name) {
    std::string file_name(script_name);
    file_name += ".gsc";
    if (overlay.script_dir) {
        // An unsafe name skips the disk read but not the asset source below.
        if (const auto path = join_safe_relative(*overlay.script_dir, file_name)) {
            if (auto bytes = read_disk_file(*path)) return file_text(*bytes);
        }
    }
    if (overlay.assets == nullptr) return std::nullopt;
    const auto bytes = overlay.assets->read_file(file_name);
    if (!bytes) return std::nullopt;
    return file_text(std::span<const std::uint8_t>(*bytes));
}

}  // namespace brov::fs
