// Checks that the product interfaces give their hooks no default answer:
// a virtual function declared in a product header (not a `*_testing.h`) has
// no body, unless it is a destructor or stands on the allow-list below with
// its reason. A default body lets a game that forgets a hook serve the
// default silently; without one, the forgotten hook is a compile error.
// Prints one line per breach ("file:line: Class::name has a default body")
// and exits 1 when there is any, 0 when there is none, 2 on a usage error or
// an allow-list it cannot read.
//
//     hook_bodies ROOT
//
// The allow-list is ROOT/tools/hook_bodies.allow, one entry a line:
//
//     path/of/header.h Class::function -- why this body is every game's answer
//
// An entry without its reason after ` -- ` is refused. Below a section line
// such as `[pending]` stand the bodies that work now in flight is making
// pure: they need no reason each, since the section's comment says why for
// all, and the section empties as that work lands. Blank lines and lines
// starting with `#` are comments.
//
// A declaration is the text from `virtual` to the first `;` or `{` outside
// parentheses, brackets and template brackets; it has a body when it ends at
// `{` or is `= default`. `= 0` is pure. A virtual that is also `override` or
// `final` answers a hook rather than giving one a default, and is left
// alone. Comments, string and character literals are blanked first, so a
// `virtual` in a comment counts for nothing. An allow-list entry that matches
// nothing is noted on stderr, so it can be dropped, and does not change the
// exit code.
//
// A body written out of line is a default all the same: a virtual first
// declared in a product header (neither `override` nor `final`, not pure,
// and not declared by a base of its class too) whose `Class::function(...)
// {...}` stands at namespace scope of a product source file or header (an
// `inline` body after the class) is reported at its declaration, naming
// where the body is. Where headers declare classes of one name, a body
// belongs to the one its file is or includes.
//
// The product headers and sources are those of the product folders below,
// except the test helpers (`*_testing.h`, `*_testing.cpp`) and tests
// (`*_test.cpp`).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// The folders whose headers are product code.
const std::vector<std::string> PRODUCT_FOLDERS = {
    "base", "math", "platform", "fs",  "net",  "world", "cod1",  "cod2",
    "cod4", "gsc",  "engine",   "nav", "game", "bots",  "hosts", "server",
};

// Blanks comments and the insides of string and character literals, keeping
// line breaks so that line numbers stay.
std::string blank_comments(const std::string& text) {
    std::string out = text;
    enum class In { Code, Line, Block, String, Char } in = In::Code;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        const char next = i + 1 < out.size() ? out[i + 1] : '\0';
        switch (in) {
        case In::Code:
            if (c == '/' && next == '/') {
                in = In::Line;
                out[i] = ' ';
            } else if (c == '/' && next == '*') {
                in = In::Block;
                out[i] = ' ';
                out[++i] = ' ';
            } else if (c == '"') {
                in = In::String;
            } else if (c == '\'') {
                in = In::Char;
            }
            break;
        case In::Line:
            if (c == '\n') {
                in = In::Code;
            } else {
                out[i] = ' ';
            }
            break;
        case In::Block:
            if (c == '*' && next == '/') {
                out[i] = ' ';
                out[++i] = ' ';
                in = In::Code;
            } else if (c != '\n') {
                out[i] = ' ';
            }
            break;
        case In::String:
        case In::Char:
            if (c == '\\' && i + 1 < out.size()) {
                out[i] = ' ';
                if (out[i + 1] != '\n') out[i + 1] = ' ';
                ++i;
            } else if ((in == In::String && c == '"') || (in == In::Char && c == '\'')) {
                in = In::Code;
            } else if (c != '\n') {
                out[i] = ' ';
            }
            break;
        }
    }
    return out;
}

bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

bool has_word(const std::string& text, const std::string& word) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool start = at == 0 || !is_word(text[at - 1]);
        const bool end = at + word.size() >= text.size() || !is_word(text[at + word.size()]);
        if (start && end) return true;
    }
    return false;
}

// The words of `text`, in order.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (const char c : text) {
        if (is_word(c)) {
            word += c;
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

// The class a `{` opens, from the text since the previous `;`, `{` or `}`;
// empty for any other brace (a function body, a namespace, an enum).
std::string class_opened(const std::string& head) {
    if (head.find('(') != std::string::npos) return {};
    // The last `class` or `struct` names it: an earlier one is a template
    // parameter's.
    const std::vector<std::string> w = words(head);
    for (std::size_t i = w.size(); i-- > 0;) {
        if (w[i] != "class" && w[i] != "struct") continue;
        if (i > 0 && w[i - 1] == "enum") return {};
        std::size_t n = i + 1;
        while (n < w.size() && (w[n] == "alignas" || w[n] == "final")) ++n;
        return n < w.size() ? w[n] : std::string{};
    }
    return {};
}

struct Allowed {
    std::string path;
    std::string name;  // `Class::function`
};

std::string trimmed(const std::string& text) {
    const std::size_t from = text.find_first_not_of(" \t\r");
    if (from == std::string::npos) return {};
    const std::size_t to = text.find_last_not_of(" \t\r");
    return text.substr(from, to - from + 1);
}

// Reads the allow-list; on a malformed line prints it and returns false.
bool read_allowed(const stdfs::path& file, std::vector<Allowed>& out) {
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "hook_bodies: cannot read %s\n", file.string().c_str());
        return false;
    }
    bool pending = false;
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        const std::string text = trimmed(raw);
        if (text.empty() || text[0] == '#') continue;
        if (text.front() == '[' && text.back() == ']') {
            pending = true;
            continue;
        }
        const std::size_t dash = text.find(" -- ");
        const std::string entry = trimmed(dash == std::string::npos ? text : text.substr(0, dash));
        const std::string reason = dash == std::string::npos ? std::string{} : trimmed(text.substr(dash + 4));
        const std::size_t space = entry.find_first_of(" \t");
        const std::string path = space == std::string::npos ? entry : entry.substr(0, space);
        const std::string name = space == std::string::npos ? std::string{} : trimmed(entry.substr(space));
        if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
            std::fprintf(stderr, "%s:%d: an entry is `path Class::function`\n", file.string().c_str(), line);
            return false;
        }
        if (!pending && reason.empty()) {
            std::fprintf(stderr, "%s:%d: %s keeps its body without a reason\n", file.string().c_str(), line,
                         name.c_str());
            return false;
        }
        out.push_back(Allowed{path, name});
    }
    return true;
}

struct Finding {
    int line = 0;
    std::string name;  // `Class::function`
    std::string where;  // the out-of-line body's `file:line`, empty for one in the header
};

// A virtual function declared in a class of a header.
struct Declared {
    std::string klass;
    std::string fn;
    int line = 0;
    bool first = false;  // neither `override`, `final`, pure, a destructor nor given a body here
};

// What one header says about its virtual functions.
struct HeaderScan {
    std::vector<Finding> bodies;      // those with a body in the header
    std::vector<Declared> virtuals;   // every virtual declared, destructors aside
    std::map<std::string, std::set<std::string>> bases;  // the words naming each class's bases
};

// The words of a class head after its base-clause colon (a lone `:`, not `::`).
std::set<std::string> base_words(const std::string& head) {
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (head[i] != ':') continue;
        if (i + 1 < head.size() && head[i + 1] == ':') {
            ++i;
            continue;
        }
        std::set<std::string> out;
        for (const std::string& w : words(head.substr(i + 1))) {
            if (w != "public" && w != "protected" && w != "private" && w != "virtual") out.insert(w);
        }
        return out;
    }
    return {};
}

// The virtual functions of one header: those that have a body, and all.
HeaderScan scan_header(const std::string& raw) {
    const std::string text = blank_comments(raw);
    HeaderScan scan;
    std::vector<Finding>& found = scan.bodies;
    std::vector<std::string> scopes;  // the class of each open brace, or empty
    std::size_t head_from = 0;
    int line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            continue;
        }
        if (c == '{') {
            const std::string head = text.substr(head_from, i - head_from);
            scopes.push_back(class_opened(head));
            if (!scopes.back().empty()) {
                const std::set<std::string> b = base_words(head);
                scan.bases[scopes.back()].insert(b.begin(), b.end());
            }
            head_from = i + 1;
            continue;
        }
        if (c == '}') {
            if (!scopes.empty()) scopes.pop_back();
            head_from = i + 1;
            continue;
        }
        if (c == ';') {
            head_from = i + 1;
            continue;
        }
        if (c != 'v' || text.compare(i, 7, "virtual") != 0) continue;
        if ((i > 0 && is_word(text[i - 1])) || (i + 7 < text.size() && is_word(text[i + 7]))) continue;
        // The declaration runs to the first `;` or `{` outside brackets.
        int depth = 0;
        std::size_t end = i;
        for (; end < text.size(); ++end) {
            const char d = text[end];
            if (d == '(' || d == '[' || d == '<') ++depth;
            if (d == ')' || d == ']' || (d == '>' && text[end - 1] != '-')) --depth;
            if (depth <= 0 && (d == ';' || d == '{')) break;
        }
        if (end >= text.size()) break;
        const std::string decl = text.substr(i, end - i);
        const std::size_t paren = decl.find('(');
        const std::string before = decl.substr(0, paren);
        const std::string after = paren == std::string::npos ? std::string{} : decl.substr(decl.rfind(')') + 1);
        const bool destructor = before.find('~') != std::string::npos;
        const bool answers = has_word(after, "override") || has_word(after, "final");
        const bool defaulted = has_word(after, "default");
        const bool body = text[end] == '{' || defaulted;
        const bool pure = after.find('=') != std::string::npos && !defaulted;
        const std::vector<std::string> w = words(before);
        std::string klass;
        for (auto s = scopes.rbegin(); s != scopes.rend(); ++s) {
            if (!s->empty()) {
                klass = *s;
                break;
            }
        }
        const std::string fn = w.empty() ? std::string{"?"} : w.back();
        if (!destructor && !answers && body) {
            found.push_back(Finding{line, klass.empty() ? fn : klass + "::" + fn, {}});
        }
        if (!destructor && !klass.empty()) {
            scan.virtuals.push_back(Declared{klass, fn, line, !answers && !body && !pure});
        }
        // Move on past the declaration; a body's braces are walked as scopes.
        for (std::size_t k = i; k < end; ++k) {
            if (text[k] == '\n') ++line;
        }
        i = end - 1;
    }
    return scan;
}

// A member function defined outside its class: `Class::function(...) ... {`
// at namespace scope of a source file.
struct Definition {
    std::string klass;
    std::string fn;
    int line = 0;
};

// The name just before `at` (skipping blanks), walking back over a template
// argument list such as `<T>`; empty when there is none.
std::string name_before(const std::string& text, std::size_t& at) {
    while (at > 0 && std::isspace(static_cast<unsigned char>(text[at - 1])) != 0) --at;
    if (at > 0 && text[at - 1] == '>') {
        int depth = 0;
        while (at > 0) {
            const char c = text[--at];
            if (c == '>') ++depth;
            if (c == '<' && --depth == 0) break;
        }
        while (at > 0 && std::isspace(static_cast<unsigned char>(text[at - 1])) != 0) --at;
    }
    const std::size_t to = at;
    while (at > 0 && is_word(text[at - 1])) --at;
    return text.substr(at, to - at);
}

// The out-of-line member definitions of one source file. Preprocessor lines
// are blanked with the comments, and only braces opened at namespace scope
// are read as bodies, so a call inside a body counts for nothing.
std::vector<Definition> definitions_of(const std::string& raw) {
    std::string text = blank_comments(raw);
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t from = i;
        while (from < text.size() && (text[from] == ' ' || text[from] == '\t')) ++from;
        std::size_t eol = text.find('\n', i);
        if (eol == std::string::npos) eol = text.size();
        if (from < text.size() && text[from] == '#') {
            // A directive runs on over its continued lines.
            while (eol < text.size() && eol > 0 && text[eol - 1] == '\\') {
                eol = text.find('\n', eol + 1);
                if (eol == std::string::npos) eol = text.size();
            }
            for (std::size_t k = from; k < eol; ++k) {
                if (text[k] != '\n') text[k] = ' ';
            }
        }
        i = eol;
    }
    std::vector<Definition> found;
    std::vector<bool> namespaces;  // whether each open brace is a namespace's
    std::size_t head_from = 0;
    int line = 1;
    int head_line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            if (head_from == i) {
                head_from = i + 1;
                head_line = line;
            }
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            if (head_from == i) {
                ++head_from;
            }
            continue;
        }
        if (c == ';' || c == '}') {
            if (c == '}' && !namespaces.empty()) namespaces.pop_back();
            head_from = i + 1;
            head_line = line;
            continue;
        }
        if (c != '{') continue;
        const std::string head = text.substr(head_from, i - head_from);
        const bool at_namespace_scope =
            std::find(namespaces.begin(), namespaces.end(), false) == namespaces.end();
        namespaces.push_back(has_word(head, "namespace") || has_word(head, "extern"));
        if (at_namespace_scope && !namespaces.back()) {
            // The function's name is the word before the first `(` outside
            // template brackets; its class, the name before the `::` there.
            int angle = 0;
            std::size_t paren = std::string::npos;
            for (std::size_t k = 0; k < head.size(); ++k) {
                if (head[k] == '<') ++angle;
                if (head[k] == '>' && angle > 0) --angle;
                if (head[k] == '(' && angle == 0) {
                    paren = k;
                    break;
                }
            }
            if (paren != std::string::npos) {
                std::size_t at = paren;
                const std::string fn = name_before(head, at);
                while (at > 0 && std::isspace(static_cast<unsigned char>(head[at - 1])) != 0) --at;
                if (!fn.empty() && at >= 2 && head.compare(at - 2, 2, "::") == 0) {
                    at -= 2;
                    const std::string klass = name_before(head, at);
                    int fn_line = head_line;
                    for (std::size_t k = 0; k < paren; ++k) {
                        if (head[k] == '\n') ++fn_line;
                    }
                    if (!klass.empty() && fn != klass) found.push_back(Definition{klass, fn, fn_line});
                }
            }
        }
        head_from = i + 1;
        head_line = line;
    }
    return found;
}

// The headers a source file includes with quotes, as written.
std::set<std::string> quoted_includes(const std::string& raw) {
    std::set<std::string> out;
    std::istringstream in(raw);
    std::string text;
    while (std::getline(in, text)) {
        const std::string t = trimmed(text);
        if (t.rfind("#include", 0) != 0) continue;
        const std::size_t open = t.find('"');
        const std::size_t close = open == std::string::npos ? open : t.find('"', open + 1);
        if (close != std::string::npos) out.insert(t.substr(open + 1, close - open - 1));
    }
    return out;
}

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool is_product_source(const stdfs::path& rel) {
    const std::string name = rel.filename().string();
    return rel.extension() == ".cpp" && !ends_with(name, "_test.cpp") && !ends_with(name, "_testing.cpp");
}

bool is_product_header(const stdfs::path& rel) {
    const std::string name = rel.filename().string();
    if (rel.extension() != ".h") return false;
    return !(name.size() > 10 && name.compare(name.size() - 10, 10, "_testing.h") == 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hook_bodies ROOT\n");
        return 2;
    }
    const stdfs::path root = argv[1];
    if (!stdfs::is_directory(root)) {
        std::fprintf(stderr, "hook_bodies: %s is not a directory\n", argv[1]);
        return 2;
    }
    std::vector<Allowed> allow_list;
    if (!read_allowed(root / "tools" / "hook_bodies.allow", allow_list)) return 2;
    std::set<std::pair<std::string, std::string>> allowed;
    for (const Allowed& a : allow_list) allowed.emplace(a.path, a.name);
    std::set<std::pair<std::string, std::string>> used;
    std::map<std::string, std::vector<Finding>> breaches;
    const auto breach = [&](const std::string& path, const Finding& f) {
        const auto key = std::make_pair(path, f.name);
        if (allowed.count(key) != 0) {
            used.insert(key);
        } else {
            breaches[path].push_back(f);
        }
    };
    std::vector<std::pair<std::string, Declared>> declared;  // (header, virtual)
    std::map<std::string, std::set<std::string>> bases;       // class -> words naming its bases
    std::map<std::string, std::set<std::string>> virtuals;    // class -> its virtual functions
    std::vector<std::pair<std::string, std::string>> sources;  // (path, text)
    for (const std::string& folder : PRODUCT_FOLDERS) {
        const stdfs::path dir = root / folder;
        if (!stdfs::is_directory(dir)) continue;
        for (const auto& entry : stdfs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            const stdfs::path rel = stdfs::relative(entry.path(), root);
            const bool header = is_product_header(rel);
            if (!header && !is_product_source(rel)) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream buffer;
            buffer << in.rdbuf();
            const std::string path = rel.generic_string();
            // A header is read for bodies out of line too: `inline` ones
            // after its classes.
            sources.emplace_back(path, buffer.str());
            if (!header) continue;
            const HeaderScan scan = scan_header(buffer.str());
            for (const Finding& f : scan.bodies) breach(path, f);
            for (const Declared& d : scan.virtuals) {
                virtuals[d.klass].insert(d.fn);
                if (d.first) declared.emplace_back(path, d);
            }
            for (const auto& [klass, words] : scan.bases) bases[klass].insert(words.begin(), words.end());
        }
    }
    // A virtual without `override` in a class whose base declares it too
    // answers that base's hook all the same.
    const auto inherited = [&](const std::string& klass, const std::string& fn) {
        std::set<std::string> seen{klass};
        std::vector<std::string> open(bases[klass].begin(), bases[klass].end());
        while (!open.empty()) {
            const std::string base = open.back();
            open.pop_back();
            if (!seen.insert(base).second) continue;
            const auto v = virtuals.find(base);
            if (v != virtuals.end() && v->second.count(fn) != 0) return true;
            const auto b = bases.find(base);
            if (b != bases.end()) open.insert(open.end(), b->second.begin(), b->second.end());
        }
        return false;
    };
    // The hooks first declared in a header: (class, function) -> (header, line).
    std::map<std::pair<std::string, std::string>, std::vector<std::pair<std::string, int>>> hooks;
    for (const auto& [path, d] : declared) {
        if (!inherited(d.klass, d.fn)) hooks[{d.klass, d.fn}].emplace_back(path, d.line);
    }
    // A body given to one of them in a source file is its default all the
    // same. Where several headers declare a class of that name, the body is
    // the one of the header the source includes.
    std::set<std::pair<std::string, std::string>> reported;
    std::sort(sources.begin(), sources.end());
    for (const auto& [source, text] : sources) {
        std::set<std::string> includes = quoted_includes(text);
        includes.insert(source);
        for (const Definition& def : definitions_of(text)) {
            const auto hook = hooks.find({def.klass, def.fn});
            if (hook == hooks.end()) continue;
            for (const auto& [header, line] : hook->second) {
                if (hook->second.size() > 1 && includes.count(header) == 0) continue;
                const std::string name = def.klass + "::" + def.fn;
                if (!reported.emplace(header, name).second) continue;
                breach(header, Finding{line, name, source + ":" + std::to_string(def.line)});
            }
        }
    }
    for (const auto& a : allowed) {
        if (used.count(a) == 0) {
            std::fprintf(stderr, "note: the allowed body %s in %s matches nothing\n", a.second.c_str(),
                         a.first.c_str());
        }
    }
    std::size_t count = 0;
    for (const auto& [path, list] : breaches) {
        for (const Finding& f : list) {
            if (f.where.empty()) {
                std::printf("%s:%d: %s has a default body\n", path.c_str(), f.line, f.name.c_str());
            } else {
                std::printf("%s:%d: %s has a default body, out of line at %s\n", path.c_str(), f.line,
                            f.name.c_str(), f.where.c_str());
            }
            ++count;
        }
    }
    return count == 0 ? 0 : 1;
}
