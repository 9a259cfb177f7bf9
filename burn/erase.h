// Erasing a rewritable disc: the words the erase dialog shows when a drive
// refuses BLANK, taken from the drive's sense data.
#pragma once

#include <string>

#include "drive/scsi.h"

namespace quillon::burn {

// Language entries of the erase dialog (dialog 229).
namespace erase_lang {
inline constexpr int kDevice = 26;
inline constexpr int kCancel = 82;
inline constexpr int kErase = 144;
inline constexpr int kQuick = 145;
inline constexpr int kFull = 146;
inline constexpr int kErasing = 149;
}  // namespace erase_lang

// The state line after a refused BLANK: "No disc in the drive.", "This disc
// is not rewritable: only a CD-RW can be erased.", ... with the command and
// sense names when no plainer reason fits.
std::string blank_refusal_text(const ScsiResult& result);

}  // namespace quillon::burn
