/*
 * Splits command text into words, joins words with single blanks, and cleans or parses single
 * texts. The tokenizer works on bytes in one forward pass, and `join_command_args` builds on its
 * words. The cleaners step through whole characters with `next_code_point`, which advances the
 * position handed to it. Nothing is kept between calls, and only the view form of
 * `replace_control_chars` returns something that depends on the lifetime of the caller's buffers.
 */
#include "base/command_text.h"

#include <algorithm>

#include "base/text.h"

namespace brov {
namespace {

// Signed, as the games' interpreters compare: every byte of a non-ASCII
// character separates words as well.
bool is_separator(char c) { return static_cast<signed char>(c) < static_cast<signed char>('!'); }

// The bound is tested first, so a slash that is the last byte counts as ordinary text.
bool comment_at(std::string_view text, std::size_t i, char second) {
    return i + 1 < text.size() && text[i] == '/' && text[i + 1] == second;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::vector<std::string> tokenize_command_text(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const std::size_t n = text.size();
    // A console line has a few words: one block rather than a growth chain.
    if (n > 0) words.reserve(std::min<std::size_t>(MAX_COMMAND_WORDS, 8));
    while (words.size() < MAX_COMMAND_WORDS) {
        // Skip separators and comments up to the start of a word.
        for (;;) {
            while (i < n && is_separator(text[i])) ++i;
            if (i >= n) return words;
            if (comment_at(text, i, '/')) return words;
            if (comment_at(text, i, '*')) {
                // The search starts at the opening asterisk: "/*/" closes.
                const std::size_t close = text.find("*/", i + 1);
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
            // The next word may start right after the closing quote without a separator: a"b"c
            // gives three words.
            i = close + 1;
            continue;
        }
        // The byte at `i` is no separator, quote or comment start here, so the loop below takes at
        // least one byte and the word is never empty. The byte that stops it is left for the next
        // pass.
        const std::size_t start = i;
        while (i < n && !is_separator(text[i]) && text[i] != '"' && !comment_at(text, i, '/') &&
               !comment_at(text, i, '*')) {
            ++i;
        }
        words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

std::optional<std::string> join_command_args(std::string_view text) {
    const std::vector<std::string> words = tokenize_command_text(text);
    if (words.empty()) return std::nullopt;
    std::string out;
    for (std::size_t k = 0; k < words.size(); ++k) {
        // Stopping here, rather than trying later and shorter words, keeps the result an unbroken
        // run of words from the start.
        if (out.size() + words[k].size() > MAX_JOINED_ARGS - 1) break;
        if (k > 0) out += ' ';
        out += words[k];
    }
    return out;
}

std::string_view replace_control_chars(std::string_view text, std::string& storage) {
    std::size_t pos = 0;
    bool any = false;
    while (pos < text.size() && !any) any = is_control(next_code_point(text, pos));
    if (!any) return text;
    // `text` must not point into `storage`: this clear comes before the second pass reads `text`
    // again.
    storage.clear();
    // A replaced character shrinks or keeps its size (the two bytes of U+0085 become one blank)
    // and the others are copied, so the result never outgrows this.
    storage.reserve(text.size());
    pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (is_control(next_code_point(text, pos))) {
            storage += ' ';
        } else {
            storage.append(text.substr(start, pos - start));
        }
    }
    return storage;
}

std::string replace_control_chars(std::string_view text) {
    std::string storage;
    // The view may point into the local `storage`, so it is copied before that goes away.
    return std::string(replace_control_chars(text, storage));
}

std::string sanitize_text(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = next_code_point(text, pos);
        if (c == U'^') {
            if (pos >= text.size()) {
                out += '^';
                break;
            }
            // Looks ahead with a position of its own, so that a second caret is not consumed. In
            // "^^7x" the first caret is kept, then the second takes the 7 with it, which leaves
            // "^x".
            std::size_t after = pos;
            if (next_code_point(text, after) == U'^') {
                // The second caret is looked at again as a caret of its own.
                out += '^';
            } else {
                pos = after;
            }
            continue;
        }
        if (c >= 0x20 && c <= 0x7E) out += static_cast<char>(c);
    }
    return out;
}

std::string clean_text_63(std::string_view text) {
    std::string out = sanitize_text(text);
    // Cutting at a byte cannot split a character, as only ASCII is left.
    if (out.size() > 63) out.resize(63);
    return out;
}

std::optional<std::uint64_t> parse_u64_digits(std::string_view text, bool allow_plus) {
    if (allow_plus && !text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before the multiplication, which could wrap. With 1844674407370955161 read so
        // far, a digit 5 gives exactly that limit and passes, while a digit 6 lowers the limit by
        // one and fails.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::string> join_command_args_tail(std::span<const std::string> words) {
    if (words.size() < 3) return std::nullopt;
    return join_command_args_rest(words, 1);
}

std::string join_command_args_rest(std::span<const std::string> words, std::size_t first) {
    std::string out;
    // A `first` at or past the end never enters the loop, so it needs no check of its own.
    for (std::size_t i = first; i < words.size(); ++i) {
        if (i > first) out += ' ';
        out += words[i];
    }
    return out;
}

}  // namespace brov
