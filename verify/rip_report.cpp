/*
 * Turns a RipReport into the rip log and its one-line summary. Per-track sums arrive through
 * take_sums during reading. apply_lookup and apply_ctdb_lookup then attach the AccurateRip and
 * CUETools database verdicts to each whole audio track, and the verdict functions read those
 * results. rip_log_text assembles the log section by section and ends it with a SHA-256 line over
 * everything before it, which rip_log_checksum_ok checks. write_rip_log stores the log through a
 * temporary file and a rename.
 */
#include "verify/rip_report.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "verify/sha256.h"

namespace quillon {
namespace {

// snprintf cuts any text longer than 255 characters to fit the buffer.
std::string format(const char* fmt, auto... args) {
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

std::string hex(uint32_t v) { return format("%08X", v); }

// Gives minutes, seconds and frames from a frame count, each printed with at least two digits.
// Negative counts go through disc_time_text, which adds the sign once in front.
std::string msf(int frames) {
    return format("%02d:%02d.%02d", frames / kFramesPerMinute, frames % kFramesPerMinute / kFramesPerSecond,
                  frames % kFramesPerSecond);
}

// Plain comma-separated sector numbers, or "none" for an empty list.
std::string sector_list(const std::vector<int>& lbas) {
    if (lbas.empty()) return "none";
    std::string text;
    for (const int lba : lbas) text += (text.empty() ? "" : ", ") + std::to_string(lba);
    return text;
}

// Sectors as disc times, consecutive ones as a range: "00:40.10-00:40.14,
// 01:02.00".
std::string time_list(const std::vector<int>& lbas) {
    std::string text;
    // Each pass finds the end j of the run of consecutive sectors that starts at i and prints it
    // as one entry. Example: [100, 101, 102, 200] gives two entries, the first of them a range.
    for (size_t i = 0; i < lbas.size();) {
        size_t j = i;
        while (j + 1 < lbas.size() && lbas[j + 1] == lbas[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += disc_time_text(lbas[i]);
        if (j > i) text += "-" + disc_time_text(lbas[j]);
        i = j + 1;
    }
    return text;
}

// "none", or the count and the times: "3 (00:40.10-00:40.12)".
std::string counted_times(const std::vector<int>& lbas) {
    if (lbas.empty()) return "none";
    return std::to_string(lbas.size()) + " (" + time_list(lbas) + ")";
}

// Whether and how the AccurateRip lookup ended. The empty string after the switch covers a status
// value outside the listed ones.
const char* lookup_text(const RipReport& report) {
    if (!report.lookup_done) return "not made";
    switch (report.lookup) {
        case ArLookupStatus::found: return "found";
        case ArLookupStatus::not_in_database: return "disc not in the database";
        case ArLookupStatus::failed: return "failed";  // the reason follows
        case ArLookupStatus::disabled: return "switched off";
    }
    return "";
}

// The sum is always printed; the confidence part appears only when the sum matched a database
// entry.
std::string sum_text(const char* name, uint32_t sum, bool matched, int confidence, int max_confidence) {
    std::string text = format("  AccurateRip %s: %s", name, hex(sum).c_str());
    if (matched) text += format(" (accurate, confidence %d of %d)", confidence, max_confidence);
    return text + "\n";
}

// rip_log_text writes this prefix on the log's last line and rip_log_checksum_ok looks for it
// there, so both depend on the same text.
constexpr const char* kChecksumPrefix = "Log checksum (SHA-256): ";

// The disc's CUETools database lines: its TOC id, the lookup, the disc's CRC
// and verdict.
std::string ctdb_disc_lines(const RipReport& report) {
    const CtdbReport& c = report.ctdb;
    // With neither a TOC id nor a lookup, the disc gets no CTDB lines at all.
    if (c.toc_id.empty() && !c.lookup_done) return "";
    std::string lines = "CTDB TOC id: " + c.toc_id + "\n";
    std::string lookup;
    if (!c.lookup_done) {
        lookup = "not made";
    } else {
        switch (c.status) {
            case CtdbLookupStatus::found: {
                // Each entry's confidence counts its submissions. Example: two entries with
                // confidences 3 and 1 read "found (2 entries, 4 submissions)".
                int total = 0;
                for (const CtdbEntry& e : c.entries) total += e.confidence;
                lookup = format("found (%zu %s, %d %s)", c.entries.size(), c.entries.size() == 1 ? "entry" : "entries",
                                total, total == 1 ? "submission" : "submissions");
                break;
            }
            case CtdbLookupStatus::not_in_database: lookup = "disc not in the database"; break;
            case CtdbLookupStatus::failed:
                lookup = "failed (" + (c.failure.empty() ? std::string("no usable answer") : c.failure) + ")";
                break;
            case CtdbLookupStatus::disabled: lookup = "switched off"; break;
        }
    }
    lines += "CTDB lookup: " + lookup + "\n";
    // Without a lookup there is no CRC or verdict to report, only the id and "not made".
    if (!c.lookup_done) return lines;
    if (c.disc.has_crc) lines += format("CTDB disc CRC: %08x\n", c.disc.crc);
    if (c.status == CtdbLookupStatus::found) {
        if (c.disc.result == CtdbResult::not_checked) {
            lines += "CTDB disc: not checked (not every track was ripped whole)\n";
        } else {
            lines += "CTDB disc: " + ctdb_verdict_text(c.disc);
            if (c.disc.result == CtdbResult::accurate) {
                lines += format(" [%08x]", c.disc.entry_crc);
                if (c.disc.offset != 0) lines += format(", with the read offset %+d samples from this rip's", c.disc.offset);
            }
            lines += "\n";
        }
    }
    return lines;
}

// The samples of a track the read offset took from beyond the audio the
// drive reads (before the disc's first audio sample or after its last) and
// that are therefore silence in the copy: its log line, empty when none.
std::string edge_silence_line(const RipTrackReport& t, const RipReport& report) {
    const ReadSetup& s = report.setup;
    // Data tracks, an unknown offset and a zero offset take nothing from outside the audio.
    if (t.data || !s.offset || *s.offset == 0) return "";
    const auto& tracks = report.disc.tracks;
    if (t.index < 0 || t.index >= static_cast<int>(tracks.size())) return "";
    const TrackPosition position = audio_position(report.disc, t.index);
    // An overreading drive reads into the lead-in and lead-out; next to a
    // data track nothing is read as audio.
    const bool at_disc_start = t.index == 0, at_disc_end = t.index + 1 == static_cast<int>(tracks.size());
    // Example: an offset of -30 makes the first audio track's first 30 samples lie before the
    // disc's audio. Only an overreading drive on the track at index 0 fetches them. A positive
    // offset does the same at the last audio track's end.
    if (*s.offset < 0 && position.first && !(s.overread && at_disc_start)) {
        return format("  Silence: the first %d samples (the read offset reaches before the disc's audio)\n",
                      -*s.offset);
    }
    if (*s.offset > 0 && position.last && !(s.overread && at_disc_end)) {
        return format("  Silence: the last %d samples (the read offset reaches past the disc's audio)\n", *s.offset);
    }
    return "";
}

// How secure mode settled a track it proof-read, empty otherwise.
std::string proof_read_line(const RipTrackReport& t) {
    if (!t.proof_read) return "";
    if (t.proven) return t.proven_by_ctdb ? "  Read: once, proven by CTDB\n" : "  Read: once, proven by AccurateRip\n";
    // The reason is chosen in this order: a read error, then C2 errors, then no record for the
    // track, and otherwise a mismatch with the records.
    const std::string why = t.proof_failed_lba >= 0 ? "a read error at " + disc_time_text(t.proof_failed_lba)
                            : !t.proof_c2_lbas.empty() ? "C2 errors in sectors " + sector_list(t.proof_c2_lbas)
                            : t.proof_result == ArResult::not_in_database ? std::string("the track has no record")
                                                                          : std::string("no sum matches the records");
    return "  Read: once, not proven by AccurateRip (" + why + "), then again in secure mode\n";
}

}  // namespace

std::string track_log_verdict(const RipTrackReport& t, const RipReport& report) {
    // An incomplete track is judged first, before any database result.
    if (!t.complete) {
        return report.end == RipEnd::stopped ? "Copy failed (stopped before the track's end)"
                                             : "Copy failed (the track could not be read or written whole)";
    }
    if (t.data) return "Copy OK (data track, not checked with AccurateRip)";
    // After that the order is fixed: a match in either database, then unrecoverable sectors, then
    // suspicious positions, then a CTDB mismatch, then the AccurateRip result alone.
    const bool by_ar = t.match.result == ArResult::accurate;
    const bool by_ctdb = t.ctdb.result == CtdbResult::accurate;
    if (by_ar && by_ctdb) {
        return format("Accurately ripped by AccurateRip (confidence %d of %d) and CTDB (confidence %d of %d)",
                      t.match.confidence(), t.match.max_confidence, t.ctdb.confidence, t.ctdb.total);
    }
    if (by_ar) {
        // "by AccurateRip" only where the other database had entries.
        return format(t.ctdb.result != CtdbResult::no_match ? "Accurately ripped (confidence %d of %d)"
                                                              : "Accurately ripped by AccurateRip (confidence %d of %d)",
                      t.match.confidence(), t.match.max_confidence);
    }
    if (by_ctdb) return format("Accurately ripped by CTDB (confidence %d of %d)", t.ctdb.confidence, t.ctdb.total);
    if (!t.unrecoverable_lbas.empty()) {
        return format("Copy finished with errors: %zu unrecoverable sector%s at ", t.unrecoverable_lbas.size(),
                      t.unrecoverable_lbas.size() == 1 ? "" : "s") +
               time_list(t.unrecoverable_lbas);
    }
    // Sorted and deduplicated so that time_list can join consecutive sectors into ranges.
    std::vector<int> positions = t.suspicious_lbas;
    positions.insert(positions.end(), t.unrecoverable_lbas.begin(), t.unrecoverable_lbas.end());
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    if (!positions.empty()) return "Suspicious positions: " + time_list(positions);
    // A CTDB mismatch is reported here unless AccurateRip also disagrees. In that case the
    // AccurateRip text below names that database instead.
    if (t.ctdb.result == CtdbResult::no_match && t.match.result != ArResult::not_accurate) {
        return "Not accurately ripped (the CTDB holds other CRCs: another pressing, or a read error)";
    }
    switch (t.match.result) {
        case ArResult::not_accurate:
            return "Not accurately ripped (the AccurateRip database holds other sums: another pressing, or a "
                   "read error)";
        case ArResult::not_in_database: return "Copy OK, not in the AccurateRip database";
        case ArResult::lookup_failed: return "Copy OK, not verified (the AccurateRip lookup failed)";
        case ArResult::accurate:
        case ArResult::not_checked: break;
    }
    // Also reached for not_checked, when the track was never compared with AccurateRip.
    return "Copy OK, not verified with AccurateRip";
}

bool rip_log_checksum_ok(const std::string& log) {
    // The log must end with a newline, because the checksum line is its last line.
    if (log.empty() || log.back() != '\n') return false;
    // Searching back from the character before the final newline finds the newline that ends the
    // previous line; with none, the checksum line is the whole log. Example: for "A\nLog checksum
    // (SHA-256): h\n", line is 2 and h is compared with the hash of "A\n".
    const size_t start = log.rfind('\n', log.size() - 2);
    const size_t line = start == std::string::npos ? 0 : start + 1;
    const std::string last = log.substr(line, log.size() - 1 - line);
    const std::string prefix = kChecksumPrefix;
    return last.starts_with(prefix) && last.substr(prefix.size()) == sha256_hex(std::string_view(log).substr(0, line));
}

bool track_damaged(const RipTrackReport& t) {
    // A track counts as damaged only when it is whole, audio, has unrecoverable sectors and is not
    // accurate(). A database match therefore outweighs the errors.
    return t.complete && !t.data && !t.unrecoverable_lbas.empty() && !t.accurate();
}

std::string disc_time_text(int lba) { return lba < 0 ? "-" + msf(-lba) : msf(lba); }

// Copies what the reading pass summed for this track, including the CTDB states that
// apply_ctdb_lookup later needs.
void RipTrackReport::take_sums(const TrackChecksums& sums) {
    samples = sums.samples();
    v1 = sums.v1();
    v2 = sums.v2();
    copy_crc = sums.crc32();
    peak = sums.peak();
    ctdb_states = sums.ctdb_states();
}

// first and last are the indexes of the first and last non-data tracks, so data tracks before or
// after the audio never count as its edges.
TrackPosition audio_position(const DiscLayout& disc, int index) {
    int first = -1;
    int last = -1;
    for (int i = 0; i < static_cast<int>(disc.tracks.size()); ++i) {
        if (disc.tracks[static_cast<size_t>(i)].data) continue;
        if (first < 0) first = i;
        last = i;
    }
    return TrackPosition{index == first, index == last};
}

void apply_lookup(RipReport& report, const ArLookup& lookup) {
    report.lookup = lookup.status;
    report.lookup_failure = lookup.failure;
    report.lookup_done = true;
    // Data tracks and tracks not read whole keep their previous match.
    for (RipTrackReport& t : report.tracks) {
        if (t.data || !t.complete) continue;
        // The records hold one entry per track position of the disc.
        t.match = match_track(lookup, t.index, t.v1, t.v2);
    }
}

CtdbTrackStates ctdb_states_for(const DiscLayout& disc, int index) {
    const CtdbGeometry geometry = ctdb_geometry(disc);
    return geometry.states_for(geometry.audio_track(index));
}

void apply_ctdb_lookup(RipReport& report, const CtdbLookup& lookup) {
    CtdbReport& c = report.ctdb;
    c.lookup_done = true;
    c.status = lookup.status;
    c.failure = lookup.failure;
    c.entries = lookup.entries;
    // rip holds pointers into report.tracks, which stay valid because the vector is only modified
    // in place below and never resized.
    CtdbRipStates rip{ctdb_geometry(report.disc), {}};
    const int n = rip.geometry.toc.tracks();
    // One slot per audio track of the CTDB TOC; a slot is nullptr when that track's states are not
    // usable.
    rip.tracks.assign(static_cast<size_t>(n), nullptr);
    // Only a track read whole (its states reached its end) takes part.
    for (const RipTrackReport& t : report.tracks) {
        const int a = rip.geometry.audio_track(t.index);
        if (a < 0 || t.data || !t.complete || t.ctdb_states.empty()) continue;
        if (t.ctdb_states.fed() < t.ctdb_states.length()) continue;
        rip.tracks[static_cast<size_t>(a)] = &t.ctdb_states;
    }
    // A second pass is needed because ctdb_track_crcs takes the whole rip, which must first hold
    // the states of every usable track.
    for (RipTrackReport& t : report.tracks) {
        const int a = rip.geometry.audio_track(t.index);
        if (a < 0 || t.data || !t.complete) continue;
        t.ctdb = ctdb_match_track(lookup, ctdb_track_crcs(rip, a), a, n);
    }
    // The disc verdict uses the same set of states, with the empty slots left to ctdb_disc_crcs.
    c.disc = ctdb_match_disc(lookup, ctdb_disc_crcs(rip));
}

std::string ctdb_log_line(const RipTrackReport& t) {
    std::string line = "CTDB: " + ctdb_verdict_text(t.ctdb);
    if (t.ctdb.result == CtdbResult::accurate && t.ctdb.offset != 0) {
        line += format(", with the read offset %+d samples from this rip's", t.ctdb.offset);
    }
    return line;
}

// Covers only the AccurateRip side; the CTDB result gets its own line from ctdb_log_line.
std::string track_verdict_text(const RipTrackReport& t) {
    if (t.data) return "Data track, not checked";
    if (!t.complete) return "Incomplete, not checked";
    switch (t.match.result) {
        case ArResult::accurate:
            return format("Accurately ripped (v%d, confidence %d of %d)", t.match.version(), t.match.confidence(),
                          t.match.max_confidence);
        case ArResult::not_accurate:
            return format("Not accurate (%zu database entries, confidence up to %d)", t.match.db_crcs.size(),
                          t.match.max_confidence);
        case ArResult::not_in_database: return "Not in the AccurateRip database";
        case ArResult::lookup_failed: return "AccurateRip lookup failed";
        case ArResult::not_checked: return "Not checked with AccurateRip";
    }
    return "";
}

std::string rip_summary(const RipReport& report) {
    // Counts only whole audio tracks, the same tracks the CTDB counts below use.
    int audio = 0, accurate = 0, not_accurate = 0, not_in_db = 0, failed = 0;
    for (const RipTrackReport& t : report.tracks) {
        if (t.data || !t.complete) continue;
        ++audio;
        switch (t.match.result) {
            case ArResult::accurate: ++accurate; break;
            case ArResult::not_accurate: ++not_accurate; break;
            case ArResult::not_in_database: ++not_in_db; break;
            case ArResult::lookup_failed: ++failed; break;
            case ArResult::not_checked: break;
        }
    }

    std::string verdict;
    const bool ctdb_found = report.ctdb.lookup_done && report.ctdb.status == CtdbLookupStatus::found;
    // With a CTDB answer that had entries, the summary counts both databases. Otherwise the chain
    // below speaks of AccurateRip alone.
    if (audio > 0 && ctdb_found) {
        // Both databases: a track accurate by either is accurate.
        int either = 0, by_ar = 0, by_ctdb = 0, neither_matches = 0, unchecked = 0;
        for (const RipTrackReport& t : report.tracks) {
            if (t.data || !t.complete) continue;
            by_ar += t.match.result == ArResult::accurate;
            by_ctdb += t.ctdb.result == CtdbResult::accurate;
            if (t.accurate()) {
                ++either;
            } else if (t.match.result == ArResult::not_accurate || t.ctdb.result == CtdbResult::no_match) {
                ++neither_matches;
            } else {
                ++unchecked;
            }
        }
        // Example: 3 tracks, with AccurateRip matching 3 and CTDB 2, give " (AccurateRip 3, CTDB
        // 2)". Both matching all three give " (by AccurateRip and CTDB)".
        const std::string by = by_ctdb == 0            ? std::string()
                               : by_ar == 0            ? std::string(" (by CTDB)")
                               : by_ar == either && by_ctdb == either ? std::string(" (by AccurateRip and CTDB)")
                                                       : format(" (AccurateRip %d, CTDB %d)", by_ar, by_ctdb);
        if (either == audio) {
            verdict = (audio == 1 ? "Track accurately ripped" : "All tracks accurately ripped") + by;
        } else {
            verdict = format("%d of %d tracks accurately ripped", either, audio) + by;
            if (neither_matches > 0) verdict += format(", %d not accurate", neither_matches);
            if (unchecked > 0) verdict += format(", %d not checked", unchecked);
        }
    } else if (audio == 0) {
        verdict = "No audio track ripped whole";
    } else if (!report.lookup_done) {
        verdict = "Not checked with AccurateRip";
    } else if (report.lookup == ArLookupStatus::disabled) {
        verdict = "AccurateRip lookup switched off";
    } else if (report.lookup == ArLookupStatus::failed) {
        verdict = "AccurateRip lookup failed";
    } else if (accurate == audio) {
        verdict = audio == 1 ? "Track accurately ripped" : "All tracks accurately ripped";
    } else if (not_in_db == audio) {
        verdict = "Disc not in the AccurateRip database";
    } else {
        // Mixed results are listed by kind, and tracks whose lookup failed are shown as not
        // checked.
        verdict = format("%d of %d tracks accurately ripped", accurate, audio);
        if (not_accurate > 0) verdict += format(", %d not accurate", not_accurate);
        if (not_in_db > 0) verdict += format(", %d not in the database", not_in_db);
        if (failed > 0) verdict += format(", %d not checked", failed);
    }
    std::string damaged;
    size_t unrecoverable = 0;
    for (const RipTrackReport& t : report.tracks) {
        if (!track_damaged(t)) continue;
        // Track numbers are one-based. Whether "track" takes a plural depends on whether the list
        // contains a comma.
        damaged += (damaged.empty() ? "" : ", ") + std::to_string(t.index + 1);
        unrecoverable += t.unrecoverable_lbas.size();
    }
    if (!damaged.empty()) {
        verdict += format("; %zu unrecoverable sector%s in track%s ", unrecoverable, unrecoverable == 1 ? "" : "s",
                          damaged.find(',') == std::string::npos ? "" : "s") +
                   damaged;
    }
    // A stopped or failed rip keeps the verdict but puts the way the rip ended in front of it.
    switch (report.end) {
        case RipEnd::complete: return verdict;
        case RipEnd::stopped: return "Rip stopped before the end; " + verdict;
        case RipEnd::failed: return "Rip ended by an error; " + verdict;
    }
    return verdict;
}

// "Loudness: -14.20 LUFS, ReplayGain -3.80 dB, sample peak 0.912345".
static std::string loudness_line(const char* what, double lufs, double gain, double peak) {
    return format("%s: %.2f LUFS, ReplayGain %+.2f dB, sample peak %.6f", what, lufs, gain, peak);
}

std::string rip_log_text(const RipReport& report) {
    std::string log;
    log += "Quillon 1.9 rip log\n";
    log += "Date: " + report.date + "\n";
    log += "Artist: " + report.artist + "\n";
    log += "Album: " + report.album + "\n";
    log += "Year: " + report.year + "\n";
    if (!report.catalog.empty()) log += "Catalogue number: " + report.catalog + "\n";
    log += "\n";

    log += "Drive\n";
    if (report.drive) {
        log += "  Vendor: " + report.drive->vendor + "\n";
        log += "  Product: " + report.drive->product + "\n";
        log += "  Revision: " + report.drive->revision + "\n";
    } else {
        log += "  (the drive did not identify itself)\n";
    }
    const ReadSetup& s = report.setup;
    // The source reads "unknown" also when the offset is known but its source is empty.
    log += "Read offset: " +
           (s.offset ? format("%+d samples (source: %s)", *s.offset,
                              s.offset_source.empty() ? "unknown" : s.offset_source.c_str())
                     : std::string("unknown")) +
           "\n";
    log += std::string("Overread into lead-in and lead-out: ") + (s.overread ? "Yes" : "No") + "\n";
    // The proof-reading text is used when any track was proof-read, and only in secure mode.
    const bool proof_read = std::any_of(report.tracks.begin(), report.tracks.end(),
                                        [](const RipTrackReport& t) { return t.proof_read; });
    log += "Read mode: " +
           (!s.secure   ? std::string("Burst")
            : proof_read ? format("Secure (read once and proven by AccurateRip, else every sector read at least "
                                  "twice, up to %d retries)",
                                  s.retries)
                         : format("Secure (every sector read at least twice, up to %d retries)", s.retries)) +
           "\n";
    log += "Output format: " + report.format + "\n";
    if (!report.format_settings.empty()) log += "Output settings: " + report.format_settings + "\n";
    log += "\n";

    log += "Table of contents\n";
    log += "  Track  Start     Length    Start sector  End sector\n";
    for (size_t i = 0; i < report.disc.tracks.size(); ++i) {
        const DiscLayout::Track& t = report.disc.tracks[i];
        // A track ends where the next one starts, and the last track ends at the lead-out. The
        // printed end sector is the last sector inside the track.
        const int end = i + 1 < report.disc.tracks.size() ? report.disc.tracks[i + 1].start : report.disc.leadout;
        log += format("  %5zu  %s  %s  %12d  %10d%s\n", i + 1, msf(t.start).c_str(), msf(end - t.start).c_str(),
                      t.start, end - 1, t.data ? "  data" : "");
    }
    log += format("  Lead-out sector: %d\n\n", report.disc.leadout);

    const std::string name = dbar_name(report.ids);
    log += "AccurateRip disc id: " + name.substr(5, name.size() - 9) + "\n";
    log += std::string("AccurateRip lookup: ") + lookup_text(report);
    if (report.lookup_done && report.lookup == ArLookupStatus::failed) {
        log += " (" + (report.lookup_failure.empty() ? std::string("no usable answer") : report.lookup_failure) + ")";
    }
    log += "\n";
    log += ctdb_disc_lines(report);

    // The read-error totals cover only tracks the reader checked. Without any such track, the
    // summary's "Read errors" line is left out.
    bool reader_checked = false;
    size_t suspicious = 0, unrecoverable = 0;
    for (const RipTrackReport& t : report.tracks) {
        log += format("\nTrack %d\n", t.index + 1);
        log += "  File: " + t.file + "\n";
        if (!t.isrc.empty()) log += "  ISRC: " + t.isrc + "\n";
        // The peak is shown as a share of 32768; example: a peak of 16384 prints 50.0 %.
        log += format("  Peak level: %.1f %%\n", t.peak * 100.0 / 32768.0);
        log += "  Copy CRC: " + hex(t.copy_crc) + "\n";
        if (t.loudness) log += "  " + loudness_line("Loudness", t.loudness->lufs, t.loudness->gain, t.loudness->peak) +
                               (t.loudness->tagged ? "" : " (its tags could not be written)") + "\n";
        log += proof_read_line(t);
        if (t.reader_checked) {
            reader_checked = true;
            suspicious += t.suspicious_lbas.size();
            unrecoverable += t.unrecoverable_lbas.size();
            if (t.test_crc) {
                log += "  Test CRC: " + hex(*t.test_crc) +
                       (*t.test_crc == t.copy_crc ? " (same as the copy)" : " (differs from the copy)") + "\n";
            }
            log += "  Suspicious sectors: " + counted_times(t.suspicious_lbas) + "\n";
            log += "  Unrecoverable sectors: " + counted_times(t.unrecoverable_lbas) + "\n";
            log += format("  Re-reads: %d\n", t.rereads);
        }
        if (!t.data) {
            log += sum_text("v1", t.v1, t.match.v1_match, t.match.v1_confidence, t.match.max_confidence);
            log += sum_text("v2", t.v2, t.match.v2_match, t.match.v2_confidence, t.match.max_confidence);
            if (!t.match.db_crcs.empty()) {
                std::string db;
                for (const uint32_t crc : t.match.db_crcs) db += (db.empty() ? "" : ", ") + hex(crc);
                log += "  AccurateRip database: " + db + "\n";
            }
        }
        log += "  AccurateRip result: " + track_verdict_text(t) + "\n";
        // Per-track CTDB lines appear only once a CTDB lookup was made.
        if (!t.data && report.ctdb.lookup_done) {
            if (t.ctdb.has_crc) log += format("  CTDB CRC: %08x\n", t.ctdb.crc);
            log += "  " + ctdb_log_line(t) + "\n";
        }
        log += std::string("  Status: ") +
               (!t.complete ? "Copy incomplete" : track_damaged(t) ? "Copy finished with errors" : "Copy finished") +
               "\n";
        log += edge_silence_line(t, report);
        log += "  Verdict: " + track_log_verdict(t, report) + "\n";
    }

    if (const auto& album = report.album_loudness) {
        log += "\n" + loudness_line("Album loudness", album->lufs, album->gain, album->peak) + "\n";
        // When album gain covers only some tracks, their one-based numbers are listed.
        if (!album->whole_disc) {
            std::string numbers;
            for (const int i : album->tracks) numbers += (numbers.empty() ? "" : ", ") + std::to_string(i + 1);
            log += "Album gain over track" + std::string(album->tracks.size() == 1 ? " " : "s ") + numbers +
                   " only: not the whole disc\n";
        }
    }
    log += "\nSummary: " + rip_summary(report) + "\n";
    if (reader_checked) {
        log += suspicious == 0 && unrecoverable == 0
                   ? std::string("Read errors: none\n")
                   : format("Read errors: %zu suspicious sectors, %zu unrecoverable\n", suspicious, unrecoverable);
    }
    log += "End of log\n";
    // The hash covers every line up to and including "End of log". The checksum line comes last so
    // that rip_log_checksum_ok can cut it off and hash the rest.
    return log + kChecksumPrefix + sha256_hex(log) + "\n";
}

bool write_rip_log(const RipReport& report, const std::string& path) {
    const std::string text = rip_log_text(report);
    // The temporary file lies beside the target, so rename stays within one folder and replaces an
    // existing log in one step. mkstemp fills in the X's.
    std::string temp = path + ".part-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    // Readable like the ripped files beside it (mkstemp makes it private).
    const bool mode = ::fchmod(fd, 0644) == 0;
    // A short write counts as a failure, as does any failed step below. The log is renamed into
    // place only after every step succeeds.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // fsync runs before rename so the data is on disk before the file gets its final name.
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (mode && written && synced && closed && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    std::error_code ec;
    // On failure the partial temporary file is removed, and any earlier log at path is left as it
    // was.
    std::filesystem::remove(temp, ec);
    return false;
}

// Local time, to the second, in year-month-day order.
std::string rip_log_date_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace quillon
