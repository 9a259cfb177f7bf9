/*
 * Turns a format's encoder settings into the one-line text of the rip log, chosen by file
 * extension; FLAC gives its stored level text, Ogg and Opus go through their mode functions, and
 * any extension other than these and mp3 gets an empty string.
 */
#include "rip/output_settings.h"

#include "rip/mp3_output.h"
#include "rip/ogg_output.h"
#include "rip/opus_output.h"

namespace quillon {

std::string output_settings_text(std::string_view extension, const CompressionSettings& s) {
    if (extension == "flac") return s.flac.compression;
    if (extension == "ogg") return describe_ogg_mode(ogg_mode(s.ogg));
    if (extension == "opus") return describe_opus_mode(opus_mode(s.opus));
    if (extension != "mp3") return "";
    const Mp3Settings& m = s.mp3;
    if (!m.vbr) return "CBR " + m.bitrate + " kbit/s, " + m.channel;
    // The VBR line shows the bitrate range that mp3_vbr_range derives from these settings.
    const Mp3BitrateRange range = mp3_vbr_range(m);
    return "VBR " + m.vbr_quality + " (method " + m.vbr_method + ", preset " + m.preset + "), " +
           std::to_string(range.minimum) + "-" + std::to_string(range.maximum) + " kbit/s, " + m.channel +
           (m.vbr_header ? ", VBR header" : ", no VBR header");
}

}  // namespace quillon
