// liblame_enc.so: the BladeEnc-style entry points over libmp3lame.
//
// A stream handle is the address of a Stream; the library keeps no other
// state. Built with hidden visibility: only the entry points are exported.
#include "lame_enc/lame_enc.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// extern "C" keeps the entry point names unmangled so they can be looked up by name, and default
// visibility exports them from a library built with hidden visibility.
#define LAME_ENC_EXPORT extern "C" __attribute__((visibility("default")))

namespace lame_enc {
namespace {

// The state behind one handle. Calls run init, any number of encode chunks, deinit, then
// optionally beGetInfoTag, then close: the tag exists only after deinit, and close frees the
// Stream.
struct Stream {
    lame_global_flags* lame = nullptr;
    // Nothing shown changes it from 2, so input is always read as two interleaved channels, even
    // for mono output.
    int channels = 2;               // interleaved input channels
    std::vector<BYTE> info_tag;     // after beDeinitStream (see info_tag_wanted)
    bool info_tag_wanted = false;  // bWriteVBRHeader, or always in the plain layout
};

// A handle of 0 becomes nullptr, which each entry point rejects with an error before any use.
Stream* stream_of(HBE_STREAM handle) { return reinterpret_cast<Stream*>(handle); }

bool set_mode(lame_global_flags* gf, LONG mode) {
    switch (mode) {
        case BE_MP3_MODE_STEREO: return lame_set_mode(gf, STEREO) == 0;
        case BE_MP3_MODE_JSTEREO: return lame_set_mode(gf, JOINT_STEREO) == 0;
        case BE_MP3_MODE_DUALCHANNEL: return lame_set_mode(gf, DUAL_CHANNEL) == 0;
        case BE_MP3_MODE_MONO: return lame_set_mode(gf, MONO) == 0;
        default: return false;
    }
}

// NEW and MTRH both give LAME's mtrh method; NONE, DEFAULT and unknown values give LAME's default
// method.
vbr_mode vbr_mode_of(VBRMETHOD method) {
    switch (method) {
        case VBR_METHOD_OLD: return vbr_rh;
        case VBR_METHOD_NEW:
        case VBR_METHOD_MTRH: return vbr_mtrh;
        case VBR_METHOD_ABR: return vbr_abr;
        default: return vbr_default;
    }
}

// The legacy named presets as average bit rates.
int legacy_preset_kbps(LONG preset) {
    // FM and RADIO both give 112; an unlisted value gives 0, which apply_preset treats as an
    // unknown preset.
    switch (preset) {
        case LQP_PHONE: return 16;
        case LQP_SW: return 24;
        case LQP_AM: return 40;
        case LQP_VOICE: return 56;
        case LQP_FM: return 112;
        case LQP_RADIO: return 112;
        case LQP_TAPE: return 128;
        case LQP_HIFI: return 160;
        case LQP_CD: return 192;
        case LQP_STUDIO: return 256;
        default: return 0;
    }
}

// LAME's meaning of a quality preset; false for a value it does not know.
bool apply_preset(lame_global_flags* gf, LONG preset, DWORD bitrate) {
    // Runs after the rate and VBR settings, so a preset overrides them and LQP_NOPRESET keeps
    // them. The quality numbers are on LAME's scale, where 0 is best and 9 fastest.
    switch (preset) {
        case LQP_NOPRESET: return true;
        case LQP_NORMAL_QUALITY: return lame_set_quality(gf, 5) == 0;
        case LQP_LOW_QUALITY: return lame_set_quality(gf, 9) == 0;
        case LQP_HIGH_QUALITY: return lame_set_quality(gf, 2) == 0;
        case LQP_VERYHIGH_QUALITY: return lame_set_quality(gf, 0) == 0;
        // lame_set_preset returns the preset it applied, so comparing it with the request detects
        // a refusal; the voice preset also forces mono.
        case LQP_VOICE_QUALITY:
            lame_set_mode(gf, MONO);
            return lame_set_preset(gf, 56) == 56;
        case LQP_R3MIX: return lame_set_preset(gf, R3MIX) == R3MIX;
        case LQP_STANDARD: return lame_set_preset(gf, STANDARD) == STANDARD;
        case LQP_FAST_STANDARD: return lame_set_preset(gf, STANDARD_FAST) == STANDARD_FAST;
        case LQP_EXTREME: return lame_set_preset(gf, EXTREME) == EXTREME;
        case LQP_FAST_EXTREME: return lame_set_preset(gf, EXTREME_FAST) == EXTREME_FAST;
        case LQP_INSANE: return lame_set_preset(gf, INSANE) == INSANE;
        case LQP_ABR: {
            // The request is clamped to 8..320 kbps: 400 becomes 320 and 0 becomes 8.
            const int kbps = std::clamp(static_cast<int>(bitrate), 8, 320);
            return lame_set_preset(gf, kbps) == kbps;
        }
        case LQP_CBR:
            lame_set_VBR(gf, vbr_off);
            return lame_set_brate(gf, static_cast<int>(bitrate)) == 0;
        default: {
            const int kbps = legacy_preset_kbps(preset);
            return kbps > 0 && lame_set_preset(gf, kbps) == kbps;
        }
    }
}

bool configure_lame_layout(lame_global_flags* gf, const BE_CONFIG& config, Stream& stream) {
    const auto& c = config.format.LHV1;
    if (c.dwStructVersion < 1) return false;
    if (lame_set_in_samplerate(gf, static_cast<int>(c.dwSampleRate)) != 0) return false;
    if (c.dwReSampleRate != 0 && lame_set_out_samplerate(gf, static_cast<int>(c.dwReSampleRate)) != 0) return false;
    if (!set_mode(gf, c.nMode)) return false;
    if (c.bEnableVBR) {
        lame_set_VBR(gf, vbr_mode_of(c.nVbrMethod));
        lame_set_VBR_q(gf, std::clamp(static_cast<int>(c.nVBRQuality), 0, 9));
        lame_set_VBR_min_bitrate_kbps(gf, static_cast<int>(c.dwBitrate));
        lame_set_VBR_max_bitrate_kbps(gf, static_cast<int>(c.dwMaxBitrate));
        if (c.nVbrMethod == VBR_METHOD_ABR) {
            // dwVbrAbr_bps is in bits per second: 128000 gives a mean of 128 kbps, while 0 falls
            // back to dwBitrate.
            const int mean = c.dwVbrAbr_bps ? static_cast<int>(c.dwVbrAbr_bps / 1000) : static_cast<int>(c.dwBitrate);
            lame_set_VBR_mean_bitrate_kbps(gf, mean);
        }
    } else {
        lame_set_VBR(gf, vbr_off);
        lame_set_brate(gf, static_cast<int>(c.dwBitrate));
    }
    // An unknown or refused preset fails beInitStream; the flags below are set after it, so no
    // preset changes them.
    if (!apply_preset(gf, c.nPreset, c.dwBitrate)) return false;
    lame_set_copyright(gf, c.bCopyright != 0);
    lame_set_original(gf, c.bOriginal != 0);
    lame_set_error_protection(gf, c.bCRC != 0);
    lame_set_extension(gf, c.bPrivate != 0);
    lame_set_strict_ISO(gf, c.bStrictIso != 0);
    lame_set_disable_reservoir(gf, c.bNoRes != 0);
    lame_set_emphasis(gf, static_cast<int>(c.dwEmphasis));
    // A quality is given as its value in the low byte and the value's
    // complement in the high byte; anything else keeps the preset's.
    const int low = c.nQuality & 0xFF, high = c.nQuality >> 8;
    // For example 0xFD02 has low byte 2 and high byte 0xFD, which equals ~2 & 0xFF, so quality 2
    // is set; 0x0002 has a high byte of 0 and is ignored.
    if (c.nQuality != 0 && high == (~low & 0xFF)) lame_set_quality(gf, low);
    stream.info_tag_wanted = c.bWriteVBRHeader != 0;
    lame_set_bWriteVbrTag(gf, stream.info_tag_wanted);
    return true;
}

// No struct version check, no resampling and always a constant rate; byMode takes the same four
// values as nMode.
bool configure_mp3_layout(lame_global_flags* gf, const BE_CONFIG& config, Stream& stream) {
    const auto& c = config.format.mp3;
    if (lame_set_in_samplerate(gf, static_cast<int>(c.dwSampleRate)) != 0) return false;
    if (!set_mode(gf, c.byMode)) return false;
    lame_set_VBR(gf, vbr_off);
    lame_set_brate(gf, c.wBitrate);
    lame_set_copyright(gf, c.bCopyright != 0);
    lame_set_original(gf, c.bOriginal != 0);
    lame_set_error_protection(gf, c.bCRC != 0);
    lame_set_extension(gf, c.bPrivate != 0);
    // The Info frame, as the lame tool writes it for constant bit rates too:
    // its delay and padding fields let players drop the encoder's delay and
    // the last frame's padding, so a gapless album plays without clicks.
    stream.info_tag_wanted = true;
    lame_set_bWriteVbrTag(gf, 1);
    return true;
}

}  // namespace
}  // namespace lame_enc

using namespace lame_enc;

// On any failure after allocation, both the LAME state and the Stream are freed before returning,
// so a failed call leaves no handle to close.
LAME_ENC_EXPORT BE_ERR beInitStream(BE_CONFIG* config, DWORD* samples, DWORD* buffer_size, HBE_STREAM* handle) {
    if (!config || !samples || !buffer_size || !handle) return BE_ERR_INVALID_FORMAT_PARAMETERS;
#ifdef LAME_ENC_INIT_FAILS
    return BE_ERR_INVALID_FORMAT;
#endif
    auto* stream = new (std::nothrow) Stream;
    if (!stream) return BE_ERR_NO_MORE_HANDLES;
    stream->lame = lame_init();
    if (!stream->lame) {
        delete stream;
        return BE_ERR_NO_MORE_HANDLES;
    }
    lame_global_flags* gf = stream->lame;
    // Set before configuration, since lame_init_params below fixes the parameters from all earlier
    // settings.
    lame_set_num_channels(gf, stream->channels);
    const bool configured = config->dwConfig == BE_CONFIG_LAME ? configure_lame_layout(gf, *config, *stream)
                                                               : configure_mp3_layout(gf, *config, *stream);
    if (!configured || lame_init_params(gf) < 0) {
        lame_close(gf);
        delete stream;
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    // One frame of samples of every input channel per chunk, and the output
    // room LAME asks for such a chunk.
    *samples = static_cast<DWORD>(lame_get_framesize(gf) * stream->channels);
    *buffer_size = static_cast<DWORD>(*samples * 5 / 4 + 7200);
    *handle = reinterpret_cast<HBE_STREAM>(stream);
    // For example, LAME's 1152-sample frame with two channels gives *samples 2304 and *buffer_size
    // 2304 * 5 / 4 + 7200 = 10080 bytes.
    return BE_ERR_SUCCESSFUL;
}

// The output buffer must hold the buffer_size that beInitStream reported, because LAME is passed 0
// as its room, which it takes as no size check.
LAME_ENC_EXPORT BE_ERR beEncodeChunk(HBE_STREAM handle, DWORD samples, const int16_t* pcm, BYTE* output,
                                     DWORD* output_size) {
    Stream* stream = stream_of(handle);
    if (!stream || !output_size) return BE_ERR_INVALID_HANDLE;
    *output_size = 0;
    // An odd count drops its last sample: 2305 samples give 1152 frames.
    const int frames = static_cast<int>(samples) / stream->channels;
    // An empty chunk succeeds with no output before pcm and output are checked.
    if (frames == 0) return BE_ERR_SUCCESSFUL;
    if (!pcm || !output) return BE_ERR_INVALID_FORMAT_PARAMETERS;
    // LAME reads the samples without changing them.
    const int n = lame_encode_buffer_interleaved(stream->lame, const_cast<short*>(pcm), frames, output, 0);
    // LAME returns -1 for too little output room; other negative results count as parameter
    // errors.
    if (n < 0) return n == -1 ? BE_ERR_BUFFER_TOO_SMALL : BE_ERR_INVALID_FORMAT_PARAMETERS;
    *output_size = static_cast<DWORD>(n);
    return BE_ERR_SUCCESSFUL;
}

// The Stream stays alive after this call for beGetInfoTag and must still be passed to
// beCloseStream.
LAME_ENC_EXPORT BE_ERR beDeinitStream(HBE_STREAM handle, BYTE* output, DWORD* output_size) {
    Stream* stream = stream_of(handle);
    if (!stream || !output || !output_size) return BE_ERR_INVALID_HANDLE;
    *output_size = 0;
    const int n = lame_encode_flush(stream->lame, output, 0);
    if (n < 0) return BE_ERR_BUFFER_TOO_SMALL;
    *output_size = static_cast<DWORD>(n);
    if (stream->info_tag_wanted) {
        BYTE frame[2880];
        // Asked for after the flush, when LAME knows the final frame count and sizes; a result
        // larger than frame is treated as no tag.
        const size_t size = lame_get_lametag_frame(stream->lame, frame, sizeof frame);
        if (size > 0 && size <= sizeof frame) stream->info_tag.assign(frame, frame + size);
    }
    return BE_ERR_SUCCESSFUL;
}

// *output_size carries the room in and the tag size out. No tag, including before beDeinitStream,
// is success with 0 bytes; too little room is BE_ERR_BUFFER_TOO_SMALL with 0 and nothing copied.
LAME_ENC_EXPORT BE_ERR beGetInfoTag(HBE_STREAM handle, BYTE* output, DWORD* output_size) {
    Stream* stream = stream_of(handle);
    if (!stream || !output_size) return BE_ERR_INVALID_HANDLE;
    const DWORD room = *output_size;
    *output_size = 0;
    if (stream->info_tag.empty()) return BE_ERR_SUCCESSFUL;
    if (!output || room < stream->info_tag.size()) return BE_ERR_BUFFER_TOO_SMALL;
    std::memcpy(output, stream->info_tag.data(), stream->info_tag.size());
    *output_size = static_cast<DWORD>(stream->info_tag.size());
    return BE_ERR_SUCCESSFUL;
}

LAME_ENC_EXPORT BE_ERR beCloseStream(HBE_STREAM handle) {
    Stream* stream = stream_of(handle);
    if (!stream) return BE_ERR_INVALID_HANDLE;
    lame_close(stream->lame);
    delete stream;
    return BE_ERR_SUCCESSFUL;
}

#ifndef LAME_ENC_WITHOUT_VERSION
LAME_ENC_EXPORT void beVersion(BE_VERSION* version) {
    if (!version) return;
    // Zeroing first leaves every field not set below, such as the date and homepage, as zero
    // bytes.
    std::memset(version, 0, sizeof *version);
    lame_version_t v;
    get_lame_version_numerical(&v);
    // The library's own version is fixed at 1.0; the LAME numbers come from the loaded libmp3lame,
    // cut to a byte each.
    version->byDLLMajorVersion = 1;
    version->byDLLMinorVersion = 0;
    version->byMajorVersion = static_cast<BYTE>(v.major);
    version->byMinorVersion = static_cast<BYTE>(v.minor);
    version->byAlphaLevel = static_cast<BYTE>(v.alpha);
    version->byBetaLevel = static_cast<BYTE>(v.beta);
}
#endif
