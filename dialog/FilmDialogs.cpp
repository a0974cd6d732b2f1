/*
 * Builds the tabs of the black-and-white and colour film dialogs from tables and disables controls
 * that depend on a setting which is off. A table row names its parameter by a short code;
 * AddGroups walks the rows, Make turns one into a control, and the AddParameterControl functions
 * place it. The controls must be built before the rules can act, because Enable looks them up by
 * key. UpdateUIState applies the rules of its own dialog, passes other keys to SharedRules and
 * ends with KeepFocus.
 */
#include "dialog/FilmDialogs.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSettings>
#include <QShortcut>

#include "dialog/ChannelMixerControl.h"
#include "dialog/CheckboxControl.h"
#include "dialog/ColorControl.h"
#include "dialog/ListBoxControl.h"
#include "dialog/RandomSeedControl.h"
#include "dialog/SliderControl.h"
#include "dialog/ToneCurveControl.h"
#include "framework/Filter.h"
#include "framework/GeneralFilter.h"
#include "framework/PreferenceKeys.h"
#include "framework/SliderRanges.h"
#include "preview/Preview.h"

namespace {

using CS = ControlSpec;

// With no filter set, the rules still get an object to read, an empty parameter set, instead of
// following a null pointer. The reference belongs to the current filter, so SharedRules fetches it
// anew on each call and doesn't keep it.
const FilterParameters& Current()
{
    static const FilterParameters none;
    return pGenFilter ? pGenFilter->parameters : none;
}

const std::vector<std::pair<const char*, const char*>> filmFormats = {
    {"fiF1", "135 (24x36mm)"}, {"fiF2", "120 (56mm tall)"}, {"fiF3", "4x5 inches"}};

}  // namespace

// ---- the shared tabs

const std::vector<GroupSpec>& FilmDialog::FocusTab()
{
    // A row holds kind, code, label, tip, lower limit, upper limit and list entries; kinds without
    // a range carry 0, 0. The texts stay untranslated here, since the table is built once for the
    // process and Tr looks them up for the dialog being filled.
    static const std::vector<GroupSpec> tab = {
        {"Sharpen",
         {{CS::DoubleSlider, "CFsa", "Amount", "Amount to apply unsharp masking", 0, 100, {}},
          {CS::DoubleSlider, "CFsr", "Radius",
           "Radius for unsharp masking (relative to image size, rather than in pixels)", 1, 100, {}},
          {CS::DoubleSlider, "CFst", "Threshold", "Threshold for unsharp masking", 0, 100, {}},
          {CS::Check, "CFsl", "Sharpen Brightness Only", "Preserve color by sharpening only the brightness channel", 0,
           0, {}}}},
        {"Blur",
         {{CS::IntSlider, "CFbo", "Opacity", "Visibility of the blurring effect", 0, 100, {}},
          {CS::DoubleSlider, "CFbr", "Radius",
           "Distance that features are smeared (relative to image size, rather than in pixels)", 1, 100, {}},
          {CS::IntSlider, "CFlb", "Lens Warp", "Amount the lens blurs the edges of the image relative to the center",
           0, 100, {}}}}};
    return tab;
}

// Returned by value, unlike the other tabs, because the rows depend on the argument: only the
// colour dialog asks for Color Variation. That row is added before Push Processing to fix its
// place on the page.
std::vector<GroupSpec> FilmDialog::GrainTab(bool colorVariation)
{
    std::vector<ControlSpec> type = {
        {CS::IntSlider, "CGgo", "Roughness", "Controls the sharpness of grain edges", 0, 100, {}}};
    if (colorVariation)
        type.push_back(
            {CS::IntSlider, "CGgc", "Color Variation", "Controls how much hue and saturation change", 0, 100, {}});
    type.push_back(
        {CS::DoubleSlider, "BWpu", "Push Processing", "Increases contrast and grain.  Slightly loses detail.", 0, 3, {}});
    return {
        {"Amount",
         {{CS::DoubleSlider, "CGst", "Overall Grain Strength", "Affects grain visibility in all areas", 0, 200, {}},
          {CS::DoubleSlider, "CGsh", "Shadow", "Visibility of density variations in shadows", 0, 100, {}},
          {CS::DoubleSlider, "CGmi", "Midtone", "Visibility of density variations in midtones", 0, 100, {}},
          {CS::DoubleSlider, "CGhi", "Highlight", "Visibility of density variations in highlights", 0, 100, {}}}},
        {"Type", type},
        {"Size",
         {{CS::Check, "CGau", "Automatic", "When on, grain size is determined from the film format and image size", 0,
           0, {}},
          {CS::List, "CGff", "Film Format:",
           "Size of the film being simulated (larger format results in smaller grain)", 0, 0, filmFormats},
          {CS::DoubleSlider, "CGsr", "Relative",
           "Nudges the grain size that is determined from film format and image size", 0.2, 5, {}},
          {CS::DoubleSlider, "CGsa", "Absolute Grain Size (Pixels)",
           "Diameter of the density variations (independent of film format or image size)", 1, 15, {}}}}};
}

const std::vector<GroupSpec>& FilmDialog::AgeTab()
{
    // The seed's group has a null title, so AddGroups puts it straight on the page without a box.
    // Its label and tip are null too, because Make passes only the key to that control.
    static const std::vector<GroupSpec> tab = {
        {"Vignette",
         {{CS::IntSlider, "SVva", "Amount",
           "Intensity of vignette. If you set the value to 0, the vignette will disappear. Negative values create a "
           "white vignette, positive values create a black vignette.",
           -100, 100, {}},
          {CS::IntSlider, "SVvs", "Size",
           "The radius of the vignette. Negative values shrink the vignette, positive values enlarge it.", -100, 100,
           {}},
          {CS::IntSlider, "SVrn", "Roundness",
           "Controls the shape of the vignette. Negative values make it square, positive values make it circular.",
           -100, 100, {}},
          {CS::IntSlider, "SVvf", "Softness", "Controls how abruptly the image fades out.", 0, 100, {}},
          {CS::IntSlider, "SVda", "Distortion Amount",
           "Randomly displace the edge of the vignette for a more handmade look.", 0, 100, {}},
          {CS::IntSlider, "SVds", "Distortion Lump Size", "Distortion Lump Size", 1, 100, {}}}},
        {"Dust and Scratches",
         {{CS::IntSlider, "DSst", "Dust Amount", "Add dust particles to the image for an aged look", 0, 100, {}},
          {CS::IntSlider, "DSsi", "Dust/Scratch Size", "Controls the size and spacing of the dust and scratches", 1,
           100, {}},
          {CS::IntSlider, "DSss", "Scratch Amount", "Add scratches to the image for an aged look", 0, 100, {}},
          {CS::IntSlider, "DSsl", "Scratch Length", "Average length of the scratches", 0, 100, {}}}},
        {nullptr, {{CS::Seed, "RndS", nullptr, nullptr, 0, 0, {}}}}};
    return tab;
}

// ---- building

QString FilmDialog::Tr(const char* text) const
{
    // metaObject() is virtual, so the translation context follows the actual dialog: one that
    // declares Q_OBJECT looks up the texts of the shared tabs under its own class name, not under
    // FilmDialog. A null text becomes an empty string.
    return text ? QCoreApplication::translate(metaObject()->className(), text) : QString();
}

// The control is made without a parent, so the caller has to hand it on to a page or box. For a
// key that SliderRangeOf knows, the limits found there replace those of the row, and changing the
// row alone then has no effect.
ParameterControl* FilmDialog::Make(const ControlSpec& s)
{
    const int key = KvKeyOfCode(s.key);
    // The film sliders' ranges live in one table, which also bounds the values that size the render's work.
    const SliderRange* range = SliderRangeOf(key);
    const double minimum = range ? range->minimum : s.minimum, maximum = range ? range->maximum : s.maximum;
    switch (s.kind) {
    case ControlSpec::IntSlider:
        return new IntSliderControl(key, Tr(s.label), Tr(s.tip), static_cast<int>(minimum), static_cast<int>(maximum));
    case ControlSpec::DoubleSlider:
        return new DoubleSliderControl(key, Tr(s.label), Tr(s.tip), minimum, maximum);
    case ControlSpec::Check:
        return new CheckboxControl(key, Tr(s.label), Tr(s.tip));
    case ControlSpec::Color:
        return new ColorControl(key, Tr(s.label), Tr(s.tip), true);
    case ControlSpec::List: {
        auto* list = new ListBoxControl(key, Tr(s.label), Tr(s.tip));
        for (const auto& [code, text] : s.entries) list->AddPair(KvKeyOfCode(code), Tr(text));
        return list;
    }
    case ControlSpec::Mixer:
        return new ChannelMixerControl(key);
    case ControlSpec::Seed:
        return new RandomSeedControl(key);
    }
    return nullptr;
}

// The order in the table is the order in which controls are added. A group with a title gets its
// own box; without one its controls go directly on the page.
void FilmDialog::AddGroups(QWidget* page, const std::vector<GroupSpec>& groups)
{
    for (const GroupSpec& group : groups) {
        QGroupBox* box = group.title ? AddStandardGroupBoxToStandardTabPage(Tr(group.title), page) : nullptr;
        for (const ControlSpec& spec : group.controls) {
            if (box)
                AddParameterControlToStandardGroupBox(Make(spec), box);
            else
                AddParameterControlToStandardTabPage(Make(spec), page);
        }
    }
}

// The curve is returned so that a dialog can connect more to it, as the colour dialog does with
// its channel shortcuts.
ToneCurveControl* FilmDialog::AddToneTab()
{
    QWidget* page = AddStandardTabPage(Tr("Tone"));
    auto* curve = new ToneCurveControl(this);
    AddParameterControlToStandardTabPage(curve, page);
    connect(curve, &ToneCurveControl::ChangeShowOriginal, PreviewScene(), &Preview::setShowOriginal);
    return curve;
}

// A code for which this dialog has no control is passed over, so a rule may name controls that
// only some dialogs build.
void FilmDialog::Enable(std::initializer_list<const char*> keys, bool on)
{
    for (const char* k : keys)
        if (ParameterControl* c = ControlForKey(KvKeyOfCode(k))) c->setEnabled(on);
}

// Gets the new value of one parameter; a rule that needs a second one reads it from Current().
// Such a condition is therefore written twice, once for a change from either side, and both must
// stay in step. grainKeys are the controls that depend on grain strength alone. Push Processing is
// in neither dialog's list, so strength 0 doesn't disable it; by its tip it also raises contrast.
void FilmDialog::SharedRules(int key, const QVariant& value, std::initializer_list<const char*> grainKeys)
{
    const FilterParameters& current = Current();
    if (key == KvKey("CFsa")) {
        Enable({"CFsr", "CFst", "CFsl"}, value.toDouble() > 0);
    } else if (key == KvKey("CFbo")) {
        Enable({"CFbr", "CFlb"}, value.toInt() > 0);
    } else if (key == KvKey("CGst")) {
        // Strength 40 with CGau on enables the film format and relative size and disables the
        // absolute size; with CGau off it is the reverse. At strength 0 all three are disabled.
        const bool s = value.toDouble() > 0;
        const bool a = current.GetParameter<bool>(KvKey("CGau"));
        Enable(grainKeys, s);
        Enable({"CGff", "CGsr"}, s && a);
        Enable({"CGsa"}, s && !a);
    } else if (key == KvKey("CGau")) {
        const bool a = value.toBool();
        const bool s = current.GetParameter<double>(KvKey("CGst")) > 0;
        Enable({"CGff", "CGsr"}, s && a);
        Enable({"CGsa"}, s && !a);
    } else if (key == KvKey("SVva")) {
        // Negative amounts count as well, since they give a white vignette; only 0 switches the
        // other controls off.
        Enable({"SVvs", "SVrn", "SVvf", "SVda", "SVds"}, value.toInt() != 0);
    } else if (key == KvKey("DSst")) {
        // Dust and scratches share the size control: with dust at 0 and scratches at 20 it stays
        // enabled, and it is disabled only when both are 0.
        Enable({"DSsi"}, value.toInt() > 0 || current.GetParameter<int>(KvKey("DSss")) > 0);
    } else if (key == KvKey("DSss")) {
        Enable({"DSsl"}, value.toInt() > 0);
        Enable({"DSsi"}, current.GetParameter<int>(KvKey("DSst")) != 0 || value.toInt() > 0);
    }
}

// Disabling the control that has the keyboard focus can leave the application with no focused
// widget. The dialog then takes the focus itself, so that key presses still reach it; if a widget
// has the focus, nothing changes.
void FilmDialog::KeepFocus()
{
    if (!QApplication::focusWidget()) setFocus(Qt::TabFocusReason);
}

// ---- Black and White

const std::vector<GroupSpec>& BlackAndWhiteDialog::ColorTab()
{
    // The mixer is one row with a single key, and needs no label or tip because Make passes it
    // just that key. For the inks, UpdateUIState disables position and colour while the strength
    // is 0.
    static const std::vector<GroupSpec> tab = {
        {"Color Conversion", {{CS::Mixer, "BWcm", nullptr, nullptr, 0, 0, {}}}},
        {"Colorization",
         {{CS::IntSlider, "BW1s", "Ink 1 Strength", "Amount of the first ink to use", 0, 100, {}},
          {CS::IntSlider, "BW1p", "Ink 1 Position (Shadow/Highlight)",
           "A low value puts this ink in the shadows.  A high value puts it in the highlights.", 0, 100, {}},
          {CS::Color, "BW1c", "Ink 1 Color:", "First toning ink", 0, 0, {}},
          {CS::IntSlider, "BW2s", "Ink 2 Strength", "Amount of the second ink to use", 0, 100, {}},
          {CS::IntSlider, "BW2p", "Ink 2 Position (Shadow/Highlight)",
           "A low value puts this ink in the shadows.  A high value puts it in the highlights.", 0, 100, {}},
          {CS::Color, "BW2c", "Ink 2 Color:", "Second toning ink", 0, 0, {}}}}};
    return tab;
}

const std::vector<GroupSpec>& BlackAndWhiteDialog::IrTab()
{
    static const std::vector<GroupSpec> tab = {
        {nullptr,
         {{CS::IntSlider, "IRco", "Color Contrast", "Darken blues (like skies) and brighten greens (like plants)", 0, 100,
           {}},
          {CS::IntSlider, "IRho", "Halation Opacity", "Visibility of the glow around bright areas", 0, 100, {}},
          {CS::DoubleSlider, "IRhg", "Halation Spread", "Size of the glow around bright areas", 1, 100, {}}}}};
    return tab;
}

void BlackAndWhiteDialog::InitParameterControls()
{
    QWidget* color = AddStandardTabPage(Tr("Color"));
    AddNewLayerControlsToStandardTabPage(color);
    AddGroups(color, ColorTab());
    AddToneTab();
    AddGroups(AddStandardTabPage(Tr("Focus")), FocusTab());
    AddGroups(AddStandardTabPage(Tr("Grain")), GrainTab(false));
    AddGroups(AddStandardTabPage(Tr("IR")), IrTab());
    AddGroups(AddStandardTabPage(Tr("Age")), AgeTab());
}

// The dialog's own keys are handled first and the rest go to SharedRules, which does nothing for a
// key it doesn't list. KeepFocus comes last, because the branches above may have disabled the
// focused control.
void BlackAndWhiteDialog::UpdateUIState(int key, QVariant value)
{
    if (key == KvKey("BW1s"))
        Enable({"BW1p", "BW1c"}, value.toInt() > 0);
    else if (key == KvKey("BW2s"))
        Enable({"BW2p", "BW2c"}, value.toInt() > 0);
    else if (key == KvKey("IRho"))
        Enable({"IRhg"}, value.toInt() > 0);
    else
        SharedRules(key, value, {"CGsh", "CGmi", "CGhi", "CGgo", "CGau"});
    KeepFocus();
}

// ---- Color Film

const std::vector<GroupSpec>& ColorFilmDialog::ColorTab()
{
    // Only the filter colour depends on another row here: UpdateUIState enables it while Density
    // is above 0. Cooling/Warming works independently of the filter, as its tip says, and so has
    // no such rule.
    static const std::vector<GroupSpec> tab = {
        {"Color Filter",
         {{CS::IntSlider, "CFfd", "Density", "Higher values make the filter color the light more intensely", 0, 100,
           {}},
          {CS::Color, "CFfc", "Color:", "Color of a simulated filter in front of the lens", 0, 0, {}},
          {CS::IntSlider, "CFwa", "Cooling/Warming",
           "Positive values warm the image, negative values cool it (independent of color filtering above))", -100,
           100, {}},
          {CS::Check, "CFpb", "Preserve Luminosity",
           "Prevents luminosity changes due to color filtering or cooling/warming", 0, 0, {}}}},
        {"Saturation",
         {{CS::IntSlider, "CFsb", "Master", "Amount to increase/decrease saturation", -100, 100, {}},
          {CS::IntSlider, "CSbr", "Red", "Amount to saturate red areas", -100, 100, {}},
          {CS::IntSlider, "CSbg", "Green", "Amount to saturate green areas", -100, 100, {}},
          {CS::IntSlider, "CSbb", "Blue", "Amount to saturate blue areas", -100, 100, {}}}}};
    return tab;
}

void ColorFilmDialog::InitParameterControls()
{
    QWidget* color = AddStandardTabPage(Tr("Color"));
    AddNewLayerControlsToStandardTabPage(color);
    AddGroups(color, ColorTab());

    ToneCurveControl* curve = AddToneTab();
    // Window-wide, so that they pick the curve's channel from any tab.
    void (ToneCurveControl::*channels[4])() = {&ToneCurveControl::setRGBChannel, &ToneCurveControl::setRedChannel,
                                               &ToneCurveControl::setGreenChannel, &ToneCurveControl::setBlueChannel};
    // Alt+2 picks the RGB channel, Alt+3 red, Alt+4 green and Alt+5 blue. The array above has to
    // keep that order, since i selects both the key and the slot.
    for (int i = 0; i < 4; ++i) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_2 + i)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, curve, channels[i]);
    }

    // The Strips tab and its controls are built only if this preference is set; without a stored
    // value they are left out.
    QSettings settings;
    settings.beginGroup(FILTER_DIALOG_GROUP + QStringLiteral("/ColorFilm"));
    if (settings.value(QStringLiteral("Show Strip Tab"), false).toBool()) {
        QWidget* strips = AddStandardTabPage(Tr("Strips"));
        if (QLayout* l = strips->layout()) {
            l->setSpacing(1);
            l->setContentsMargins(1, 1, 1, 1);
        }
        AddGroups(strips, {{nullptr,
                            {{CS::List, "CGcs", "Color System:", "Color System Help", 0, 0,
                              {{"CGad", "Additive"}, {"CGsu", "Subtractive"}}}}}});
        static const char* const enableLabels[3] = {"Enable Dye 1", "Enable Dye 2", "Enable Dye 3"};
        static const char* const colorLabels[3] = {"Dye Color 1:", "Dye Color 2:", "Dye Color 3:"};
        static const char* const sliderKeys[6] = {"CFr", "CFy", "CFg", "CFc", "CFb", "CFm"};
        static const char* const sliderLabels[6] = {"Reds", "Yellows", "Greens", "Cyans", "Blues", "Magentas"};
        static const char* const sliderTips[6] = {"Reds Help",   "Colors Help", "Colors Help",
                                                  "Colors Help", "Colors Help", "Colors Help"};
        // One round builds the controls of one dye by appending its number to the codes. For 2
        // these are CFs2 and CFd2 side by side, then the sliders CFr2, CFy2, CFg2, CFc2, CFb2 and
        // CFm2.
        for (int n = 1; n <= 3; ++n) {
            const QByteArray digit = QByteArray::number(n);
            auto* row = new QHBoxLayout;
            auto* enable = new CheckboxControl(KvKeyOfCode(QByteArray("CFs" + digit).constData()), Tr(enableLabels[n - 1]),
                                               Tr("Dye Color Help Help"));
            auto* dye = new ColorControl(KvKeyOfCode(QByteArray("CFd" + digit).constData()), Tr(colorLabels[n - 1]),
                                         Tr("Dye Color Help"), true);
            row->addWidget(enable);
            row->addWidget(dye);
            if (auto* box = qobject_cast<QBoxLayout*>(strips->layout())) box->addLayout(row);
            // The row is laid out by hand, without the AddParameterControl functions that
            // AddGroups uses, so both controls are registered explicitly.
            RegisterParameterControl(enable);
            RegisterParameterControl(dye);
            std::vector<ControlSpec> sliders;
            // The specs keep bare pointers into these byte arrays for their codes. The arrays are
            // therefore filled before the first pointer is taken, and must live until AddGroups
            // has returned; Make turns a code into a key at once.
            std::vector<QByteArray> keys;
            for (int i = 0; i < 6; ++i) keys.push_back(QByteArray(sliderKeys[i]) + digit);
            for (int i = 0; i < 6; ++i)
                sliders.push_back({CS::IntSlider, keys[i].constData(), sliderLabels[i], sliderTips[i], -200, 200, {}});
            AddGroups(strips, {{nullptr, sliders}});
        }
    }

    AddGroups(AddStandardTabPage(Tr("Focus")), FocusTab());
    AddGroups(AddStandardTabPage(Tr("Grain")), GrainTab(true));
    AddGroups(AddStandardTabPage(Tr("Age")), AgeTab());
}

// Same scheme as in the black-and-white dialog, but the grain keys include CGgc, because this
// dialog's Grain tab is built with Color Variation.
void ColorFilmDialog::UpdateUIState(int key, QVariant value)
{
    if (key == KvKey("CFfd"))
        Enable({"CFfc"}, value.toInt() > 0);
    else
        SharedRules(key, value, {"CGsh", "CGmi", "CGhi", "CGgo", "CGgc", "CGau"});
    KeepFocus();
}
