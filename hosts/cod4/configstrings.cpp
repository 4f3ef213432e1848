#include "hosts/cod4/configstrings.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/internal_error.h"
#include "base/log.h"
#include "base/text.h"
#include "engine/configstrings.h"
#include "engine/cvars.h"
#include "engine/info_text.h"
#include "hosts/cod4/console_exec.h"

namespace brov::hosts::cod4 {

namespace {

using InfoPairs = std::vector<std::pair<std::string, std::string>>;

void add_cvars(InfoPairs& pairs, const CvarStore& cvars, std::span<const std::string_view> names) {
    for (std::string_view name : names) pairs.emplace_back(std::string(name), engine::cvar_string_or(cvars, name, ""));
}

template <typename List, typename Part>
std::string joined_by_blanks(const List& list, Part part) {
    std::string text;
    for (const auto& item : list) {
        if (!text.empty()) text += ' ';
        text += part(item);
    }
    return text;
}

bool pure_on(const CvarStore& cvars) { return parse_int_lenient(engine::cvar_string_or(cvars, "sv_pure", "")) != 0; }

}  // namespace

std::string serverinfo_text_cod4(const CvarStore& cvars) {
    // The last text and the values it was made of: a config chain or a vstr
    // loop rebuilds the info strings before every command that may read
    // them, mostly over the same values, and the text depends on nothing
    // else.
    struct Made {
        bool valid = false;
        std::array<std::string, SERVERINFO_CVARS_COD4.size()> values;
        std::string text;
    };
    thread_local Made made;
    bool same = made.valid;
    for (std::size_t i = 0; i < SERVERINFO_CVARS_COD4.size(); ++i) {
        const Cvar* cvar = cvar_find(cvars, SERVERINFO_CVARS_COD4[i]);
        const std::string_view value = cvar != nullptr ? std::string_view(cvar->value) : std::string_view();
        if (same && made.values[i] == value) continue;
        same = false;
        made.values[i].assign(value);
    }
    if (same) return made.text;
    InfoPairs pairs;
    pairs.reserve(SERVERINFO_CVARS_COD4.size());
    for (std::size_t i = 0; i < SERVERINFO_CVARS_COD4.size(); ++i) {
        pairs.emplace_back(std::string(SERVERINFO_CVARS_COD4[i]), made.values[i]);
    }
    made.valid = false;
    made.text = engine::sorted_info_text(std::move(pairs));
    made.valid = true;
    return made.text;
}

namespace {

std::string make_systeminfo_text_cod4(const Cod4Host& host) {
    const CvarStore& cvars = host.cvars_in_use();
    InfoPairs pairs;
    add_cvars(pairs, cvars, SYSTEMINFO_CVARS_COD4);
    const bool pure = pure_on(cvars);
    if (pure) {
        std::string iwds;
        engine::append_checksum_list(host.iwd_lists.checksums, iwds);
        pairs.emplace_back("sv_iwds", std::move(iwds));
        pairs.emplace_back("sv_iwdNames", joined_by_blanks(host.iwd_lists.names, [](const std::string& n) { return n; }));
    }
    pairs.emplace_back("sv_referencedFFCheckSums",
                       joined_by_blanks(host.referenced_zones, [](const auto& z) { return z.checksum; }));
    pairs.emplace_back("sv_referencedFFNames",
                       joined_by_blanks(host.referenced_zones, [](const auto& z) { return z.name; }));
    pairs.emplace_back("sv_referencedIwdNames",
                       joined_by_blanks(host.referenced_iwds, [](const auto& i) { return i.name; }));
    std::string referenced;
    for (const brov::cod4::ReferencedIwdCod4& iwd : host.referenced_iwds) {
        referenced += i32_to_string(static_cast<std::int32_t>(iwd.checksum));
        referenced += ' ';
    }
    pairs.emplace_back("sv_referencedIwds", std::move(referenced));
    pairs.emplace_back("sv_serverid", std::to_string(host.engine.server_id & 0xFF));
    pairs.emplace_back("sv_pure", pure ? "1" : "0");
    const Cvar* fs_game = cvar_find(cvars, "fs_game");
    const bool has_fs_game = fs_game && !fs_game->value.empty();
    if (has_fs_game) pairs.emplace_back("fs_game", fs_game->value);
    std::string text = engine::sorted_info_text(std::move(pairs));
    // Clients keep the fs_game they had unless told it is empty.
    if (!has_fs_game) text += "\\fs_game\\\\";
    return text;
}

}  // namespace

std::string systeminfo_text_cod4(const Cod4Host& host) {
    // As the serverinfo text: the last text and everything it was made of.
    struct Made {
        bool valid = false;
        std::array<std::string, SYSTEMINFO_CVARS_COD4.size()> values;
        bool pure = false;
        std::string fs_game;
        std::vector<std::uint32_t> iwd_checksums;
        std::vector<std::string> iwd_names;
        std::vector<brov::cod4::ReferencedZoneCod4> zones;
        std::vector<brov::cod4::ReferencedIwdCod4> iwds;
        std::uint32_t server_id = 0;
        std::string text;
    };
    thread_local Made made;
    const CvarStore& cvars = host.cvars_in_use();
    bool same = made.valid;
    for (std::size_t i = 0; i < SYSTEMINFO_CVARS_COD4.size(); ++i) {
        const Cvar* cvar = cvar_find(cvars, SYSTEMINFO_CVARS_COD4[i]);
        const std::string_view value = cvar != nullptr ? std::string_view(cvar->value) : std::string_view();
        if (same && made.values[i] == value) continue;
        same = false;
        made.values[i].assign(value);
    }
    const bool pure = pure_on(cvars);
    const Cvar* fs_game = cvar_find(cvars, "fs_game");
    const std::string_view game = fs_game != nullptr ? std::string_view(fs_game->value) : std::string_view();
    const std::uint32_t server_id = host.engine.server_id & 0xFF;
    if (same && made.pure == pure && made.fs_game == game && made.server_id == server_id &&
        made.iwd_checksums == host.iwd_lists.checksums && made.iwd_names == host.iwd_lists.names &&
        made.zones == host.referenced_zones && made.iwds == host.referenced_iwds)
        return made.text;
    made.valid = false;
    made.text = make_systeminfo_text_cod4(host);
    made.pure = pure;
    made.fs_game.assign(game);
    made.server_id = server_id;
    made.iwd_checksums = host.iwd_lists.checksums;
    made.iwd_names = host.iwd_lists.names;
    made.zones = host.referenced_zones;
    made.iwds = host.referenced_iwds;
    made.valid = true;
    return made.text;
}

namespace {

// The last write of the info strings that held, and what it was made of:
// the store in use at its revision then, and the host's own fields the
// systeminfo reads. A set of a cvar that feeds neither info string nor the
// mirror carries it to the store's next revision, so a config chain or a
// vstr loop whose sets touch only such cvars writes the kept texts again
// instead of looking up some forty cvars and walking the store before
// every reader. The texts are still set through the table's compare and
// the mirror still writes every slot from the kept entries, so a table
// written behind the host's back is put right as a full write would.
// Revisions are handed out once in the process, so an equal one is the same
// store with nothing else changed: its entries are all still there.
struct WrittenInfoCod4 {
    std::uint64_t cvars_revision = 0;
    std::string serverinfo;
    std::string systeminfo;
    std::vector<engine::MirroredCvar> mirrored;
    std::uint32_t server_id = 0;
    brov::cod4::IwdListsCod4 iwd_lists;
    std::vector<brov::cod4::ReferencedZoneCod4> zones;
    std::vector<brov::cod4::ReferencedIwdCod4> iwds;
};

WrittenInfoCod4& written_info_cod4() {
    thread_local WrittenInfoCod4 written;
    return written;
}

bool written_info_holds_cod4(const WrittenInfoCod4& written, const Cod4Host& host, std::uint64_t cvars_revision) {
    return written.cvars_revision != 0 && written.cvars_revision == cvars_revision &&
           written.server_id == (host.engine.server_id & 0xFF) &&
           written.iwd_lists.checksums == host.iwd_lists.checksums && written.iwd_lists.names == host.iwd_lists.names &&
           written.zones == host.referenced_zones && written.iwds == host.referenced_iwds;
}

// Whether the cvar of `name` is read by either info string.
bool feeds_info_cod4(std::string_view name) {
    const auto listed = [name](std::span<const std::string_view> names) {
        return std::any_of(names.begin(), names.end(), [name](std::string_view n) { return equal_folded(n, name); });
    };
    return listed(SERVERINFO_CVARS_COD4) || listed(SYSTEMINFO_CVARS_COD4) || equal_folded(name, "fs_game") ||
           equal_folded(name, "sv_pure");
}

}  // namespace

void write_systeminfo_cod4(Cod4Host& host) {
    if (host.configstrings.table.size() < 3) internal_error("a CoD4 configstring table shorter than three");
    host.info_stale = false;
    const CvarStore& cvars = host.cvars_in_use();
    WrittenInfoCod4& written = written_info_cod4();
    if (written_info_holds_cod4(written, host, cvars.revision())) {
        engine::set_configstring_ref(host.configstrings, 0, written.serverinfo);
        engine::set_configstring_ref(host.configstrings, 1, written.systeminfo);
        engine::set_configstring_ref(host.configstrings, 2, "cod");
        if (engine::mirror_gathered_cvars_to_configstrings(written.mirrored, engine::cs_layout_cod4(),
                                                           host.configstrings)) {
            internal_error("a kept cvar mirror no longer fits its range");
        }
        return;
    }
    written.cvars_revision = 0;
    engine::set_configstring(host.configstrings, 0, serverinfo_text_cod4(cvars));
    engine::set_configstring(host.configstrings, 1, systeminfo_text_cod4(host));
    engine::set_configstring(host.configstrings, 2, "cod");
    const std::span<const engine::MirroredCvar> mirrored = engine::gather_mirrored_cvars(cvars);
    if (std::optional<std::string> failed =
            engine::mirror_gathered_cvars_to_configstrings(mirrored, engine::cs_layout_cod4(), host.configstrings)) {
        log::warn(COD4_TARGET, "cod4: {}", *failed);
        return;
    }
    written.serverinfo = host.configstrings.table[0];
    written.systeminfo = host.configstrings.table[1];
    written.mirrored.assign(mirrored.begin(), mirrored.end());
    written.server_id = host.engine.server_id & 0xFF;
    written.iwd_lists.checksums = host.iwd_lists.checksums;
    written.iwd_lists.names = host.iwd_lists.names;
    written.zones = host.referenced_zones;
    written.iwds = host.referenced_iwds;
    written.cvars_revision = cvars.revision();
}

void note_cvar_change_cod4(Cod4Host& host, std::uint64_t before, std::string_view name) {
    const CvarStore& cvars = host.cvars_in_use();
    const std::uint64_t after = cvars.revision();
    note_cvar_set_cod4(before, after, name);
    WrittenInfoCod4& written = written_info_cod4();
    if (written.cvars_revision == 0 || written.cvars_revision != before || feeds_info_cod4(name)) return;
    const Cvar* cvar = cvar_find(cvars, name);
    if (cvar != nullptr && !cvar->mirrored) written.cvars_revision = after;
}

void set_cvar_cod4(Cod4Host& host, std::string_view name, std::string_view value) {
    CvarStore& cvars = host.cvars_in_use();
    const std::uint64_t before = cvars.revision();
    engine::set_cvar(cvars, name, value);
    if (equal_folded(name, "g_gametype")) {
        if (!host.level_running()) host.gametype = std::string(value);
    } else if (equal_folded(name, "sv_hostname")) {
        host.host_name = std::string(value);
        engine::set_cvar(host.cvars_in_use(), "ui_hostname", value);
    } else if (equal_folded(name, "rconPassword")) {
        log::warn(COD4_TARGET, "CoD4 reads rcon_password, not rconPassword: rcon stays off");
    }
    // "ui_hostname", set beside "sv_hostname", feeds none of what is kept.
    note_cvar_change_cod4(host, before, name);
    if (host.info_batch_depth > 0) {
        host.info_stale = true;
        return;
    }
    write_systeminfo_cod4(host);
}

void refresh_stale_info_cod4(Cod4Host& host) {
    if (host.info_stale) write_systeminfo_cod4(host);
}

InfoBatchCod4::InfoBatchCod4(Cod4Host& host) : host_(host) { ++host_.info_batch_depth; }

InfoBatchCod4::~InfoBatchCod4() { --host_.info_batch_depth; }

void InfoBatchCod4::finish() {
    if (host_.info_batch_depth == 1) refresh_stale_info_cod4(host_);
}

}  // namespace brov::hosts::cod4
