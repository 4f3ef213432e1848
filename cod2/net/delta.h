#pragma once
// The CoD2 1.3 netfield tables and the CoD2 writers built on the shared
// delta-field codec. The CoD2 server keeps entity, client, player and HUD
// states as words in the wire order of these tables, so game code finds a
// field by its row.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "net/codec.h"
#include "net/ps_arrays.h"
#include "net/trajectory.h"

namespace brov::cod2 {

using net::NetField;

inline constexpr std::array<NetField, 59> ENTITY_FIELDS = {{
    {"pos.trTime", 32, 0},
    {"pos.trBase[1]", 0, 4},
    {"pos.trBase[0]", 0, 8},
    {"pos.trDelta[0]", 0, 12},
    {"pos.trDelta[1]", 0, 16},
    {"angles2[1]", 0, 20},
    {"apos.trBase[1]", -100, 24},
    {"pos.trDelta[2]", 0, 28},
    {"pos.trBase[2]", 0, 32},
    {"apos.trBase[0]", -100, 36},
    {"eventSequence", 8, 40},
    {"legsAnim", 10, 44},
    {"eType", 8, 48},
    {"eFlags", 24, 52},
    {"otherEntityNum", 10, 56},
    {"surfType", 8, 60},
    {"eventParm", 8, 64},
    {"scale", 8, 68},
    {"clientNum", 8, 72},
    {"torsoAnim", 10, 76},
    {"groundEntityNum", 10, 80},
    {"events[0]", 8, 84},
    {"events[1]", 8, 88},
    {"events[2]", 8, 92},
    {"angles2[0]", 0, 96},
    {"events[3]", 8, 100},
    {"apos.trBase[2]", -100, 104},
    {"pos.trType", 8, 108},
    {"fWaistPitch", 0, 112},
    {"fTorsoPitch", 0, 116},
    {"apos.trTime", 32, 120},
    {"solid", 24, 124},
    {"apos.trDelta[0]", 0, 128},
    {"apos.trType", 8, 132},
    {"animMovetype", 4, 136},
    {"fTorsoHeight", 0, 140},
    {"apos.trDelta[2]", 0, 144},
    {"weapon", 7, 148},
    {"index", 10, 152},
    {"apos.trDelta[1]", 0, 156},
    {"eventParms[0]", 8, 160},
    {"eventParms[1]", 8, 164},
    {"eventParms[2]", 8, 168},
    {"eventParms[3]", 8, 172},
    {"iHeadIcon", 4, 176},
    {"pos.trDuration", 32, 180},
    {"iHeadIconTeam", 2, 184},
    {"time", 32, 188},
    {"leanf", 0, 192},
    {"attackerEntityNum", 10, 196},
    {"time2", 32, 200},
    {"loopSound", 8, 204},
    {"origin2[2]", 0, 208},
    {"origin2[0]", 0, 212},
    {"origin2[1]", 0, 216},
    {"angles2[2]", 0, 220},
    {"constantLight", 32, 224},
    {"apos.trDuration", 32, 228},
    {"dmgFlags", 32, 232},
}};

inline constexpr std::array<NetField, 105> PLAYER_FIELDS = {{
    {"commandTime", 32, 0},
    {"origin[1]", 0, 4},
    {"origin[0]", 0, 8},
    {"bobCycle", 8, 12},
    {"viewangles[1]", -100, 16},
    {"origin[2]", 0, 20},
    {"velocity[1]", 0, 24},
    {"velocity[0]", 0, 28},
    {"viewangles[0]", -100, 32},
    {"movementDir", -8, 36},
    {"velocity[2]", 0, 40},
    {"eventSequence", 8, 44},
    {"legsAnim", 10, 48},
    {"aimSpreadScale", 0, 52},
    {"weaponTime", -16, 56},
    {"pm_flags", 27, 60},
    {"events[0]", 8, 64},
    {"events[1]", 8, 68},
    {"events[2]", 8, 72},
    {"events[3]", 8, 76},
    {"weapAnim", 10, 80},
    {"viewHeightCurrent", 0, 84},
    {"torsoTimer", 16, 88},
    {"torsoAnim", 10, 92},
    {"eFlags", 24, 96},
    {"fWeaponPosFrac", 0, 100},
    {"holdBreathScale", 0, 104},
    {"weaponstate", 5, 108},
    {"viewHeightTarget", -8, 112},
    {"weaponDelay", -16, 116},
    {"legsTimer", 16, 120},
    {"viewHeightLerpTarget", -8, 124},
    {"groundEntityNum", 10, 128},
    {"pm_time", -16, 132},
    {"eventParms[3]", 8, 136},
    {"eventParms[1]", 8, 140},
    {"eventParms[0]", 8, 144},
    {"eventParms[2]", 8, 148},
    {"weapon", 7, 152},
    {"weapons[0]", 32, 156},
    {"viewHeightLerpDown", 1, 160},
    {"weaponslots[0]", 32, 164},
    {"delta_angles[0]", 16, 168},
    {"delta_angles[1]", 16, 172},
    {"cursorHintString", -8, 176},
    {"offHandIndex", 7, 180},
    {"clientNum", 8, 184},
    {"viewlocked_entNum", 16, 188},
    {"viewmodelIndex", 8, 192},
    {"viewHeightLerpTime", 32, 196},
    {"speed", 16, 200},
    {"mins[1]", 0, 204},
    {"mins[0]", 0, 208},
    {"maxs[2]", 0, 212},
    {"maxs[1]", 0, 216},
    {"maxs[0]", 0, 220},
    {"gravity", 16, 224},
    {"damageTimer", 16, 228},
    {"cursorHint", 8, 232},
    {"mantleState.flags", 4, 236},
    {"flinchYaw", 16, 240},
    {"fWaistPitch", 0, 244},
    {"mantleState.timer", 32, 248},
    {"fTorsoPitch", 0, 252},
    {"proneTorsoPitch", 0, 256},
    {"holdBreathTimer", 16, 260},
    {"jumpTime", 32, 264},
    {"viewangles[2]", -100, 268},
    {"foliageSoundTime", 32, 272},
    {"weapons[1]", 32, 276},
    {"damageEvent", 8, 280},
    {"damageDuration", 16, 284},
    {"damageYaw", 8, 288},
    {"proneDirection", 0, 292},
    {"proneDirectionPitch", 0, 296},
    {"mantleState.yaw", 0, 300},
    {"mantleState.transIndex", 4, 304},
    {"fTorsoHeight", 0, 308},
    {"damagePitch", 8, 312},
    {"jumpOriginZ", 0, 316},
    {"pm_type", 8, 320},
    {"viewlocked", 8, 324},
    {"weaponrechamber[0]", 32, 328},
    {"vLadderVec[0]", 0, 332},
    {"weaponslots[4]", 32, 336},
    {"weaponRestrictKickTime", -16, 340},
    {"vLadderVec[1]", 0, 344},
    {"viewAngleClampRange[1]", 0, 348},
    {"viewAngleClampRange[0]", 0, 352},
    {"viewAngleClampBase[1]", 0, 356},
    {"weaponrechamber[1]", 32, 360},
    {"leanf", 0, 364},
    {"damageCount", 7, 368},
    {"grenadeTimeLeft", -16, 372},
    {"deltaTime", 32, 376},
    {"shellshockTime", 32, 380},
    {"shellshockIndex", 4, 384},
    {"shellshockDuration", 16, 388},
    {"vLadderVec[2]", 0, 392},
    {"delta_angles[2]", 16, 396},
    {"viewHeightLerpPosAdj", 0, 400},
    {"mins[2]", 0, 404},
    {"viewAngleClampBase[0]", 0, 408},
    {"adsDelayTime", 32, 412},
    {"iCompassFriendInfo", 32, 416},
}};

inline constexpr std::array<NetField, 22> CLIENT_FIELDS = {{
    {"team", 2, 0},
    {"name[0]", 32, 4},
    {"name[4]", 32, 8},
    {"modelindex", 8, 12},
    {"attachModelIndex[1]", 8, 16},
    {"attachModelIndex[0]", 8, 20},
    {"name[8]", 32, 24},
    {"name[12]", 32, 28},
    {"name[16]", 32, 32},
    {"name[20]", 32, 36},
    {"name[24]", 32, 40},
    {"name[28]", 32, 44},
    {"attachTagIndex[5]", 5, 48},
    {"attachTagIndex[0]", 5, 52},
    {"attachTagIndex[1]", 5, 56},
    {"attachTagIndex[2]", 5, 60},
    {"attachTagIndex[3]", 5, 64},
    {"attachTagIndex[4]", 5, 68},
    {"attachModelIndex[2]", 8, 72},
    {"attachModelIndex[3]", 8, 76},
    {"attachModelIndex[4]", 8, 80},
    {"attachModelIndex[5]", 8, 84},
}};

inline constexpr std::array<NetField, 32> HUD_FIELDS = {{
    {"y", -99, 0},
    {"type", 4, 4},
    {"color.rgba", 32, 8},
    {"x", -99, 12},
    {"alignScreen", 6, 16},
    {"fontScale", 0, 20},
    {"materialIndex", 8, 24},
    {"width", 10, 28},
    {"height", 10, 32},
    {"fadeStartTime", 32, 36},
    {"fromColor.rgba", 32, 40},
    {"fadeTime", 16, 44},
    {"value", 0, 48},
    {"time", 32, 52},
    {"z", -99, 56},
    {"alignOrg", 4, 60},
    {"sort", 0, 64},
    {"text", 8, 68},
    {"font", 4, 72},
    {"scaleStartTime", 32, 76},
    {"scaleTime", 16, 80},
    {"fromHeight", 10, 84},
    {"label", 8, 88},
    {"fromWidth", 10, 92},
    {"moveStartTime", 32, 96},
    {"moveTime", 16, 100},
    {"fromX", -99, 104},
    {"fromY", -99, 108},
    {"fromAlignScreen", 6, 112},
    {"fromAlignOrg", 4, 116},
    {"duration", 32, 120},
    {"foreground", 1, 124},
}};

// Row of "type" in `HUD_FIELDS`: an element is in use while that word is not 0.
inline constexpr std::size_t HUD_TYPE_ROW = 1;

inline constexpr std::size_t ENTITY_WORDS = ENTITY_FIELDS.size();
inline constexpr std::size_t PLAYER_WORDS = PLAYER_FIELDS.size();
inline constexpr std::size_t CLIENT_WORDS = CLIENT_FIELDS.size();
inline constexpr std::size_t HUD_WORDS = HUD_FIELDS.size();

// The player-state word of the row named `name` (byte for byte). A name with
// no row is the internal error "no netfield <name>": names come from the
// server's own code.
std::uint32_t netfield_word_cod2(std::span<const std::uint32_t, PLAYER_WORDS> ps, std::string_view name);
float netfield_value_cod2(std::span<const std::uint32_t, PLAYER_WORDS> ps, std::string_view name);

inline constexpr std::size_t HUD_ELEMS = 31;
inline constexpr std::uint8_t SVC_SNAPSHOT = 6;

// The HUD codes in wire order, as the element delta takes them.
inline constexpr std::array<std::int32_t, HUD_WORDS> HUD_CODES = [] {
    std::array<std::int32_t, HUD_WORDS> codes{};
    for (std::size_t i = 0; i < HUD_WORDS; ++i) codes[i] = HUD_FIELDS[i].code;
    return codes;
}();

// The nine trajectory words of an entity state, copied by row index (rows
// of trType, trTime, trDuration, trBase[0..2], trDelta[0..2]). A row of 59
// or more is an internal error.
net::Trajectory trajectory_fields_cod2(std::span<const std::uint32_t, ENTITY_WORDS> state,
                                       const std::array<std::size_t, 9>& rows);

using HudElem = std::array<std::uint32_t, HUD_WORDS>;

// The 31 HUD elements of one array of a player state, and how far they are
// known to reach: every element from `extent()` on is all zero words, so a
// snapshot compares, and a build clears, the array only that far rather
// than its 4 KB. Any access that may write an element gives up the extent
// (it becomes `HUD_ELEMS`, which promises nothing) until a writer that
// knows sets it again, so no writer can leave an extent that lies; a
// reference or iterator kept past `set_extent` must not be written
// through. A new array is all zeros, of extent 0. Equality is of the
// elements alone.
class HudArray {
  public:
    using value_type = HudElem;

    static constexpr std::size_t size() { return HUD_ELEMS; }
    const HudElem& operator[](std::size_t k) const { return elems_[k]; }
    HudElem& operator[](std::size_t k) {
        extent_ = HUD_ELEMS;
        return elems_[k];
    }
    const HudElem* begin() const { return elems_.data(); }
    const HudElem* end() const { return elems_.data() + HUD_ELEMS; }
    HudElem* begin() {
        extent_ = HUD_ELEMS;
        return elems_.data();
    }
    HudElem* end() {
        extent_ = HUD_ELEMS;
        return elems_.data() + HUD_ELEMS;
    }
    const HudElem* data() const { return elems_.data(); }

    // The elements from which on the array is known to be zero, at most
    // `HUD_ELEMS`.
    std::size_t extent() const { return extent_; }
    // Promises that every element from `extent` on is zero; an extent past
    // `HUD_ELEMS` is taken as `HUD_ELEMS`. A false promise makes snapshots
    // wrong (a checked build finds it where a snapshot reads the array).
    void set_extent(std::size_t extent) {
        extent_ = static_cast<std::uint8_t>(extent < HUD_ELEMS ? extent : HUD_ELEMS);
    }
    // Zeroes the array, writing only as far as its extent, and leaves it of
    // extent 0.
    void clear() {
        std::fill_n(elems_.data(), extent_, HudElem{});
        extent_ = 0;
    }

    bool operator==(const HudArray& o) const { return elems_ == o.elems_; }

  private:
    // The extent before the elements, on the line of the first: a snapshot
    // reads it for every array, most of which hold no element, and behind
    // the elements it was a line of its own, some kilobytes on.
    std::uint8_t extent_ = 0;
    std::array<HudElem, HUD_ELEMS> elems_{};
};

// The CoD2 player state of one snapshot; the all-zero value is the state of
// a client with no acknowledged snapshot. An element is in use while its
// word `HUD_TYPE_ROW` is not 0; the elements in use are the leading run.
struct PlayerStateWire {
    std::array<std::uint32_t, PLAYER_WORDS> fields{};
    std::array<std::int32_t, 6> stats{};
    std::array<std::uint32_t, net::PS_ARRAY_ENTRIES> ps_array_a{};
    std::array<std::uint32_t, net::PS_ARRAY_ENTRIES> ps_array_b{};
    net::Objectives objectives{};
    HudArray hud_current{};
    HudArray hud_archival{};
    bool operator==(const PlayerStateWire&) const = default;
};

// Whether the two states' HUD arrays hold the same words, both arrays; read
// only as far as the arrays' extents, past which both hold zeros.
bool same_huds_cod2(const PlayerStateWire& a, const PlayerStateWire& b);

// A missing old state is the all-zero state.
void write_playerstate_delta_cod2(net::MsgBuf& msg, const PlayerStateWire* old_ps, const PlayerStateWire& new_ps);

struct EntityState {
    std::uint32_t number = 0;
    std::array<std::uint32_t, ENTITY_WORDS> words{};
};
struct ClientState {
    std::array<std::uint32_t, CLIENT_WORDS> words{};
    std::uint32_t number = 0;
};

// The revision of an entity state: two states with the same nonzero
// revision have the same words, since `EntityRevisionsCod2` gives each
// revision to one set of words only. 0 tells nothing. Eight bytes, so that a
// frame's list of them, which every snapshot walks and which lies cold in
// the frame a client holds, takes half the lines it would: it holds numbers
// up to `MAX_NUMBER` and revisions up to `MAX_REVISION`, and
// `entity_revision_cod2` makes one of any revision.
struct EntityRevision {
    static constexpr std::uint32_t MAX_NUMBER = 0xFFFF;
    static constexpr std::uint64_t MAX_REVISION = (std::uint64_t{1} << 48) - 1;
    std::uint64_t number : 16 = 0;
    std::uint64_t revision : 48 = 0;
};
static_assert(sizeof(EntityRevision) == 8);

// The revision `revision` of the state numbered `number` (at most
// `EntityRevision::MAX_NUMBER`), or revision 0, which tells nothing, where
// it is past `EntityRevision::MAX_REVISION`.
constexpr EntityRevision entity_revision_cod2(std::uint32_t number, std::uint64_t revision) {
    EntityRevision out;
    out.number = number;
    out.revision = revision <= EntityRevision::MAX_REVISION ? revision : 0;
    return out;
}

struct SnapshotFrame {
    std::int32_t server_time = 0;
    std::vector<EntityState> entities;  // sorted by number
    std::vector<ClientState> clients;   // sorted by number
    // Nonzero when each entity state here is the state its number has in
    // one list of states, made once and never changed, that this number
    // (from `next_entity_source_cod2`) stands for; 0 promises nothing.
    std::uint64_t entity_source = 0;
    // Empty, or one for each state of `entities`, in the same order and of
    // the same number. A state kept since the frame a client holds then
    // shows as one revision on both sides, told without a word of either
    // state read; a list of another length is not used.
    std::vector<EntityRevision> entity_revisions;
    // Nonzero when `clients` is the list `ClientListRevisionsCod2` gave this
    // revision: two frames of one nonzero revision hold the same list, told
    // without reading either. 0 tells nothing.
    std::uint64_t client_revision = 0;
    // Nonzero when `ps.objectives` are the objectives
    // `ObjectivesRevisionsCod2` gave this revision: two frames of one
    // nonzero revision hold the same objectives, told without reading the
    // old frame's. 0 tells nothing.
    std::uint64_t objectives_revision = 0;
    // Nonzero when `ps.ps_array_a` and `ps.ps_array_b` are the arrays
    // `PsArraysRevisionsCod2` gave this revision: two frames of one nonzero
    // revision hold the same arrays, told without reading the old frame's
    // eight lines of them. 0 tells nothing.
    std::uint64_t ps_arrays_revision = 0;
    // Nonzero when `ps.hud_current` and `ps.hud_archival` are the arrays
    // `HudsRevisionsCod2` gave this revision: two frames of one nonzero
    // revision hold the same HUD arrays, told without reading the old
    // frame's lines of them, which lie a kilobyte and more into its player
    // state. 0 tells nothing.
    std::uint64_t huds_revision = 0;
    // When set, the list this frame shows in place of `clients`: one
    // tick's list, shared by every frame made from it and never changed
    // while a frame holds it, so that no frame copies it.
    std::shared_ptr<const std::vector<ClientState>> shared_clients;
    std::span<const ClientState> client_list() const {
        return shared_clients ? std::span<const ClientState>(*shared_clients) : std::span<const ClientState>(clients);
    }
    // Set when the states are not the frame's own but one shared list's,
    // made once for a tick and never changed, that every client's frame of
    // the tick keeps alive: `entities` is then unused and
    // `shared_entities` points at each state, sorted by number, into the
    // list this holds. A tick's frames so hold a pointer per state rather
    // than a copy, and a delta against an old frame reads its states
    // through the list it still holds.
    std::shared_ptr<const std::vector<EntityState>> entity_owner;
    std::vector<const EntityState*> shared_entities;

    // The frame's states, whoever holds them: their count, and the state at
    // `i` of that count in number order.
    std::size_t entity_count() const { return entity_owner ? shared_entities.size() : entities.size(); }
    const EntityState& entity_at(std::size_t i) const {
        return entity_owner ? *shared_entities[i] : entities[i];
    }

    // Last, behind the lists: its HUD arrays take most of the frame's 9 KB
    // and are read only as far as their extents, so the lists and the
    // player state's leading parts that every snapshot reads lie together
    // at the frame's head rather than at its two ends.
    PlayerStateWire ps;
};

// A number no list of entity states had before, never 0.
std::uint64_t next_entity_source_cod2();

// Gives entity states their revisions (`EntityRevision`), number by number:
// a state with the very words of the last state given a revision for its
// number keeps that revision, any other state gets one never given before
// (by any giver). Numbers of 1024 and above, which the wire cannot carry,
// get 0. The words of one state per number are kept to tell it.
class EntityRevisionsCod2 {
  public:
    std::uint64_t revise(std::uint32_t number, std::span<const std::uint32_t, ENTITY_WORDS> words);

  private:
    struct Known {
        std::uint64_t revision = 0;
        std::array<std::uint32_t, ENTITY_WORDS> words{};
    };
    std::vector<Known> known_;
};

// Gives client lists their revisions (`SnapshotFrame::client_revision`):
// a list of the very states of the last list given one keeps its
// revision, any other list gets one never given before (by any giver). The
// last list is kept to tell it, so a server that gives each tick's list
// compares it once, not once for every client's snapshot.
class ClientListRevisionsCod2 {
  public:
    std::uint64_t revise(std::span<const ClientState> list);

  private:
    std::uint64_t revision_ = 0;
    std::vector<ClientState> known_;
};

// Gives the objectives of the player states revisions
// (`SnapshotFrame::objectives_revision`): objectives of the very words of
// one of the last few given one keep its revision, any others get one never
// given before (by any giver) in place of the longest unmet. A tick's
// clients mostly carry one team's objectives or another's, the same for
// each client of a team, so each client's are compared with these few,
// which the clients before it met, rather than with the old frame's, which
// lie cold in that frame.
class ObjectivesRevisionsCod2 {
  public:
    std::uint64_t revise(const net::Objectives& objectives);

  private:
    static constexpr std::size_t KEPT = 4;
    struct Known {
        std::uint64_t revision = 0;
        std::uint64_t met = 0;
        net::Objectives objectives{};
    };
    std::array<Known, KEPT> known_{};
    std::uint64_t meetings_ = 0;
};

// Gives the two arrays of the player states (`ps_array_a`, `ps_array_b`)
// revisions (`SnapshotFrame::ps_arrays_revision`), as
// `ObjectivesRevisionsCod2` gives the objectives theirs: arrays of the very
// words of one pair of the last few given one keep its revision, any others
// get one never given before (by any giver) in place of the longest unmet.
// Players of one loadout carry the same arrays until they fire, so each
// client's are compared with the few the clients before it met, whose
// lines the tick holds already, rather than with the old frame's.
class PsArraysRevisionsCod2 {
  public:
    std::uint64_t revise(const PlayerStateWire& ps);

  private:
    static constexpr std::size_t KEPT = 4;
    struct Known {
        std::uint64_t revision = 0;
        std::uint64_t met = 0;
        std::array<std::uint32_t, net::PS_ARRAY_ENTRIES> a{};
        std::array<std::uint32_t, net::PS_ARRAY_ENTRIES> b{};
    };
    std::array<Known, KEPT> known_{};
    std::uint64_t meetings_ = 0;
};

// Gives the two HUD arrays of the player states (`hud_current`,
// `hud_archival`) revisions (`SnapshotFrame::huds_revision`), as
// `PsArraysRevisionsCod2` gives the other arrays theirs: arrays of the very
// elements of one pair of the last few given one keep its revision, any
// others get one never given before (by any giver) in place of the longest
// unmet. Each array is read and kept only as far as its extent. Most
// players of a frame carry no element or the same few, so each client's
// arrays are compared with the few the clients before it met rather than
// with the old frame's.
class HudsRevisionsCod2 {
  public:
    std::uint64_t revise(const PlayerStateWire& ps);

  private:
    static constexpr std::size_t KEPT = 4;
    struct Known {
        std::uint64_t revision = 0;
        std::uint64_t met = 0;
        HudArray current{};
        HudArray archival{};
    };
    // Room for `KEPT`, made at the first `revise`: some 32 KB, which the
    // host that holds a giver need not carry until it serves a frame.
    std::vector<Known> known_;
    std::uint64_t meetings_ = 0;
};

using Baselines = std::map<std::uint32_t, std::array<std::uint32_t, ENTITY_WORDS>>;

// Appends byte 6, the snapshot body and `padding` zero bytes. An entity
// delta from one old state to one new state is the same for every client
// that holds that old state, so where both frames carry an entity source
// the thread keeps the bytes each pair encoded to (by the two sources, the
// entity number and the open bit byte) and copies them for the next client:
// a frame of many clients encodes each pair once.
void write_snapshot_cod2(net::MsgBuf& msg, const SnapshotFrame* old_frame, std::uint8_t delta_num,
                         std::uint8_t snap_flags, const SnapshotFrame& new_frame, const Baselines& baselines,
                         std::size_t padding);
// The same with every entity delta encoded afresh: the bytes the kept
// encodings must leave.
void write_snapshot_cod2_each_pair(net::MsgBuf& msg, const SnapshotFrame* old_frame, std::uint8_t delta_num,
                                   std::uint8_t snap_flags, const SnapshotFrame& new_frame,
                                   const Baselines& baselines, std::size_t padding);

}  // namespace brov::cod2
