#pragma once

#include "framework/FilterParameters.h"

// The ranges of the film dialogs' sliders, kept once for the dialogs and for the steps that size work areas
// from the same values. A value beyond a slider's end comes only from a file or a script.
struct SliderRange {
    int key;
    double minimum;
    double maximum;
};

// The range of the slider bound to `key` in either film dialog; nullptr for a key no slider shows.
const SliderRange* SliderRangeOf(int key);

// The key's value read as T, at most its slider's maximum (not a number stays not a number), so that no file
// value sizes a blur, a pad or a margin beyond what the dialog itself can ask for.
template <typename T>
T AtMostSliderMaximum(const FilterParameters& p, int key)
{
    const T v = p.GetParameter<T>(key);
    const SliderRange* range = SliderRangeOf(key);
    if (!range) return v;
    const T largest = static_cast<T>(range->maximum);
    return v > largest ? largest : v;
}
