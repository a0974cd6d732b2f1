/*
 * Runs a whole filter dialog over an in-memory host and checks undo, zoom, tools, help, remembered
 * state and the batch buttons. MakeFilterWithSettings comes first, as it makes the filter and
 * writes the setting files; Open then builds the dialog and waits for the start setting, which
 * arrives through the event loop. Edit and Choose act as a user would, and the results are read
 * from the filter's parameters, the widgets, QSettings and the host's snapshots. DialogRunTest
 * enters through RunUserInterface instead and works from a timer while that call blocks.
 */
#include <QAction>
#include <QDataStream>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QWheelEvent>

#include "dialog/ComboNoWheel.h"
#include "dialog/CustomButton.h"
#include "dialog/CustomSlider.h"
#include "dialog/SliderControl.h"
#include "dialog/SpinBoxes.h"
#include "dialog/ZoomLineEdit.h"
#include "framework/XMLSettingReader.h"
#include "framework/XMLSettingWriter.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "settings/SettingsTreeWidget.h"
#include "tests/dialog/DialogFixture.h"
#include "tests/support/MessageBoxCatcher.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

const int kRoughness = KvKey("CGgo");
const int kModified = KvKey("SEmo");
const int kName = KvKey("SEna");

}  // namespace

// One tab with a slider and a plain text field.
class FeatureDialog : public FilterDialog {
    Q_OBJECT
public:
    using FilterDialog::FilterDialog;
    void InitParameterControls() override
    {
        QWidget* page = AddStandardTabPage(QStringLiteral("Film"));
        AddParameterControlToStandardTabPage(
            new IntSliderControl(kRoughness, QStringLiteral("Roughness"), QString(), 0, 100), page);
        // Created without a parent; adding it to the page's layout hands it to the page, which
        // deletes it.
        field = new QLineEdit;
        field->setObjectName(QStringLiteral("Field"));
        page->layout()->addWidget(field);
    }
    QLineEdit* field = nullptr;
};

// Catches what the dialog hands to the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its slot's name, so Open must remain a slot that takes one QUrl, and
    // the string here must match it.
    explicit UrlCatcher(const QString& scheme) : scheme(scheme) { QDesktopServices::setUrlHandler(scheme, this, "Open"); }
    // Gives the scheme back, so that later tests do not reach this object.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(scheme); }
    QList<QUrl> opened;
public slots:
    void Open(const QUrl& url) { opened << url; }

private:
    QString scheme;
};

namespace {

// A dialog over the inverting filter with the factory settings "Neutral" (roughness 50) and "Soft" (20) in a
// data folder of its own, which also holds the manual when a test puts one there.
class DialogFeaturesTest : public DialogFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        DialogFixture::SetUp();
        appData = root.path() + "/Kelvora/Silvane 3";
        // The last folder is the filter's name, which also forms the QSettings group that Stored
        // reads.
        factoryFolder = appData + "/InvertTest";
        ASSERT_TRUE(QDir().mkpath(factoryFolder));
    }
    void DestroyDialog() override { dialog.reset(); }

    void MakeFilterWithSettings(int files = 1)
    {
        MakeFilter(160, 120);
        // Must be set before the dialog is built, because the buttons and their texts depend on
        // the number of files.
        host->answers.numberOfFiles = files;
        WriteSetting("Neutral", 50);
        WriteSetting("Soft", 20);
    }
    // Writing a name a second time replaces its file, which one test uses to change a setting
    // between two runs.
    void WriteSetting(const QString& name, int roughness)
    {
        FilterParametersMap map;
        // These three parameters hold texts by language code, so even an empty text is written as
        // a map.
        map.SetParameter(KvKey("SEls"), QVariantMap{{"en_US", name}});
        map.SetParameter(KvKey("SElc"), QVariantMap{{"en_US", QString()}});
        map.SetParameter(KvKey("SEld"), QVariantMap{{"en_US", QString()}});
        map.SetParameter(kRoughness, roughness);
        ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(factoryFolder + "/" + name + ".f1s", map));
    }

    // A built dialog that has loaded its start setting.
    void Open(bool show = true)
    {
        dialog = std::make_unique<FeatureDialog>(nullptr);
        dialog->Init();
        if (show) {
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        }
        // The first undo step is the sign that the start setting is in. That is why the step
        // counts in the tests begin at 1 and not at 0.
        ASSERT_TRUE(RunEventsUntil([&] { return dialog->UndoStepCount() > 0; }, 3000));
    }

    // The control's object name is the text of its parameter key.
    IntSliderControl* Roughness() const { return dialog->findChild<IntSliderControl*>(QStringLiteral("CGgo")); }
    int CurrentRoughness() const { return filter->parameters.GetParameter<int>(kRoughness); }
    QString CurrentName() const { return filter->parameters.GetParameter<QString>(kName); }

    // A finished slider edit: the value, then the release that ends the drag.
    void Edit(int value)
    {
        // The value alone changes the parameter; the undo step comes with the release, so a test
        // that counts steps needs both.
        Roughness()->Slider()->setValue(value);
        QTest::mouseRelease(Roughness()->Slider(), Qt::LeftButton);
    }
    // Clicks a factory setting and waits for its load.
    void Choose(const QString& name)
    {
        // The tree is reached through a static pointer, so a dialog must be open.
        SettingsTreeWidget* tree = SettingsTreeWidget::theFactoryTree;
        const QList<QTreeWidgetItem*> found = tree->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        // Qt reports a current item only when it changes. Clearing it first makes choosing the
        // same setting again a change too.
        tree->setCurrentItem(nullptr);
        // The load follows through the event loop, so callers run events until the new value or
        // undo step shows up.
        tree->setCurrentItem(found.front());
    }
    static QVariant Stored(const QString& key)
    {
        return QSettings().value(QStringLiteral("FilterDialog/InvertTest/") + key);
    }

    // Declared before dataRoot, which takes its path: members are initialised in the order of
    // declaration.
    QTemporaryDir root;
    // Set while the fixture is constructed, so the variable is in place before SetUp or a filter
    // can look for the data folder.
    ScopedEnvironment dataRoot{"SILVANE_DATA_ROOT", root.path().toUtf8()};
    QString appData;
    QString factoryFolder;
    std::unique_ptr<FeatureDialog> dialog;
};

// Undo and redo.

TEST_F(DialogFeaturesTest, UndoAndRedoWalkTheSliderEdits)
{
    MakeFilterWithSettings();
    Open();
    ASSERT_EQ(dialog->UndoStepCount(), 1);
    EXPECT_EQ(CurrentRoughness(), 50);
    Edit(40);
    Edit(30);
    ASSERT_EQ(dialog->UndoStepCount(), 3);

    struct Step {
        const char* action;
        int roughness;
        bool modified;
    };
    // The recorded values are 50, 40 and 30, and the walk starts at 30. The third undo and the
    // third redo run into the ends of the list and must leave the value where it is.
    const Step steps[] = {{"undo", 40, true}, {"undo", 50, false}, {"undo", 50, false},
                          {"redo", 40, true}, {"redo", 30, true},  {"redo", 30, true}};
    for (const Step& s : steps) {
        // Comparing with a std::string compares the text; two plain character pointers would
        // compare addresses.
        if (s.action == std::string("undo"))
            dialog->Undo();
        else
            dialog->Redo();
        EXPECT_EQ(CurrentRoughness(), s.roughness) << s.action;
        EXPECT_EQ(Roughness()->SpinBox()->value(), s.roughness) << s.action;
        // Only the first step is the untouched setting, so the flag and the title's suffix must
        // vanish at 50 and return with the redo.
        EXPECT_EQ(filter->parameters.GetParameter<bool>(kModified), s.modified) << s.action;
        EXPECT_EQ(dialog->windowTitle().endsWith(" (modified)"), s.modified) << s.action;
    }
    EXPECT_EQ(dialog->UndoStepCount(), 3);

    // A new edit after undoing drops the redo branch.
    dialog->Undo();
    dialog->Undo();
    // The position is back at 50, so this edit replaces 40 and 30. What remains is 50 and 10, two
    // steps.
    Edit(10);
    EXPECT_EQ(dialog->UndoStepCount(), 2);
    EXPECT_EQ(dialog->UndoIndex(), 0);
    dialog->Redo();
    EXPECT_EQ(CurrentRoughness(), 10);
    dialog->Undo();
    EXPECT_EQ(CurrentRoughness(), 50);
}

TEST_F(DialogFeaturesTest, UndoGoesBackToAChosenSettingAndSelectsIt)
{
    MakeFilterWithSettings();
    Open();
    Choose("Soft");
    ASSERT_TRUE(RunEventsUntil([&] { return dialog->UndoStepCount() == 2; }, 3000));
    EXPECT_EQ(CurrentRoughness(), 20);
    // The same setting again is no new step.
    Choose("Soft");
    // A wrongly recorded step would arrive through the event loop, so events run before the count
    // is checked.
    RunEventsFor(50);
    EXPECT_EQ(dialog->UndoStepCount(), 2);
    Edit(70);
    ASSERT_EQ(dialog->UndoStepCount(), 3);
    // The edited values no longer match a setting, so none stays selected.
    EXPECT_EQ(SettingsTreeWidget::theFactoryTree->currentItem(), nullptr);

    // Back to the unmodified setting: it is selected and read again, which records nothing.
    dialog->Undo();
    // Undo puts the parameters back at once, while the selection in the tree follows later; hence
    // the wait after the title check.
    EXPECT_EQ(CurrentRoughness(), 20);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kelvora Silvane 3 | Black and White Film | Soft"));
    ASSERT_TRUE(RunEventsUntil(
        [&] {
            // The current item can still be null while the selection is on its way.
            QTreeWidgetItem* item = SettingsTreeWidget::theFactoryTree->currentItem();
            return item && item->text(0) == QStringLiteral("Soft");
        },
        3000));
    // Leaves time for the setting to be read again, which must not add a fourth step.
    RunEventsFor(50);
    EXPECT_EQ(dialog->UndoStepCount(), 3);
    dialog->Undo();
    EXPECT_EQ(CurrentRoughness(), 50);
    EXPECT_EQ(CurrentName(), QStringLiteral("Neutral"));
    // Forward to the modified state: the title says so and no setting stays selected.
    dialog->Redo();
    // The first redo lands on Soft with 20, the second on the edited 70.
    dialog->Redo();
    EXPECT_EQ(CurrentRoughness(), 70);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kelvora Silvane 3 | Black and White Film | Soft (modified)"));
    // A late reload of Soft, set off by the first redo, would put 20 back and select the setting.
    // Waiting before the checks gives such a reload the chance to show itself.
    RunEventsFor(60);
    EXPECT_TRUE(SettingsTreeWidget::theFactoryTree->selectedItems().isEmpty());
    EXPECT_EQ(CurrentRoughness(), 70);
}

TEST_F(DialogFeaturesTest, CtrlZInAFieldUndoesTheDialog)
{
    MakeFilterWithSettings();
    Open();
    dialog->activateWindow();
    // Key shortcuts work only in the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    Edit(40);
    dialog->field->setFocus();
    QTest::keyClicks(dialog->field, QStringLiteral("abc"));
    QTest::keyClick(dialog->field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(CurrentRoughness(), 50);
    // The field kept its text: the key went to the dialog, not to the field's own undo.
    EXPECT_EQ(dialog->field->text(), QStringLiteral("abc"));
    QTest::keyClick(dialog->field, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(CurrentRoughness(), 40);
    // In the slider's spin box too.
    QLineEdit* spinField = Roughness()->SpinBox()->findChild<QLineEdit*>();
    // A spin box takes its typing in an inner line edit, which has an undo of its own, so the key
    // is sent there.
    spinField->setFocus();
    QTest::keyClick(spinField, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(CurrentRoughness(), 50);
}

// The zoom field.

TEST(ZoomLineEdit, TypedZoomsAreClampedAndOtherTextKeepsTheZoom)
{
    struct Case {
        const char* typed;
        double zoom;      // emitted on leaving the field
        const char* shown;  // the field's text before leaving
    };
    // The number is a percentage, divided by 100 and held within 0.01 and 32: 150 gives 1.5, while
    // 5000 would be 50 and becomes 32. Letters and the percent sign are refused while typing, so
    // "a%" leaves the field empty and the zoom stays at 1.0. The limits apply on leaving the
    // field, not while typing.
    const Case cases[] = {
        {"150", 1.5, "150"}, {"1", 0.01, "1"}, {"5000", 32, "5000"}, {"12.5", 0.125, "12.5"},
        {"0", 0.01, "0"},    {"a%", 1.0, ""},  {"", 1.0, ""},
    };
    for (const Case& c : cases) {
        ZoomLineEdit field;
        // Gives the field the zoom it must fall back to when the text holds no number.
        field.newZoomValue(1.0);
        ASSERT_EQ(field.text(), QStringLiteral("100 %"));
        QSignalSpy zoom(&field, &ZoomLineEdit::NewZoomLevel);
        field.clear();
        QTest::keyClicks(&field, QString::fromLatin1(c.typed));
        EXPECT_EQ(field.text(), QString::fromLatin1(c.shown)) << c.typed;
        // The event is sent by hand, so the field needs neither a window nor real focus.
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(&field, &out);
        ASSERT_EQ(zoom.size(), 1) << c.typed;
        EXPECT_DOUBLE_EQ(zoom.at(0).at(0).toDouble(), c.zoom) << c.typed;
        // Leaving again without an edit says nothing.
        QApplication::sendEvent(&field, &out);
        EXPECT_EQ(zoom.size(), 1) << c.typed;
    }
}

TEST(ZoomLineEdit, ShowsWholePercentsFromOneUpAndTwoDecimalsBelow)
{
    const std::pair<double, const char*> cases[] = {
        {2, "200 %"}, {1.5, "150 %"}, {1, "100 %"}, {0.125, "12.50 %"}, {0.5, "50.00 %"}, {0.6667, "66.67 %"}};
    for (const auto& c : cases) {
        ZoomLineEdit field;
        QSignalSpy edited(&field, &QLineEdit::textChanged);
        field.newZoomValue(c.first);
        EXPECT_EQ(field.text(), QString::fromLatin1(c.second));
        // The new text is set without a textChanged signal, so a zoom that comes from outside is
        // not mistaken for typing.
        EXPECT_EQ(edited.size(), 0);
        EXPECT_DOUBLE_EQ(field.Zoom(), c.first);
    }
}

TEST_F(DialogFeaturesTest, ChosenZoomReachesTheSceneAndComesBackToTheField)
{
    MakeFilterWithSettings();
    Open();
    ComboNoWheel* combo = dialog->ZoomCombo();
    ASSERT_EQ(combo->itemText(0), QStringLiteral("12.5%"));
    combo->setCurrentIndex(0);
    // Setting the index from code does not emit activated, which Qt keeps for choices by the user,
    // so the test emits it.
    emit combo->activated(0);
    EXPECT_DOUBLE_EQ(dialog->PreviewScene()->GetZoomFactor(), 0.125);
    EXPECT_EQ(dialog->ZoomField()->text(), QStringLiteral("12.50 %"));

    // A double click on the zoom tool gives 1:1.
    QTest::mouseDClick(dialog->ZoomToolButton(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(dialog->PreviewScene()->GetZoomFactor(), 1.0);
    EXPECT_EQ(dialog->ZoomField()->text(), QStringLiteral("100 %"));
}

TEST_F(DialogFeaturesTest, TheWheelNeverChangesTheToolBarBoxes)
{
    MakeFilterWithSettings();
    Open();
    for (ComboNoWheel* combo : {dialog->ZoomCombo(), dialog->SplitModeCombo()}) {
        // From index 1 a wheel step could move the choice up or down; at index 0 one of the two
        // directions would prove nothing.
        combo->setCurrentIndex(1);
        // In Qt's units 120 is one notch of an ordinary wheel, here once away from the user and
        // once back.
        for (int delta : {120, -120}) {
            const QPointF at(combo->width() / 2.0, combo->height() / 2.0);
            QWheelEvent wheel(at, combo->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(combo, &wheel);
            // An ignored wheel event is left to the widgets around the box.
            EXPECT_FALSE(wheel.isAccepted());
            EXPECT_EQ(combo->currentIndex(), 1) << combo->objectName().toStdString();
        }
    }
}

TEST_F(DialogFeaturesTest, ToolsSplitModesAndTheHelpMenu)
{
    MakeFilterWithSettings();
    Open();
    EXPECT_TRUE(dialog->HandToolButton()->isChecked());
    EXPECT_FALSE(dialog->ZoomToolButton()->isChecked());
    QTest::mouseClick(dialog->ZoomToolButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->ZoomToolButton()->isChecked());
    EXPECT_FALSE(dialog->HandToolButton()->isChecked());
    QTest::mouseClick(dialog->HandToolButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog->HandToolButton()->isChecked());
    EXPECT_FALSE(dialog->ZoomToolButton()->isChecked());

    auto* original = dialog->findChild<QToolButton*>(QStringLiteral("OriginalButton"));
    QTest::mousePress(original, Qt::LeftButton);
    // The original is shown only as long as the button is held, so press and release are checked
    // apart.
    EXPECT_TRUE(dialog->PreviewScene()->GetShowOriginal());
    QTest::mouseRelease(original, Qt::LeftButton);
    EXPECT_FALSE(dialog->PreviewScene()->GetShowOriginal());

    auto* help = dialog->findChild<QToolButton*>(QStringLiteral("toolbarHelpButton"));
    QStringList items;
    for (QAction* a : help->menu()->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(items, (QStringList{"Filter Help...", "Video Tutorials...", "-", "Kelvora Home Page...",
                                  "Silvane 3 Home Page...", "Kelvora Forums...", "Support...",
                                  "Newsbell Messages...", "-", "Preferences...", "About Silvane 3..."}));
    QStringList context;
    for (QAction* a : dialog->PreviewContextMenu()->actions()) context << a->text();
    EXPECT_EQ(context, (QStringList{"Fit", "1:1", "Zoom In", "Zoom Out"}));

    // Every link goes out over HTTPS.
    UrlCatcher web(QStringLiteral("https"));
    // The outer loop goes through the texts, so the links arrive in this order: index 0 is the
    // tutorials page and index 4 the support page.
    for (const char* text : {"Video Tutorials...", "Kelvora Home Page...", "Silvane 3 Home Page...",
                             "Kelvora Forums...", "Support..."})
        for (QAction* a : help->menu()->actions())
            if (a->text() == QLatin1String(text)) a->trigger();
    // A link with another scheme would not reach this catcher and would leave the count below
    // five.
    ASSERT_EQ(web.opened.size(), 5);
    EXPECT_TRUE(web.opened.at(0).path().endsWith("/silvane/silvane_tutorials.aspx"));
    EXPECT_TRUE(web.opened.at(4).path().endsWith("/support"));
}

TEST_F(DialogFeaturesTest, HelpOpensTheLocalisedManualThenThePlainOneThenWarns)
{
    MakeFilterWithSettings();
    Open();
    // Changed after the dialog was built: the manual's language is chosen when help is asked for.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Puts the default locale back even when an ASSERT leaves the test early, so that later tests
    // do not run in German.
    struct Restore {
        ~Restore() { QLocale::setDefault(QLocale::c()); }
    } restore;
    const QString localised = appData + "/Silvane 3 Manual_de.pdf";
    const QString plain = appData + "/Silvane 3 Manual.pdf";
    for (const QString& path : {localised, plain}) {
        QFile f(path);
        // Opening for writing creates an empty file, which is enough, since the path is only
        // handed on and the catcher does not read it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    UrlCatcher files(QStringLiteral("file"));
    MessageBoxCatcher boxes;
    auto* helpAction = dialog->findChild<QAction*>(QStringLiteral("FilterHelpAction"));

    helpAction->trigger();
    ASSERT_EQ(files.opened.size(), 1);
    EXPECT_EQ(files.opened.at(0).toLocalFile(), localised);

    QFile::remove(localised);
    helpAction->trigger();
    ASSERT_EQ(files.opened.size(), 2);
    EXPECT_EQ(files.opened.at(1).toLocalFile(), plain);

    QFile::remove(plain);
    // The warning box blocks inside trigger, so the action starts from a timer, and the wait below
    // is already running when the box appears.
    QTimer::singleShot(0, helpAction, &QAction::trigger);
    ASSERT_TRUE(RunEventsUntil([&] { return boxes.Count() == 1; }, 3000));
    EXPECT_EQ(files.opened.size(), 2);
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Silvane 3"));
    // The message names the plain manual, the last one tried, and not the localised one.
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Unable to open '%1'.").arg(plain));
}

TEST_F(DialogFeaturesTest, F1AndCtrlSlashOpenTheManualOfTheDataRoot)
{
    MakeFilterWithSettings();
    Open();
    const QString manual = appData + "/Silvane 3 Manual.pdf";
    {
        QFile f(manual);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_GT(f.write("%PDF-1.4\n"), 0);
    }
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    UrlCatcher files(QStringLiteral("file"));
    MessageBoxCatcher boxes;
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_F1, Qt::NoModifier}, {Qt::Key_Slash, Qt::ControlModifier}};
    for (const auto& k : keys) {
        // Counting from the number before the key press shows that each key opens the manual by
        // itself.
        const qsizetype before = files.opened.size();
        QTest::keyClick(dialog.get(), k.key, k.modifiers);
        ASSERT_TRUE(RunEventsUntil([&] { return files.opened.size() == before + 1; }, 3000)) << int(k.key);
        EXPECT_EQ(files.opened.last().toLocalFile(), manual);
    }
    EXPECT_EQ(boxes.Count(), 0);
}

// Dialog state.

TEST_F(DialogFeaturesTest, FirstRunOpensAt800By600WithTheNeutralSetting)
{
    MakeFilterWithSettings();
    // Without being shown, the dialog keeps the size and position it chose, and no window manager
    // can move it.
    Open(false);
    EXPECT_EQ(dialog->size(), QSize(800, 600));
    EXPECT_EQ(dialog->pos(), QPoint(100, 100));
    EXPECT_EQ(dialog->TabWidget()->currentIndex(), 0);
    EXPECT_EQ(dialog->SplitModeCombo()->currentIndex(), 0);
    // With nothing stored from an earlier run, the dialog starts from Neutral and not from the
    // filter's defaults.
    EXPECT_EQ(CurrentName(), QStringLiteral("Neutral"));
    EXPECT_EQ(CurrentRoughness(), 50);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kelvora Silvane 3 | Black and White Film | Neutral"));
    EXPECT_EQ(dialog->UndoStepCount(), 1);
    QTreeWidgetItem* item = SettingsTreeWidget::theFactoryTree->currentItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(0), QStringLiteral("Neutral"));
}

TEST_F(DialogFeaturesTest, SavedGeometryIsUsedOnlyWhileEverySavedScreenStillFits)
{
    MakeFilterWithSettings();
    Open(false);
    // Size and position differ from the 800 by 600 at 100, 100 of a first run, so a restored
    // window can be told from a default one.
    dialog->resize(640, 480);
    dialog->move(40, 30);
    dialog->SaveSettings(false);
    dialog.reset();

    Open(false);
    EXPECT_EQ(dialog->size(), QSize(640, 480));
    dialog.reset();

    // Saved with two screens, opened with one.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The cases below assume one screen; on a machine with two, the first stored list could fit.
    ASSERT_EQ(QGuiApplication::screens().size(), 1);
    QByteArray two;
    {
        QDataStream out(&two, QIODevice::WriteOnly);
        // The version fixes the byte layout, so the list is written in the format the dialog
        // stores.
        out.setVersion(QDataStream::Qt_4_6);
        // The number of screens, then their rectangles. The second lies directly to the right of
        // the first, as a real neighbour would.
        out << qint32(2) << screen << QRect(screen.right() + 1, 0, 1024, 768);
    }
    QSettings().setValue(QStringLiteral("FilterDialog/screens"), two);
    Open(false);
    EXPECT_EQ(dialog->size(), QSize(800, 600));
    EXPECT_EQ(dialog->pos(), QPoint(100, 100));
    dialog.reset();

    // One screen that has shrunk since.
    QByteArray larger;
    {
        QDataStream out(&larger, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_6);
        // The stored screen is one pixel wider than the present one, the smallest shrinking that
        // must bring back the default size.
        out << qint32(1) << screen.adjusted(0, 0, 1, 0);
    }
    QSettings().setValue(QStringLiteral("FilterDialog/screens"), larger);
    Open(false);
    EXPECT_EQ(dialog->size(), QSize(800, 600));
}

TEST_F(DialogFeaturesTest, ScreensAreStoredAsAQt46StreamOfAvailableGeometries)
{
    MakeFilterWithSettings();
    Open(false);
    dialog->SaveSettings(false);
    const QByteArray stored = QSettings().value(QStringLiteral("FilterDialog/screens")).toByteArray();
    const QRect g = QGuiApplication::primaryScreen()->availableGeometry();
    // Big-endian count 1, then left, top, right and bottom (inclusive).
    QByteArray expected;
    // Writes the numbers byte by byte, highest first, so the test does not lean on QDataStream. A
    // right edge of 1023 becomes 00 00 03 ff.
    for (qint32 v : {1, g.left(), g.top(), g.right(), g.bottom()})
        for (int shift : {24, 16, 8, 0}) expected.append(char((v >> shift) & 0xff));
    // Compared as hex text, so that a failure shows readable bytes.
    EXPECT_EQ(stored.toHex(), expected.toHex());
}

class DialogRunTest : public DialogFeaturesTest {
protected:
    // Runs the dialog as a host does; `act` runs once the start setting is in, then `end` finishes the dialog.
    int Run(const std::function<void(FilterDialog*)>& act, const std::function<void(FilterDialog*)>& end)
    {
        bool acted = false;
        // RunUserInterface returns only when the dialog has closed, so the test's steps have to
        // come from a timer inside its event loop.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Yields null as long as the host has no dialog, and the timer simply tries again.
            auto* d = qobject_cast<FilterDialog*>(const_cast<QObject*>(host->FilterDialog()));
            if (!d || !d->isVisible() || d->UndoStepCount() == 0 || acted) return;
            // Set before the steps run: they may run events themselves, and the timer would
            // otherwise start them a second time.
            acted = true;
            act(d);
            end(d);
        });
        poll.start(20);
        // The tests expect 0 when the dialog was accepted and 1 when it was cancelled.
        return filter->RunUserInterface();
    }
};

TEST_F(DialogRunTest, OkStoresLastUsedEscapeKeepsItAndBothStoreTabAndSplitMode)
{
    MakeFilterWithSettings();
    // Returns a function that holds copies of the three numbers, so it stays usable after this
    // call has ended.
    auto change = [](int roughness, int tab, int split) {
        return [=](FilterDialog* d) {
            d->findChild<IntSliderControl*>(QStringLiteral("CGgo"))->Slider()->setValue(roughness);
            d->TabWidget()->setCurrentIndex(tab);
            d->SplitModeCombo()->setCurrentIndex(split);
        };
    };
    auto ok = [](FilterDialog* d) { QTest::mouseClick(d->AcceptButton(), Qt::LeftButton); };
    auto escape = [](FilterDialog* d) { QTest::keyClick(d, Qt::Key_Escape); };

    ASSERT_EQ(Run(change(30, 1, 2), ok), 0);
    EXPECT_EQ(Stored("last tab").toInt(), 1);
    EXPECT_EQ(Stored("split mode").toInt(), 2);
    FilterParametersMap last;
    // The parameters are stored as one XML text, so the reader turns them back into a map for the
    // checks.
    XMLSettingReader().ReadSettingsFromXMLString(Stored("last used").toString(), last);
    EXPECT_EQ(last.GetParameter<int>(kRoughness), 30);
    // The flag is stored with the values; the next run needs it to show "(modified)" in its title.
    EXPECT_TRUE(last.GetParameter<bool>(kModified));

    // The next run starts where the last applied one ended, then is cancelled with other choices.
    int startRoughness = -1;
    QString startTitle;
    int startSplit = -1;
    int startSteps = -1;
    ASSERT_EQ(Run(
                  [&](FilterDialog* d) {
                      // Copied out here, because the dialog is no longer there to ask once Run has
                      // returned.
                      startRoughness = CurrentRoughness();
                      startTitle = d->windowTitle();
                      startSplit = d->PreviewScene() ? d->SplitModeCombo()->currentIndex() : -1;
                      startSteps = d->UndoStepCount();
                      change(80, 0, 1)(d);
                  },
                  escape),
              1);
    EXPECT_EQ(startRoughness, 30);
    EXPECT_EQ(startTitle, QStringLiteral("Kelvora Silvane 3 | Black and White Film | Neutral (modified)"));
    EXPECT_EQ(startSplit, 2);
    // The restored state counts as the first step, so there is nothing to undo yet.
    EXPECT_EQ(startSteps, 1);
    // The cancelled run still stored its tab and split mode, replacing 1 and 2.
    EXPECT_EQ(Stored("last tab").toInt(), 0);
    EXPECT_EQ(Stored("split mode").toInt(), 1);
    // Emptied first, so the 30 below can only come from the second read.
    last.clear();
    XMLSettingReader().ReadSettingsFromXMLString(Stored("last used").toString(), last);
    // The cancelled 80 was not stored.
    EXPECT_EQ(last.GetParameter<int>(kRoughness), 30);
}

TEST_F(DialogRunTest, AnUnchangedFactorySettingIsLoadedFromItsFileNextTime)
{
    MakeFilterWithSettings();
    ASSERT_EQ(Run([&](FilterDialog*) { Choose("Soft"); },
                  [&](FilterDialog* d) {
                      // OK must wait until Soft is loaded; an earlier click would apply Neutral
                      // with 50.
                      RunEventsUntil([&] { return CurrentRoughness() == 20; }, 3000);
                      QTest::mouseClick(d->AcceptButton(), Qt::LeftButton);
                  }),
              0);
    // The file changed meanwhile: the next run reads it.
    WriteSetting("Soft", 25);
    int start = -1;
    ASSERT_EQ(Run(
                  [&](FilterDialog*) {
                      RunEventsUntil([&] { return CurrentRoughness() == 25; }, 3000);
                      start = CurrentRoughness();
                  },
                  [](FilterDialog* d) { d->reject(); }),
              1);
    // The rewritten file gives 25. Values remembered from the first run would have given 20.
    EXPECT_EQ(start, 25);
}

TEST_F(DialogFeaturesTest, UnreadableLastUsedStartsFromTheDefaultsAndCtrlRFromNeutral)
{
    MakeFilterWithSettings();
    // Read before a dialog exists, while the parameters still hold the filter's own defaults.
    const int defaultRoughness = CurrentRoughness();
    QSettings().setValue(QStringLiteral("FilterDialog/InvertTest/last used"), QStringLiteral("<not a setting"));
    MessageBoxCatcher boxes;
    // Built without Open, which insists on a first undo step; this test makes no claim that a
    // failed load records one.
    dialog = std::make_unique<FeatureDialog>(nullptr);
    dialog->Init();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    RunEventsFor(50);
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_EQ(CurrentRoughness(), defaultRoughness);

    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    // Takes a value that differs from the default, so the edit is a real change. Neither choice is
    // 50, so reaching 50 afterwards proves that the key loaded Neutral.
    Edit(defaultRoughness == 90 ? 80 : 90);
    QTest::keyClick(dialog.get(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(RunEventsUntil([&] { return CurrentRoughness() == 50; }, 3000));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kelvora Silvane 3 | Black and White Film | Neutral"));
}

// The batch buttons.

TEST_F(DialogFeaturesTest, ApplyAndNextStepsOverAnUnreadableFile)
{
    MakeFilterWithSettings(3);
    // Files are counted from 0, so this is the middle one of three.
    host->answers.unloadableFiles = {1};
    Open();
    QPushButton* accept = dialog->AcceptButton();
    // The doubled ampersand is how Qt shows a single one on a button.
    EXPECT_EQ(accept->text(), QStringLiteral("Apply && Next"));
    ASSERT_NE(dialog->findChild<QPushButton*>(QStringLiteral("ApplyToRestButton")), nullptr);
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("CancelButton"))->toolTip(),
              QStringLiteral("Cancels the filter and closes the preview window.  All previous work will be lost."));

    Edit(40);
    QTest::mouseClick(accept, Qt::LeftButton);
    // Applying file 0 skips the unreadable file 1 and lands on file 2. That is the last one, so
    // the button now offers to finish.
    EXPECT_EQ(host->CurrentFileIndex(), 2);
    EXPECT_EQ(accept->text(), QStringLiteral("Apply && Done"));
    EXPECT_TRUE(dialog->isVisible());
    // The next image starts with the parameters of the one just applied, not with the setting.
    EXPECT_EQ(CurrentRoughness(), 40);

    Edit(60);
    QTest::mouseClick(accept, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // Snapshots are kept by file index. The skipped file has none, so two remain, under 0 and 2.
    const auto snapshots = host->Snapshots();
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots.at(0).GetParameter<int>(kRoughness), 40);
    EXPECT_EQ(snapshots.count(1), 0u);
    EXPECT_EQ(snapshots.at(2).GetParameter<int>(kRoughness), 60);
    EXPECT_FALSE(Stored("last used").toString().isEmpty());
}

TEST_F(DialogFeaturesTest, ApplyToRestGivesThisAndEveryLaterFileTheCurrentParameters)
{
    MakeFilterWithSettings(4);
    Open();
    Edit(40);
    // Applies 40 to file 0 alone and moves on to file 1.
    QTest::mouseClick(dialog->AcceptButton(), Qt::LeftButton);
    ASSERT_EQ(host->CurrentFileIndex(), 1);
    Edit(70);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ApplyToRestButton")), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const auto snapshots = host->Snapshots();
    ASSERT_EQ(snapshots.size(), 4u);
    EXPECT_EQ(snapshots.at(0).GetParameter<int>(kRoughness), 40);
    // Files 1 to 3 share the 70 that was current at the click, while file 0 keeps its 40.
    for (int i : {1, 2, 3}) EXPECT_EQ(snapshots.at(i).GetParameter<int>(kRoughness), 70) << i;
}

TEST_F(DialogFeaturesTest, OneImageHasOkAndCancel)
{
    MakeFilterWithSettings(1);
    Open();
    EXPECT_EQ(dialog->AcceptButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("ApplyToRestButton")), nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("CancelButton")), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    // Cancel writes no parameters, so the entry does not exist at all, whereas the last tab is
    // remembered either way.
    EXPECT_FALSE(Stored("last used").isValid());
    EXPECT_TRUE(Stored("last tab").isValid());
}

}  // namespace

#include "DialogFeaturesTest.moc"
