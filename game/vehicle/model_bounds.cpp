/*
 * Answers a model's box from the host's cache, loading the model on the first request for its
 * path. A load runs under its own access log, whose paths are then passed to the caller's log and
 * kept beside the answer.
 */
#include "game/vehicle/model_bounds.h"

#include <memory>
#include <string>
#include <vector>

#include "fs/asset_source.h"
#include "fs/read.h"
#include "game/host/game_host.h"
#include "world/xmodel_load.h"

namespace brov::game::vehicle {

std::optional<world::ModelBounds> model_bounds(host::GameHost& host, std::string_view path) {
    if (path.empty()) return std::nullopt;
    ModelBoundsCache& cache = host.assets.model_bounds;
    const std::string key(path);
    if (const auto hit = cache.bounds.find(key); hit != cache.bounds.end()) {
        const auto replay = cache.replay_files.find(key);
        if (replay != cache.replay_files.end()) {
            // Taken out and erased before use, so a list is replayed once. It is used up even when
            // there is no file set to mark.
            const std::shared_ptr<const std::vector<std::string>> files = std::move(replay->second);
            cache.replay_files.erase(replay);
            if (host.assets.file_set != nullptr && files)
                for (const std::string& file : *files) fs::mark_file_referenced(*host.assets.file_set, file);
        }
        return hit->second;
    }
    // Must be fetched before the guard puts `recorder` in its place.
    const fs::SharedAccessLog outer = fs::current_access_log();
    const auto recorder = std::make_shared<fs::AccessLog>();
    std::optional<world::ModelBounds> answer;
    {
        fs::AccessLogGuard guard(recorder);
        answer = world::load_xmodel_by_path(host.assets.source, host.assets.file_set, path);
    }
    auto read = std::make_shared<const std::vector<std::string>>(recorder->paths());
    if (outer) fs::record_file_access(*outer, *read);
    // A failed load is stored as an empty answer too, so a missing model is not looked for again.
    cache.bounds.emplace(key, answer);
    cache.recorded_files.insert_or_assign(key, std::move(read));
    return answer;
}

}  // namespace brov::game::vehicle
