/*
 * Checks the texts of the preference keys and that another translation unit sees equal texts in
 * separate objects. Keys() collects this unit's constants in a fixed order, and both tests compare
 * against that list.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "framework/PreferenceKeys.h"

// The same keys as another unit sees them (PreferenceKeysOtherUnit.cpp).
QStringList PreferenceKeysOfOtherUnit(const QString** first);

namespace {

QStringList Keys()
{
    // List comparison goes by position, so this order has to match the expected texts below and
    // the list from the other unit.
    return {SPEED_FAVOR_FACTOR_STR,       OUTPUT_ON_NEW_LAYER_STR,          NEWSBELL_GROUP,
            MESSAGE_CHECK_FREQ_STR,       PROMPT_BEFORE_CONNECT_STR,        FILTER_DIALOG_GROUP,
            USE_PROGRESSIVE_PREVIEW_STR,  USER_SETTINGS_IMPORTED_STR,       FOLDER_FOR_EXPORT_STR,
            CUSTOM_BACKGROUND_COLOR_STR,  PREVIEW_CHECKERBOARD_COLOR_1_STR, PREVIEW_CHECKERBOARD_COLOR_2_STR,
            PREVIEW_MATTE_STR,            PREVIEW_CHECKBOARD_SIZE_STR,      FORCE_SRGB_DEFAULT};
}

TEST(PreferenceKeys, TheFifteenTexts)
{
    // Some texts differ from their constant's name: OUTPUT_ON_NEW_LAYER_STR reads "Disable Output
    // On New Layer", and CUSTOM_BACKGROUND_COLOR_STR reads "Custom Matte Color".
    const QStringList expected = {"Favor Speed Factor",
                                  "Disable Output On New Layer",
                                  "Newsbell",
                                  "Message Check Frequency",
                                  "Prompt Before Connecting",
                                  "FilterDialog",
                                  "Use Progressive Preview",
                                  "User Settings Imported",
                                  "Export Folder",
                                  "Custom Matte Color",
                                  "Preview Checkerboard Color 1",
                                  "Preview Checkerboard Color 2",
                                  "Preview Matte",
                                  "Preview Checkerboard Size",
                                  "Force sRGB Default Color Space"};
    EXPECT_EQ(Keys(), expected);
}

TEST(PreferenceKeys, EveryUnitSeesTheSameTextsInItsOwnCopy)
{
    const QString* otherFirst = nullptr;
    EXPECT_EQ(PreferenceKeysOfOtherUnit(&otherFirst), Keys());
    // Equal texts at different addresses show that each unit has its own object, so the address of
    // a key must not be used as its identity.
    EXPECT_NE(otherFirst, &SPEED_FAVOR_FACTOR_STR);
}

}  // namespace
