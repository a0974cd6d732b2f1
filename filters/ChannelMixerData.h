#pragma once

#include <QString>

// The channel mixer of the Black and White filter and its text form, "red green blue equalize": three
// percentages and a flag, one space between fields (default "33.33 33.33 33.33 1"). The flag only tells the
// dialog to keep the percentages summing to 100; the render uses them as they are.
struct ChannelMixerData {
    double red;
    double green;
    double blue;
    bool equalize;

    // The default mixer.
    static ChannelMixerData Default() { return ChannelMixerData{33.33, 33.33, 33.33, true}; }

    // Reads a text of exactly four single-space-separated parts; any other text changes nothing. A part that is
    // no number gives 0; the flag is false only for the text "0".
    void SetValueWithText(const QString& text);
    // The text the channel-mixer control writes: 'g' format percentages and the flag as 0 or 1.
    QString GetValueAsText() const;
};
