/*
 * Reads the map rotation as a text that is used up: each token taken is cut off the front, so what
 * remains is the position for the next call. advance_map_rotation pulls words through
 * next_rotation_token until it has a map or a reason to force a restart, gathering the gametype,
 * cvars and exec commands on the way. For "gametype dm map a map b" it returns dm with a, then b,
 * then starts over.
 */
#include "engine/rotation.h"

#include <fmt/format.h>

#include "base/text.h"

namespace brov::engine {
namespace {

// Compared as signed bytes, so every non-ASCII byte counts as a blank.
bool is_rotation_blank(char c) { return static_cast<signed char>(c) < '!'; }

}  // namespace

std::optional<std::string> next_rotation_token(std::string& text, bool backslash_escape) {
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Repeats until neither a blank nor a comment is in front, since either can follow the other.
    // Comments count only where a token would start: "a//b" is one word.
    for (;;) {
        while (i < n && is_rotation_blank(text[i])) ++i;
        if (i + 1 < n && text[i] == '/' && text[i + 1] == '/') {
            const std::size_t lf = text.find('\n', i);
            i = lf == std::string::npos ? n : lf;
            continue;
        }
        if (i + 1 < n && text[i] == '/' && text[i + 1] == '*') {
            // The search starts at the opening star, so "/*/" closes itself.
            const std::size_t close = text.find("*/", i + 1);
            i = close == std::string::npos ? n : close + 2;
            continue;
        }
        break;
    }
    if (i >= n) {
        text.clear();
        return std::nullopt;
    }
    std::string token;
    auto keep = [&](char c) {
        if (token.size() < MAX_ROTATION_TOKEN) token += c;
    };
    // Stays at the end for a quote that is never closed, whose token then uses up all the text.
    std::size_t rest = n;
    if (text[i] == '"') {
        ++i;
        while (i < n) {
            const char c = text[i];
            // Without `backslash_escape`, the three characters \\" give a backslash and a literal
            // quote; with it, a backslash and then the closing quote.
            if (c == '\\' && i + 1 < n && (text[i + 1] == '"' || (backslash_escape && text[i + 1] == '\\'))) {
                keep(text[i + 1]);
                i += 2;
                continue;
            }
            if (c == '"') {
                rest = i + 1;
                break;
            }
            keep(c);
            ++i;
        }
    } else {
        while (i < n && !is_rotation_blank(text[i])) keep(text[i++]);
        rest = i;
    }
    text.erase(0, rest);
    return utf8_lossy(token);
}

RotationAdvance advance_map_rotation(std::string_view rotation, std::string& current,
                                     std::span<const RotationKeyword> keywords, bool backslash_escape) {
    const auto next_entry = [backslash_escape](std::string& text) { return next_rotation_token(text, backslash_escape); };
    RotationAdvance out;
    if (current.empty()) current = std::string(rotation);
    std::optional<std::string> keyword = next_entry(current);
    // Only blanks or comments were left, so the rotation starts over, once; if it holds no word
    // either, the loop is skipped and the last error is returned.
    if (!keyword) {
        current = std::string(rotation);
        keyword = next_entry(current);
    }
    for (; keyword; keyword = next_entry(current)) {
        if (equal_folded(*keyword, "map")) {
            out.map = next_entry(current);
            if (!out.map) out.error = "No map specified after 'map' keyword in sv_mapRotation - forcing map_restart.";
            return out;
        }
        if (equal_folded(*keyword, "gametype")) {
            std::optional<std::string> gametype = next_entry(current);
            if (!gametype) {
                out.error = "No gametype specified after 'gametype' keyword in sv_mapRotation - forcing map_restart.";
                return out;
            }
            out.gametype = std::move(gametype);
            continue;
        }
        const RotationKeyword* value_keyword = nullptr;
        for (const RotationKeyword& k : keywords) {
            if (equal_folded(*keyword, k.keyword)) value_keyword = &k;
        }
        if (value_keyword == nullptr) {
            // Only the word itself is taken: whatever follows it is read next as a keyword.
            out.unknown_keywords.push_back(std::move(*keyword));
            continue;
        }
        std::optional<std::string> value = next_entry(current);
        if (!value) {
            out.error = fmt::format("No value specified after '{}' keyword in sv_mapRotation - forcing map_restart.",
                                    value_keyword->keyword);
            return out;
        }
        if (value_keyword->cvar.empty()) {
            out.actions.push_back({RotationAction::Kind::Command, {}, fmt::format("exec {}", *value)});
        } else {
            out.actions.push_back({RotationAction::Kind::Cvar, std::string(value_keyword->cvar), std::move(*value)});
        }
    }
    // Reached when the words run out before a map. `current` is empty by now, so the next call
    // starts over.
    out.error = "No map specified in sv_mapRotation - forcing map_restart.";
    return out;
}

}  // namespace brov::engine
