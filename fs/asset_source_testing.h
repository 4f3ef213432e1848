#pragma once
// Asset sources for tests of loaders that read through the interface
// (tests only).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/game_kind.h"
#include "fs/asset_source.h"

namespace brov::fs::testing {

// A source for doubles that list only through `list_files` and hold no
// parsed assets: `list_dir` filters the listing, and every model and
// animation is read from its file.
class AssetSourceTesting : public AssetSource {
public:
    std::vector<std::string> list_dir(std::string_view dir, std::string_view extension) const override {
        return filter_direct_children(list_files(dir, extension), dir);
    }
    std::optional<XAnimResult> xanim_by_name(std::string_view) const override { return std::nullopt; }
    std::optional<XModelResult> xmodel_by_name(std::string_view) const override { return std::nullopt; }
};

// Files by exact path (no case folding, unlike the file set); every path
// given to `read_file` is recorded in `asked`, in order.
class MemorySource : public AssetSourceTesting {
public:
    GameKind kind = GameKind::Cod1;
    std::map<std::string, std::vector<std::uint8_t>> files;
    mutable std::vector<std::string> asked;
    mutable AssetStore store;

    GameKind game_kind() const override { return kind; }
    bool has_file(std::string_view path) const override { return files.count(std::string(path)) != 0; }
    std::optional<std::vector<std::uint8_t>> read_file(std::string_view path) const override {
        asked.emplace_back(path);
        const auto it = files.find(std::string(path));
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    std::vector<std::string> list_files(std::string_view, std::string_view) const override { return {}; }
    AssetStore& asset_store() const override { return store; }

    void put(const std::string& path, std::string_view bytes) {
        files[path] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
};

}  // namespace brov::fs::testing
