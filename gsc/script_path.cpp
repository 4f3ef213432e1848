/*
 * Normalises script names byte by byte and builds the check of root paths on top of that. The
 * check looks for a leading slash or drive letter in the raw text, then normalises it and tests
 * the result segment by segment.
 */
#include "gsc/script_path.h"

namespace brov::gsc {

std::string normalise_script_path(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\') {
            out.push_back('/');
        } else if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else {
            out.push_back(c);
        }
    }
    constexpr std::string_view ext = ".gsc";
    // Only one suffix is cut, so `a.gsc.gsc` becomes `a.gsc`.
    if (out.size() >= ext.size() && out.compare(out.size() - ext.size(), ext.size(), ext) == 0) {
        out.resize(out.size() - ext.size());
    }
    return out;
}

Result<std::string> check_script_root(std::string_view text) {
    auto refuse = [&] { return make_error("script path {:?} is not a relative path of plain segments", text); };
    if (!text.empty() && (text.front() == '/' || text.front() == '\\')) return refuse();
    if (text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        return refuse();
    }
    std::string path = normalise_script_path(text);
    if (path.empty()) return refuse();
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = path.find('/', start);
        std::string_view segment =
            std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // `maps/mp/` fails here, as its last segment, after the final slash, is empty. Backslashes
        // are slashes by now, so they split segments too.
        if (segment.empty() || segment == "." || segment == "..") return refuse();
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return path;
}

}  // namespace brov::gsc
