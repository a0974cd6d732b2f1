#pragma once

#include <QString>

// Preference keys and groups shared by every unit that reads or writes preferences (Qt settings of organisation
// "Kelvora", application "silvane3"). Each including unit holds its own copy, built at program start.
// Keys used by one unit only are written where they are used.

// Top level.
static const QString SPEED_FAVOR_FACTOR_STR = QStringLiteral("Favor Speed Factor");              // int 0..100, 50
static const QString OUTPUT_ON_NEW_LAYER_STR = QStringLiteral("Disable Output On New Layer");    // bool, false

// The message service's group.
static const QString NEWSBELL_GROUP = QStringLiteral("Newsbell");
static const QString MESSAGE_CHECK_FREQ_STR = QStringLiteral("Message Check Frequency");         // int index, 1
static const QString PROMPT_BEFORE_CONNECT_STR = QStringLiteral("Prompt Before Connecting");     // bool, false

// The filter dialog's group; the first three keys lie in its subgroup named by the internal filter name.
static const QString FILTER_DIALOG_GROUP = QStringLiteral("FilterDialog");
static const QString USE_PROGRESSIVE_PREVIEW_STR = QStringLiteral("Use Progressive Preview");    // bool, true
static const QString USER_SETTINGS_IMPORTED_STR = QStringLiteral("User Settings Imported");      // bool, false
static const QString FOLDER_FOR_EXPORT_STR = QStringLiteral("Export Folder");                    // path, empty
static const QString CUSTOM_BACKGROUND_COLOR_STR = QStringLiteral("Custom Matte Color");         // "RGB: 0 255 255 "
static const QString PREVIEW_CHECKERBOARD_COLOR_1_STR =
    QStringLiteral("Preview Checkerboard Color 1");                                                 // "RGB: 204 204 204 "
static const QString PREVIEW_CHECKERBOARD_COLOR_2_STR =
    QStringLiteral("Preview Checkerboard Color 2");                                                 // "RGB: 255 255 255 "
static const QString PREVIEW_MATTE_STR = QStringLiteral("Preview Matte");                        // int 0..4, 0
static const QString PREVIEW_CHECKBOARD_SIZE_STR = QStringLiteral("Preview Checkerboard Size");  // int, 8

// Defined for completeness; nothing reads or writes it.
static const QString FORCE_SRGB_DEFAULT = QStringLiteral("Force sRGB Default Color Space");
