// AccurateRip checksums against a plain reference written from the published
// algorithm, disc identifiers against published discs, dBAR answers built
// from the documented layout, good and bad.
#include "verify/accuraterip.h"
#include "verify/pcm_sums.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>

namespace quillon {
namespace {

// ---- checksums ----

struct Reference {
    uint32_t v1 = 0, v2 = 0, crc = 0;
    uint16_t peak = 0;
};

// The CRC bit by bit (reflected 0xEDB88320), continuing from `crc`.
uint32_t reference_crc32(uint32_t crc, const std::vector<uint8_t>& bytes) {
    // Inverting on entry and on exit lets a call continue from an earlier return value, so the CRC
    // can be built up piece by piece; a start of 0 gives the ordinary CRC-32 of the bytes.
    crc = ~crc;
    for (const uint8_t byte : bytes) {
        crc ^= byte;
        // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the
        // polynomial is XORed in without a branch. For example, crc = 1 gives the mask 0xFFFFFFFF.
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The sums as the algorithm is stated: k runs 1..N over every sample; the
// first track counts k >= 2940, the last k <= N - 2940; p = k * s in 64 bits.
Reference reference(const std::vector<uint8_t>& pcm, TrackPosition pos) {
    Reference r;
    // Four bytes per stereo sample, two little-endian 16-bit channels. The integer division drops
    // any trailing partial sample.
    const uint64_t n = pcm.size() / 4;
    for (uint64_t k = 1; k <= n; ++k) {
        const uint8_t* b = &pcm[(k - 1) * 4];
        // `s` is the whole stereo sample read as one little-endian 32-bit word, with the left
        // channel in the low half.
        const uint64_t s = uint64_t{b[0]} | uint64_t{b[1]} << 8 | uint64_t{b[2]} << 16 | uint64_t{b[3]} << 24;
        for (int c = 0; c < 2; ++c) {
            // Each channel is taken as signed 16-bit. The peak is taken over every sample,
            // including those the skip rules below leave out of v1 and v2.
            const int v = static_cast<int16_t>(static_cast<uint16_t>(b[2 * c] | b[2 * c + 1] << 8));
            // `-v` is computed in int, so -32768 becomes 32768, which fits uint16_t; full scale
            // therefore reports 32768 rather than wrapping.
            r.peak = std::max<uint16_t>(r.peak, static_cast<uint16_t>(v < 0 ? -v : v));
        }
        // On a first track, k = 1..2939 are skipped, but the samples that count keep their own k;
        // they are not renumbered from 1.
        if (pos.first && k < 2940) continue;
        // On a last track, the final 2940 samples are skipped. With n = 5880, k = 2941 gives 5881
        // > 5880 and is skipped, while k = 2940 still counts.
        if (pos.last && k + 2940 > n) continue;
        // k stays below 2^32 for any track length tested here, and s is 32 bits, so the 64-bit
        // product cannot overflow.
        const uint64_t p = k * s;
        // Both sums wrap mod 2^32. v1 takes the low half of each product; v2 adds the low and high
        // halves, so p = 0x100000002 adds 2 to v1 and 3 to v2.
        r.v1 += static_cast<uint32_t>(p);
        r.v2 += static_cast<uint32_t>(p) + static_cast<uint32_t>(p >> 32);
    }
    // The CRC covers every byte of the buffer, with neither skip applied.
    r.crc = reference_crc32(0, pcm);
    return r;
}

std::vector<uint8_t> random_pcm(std::mt19937& rng, size_t samples) {
    std::vector<uint8_t> pcm(samples * 4);
    // The cast keeps the low 8 bits of each generator output, so a given seed always yields the
    // same bytes.
    for (auto& b : pcm) b = static_cast<uint8_t>(rng());
    return pcm;
}

TEST(TrackChecksums, MatchThePlainReferenceForEveryPositionLengthAndChunking) {
    std::mt19937 rng(20091);
    // All four combinations, including a track that is both first and last, where both skip
    // windows apply.
    const TrackPosition positions[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    // Lengths around the skip limits, odd lengths, and long enough to reach
    // sector 450; 1 and 2939 leave nothing to count on a first track.
    const size_t lengths[] = {1, 2939, 2940, 2941, 5879, 5880, 5881, 12345, 451 * 588 + 77};
    for (const size_t samples : lengths) {
        const std::vector<uint8_t> pcm = random_pcm(rng, samples);
        for (const TrackPosition pos : positions) {
            const Reference want = reference(pcm, pos);
            // Chunk limits range from effectively the whole buffer (2^30) down to 7 bytes. 4099
            // and 7 are not multiples of 4, so samples get split across add calls.
            for (const size_t max_chunk : {size_t{1} << 30, size_t{2352 * 10}, size_t{4099}, size_t{7}}) {
                SCOPED_TRACE(testing::Message() << samples << " samples, first " << pos.first << " last "
                                                << pos.last << ", chunks up to " << max_chunk);
                // The track length is given up front, since the last-track skip must know where
                // the final 2940 samples begin before they arrive.
                TrackChecksums sums(static_cast<int64_t>(samples), pos);
                for (size_t at = 0; at < pcm.size();) {
                    // Each chunk is 1..max_chunk bytes, clipped to what remains. A fresh rng draw
                    // per chunk makes every pass split the data differently.
                    const size_t n = std::min(pcm.size() - at, 1 + rng() % max_chunk);
                    sums.add(std::span(pcm).subspan(at, n));
                    at += n;
                }
                EXPECT_EQ(sums.v1(), want.v1);
                EXPECT_EQ(sums.v2(), want.v2);
                EXPECT_EQ(sums.crc32(), want.crc);
                EXPECT_EQ(sums.peak(), want.peak);
                EXPECT_EQ(sums.samples(), static_cast<int64_t>(samples));
            }
        }
    }
}

TEST(PcmSums, EveryLevelEqualsThePlainLoopsForLargeMultipliersAndFullScale) {
    // Multipliers near 2^32 use every bit of the products; full-scale words
    // and odd counts leave a tail for the plain loop. Every level this
    // processor runs is checked against the plain one.
    using pcm_sums::Level;
    // The list is cut to as many entries as best_level()'s numeric value, leaving only the wide
    // levels this processor can run; plain is added separately before the CRC checks.
    std::vector<Level> levels = {Level::avx2, Level::avx512};
    levels.resize(static_cast<size_t>(pcm_sums::best_level()));
    std::mt19937 rng(7);
    std::vector<uint8_t> pcm = random_pcm(rng, 5000);
    // The first 16 samples are all 0xFF bytes, which is -1 in each channel and 0xFFFFFFFF as a
    // word, the largest multiplicand.
    for (size_t i = 0; i < 64; ++i) pcm[i] = 0xFF;
    // Bytes 100 and 101 are the left channel of sample 25.
    pcm[100] = 0x00;
    pcm[101] = 0x80;  // -32768
    for (const Level level : levels) {
        // Start multipliers: 1, the first counted k of a first track, one whose run crosses 2^31,
        // and one near 2^32 whose products fill all 64 bits.
        for (const uint32_t k0 : {1u, 2940u, 0x7FFFFFF0u, 0xFFFFE000u}) {
            for (const int64_t count : {int64_t{0}, int64_t{7}, int64_t{8}, int64_t{15}, int64_t{16}, int64_t{4999}}) {
                SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << ", k0 " << k0 << ", "
                                                << count << " samples");
                // The accumulators start nonzero, so the test shows that products adds to v1 and
                // hi rather than overwriting them.
                uint32_t v1 = 5, hi = 9, plain_v1 = 5, plain_hi = 9;
                pcm_sums::products(pcm.data(), count, k0, v1, hi, level);
                pcm_sums::products(pcm.data(), count, k0, plain_v1, plain_hi, Level::plain);
                EXPECT_EQ(v1, plain_v1);
                EXPECT_EQ(hi, plain_hi);
                const uint16_t plain_peak = pcm_sums::peak(pcm.data(), count, Level::plain);
                EXPECT_EQ(pcm_sums::peak(pcm.data(), count, level), plain_peak);
                uint32_t fused_v1 = 5, fused_hi = 9;
                // fused_peak starts at 3, so the expectation below checks that it is combined with
                // the running value by max.
                uint16_t fused_peak = 3;
                pcm_sums::products_and_peak(pcm.data(), count, k0, fused_v1, fused_hi, fused_peak, level);
                EXPECT_EQ(fused_v1, plain_v1);
                EXPECT_EQ(fused_hi, plain_hi);
                EXPECT_EQ(fused_peak, std::max<uint16_t>(3, plain_peak));
            }
        }
        // Over 4999 samples the -32768 at sample 25 is included, so every level must report 32768.
        EXPECT_EQ(pcm_sums::peak(pcm.data(), 4999, level), 32768);
    }

    // The CRC continues any earlier CRC over any length, folded or not.
    levels.insert(levels.begin(), Level::plain);
    for (const Level level : levels) {
        // 19996 bytes is 4999 samples. The other sizes give zero, odd and nearby lengths so each
        // level handles both whole blocks and remainders.
        for (const size_t bytes : {size_t{0}, size_t{255}, size_t{1024}, size_t{1279}, size_t{1280}, size_t{19996}}) {
            for (const uint32_t start : {0u, 0xDEADBEEFu}) {
                // The range starts one byte into the buffer, so it does not begin on a sample
                // boundary.
                const std::vector<uint8_t> part(pcm.begin() + 1, pcm.begin() + 1 + static_cast<long>(bytes));
                EXPECT_EQ(pcm_sums::crc32(start, pcm.data() + 1, bytes, level), reference_crc32(start, part))
                    << bytes << " bytes after " << start << " at level " << static_cast<int>(level);
            }
        }
    }
}

TEST(TrackChecksums, FullScaleAndSilenceAndSamplesPastTheEnd) {
    // Silence sums to 0; -32768 is a peak of 32768; bytes past the track's
    // length change nothing.
    std::vector<uint8_t> silence(10000 * 4, 0);
    // The track is both first and last over 10000 samples. The skips cover 1..2939 and
    // 7061..10000, leaving zeros in between to sum.
    TrackChecksums quiet(10000, {true, true});
    quiet.add(silence);
    EXPECT_EQ(quiet.v1(), 0u);
    EXPECT_EQ(quiet.v2(), 0u);
    EXPECT_EQ(quiet.peak(), 0);

    std::vector<uint8_t> pcm = silence;
    // Bytes 2 and 3 of sample 5000 are its right channel.
    pcm[4 * 5000 + 2] = 0x00;
    pcm[4 * 5000 + 3] = 0x80;  // right channel -32768
    // The track is neither first nor last and holds 9000 samples. Sample 5000 lies inside it, so
    // it counts toward v1 and the peak.
    TrackChecksums loud(9000, {});
    loud.add(pcm);  // 1000 samples more than the track holds
    // The reference sees only the first 9000 samples, so equal results show that the extra 1000
    // were ignored.
    const Reference want = reference(std::vector<uint8_t>(pcm.begin(), pcm.begin() + 9000 * 4), {});
    EXPECT_EQ(loud.peak(), 32768);
    EXPECT_EQ(loud.v1(), want.v1);
    EXPECT_EQ(loud.crc32(), want.crc);
    EXPECT_EQ(loud.samples(), 9000);
}

TEST(TrackChecksums, Frame450IsTheSumOfSector450Alone) {
    std::mt19937 rng(450);
    // 460 sectors of 588 samples; sector 450 covers samples 264600..265187.
    const std::vector<uint8_t> pcm = random_pcm(rng, 460 * 588);
    // 2352 bytes is 588 samples of 4 bytes each.
    const auto sector = std::span(pcm).subspan(450 * 2352, 2352);

    // v1 of those 588 samples with k = 1..588 and nothing skipped.
    uint32_t want = 0;
    for (uint64_t k = 1; k <= 588; ++k) {
        uint32_t s;
        std::memcpy(&s, &sector[(k - 1) * 4], 4);
        // k runs from 1 within the sector, not from the sector's position in the track.
        want += static_cast<uint32_t>(k * s);
    }
    EXPECT_EQ(frame450_sum(sector), want);

    // The first-track skip of 2940 samples is only five sectors, well before sector 450, so it
    // does not touch frame450.
    TrackChecksums sums(460 * 588, {true, false});
    // The 1000-byte chunks do not line up with sectors; sector 450 starts at byte 1058400, partway
    // into a chunk, so it reaches add split across calls.
    for (size_t at = 0; at < pcm.size(); at += 1000) sums.add(std::span(pcm).subspan(at, std::min<size_t>(1000, pcm.size() - at)));
    EXPECT_EQ(sums.frame450(), want);
    // This track is one sample short of completing sector 450, so there is no frame450 at all.
    EXPECT_EQ(TrackChecksums(450 * 588 + 587, {}).frame450(), std::nullopt);
}

// ---- disc identifiers ----

std::string disc_id_text(const DiscIds& ids) {
    const std::string name = dbar_name(ids);  // dBAR-NNN-....bin
    // The "dBAR-" prefix is 5 characters and ".bin" is 4, so substr(5, size - 9) keeps just
    // "NNN-id1-id2-cddb".
    return name.substr(5, name.size() - 9);
}

// A layout from absolute starts (LBA + 150) of all tracks, the indexes of the
// data tracks, and the absolute lead-out.
DiscLayout layout_abs(const std::vector<int>& starts, int leadout, const std::vector<size_t>& data = {}) {
    DiscLayout disc;
    // Absolute frames count the lead-in; subtracting kLeadInFrames gives the LBAs that DiscLayout
    // holds.
    for (const int s : starts) disc.tracks.push_back({s - kLeadInFrames, false});
    // Every index in `data` must be less than starts.size().
    for (const size_t d : data) disc.tracks[d].data = true;
    disc.leadout = leadout - kLeadInFrames;
    return disc;
}

// "count+start+start+...+leadout" in hex, absolute frames, count = audio
// tracks; one start more is a data track at the end.
DiscLayout layout_from_hex_toc(const std::string& toc) {
    std::vector<int> values;
    std::stringstream in(toc);
    // Each '+'-separated field is parsed as hex. For example, "4+96+2D2B+..." gives 4, 150, 11563.
    for (std::string part; std::getline(in, part, '+');) values.push_back(std::stoi(part, nullptr, 16));
    // The leading count and the trailing lead-out are dropped; what remains are the track starts.
    const std::vector<int> starts(values.begin() + 1, values.end() - 1);
    const size_t audio = static_cast<size_t>(values[0]);
    EXPECT_TRUE(starts.size() == audio || starts.size() == audio + 1);
    // The extra start at index `audio` is the last one, so the data track follows every audio
    // track.
    if (starts.size() == audio + 1) return layout_abs(starts, values.back(), {audio});
    return layout_abs(starts, values.back());
}

TEST(DiscIds, PublishedDiscs) {
    // The first disc ends with a data track.
    const struct {
        const char* toc;
        const char* id;
    } cases[] = {
        {"D+96+3B5D+78E3+B441+EC83+134F4+17225+1A801+1EA5C+23B5B+27CEF+2B58B+2F974+35D56+514C8",
         "013-001802ed-00f8ee31-b611560e"},
        {"4+96+2D2B+6256+B327+D84A", "004-0002189a-00087f33-1f02e004"},
        {"10+B6+5352+62AC+99D6+E218+12AC0+135E7+142E9+178B0+19D22+1B0D0+1E7FA+22882+247DB+27074+2A1BD+2C0FB",
         "016-0018be61-012232a8-d6096410"},
        {"15+247E+2BEC+4AF4+7368+9704+B794+E271+110D0+12B7A+145C1+16CAF+195CF+1B40F+1F04A+21380+2362D+2589D+"
         "2793D+2A760+2DA32+300E1+32B46",
         "021-0022250d-020afc1b-100a5515"},
        {"D+96+4FFB+7F76+BB0A+EF38+12FB3+16134+1BCC4+1EC21+24A6A+272F9+299FA+2CCA6+30EE6",
         "013-0015deca-00d9b921-9a0a6e0d"},
    };
    // The first TOC has 14 starts for a count of 0xD = 13, so its 14th track becomes data, and the
    // id still begins "013".
    for (const auto& c : cases) EXPECT_EQ(disc_id_text(accuraterip_ids(layout_from_hex_toc(c.toc))), c.id) << c.toc;

    // 99 tracks.
    const std::string toc99 =
        "63+96+12D9+5546+A8A2+CAAA+128BF+17194+171DF+1722A+17275+172C0+1730B+17356+173A1+173EC+17437+1748"
        "2+174CD+17518+17563+175AE+175F9+17644+1768F+176DA+17725+17770+177BB+17806+17851+1789C+178E7+1793"
        "2+1797D+179C8+17A13+17A5E+17AA9+17AF4+17B3F+17B8A+17BD5+17C20+17C6B+17CB6+17D01+17D4C+17D97+17DE"
        "2+17E2D+17E78+17EC3+17F0E+17F59+17FA4+17FEF+1803A+18085+180D0+1811B+18166+181B1+181FC+18247+1829"
        "2+182DD+18328+18373+183BE+18409+18454+1849F+184EA+18535+18580+185CB+18616+18661+186AC+186F7+1874"
        "2+1878D+187D8+18823+1886E+188B9+18904+1894F+1899A+189E5+18A30+18A7B+18AC6+18B11+18B5C+18BA7+18BF"
        "2+18C38+1ECDC+246E9";
    // 0x63 is 99, the most tracks a CD can hold; the count field stays three digits, "099".
    EXPECT_EQ(disc_id_text(accuraterip_ids(layout_from_hex_toc(toc99))), "099-00909976-1e2814f1-cc07c363");
}

TEST(DiscIds, DataTrackLastUsesTheRealLeadOutAndCountsForTheCddbId) {
    // 12 audio tracks, a data track at 207106, lead-out 210385 (LBA).
    DiscLayout disc;
    // These starts are already LBAs, so they are pushed directly, without layout_abs.
    for (const int s : {0, 15537, 31691, 50866, 66466, 81202, 99409, 115920, 133093, 149847, 161560, 177682}) {
        disc.tracks.push_back({s, false});
    }
    // With the data track last, the id's count is 012 (audio only), while the lead-out stays the
    // disc's real one.
    disc.tracks.push_back({207106, true});
    disc.leadout = 210385;
    const DiscIds ids = accuraterip_ids(disc);
    // The three directories are the last three hex digits of id1 in reverse order: id1 0013bd5a
    // gives a/5/d.
    EXPECT_EQ(dbar_path(ids), "a/5/d/dBAR-012-0013bd5a-00b8d489-c60af50d.bin");
    // This base ends in '/' and the next one does not; both give exactly one slash before the
    // path.
    EXPECT_EQ(dbar_url("http://www.accuraterip.com/accuraterip/", ids),
              "http://www.accuraterip.com/accuraterip/a/5/d/dBAR-012-0013bd5a-00b8d489-c60af50d.bin");
    EXPECT_EQ(dbar_url("http://127.0.0.1:8080/ar", ids), "http://127.0.0.1:8080/ar/a/5/d/dBAR-012-0013bd5a-00b8d489-c60af50d.bin");

    // An enhanced CD: 10 audio tracks, data track, the real lead-out.
    const DiscLayout liquid = layout_abs(
        {150, 12767, 40487, 63225, 93410, 118115, 151865, 184340, 215260, 247455, 281735}, 333801, {10});
    // Index 10, the last start, is the data track, leaving 10 audio tracks and the prefix "010".
    EXPECT_EQ(disc_id_text(accuraterip_ids(liquid)), "010-00164419-00b9f6e2-9e11600b");
}

TEST(DiscIds, DataTrackFirstIsLeftOutOfId1AndId2) {
    const DiscLayout disc = layout_abs(
        {150, 66728, 76502, 85963, 93760, 104048, 116066, 124743, 134206, 142916, 151852, 160720, 169425, 178731,
         188459, 196711, 206354, 214845, 223686, 225746, 226384, 232668, 239447, 239931, 244989, 254264, 260066,
         261222, 261674},
        261976, {0});
    // 29 starts with index 0 as data give a count of 028.
    EXPECT_EQ(disc_id_text(accuraterip_ids(disc)), "028-00517a54-05a845d2-af0da31d");
}

TEST(DiscIds, FromTheTrackTable) {
    TrackTable table;
    const int starts[] = {150, 11563, 25174, 45863};
    for (int i = 0; i < 4; ++i) {
        auto t = std::make_unique<TrackEntry>();
        t->number = i + 1;
        t->start = starts[i];
        t->start_minute = starts[i] / kFramesPerMinute;
        t->start_second = starts[i] % kFramesPerMinute / kFramesPerSecond;
        table.tracks.push_back(std::move(t));
    }
    table.leadout = 55370;
    // The same starts and lead-out as the published disc 4+96+2D2B+6256+B327+D84A, so the same id.
    EXPECT_EQ(disc_id_text(accuraterip_ids(table)), "004-0002189a-00087f33-1f02e004");
    // Control value 4 sets the data-track bit of the CD control field.
    table.track(3).control = 4;  // now a data track at the end
    const DiscIds ids = accuraterip_ids(table);
    EXPECT_EQ(ids.audio_tracks, 3);
    // The CDDB id is unchanged from the all-audio case, because it counts every track, data
    // included.
    EXPECT_EQ(ids.cddb, 0x1f02e004u);
}

// ---- dBAR answers ----

const DiscIds kTwoTracks{0x0000f21c, 0x00027ef8, 0x05021002, 2};

// Two records of a two-track disc, as the database sends them.
std::vector<uint8_t> two_track_answer() {
    // Each track entry is {confidence, crc, frame450}; both records carry the same disc ids.
    std::vector<uint8_t> body = encode_dbar_record({kTwoTracks, {{12, 0x284fc705, 0x3b97f8a4}, {20, 0x9cc1f32e, 0xdc5500de}}});
    const std::vector<uint8_t> second = encode_dbar_record({kTwoTracks, {{7, 0xdc77f9ab, 0}, {7, 0xdd97d2c3, 0}}});
    body.insert(body.end(), second.begin(), second.end());
    return body;
}

TEST(Dbar, RecordsInTheDocumentedLayout) {
    const std::vector<uint8_t> body = two_track_answer();
    // 62 = 2 records × (13-byte header + 2 tracks × 9 bytes) = 2 × 31.
    ASSERT_EQ(body.size(), 62u);
    // Header: count, then id1, id2, cddb little-endian; then 9 bytes a track.
    EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + 18),
              (std::vector<uint8_t>{2, 0x1c, 0xf2, 0, 0, 0xf8, 0x7e, 0x02, 0, 0x02, 0x10, 0x02, 0x05, 12, 0x05, 0xc7,
                                    0x4f, 0x28}));
    const std::vector<DbarRecord> records = parse_dbar(body, kTwoTracks);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].tracks[0].confidence, 12);
    EXPECT_EQ(records[0].tracks[0].crc, 0x284fc705u);
    EXPECT_EQ(records[0].tracks[0].frame450, 0x3b97f8a4u);
    EXPECT_EQ(records[1].tracks[1].crc, 0xdd97d2c3u);

    // Track 1 with v1 in record 0 and v2 in record 1: accurate, both named.
    const ArLookup lookup = read_dbar_answer(body, kTwoTracks);
    ASSERT_EQ(lookup.status, ArLookupStatus::found);
    // Track index 0 with a v1 and a v2 CRC. The v1 CRC is found in record 0 and the v2 CRC in
    // record 1.
    const ArTrackMatch m = match_track(lookup, 0, 0x284fc705, 0xdc77f9ab);
    EXPECT_EQ(m.result, ArResult::accurate);
    EXPECT_TRUE(m.v1_match && m.v2_match);
    EXPECT_EQ(m.v1_confidence, 12);
    EXPECT_EQ(m.v2_confidence, 7);
    // When v2 matched, version() is 2 and confidence() gives the v2 confidence, 7, not v1's larger
    // 12.
    EXPECT_EQ(m.version(), 2);
    EXPECT_EQ(m.confidence(), 7);
    // max_confidence is the highest confidence stored for this track in any record, here 12 from
    // record 0.
    EXPECT_EQ(m.max_confidence, 12);
    // The database CRCs for the track, in record order.
    EXPECT_EQ(m.db_crcs, (std::vector<uint32_t>{0x284fc705, 0xdc77f9ab}));

    // 0x12345678 matches nothing, so the verdict rests on v1 alone.
    const ArTrackMatch v1_only = match_track(lookup, 1, 0x9cc1f32e, 0x12345678);
    EXPECT_EQ(v1_only.result, ArResult::accurate);
    EXPECT_EQ(v1_only.version(), 1);
    EXPECT_EQ(v1_only.confidence(), 20);
    EXPECT_EQ(v1_only.max_confidence, 20);

    // Track 1 is in the database, but neither CRC matches.
    EXPECT_EQ(match_track(lookup, 1, 1, 2).result, ArResult::not_accurate);
    // Index 2 is past the two tracks the records hold.
    EXPECT_EQ(match_track(lookup, 2, 1, 2).result, ArResult::not_in_database);
}

TEST(Dbar, BadAnswersNeverReadPastTheBodyAndSayWhy) {
    const std::vector<uint8_t> good = two_track_answer();
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(n)); };
    std::vector<uint8_t> wrong_header = good;
    wrong_header[0] = 3;  // claims three tracks: the record no longer fits
    std::vector<uint8_t> foreign_first = good;
    // Byte 1 is the low byte of the first record's id1.
    foreign_first[1] ^= 1;  // first record of another disc, second ours
    std::vector<uint8_t> only_foreign = good;
    only_foreign[1] ^= 1;
    // The second record starts at byte 31, so byte 32 is the low byte of its id1.
    only_foreign[31 + 1] ^= 1;
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0x41);
    const std::string html_text = "\r\n <html><body>404 Not Found</body></html>";
    const std::vector<uint8_t> html(html_text.begin(), html_text.end());
    // Same ids but a header count of 1, giving a single 22-byte record.
    std::vector<uint8_t> other_count = encode_dbar_record({{kTwoTracks.id1, kTwoTracks.id2, kTwoTracks.cddb, 1}, {{5, 1, 2}}});

    // Each case lists the records parse_dbar must return and the lookup status. A cut inside the
    // first record fails, a cut inside the second keeps the first, and bodies with no record for
    // these ids read as not in the database.
    const struct {
        const char* name;
        std::vector<uint8_t> body;
        size_t records;
        ArLookupStatus status;
    } cases[] = {
        {"empty", {}, 0, ArLookupStatus::not_in_database},
        {"html", html, 0, ArLookupStatus::not_in_database},
        {"header only", cut(13), 0, ArLookupStatus::failed},
        {"first record cut", cut(30), 0, ArLookupStatus::failed},
        {"second record cut", cut(61), 1, ArLookupStatus::found},
        {"wrong header", wrong_header, 0, ArLookupStatus::failed},
        {"foreign first record", foreign_first, 1, ArLookupStatus::found},
        {"only foreign records", only_foreign, 0, ArLookupStatus::not_in_database},
        {"same ids, other track count", other_count, 0, ArLookupStatus::not_in_database},
        {"trailing byte", trailing, 2, ArLookupStatus::found},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the body's size, so a read past it is caught by
        // the sanitizers.
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[c.body.size() + 1]);
        std::copy(c.body.begin(), c.body.end(), exact.get());
        const std::span<const uint8_t> body(exact.get(), c.body.size());
        EXPECT_EQ(parse_dbar(body, kTwoTracks).size(), c.records);
        const ArLookup lookup = read_dbar_answer(body, kTwoTracks);
        EXPECT_EQ(lookup.status, c.status);
        // CRCs 1 and 2 match nothing stored, so a found lookup yields not_accurate, while the
        // other statuses map to their own results.
        const ArResult want = c.status == ArLookupStatus::failed            ? ArResult::lookup_failed
                              : c.status == ArLookupStatus::not_in_database ? ArResult::not_in_database
                                                                            : ArResult::not_accurate;
        EXPECT_EQ(match_track(lookup, 0, 1, 2).result, want);
    }
}

TEST(Dbar, TenMegabytesOfAnswer) {
    // Ten megabytes of our own records parse whole; ten of noise give no
    // records.
    std::vector<uint8_t> many;
    const std::vector<uint8_t> one = two_track_answer();
    while (many.size() < 10u << 20) many.insert(many.end(), one.begin(), one.end());
    const ArLookup lookup = read_dbar_answer(many, kTwoTracks);
    // Each 62-byte answer is two 31-byte records, so the record count is the byte count / 31.
    EXPECT_EQ(lookup.records.size(), many.size() / 31);
    // Track 0's v1 CRC appears once per answer with confidence 12, so the summed confidence is 12
    // × (bytes / 62).
    EXPECT_EQ(match_track(lookup, 0, 0x284fc705, 0).v1_confidence, static_cast<int>(12 * many.size() / 62));

    std::mt19937 rng(10);
    std::vector<uint8_t> noise(10u << 20);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    // Only "not found" is required; noise may read as failed or as not in the database.
    EXPECT_NE(read_dbar_answer(noise, kTwoTracks).status, ArLookupStatus::found);
}

TEST(Dbar, DataTrackFirstTakesTheFirstSlot) {
    // Three tracks, data first: the record's slot 0 is the empty data entry,
    // audio track 2 is slot 1, the last audio track has no entry.
    const DiscIds ids{1, 2, 3, 2};
    const ArLookup lookup = read_dbar_answer(encode_dbar_record({ids, {{0, 0, 0}, {3, 0xaaaa, 0}}}), ids);
    // Index 0 is the data track, and it gets not_in_database even though its zero CRCs equal the
    // slot's.
    EXPECT_EQ(match_track(lookup, 0, 0, 0).result, ArResult::not_in_database);
    EXPECT_EQ(match_track(lookup, 1, 0xaaaa, 0).result, ArResult::accurate);
    // The record has only two slots, so index 2 has no entry.
    EXPECT_EQ(match_track(lookup, 2, 0xaaaa, 0).result, ArResult::not_in_database);
}

}  // namespace
}  // namespace quillon
