/*
 * Opens the film dialogs for filter ids 0 and 1 over a test host and compares what they show with
 * tables written out by hand. The fixture prepares settings and host, Open builds a live filter
 * and its dialog, and the helpers then walk the widget tree for controls, tab titles and geometry.
 * Tables and live controls are matched through the control's first key. Settings and host answers
 * have to be in place before Open, and a test that opens several dialogs must release the dialog
 * and then the filter before opening the next.
 */
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>
#include <set>

#include "dialog/ChannelMixerControl.h"
#include "dialog/CheckboxControl.h"
#include "dialog/ColorControl.h"
#include "dialog/ComboNoWheel.h"
#include "dialog/CustomSlider.h"
#include "dialog/FilmDialogs.h"
#include "dialog/FilterDialogRegistration.h"
#include "dialog/ListBoxControl.h"
#include "dialog/RandomSeedControl.h"
#include "dialog/SliderControl.h"
#include "dialog/SpinBoxes.h"
#include "dialog/ToneCurveControl.h"
#include "filters/BlackAndWhite.h"
#include "filters/ColorFilm.h"
#include "framework/BaseGraphicsApplication.h"
#include "framework/GeneralFilter.h"
#include "tests/support/TestHostAdapter.h"

namespace {

// What a person sees of each control, transcribed from the layouts: kind, key, label, tool tip and range (or the
// list box's entries, "|"-separated).
struct Expected {
    // Has to be one of the strings KindOf returns; it also selects which of the other fields
    // CheckControls compares.
    const char* kind;
    // The row is looked up by this key, so it must be unique within the list handed to
    // CheckControls. The struct owns none of its strings; they must outlive the row.
    const char* key;
    const char* label;
    const char* tip;
    // Both limits are compared for "int" and "double" rows only; the other kinds carry 0, 0 as
    // filler.
    double minimum;
    double maximum;
    // Read for "list" rows only, and compared in order, so swapping two entries fails the test.
    const char* entries;
};

// These are the combo box entries joined with "|"; the CGff row below refers to them.
const char* const formats = "135 (24x36mm)|120 (56mm tall)|4x5 inches";

// Rows that both dialogs must show, 31 in all. A test copies this list and appends the rows
// particular to its dialog. The "curve" row has an empty label and tip because CheckControls
// compares only key and kind for it.
const std::vector<Expected> shared = {
    {"check", "NLnl", "Create Output In New Layer Above Current",
     "Put the output on a new layer above the current one. Turn this off when recording an action! (Photoshop only).",
     0, 0, ""},
    {"int", "Intn", "Overall Intensity", "Amount the filter will affect the image.", 20, 100, ""},
    {"curve", "CErg", "", "", 0, 0, ""},
    {"double", "CFsa", "Amount", "Amount to apply unsharp masking", 0, 100, ""},
    {"double", "CFsr", "Radius", "Radius for unsharp masking (relative to image size, rather than in pixels)", 1, 100,
     ""},
    {"double", "CFst", "Threshold", "Threshold for unsharp masking", 0, 100, ""},
    {"check", "CFsl", "Sharpen Brightness Only", "Preserve color by sharpening only the brightness channel", 0, 0, ""},
    {"int", "CFbo", "Opacity", "Visibility of the blurring effect", 0, 100, ""},
    {"double", "CFbr", "Radius", "Distance that features are smeared (relative to image size, rather than in pixels)",
     1, 100, ""},
    {"int", "CFlb", "Lens Warp", "Amount the lens blurs the edges of the image relative to the center", 0, 100, ""},
    {"double", "CGst", "Overall Grain Strength", "Affects grain visibility in all areas", 0, 200, ""},
    {"double", "CGsh", "Shadow", "Visibility of density variations in shadows", 0, 100, ""},
    {"double", "CGmi", "Midtone", "Visibility of density variations in midtones", 0, 100, ""},
    {"double", "CGhi", "Highlight", "Visibility of density variations in highlights", 0, 100, ""},
    {"int", "CGgo", "Roughness", "Controls the sharpness of grain edges", 0, 100, ""},
    {"double", "BWpu", "Push Processing", "Increases contrast and grain.  Slightly loses detail.", 0, 3, ""},
    {"check", "CGau", "Automatic", "When on, grain size is determined from the film format and image size", 0, 0, ""},
    {"list", "CGff", "Film Format:", "Size of the film being simulated (larger format results in smaller grain)", 0, 0,
     formats},
    {"double", "CGsr", "Relative", "Nudges the grain size that is determined from film format and image size", 0.2, 5,
     ""},
    {"double", "CGsa", "Absolute Grain Size (Pixels)",
     "Diameter of the density variations (independent of film format or image size)", 1, 15, ""},
    {"int", "SVva", "Amount",
     "Intensity of vignette. If you set the value to 0, the vignette will disappear. Negative values create a white "
     "vignette, positive values create a black vignette.",
     -100, 100, ""},
    {"int", "SVvs", "Size", "The radius of the vignette. Negative values shrink the vignette, positive values enlarge it.",
     -100, 100, ""},
    {"int", "SVrn", "Roundness",
     "Controls the shape of the vignette. Negative values make it square, positive values make it circular.", -100, 100,
     ""},
    {"int", "SVvf", "Softness", "Controls how abruptly the image fades out.", 0, 100, ""},
    {"int", "SVda", "Distortion Amount", "Randomly displace the edge of the vignette for a more handmade look.", 0, 100,
     ""},
    {"int", "SVds", "Distortion Lump Size", "Distortion Lump Size", 1, 100, ""},
    {"int", "DSst", "Dust Amount", "Add dust particles to the image for an aged look", 0, 100, ""},
    {"int", "DSsi", "Dust/Scratch Size", "Controls the size and spacing of the dust and scratches", 1, 100, ""},
    {"int", "DSss", "Scratch Amount", "Add scratches to the image for an aged look", 0, 100, ""},
    {"int", "DSsl", "Scratch Length", "Average length of the scratches", 0, 100, ""},
    {"seed", "RndS", "", "Controls the random aspect of the filter", 0, 0, ""},
};

// Added to the shared rows for filter id 0, giving 31 + 10 = 41 expected controls. The "mixer" row
// is checked by key and kind alone.
const std::vector<Expected> blackAndWhiteOnly = {
    {"mixer", "BWcm", "", "", 0, 0, ""},
    {"int", "BW1s", "Ink 1 Strength", "Amount of the first ink to use", 0, 100, ""},
    {"int", "BW1p", "Ink 1 Position (Shadow/Highlight)",
     "A low value puts this ink in the shadows.  A high value puts it in the highlights.", 0, 100, ""},
    {"color", "BW1c", "Ink 1 Color:", "First toning ink", 0, 0, ""},
    {"int", "BW2s", "Ink 2 Strength", "Amount of the second ink to use", 0, 100, ""},
    {"int", "BW2p", "Ink 2 Position (Shadow/Highlight)",
     "A low value puts this ink in the shadows.  A high value puts it in the highlights.", 0, 100, ""},
    {"color", "BW2c", "Ink 2 Color:", "Second toning ink", 0, 0, ""},
    {"int", "IRco", "Color Contrast", "Darken blues (like skies) and brighten greens (like plants)", 0, 100, ""},
    {"int", "IRho", "Halation Opacity", "Visibility of the glow around bright areas", 0, 100, ""},
    {"double", "IRhg", "Halation Spread", "Size of the glow around bright areas", 1, 100, ""},
};

// Added to the shared rows for filter id 1, giving 31 + 9 = 40 expected controls. The strip rows
// are kept apart because they are expected only when the preference for that tab is set.
const std::vector<Expected> colorFilmOnly = {
    {"int", "CFfd", "Density", "Higher values make the filter color the light more intensely", 0, 100, ""},
    {"color", "CFfc", "Color:", "Color of a simulated filter in front of the lens", 0, 0, ""},
    {"int", "CFwa", "Cooling/Warming",
     "Positive values warm the image, negative values cool it (independent of color filtering above))", -100, 100, ""},
    {"check", "CFpb", "Preserve Luminosity", "Prevents luminosity changes due to color filtering or cooling/warming", 0,
     0, ""},
    {"int", "CFsb", "Master", "Amount to increase/decrease saturation", -100, 100, ""},
    {"int", "CSbr", "Red", "Amount to saturate red areas", -100, 100, ""},
    {"int", "CSbg", "Green", "Amount to saturate green areas", -100, 100, ""},
    {"int", "CSbb", "Blue", "Amount to saturate blue areas", -100, 100, ""},
    {"int", "CGgc", "Color Variation", "Controls how much hue and saturation change", 0, 100, ""},
};

// Builds the rows of the strip tab: one list box, then a check box, a color and six sliders for
// each of three dyes, so 1 + 3 * 8 = 25 rows. Generated keys end in the dye number, which keeps
// "CFb2" distinct from the shared "CFbo".
std::vector<Expected> StripControls()
{
    // Expected keeps bare pointers, so the generated strings need an owner that outlives the
    // returned rows. Growing the vector moves the QByteArray objects but not their heap text, so
    // pointers taken earlier stay valid. Each call appends another 30 strings.
    static std::vector<QByteArray> storage;
    std::vector<Expected> out = {{"list", "CGcs", "Color System:", "Color System Help", 0, 0, "Additive|Subtractive"}};
    // The first string is a key prefix that gets the dye number appended, so "CFr" becomes "CFr2"
    // for dye 2; label and tip are used unchanged for all three dyes.
    const char* sliders[6][3] = {{"CFr", "Reds", "Reds Help"},     {"CFy", "Yellows", "Colors Help"},
                                 {"CFg", "Greens", "Colors Help"}, {"CFc", "Cyans", "Colors Help"},
                                 {"CFb", "Blues", "Colors Help"},  {"CFm", "Magentas", "Colors Help"}};
    for (int n = 1; n <= 3; ++n) {
        const QByteArray d = QByteArray::number(n);
        for (const QByteArray& s : {"CFs" + d, "Enable Dye " + d, "CFd" + d, "Dye Color " + d + ":"})
            storage.push_back(s);
        // Index of the first of the four strings just appended. It is counted back from the end
        // because the slider keys are stored in between: on a first call it is 0 for dye 1 and 10
        // for dye 2. It must be taken before the slider loop appends more.
        const size_t base = storage.size() - 4;
        out.push_back({"check", storage[base].constData(), storage[base + 1].constData(), "Dye Color Help Help", 0, 0,
                       ""});
        out.push_back({"color", storage[base + 2].constData(), storage[base + 3].constData(), "Dye Color Help", 0, 0, ""});
        for (auto& s : sliders) {
            storage.push_back(QByteArray(s[0]) + d);
            out.push_back({"int", storage.back().constData(), s[1], s[2], -200, 200, ""});
        }
    }
    return out;
}

// Maps a control's runtime type to the word used in the tables. A type not tried here gives
// "other", which no row uses, so the kind comparison in CheckControls fails for it.
QString KindOf(ParameterControl* c)
{
    if (qobject_cast<IntSliderControl*>(c)) return "int";
    if (qobject_cast<DoubleSliderControl*>(c)) return "double";
    if (qobject_cast<CheckboxControl*>(c)) return "check";
    if (qobject_cast<ListBoxControl*>(c)) return "list";
    if (qobject_cast<ColorControl*>(c)) return "color";
    if (qobject_cast<ChannelMixerControl*>(c)) return "mixer";
    if (qobject_cast<RandomSeedControl*>(c)) return "seed";
    if (qobject_cast<ToneCurveControl*>(c)) return "curve";
    return "other";
}

// Fixture that owns one host, one filter and one dialog at a time. GoogleTest constructs a fresh
// instance for each test, so the pointers start out null.
class FilmDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A default-constructed QSettings finds its store through the application's identity, so
        // this has to precede the clear below.
        BaseGraphicsApplication::SetIdentity();
        QSettings().clear();
        BlackAndWhite::Register();
        RegisterColorFilmFilter();
        RegisterFilterDialogs();
        host = std::make_unique<TestHostAdapter>(120, 80);
        host->answers.outputOnNewLayerAvailable = true;
        // A scripted run starts from the filter's current parameters (here its defaults) without a setting file.
        host->answers.scripted = true;
        // The samples vary with position and wrap at 256: x=10, y=20, c=1 gives 20 + 60 + 70 =
        // 150, while x=100, y=10, c=1 gives 300, stored as 44.
        host->FillLayer([](int x, int y, int c) { return (x * 2 + y * 3 + c * 70) & 255; });
    }
    // Releases the dialog first, then the filter; the host goes last, when the fixture's members
    // are destroyed. The filter is null if a test already deleted it. Clearing the settings keeps
    // a preference written by one test from reaching the next.
    void TearDown() override
    {
        dialog.reset();
        if (filter) DeleteGeneralFilter(filter);
        QSettings().clear();
    }

    // Creates the filter and then its dialog, leaving both in the members. It overwrites the
    // filter pointer without freeing the old one, so a repeated call needs the previous dialog
    // reset and filter deleted first.
    void Open(int filterId)
    {
        filter = static_cast<GeneralFilter*>(CreateGeneralFilter(host.get(), filterId));
        ASSERT_NE(filter, nullptr);
        boost::shared_ptr<FilterDialogBase> made = GeneralFilter::CreateFilterDialog(nullptr, filterId);
        // The cast shares ownership with the pointer it came from and yields null if the dialog is
        // of another type, which the next assertion reports.
        dialog = boost::dynamic_pointer_cast<FilterDialog>(made);
        ASSERT_TRUE(dialog);
        dialog->Init();
    }

    // Every control the layout registered (the curve's own adjuster sliders are part of the curve control).
    std::vector<ParameterControl*> Controls() const
    {
        std::vector<ParameterControl*> out;
        for (ParameterControl* c : dialog->findChildren<ParameterControl*>()) {
            bool inCurve = false;
            // Climbs the whole parent chain, so a slider nested at any depth inside the curve is
            // left out. The climb starts at the parent, so the curve control itself stays in the
            // result.
            for (QObject* p = c->parent(); p; p = p->parent())
                if (qobject_cast<ToneCurveControl*>(p)) inCurve = true;
            if (!inCurve) out.push_back(c);
        }
        return out;
    }

    // Compares in both directions: each control found must have a row and a key not seen before,
    // and the final count shows whether a row was left without a control.
    void CheckControls(const std::vector<Expected>& expected)
    {
        std::set<QString> seen;
        for (ParameterControl* c : Controls()) {
            // A control may report several keys; the first one identifies it here, so the list
            // must not be empty.
            const QString key = KvKeyText(c->GetKeys().front());
            const Expected* e = nullptr;
            for (const Expected& x : expected)
                if (key == x.key) e = &x;
            // Fatal because the row is dereferenced from here on; an unknown control therefore
            // ends the walk and later controls go unchecked.
            ASSERT_NE(e, nullptr) << "unexpected control " << key.toStdString();
            // The insert reports false when two controls carry the same first key, which would
            // otherwise hide behind a single row.
            EXPECT_TRUE(seen.insert(key).second) << key.toStdString();
            // Looking the key up through the dialog must lead back to this very object, not merely
            // to one of the same kind.
            EXPECT_EQ(dialog->ControlForKey(KvKeyOfCode(e->key)), c);
            EXPECT_EQ(KindOf(c), e->kind) << e->key;
            // Held as a QString so that the comparisons below look at the text; two const char
            // pointers would be compared by address.
            const QString kind = e->kind;
            if (kind == "int") {
                auto* s = static_cast<IntSliderControl*>(c);
                EXPECT_EQ(s->Label()->text(), e->label) << e->key;
                EXPECT_EQ(s->toolTip(), e->tip) << e->key;
                EXPECT_EQ(s->SpinBox()->minimum(), e->minimum) << e->key;
                EXPECT_EQ(s->SpinBox()->maximum(), e->maximum) << e->key;
            } else if (kind == "double") {
                auto* s = static_cast<DoubleSliderControl*>(c);
                EXPECT_EQ(s->Label()->text(), e->label) << e->key;
                EXPECT_EQ(s->toolTip(), e->tip) << e->key;
                // Allows for rounding in the last digits, which matters for limits such as 0.2
                // that have no exact binary form.
                EXPECT_DOUBLE_EQ(s->SpinBox()->minimum(), e->minimum) << e->key;
                EXPECT_DOUBLE_EQ(s->SpinBox()->maximum(), e->maximum) << e->key;
            } else if (kind == "check") {
                auto* s = static_cast<CheckboxControl*>(c);
                EXPECT_EQ(s->CheckBox()->text(), e->label) << e->key;
                EXPECT_EQ(s->toolTip(), e->tip) << e->key;
            } else if (kind == "list") {
                auto* s = static_cast<ListBoxControl*>(c);
                EXPECT_EQ(s->findChild<QLabel*>()->text(), e->label) << e->key;
                // The list box is the one kind whose tip is read from the inner combo box instead
                // of the control itself.
                EXPECT_EQ(s->ComboBox()->toolTip(), e->tip) << e->key;
                QStringList items;
                for (int i = 0; i < s->ComboBox()->count(); ++i) items << s->ComboBox()->itemText(i);
                EXPECT_EQ(items.join("|"), e->entries) << e->key;
            } else if (kind == "color") {
                EXPECT_EQ(c->findChild<QLabel*>()->text(), e->label) << e->key;
                EXPECT_EQ(c->toolTip(), e->tip) << e->key;
            } else if (kind == "seed") {
                // A seed has no label to compare. The curve and mixer kinds match none of these
                // branches, so their key, lookup and kind are all that is checked.
                EXPECT_EQ(c->toolTip(), e->tip);
            }
        }
        // The set holds distinct keys that all have a row, so equal sizes mean no row is missing.
        // For filter id 0 both sides are 41.
        EXPECT_EQ(seen.size(), expected.size());
    }

    // Returns the first keys of the controls that are disabled, sorted so the result does not
    // depend on the order of the widget tree. Qt also reports a control as disabled when one of
    // its ancestors is. Lists compared with this must be sorted the same way, with capitals before
    // small letters.
    QStringList DisabledKeys() const
    {
        QStringList out;
        for (ParameterControl* c : Controls())
            if (!c->isEnabled()) out << KvKeyText(c->GetKeys().front());
        out.sort();
        return out;
    }

    // Returns the titles in display order. The tests compare only the tail of this list, so tabs
    // standing before the named ones are not pinned down.
    QStringList TabTitles() const
    {
        QStringList out;
        for (int i = 0; i < dialog->TabWidget()->count(); ++i) out << dialog->TabWidget()->tabText(i);
        return out;
    }

    // Every widget of every tab page lies inside its parent: nothing is clipped or hangs over an edge.
    void CheckGeometry()
    {
        dialog->resize(1200, 900);
        dialog->show();
        // The visibility test below depends on the window really being shown, so the check stops
        // here if it never appears.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QTabWidget* tabs = dialog->TabWidget();
        for (int i = 0; i < tabs->count(); ++i) {
            // Only the current page's widgets count as visible, so each page has to be brought to
            // the front before it is measured.
            tabs->setCurrentIndex(i);
            // Lets pending layout work finish, so the geometry read below is the final one.
            QApplication::processEvents();
            QWidget* page = tabs->widget(i);
            for (QWidget* w : page->findChildren<QWidget*>()) {
                // Hidden widgets may never have been laid out, and a top-level window's geometry
                // is in screen coordinates, so neither can be compared with a parent's rectangle.
                if (!w->isVisible() || !w->parentWidget() || w->isWindow()) continue;
                // A child's geometry is in its parent's coordinates, so it is compared with
                // rect(), which starts at 0,0, and not with the parent's own geometry.
                const QRect inside = w->parentWidget()->rect();
                EXPECT_TRUE(inside.contains(w->geometry()))
                    << tabs->tabText(i).toStdString() << ": " << w->metaObject()->className() << " "
                    << w->objectName().toStdString();
            }
        }
        // The environment variable overrides the folder for the picture; when it is unset,
        // "artefacts" under the current directory is used.
        const QString artefacts = qEnvironmentVariable("SILVANE_TEST_ARTEFACTS", QDir::currentPath() + "/artefacts");
        QDir().mkpath(artefacts);
        tabs->setCurrentIndex(1);
        // Saves the second tab as a picture named after the dialog's class. The result of saving
        // is not asserted, so this step cannot fail the test.
        dialog->grab().save(artefacts + "/" + dialog->metaObject()->className() + ".png");
    }

    // The filter is created on this host through a raw pointer, so the host must stay alive until
    // the filter has been deleted.
    std::unique_ptr<TestHostAdapter> host;
    // Owned by hand and released with DeleteGeneralFilter. A test that deletes it early must set
    // it back to null, or TearDown would delete it a second time.
    GeneralFilter* filter = nullptr;
    boost::shared_ptr<FilterDialog> dialog;
};

TEST_F(FilmDialogs, BlackAndWhiteShowsEveryControlOfItsLayout)
{
    Open(0);
    EXPECT_NE(dynamic_cast<BlackAndWhiteDialog*>(dialog.get()), nullptr);
    EXPECT_EQ(TabTitles().mid(TabTitles().size() - 6), (QStringList{"Color", "Tone", "Focus", "Grain", "IR", "Age"}));
    std::vector<Expected> all = shared;
    all.insert(all.end(), blackAndWhiteOnly.begin(), blackAndWhiteOnly.end());
    CheckControls(all);
}

TEST_F(FilmDialogs, ColorFilmShowsEveryControlOfItsLayout)
{
    Open(1);
    EXPECT_NE(dynamic_cast<ColorFilmDialog*>(dialog.get()), nullptr);
    EXPECT_EQ(TabTitles().mid(TabTitles().size() - 5), (QStringList{"Color", "Tone", "Focus", "Grain", "Age"}));
    // SetUp emptied the settings, so this pins the default: without the preference there is no
    // strip tab.
    EXPECT_FALSE(TabTitles().contains("Strips"));
    std::vector<Expected> all = shared;
    all.insert(all.end(), colorFilmOnly.begin(), colorFilmOnly.end());
    CheckControls(all);
}

TEST_F(FilmDialogs, ShowStripTabAddsTheStrips)
{
    // Written before Open so that the preference is already stored when the dialog is built.
    QSettings().setValue("FilterDialog/ColorFilm/Show Strip Tab", true);
    Open(1);
    EXPECT_EQ(TabTitles().mid(TabTitles().size() - 6),
              (QStringList{"Color", "Tone", "Strips", "Focus", "Grain", "Age"}));
    std::vector<Expected> all = shared;
    all.insert(all.end(), colorFilmOnly.begin(), colorFilmOnly.end());
    const std::vector<Expected> strips = StripControls();
    all.insert(all.end(), strips.begin(), strips.end());
    // The expected list now holds 31 + 9 + 25 = 65 rows, so the strips must come on top of the
    // usual controls without replacing any.
    CheckControls(all);
}

TEST_F(FilmDialogs, DefaultsDisableWhatHasNoEffect)
{
    struct Case {
        int filterId;
        QStringList disabled;
    };
    // Complete lists of what is disabled straight after opening, in the sorted order DisabledKeys
    // produces. A control that becomes disabled or enabled by default has to be changed here and
    // in the counts below.
    const Case cases[] = {
        {0, {"BW1c", "BW1p", "BW2c", "BW2p", "CFbr", "CFlb", "CFsl", "CFsr", "CFst", "CGau", "CGff", "CGgo", "CGhi",
             "CGmi", "CGsa", "CGsh", "CGsr", "DSsi", "DSsl", "IRhg", "SVda", "SVds", "SVrn", "SVvf", "SVvs"}},
        {1, {"CFbr", "CFfc", "CFlb", "CFsl", "CFsr", "CFst", "CGau", "CGff", "CGgc", "CGgo", "CGhi", "CGmi", "CGsa",
             "CGsh", "CGsr", "DSsi", "DSsl", "SVda", "SVds", "SVrn", "SVvf", "SVvs"}},
    };
    for (const Case& c : cases) {
        Open(c.filterId);
        EXPECT_EQ(DisabledKeys(), c.disabled) << c.filterId;
        EXPECT_EQ(DisabledKeys().size(), c.filterId == 0 ? 25 : 22);
        // Releases by hand in the same order as TearDown, because Open would otherwise overwrite a
        // filter that is still alive.
        dialog.reset();
        DeleteGeneralFilter(filter);
        filter = nullptr;
    }
}

// Changes go through the dialog as a control reports them; each rule reads the other key from the map.
TEST_F(FilmDialogs, EnableRulesDoNotDependOnTheOrderOfChanges)
{
    struct Change {
        const char* key;
        QVariant value;
    };
    // The two lists name only the controls a case cares about; a control in neither list is not
    // checked.
    struct Case {
        std::vector<Change> changes;
        QStringList enabled;
        QStringList disabled;
    };
    // Rows two and three apply the same pair of changes in opposite orders and expect the same
    // outcome: CGst at 50 with CGau off enables CGsa and disables CGff and CGsr. With CGst at 0
    // all three are disabled whatever CGau says. SVva at -1 shows that negative amounts count as
    // active. With DSst at 5, returning DSss to 0 disables DSsl but leaves DSsi enabled.
    const Case cases[] = {
        {{{"CGau", true}, {"CGst", 50.0}}, {"CGff", "CGsr", "CGsh", "CGau"}, {"CGsa"}},
        {{{"CGst", 50.0}, {"CGau", false}}, {"CGsa"}, {"CGff", "CGsr"}},
        {{{"CGau", false}, {"CGst", 50.0}}, {"CGsa"}, {"CGff", "CGsr"}},
        {{{"CGst", 0.0}, {"CGau", false}}, {}, {"CGsa", "CGff", "CGsr"}},
        {{{"SVva", -1}}, {"SVvs", "SVrn", "SVvf", "SVda", "SVds"}, {}},
        {{{"DSss", 10}, {"DSst", 0}}, {"DSsi", "DSsl"}, {}},
        {{{"DSst", 0}, {"DSss", 10}}, {"DSsi", "DSsl"}, {}},
        {{{"DSss", 10}, {"DSss", 0}}, {}, {"DSsi", "DSsl"}},
        {{{"DSst", 5}, {"DSss", 10}, {"DSss", 0}}, {"DSsi"}, {"DSsl"}},
        {{{"BW1s", 1}}, {"BW1p", "BW1c"}, {"BW2p"}},
        {{{"IRho", 3}}, {"IRhg"}, {}},
        {{{"CFsa", 0.5}, {"CFbo", 1}}, {"CFsr", "CFst", "CFsl", "CFbr", "CFlb"}, {}},
    };
    for (const Case& c : cases) {
        // Each case opens a new dialog, so changes from the previous case cannot carry over.
        // Filter id 0 is used because the BW1 and IR keys belong to its layout.
        Open(0);
        for (const Change& ch : c.changes) dialog->OnUIParameterChanged(KvKeyOfCode(ch.key), ch.value);
        for (const QString& k : c.enabled)
            EXPECT_TRUE(dialog->ControlForKey(KvKeyOfCode(k.toLatin1().constData()))->isEnabled()) << k.toStdString();
        for (const QString& k : c.disabled)
            EXPECT_FALSE(dialog->ControlForKey(KvKeyOfCode(k.toLatin1().constData()))->isEnabled()) << k.toStdString();
        dialog.reset();
        DeleteGeneralFilter(filter);
        filter = nullptr;
    }
}

TEST_F(FilmDialogs, AltThreePicksTheRedCurveFromAnyTab)
{
    Open(1);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->activateWindow();
    // The shortcut is the active window's; on a busy machine activation comes later than exposure.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    // Moves to the last tab so that the shortcut is tried with that page in front.
    dialog->TabWidget()->setCurrentIndex(dialog->TabWidget()->count() - 1);  // Age
    auto* curve = dialog->findChild<ToneCurveControl*>();
    ASSERT_NE(curve, nullptr);
    // The key goes to the dialog, not to the curve, so the curve changes only if the shortcut
    // works for the window as a whole.
    QTest::keyClick(dialog.get(), Qt::Key_3, Qt::AltModifier);
    // The displayed name and the channel index are checked separately, so the box and the curve's
    // own state must agree: Alt+3 means "Red", index 1.
    EXPECT_EQ(curve->ChannelBox()->currentText(), "Red");
    EXPECT_EQ(curve->CurrentChannel(), 1);
}

// Runs the geometry check on both dialogs, one after the other.
TEST_F(FilmDialogs, TabPagesHoldTheirControlsWithinBounds)
{
    for (int id : {0, 1}) {
        Open(id);
        CheckGeometry();
        dialog.reset();
        DeleteGeneralFilter(filter);
        filter = nullptr;
    }
}

}  // namespace

namespace {

// Without a factory "Neutral" installed and nothing used before, the controls show the defaults that render.
TEST_F(FilmDialogs, AFirstRunWithoutFactorySettingsShowsTheFiltersDefaults)
{
    // Undoes the scripted mode chosen in SetUp, and must come before Open so the dialog starts as
    // it would for a person.
    host->answers.scripted = false;
    Open(0);
    auto* intensity = static_cast<IntSliderControl*>(dialog->ControlForKey(KvKey("Intn")));
    auto* mixer = static_cast<ChannelMixerControl*>(dialog->ControlForKey(KvKey("BWcm")));
    auto* blur = static_cast<DoubleSliderControl*>(dialog->ControlForKey(KvKey("CFbr")));
    // A key without a control gives a null pointer, which static_cast passes on unchanged, so this
    // stops the test before the values are read.
    ASSERT_TRUE(intensity && mixer && blur);
    EXPECT_EQ(intensity->SpinBox()->value(), 100);
    EXPECT_EQ(mixer->Slider(0)->value(), 33);
    // This control is among those disabled by default for filter id 0, yet it must still show its
    // default value.
    EXPECT_DOUBLE_EQ(blur->SpinBox()->value(), 5.0);
    // Loading the defaults must not count as a change by the user, so the title carries no
    // modified mark right after opening.
    EXPECT_FALSE(dialog->windowTitle().contains("(modified)"));
}

}  // namespace
