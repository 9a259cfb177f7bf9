/*
 * Turns a rip report into the texts the main window shows. row_verdict builds one track's tooltip:
 * an AccurateRip line and, once the CUETools database was asked, a second line. It also sets the
 * flag that draws the row as not accurate. rip_status_summary joins an AccurateRip summary and a
 * CUETools summary with "; ", leaving the latter out when it is empty. Every text is a language
 * entry fetched through the LanguageText callback, and only complete non-data tracks count as
 * checked.
 */
#include "app/rip_results.h"

#include <algorithm>

#include "app/resource_ids.h"

namespace quillon {
namespace {

// With no callback every entry is an empty string, so the texts reduce to their numbers and
// punctuation.
QString entry(const LanguageText& text, int n) { return QString::fromStdString(text ? text(n) : std::string()); }

// Incomplete tracks and data tracks are judged by neither database; both summaries skip them, and
// their rows read "not checked".
bool checked(const RipTrackReport& t) { return t.complete && !t.data; }

}  // namespace

RowVerdict row_verdict(const RipTrackReport& track, const LanguageText& text) {
    RowVerdict v;
    const QString prefix = entry(text, lang::kAccurateRipPrefix);
    // An unchecked track gets only the AccurateRip line, with no CUETools line and never the
    // not-accurate flag.
    if (!checked(track)) {
        v.tooltip = prefix + entry(text, lang::kNotChecked);
        return v;
    }
    switch (track.match.result) {
    case ArResult::accurate:
        v.tooltip = prefix + entry(text, lang::kAccuratelyRippedConfidence) +
                    QStringLiteral("%1/%2").arg(track.match.confidence()).arg(track.match.max_confidence);
        break;
    case ArResult::not_accurate:
        v.tooltip = prefix + entry(text, lang::kNotAccurate);
        v.not_accurate = true;
        break;
    case ArResult::not_in_database: v.tooltip = prefix + entry(text, lang::kNotInDatabase); break;
    case ArResult::lookup_failed: v.tooltip = prefix + entry(text, lang::kLookupFailed); break;
    case ArResult::not_checked: v.tooltip = prefix + entry(text, lang::kNotChecked); break;
    }
    // The CUETools database's verdict on a second line, once it was asked.
    const CtdbMatch& c = track.ctdb;
    if (c.result != CtdbResult::not_checked) {
        const QString ctdb = entry(text, lang::kCtdbPrefix);
        switch (c.result) {
        case CtdbResult::accurate:
            v.tooltip += QLatin1Char('\n') + ctdb + entry(text, lang::kAccuratelyRippedConfidence) +
                         QStringLiteral("%1/%2").arg(c.confidence).arg(c.total);
            break;
        case CtdbResult::no_match: v.tooltip += QLatin1Char('\n') + ctdb + entry(text, lang::kNoMatch); break;
        case CtdbResult::not_in_database:
            v.tooltip += QLatin1Char('\n') + ctdb + entry(text, lang::kNotInDatabase);
            break;
        case CtdbResult::lookup_failed: v.tooltip += QLatin1Char('\n') + ctdb + entry(text, lang::kLookupFailed); break;
        case CtdbResult::not_checked: break;
        }
    }
    // Red only when neither database holds the track's samples and one
    // holds others.
    v.not_accurate = !track.accurate() && (track.match.result == ArResult::not_accurate || c.result == CtdbResult::no_match);
    return v;
}

static QString ar_status_summary(const RipReport& report, const LanguageText& text) {
    const QString prefix = entry(text, lang::kAccurateRipPrefix);
    int audio = 0, accurate = 0, not_accurate = 0, not_in_db = 0;
    for (const RipTrackReport& t : report.tracks) {
        // Tracks that are not in the database or whose lookup failed count in audio but in neither
        // tally, so 3 checked tracks with 2 accurate and 1 not in the database read "2/3" with no
        // not-accurate part.
        if (!checked(t)) continue;
        ++audio;
        accurate += t.match.result == ArResult::accurate;
        not_accurate += t.match.result == ArResult::not_accurate;
        not_in_db += t.match.result == ArResult::not_in_database;
    }
    // Disc-level states win over per-track counts: no checked tracks, no lookup yet or a disabled
    // lookup give "not checked" before a failed lookup is even considered.
    if (audio == 0 || !report.lookup_done || report.lookup == ArLookupStatus::disabled) {
        return prefix + entry(text, lang::kNotChecked);
    }
    if (report.lookup == ArLookupStatus::failed) return prefix + entry(text, lang::kLookupFailed);
    if (not_in_db == audio) return prefix + entry(text, lang::kNotInDatabase);
    QString line = prefix + QStringLiteral("%1/%2").arg(accurate).arg(audio) + entry(text, lang::kTracksAccuratelyRipped);
    if (not_accurate > 0) line += QStringLiteral(", %1 ").arg(not_accurate) + entry(text, lang::kNotAccurate);
    return line;
}

// The CUETools database's part of the status line; empty when it was not asked.
static QString ctdb_status_summary(const RipReport& report, const LanguageText& text) {
    if (!report.ctdb.lookup_done || report.ctdb.status == CtdbLookupStatus::disabled) return {};
    const QString prefix = entry(text, lang::kCtdbPrefix);
    if (report.ctdb.status == CtdbLookupStatus::failed) return prefix + entry(text, lang::kLookupFailed);
    if (report.ctdb.status == CtdbLookupStatus::not_in_database) return prefix + entry(text, lang::kNotInDatabase);
    int audio = 0, accurate = 0, no_match = 0;
    for (const RipTrackReport& t : report.tracks) {
        if (!checked(t)) continue;
        ++audio;
        accurate += t.ctdb.result == CtdbResult::accurate;
        no_match += t.ctdb.result == CtdbResult::no_match;
    }
    // With no checked tracks the CUETools part is dropped entirely, even after a successful
    // lookup.
    if (audio == 0) return {};
    QString line = prefix + QStringLiteral("%1/%2").arg(accurate).arg(audio) + entry(text, lang::kTracksAccuratelyRipped);
    if (no_match > 0) line += QStringLiteral(", %1 ").arg(no_match) + entry(text, lang::kNoMatch);
    return line;
}

}  // namespace quillon

namespace quillon {

QString rip_status_summary(const RipReport& report, const LanguageText& text) {
    const QString ar = ar_status_summary(report, text);
    const QString ctdb = ctdb_status_summary(report, text);
    return ctdb.isEmpty() ? ar : ar + QStringLiteral("; ") + ctdb;
}

}  // namespace quillon
