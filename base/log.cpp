#include "base/log.h"

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace brov::log {
namespace {

struct Directive {
    std::string prefix;  // empty: the default level
    Level level;
};

// The level column as the header shows it, padded to five characters.
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view text;
        switch (msg.level) {
            case spdlog::level::trace: text = "TRACE"; break;
            case spdlog::level::debug: text = "DEBUG"; break;
            case spdlog::level::info: text = "INFO "; break;
            case spdlog::level::warn: text = "WARN "; break;
            default: text = "ERROR"; break;
        }
        dest.append(text.data(), text.data() + text.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

struct Target {
    Level level;
    std::shared_ptr<spdlog::logger> logger;
};

// Lookups by string_view, so a record of a known target allocates nothing.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct State {
    std::shared_mutex mutex;
    bool installed = false;
    std::vector<Directive> directives{{"", Level::Info}};
    spdlog::sink_ptr sink;
    // Records stay alive while a writer holds one, even across a new `init`.
    std::unordered_map<std::string, std::shared_ptr<const Target>, NameHash, std::equal_to<>> targets;
    // The lowest level any target takes under the installed filter (off
    // before one is installed): a record below it is dropped without the
    // lock or the target look-up, which hot paths asking for trace meet on
    // every call.
    std::atomic<int> lowest{static_cast<int>(Level::Off)};
};

State& state() {
    static State s;
    return s;
}

std::optional<Level> parse_level(std::string_view text) {
    std::string lower;
    for (char c : text) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    if (lower == "trace") return Level::Trace;
    if (lower == "debug") return Level::Debug;
    if (lower == "info") return Level::Info;
    if (lower == "warn") return Level::Warn;
    if (lower == "error") return Level::Error;
    if (lower == "off") return Level::Off;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::vector<Directive> parse_filter(std::string_view filter) {
    std::vector<Directive> out;
    Level fallback = Level::Info;
    bool have_default = false;
    while (!filter.empty()) {
        size_t comma = filter.find(',');
        std::string_view item = trim(filter.substr(0, comma));
        filter = comma == std::string_view::npos ? std::string_view() : filter.substr(comma + 1);
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = parse_level(item)) {
                fallback = *level;
                have_default = true;
            } else {
                // A bare target turns on everything it logs.
                out.push_back({std::string(item), Level::Trace});
            }
            continue;
        }
        auto level = parse_level(trim(item.substr(eq + 1)));
        if (!level) continue;
        out.push_back({std::string(trim(item.substr(0, eq))), *level});
    }
    // Without a default directive, records of unnamed targets are off, as when
    // a filter names only targets; with no directive at all the default is info.
    if (!have_default) fallback = out.empty() ? Level::Info : Level::Off;
    out.push_back({"", fallback});
    return out;
}

Level level_for(const std::vector<Directive>& directives, std::string_view target) {
    const Directive* best = nullptr;
    for (const auto& d : directives) {
        if (target.substr(0, d.prefix.size()) != d.prefix) continue;
        if (!best || d.prefix.size() > best->prefix.size()) best = &d;
    }
    return best ? best->level : Level::Off;
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::Trace: return spdlog::level::trace;
        case Level::Debug: return spdlog::level::debug;
        case Level::Info: return spdlog::level::info;
        case Level::Warn: return spdlog::level::warn;
        case Level::Error: return spdlog::level::err;
        case Level::Off: return spdlog::level::off;
    }
    return spdlog::level::off;
}

// Finds or makes the target's record; none before the logger is installed.
std::shared_ptr<const Target> target_record(std::string_view target) {
    State& s = state();
    {
        std::shared_lock lock(s.mutex);
        if (!s.installed) return nullptr;
        auto it = s.targets.find(target);
        if (it != s.targets.end()) return it->second;
    }
    std::unique_lock lock(s.mutex);
    if (!s.installed) return nullptr;
    auto it = s.targets.find(target);
    if (it == s.targets.end()) {
        std::string key(target);
        auto logger = std::make_shared<spdlog::logger>(key, s.sink);
        logger->set_level(spdlog::level::trace);
        auto record = std::make_shared<const Target>(Target{level_for(s.directives, target), std::move(logger)});
        it = s.targets.emplace(std::move(key), std::move(record)).first;
    }
    return it->second;
}

}  // namespace

void init(std::string_view filter, std::string_view style, const std::string& sink_path) {
    State& s = state();
    spdlog::sink_ptr sink;
    if (sink_path.empty()) {
        auto mode = spdlog::color_mode::automatic;
        if (style == "always") mode = spdlog::color_mode::always;
        if (style == "never") mode = spdlog::color_mode::never;
        sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
    } else {
        sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(sink_path, true);
    }
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    formatter->add_flag<LevelFlag>('*').set_pattern("[%Y-%m-%dT%H:%M:%SZ %^%*%$ %n] %v");
    sink->set_formatter(std::move(formatter));
    sink->set_level(spdlog::level::trace);

    std::unique_lock lock(s.mutex);
    s.directives = parse_filter(filter);
    Level lowest = Level::Off;
    for (const Directive& d : s.directives) lowest = std::min(lowest, d.level);
    s.lowest.store(static_cast<int>(lowest), std::memory_order_release);
    s.sink = std::move(sink);
    s.targets.clear();
    s.installed = true;
}

void init_from_env() {
    const char* filter = std::getenv("BROV_LOG");
    const char* style = std::getenv("BROV_LOG_STYLE");
    init(filter ? filter : "info", style ? style : "auto");
}

bool enabled(std::string_view target, Level level) {
    if (level == Level::Off) return false;
    if (static_cast<int>(level) < state().lowest.load(std::memory_order_acquire)) return false;
    auto t = target_record(target);
    return t && level >= t->level;
}

bool needs_escape(std::string_view m) {
    for (size_t i = 0; i < m.size(); ++i) {
        auto c = static_cast<unsigned char>(m[i]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) return true;
        if (c == 0xc2 && i + 1 < m.size()) {
            auto d = static_cast<unsigned char>(m[i + 1]);
            if (d >= 0x80 && d <= 0x9f) return true;
        }
        if (c == '\n') return true;  // later lines get their indent
    }
    return false;
}

namespace {

// The escaped message with every line after the first indented by four
// spaces, built in one pass.
std::string escape_and_indent(std::string_view m, bool indent) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(m.size() + 8);
    auto put_hex = [&](unsigned v) {
        out += "\\x";
        out += HEX[(v >> 4) & 15];
        out += HEX[v & 15];
    };
    for (size_t i = 0; i < m.size(); ++i) {
        auto c = static_cast<unsigned char>(m[i]);
        if (c == '\n') {
            out.push_back('\n');
            if (indent) out += "    ";
        } else if ((c < 0x20 && c != '\t') || c == 0x7f) {
            put_hex(c);
        } else if (c == 0xc2 && i + 1 < m.size() && static_cast<unsigned char>(m[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(m[i + 1]) <= 0x9f) {
            put_hex(static_cast<unsigned char>(m[i + 1]));
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace

std::string escape(std::string_view m) { return escape_and_indent(m, false); }

std::string format_message(std::string_view m) {
    if (!needs_escape(m)) return std::string(m);
    return escape_and_indent(m, true);
}

Level filter_level(std::string_view filter, std::string_view target) {
    return level_for(parse_filter(filter), target);
}

void write(std::string_view target, Level level, std::string_view message) {
    auto t = target_record(target);
    if (!t || level < t->level || level == Level::Off) return;
    if (!needs_escape(message)) {
        t->logger->log(to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
        return;
    }
    std::string text = escape_and_indent(message, true);
    t->logger->log(to_spdlog(level), spdlog::string_view_t(text.data(), text.size()));
}

void flush() {
    State& s = state();
    std::shared_lock lock(s.mutex);
    if (s.sink) s.sink->flush();
}

}  // namespace brov::log
