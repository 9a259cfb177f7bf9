// The encoder settings in Ripper.ini ("COMPRESSION", "MP3", "Ogg", "Flac")
// are the user's to edit: any text. The input holds one stored value per line,
// in the order the keys are read. Whatever is stored, the values that reach
// an encoder are entries of the dialog's lists, and the MP3 record and the Ogg
// Vorbis mode made from them hold the numbers of those entries.
#include <algorithm>
#include <span>

#include "rip/compression_settings.h"
#include "rip/mp3_output.h"
#include "rip/ogg_output.h"
#include "tests/fuzz/fuzz_support.h"

using namespace quillon;

namespace {

bool in_list(std::span<const std::string_view> list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_bitrate(long kbits) {
    return in_list(lists::kBitrates, std::to_string(kbits));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const CompressionSettings stored =
        read_compression_settings([&input](const std::string&, const std::string&) { return input.line(); });
    const CompressionSettings s = effective_compression_settings(stored);
    using namespace lists;
    fuzz::check(in_list(kBitrates, s.mp3.bitrate) && in_list(kBitrates, s.mp3.vbr_bitrate) &&
                    in_list(kMp3Channels, s.mp3.channel) && in_list(kMp3Presets, s.mp3.preset) &&
                    in_list(kMp3Frequencies, s.mp3.frequency) && in_list(kMp3Methods, s.mp3.vbr_method) &&
                    in_list(kMp3VbrQualities, s.mp3.vbr_quality),
                "every MP3 value is an entry of its list");
    fuzz::check(in_list(kOggQualities, s.ogg.quality_rate) && in_list(kOggFrequencies, s.ogg.frequency) &&
                    in_list(kOggChannels, s.ogg.channel) && in_list(kBitrates, s.ogg.bitrate) &&
                    in_list(kBitrates, s.ogg.min_bitrate) && in_list(kBitrates, s.ogg.max_bitrate),
                "every Ogg Vorbis value is an entry of its list");
    fuzz::check(in_list(kFlacLevels, s.flac.compression), "the FLAC level is an entry of its list");

    for (const bool vbr : {false, true}) {
        Mp3Settings mp3 = s.mp3;
        mp3.vbr = vbr;
        const lame_enc::BE_CONFIG config = make_be_config(mp3);
        if (vbr) {
            fuzz::check(is_bitrate(config.format.LHV1.dwBitrate) && is_bitrate(config.format.LHV1.dwMaxBitrate),
                        "the VBR record holds list bit rates");
        } else {
            fuzz::check(is_bitrate(config.format.mp3.wBitrate), "the MP3 record holds a list bit rate");
        }
    }
    const OggMode mode = ogg_mode(s.ogg);
    fuzz::check(in_list(kOggFrequencies, std::to_string(mode.rate)), "the Ogg Vorbis rate is a list entry");
    fuzz::check(is_bitrate(mode.nominal) && is_bitrate(mode.minimum) && is_bitrate(mode.maximum),
                "the Ogg Vorbis bit rates are list entries");
    fuzz::check(mode.quality_value >= -0.1f && mode.quality_value <= 1.0f, "the Ogg Vorbis quality is in range");
    return 0;
}
