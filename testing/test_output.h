#pragma once
// Helpers for tests that compare a program's whole output exactly.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

namespace brov::testing {

// Replaces each version text ("0.1.0-" eight hex digits " linux-amd64") by
// "<V>" and each log time stamp ("[YYYY-MM-DDTHH:MM:SSZ ") by "[<T> ", so a
// test can compare whole outputs exactly.
inline std::string normalized(const std::string& text) {
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    const std::string stamp = "dddd-dd-ddTdd:dd:ddZ ";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 6, "0.1.0-") == 0 && i + 26 <= text.size() &&
            text.compare(i + 14, 12, " linux-amd64") == 0 &&
            std::all_of(text.begin() + i + 6, text.begin() + i + 14, is_hex)) {
            out += "<V>";
            i += 26;
            continue;
        }
        if (text[i] == '[' && i + 1 + stamp.size() <= text.size()) {
            bool match = true;
            for (std::size_t k = 0; k < stamp.size() && match; ++k) {
                char c = text[i + 1 + k];
                match = stamp[k] == 'd' ? is_digit(c) : c == stamp[k];
            }
            if (match) {
                out += "[<T> ";
                i += 1 + stamp.size();
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// How often `what` stands in `text`, overlapping occurrences counted.
inline std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs a shell command and gives everything it printed on standard output
// (empty when it could not start); its exit status is not looked at.
inline std::string run_and_read(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

}  // namespace brov::testing
