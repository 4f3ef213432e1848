#pragma once
// The client administration of the CoD2 console: kicks by name or number,
// with or without a temporary ban, and the bot list; the permanent bans,
// unban, the userinfo dump, tell and the info printouts run through the
// engine's shared console commands over `Cod2AdminSide`. Every text goes to the command's `ConsoleCapture`; a
// failed lookup prints why itself, and the command then does nothing more.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bots/console.h"
#include "engine/console_admin.h"
#include "engine/oob.h"

namespace brov::hosts::cod2 {

struct Cod2Host;

// The host's bot administration as the console reaches it. Without one
// (`Cod2Host::bot_admin` empty) addbot and removebot print nothing and the
// bot list shows no pinned bots, names or skills.
class BotAdminCod2 {
  public:
    virtual ~BotAdminCod2() = default;
    // addbot with the words after the command word; prints its own report.
    virtual void addbot(Cod2Host& host, std::span<const std::string> words, engine::ConsoleCapture& capture) = 0;
    // removebot with the bot's name, or none for its default.
    virtual void removebot(Cod2Host& host, std::optional<std::string_view> name,
                           engine::ConsoleCapture& capture) = 0;
    // The number of bots asked for with addbot.
    virtual std::uint64_t manual_count() const = 0;
    // The record of the bot in `slot`, or none.
    virtual const bots::BotRecord* record(std::size_t slot) const = 0;
    // Whether the bot of `slot` was added with a fixed skill.
    virtual bool pinned(std::size_t slot) const = 0;
    // Whether the tuning of the bot in `slot` (which has a record) equals
    // the preset of `level` (0 to 3).
    virtual bool bot_skill_matches(std::size_t slot, std::uint8_t level) const = 0;
};

// The name the lookups compare: empty for a zombie, else the userinfo's
// "name" (empty when it has none). A free slot gives the empty text.
std::string cod2_client_name(const Cod2Host& host, std::size_t slot);

// The CoD2 GUID of a slot: 0 for a bot, else the GUID of its address.
std::int32_t cod2_slot_guid(const Cod2Host& host, std::size_t slot);

// The first slot in use whose name, or failing that whose cleaned name,
// equals `name` (ASCII letters compared without case, other bytes exactly).
// None after printing "Player {} is not on the server\n".
std::optional<std::size_t> cod2_client_by_name(const Cod2Host& host, std::string_view name,
                                               engine::ConsoleCapture& capture);

// The slot a text of ASCII digits names ("" names 0). None after printing
// "Bad slot number: {}\n", "Bad client slot: {}\n" or "Client {} is not
// active\n".
std::optional<std::size_t> cod2_client_by_number(const Cod2Host& host, std::string_view text,
                                                 engine::ConsoleCapture& capture);

// Drops the slot with "EXE_PLAYERKICKED" and prints "{}:{} EXE_PLAYERKICKED\n"
// with its userinfo name.
void cod2_kick_client(Cod2Host& host, std::size_t slot, engine::ConsoleCapture& capture);

// Kicks an used slot; with `temp_ban` and a GUID, prints "{} (guid {}) was
// kicked for cheating\n" and stores the GUID in the kick bans at the server
// time. A free slot: nothing.
void console_clientkick_cod2(Cod2Host& host, std::size_t slot, bool temp_ban, engine::ConsoleCapture& capture);

// The shared console commands' view of a CoD2 host: the name and number
// lookups above, the GUID of the address as the one ban key ("Can't ban
// user, GUID is 0\n" without one), the cleaned name in ban lines.
class Cod2AdminSide final : public engine::ConsoleAdminSide {
  public:
    explicit Cod2AdminSide(Cod2Host& host) : host_(host) {}
    std::span<const engine::ClientConn> clients() const override;
    std::optional<std::size_t> client_by_name(std::string_view text, engine::ConsoleCapture& capture) override;
    std::optional<std::size_t> client_by_number(std::string_view text, engine::ConsoleCapture& capture) override;
    std::vector<std::string> ban_keys(std::size_t slot) const override;
    std::string_view no_ban_key_line() const override { return "Can't ban user, GUID is 0\n"; }
    bool key_banned(std::string_view key) const override;
    std::string ban_name(std::size_t slot) const override;
    engine::BanList& bans() override;
    void kick(std::size_t slot, engine::ConsoleCapture& capture) override;
    void send_command(std::size_t slot, std::string_view text) override;
    std::string_view serverinfo() const override;
    std::string_view systeminfo() const override;

  private:
    Cod2Host& host_;
};

// The slot's session team as a bot team (2 for any other or no level).
std::uint8_t cod2_client_team(const Cod2Host& host, std::size_t slot);

// The slot's "score" field, 0 without one or a level.
std::int32_t cod2_client_score(const Cod2Host& host, std::size_t slot);

// The bot listing: the header, one line per bot, the summary line.
void listbots_cod2(const Cod2Host& host, engine::ConsoleCapture& capture);

// The first skill level 0 to 3 whose preset the bot's tuning matches; none
// without a bot administration, a record or a match.
std::optional<std::uint8_t> bot_skill_level_cod2(const Cod2Host& host, std::size_t slot);

// The administration commands: kick, onlykick, tempbanuser, clientkick,
// tempbanclient and listbots, then the shared ones (tell, banuser,
// banclient, unbanuser, dumpuser, serverinfo, systeminfo).
// `lowered` is the command word ASCII lower-cased, `words` the whole line's
// words. False for any other word.
bool cod2_admin_command(Cod2Host& host, std::string_view lowered, std::span<const std::string> words,
                        engine::ConsoleCapture& capture);

}  // namespace brov::hosts::cod2
