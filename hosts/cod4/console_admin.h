#pragma once
// The CoD4 console's client administration: the status table, the client
// lookup by name or slot number, the kicks (`clientkick`, `kick`,
// `onlykick`, `tempBanUser`, `tempBanClient`; the three that ban fill the
// temporary ban list `getchallenge` consults), and the engine's shared
// commands (`tell`, `dumpuser`, `banUser`, `banClient`, `unbanUser`,
// `serverinfo`, `systeminfo`) over `Cod4AdminSide`. Replies go to the
// command's `ConsoleCapture`. Main thread only.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/console_admin.h"
#include "engine/oob.h"

namespace brov::hosts::cod4 {

struct Cod4Host;

// The name the console shows and matches: the userinfo's "name" cut to 15
// characters; empty for a free slot.
std::string cod4_display_name(const Cod4Host& host, std::size_t slot);

// By name (`by_name`): the first slot in use and not a zombie whose display
// name, or failing that whose cleaned display name (`clean_text_63`),
// equals `text` with ASCII case ignored; else "Player {} is not on the
// server\n". By number: `text` read leniently naming a slot in use that is
// not a zombie; else "Bad client slot: {}\n". None after the reply.
std::optional<std::size_t> cod4_client_by_name(const Cod4Host& host, bool by_name, std::string_view text,
                                               engine::ConsoleCapture& capture);

// Prints "{}:{} EXE_PLAYERKICKED\n" and drops the client; a free slot or a
// zombie is left alone. `slot` must lie below the number of slots.
void kick_client_cod4(Cod4Host& host, std::size_t slot, engine::ConsoleCapture& capture);

// The status table: the map line, the two header lines and one row per slot
// in use.
std::string status_text_cod4(const Cod4Host& host);

// The shared console commands' view of a CoD4 host: the lookups above, the
// GUID and then the address key as ban keys ("Can't ban user, GUID is
// unknown\n" without either), the cleaned display name in ban lines.
class Cod4AdminSide final : public engine::ConsoleAdminSide {
  public:
    explicit Cod4AdminSide(Cod4Host& host) : host_(host) {}
    std::span<const engine::ClientConn> clients() const override;
    std::optional<std::size_t> client_by_name(std::string_view text, engine::ConsoleCapture& capture) override;
    std::optional<std::size_t> client_by_number(std::string_view text, engine::ConsoleCapture& capture) override;
    std::vector<std::string> ban_keys(std::size_t slot) const override;
    std::string_view no_ban_key_line() const override { return "Can't ban user, GUID is unknown\n"; }
    bool key_banned(std::string_view key) const override;
    std::string ban_name(std::size_t slot) const override;
    engine::BanList& bans() override;
    void kick(std::size_t slot, engine::ConsoleCapture& capture) override;
    void send_command(std::size_t slot, std::string_view text) override;
    std::string_view serverinfo() const override;
    std::string_view systeminfo() const override;

  private:
    Cod4Host& host_;
};

// Runs `status`, `clientkick`, `kick`, `onlykick`, `tempbanuser`,
// `tempbanclient` and the shared commands; `lowered` is word 0 in ASCII
// lower case and `words` the line's words. False for any other word.
bool cod4_admin_command(Cod4Host& host, std::string_view lowered, std::span<const std::string> words,
                        engine::ConsoleCapture& capture);

}  // namespace brov::hosts::cod4
