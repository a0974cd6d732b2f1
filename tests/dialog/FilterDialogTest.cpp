/*
 * Drives a filter dialog through a small concrete subclass and checks how edits travel from
 * controls into the filter's parameters, the window title, the tree selections and the undo steps.
 * The fixture creates the filter and fills its parameters before it builds the dialog, because the
 * controls take their start values from that map. Redraw timing reads a number the tests advance
 * by hand, so limits in milliseconds are hit exactly, while renders and the dialog's own timer
 * still need the event loop. The key tests reuse the same setup with the dialog shown and its
 * second tab in front.
 */
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>
#include <stdexcept>

#include "dialog/CustomSlider.h"
#include "dialog/ParameterControl.h"
#include "dialog/SliderControl.h"
#include "dialog/SpinBoxes.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "tests/dialog/DialogFixture.h"

namespace {

// KvKeyText turns such a key back into its text, and the controls carry that text as their object
// name. Roughness() depends on this when it searches for "CGgo".
const int kStrength = KvKey("CGst");
const int kRoughness = KvKey("CGgo");
const int kIntensity = KvKey("Intn");
const int kModified = KvKey("SEmo");
const int kName = KvKey("SEna");
const int kCategory = KvKey("SEca");
const int kEchoA = KvKey("TEea");
const int kEchoB = KvKey("TEeb");

}  // namespace

// A control under two keys that reports every pushed value back and asks for an undo step while it shows it,
// as the check box and list box controls do.
class EchoControl : public ParameterControl {
    Q_OBJECT
public:
    EchoControl() : ParameterControl(kEchoA) {}
    // Returning both keys is what gets the control filed twice in the registry, although the base
    // constructor is given only the first.
    QVector<int> GetKeys() const override { return {kEchoA, kEchoB}; }
    void SetValueWithKey(int k, QVariant value) override
    {
        // Only a push under the first key is echoed. A copy that pushes both keys therefore
        // produces one echo and one undo request, not two.
        if (k != kEchoA) return;
        emit ValueChanged(k, value);
        emit AddUndoStep();
    }
    // Sends the same two signals as SetValueWithKey, but from outside a push, so the dialog has to
    // treat it as a user's edit. The value goes first so that the parameters already hold it when
    // the undo step is requested.
    void Change(int value)
    {
        emit ValueChanged(kEchoA, value);
        emit AddUndoStep();
    }
signals:
    void AddUndoStep();
};

// A filter layout with one tab of controls, a plain text field, a button and the settings trees' stand-ins.
class TestDialog : public FilterDialog {
    Q_OBJECT
public:
    using FilterDialog::FilterDialog;
    // Reached through Init(), so page, echo, field and button stay null in a dialog that is only
    // constructed, as in the redraw tests.
    void InitParameterControls() override
    {
        page = AddStandardTabPage(QStringLiteral("Film"));
        QGroupBox* box = AddStandardGroupBoxToStandardTabPage(QStringLiteral("Grain"), page);
        AddParameterControlToStandardGroupBox(
            new DoubleSliderControl(kStrength, QStringLiteral("Strength"), QString(), 0, 100), box);
        AddParameterControlToStandardTabPage(
            new IntSliderControl(kRoughness, QStringLiteral("Roughness"), QString(), 0, 100), page);
        echo = new EchoControl;
        AddParameterControlToStandardTabPage(echo, page);
        // The field and the button bypass the parameter control helpers and are not filed under
        // any key. Their object names let the key tests find them.
        field = new QLineEdit;
        field->setObjectName(QStringLiteral("Field"));
        page->layout()->addWidget(field);
        button = new QPushButton(QStringLiteral("Press"));
        button->setObjectName(QStringLiteral("Button"));
        page->layout()->addWidget(button);
        AddNewLayerControlsToStandardTabPage(page);
    }
    void UpdateUIState(int key, QVariant value) override
    {
        // The pair is logged before the possible throw, so a failing update still leaves its entry
        // in the list.
        states.append(qMakePair(key, value));
        if (throwOn == key) throw std::runtime_error("layout failed");
    }
    // The trees stay owned by the caller and are only pointed to here, so they have to outlive the
    // dialog's use of them.
    void UseTrees(QTreeWidget* factory, QTreeWidget* user)
    {
        factoryTree = factory;
        userTree = user;
    }
    const QMap<int, ParameterControl*>& Registry() const { return controls; }

    QWidget* page = nullptr;
    EchoControl* echo = nullptr;
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
    QList<QPair<int, QVariant>> states;
    // Key whose layout update throws; 0 matches none of the keys used here and so turns the
    // failure off.
    int throwOn = 0;
};

namespace {

// A tree with one current, selected item.
struct SelectedTree {
    // The item is created with the tree as its parent, so the tree deletes it. This needs tree to
    // be declared before item, because members are initialised in declaration order.
    SelectedTree() : item(new QTreeWidgetItem(&tree, QStringList{QStringLiteral("Neutral")})) { Select(); }
    void Select()
    {
        tree.setCurrentItem(item);
        item->setSelected(true);
    }
    // Both conditions must hold, so a dialog that clears just the current item or just the
    // selection already counts as having dropped it.
    bool Selected() const { return tree.currentItem() == item && item->isSelected(); }
    QTreeWidget tree;
    QTreeWidgetItem* item;
};

class FilterDialogTest : public DialogFixture {
protected:
    void DestroyDialog() override { dialog.reset(); }

    // A built, shown dialog over a filter whose setting "Neutral" was just loaded.
    void MakeDialog(bool show = true)
    {
        // The filter and its values come before the dialog: Init() copies them into the controls,
        // and the state at that point becomes the first undo step.
        MakeFilter();
        filter->parameters.SetParameter(kName, QStringLiteral("Neutral"));
        filter->parameters.SetParameter(kModified, false);
        filter->parameters.SetParameter(kRoughness, 70);
        // A scripted run starts from these parameters as the host passed them.
        host->answers.scripted = true;
        dialog = std::make_unique<TestDialog>(nullptr);
        // Set before Init() so that the dialog reads the test's time from the start; the lambda
        // captures the fixture, not a copy of the number.
        dialog->SetQuietClockSource([this] { return now; });
        dialog->Init();
        dialog->UseTrees(&factory.tree, &user.tree);
        if (!show) return;
        dialog->show();
        // A failed ASSERT leaves only this function, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }

    IntSliderControl* Roughness() const { return dialog->findChild<IntSliderControl*>(QStringLiteral("CGgo")); }

    // Milliseconds seen by the dialog's quiet clock. It moves only when a test adds to it, however
    // long the event loop runs.
    qint64 now = 0;
    SelectedTree factory;
    SelectedTree user;
    // Declared last so that it is destroyed first, while the trees and the clock value it refers
    // to still exist.
    std::unique_ptr<TestDialog> dialog;
};

TEST_F(FilterDialogTest, BuildsTabsAndFilesControlsByKey)
{
    MakeDialog(false);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("FilterDialog"));
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    QTabWidget* tabs = dialog->TabWidget();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Settings"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Film"));
    EXPECT_EQ(dialog->page->objectName(), QStringLiteral("TabPage"));

    // Looking up by object name and by key must lead to the same object, whether the control sits
    // in the group box or directly on a page.
    for (int key : {kStrength, kRoughness, kIntensity}) {
        ParameterControl* byName = dialog->findChild<ParameterControl*>(KvKeyText(key));
        ASSERT_NE(byName, nullptr) << KvKeyText(key).toStdString();
        EXPECT_EQ(dialog->ControlForKey(key), byName);
    }
    // A control under two keys is filed under both.
    EXPECT_EQ(dialog->Registry().value(kEchoA), dialog->echo);
    EXPECT_EQ(dialog->Registry().value(kEchoB), dialog->echo);
    // Searching from the group box instead of the dialog shows that Strength was really placed
    // inside it.
    EXPECT_NE(dialog->findChild<QGroupBox*>()->findChild<ParameterControl*>(QStringLiteral("CGst")), nullptr);

    auto* intensity = static_cast<IntSliderControl*>(dialog->ControlForKey(kIntensity));
    EXPECT_EQ(intensity->Label()->text(), QStringLiteral("Overall Intensity"));
    EXPECT_EQ(intensity->toolTip(), QStringLiteral("Amount the filter will affect the image."));
    EXPECT_EQ(intensity->SpinBox()->minimum(), 20);
    EXPECT_EQ(intensity->SpinBox()->maximum(), 100);

    // The controls start from the filter's current parameters.
    EXPECT_EQ(Roughness()->SpinBox()->value(), 70);
    // MakeDialog sets no intensity, so the expected number is read from the filter instead of
    // being written here.
    EXPECT_EQ(intensity->SpinBox()->value(), filter->parameters.GetParameter<int>(kIntensity));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kelvora Silvane 3 | Black and White Film | Neutral"));
    EXPECT_EQ(dialog->AcceptButton()->text(), QStringLiteral("OK"));
    EXPECT_TRUE(dialog->AcceptButton()->isDefault());
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("CancelButton"))->text(), QStringLiteral("Cancel"));
}

TEST_F(FilterDialogTest, TitleShowsCategoryNameAndModifiedMark)
{
    struct Case {
        const char* category;
        const char* name;
        bool modified;
        const char* title;
    };
    // An empty part disappears together with its separator, and the mark follows the last part
    // that is left. With category "Portrait", no name and a modified setting, the title ends in "|
    // Portrait (modified)".
    const Case cases[] = {
        {"", "", false, "Kelvora Silvane 3 | Black and White Film"},
        {"Portrait", "Soft", false, "Kelvora Silvane 3 | Black and White Film | Portrait | Soft"},
        {"", "Soft", true, "Kelvora Silvane 3 | Black and White Film | Soft (modified)"},
        {"Portrait", "", true, "Kelvora Silvane 3 | Black and White Film | Portrait (modified)"},
    };
    MakeDialog(false);
    for (const Case& c : cases) {
        // Each row writes all three keys, so nothing carries over from the row before on the
        // shared dialog.
        filter->parameters.SetParameter(kCategory, QString::fromLatin1(c.category));
        filter->parameters.SetParameter(kName, QString::fromLatin1(c.name));
        filter->parameters.SetParameter(kModified, c.modified);
        dialog->UpdateWindowTitle();
        EXPECT_EQ(dialog->windowTitle(), QString::fromLatin1(c.title));
    }
}

TEST_F(FilterDialogTest, FirstChangeMarksTheSettingModified)
{
    MakeDialog();
    // Building and showing the dialog may already have logged updates; clearing them lets the size
    // check below count the slider move alone.
    dialog->states.clear();
    Roughness()->Slider()->setValue(30);
    EXPECT_EQ(filter->parameters.GetParameter<int>(kRoughness), 30);
    EXPECT_TRUE(filter->parameters.GetParameter<bool>(kModified));
    EXPECT_TRUE(dialog->windowTitle().endsWith(QStringLiteral(" | Neutral (modified)")));
    // The setting no longer matches a stored one after the edit, so both trees give up their
    // selection.
    EXPECT_FALSE(factory.Selected());
    EXPECT_FALSE(user.Selected());
    ASSERT_EQ(dialog->states.size(), 1);
    EXPECT_EQ(dialog->states[0].first, kRoughness);
    EXPECT_EQ(dialog->states[0].second.toInt(), 30);

    // Later changes only update the map.
    factory.Select();
    // The modified mark is already set, so this change from 30 to 31 skips the deselection and the
    // tree selected again just above keeps its item.
    Roughness()->Slider()->setValue(31);
    EXPECT_EQ(filter->parameters.GetParameter<int>(kRoughness), 31);
    EXPECT_TRUE(factory.Selected());

    // A key the map lacks is added.
    filter->parameters.remove(kEchoA);
    dialog->echo->Change(5);
    EXPECT_EQ(filter->parameters.value(kEchoA).toInt(), 5);
}

TEST_F(FilterDialogTest, FailingLayoutStaysInsideTheSlot)
{
    MakeDialog();
    dialog->throwOn = kRoughness;
    // The throw happens in a slot the slider's event handler reaches; it must not leave the handler.
    QTest::mouseClick(Roughness()->Slider(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    // The exact value depends on where the click lands on the slider. Any value other than 70
    // proves that the parameter was stored although the layout update threw.
    EXPECT_NE(filter->parameters.GetParameter<int>(kRoughness), 70);
    dialog->throwOn = 0;
    // A second edit with the failure switched off shows that the dialog still handles changes
    // after the exception.
    Roughness()->Slider()->setValue(33);
    EXPECT_EQ(filter->parameters.GetParameter<int>(kRoughness), 33);
}

TEST_F(FilterDialogTest, EchoWhileCopyingKeepsTheSelection)
{
    MakeDialog();
    // Writing to the map directly leaves the control untouched; the copy on the next line then
    // makes it emit ValueChanged from inside the push. That echo must not deselect the trees as a
    // user's edit would.
    filter->parameters.SetParameter(kEchoA, 9);
    dialog->CopyCurrentParametersToControls();
    EXPECT_TRUE(factory.Selected());
    EXPECT_TRUE(user.Selected());

    // A loaded setting clears the mark the echo set.
    FilterParametersMap soft;
    soft.SetParameter(kName, QStringLiteral("Soft"));
    soft.SetParameter(kRoughness, 12);
    // Cleared so that the count at the end covers this load only. That check asks for at least one
    // entry per parameter, since an echoed value can be logged more than once.
    dialog->states.clear();
    filter->UseTheseParameters(soft);
    EXPECT_EQ(Roughness()->SpinBox()->value(), 12);
    EXPECT_FALSE(filter->parameters.GetParameter<bool>(kModified));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kelvora Silvane 3 | Black and White Film | Soft"));
    EXPECT_TRUE(factory.Selected());
    // Every key was pushed with its layout update.
    EXPECT_GE(dialog->states.size(), filter->parameters.size());
}

TEST_F(FilterDialogTest, UndoStepsRecordFinishedEditsOnly)
{
    MakeDialog();
    // The start state is the first step.
    ASSERT_EQ(dialog->UndoStepCount(), 1);
    IntSliderControl* roughness = Roughness();
    // The press at the centre moves the slider away from 70, and the release ends the edit. Only
    // then is there a finished change to record.
    QTest::mousePress(roughness->Slider(), Qt::LeftButton, Qt::NoModifier, roughness->Slider()->rect().center());
    QTest::mouseRelease(roughness->Slider(), Qt::LeftButton, Qt::NoModifier, roughness->Slider()->rect().center());
    ASSERT_EQ(dialog->UndoStepCount(), 2);
    EXPECT_EQ(dialog->UndoStep(1), filter->parameters);
    // A finished edit that changed nothing records nothing.
    QTest::mouseRelease(roughness->Slider(), Qt::LeftButton);
    EXPECT_EQ(dialog->UndoStepCount(), 2);
    // Undo requests while values are pushed are ignored.
    filter->parameters.SetParameter(kEchoA, 3);
    // The push makes the echo control request an undo step, and the count must stay at 2 even
    // though the map now differs from the last step.
    dialog->CopyCurrentParametersToControls();
    EXPECT_EQ(dialog->UndoStepCount(), 2);
    // The same signals outside a push do count, and 4 differs from the 3 already in the map, so a
    // third step appears.
    dialog->echo->Change(4);
    EXPECT_EQ(dialog->UndoStepCount(), 3);
}

TEST_F(FilterDialogTest, RedrawFollowsTheQuietClock)
{
    MakeFilter();
    // Neither initialised nor shown. No event loop runs in this test either, so the dialog's own
    // timer cannot add ticks between the ones sent by hand.
    TestDialog d(nullptr);
    qint64 t = 0;
    d.SetQuietClockSource([&t] { return t; });
    QSignalSpy abort(&d, &FilterDialog::rerunFilterComingSoon);
    QSignalSpy step1(&d, &FilterDialog::FilterStep1);
    QSignalSpy step2(&d, &FilterDialog::FilterStep2);
    auto tickAt = [&](qint64 when) {
        t = when;
        d.TriggerRedraw(RedrawTimerTick);
    };
    // Order of the numbers in every check below: aborts, first steps, second steps.
    auto counts = [&] { return std::make_tuple(abort.count(), step1.count(), step2.count()); };

    // Nothing before the first change.
    tickAt(0);
    tickAt(5000);
    EXPECT_EQ(counts(), std::make_tuple(0, 0, 0));

    // One change: the never-started clock counts as long ago, so the running render is aborted.
    t = 10000;
    d.TriggerRedraw(RedrawParametersChanged);
    EXPECT_EQ(counts(), std::make_tuple(1, 0, 0));
    // The change came at 10000, so this is 9 ms of quiet and one short of the limit for step 1.
    // Step 2 needs 500 ms, hence the checks at 10499 and 10500.
    tickAt(10009);
    EXPECT_EQ(counts(), std::make_tuple(1, 0, 0));
    tickAt(10010);
    EXPECT_EQ(counts(), std::make_tuple(1, 1, 0));
    tickAt(10499);
    EXPECT_EQ(counts(), std::make_tuple(1, 1, 0));
    tickAt(10500);
    EXPECT_EQ(counts(), std::make_tuple(1, 1, 1));
    // Each step is sent once per change; more quiet time alone does not repeat it.
    tickAt(20000);
    EXPECT_EQ(counts(), std::make_tuple(1, 1, 1));

    // Changes every 5 ms for a second, ticks between them: one abort, no step until the burst ends.
    for (qint64 when = 30000; when <= 31000; when += 5) {
        // Each tick sees only 3 ms of quiet and each change follows the last by 5 ms, both below
        // 10. So no step is sent, and only the change at 30000, after a long pause, aborts.
        t = when;
        d.TriggerRedraw(RedrawParametersChanged);
        tickAt(when + 3);
    }
    EXPECT_EQ(counts(), std::make_tuple(2, 1, 1));
    tickAt(31010);
    EXPECT_EQ(counts(), std::make_tuple(2, 2, 1));
    tickAt(31500);
    EXPECT_EQ(counts(), std::make_tuple(2, 2, 2));

    // A view change follows the same rule; 11 ms after the last change it aborts again.
    t = 31511;
    d.TriggerRedraw(RedrawViewChanged);
    EXPECT_EQ(counts(), std::make_tuple(3, 2, 2));
    t = 31521;
    // Exactly 10 ms after the change at 31511 does not abort again, although 10 ms of quiet was
    // enough to send step 1 earlier. Aborting takes more than 10 ms.
    d.TriggerRedraw(RedrawViewChanged);
    EXPECT_EQ(counts(), std::make_tuple(3, 2, 2));
    // A tick long after the change sends both steps at once.
    tickAt(40000);
    EXPECT_EQ(counts(), std::make_tuple(3, 3, 3));
}

TEST_F(FilterDialogTest, RedrawTimerTicksEveryTenMilliseconds)
{
    MakeFilter();
    TestDialog d(nullptr);
    qint64 t = 0;
    d.SetQuietClockSource([&t] { return t; });
    QSignalSpy step1(&d, &FilterDialog::FilterStep1);
    d.TriggerRedraw(RedrawParametersChanged);
    // Moved before the event loop runs. If the clock stayed at 0, the timer would tick without
    // step 1 ever becoming due.
    t = 10;
    // The dialog's own timer delivers the tick.
    EXPECT_TRUE(step1.wait(1000));
}

TEST_F(FilterDialogTest, StepsStartThePassesByZoomAndPreference)
{
    struct Case {
        double zoom;
        QVariant progressivePreferred;  // invalid: not in the store
        bool lowAfterStep1;
        bool fullAfterStep1;
    };
    // Below zoom 2 with the preference on or absent, step 1 renders the low resolution tile and
    // step 2 the full one. At zoom 2, or with the preference off, step 1 goes straight to full
    // resolution.
    const Case cases[] = {
        {1.0, QVariant(), true, false},
        {1.9, true, true, false},
        {2.0, true, false, true},
        {2.0, QVariant(), false, true},
        {1.0, false, false, true},
    };
    for (const Case& c : cases) {
        QSettings settings;
        // An invalid variant leaves the key out of the store altogether, which tests the default
        // and not a stored value.
        if (c.progressivePreferred.isValid())
            settings.setValue(QStringLiteral("FilterDialog/InvertTest/Use Progressive Preview"),
                              c.progressivePreferred);
        settings.sync();
        MakeDialog();
        Preview* scene = dialog->PreviewScene();
        PreviewView* view = dialog->View();
        TileRenderer& renderer = scene->Renderer();
        // The fit and the first renders settle while the clock stands still.
        ASSERT_TRUE(RunEventsUntil([&] { return scene->GetZoomFactor() > 0; }));
        // Passes both the 10 ms and the 500 ms limit, so the first full resolution render can
        // finish before the zoom is changed.
        now += 1000;
        ASSERT_TRUE(RunEventsUntil([&] { return !renderer.FullResTile().IsProcessedPixmapStale(); }));

        view->setZoomLevel(c.zoom);
        // The timer keeps ticking here, but the clock stands still, so no step is due and both
        // tiles must remain stale.
        RunEventsFor(50);
        ASSERT_TRUE(renderer.LowResTile().IsProcessedPixmapStale());
        ASSERT_TRUE(renderer.FullResTile().IsProcessedPixmapStale());

        now += 10;
        // Waits for whichever tile arrives first. The result is ignored because the two checks
        // below decide, after a further 30 ms in which a wrongly started second pass could show
        // up.
        RunEventsUntil([&] {
            return !renderer.LowResTile().IsProcessedPixmapStale() || !renderer.FullResTile().IsProcessedPixmapStale();
        });
        RunEventsFor(30);
        EXPECT_EQ(!renderer.LowResTile().IsProcessedPixmapStale(), c.lowAfterStep1) << c.zoom;
        EXPECT_EQ(!renderer.FullResTile().IsProcessedPixmapStale(), c.fullAfterStep1) << c.zoom;

        // Together with the 10 ms above this makes 500 ms since the zoom change, when step 2 is
        // due. Rows that already have the full tile pass at once.
        now += 490;
        EXPECT_TRUE(RunEventsUntil([&] { return !renderer.FullResTile().IsProcessedPixmapStale(); })) << c.zoom;
        // The dialog goes before the filter it works on, and the pointer is cleared so that no
        // stale one is left behind. The next row builds both anew.
        dialog.reset();
        DeleteGeneralFilter(filter);
        filter = nullptr;
        // Needed between rows: the fourth expects the preference to be absent, while the third has
        // just stored true.
        settings.clear();
    }
}

class KeyFilterTest : public FilterDialogTest {
protected:
    void SetUp() override
    {
        FilterDialogTest::SetUp();
        MakeDialog();
        // The field, the button and the roughness slider live on the "Film" page, and widgets on a
        // hidden tab page cannot receive the keyboard focus.
        dialog->TabWidget()->setCurrentIndex(1);
        RunEventsFor(20);
    }
    Preview* Scene() const { return dialog->PreviewScene(); }
    PreviewView* View() const { return dialog->View(); }
};

TEST_F(KeyFilterTest, SpaceInAFieldIsTyped)
{
    dialog->field->setFocus();
    QTest::keyClicks(dialog->field, QStringLiteral("a b"));
    EXPECT_EQ(dialog->field->text(), QStringLiteral("a b"));
    EXPECT_FALSE(Scene()->GetShowOriginal());
}

TEST_F(KeyFilterTest, SpaceElsewhereShowsTheOriginalWhileHeld)
{
    QSignalSpy clicked(dialog->button, &QPushButton::clicked);
    // Space normally clicks a focused button, so the final count of 0 shows that the press and
    // release never reached it.
    dialog->button->setFocus();
    QTest::keyPress(dialog->button, Qt::Key_Space);
    EXPECT_TRUE(Scene()->GetShowOriginal());
    EXPECT_TRUE(View()->originalHeld);
    // Auto-repeat is swallowed and changes nothing.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), true);
    // Handed to the filter directly, since the return value tells whether the event was consumed.
    EXPECT_TRUE(dialog->eventFilter(dialog->button, &repeat));
    QTest::keyRelease(dialog->button, Qt::Key_Space);
    EXPECT_FALSE(Scene()->GetShowOriginal());
    EXPECT_FALSE(View()->originalHeld);
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(KeyFilterTest, ToolKeysOutsideFieldsOnly)
{
    struct Case {
        const char* target;  // object name below the dialog
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int toolAfter;  // 1 hand, 2 zoom
    };
    // The rows run in order on one dialog, and each expected tool builds on the row before. Rows
    // two to four must leave zoom in place, row five switches to hand, and the next two must leave
    // that alone.
    const Case cases[] = {
        {"Button", Qt::Key_Z, Qt::NoModifier, 2},
        {"SpinBox", Qt::Key_H, Qt::NoModifier, 2},
        {"Field", Qt::Key_H, Qt::NoModifier, 2},
        {"Button", Qt::Key_H, Qt::ShiftModifier, 2},
        {"Button", Qt::Key_H, Qt::NoModifier, 1},
        {"SpinBox", Qt::Key_Z, Qt::NoModifier, 1},
        {"Button", Qt::Key_Z, Qt::ControlModifier, 1},
        {"Button", Qt::Key_Z, Qt::NoModifier, 2},
    };
    const auto* hand = dialog->findChild<QAbstractButton*>(QStringLiteral("HandToolButton"));
    const auto* zoom = dialog->findChild<QAbstractButton*>(QStringLiteral("ZoomToolButton"));
    ASSERT_NE(hand, nullptr);
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(View()->GetToolMode(), 1);
    for (const Case& c : cases) {
        // The spin box is taken from the roughness control because a search by name could return
        // another slider's. Comparing with a std::string compares the text, not the pointers.
        QWidget* target = c.target == std::string("SpinBox")
                              ? static_cast<QWidget*>(Roughness()->SpinBox())
                              : dialog->findChild<QWidget*>(QString::fromLatin1(c.target));
        ASSERT_NE(target, nullptr) << c.target;
        target->setFocus();
        QTest::keyClick(target, c.key, c.modifiers);
        EXPECT_EQ(View()->GetToolMode(), c.toolAfter) << c.target << " " << c.key;
        // The tool buttons show the tool in use, exactly one of them checked.
        EXPECT_EQ(hand->isChecked(), c.toolAfter == 1) << c.target << " " << c.key;
        EXPECT_EQ(zoom->isChecked(), c.toolAfter == 2) << c.target << " " << c.key;
    }
}

TEST_F(KeyFilterTest, ModifiersReachTheViewFromAField)
{
    IntSpinBox* box = Roughness()->SpinBox();
    box->setFocus();
    // Unlike the tool letters, a modifier pressed inside a field still has to change the preview's
    // cursor.
    QTest::keyPress(box, Qt::Key_Control);
    // With the hand tool, Control held shows the zoom cursor.
    EXPECT_EQ(View()->GetCursorMode(), 2);
    QTest::keyRelease(box, Qt::Key_Control);
    EXPECT_EQ(View()->GetCursorMode(), 1);
}

TEST_F(KeyFilterTest, OtherWindowsAreLeftAlone)
{
    // Both widgets have no parent, so they are windows of their own outside the dialog.
    QLineEdit other;
    other.show();
    QPushButton button(QStringLiteral("Elsewhere"));
    button.show();
    // The text contains both tool letters and a space, so a filter that acted on every window
    // would lose characters here.
    QTest::keyClicks(&other, QStringLiteral("h z"));
    EXPECT_EQ(other.text(), QStringLiteral("h z"));
    QTest::keyPress(&button, Qt::Key_Space);
    EXPECT_FALSE(Scene()->GetShowOriginal());
    QTest::keyRelease(&button, Qt::Key_Space);
    QTest::keyClick(&button, Qt::Key_Z);
    EXPECT_EQ(View()->GetToolMode(), 1);
}

}  // namespace

#include "FilterDialogTest.moc"
