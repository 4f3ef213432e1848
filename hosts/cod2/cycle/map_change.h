#pragma once
// The CoD2 level load under every level start: the map data (reused on the
// same map and iwds), the level world, the level's scripts, the game log's
// InitGame line, the level seed and the three spawn frames. Main thread
// only; the props collision is built on one worker meanwhile.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "engine/records.h"
#include "platform/socket_address.h"
#include "game/script/load.h"
#include "hosts/cod2/cycle/level_data.h"
#include "hosts/cod2/host.h"

namespace brov::hosts::cod2 {

// What one level hands the next: the map data to reuse and the script
// carry (seed, carried game data, caches).
struct Cod2LevelCarry {
    SharedMapData previous_map_data;
    game::script::LevelCarry level;
    // The new map's data, read while the old level still ran so that a map
    // that does not read leaves that level running; the load takes it
    // instead of reading again.
    std::optional<MapDataChoice> read_ahead;
};

// A thread of the load's scope; its exception, an internal error, is raised
// again on the joining thread.
class LoadWorker {
  public:
    explicit LoadWorker(std::function<void()> work);
    ~LoadWorker();
    LoadWorker(const LoadWorker&) = delete;
    LoadWorker& operator=(const LoadWorker&) = delete;
    // Waits for the work and raises what it ended by.
    void join();

  private:
    std::exception_ptr failure_;
    std::thread thread_;
};

// Starts `work` on a worker of the load.
std::unique_ptr<LoadWorker> spawn_load_worker_thread(std::function<void()> work);

// The mod directory a level logs under: `fs_game` when set and not empty,
// else the last mounted directory's name, else "main".
std::string mod_dir_name_cod2(const CvarStore& cvars, const fs::FileSet& files);

// Builds the game state of `map_name` from `data` on `files`: the level
// world, the level's scripts, and (for a fresh read) the props collision
// on a worker and the shared map data. The level creation's error is the
// result.
Result<std::unique_ptr<Cod2Rules>> load_level_world_cod2(Cod2Host& host, const std::shared_ptr<fs::FileSet>& files,
                                                         MapDataChoice data, CvarStore cvars,
                                                         game::script::LevelCarry carry);

// The level load proper; without a file set nothing loads. On success the
// new game state is the host's, three frames (300 ms of server time) in.
Status cod2_load_level(Cod2Host& host, const std::shared_ptr<fs::FileSet>& files, Cod2LevelCarry carry);

}  // namespace brov::hosts::cod2

namespace brov::hosts::cod2 {

// Reports the outcome of a map change, restart or rotation named by
// `command`: with a level still running (or no iwds) an error is only
// logged; with the level gone it becomes the host's fatal error.
void cod2_finish_level_change(Cod2Host& host, std::string_view command, Status outcome);

// The addresses the "loadingnewmap" notice goes to: every slot in use, primed
// or active, that is not a bot, in slot order.
std::vector<platform::SocketAddress> collect_loading_addresses(std::span<const engine::ClientConn> slots);

// Gives the client of `slot` a fresh game record at the intermission view,
// under its userinfo name; a free slot or no level: nothing. A slot past the
// table is an internal error.
void cod2_reinit_clients(Cod2Host& host, std::size_t slot);

// Brings `map_name` up in place of the running level, handing it the map
// data to reuse; the old level waits in `retired_game` for the console. The
// map is read first: a map that does not read is the error, with the old
// level still running and nobody told of a change.
// Clients in the world get "loadingnewmap" first; every connected client
// then waits for the new gamestate. A gametype without its script refuses
// the restart with an error line and changes nothing.
Status cod2_restart_level(Cod2Host& host, std::string_view map_name);

// The fast restart: with no level, or a level whose `g_gametype` (ASCII
// case ignored) is no longer the host's gametype, a full restart of the
// current map; otherwise the level is loaded again in place, the clients
// staying where they are.
Status cod2_change_map(Cod2Host& host);

// "map" and "devmap": a map the iwds do not hold changes nothing.
Status cod2_map_command(Cod2Host& host, std::string_view map_name, bool devmap);

}  // namespace brov::hosts::cod2
