// The encoder settings of a rip as the rip log states them.
#pragma once

#include <string>
#include <string_view>

#include "rip/compression_settings.h"

namespace quillon {

// The encoder settings of an output format (its file extension), for the rip
// log: "Level 5 (Recommanded)" for FLAC, "CBR 160 kbit/s, Joint-stereo" or
// "VBR VBR-7 (method Default), 32-320 kbit/s, Joint-stereo, VBR header" for
// MP3, the mode for Ogg Vorbis and Opus; empty for WAV.
std::string output_settings_text(std::string_view extension, const CompressionSettings& settings);

}  // namespace quillon
