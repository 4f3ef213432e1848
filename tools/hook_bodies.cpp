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
// The product headers are those of the product folders below, except the
// test helpers (`*_testing.h`).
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
};

// The virtual functions of one header that have a body.
std::vector<Finding> bodies_of(const std::string& raw) {
    const std::string text = blank_comments(raw);
    std::vector<Finding> found;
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
            scopes.push_back(class_opened(text.substr(head_from, i - head_from)));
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
        if (!destructor && !answers && (text[end] == '{' || defaulted)) {
            const std::vector<std::string> w = words(before);
            std::string klass;
            for (auto s = scopes.rbegin(); s != scopes.rend(); ++s) {
                if (!s->empty()) {
                    klass = *s;
                    break;
                }
            }
            const std::string fn = w.empty() ? std::string{"?"} : w.back();
            found.push_back(Finding{line, klass.empty() ? fn : klass + "::" + fn});
        }
        // Move on past the declaration; a body's braces are walked as scopes.
        for (std::size_t k = i; k < end; ++k) {
            if (text[k] == '\n') ++line;
        }
        i = end - 1;
    }
    return found;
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
    for (const std::string& folder : PRODUCT_FOLDERS) {
        const stdfs::path dir = root / folder;
        if (!stdfs::is_directory(dir)) continue;
        for (const auto& entry : stdfs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            const stdfs::path rel = stdfs::relative(entry.path(), root);
            if (!is_product_header(rel)) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream buffer;
            buffer << in.rdbuf();
            const std::string path = rel.generic_string();
            for (const Finding& f : bodies_of(buffer.str())) {
                const auto key = std::make_pair(path, f.name);
                if (allowed.count(key) != 0) {
                    used.insert(key);
                } else {
                    breaches[path].push_back(f);
                }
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
            std::printf("%s:%d: %s has a default body\n", path.c_str(), f.line, f.name.c_str());
            ++count;
        }
    }
    return count == 0 ? 0 : 1;
}
