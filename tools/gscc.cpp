// gscc: compiles the loose .gsc scripts under a directory the way a level
// load does, one root at a time in a fresh VM and loader, and prints one line
// per root: "{root}: ok" or "{root}: {path}:{line}: {msg}".
//
//   gscc --dialect cod1|cod2|cod4 [--builtins FILE] DIR [ROOT...]
//
// Without ROOTs every script under DIR is a root, in sorted order. Scripts are
// found ignoring case; only regular files under DIR are read (symbolic links
// are not followed). `--builtins` names the game's builtins, one a line, for
// the builtin-name test. Exit status: 0 when every root loads, 1 when any
// fails, 2 on a usage error.

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gsc/atom.h"
#include "gsc/load.h"
#include "gsc/script_path.h"

namespace {

namespace stdfs = std::filesystem;
using namespace brov::gsc;

std::optional<std::string> read_file(const stdfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Normalised script path -> file, for every regular .gsc file under `dir`.
std::map<std::string, stdfs::path> scan(const stdfs::path& dir) {
    std::map<std::string, stdfs::path> out;
    std::error_code ec;
    for (stdfs::recursive_directory_iterator it(dir, stdfs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        std::string rel = stdfs::relative(it->path(), dir, ec).generic_string();
        if (ec) continue;
        if (rel.size() < 4 || fold_text(rel.substr(rel.size() - 4)) != ".gsc") continue;
        out.emplace(normalise_script_path(rel), it->path());
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Compile GSC scripts as a level load does"};
    std::string dialect_text;
    std::string builtins_file;
    std::string dir;
    std::vector<std::string> roots;
    app.add_option("--dialect", dialect_text, "cod1, cod2 or cod4")->required();
    app.add_option("--builtins", builtins_file, "a file listing builtin names, one a line");
    app.add_option("dir", dir, "the directory holding the scripts")->required();
    app.add_option("roots", roots, "root scripts (default: every script)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "gscc: " << e.what() << "\n";
        return 2;
    }

    ScriptDialect dialect;
    if (dialect_text == "cod1") {
        dialect = ScriptDialect::Cod1;
    } else if (dialect_text == "cod2") {
        dialect = ScriptDialect::Cod2;
    } else if (dialect_text == "cod4") {
        dialect = ScriptDialect::Cod4;
    } else {
        std::cerr << "gscc: --dialect takes cod1, cod2 or cod4, got " << dialect_text << "\n";
        return 2;
    }

    std::error_code ec;
    if (!stdfs::is_directory(dir, ec)) {
        std::cerr << "gscc: " << dir << " is not a directory\n";
        return 2;
    }
    std::optional<std::set<std::string>> builtins;
    if (!builtins_file.empty()) {
        auto text = read_file(builtins_file);
        if (!text) {
            std::cerr << "gscc: cannot read " << builtins_file << "\n";
            return 2;
        }
        builtins.emplace();
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);) {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
            if (!line.empty()) builtins->insert(fold_text(line));
        }
    }

    const auto files = scan(dir);
    if (roots.empty()) {
        for (const auto& [path, file] : files) roots.push_back(path);
    }

    int status = 0;
    for (const std::string& root : roots) {
        auto checked = check_script_root(root);
        if (!checked) {
            std::cout << root << ": " << checked.error().message() << "\n";
            status = 1;
            continue;
        }
        brov::gsc::vm::Vm vm = brov::gsc::vm::create_vm();
        ScriptLoader loader(
            [&files](std::string_view p) -> std::optional<std::string> {
                auto it = files.find(std::string(p));
                if (it == files.end()) return std::nullopt;
                return read_file(it->second);
            },
            dialect);
        if (builtins) {
            loader.set_builtin_name_test([&builtins](std::string_view n) { return builtins->count(std::string(n)) != 0; });
        }
        if (auto e = load_script_set(vm, loader, *checked)) {
            std::cout << root << ": " << e->path << ":" << e->line << ": " << e->msg << "\n";
            status = 1;
        } else {
            std::cout << root << ": ok\n";
        }
    }
    return status;
}
