#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Decoded or synthesised sound: 16-bit samples, the channels interleaved.
struct PcmAudio {
    std::vector<int16_t> samples;
    int sampleRate = 0;
    int channels = 1;

    size_t Frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
    bool IsEmpty() const { return samples.empty() || sampleRate <= 0 || channels <= 0; }
};
