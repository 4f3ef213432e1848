#include "base/command_text.h"

namespace brov {
namespace {

bool is_separator(char c) { return static_cast<unsigned char>(c) < static_cast<unsigned char>('!'); }

bool comment_at(std::string_view text, std::size_t i, char second) {
    return i + 1 < text.size() && text[i] == '/' && text[i + 1] == second;
}

}  // namespace

std::vector<std::string> tokenize_command_text(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (words.size() < MAX_COMMAND_WORDS) {
        // Skip separators and comments up to the start of a word.
        for (;;) {
            while (i < n && is_separator(text[i])) ++i;
            if (i >= n) return words;
            if (comment_at(text, i, '/')) return words;
            if (comment_at(text, i, '*')) {
                const std::size_t close = text.find("*/", i + 2);
                if (close == std::string_view::npos) return words;
                i = close + 2;
                continue;
            }
            break;
        }
        if (text[i] == '"') {
            ++i;
            const std::size_t close = text.find('"', i);
            if (close == std::string_view::npos) {
                words.emplace_back(text.substr(i));
                return words;
            }
            words.emplace_back(text.substr(i, close - i));
            i = close + 1;
            continue;
        }
        const std::size_t start = i;
        while (i < n && !is_separator(text[i]) && text[i] != '"' && !comment_at(text, i, '/') &&
               !comment_at(text, i, '*')) {
            ++i;
        }
        words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

}  // namespace brov
