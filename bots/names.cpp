/*
 * Chooses a display name for a new bot that no name in use already has. `collect_bot_names`
 * gathers the names from the records, `pick_bot_name` narrows the nickname table to the free ones
 * and draws among them, and numbers are added once the table is used up. Randomness comes in
 * through the caller's draw function, with `cod1_name_draw` as a step that works on a given state.
 */
#include "bots/names.h"

#include <fmt/format.h>

#include "bots/queries.h"

namespace brov::bots {

// The size is written out: one entry too many does not compile, while one too few would leave an
// empty nickname at the end that can be drawn. Order matters as well, since a draw is an index
// into this table or its free part.
const std::array<std::string_view, 121> BOT_NICKNAMES = {
    "Sir Camps-a-Lot",
    "NadeSpammer",
    "PronePatrol",
    "Kar98Karen",
    "TommyGunTommy",
    "BAR Tender",
    "Garand Ping",
    "Lag Leader",
    "Spawn Camper",
    "Doughboy420",
    "PanzerPanic",
    "StenStan",
    "MP40 Max",
    "Sgt. Strafe",
    "Cpl. Crouch",
    "Pvt. Pinecone",
    "Lt. Leanalot",
    "Major Lag",
    "Captain Clutch",
    "General Nuisance",
    "Colonel Kernel",
    "Bunny Hopper",
    "Hedgerow Hero",
    "Bocage Bob",
    "Carentan Carl",
    "Brecourt Bruce",
    "Hurtgen Hank",
    "Dawnville Dan",
    "Harbor Hugo",
    "Chateau Charlie",
    "Railyard Ray",
    "Stalingrad Stu",
    "Pavlov's Dog",
    "Depot Dave",
    "Powcamp Pete",
    "Rocket Rodney",
    "Mortar Morty",
    "Flak Jacket",
    "Dog Tag Doug",
    "Helmet Hair",
    "Iron Sights",
    "No Scope Joe",
    "Quick Scoper",
    "Tracer Trace",
    "Ricochet Rick",
    "Ammo Dump",
    "Last Clip",
    "Reload Rhonda",
    "Bayonet Betty",
    "Bash Brother",
    "Knife Party",
    "Grenadier Greg",
    "Potato Masher",
    "Cooked Nade",
    "Smoke Show",
    "Foxhole Fred",
    "Trench Foot",
    "Sandbag Sam",
    "Bunker Buster",
    "Bridge Too Far",
    "Paratrooper Pat",
    "Glider Gus",
    "D-Day Danny",
    "Omaha Owen",
    "Utah Ursula",
    "Juno Juniper",
    "Gold Beach Gary",
    "Sword Swinger",
    "Medic Pls",
    "Bandage Barry",
    "Morale Officer",
    "Ration Randy",
    "Spam and Eggs",
    "Chocolate Ration",
    "Canteen Kid",
    "Mess Hall Mel",
    "Field Radio",
    "Static Steve",
    "Morse Coder",
    "Recon Rachel",
    "Binocular Bill",
    "Scout Sniper",
    "Window Warden",
    "Rooftop Rudy",
    "Ladder Larry",
    "Doorway Dweller",
    "Corner Camper",
    "Peekaboo Pete",
    "Lean Machine",
    "Dolphin Diver",
    "Crawl Space",
    "Tank Trap",
    "Jeep Thief",
    "Flak 88 Fan",
    "Sherman Tanked",
    "Tiger Tamer",
    "Panther Prowl",
    "Halftrack Hal",
    "MG42 Maniac",
    "Bipod Bertha",
    "Overheat Otto",
    "Belt Fed Ben",
    "Turret Hugger",
    "Killcam Karl",
    "Respawn Ricky",
    "Friendly Fire",
    "Teamkill Tim",
    "Objective Ollie",
    "Bomb Planter",
    "Defuse Dexter",
    "Flag Runner",
    "Radio Hog",
    "Base Raider",
    "Dom Dominator",
    "Headshot Harry",
    "Kneecap Kevin",
    "Lucky Shot",
    "Wallbang Walter",
    "Fragtastic",
    "Noob Tube",
    "Get Rekt Rudolf",
};

// Any team other than 0 and 1 is left to the game as "autoassign" when `dm` is set and becomes
// "allies" otherwise.
std::string_view team_word(std::uint8_t team, bool dm) {
    if (team == 0) return "allies";
    if (team == 1) return "axis";
    return dm ? "autoassign" : "allies";
}

bool nickname_free(std::string_view nickname, const std::vector<std::string>& in_use) {
    for (const std::string& name : in_use) {
        // The whole name has to be prefix plus nickname. A numbered form such as "Lag Leader 2"
        // behind the prefix differs in length and leaves the plain "Lag Leader" free.
        if (name.size() == bot_name_prefix.size() + nickname.size() && name.starts_with(bot_name_prefix) &&
            std::string_view(name).substr(bot_name_prefix.size()) == nickname) {
            return false;
        }
    }
    return true;
}

// The views refer to the string literals of the table, so they stay valid after `in_use` is gone.
std::vector<std::string_view> collect_free_nicknames(const std::vector<std::string>& in_use) {
    std::vector<std::string_view> free;
    for (std::string_view nickname : BOT_NICKNAMES) {
        if (nickname_free(nickname, in_use)) free.push_back(nickname);
    }
    return free;
}

// The names come out in ascending key order of the map.
std::vector<std::string> collect_bot_names(const std::map<std::uint64_t, BotRecord>& bot_map) {
    std::vector<std::string> names;
    for (const auto& [slot, record] : bot_map) names.push_back(record.name);
    return names;
}

std::string pick_bot_name(const std::vector<std::string>& in_use, const NameDraw& draw) {
    const std::vector<std::string_view> free = collect_free_nicknames(in_use);
    // The draw is reduced again here, so a result outside the asked range still gives a valid
    // index: with 3 free names, 7 becomes 1.
    if (!free.empty()) return fmt::format("{}{}", bot_name_prefix, free.at(draw(free.size()) % free.size()));
    // Reached when the whole table is taken. One nickname is drawn and kept, and just its number
    // counts up: with 2 and 3 in use it gets 4.
    const std::string_view nickname = BOT_NICKNAMES.at(draw(BOT_NICKNAMES.size()) % BOT_NICKNAMES.size());
    // At most one name in use per bot, so a free form comes within as many
    // numbers as there are names.
    for (std::uint64_t n = 2;; ++n) {
        std::string name = fmt::format("{}{} {}", bot_name_prefix, nickname, n);
        bool taken = false;
        for (const std::string& used : in_use) taken = taken || used == name;
        if (!taken) return name;
    }
}

// A range of zero returns before the remainder could divide by it and leaves the state untouched;
// otherwise the state advances one step and the result lies below `n`.
std::uint64_t cod1_name_draw(std::uint64_t& state, std::uint64_t n) { return n == 0 ? 0 : xorshift64_star(state) % n; }

}  // namespace brov::bots
