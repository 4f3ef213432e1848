// Checks the layering of the source tree: every `#include "layer/..."` of a
// product folder must point at its own layer or one it may reach. Prints one
// line per breach ("file:line: layer includes path") and exits 1 when there is
// any, 0 when there is none, 2 on a usage error.
//
//     include_arrows ROOT
//
// Test files (`*_test.cpp`, `*_testing.h`) may also include the test helpers
// (`testing/`) and the fixture writers (`tools/fixtures/`).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// Each layer and the layers it may include directly; what those may include
// is allowed too.
const std::map<std::string, std::vector<std::string>> ARROWS = {
    {"base", {}},
    {"math", {"base"}},
    {"platform", {"base", "fs"}},
    {"fs", {"base", "math"}},
    {"gsc", {"base", "math"}},
    {"testing", {"base"}},
    {"net", {"math"}},
    {"world", {"math", "fs"}},
    {"cod1", {"net", "fs", "world"}},
    {"cod2", {"net", "fs", "world"}},
    {"cod4", {"net", "fs", "world"}},
    {"engine", {"net", "platform", "fs", "gsc", "cod1", "cod2", "cod4"}},
    {"game", {"world", "gsc", "cod1", "cod2", "cod4", "engine"}},
    {"hosts", {"engine", "game"}},
    {"server", {"hosts"}},
    {"tools/fixtures", {"fs", "world", "net", "cod1", "cod2"}},
};

std::set<std::string> reachable(const std::string& layer) {
    std::set<std::string> out;
    std::vector<std::string> todo{layer};
    while (!todo.empty()) {
        std::string l = todo.back();
        todo.pop_back();
        if (!out.insert(l).second) continue;
        auto it = ARROWS.find(l);
        if (it != ARROWS.end()) todo.insert(todo.end(), it->second.begin(), it->second.end());
    }
    return out;
}

// The layer a path below the root belongs to, or "" for one outside them.
std::string layer_of(const std::string& path) {
    if (path.starts_with("tools/fixtures/")) return "tools/fixtures";
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos) return "";
    const std::string top = path.substr(0, slash);
    return ARROWS.count(top) && top != "tools" ? top : "";
}

bool is_test_file(const std::string& path) {
    return path.ends_with("_test.cpp") || path.ends_with("_testing.h");
}

// The quoted path of an `#include "..."` line, or "" for any other line.
std::string included_path(const std::string& line) {
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return "";
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return "";
    const std::size_t open = line.find('"', i + 7);
    if (open == std::string::npos) return "";
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string::npos) return "";
    return line.substr(open + 1, close - open - 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: include_arrows ROOT\n");
        return 2;
    }
    const stdfs::path root = argv[1];
    std::error_code ec;
    if (!stdfs::is_directory(root, ec)) {
        std::fprintf(stderr, "include_arrows: %s is not a directory\n", root.string().c_str());
        return 2;
    }
    std::vector<std::string> files;
    for (const auto& [layer, arrows] : ARROWS) {
        const stdfs::path dir = root / layer;
        if (!stdfs::is_directory(dir, ec)) continue;
        for (const auto& e : stdfs::recursive_directory_iterator(dir, ec)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && (ext == ".h" || ext == ".cpp")) {
                files.push_back(stdfs::relative(e.path(), root).generic_string());
            }
        }
    }
    std::sort(files.begin(), files.end());
    int breaches = 0;
    for (const std::string& file : files) {
        const std::string layer = layer_of(file);
        std::set<std::string> allowed = reachable(layer);
        if (is_test_file(file)) {
            for (const char* extra : {"testing", "tools/fixtures"}) {
                const std::set<std::string> more = reachable(extra);
                allowed.insert(more.begin(), more.end());
            }
        }
        // No arrow between two game hosts: hosts/cod1/ may not include hosts/cod2/ ...
        const std::string game = file.starts_with("hosts/cod") ? file.substr(0, file.find('/', 6) + 1) : "";
        std::ifstream in(root / file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::string target = included_path(line);
            if (target.empty()) continue;
            if (!game.empty() && target.starts_with("hosts/cod") && !target.starts_with(game)) {
                std::printf("%s:%d: %s includes %s\n", file.c_str(), number, game.c_str(), target.c_str());
                ++breaches;
                continue;
            }
            const std::string target_layer = layer_of(target);
            // Includes of files outside the layers (system headers written in
            // quotes, generated files) are not the checker's business.
            if (target_layer.empty() || allowed.count(target_layer)) continue;
            std::printf("%s:%d: %s includes %s\n", file.c_str(), number, layer.c_str(), target.c_str());
            ++breaches;
        }
    }
    return breaches == 0 ? 0 : 1;
}
