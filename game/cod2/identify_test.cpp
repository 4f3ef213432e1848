#include "game/cod2/identify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "math/x87.h"
#include "world/ray_box.h"

namespace brov::game::cod2 {
namespace {

// A standing player box at (x, y).
IdentifyCandidate candidate_player_at(std::uint64_t client, float x, float y, std::uint32_t team,
                                      std::int32_t health = 100) {
    IdentifyCandidate c;
    c.client = client;
    c.mins = {x - 15.0f, y - 15.0f, 0.0f};
    c.maxs = {x + 15.0f, y + 15.0f, 70.0f};
    c.team = team;
    c.health = health;
    return c;
}

constexpr math::Vec3 EYE{0.0f, 0.0f, 60.0f};
constexpr math::Vec3 END{8192.0f, 0.0f, 60.0f};

TEST(Cod2Identify, TheNearestPlayerOnTheRayIsIdentifiedWithItsHealth) {
    const std::vector<IdentifyCandidate> candidates = {candidate_player_at(0, 0.0f, 0.0f, 2),
                                                       candidate_player_at(1, 400.0f, 0.0f, 2, 70),
                                                       candidate_player_at(2, 200.0f, 0.0f, 2, 40)};
    const auto r = identify_nearest_client(EYE, END, 1.0f, IdentifyViewer{0, true, 2}, candidates);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, 2);
    EXPECT_EQ(r->second, 40);
}

TEST(Cod2Identify, TwoAtOneDistanceGiveTheLowerSlot) {
    // Both boxes start at the same x; the earlier in the list wins.
    IdentifyCandidate a = candidate_player_at(3, 200.0f, 10.0f, 1);
    IdentifyCandidate b = candidate_player_at(5, 200.0f, -10.0f, 1);
    const std::vector<IdentifyCandidate> candidates = {a, b};
    const auto r = identify_nearest_client(EYE, END, 1.0f, IdentifyViewer{0, true, 1}, candidates);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, 3);
}

TEST(Cod2Identify, AWallBeforeThePlayerOrAnotherTeamForAPlayingViewerGivesNone) {
    const std::vector<IdentifyCandidate> candidates = {candidate_player_at(1, 200.0f, 0.0f, 1)};
    // The world stops the ray at 100 units.
    EXPECT_FALSE(identify_nearest_client(EYE, END, 100.0f / 8192.0f, IdentifyViewer{0, true, 1}, candidates));
    EXPECT_FALSE(identify_nearest_client(EYE, END, 1.0f, IdentifyViewer{0, true, 2}, candidates));
    // A viewer that is not playing identifies any team.
    const auto dead = identify_nearest_client(EYE, END, 1.0f, IdentifyViewer{0, false, 2}, candidates);
    ASSERT_TRUE(dead);
    EXPECT_EQ(dead->first, 1);
}

TEST(Cod2Identify, TheViewerItselfIsNeverACandidate) {
    const std::vector<IdentifyCandidate> candidates = {candidate_player_at(0, 200.0f, 0.0f, 1)};
    EXPECT_FALSE(identify_nearest_client(EYE, END, 1.0f, IdentifyViewer{0, false, 1}, candidates));
}

TEST(Cod2Identify, TheViewForwardIsTheAxisOfTheAnglesAsTheyAreAtEachCall) {
    // Angles from a small pool, so that the same bits come back, views turn
    // between calls and kept answers meet others in their place; -0 and +0
    // are different bits of one angle.
    std::mt19937 random(77u);
    std::vector<math::Vec3> pool;
    for (int i = 0; i < 300; ++i) {
        const auto angle = [&] {
            return static_cast<float>(static_cast<int>(random() % 72000) - 36000) / 100.0f;
        };
        pool.push_back({angle(), angle(), angle()});
    }
    pool.push_back({0.0f, 90.0f, 0.0f});
    pool.push_back({-0.0f, 90.0f, 0.0f});
    brov::cod2::Cod2PlayerState ps;
    for (int call = 0; call < 5000; ++call) {
        const math::Vec3& angles = pool[random() % pool.size()];
        ps.viewangles = angles;
        const math::Vec3 forward = view_forward_cod2(ps);
        const math::Vec3 fresh = math::angles_to_axis(angles[0], angles[1], angles[2])[0];
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(forward[i]), std::bit_cast<std::uint32_t>(fresh[i]))
                << "call " << call << " axis " << i;
        }
    }
}

// The crowd tests below compare the walks with the plain ones they stand
// for: every box summed from its record, tested whole, and kept when
// strictly nearer than the best so far.
std::optional<std::uint64_t> plain_first_player_on_line(
    const std::vector<std::optional<Cod2ClientRecord>>& records, const math::Vec3& start,
    const math::Vec3& end, std::uint64_t pass, float world_fraction) {
    std::optional<std::uint64_t> best;
    float nearest = world_fraction;
    const world::RaySlabs ray(start, end);
    for (std::uint64_t slot = 0; slot < records.size(); ++slot) {
        const std::optional<Cod2ClientRecord>& rec = records[slot];
        if (slot == pass || !rec || rec->ps.pm_type > PM_UFO) continue;
        const brov::cod2::Cod2PlayerState& ps = rec->ps;
        const math::Vec3 mins = {ps.origin[0] + ps.mins[0], ps.origin[1] + ps.mins[1],
                                 ps.origin[2] + ps.mins[2]};
        const math::Vec3 maxs = {ps.origin[0] + ps.maxs[0], ps.origin[1] + ps.maxs[1],
                                 ps.origin[2] + ps.maxs[2]};
        const std::optional<float> f = ray.enter(mins, maxs);
        if (f && *f < nearest) {
            nearest = *f;
            best = slot;
        }
    }
    return best;
}

std::vector<PlayerLineBox> line_boxes_of(const std::vector<std::optional<Cod2ClientRecord>>& records) {
    std::vector<PlayerLineBox> boxes;
    for (const std::optional<Cod2ClientRecord>& rec : records) boxes.push_back(player_line_box(rec));
    return boxes;
}

// The same boxes kept as a step keeps them, each set over a stale one.
PlayerLineBoxes kept_line_boxes_of(const std::vector<std::optional<Cod2ClientRecord>>& records) {
    PlayerLineBoxes kept;
    kept.reset(records.size());
    PlayerLineBox stale;
    stale.in_play = true;
    for (std::size_t slot = 0; slot < records.size(); ++slot) kept.set(slot, stale);
    for (std::size_t slot = 0; slot < records.size(); ++slot) kept.set(slot, player_line_box(records[slot]));
    return kept;
}

std::optional<std::pair<std::uint8_t, std::int32_t>> plain_identify(
    const math::Vec3& start, const math::Vec3& end, float fraction, const IdentifyViewer& viewer,
    const std::vector<IdentifyCandidate>& candidates) {
    const IdentifyCandidate* best = nullptr;
    float nearest = fraction;
    const world::RaySlabs ray(start, end);
    for (const IdentifyCandidate& c : candidates) {
        if (c.client == viewer.client) continue;
        const std::optional<float> f = ray.enter(c.mins, c.maxs);
        if (!f || !(*f < nearest)) continue;
        nearest = *f;
        best = &c;
    }
    if (best == nullptr) return std::nullopt;
    if (viewer.playing && best->team != viewer.team) return std::nullopt;
    return std::pair<std::uint8_t, std::int32_t>{static_cast<std::uint8_t>(best->client), best->health};
}

// A crowd of 64 slots: players in a few rows (so that lines cross several
// boxes and boxes stand on one spot), some slots empty or out of play, with
// both zeros, far and huge origins now and then, and lines from one
// player's eye along a drawn direction, or along an axis, or through
// another player's box edge.
struct Crowd {
    explicit Crowd(std::uint32_t seed) : random(seed) {}

    std::mt19937 random;
    std::vector<std::optional<Cod2ClientRecord>> records;
    math::Vec3 start{};
    math::Vec3 end{};
    std::uint64_t pass = 0;
    float fraction = 1.0f;

    float coordinate() {
        const std::uint32_t kind = random() % 40;
        if (kind == 0) return -0.0f;
        if (kind == 1) return 0.0f;
        if (kind == 2) return random() % 2 == 0 ? 3e38f : -3e38f;
        if (kind == 3) return random() % 2 == 0 ? 1e9f : -1e9f;
        return static_cast<float>(static_cast<int>(random() % 17) - 8) * 30.0f +
               static_cast<float>(random() % 8) * 0.125f;
    }
    void draw() {
        records.clear();
        records.resize(64);
        for (std::size_t slot = 0; slot < records.size(); ++slot) {
            if (random() % 8 == 0) continue;
            Cod2ClientRecord& rec = records[slot].emplace();
            rec.ps.pm_type = static_cast<std::int32_t>(random() % 8 == 0 ? random() % 7 : random() % 2);
            rec.ps.origin = {coordinate(), coordinate(), random() % 4 == 0 ? coordinate() : 0.0f};
            const bool prone = random() % 5 == 0;
            rec.ps.mins = {-15.0f, -15.0f, random() % 9 == 0 ? -0.0f : 0.0f};
            rec.ps.maxs = {15.0f, 15.0f, prone ? 30.0f : 70.0f};
        }
        pass = random() % 66;
        const std::optional<Cod2ClientRecord>& eye_of = records[random() % records.size()];
        start = eye_of ? math::Vec3{eye_of->ps.origin[0], eye_of->ps.origin[1], eye_of->ps.origin[2] + 60.0f}
                       : math::Vec3{coordinate(), coordinate(), 60.0f};
        const std::uint32_t kind = random() % 4;
        if (kind == 0) {
            // Through the corner of some box, or along its face.
            const std::optional<Cod2ClientRecord>& target = records[random() % records.size()];
            const math::Vec3 corner =
                target ? math::Vec3{target->ps.origin[0] + 15.0f, target->ps.origin[1] - 15.0f,
                                    target->ps.origin[2] + 70.0f}
                       : math::Vec3{0.0f, 0.0f, 0.0f};
            end = {start[0] + (corner[0] - start[0]) * 4.0f, start[1] + (corner[1] - start[1]) * 4.0f,
                   random() % 2 == 0 ? start[2] : start[2] + (corner[2] - start[2]) * 4.0f};
        } else if (kind == 1) {
            // Along an axis.
            end = start;
            end[random() % 2] += random() % 2 == 0 ? 15000.0f : -15000.0f;
        } else {
            const float yaw = static_cast<float>(random() % 3600) * 0.1f;
            const float pitch = static_cast<float>(static_cast<int>(random() % 1200) - 600) * 0.1f;
            const math::Vec3 forward = math::angles_to_axis(pitch, yaw, 0.0f)[0];
            end = {start[0] + 15000.0f * forward[0], start[1] + 15000.0f * forward[1],
                   start[2] + 15000.0f * forward[2]};
        }
        static constexpr float FRACTIONS[] = {1.0f, 0.0f, 0.5f, 0.25f, 0.0625f, 0.99999994f};
        fraction = random() % 2 == 0 ? FRACTIONS[random() % std::size(FRACTIONS)]
                                     : static_cast<float>(random() % 4097) / 4096.0f;
    }
};

// A slot's line box: none for an empty slot or a record out of play (a
// pm_type above PM_UFO), else the origin plus the mins and plus the maxs.
TEST(Cod2LookAtCrowd, ALineBoxIsTheRecordsSummedBoxWhileItIsInPlay) {
    EXPECT_FALSE(player_line_box(std::nullopt).in_play);
    struct Case {
        std::int32_t pm_type;
        bool in_play;
    };
    for (const Case& c : {Case{0, true}, Case{PM_UFO, true}, Case{PM_UFO + 1, false}, Case{7, false}}) {
        SCOPED_TRACE(c.pm_type);
        std::optional<Cod2ClientRecord> rec(std::in_place);
        rec->ps.pm_type = c.pm_type;
        rec->ps.origin = {100.5f, -20.25f, 0.1f};
        rec->ps.mins = {-15.0f, -15.0f, 0.2f};
        rec->ps.maxs = {15.0f, 15.0f, 70.0f};
        const PlayerLineBox box = player_line_box(rec);
        EXPECT_EQ(box.in_play, c.in_play);
        if (!c.in_play) continue;
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(box.low[k]),
                      std::bit_cast<std::uint32_t>(rec->ps.origin[k] + rec->ps.mins[k]));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(box.high[k]),
                      std::bit_cast<std::uint32_t>(rec->ps.origin[k] + rec->ps.maxs[k]));
        }
    }
}

// Kept boxes of any count, a part block at the end included, give what the
// walk over the same boxes gives: slot and entry alike.
TEST(Cod2LookAtCrowd, KeptBoxesOfAnyCountAnswerAsTheBoxesThemselves) {
    Crowd crowd(77u);
    std::size_t hits = 0;
    for (int round = 0; round < 3000; ++round) {
        crowd.draw();
        SCOPED_TRACE(round);
        crowd.records.resize(static_cast<std::size_t>(round) % 66);
        const std::optional<PlayerOnLine> want =
            first_player_entry_on_boxes(line_boxes_of(crowd.records), crowd.start, crowd.end, crowd.pass);
        const std::optional<PlayerOnLine> got =
            first_player_entry_on_boxes(kept_line_boxes_of(crowd.records), crowd.start, crowd.end, crowd.pass);
        ASSERT_EQ(got.has_value(), want.has_value());
        if (!want) continue;
        ++hits;
        ASSERT_EQ(got->slot, want->slot);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got->entry), std::bit_cast<std::uint32_t>(want->entry));
    }
    EXPECT_GT(hits, 500u);
}

TEST(Cod2LookAtCrowd, TheFirstPlayerOnTheLineIsThePlainWalksAnswer) {
    Crowd crowd(2024u);
    std::size_t hits = 0;
    std::size_t unasked = 0;
    for (int round = 0; round < 4000; ++round) {
        crowd.draw();
        SCOPED_TRACE(round);
        const std::optional<std::uint64_t> want =
            plain_first_player_on_line(crowd.records, crowd.start, crowd.end, crowd.pass, crowd.fraction);
        ASSERT_EQ(first_player_on_line(crowd.records, crowd.start, crowd.end, crowd.pass, crowd.fraction),
                  want);
        // With the world asked only for a line some box lies on: the same
        // answer, and no world for a line that meets nobody.
        bool asked = false;
        ASSERT_EQ(first_player_before_world(crowd.records, crowd.start, crowd.end, crowd.pass,
                                            [&] {
                                                asked = true;
                                                return crowd.fraction;
                                            }),
                  want);
        const bool on_line =
            plain_first_player_on_line(crowd.records, crowd.start, crowd.end, crowd.pass, 1.0f).has_value();
        ASSERT_EQ(asked, on_line);
        // The same over the boxes made from the records, the world asked
        // for the same lines.
        bool box_asked = false;
        ASSERT_EQ(
            first_player_box_before_world(line_boxes_of(crowd.records), crowd.start, crowd.end, crowd.pass,
                                          [&] {
                                              box_asked = true;
                                              return crowd.fraction;
                                          }),
            want);
        ASSERT_EQ(box_asked, asked);
        // And over the boxes kept as a step keeps them.
        bool kept_asked = false;
        ASSERT_EQ(first_player_box_before_world(kept_line_boxes_of(crowd.records), crowd.start, crowd.end,
                                                crowd.pass,
                                                [&] {
                                                    kept_asked = true;
                                                    return crowd.fraction;
                                                }),
                  want);
        ASSERT_EQ(kept_asked, asked);
        unasked += !asked;
        hits += want.has_value();
    }
    // Lines that hit and lines that miss, and lines that meet nobody.
    EXPECT_GT(hits, 800u);
    EXPECT_LT(hits, 3600u);
    EXPECT_GT(unasked, 200u);
}

// Lines whose ends sit on box faces: boxes whose corners lie a few steps of
// the float grid from the start or the end of the line on each axis, lines
// along an axis or with a component about the parallel threshold, both
// zeros, and many boxes on one spot (ties at one entry). The counts show
// that boxes are entered with both corners of an axis past the end or
// behind the start, which a shortcut that trusts the unrounded line would
// drop.
TEST(Cod2LookAtCrowd, BoxesAtTheEndsOfTheLineGiveThePlainWalksAnswer) {
    std::mt19937 random(777u);
    const auto steps = [&](float v) {
        const int k = static_cast<int>(random() % 9) - 4;
        for (int i = 0; i < k; ++i) v = std::nextafter(v, INFINITY);
        for (int i = 0; i > k; --i) v = std::nextafter(v, -INFINITY);
        return v;
    };
    // Lengths off the grid, and starts on either side of zero within a
    // length, so that a corner's difference from the start rounds at a
    // coarser step than the corner itself.
    float length = 1.0f;
    const auto coordinate = [&]() {
        const std::uint32_t kind = random() % 10;
        if (kind == 0) return -0.0f;
        if (kind == 1) return 0.0f;
        if (kind < 5) return length * (static_cast<float>(static_cast<int>(random() % 2001) - 1000) / 1100.0f);
        return static_cast<float>(static_cast<int>(random() % 2001) - 1000) * 0.37f;
    };
    static constexpr float TINY[] = {0.0f, -0.0f, 1e-7f, 9.9e-7f, 1e-6f, -1e-6f, 1.1e-6f, -3e-6f};
    static constexpr float LENGTHS[] = {15000.0f, 8192.0f, 1.0f, 1e-3f};
    const auto draw_length = [&]() {
        return random() % 2 == 0 ? LENGTHS[random() % 4]
                                 : static_cast<float>(random() % 1000000 + 1) * (1.0f / 512.0f);
    };
    std::vector<std::optional<Cod2ClientRecord>> records(64);
    std::size_t hits = 0;
    std::size_t past_end = 0;
    std::size_t behind = 0;
    for (int round = 0; round < 20000; ++round) {
        SCOPED_TRACE(round);
        length = draw_length();
        const math::Vec3 start{coordinate(), coordinate(), coordinate()};
        math::Vec3 d{};
        const std::uint32_t kind = random() % 4;
        if (kind == 0) {
            d[random() % 3] = random() % 2 == 0 ? length : -length;
        } else {
            const float yaw = static_cast<float>(random() % 3600) * 0.1f;
            const float pitch = static_cast<float>(static_cast<int>(random() % 1200) - 600) * 0.1f;
            const math::Vec3 forward = math::angles_to_axis(pitch, yaw, 0.0f)[0];
            d = {length * forward[0], length * forward[1], length * forward[2]};
            if (kind == 2) d[random() % 3] = TINY[random() % std::size(TINY)];
        }
        const math::Vec3 end{start[0] + d[0], start[1] + d[1], start[2] + d[2]};
        // Mostly a few boxes, so that one entered near the end of the line
        // is often the only one; now and then a full crowd.
        const std::uint32_t in_use = random() % 4 == 0 ? 9 : 1;
        for (std::optional<Cod2ClientRecord>& rec : records) {
            rec.reset();
            if (random() % 10 >= in_use) continue;
            Cod2ClientRecord& r = rec.emplace();
            r.ps.pm_type = random() % 12 == 0 ? 4 : 0;
            math::Vec3 lo{};
            math::Vec3 hi{};
            for (std::size_t k = 0; k < 3; ++k) {
                const float low_end = std::min(start[k], end[k]);
                const float high_end = std::max(start[k], end[k]);
                switch (random() % 5) {
                    case 0:  // Just past the end, or just short of it.
                        lo[k] = steps(end[k]);
                        hi[k] = end[k] < start[k] ? lo[k] - 20.0f : lo[k] + 20.0f;
                        break;
                    case 1:  // Just behind the start, or just ahead of it.
                        hi[k] = steps(start[k]);
                        lo[k] = end[k] < start[k] ? hi[k] + 20.0f : hi[k] - 20.0f;
                        break;
                    case 2:  // A slab of no width on the start.
                        lo[k] = steps(start[k]);
                        hi[k] = random() % 2 == 0 ? lo[k] : steps(start[k]);
                        break;
                    default:  // Across the whole line on this axis.
                        lo[k] = low_end - 10.0f;
                        hi[k] = high_end + 10.0f;
                        break;
                }
            }
            if (random() % 2 == 0) {
                r.ps.origin = {0.0f, 0.0f, 0.0f};
                r.ps.mins = lo;
                r.ps.maxs = hi;
            } else {
                r.ps.origin = lo;
                r.ps.mins = {random() % 2 == 0 ? -0.0f : 0.0f, 0.0f, 0.0f};
                r.ps.maxs = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
            }
        }
        // A few boxes copied onto others, so that entries tie.
        for (int copy = 0; copy < 8; ++copy) {
            const std::size_t from = random() % records.size();
            const std::size_t to = random() % records.size();
            if (records[from] && records[to]) records[to]->ps = records[from]->ps;
        }
        const std::uint64_t pass = random() % 66;
        const std::optional<std::uint64_t> want = plain_first_player_on_line(records, start, end, pass, 1.0f);
        const std::optional<PlayerOnLine> got = first_player_entry_on_line(records, start, end, pass);
        ASSERT_EQ(got.has_value(), want.has_value());
        // The boxes made from the records give the same slot and entry.
        const std::optional<PlayerOnLine> from_boxes =
            first_player_entry_on_boxes(line_boxes_of(records), start, end, pass);
        ASSERT_EQ(from_boxes.has_value(), got.has_value());
        const std::optional<PlayerOnLine> from_kept =
            first_player_entry_on_boxes(kept_line_boxes_of(records), start, end, pass);
        ASSERT_EQ(from_kept.has_value(), got.has_value());
        if (got) {
            ASSERT_EQ(from_boxes->slot, got->slot);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(from_boxes->entry),
                      std::bit_cast<std::uint32_t>(got->entry));
            ASSERT_EQ(from_kept->slot, got->slot);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(from_kept->entry), std::bit_cast<std::uint32_t>(got->entry));
        }
        if (!want) continue;
        ASSERT_EQ(got->slot, *want);
        const brov::cod2::Cod2PlayerState& ps = records[*want]->ps;
        const math::Vec3 mins{ps.origin[0] + ps.mins[0], ps.origin[1] + ps.mins[1], ps.origin[2] + ps.mins[2]};
        const math::Vec3 maxs{ps.origin[0] + ps.maxs[0], ps.origin[1] + ps.maxs[1], ps.origin[2] + ps.maxs[2]};
        const std::optional<float> entry = world::RaySlabs(start, end).enter(mins, maxs);
        ASSERT_TRUE(entry);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got->entry), std::bit_cast<std::uint32_t>(*entry));
        const float fraction = static_cast<float>(random() % 4097) / 4096.0f;
        ASSERT_EQ(first_player_on_line(records, start, end, pass, fraction),
                  plain_first_player_on_line(records, start, end, pass, fraction));
        ++hits;
        for (std::size_t k = 0; k < 2; ++k) {
            const float low_end = std::min(start[k], end[k]);
            const float high_end = std::max(start[k], end[k]);
            const bool ahead_of_start = end[k] < start[k] ? mins[k] < low_end && maxs[k] < low_end
                                                          : mins[k] > high_end && maxs[k] > high_end;
            const bool behind_start = end[k] < start[k] ? mins[k] > high_end && maxs[k] > high_end
                                                        : mins[k] < low_end && maxs[k] < low_end;
            past_end += ahead_of_start;
            behind += behind_start;
        }
    }
    EXPECT_GT(hits, 5000u);
    EXPECT_GT(past_end, 1u);
    EXPECT_GT(behind, 10u);
}

// The candidates of a crowd as the identify pass lists them.
void crowd_candidates(const Crowd& crowd, std::vector<IdentifyCandidate>& candidates) {
    candidates.clear();
    for (std::uint64_t slot = 0; slot < crowd.records.size(); ++slot) {
        const std::optional<Cod2ClientRecord>& rec = crowd.records[slot];
        if (!rec || rec->ps.pm_type > PM_UFO) continue;
        IdentifyCandidate& c = candidates.emplace_back();
        c.client = slot;
        for (std::size_t k = 0; k < 3; ++k) {
            c.mins[k] = rec->ps.origin[k] + rec->ps.mins[k];
            c.maxs[k] = rec->ps.origin[k] + rec->ps.maxs[k];
        }
        c.team = static_cast<std::uint32_t>(slot % 3);
        c.health = static_cast<std::int32_t>(slot * 7 % 101);
    }
}

TEST(Cod2IdentifyCrowd, TheNearestCandidateIsThePlainWalksAnswer) {
    Crowd crowd(99u);
    std::size_t hits = 0;
    std::vector<IdentifyCandidate> candidates;
    for (int round = 0; round < 4000; ++round) {
        crowd.draw();
        crowd_candidates(crowd, candidates);
        const IdentifyViewer viewer{crowd.pass, crowd.random() % 2 == 0,
                                    static_cast<std::uint32_t>(crowd.random() % 3)};
        SCOPED_TRACE(round);
        const auto want = plain_identify(crowd.start, crowd.end, crowd.fraction, viewer, candidates);
        ASSERT_EQ(identify_nearest_client(crowd.start, crowd.end, crowd.fraction, viewer, candidates), want);
        hits += want.has_value();
    }
    EXPECT_GT(hits, 400u);
    EXPECT_LT(hits, 3600u);
}


TEST(Cod2IdentifyCrowd, TheGroupedWalkGivesThePlainWalksAnswer) {
    // One grouping serves many rays, as in a frame: every viewer's eye and
    // stray lines, over crowds with shared spots (ties between boxes that
    // land in different groups), far and huge boxes, and empty slots.
    Crowd crowd(4242u);
    std::size_t hits = 0;
    std::size_t rays = 0;
    std::size_t unasked = 0;
    std::vector<IdentifyCandidate> candidates;
    IdentifyCandidateGroups groups;
    for (int round = 0; round < 600; ++round) {
        crowd.draw();
        crowd_candidates(crowd, candidates);
        // Now and then a box turned inside out on one axis, or stretched
        // out of the groups' reach (to a huge, infinite or NaN corner), so
        // that the loose boxes are entered too.
        static constexpr float FAR_CORNERS[] = {3e38f, INFINITY, 0x1p101f, NAN};
        for (IdentifyCandidate& c : candidates) {
            const std::uint32_t kind = crowd.random() % 24;
            const std::size_t axis = crowd.random() % 3;
            const float far = FAR_CORNERS[crowd.random() % std::size(FAR_CORNERS)];
            if (kind < 2) std::swap(c.mins[axis], c.maxs[axis]);
            if (kind == 2) c.mins[axis] = -far;
            if (kind == 3) c.maxs[axis] = far;
        }
        groups.build(candidates);
        const std::vector<std::optional<Cod2ClientRecord>>& records = crowd.records;
        for (int ray = 0; ray < 24; ++ray) {
            // A line of another crowd's kinds, moved to start at a player's
            // eye of this one every other time.
            Crowd lines(static_cast<std::uint32_t>(round * 100 + ray));
            lines.draw();
            const std::uint64_t viewer_slot = crowd.random() % 66;
            const std::optional<Cod2ClientRecord>& eye_of = records[viewer_slot % records.size()];
            math::Vec3 start = lines.start;
            if (eye_of && ray % 2 == 0)
                start = {eye_of->ps.origin[0], eye_of->ps.origin[1], eye_of->ps.origin[2] + 60.0f};
            const math::Vec3 end = {start[0] + (lines.end[0] - lines.start[0]),
                                    start[1] + (lines.end[1] - lines.start[1]),
                                    start[2] + (lines.end[2] - lines.start[2])};
            const IdentifyViewer viewer{viewer_slot, crowd.random() % 2 == 0,
                                        static_cast<std::uint32_t>(crowd.random() % 3)};
            SCOPED_TRACE(::testing::Message() << "round " << round << " ray " << ray);
            const auto want = plain_identify(start, end, lines.fraction, viewer, candidates);
            ASSERT_EQ(groups.nearest(start, end, lines.fraction, viewer), want);
            ASSERT_EQ(identify_nearest_client(start, end, lines.fraction, viewer, candidates), want);
            // With the world asked only for a ray some box lies on: the same
            // answer, and no world for a ray that meets nobody.
            bool asked = false;
            ASSERT_EQ(groups.nearest_before_world(start, end, viewer,
                                                  [&] {
                                                      asked = true;
                                                      return lines.fraction;
                                                  }),
                      want);
            const IdentifyViewer anyone{viewer.client, false, 0};
            ASSERT_EQ(asked, plain_identify(start, end, 1.0f, anyone, candidates).has_value());
            unasked += !asked;
            hits += want.has_value();
            ++rays;
        }
    }
    EXPECT_GT(hits, rays / 10);
    EXPECT_LT(hits, rays * 9 / 10);
    EXPECT_GT(unasked, rays / 20);
}

TEST(Cod2IdentifyCrowd, TheGroupedWalkKeepsTheEarlierOfBoxesEnteredAlike) {
    // Sixteen boxes side by side across a line along x, all entered at one
    // fraction; the later candidates stand lower in y, so they make up the
    // group walked first. The earliest candidate must still win, as in the
    // plain walk, and the same when the line starts inside every box.
    std::vector<IdentifyCandidate> candidates;
    for (std::uint64_t k = 0; k < 16; ++k) {
        const float offset = 14.0f - 1.75f * static_cast<float>(k);
        IdentifyCandidate c;
        c.client = k;
        c.mins = {100.0f, offset - 15.0f, 0.0f};
        c.maxs = {130.0f, offset + 15.0f, 70.0f};
        c.team = 1;
        c.health = static_cast<std::int32_t>(k);
        candidates.push_back(c);
    }
    IdentifyCandidateGroups groups;
    groups.build(candidates);
    for (const float from : {0.0f, 110.0f}) {
        SCOPED_TRACE(from);
        const math::Vec3 start{from, 0.0f, 30.0f};
        const math::Vec3 end{from + 8192.0f, 0.0f, 30.0f};
        for (std::uint64_t viewer_slot : {99u, 0u, 3u}) {
            SCOPED_TRACE(viewer_slot);
            const IdentifyViewer viewer{viewer_slot, false, 1};
            const auto want = plain_identify(start, end, 1.0f, viewer, candidates);
            ASSERT_TRUE(want.has_value());
            EXPECT_EQ(want->first, viewer_slot == 0 ? 1 : 0);
            EXPECT_EQ(groups.nearest(start, end, 1.0f, viewer), want);
        }
    }
}

TEST(Cod2IdentifyCrowd, TheGroupedWalkGivesThePlainWalksAnswerInARowAndOnOneSpot) {
    // Crowds spread along one axis only, or not at all: the grid then has
    // a single row or a single cell.
    std::mt19937 random(31u);
    IdentifyCandidateGroups groups;
    for (int layout = 0; layout < 3; ++layout) {
        std::vector<IdentifyCandidate> candidates;
        for (std::uint64_t k = 0; k < 64; ++k) {
            const float along = layout == 2 ? 0.0f : static_cast<float>(k) * 40.0f - 1200.0f;
            candidates.push_back(layout == 0
                                     ? candidate_player_at(k, along, 0.0f, 1, static_cast<std::int32_t>(k))
                                     : candidate_player_at(k, 0.0f, along, 2, static_cast<std::int32_t>(k)));
        }
        groups.build(candidates);
        for (int ray = 0; ray < 400; ++ray) {
            SCOPED_TRACE(::testing::Message() << "layout " << layout << " ray " << ray);
            const std::uint64_t viewer_slot = random() % 70;
            const math::Vec3 start = viewer_slot < 64
                                         ? math::Vec3{(candidates[viewer_slot].mins[0] + 15.0f),
                                                      (candidates[viewer_slot].mins[1] + 15.0f), 60.0f}
                                         : math::Vec3{0.0f, 0.0f, 60.0f};
            const float yaw = random() % 4 == 0 ? static_cast<float>(random() % 4) * 90.0f
                                                : static_cast<float>(random() % 3600) * 0.1f;
            const float pitch = static_cast<float>(static_cast<int>(random() % 200) - 100) * 0.1f;
            const math::Vec3 forward = math::angles_to_axis(pitch, yaw, 0.0f)[0];
            const math::Vec3 end = {start[0] + 8192.0f * forward[0], start[1] + 8192.0f * forward[1],
                                    start[2] + 8192.0f * forward[2]};
            const float fraction = static_cast<float>(random() % 1025) / 1024.0f;
            const IdentifyViewer viewer{viewer_slot, random() % 2 == 0,
                                        static_cast<std::uint32_t>(random() % 3)};
            ASSERT_EQ(groups.nearest(start, end, fraction, viewer),
                      plain_identify(start, end, fraction, viewer, candidates));
        }
    }
}

}  // namespace
}  // namespace brov::game::cod2
