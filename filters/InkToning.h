#pragma once

#include "foundation/Pixel.h"

// One toning ink: its colour lightened toward white by the gray level, and its band on the gray ramp.
struct Ink {
    Pixel<float> color;
    float strength = 0.0f;
    float position = 0.0f;

    // The ink's share at gray level I: rising to full strength up to its position, falling after it.
    float Weight(float I) const;
};

// The two inks of a toning and how much of the toned gray goes into the output.
struct InkToning {
    Ink first;
    Ink second;
    int channels = 3;  // colour samples toned per pixel, at most 3
    float blend = 1.0f;
};

// Tones `count` pixels of a row: gray levels `gray` (one every `grayStep` floats) are toned with the inks and
// blended into the colour samples at `colors` (one pixel every `pixelStep` samples, its first colour sample
// first); nothing else of a pixel is touched. One pixel at a time: the reference the row below must match.
template <typename T>
void ToneRowOneByOne(const InkToning& toning, const float* gray, int grayStep, T* colors, int pixelStep, int count);

// The same row, several pixels per operation where the processor allows it; the same samples, bit for bit.
template <typename T>
void ToneRow(const InkToning& toning, const float* gray, int grayStep, T* colors, int pixelStep, int count);

// Pixels per operation of ToneRow: 1 (one by one), 4, or 8 where the processor has AVX2 (else 4). Returns the
// number in force before; for tests that compare the paths.
int SetInkToningLanes(int lanes);
