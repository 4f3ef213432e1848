/*
 * Answers the questions a set-up asks before it has a host: which mod and gametype apply, what
 * seed to use, whether bots shoot and how a few texts are spelled. The functions keep no state and
 * work from their arguments, apart from the clock, the script file and the log. Choosing a
 * gametype relies on the two file name helpers, and both the mod and the master server note follow
 * the last matching `--set` entry.
 */
#include "server/setup_steps.h"

#include <charconv>
#include <chrono>

#include "base/log.h"
#include "base/text.h"
#include "fs/install.h"

namespace brov::server {

namespace stdfs = std::filesystem;

namespace {

// A script written in Latin-1 reads as the game data's scripts do.
Result<std::string> read_text_file(const stdfs::path& path) {
    const std::string bytes = BROV_TRY(fs::read_disk_file(path));
    return file_text(bytes);
}

// A decimal integer with an optional sign and nothing else.
bool is_decimal_two(std::string_view text) {
    // from_chars accepts "-" but not "+", so one plus is taken off by hand. A second one is
    // refused, which makes "++2" fail.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return false;
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // All three tests count: "2x" stops before the end, twenty nines overflow, and "-2" parses to
    // another number. "02" passes.
    return ec == std::errc() && end == text.data() + text.size() && value == 2;
}

}  // namespace

Result<std::optional<stdfs::path>> mod_path_cod1(const Args& args) {
    std::optional<std::string_view> value = last_set_value(args.set, "fs_game");
    // Tested before `--vanilla`, so an empty fs_game names no mod and does not clash with it.
    if (!value || value->empty()) return std::optional<stdfs::path>();
    if (args.vanilla) return make_error("--vanilla runs no mod, but fs_game is {}", *value);
    return std::optional<stdfs::path>(args.game_dir / stdfs::path(std::string(*value)));
}

std::optional<std::string> path_file_name(const stdfs::path& path) {
    std::string_view text = path.native();
    // Repeats because removing "/." can uncover more slashes or another "/.": "a/b/./" becomes
    // "a/b/.", then "a/b".
    for (;;) {
        while (!text.empty() && text.back() == '/') text.remove_suffix(1);
        if (text == ".") return std::nullopt;
        if (text.size() >= 2 && text.substr(text.size() - 2) == "/.") {
            text.remove_suffix(2);
            continue;
        }
        break;
    }
    std::size_t slash = text.rfind('/');
    std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (last.empty() || last == "..") return std::nullopt;
    return std::string(last);
}

std::string_view file_stem(std::string_view file_name) {
    std::size_t dot = file_name.rfind('.');
    // A leading dot belongs to the name, so ".hidden" stays whole, while "b.tar.gz" gives "b.tar".
    if (dot == std::string_view::npos || dot == 0) return file_name;
    return file_name.substr(0, dot);
}

Result<GametypeChoice> choose_gametype(const Args& args) {
    if (!args.gametype_script) return GametypeChoice{args.gametype.value_or("dm"), std::nullopt};
    const stdfs::path& path = *args.gametype_script;
    std::optional<std::string> name = path_file_name(path);
    // The stem is a view into the name above, which must stay alive until the stem is copied into
    // the result.
    std::string_view stem = name ? file_stem(*name) : std::string_view();
    if (!name || !is_valid_utf8(stem)) return Error("--gametype-script needs a file name");
    std::string text = BROV_TRY_CONTEXT(read_text_file(path), fmt::format("reading {}", path.string()));
    return GametypeChoice{std::string(stem), GametypeOverlay{std::string(stem), std::move(text)}};
}

std::uint64_t wall_clock_seed() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A count below zero would turn into a huge number in the unsigned cast, so it becomes 0.
    return nanoseconds > 0 ? static_cast<std::uint64_t>(nanoseconds) : 0;
}

bool bots_shoot(const Args& args) { return !args.bots_peaceful || args.bots_shoot; }

std::string game_dir_text(const Args& args) { return utf8_lossy(args.game_dir.native()); }

std::string normalize_set_name(std::string_view name) {
    // The longer "RCONPASSWORD2" has 13 characters and passes through unchanged.
    if (name.size() == 12 && equal_folded(name, "rconpassword")) return "rcon_password";
    return std::string(name);
}

void note_master_listing(const std::vector<std::string>& set) {
    std::optional<std::string_view> value = last_set_value(set, "dedicated");
    // Only the last entry counts: "dedicated=2" followed by "dedicated=1" still logs the note.
    if (value && is_decimal_two(trim_white_space(*value))) return;
    log::info(SETUP_LOG_TARGET, "not listed on the master server: --set dedicated=2 sends heartbeats");
}

}  // namespace brov::server
