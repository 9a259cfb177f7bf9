/* liblame_enc.so: the BladeEnc-style MP3 encoder interface over libmp3lame.
 *
 * A program loads the library at run time by file name and looks up the five
 * entry points beInitStream, beEncodeChunk, beDeinitStream, beCloseStream
 * and beVersion (the last must only be present). It describes the wanted
 * stream in one configuration record, BE_CONFIG: 331 bytes, byte-packed,
 * little-endian, in one of two layouts chosen by dwConfig:
 *  - BE_CONFIG_LAME (256): the LAME layout (format.LHV1), with resampling,
 *    presets, VBR and every flag;
 *  - any other value: the plain MP3 layout (format.mp3): sample rate, mode,
 *    constant bit rate and four flags; the other bytes are not read.
 * The offsets of every field are fixed by the static_asserts below.
 *
 * beGetInfoTag is this library's own addition: after beDeinitStream it gives
 * the finished LAME/Xing information frame of a stream made with
 * bWriteVBRHeader, or of any stream in the plain layout (constant bit rate:
 * the "Info" frame the lame tool writes), which belongs over the first frame
 * of the file (the stream reserves that frame at its start). A caller that
 * does not write it leaves one frame of silence at the start. */
#pragma once

#include <cstddef>
#include <cstdint>

namespace lame_enc {

using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using BOOL = int32_t;
using LONG = int32_t;
using INT = int32_t;
using BE_ERR = uint32_t;
using HBE_STREAM = unsigned long;  // wide enough for a pointer

inline constexpr DWORD BE_CONFIG_MP3 = 0;
inline constexpr DWORD BE_CONFIG_LAME = 256;

inline constexpr BE_ERR BE_ERR_SUCCESSFUL = 0x0;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT = 0x1;
inline constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 0x2;
inline constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 0x3;
inline constexpr BE_ERR BE_ERR_INVALID_HANDLE = 0x4;
inline constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 0x5;

// Channel modes (byMode, nMode).
inline constexpr LONG BE_MP3_MODE_STEREO = 0;
inline constexpr LONG BE_MP3_MODE_JSTEREO = 1;
inline constexpr LONG BE_MP3_MODE_DUALCHANNEL = 2;
inline constexpr LONG BE_MP3_MODE_MONO = 3;

// VBR methods (nVbrMethod).
enum VBRMETHOD : int32_t {
    VBR_METHOD_NONE = -1,
    VBR_METHOD_DEFAULT = 0,
    VBR_METHOD_OLD = 1,
    VBR_METHOD_NEW = 2,
    VBR_METHOD_MTRH = 3,
    VBR_METHOD_ABR = 4,
};

// Quality presets (nPreset).
enum LAME_QUALITY_PRESET : int32_t {
    LQP_NOPRESET = -1,
    LQP_NORMAL_QUALITY = 0,
    LQP_LOW_QUALITY = 1,
    LQP_HIGH_QUALITY = 2,
    LQP_VOICE_QUALITY = 3,
    LQP_R3MIX = 4,
    LQP_VERYHIGH_QUALITY = 5,
    LQP_STANDARD = 6,
    LQP_FAST_STANDARD = 7,
    LQP_EXTREME = 8,
    LQP_FAST_EXTREME = 9,
    LQP_INSANE = 10,
    LQP_ABR = 11,
    LQP_CBR = 12,
    LQP_PHONE = 1000,
    LQP_SW = 2000,
    LQP_AM = 3000,
    LQP_FM = 4000,
    LQP_VOICE = 5000,
    LQP_RADIO = 6000,
    LQP_TAPE = 7000,
    LQP_HIFI = 8000,
    LQP_CD = 9000,
    LQP_STUDIO = 10000,
};

#pragma pack(push, 1)
struct BE_CONFIG {
    DWORD dwConfig;
    union {
        struct {
            DWORD dwSampleRate;
            BYTE byMode;
            WORD wBitrate;
            BOOL bPrivate;
            BOOL bCRC;
            BOOL bCopyright;
            BOOL bOriginal;
        } mp3;
        struct {
            DWORD dwStructVersion;
            DWORD dwStructSize;
            DWORD dwSampleRate;
            DWORD dwReSampleRate;
            LONG nMode;
            DWORD dwBitrate;
            DWORD dwMaxBitrate;
            LONG nPreset;
            DWORD dwMpegVersion;
            DWORD dwPsyModel;
            DWORD dwEmphasis;
            BOOL bPrivate;
            BOOL bCRC;
            BOOL bCopyright;
            BOOL bOriginal;
            BOOL bWriteVBRHeader;
            BOOL bEnableVBR;
            INT nVBRQuality;
            DWORD dwVbrAbr_bps;
            VBRMETHOD nVbrMethod;
            BOOL bNoRes;
            BOOL bStrictIso;
            WORD nQuality;
            BYTE btReserved[255 - 4 * sizeof(DWORD) - sizeof(WORD)];
        } LHV1;
        struct {
            DWORD dwSampleRate;
            BYTE byMode;
            WORD wBitrate;
            BYTE byEncodingMethod;
        } aac;
    } format;
};

struct BE_VERSION {
    BYTE byDLLMajorVersion;
    BYTE byDLLMinorVersion;
    BYTE byMajorVersion;
    BYTE byMinorVersion;
    BYTE byDay;
    BYTE byMonth;
    WORD wYear;
    char zHomepage[129];
    BYTE byAlphaLevel;
    BYTE byBetaLevel;
    BYTE byMMXEnabled;
    BYTE btReserved[125];
};
#pragma pack(pop)

static_assert(sizeof(BE_CONFIG) == 331);
static_assert(offsetof(BE_CONFIG, dwConfig) == 0);
static_assert(offsetof(BE_CONFIG, format.mp3.dwSampleRate) == 4);
static_assert(offsetof(BE_CONFIG, format.mp3.byMode) == 8);
static_assert(offsetof(BE_CONFIG, format.mp3.wBitrate) == 9);
static_assert(offsetof(BE_CONFIG, format.mp3.bPrivate) == 11);
static_assert(offsetof(BE_CONFIG, format.mp3.bCRC) == 15);
static_assert(offsetof(BE_CONFIG, format.mp3.bCopyright) == 19);
static_assert(offsetof(BE_CONFIG, format.mp3.bOriginal) == 23);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwStructVersion) == 4);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwStructSize) == 8);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwSampleRate) == 12);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwReSampleRate) == 16);
static_assert(offsetof(BE_CONFIG, format.LHV1.nMode) == 20);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwBitrate) == 24);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwMaxBitrate) == 28);
static_assert(offsetof(BE_CONFIG, format.LHV1.nPreset) == 32);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwMpegVersion) == 36);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwPsyModel) == 40);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwEmphasis) == 44);
static_assert(offsetof(BE_CONFIG, format.LHV1.bPrivate) == 48);
static_assert(offsetof(BE_CONFIG, format.LHV1.bCRC) == 52);
static_assert(offsetof(BE_CONFIG, format.LHV1.bCopyright) == 56);
static_assert(offsetof(BE_CONFIG, format.LHV1.bOriginal) == 60);
static_assert(offsetof(BE_CONFIG, format.LHV1.bWriteVBRHeader) == 64);
static_assert(offsetof(BE_CONFIG, format.LHV1.bEnableVBR) == 68);
static_assert(offsetof(BE_CONFIG, format.LHV1.nVBRQuality) == 72);
static_assert(offsetof(BE_CONFIG, format.LHV1.dwVbrAbr_bps) == 76);
static_assert(offsetof(BE_CONFIG, format.LHV1.nVbrMethod) == 80);
static_assert(offsetof(BE_CONFIG, format.LHV1.bNoRes) == 84);
static_assert(offsetof(BE_CONFIG, format.LHV1.bStrictIso) == 88);
static_assert(offsetof(BE_CONFIG, format.LHV1.nQuality) == 92);
static_assert(offsetof(BE_CONFIG, format.LHV1.btReserved) == 94);
static_assert(sizeof(BE_VERSION) == 265);

// The entry points, as looked up by name.
using BEINITSTREAM = BE_ERR (*)(BE_CONFIG* config, DWORD* samples, DWORD* buffer_size, HBE_STREAM* stream);
using BEENCODECHUNK = BE_ERR (*)(HBE_STREAM stream, DWORD samples, const int16_t* pcm, BYTE* output, DWORD* output_size);
using BEDEINITSTREAM = BE_ERR (*)(HBE_STREAM stream, BYTE* output, DWORD* output_size);
using BECLOSESTREAM = BE_ERR (*)(HBE_STREAM stream);
using BEVERSION = void (*)(BE_VERSION* version);
using BEGETINFOTAG = BE_ERR (*)(HBE_STREAM stream, BYTE* output, DWORD* output_size);

inline constexpr const char* kInitStreamName = "beInitStream";
inline constexpr const char* kEncodeChunkName = "beEncodeChunk";
inline constexpr const char* kDeinitStreamName = "beDeinitStream";
inline constexpr const char* kCloseStreamName = "beCloseStream";
inline constexpr const char* kVersionName = "beVersion";
inline constexpr const char* kGetInfoTagName = "beGetInfoTag";

}  // namespace lame_enc
