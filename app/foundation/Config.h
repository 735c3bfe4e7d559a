/*
 * Gathers fixed values under one name; all are compile-time constants, so they can be read without
 * an object and cannot be changed while the app runs.
 */
#pragma once
// Shared constants.
#include <string_view>

namespace varnelar {

struct Config {
    static constexpr std::string_view PLAYER_PREF_BGM = "bgm";
    static constexpr int LAYER_UI = 5;
    static constexpr std::string_view TAG_TRACK = "track";
    static constexpr std::string_view TAG_PLAYER = "Player";
    static constexpr int RESOLUTION_WIDTH = 1920;
    static constexpr int RESOLUTION_HEIGHT = 1080;
    static constexpr int RECORDING_FRAMERATE = 30;
    static constexpr int RECORDING_AUDIO_BR = 48000;
    static constexpr int RECORDING_KEY_FRAME = 2;
    static constexpr std::string_view DATE_FORMAT = "";
};

} // namespace varnelar
