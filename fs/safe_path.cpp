/*
 * Checks outside text before splitting and rebuilding it as a relative path, and recognises stock
 * archive names after folding case and separators.
 */
#include "fs/safe_path.h"

#include <fmt/format.h>

#include "base/text.h"

namespace brov::fs {
namespace {

std::string normalised_name(std::string_view name) {
    std::string out = fold_name(name);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

}  // namespace

std::vector<std::string> split_path_components(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The start may equal the size once: the last part is then empty and dropped. For dir/ the
    // first pass yields dir and sets start to 4, and the second finds nothing and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        if (!part.empty() && part != ".") out.emplace_back(part);
        start = end + 1;
    }
    return out;
}

std::optional<std::filesystem::path> safe_relative_path(std::string_view text) {
    if (text.find("..") != std::string_view::npos) return std::nullopt;
    if (!text.empty() && (text[0] == '/' || text[0] == '\\')) return std::nullopt;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == ':' || b == 0x7F) return std::nullopt;
    }
    const std::vector<std::string> parts = split_path_components(text);
    // Text such as ./ passes every check above and still leaves no component.
    if (parts.empty()) return std::nullopt;
    std::filesystem::path out;
    for (const std::string& part : parts) out /= part;
    return out;
}

std::optional<std::filesystem::path> join_safe_relative(const std::filesystem::path& base, std::string_view name) {
    auto rel = safe_relative_path(name);
    if (!rel) return std::nullopt;
    return base / *rel;
}

bool is_stock_iw_archive(std::string_view name, std::string_view base) {
    const std::string n = normalised_name(name);
    const std::string b = normalised_name(base);
    for (int nn = 0; nn <= 24; ++nn) {
        if (n == fmt::format("{}/iw_{:02}", b, nn)) return true;
    }
    constexpr std::string_view LOCALIZED = "localized_";
    const std::size_t at = n.find(LOCALIZED);
    if (at == std::string::npos) return false;
    // The text up to the first hit must be the base and a slash. In
    // main/xlocalized_english_iw03.iwd the hit is at 6, so the prefix holds an extra x and the
    // name is refused.
    if (std::string_view(n).substr(0, at + LOCALIZED.size()) != b + "/localized_") return false;
    const std::string_view rest = std::string_view(n).substr(at + LOCALIZED.size());
    for (int nn = 0; nn <= 24; ++nn) {
        if (rest.find(fmt::format("_iw{:02}", nn)) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace brov::fs
