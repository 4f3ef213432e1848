#pragma once
// Hit rigs: the skeleton of a body model with the models attached to it,
// built once per distinct combination and cached for the level, with the
// lookup of tags by name on it; and the cache of the animation clips that the
// hit poses sample.
//
// A rig is asked for by key. The key's text names the combination, so two
// keys of the same text share one rig. A body model that does not load is
// remembered as such: the warning is logged once per key text and later
// requests answer none at once. Clips are remembered the same way, by name.
//
// Names of bones and tags compare ignoring ASCII case only: other bytes must
// match exactly. Main thread only; the caches belong to the game host of one
// level and nothing is evicted.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text.h"
#include "fs/asset_source.h"
#include "world/skeleton.h"
#include "world/xanim.h"
#include "world/xanim_load.h"
#include "world/xmodel.h"

namespace brov::game {

// A model attached to another, hung at a tag of it when one is named.
struct AttachmentPair {
    std::string model;
    std::optional<std::string> tag;
    friend bool operator==(const AttachmentPair&, const AttachmentPair&) = default;
};

struct HitRigKey {
    // The body model's name, its "xmodel/" prefixes already stripped.
    std::string model;
    std::vector<AttachmentPair> attachments;
    // 0: none.
    std::uint8_t variant = 0;
};

// The model name; then for each attachment ";" and its model, with "@" and
// the tag when it has one; then "#" and the variant in decimal unless it is 0.
std::string hit_rig_key_text(const HitRigKey& key);

// The skeleton of the body model's bones followed by those of every attached
// model that loaded, each hung at its attach tag. Immutable once built.
struct HitRig {
    world::Skeleton skeleton;
};

struct HitRigCache {
    // Key text to its rig; null when the body model did not load.
    ExactNameTable<std::shared_ptr<const HitRig>> rigs;
    // Attached model name to the name of the first bone of its parts, none
    // when it has no bone or did not load.
    ExactNameTable<std::optional<std::string>> attached_roots;
    // Clip name to its clip; null after a failed load.
    world::HitRigClipMap clips;
    // Model name (lower case) to its bones' names in the model's order; null
    // after a failed load. The scripts' part queries read it.
    ExactNameTable<std::shared_ptr<const std::vector<std::string>>> part_names;
};

// One model's bones by name; none when it does not load (the error is
// dropped).
std::optional<std::vector<world::ModelBone>> load_rig_part(const fs::AssetSource& source, std::string_view model);

// The rig of `key`, cached; null when the body model does not load, which
// logs "hit rig '{}': the body model would not load, hits read no location"
// (the key text) at warn level the first time. An attached model that does
// not load is left out without a message.
std::shared_ptr<const HitRig> build_hit_rig(HitRigCache& cache, const fs::AssetSource& source, const HitRigKey& key);

// The bone of `tag` on `rig` (built for `key`): the first bone of that name;
// else, when `tag` names the first bone of one of the key's attached models,
// the bone of that attachment's tag (or of the root's own name when the
// attachment has no tag). None when nothing matches.
std::optional<std::size_t> rig_find_tag(HitRigCache& cache, const fs::AssetSource& source, const HitRigKey& key,
                                        const HitRig& rig, std::string_view tag);

// The rig's rest pose with its quantised copy, as the chain composition and
// the exact bone transforms take it.
world::BonePose rig_rest_pose(const HitRig& rig);

// The clip of `name`, cached; null when it does not load, which logs
// "hit rig clip '{}': {}" (the name, the error's whole chain on one line) at
// warn level once per name.
std::shared_ptr<const world::XAnimV14> hit_rig_clip(HitRigCache& cache, const fs::AssetSource& source,
                                                    std::string_view name);

}  // namespace brov::game
