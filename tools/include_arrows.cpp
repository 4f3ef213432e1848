// Checks the layering of the source tree: every `#include "layer/..."` of a
// product folder must point at its own layer or one it may reach. Prints one
// line per breach ("file:line: who includes path") and exits 1 when there is
// any, 0 when there is none, 2 on a usage error.
//
//     include_arrows ROOT
//
// Test files (`*_test.cpp`, `*_testing.h`) may also include the test helpers
// (`testing/`) and the fixture writers (`tools/fixtures/`).
//
// Inside a layer, the games stay apart: no `hosts/codN/`, `game/codN/` or
// `bots/codN/` includes another game's folder of its layer, and the shared
// game and bot code (`game/` outside `game/codN/`, `bots/` outside
// `bots/codN/`) includes no game's folder of its layer. A game's bot folder
// `bots/codN/` is reached from the hosts only through `hosts/codN/bots/`,
// where that game's host binds its bots. A file named for one game
// (`..._cod2.cpp`, `..._cod2_test.cpp`, `..._cod2_testing.h`) lives in that
// game's folder: `cod2/`, `game/cod2/`, `hosts/cod2/` or `bots/cod2/`; a
// misplaced one is reported at its line 1. The programs in `bench/`,
// `fuzz/` and `tests/` are not layers and are not checked.
//
// Inside `game/`, the subject folders' headers form no circle: in the folder
// view, where a header of `game/a/` including one of `game/b/` is an arrow
// from `game/a/` to `game/b/` and a module of `game/` itself (`game/teams`)
// stands for a folder of its own, no folder reaches itself back. Each
// include that closes a circle is reported with the folder it leads back
// to. Source files and test helpers are left out of that view: no header
// includes them, so they close no circle of headers; and the operations of
// every subject reach their own records through the host record, which holds
// the records of all, so with their includes every subject would stand in
// one circle with the host by design.
//
// The exceptions below name what the tree has not yet moved; an exception
// that matches nothing is noted on stderr, so it can be dropped once its
// file has moved, and does not change the exit code.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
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
    {"nav", {"base", "math", "platform", "world"}},
    {"game", {"world", "nav", "gsc", "cod1", "cod2", "cod4", "engine"}},
    {"bots", {"game", "nav", "engine"}},
    {"hosts", {"engine", "game", "bots"}},
    {"server", {"hosts"}},
    {"tools/fixtures", {"fs", "world", "net", "cod1", "cod2", "cod4"}},
};

// Modules (a path without its extension and its `_test`/`_testing` ending)
// named for one game that stand outside that game's folders for now.
const std::set<std::string> PLACEMENT_EXCEPTIONS = {
    // server/ is the process and has no per-game folders: the start-up of
    // each game stays beside the others.
    "server/setup_cod1",
    "server/setup_cod2_cod4",
};

// Includes across the games' folders that the tree still has, as (file,
// included path): the bot code the hosts have not yet handed to bots/.
const std::set<std::pair<std::string, std::string>> INCLUDE_EXCEPTIONS = {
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

// The game ("cod1", "cod2", "cod4") whose folder `path` is in, the folder
// being `prefix` + "codN/", or "" when it is in none.
std::string game_folder_of(const std::string& path, const std::string& prefix) {
    if (!path.starts_with(prefix)) return "";
    for (const char* game : {"cod1", "cod2", "cod4"}) {
        if (path.compare(prefix.size(), 5, std::string(game) + "/") == 0) return game;
    }
    return "";
}

// The module a file belongs to: its path without the extension and without
// a `_test` or `_testing` ending.
std::string module_of(const std::string& path) {
    std::string stem = path.substr(0, path.rfind('.'));
    for (const std::string ending : {"_test", "_testing"}) {
        if (stem.ends_with(ending)) return stem.substr(0, stem.size() - ending.size());
    }
    return stem;
}

// The game a module is named for ("cod1" for `..._cod1`), or "".
std::string game_named_by(const std::string& module) {
    for (const char* game : {"cod1", "cod2", "cod4"}) {
        if (module.ends_with(std::string("_") + game)) return game;
    }
    return "";
}

bool in_own_game_folder(const std::string& path, const std::string& game) {
    for (const char* prefix : {"", "game/", "hosts/", "bots/"}) {
        if (game_folder_of(path, prefix) == game) return true;
    }
    return false;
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

// Who breaks the games' separation when `file` includes `target`, as the
// report names it, or "" when nothing does: a game's folder of `hosts/`,
// `game/` or `bots/` reaching another game's folder of the same layer;
// shared game or bot code reaching any game's folder of its layer; or a
// game's host reaching a game's bot folder from outside its own `bots/`,
// the one place where a host binds its game's bots.
std::string game_breach(const std::string& file, const std::string& target) {
    for (const std::string prefix : {"hosts/", "game/", "bots/"}) {
        const std::string own = game_folder_of(file, prefix);
        const std::string reached = game_folder_of(target, prefix);
        if (!own.empty() && !reached.empty() && own != reached) return prefix + own + "/";
    }
    for (const std::string prefix : {"game/", "bots/"}) {
        if (file.starts_with(prefix) && game_folder_of(file, prefix).empty() &&
            !game_folder_of(target, prefix).empty()) {
            const std::size_t slash = file.rfind('/');
            return file.substr(0, slash + 1);
        }
    }
    const std::string bot_game = game_folder_of(target, "bots/");
    if (file.starts_with("hosts/") && !bot_game.empty() && !file.starts_with("hosts/" + bot_game + "/bots/")) {
        const std::size_t slash = file.rfind('/');
        return file.substr(0, slash + 1);
    }
    return "";
}

// The node of the folder view of `game/` that `path` belongs to: its
// subject folder ("game/a/") or, for a file of `game/` itself, its module
// ("game/teams"); "" outside `game/`.
std::string game_folder_node(const std::string& path) {
    if (!path.starts_with("game/")) return "";
    const std::size_t slash = path.find('/', 5);
    if (slash == std::string::npos) return module_of(path);
    return path.substr(0, slash + 1);
}

// An include of one `game/` folder's header by another's, where it stands.
struct FolderArrow {
    std::string file;
    int line = 0;
    std::string target;
};

// The nodes `from` reaches along `arrows` in one step or more.
std::set<std::string> reached_nodes(const std::map<std::string, std::set<std::string>>& arrows,
                                    const std::string& from) {
    std::set<std::string> out;
    std::vector<std::string> todo{from};
    while (!todo.empty()) {
        const std::string node = todo.back();
        todo.pop_back();
        auto it = arrows.find(node);
        if (it == arrows.end()) continue;
        for (const std::string& next : it->second) {
            if (out.insert(next).second) todo.push_back(next);
        }
    }
    return out;
}

// Prints each arrow of `arrows` that closes a circle of the folder view and
// returns how many it printed.
int report_folder_circles(const std::vector<FolderArrow>& arrows) {
    std::map<std::string, std::set<std::string>> graph;
    for (const FolderArrow& arrow : arrows) graph[game_folder_node(arrow.file)].insert(game_folder_node(arrow.target));
    std::map<std::string, std::set<std::string>> reach;
    for (const auto& [node, next] : graph) reach[node] = reached_nodes(graph, node);
    int circles = 0;
    for (const FolderArrow& arrow : arrows) {
        const std::string from = game_folder_node(arrow.file);
        const std::string to = game_folder_node(arrow.target);
        auto back = reach.find(to);
        if (back == reach.end() || !back->second.count(from)) continue;
        std::printf("%s:%d: %s includes %s, and %s reaches %s back\n", arrow.file.c_str(), arrow.line, from.c_str(),
                    arrow.target.c_str(), to.c_str(), from.c_str());
        ++circles;
    }
    return circles;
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
    std::set<std::string> modules_excepted;
    std::set<std::pair<std::string, std::string>> includes_excepted;
    std::vector<FolderArrow> game_arrows;
    for (const std::string& file : files) {
        const std::string layer = layer_of(file);
        std::set<std::string> allowed = reachable(layer);
        if (is_test_file(file)) {
            for (const char* extra : {"testing", "tools/fixtures"}) {
                const std::set<std::string> more = reachable(extra);
                allowed.insert(more.begin(), more.end());
            }
        }
        const std::string module = module_of(file);
        const std::string named = game_named_by(module);
        if (!named.empty() && !in_own_game_folder(file, named)) {
            if (PLACEMENT_EXCEPTIONS.count(module)) {
                modules_excepted.insert(module);
            } else {
                std::printf("%s:1: a %s file outside %s/, game/%s/, hosts/%s/ and bots/%s/\n", file.c_str(),
                            named.c_str(), named.c_str(), named.c_str(), named.c_str(), named.c_str());
                ++breaches;
            }
        }
        std::ifstream in(root / file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::string target = included_path(line);
            if (target.empty()) continue;
            if (file.ends_with(".h") && !is_test_file(file)) {
                const std::string from = game_folder_node(file);
                const std::string to = game_folder_node(target);
                if (!from.empty() && !to.empty() && from != to) game_arrows.push_back({file, number, target});
            }
            if (const std::string who = game_breach(file, target); !who.empty()) {
                if (INCLUDE_EXCEPTIONS.count({file, target})) {
                    includes_excepted.insert({file, target});
                } else {
                    std::printf("%s:%d: %s includes %s\n", file.c_str(), number, who.c_str(), target.c_str());
                    ++breaches;
                }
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
    breaches += report_folder_circles(game_arrows);
    for (const std::string& module : PLACEMENT_EXCEPTIONS) {
        if (!modules_excepted.count(module)) {
            std::fprintf(stderr, "include_arrows: note: the exception for %s matches no file\n", module.c_str());
        }
    }
    for (const auto& [file, target] : INCLUDE_EXCEPTIONS) {
        if (!includes_excepted.count({file, target})) {
            std::fprintf(stderr, "include_arrows: note: the exception for %s including %s matches no include\n",
                         file.c_str(), target.c_str());
        }
    }
    return breaches == 0 ? 0 : 1;
}
