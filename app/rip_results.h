// What a rip proved, as the main window shows it: one line for the status
// bar and, per track, the tooltip of its row and whether the row is drawn as
// not accurate. Texts come from the language file (entries 85 to 90, 95, 255, 256).
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "verify/rip_report.h"

namespace quillon {

using LanguageText = std::function<std::string(int entry)>;

struct RowVerdict {
    QString tooltip;
    bool not_accurate = false;
};

// "AccurateRip: accurately ripped, confidence 7/12", "AccurateRip: not
// accurate", "AccurateRip: not in the database", "AccurateRip: lookup
// failed", "AccurateRip: not checked"; then, once the CUETools database was
// asked, a second line "CTDB: accurately ripped, confidence 5/7", "CTDB: no
// match", ... The row is drawn as not accurate when neither database holds
// the track and one holds other samples.
RowVerdict row_verdict(const RipTrackReport& track, const LanguageText& text);

// "AccurateRip: 2/3 tracks accurately ripped, 1 not accurate", "AccurateRip:
// not in the database", "AccurateRip: lookup failed", "AccurateRip: not
// checked"; followed by "; CTDB: 3/3 tracks accurately ripped" (", 1 no
// match") once the CUETools database was asked.
QString rip_status_summary(const RipReport& report, const LanguageText& text);

}  // namespace quillon
