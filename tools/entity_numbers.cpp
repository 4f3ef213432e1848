// Checks that the two entity numbers without a slot of their own, the world
// (1022) and "no entity" (1023), have one source: world/entity_numbers.h. A
// named constant of a product folder whose value is the bare literal 1022 or
// 1023 is a second copy of that fact, where a change to one misses the
// other; it should take its value from `world::ENTITY_NUM_WORLD` or
// `world::ENTITY_NUM_NONE`. Prints one line per breach ("file:line: NAME
// holds 1023 of its own") and exits 1 when there is any, 0 when there is
// none, 2 on a usage error.
//
//     entity_numbers ROOT
//
// A constant is a `const` or `constexpr` declaration, an enumerator or a
// `#define` whose whole value is the literal (a `u` or `U` after it
// included). Counts and lengths (`size_t` constants: string limits of 1023
// characters and the like) name no entity and are left alone, as are test
// files (`*_test.cpp`, `*_testing.h`), which may spell the wire value out on
// purpose, and comments. The exceptions below name the constants that hold
// the same value for another reason; one that matches nothing is noted on
// stderr, so it can be dropped, and does not change the exit code.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// The folders whose sources are product code.
const std::vector<std::string> PRODUCT_FOLDERS = {
    "base", "math", "platform", "fs",  "net",  "world", "cod1",  "cod2",
    "cod4", "gsc",  "engine",   "nav", "game", "bots",  "hosts", "server",
};

const std::string HOME = "world/entity_numbers.h";

// (file, constant) of the constants that may keep the literal, with why.
const std::map<std::pair<std::string, std::string>, std::string> EXCEPTIONS = {
    {{"net/codec.h", "ENTITY_LIST_END"},
     "net/ lies below world/ and cannot include it; the wire's list end is the top of the 10-bit field"},
    {{"game/entity/hud_slab.h", "HUD_EVERY_CLIENT"}, "names no client rather than no entity"},
};

// The line without what follows `//`, and without the parts inside a
// `/* */` comment, `in_block` carrying an open one over to the next line.
std::string code_of(const std::string& line, bool& in_block) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (in_block) {
            if (line.compare(i, 2, "*/") == 0) {
                in_block = false;
                ++i;
            }
            continue;
        }
        if (line.compare(i, 2, "//") == 0) break;
        if (line.compare(i, 2, "/*") == 0) {
            in_block = true;
            ++i;
            continue;
        }
        out += line[i];
    }
    return out;
}

const std::regex CONSTANT(
    R"(^\s*(?:inline\s+|static\s+)*(?:constexpr|const)\s+(?:const\s+)?([\w:]+)\s+(\w+)\s*(?:=\s*|\{\s*)(1022|1023)[uU]?\s*\}?\s*;)");
const std::regex ENUMERATOR(R"(^\s*(\w+)\s*=\s*(1022|1023)[uU]?\s*,?\s*$)");
const std::regex DEFINE(R"(^\s*#\s*define\s+(\w+)\s+\(?(1022|1023)[uU]?\)?\s*$)");

bool is_count_type(const std::string& type) { return type == "size_t" || type == "std::size_t"; }

bool is_test_file(const std::string& path) {
    return path.ends_with("_test.cpp") || path.ends_with("_testing.h");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: entity_numbers ROOT\n");
        return 2;
    }
    const stdfs::path root = argv[1];
    if (!stdfs::is_directory(root)) {
        std::fprintf(stderr, "entity_numbers: %s is not a folder\n", argv[1]);
        return 2;
    }
    std::vector<std::string> files;
    for (const std::string& folder : PRODUCT_FOLDERS) {
        const stdfs::path dir = root / folder;
        if (!stdfs::is_directory(dir)) continue;
        for (const auto& entry : stdfs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            const std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".cpp") continue;
            const std::string path = stdfs::relative(entry.path(), root).generic_string();
            if (path == HOME || is_test_file(path)) continue;
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    std::set<std::pair<std::string, std::string>> used;
    int breaches = 0;
    for (const std::string& path : files) {
        std::ifstream in(root / path);
        std::string line;
        bool in_block = false;
        for (int number = 1; std::getline(in, line); ++number) {
            const std::string code = code_of(line, in_block);
            // The expressions are slow; most lines hold neither number.
            if (code.find("102") == std::string::npos) continue;
            std::smatch m;
            std::string name, value;
            if (std::regex_search(code, m, CONSTANT)) {
                if (is_count_type(m[1].str())) continue;
                name = m[2].str();
                value = m[3].str();
            } else if (std::regex_search(code, m, DEFINE) || std::regex_search(code, m, ENUMERATOR)) {
                name = m[1].str();
                value = m[2].str();
            } else {
                continue;
            }
            if (EXCEPTIONS.count({path, name}) != 0) {
                used.insert({path, name});
                continue;
            }
            std::printf("%s:%d: %s holds %s of its own; take it from %s\n", path.c_str(), number, name.c_str(),
                        value.c_str(), HOME.c_str());
            ++breaches;
        }
    }
    for (const auto& [key, why] : EXCEPTIONS) {
        if (used.count(key) == 0)
            std::fprintf(stderr, "entity_numbers: the exception %s %s matches nothing\n", key.first.c_str(),
                         key.second.c_str());
    }
    return breaches == 0 ? 0 : 1;
}
