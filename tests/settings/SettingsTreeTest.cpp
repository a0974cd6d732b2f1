/*
 * Tests the two settings trees: how they name, sort, add and remove items, and how selecting an
 * item loads its file into the live filter. The factory and user trees act as a pair, so a setting
 * selected in one clears the selection in the other, and stepping continues in the tree that has
 * it. Loads are checked through the filter's parameters, where each file carries its own number,
 * and through the count of AddUndoStep signals. The last test repeats the stepping with the
 * keyboard in a real dialog.
 */
#include <QSignalSpy>
#include <QTest>

#include "settings/SettingsTreeWidget.h"
#include "tests/settings/SettingsFixture.h"

namespace {

class SettingsTree : public SettingsFixture {};

TEST_F(SettingsTree, FilesAreNamedByCategoryAndName)
{
    MakeTrees();
    struct Case {
        const char* category;
        const char* name;
        const char* file;
    };
    // Characters unfit for file names become a number between dashes: a slash gives -5- and a
    // question mark -9-, so "A/B" with "x?y" is "A-5-B__x-9-y". Two underscores join category and
    // name, and are left out when the category is empty. A name of spaces is kept as it is.
    const Case cases[] = {{"A/B", "x?y", "A-5-B__x-9-y.f1s"},
                          {"", "it's", "it-10-s.f1s"},
                          {"Portrait", "Soft", "Portrait__Soft.f1s"},
                          {"", "   ", "   .f1s"},
                          {"a\\b:c", "<d>|\"e\"*", "a-1-b-2-c__-3-d-4--6--7-e-7--8-.f1s"}};
    // The factory tree is asked on purpose: it too gives a path in the user folder.
    for (const Case& c : cases)
        EXPECT_EQ(factory->PathFromCategoryAndName(FilterParametersMap(), c.category, c.name), userFolder + "/" + c.file)
            << c.file;
}

TEST_F(SettingsTree, UncategorisedSettingsComeFirstThenCategoriesInOrder)
{
    // The category and name come from inside the files, not from their names.
    Write(factoryFolder + "/1.f1s", "a");
    Write(factoryFolder + "/2.f1s", "b", "Portrait");
    Write(factoryFolder + "/3.f1s", "a", "Portrait");
    Write(factoryFolder + "/4.f1s", "c", "Mono");
    Write(factoryFolder + "/5.f1s", "B");
    Write(factoryFolder + "/6.f1s", "d", "mono");
    // A file with the right ending but unreadable content must be skipped and not appear as an
    // empty item.
    QFile other(factoryFolder + "/7.f1s");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("not a setting");
    other.close();
    MakeTrees();
    // The order is case-sensitive, capitals first: "B" precedes "a", and "Mono" and "mono" are
    // separate categories with "Portrait" between them.
    EXPECT_EQ(Lines(*factory), (QStringList{"B", "a", "[Mono]", "  c", "[Portrait]", "  a", "  b", "[mono]", "  d"}));
    // With an empty description the tooltip is just the name.
    EXPECT_EQ(factory->topLevelItem(0)->toolTip(0), "B");
    EXPECT_FALSE(factory->acceptDrops());
    EXPECT_TRUE(user->acceptDrops());
}

TEST_F(SettingsTree, NewItemsTakeTheirPlace)
{
    Write(userFolder + "/1.f1s", "m");
    Write(userFolder + "/2.f1s", "x", "Mono");
    MakeTrees();
    // The arguments start with name and category, while RemoveItem takes the category first. The
    // paths here name no real files, so adding an item does not depend on its file.
    user->AddNewItem("a", "", "/a", "");
    user->AddNewItem("z", "", "/z", "");
    user->AddNewItem("b", "Mono", "/b", "");
    user->AddNewItem("y", "Portrait", "/y", "");
    user->AddNewItem("k", "Art", "/k", "");
    EXPECT_EQ(Lines(*user), (QStringList{"a", "m", "z", "[Art]", "  k", "[Mono]", "  b", "  x", "[Portrait]", "  y"}));
    // The category of a new item is opened, so that the item can be seen.
    EXPECT_TRUE(Find(*user, "Mono", "b")->parent()->isExpanded());

    // Removing the last setting of a category removes the category.
    user->RemoveItem("Portrait", "y");
    user->RemoveItem("", "m");
    EXPECT_EQ(Lines(*user), (QStringList{"a", "z", "[Art]", "  k", "[Mono]", "  b", "  x"}));
}

TEST_F(SettingsTree, RemovingByNameNeedsOneCategoryWhateverItsCase)
{
    MakeTrees();
    user->AddNewItem("Portrait", "", "/p", "");
    user->AddNewItem("s", "Portrait", "/s", "");
    // This was the category's last setting, so the category goes with it and just the setting of
    // that name remains.
    user->RemoveItem("portrait", "s");  // case-insensitive, and the setting named Portrait has no children
    EXPECT_EQ(Lines(*user), QStringList{"Portrait"});
    user->AddNewItem("s", "Mono", "/1", "");
    user->AddNewItem("s", "mono", "/2", "");
    // Both "Mono" and "mono" match when case is ignored, so the category is ambiguous and nothing
    // is removed, although one of them matches exactly.
    user->RemoveItem("Mono", "s");
    EXPECT_EQ(Lines(*user), (QStringList{"Portrait", "[Mono]", "  s", "[mono]", "  s"}));
}

TEST(SettingsTreeText, DescriptionsWrapAfterFortyCharacters)
{
    struct Case {
        QString in;
        QString out;
    };
    const QString c39(39, 'x');
    // A line is broken after the word that brings it to 40 characters or more, not before it. In
    // the third case "eight" ends at 39 and "nine" at 44, so the break follows "nine". Texts under
    // 40 characters come back unchanged, while longer ones gain a space after their last word. A
    // line break in the input restarts the count, and double spaces are kept and counted.
    const Case cases[] = {
        {c39, c39},
        {"", ""},
        {"one two three four five six seven eight nine ten", "one two three four five six seven eight nine \nten "},
        {QString(40, 'y'), QString(40, 'y') + " \n"},
        {"short\nline then a long enough text to wrap it here", "short\nline then a long enough text to wrap it here \n"},
        {"two  spaces stay between these words in the text", "two  spaces stay between these words in the \ntext "},
    };
    for (const Case& c : cases) EXPECT_EQ(SettingsTreeWidget::WrapDescription(c.in), c.out) << c.in.toStdString();
}

TEST_F(SettingsTree, StepsWithinOneTreeAcrossCategories)
{
    Write(factoryFolder + "/1.f1s", "a", "", "", 11);
    Write(factoryFolder + "/2.f1s", "b", "", "", 12);
    Write(factoryFolder + "/3.f1s", "c", "Mono", "", 13);
    Write(factoryFolder + "/4.f1s", "d", "Mono", "", 14);
    Write(factoryFolder + "/5.f1s", "e", "Portrait", "", 15);
    Write(userFolder + "/1.f1s", "u1", "", "", 21);
    Write(userFolder + "/2.f1s", "u2", "", "", 22);
    MakeTrees();
    // The spy is connected before the first selection, so that load is counted as well.
    QSignalSpy undo(factory.get(), &SettingsTreeWidget::AddUndoStep);
    factory->setCurrentItem(Find(*factory, "", "b"));
    EXPECT_EQ(filter->parameters.GetParameter<int>(KvKey("CGgo")), 12);
    // Starting at b, the steps enter the categories without stopping at their headings. The
    // repeated last name is a step past the end, which stays where it is.
    const char* expectNext[] = {"c", "d", "e", "e"};
    for (const char* name : expectNext) {
        factory->movetoNextSetting();
        EXPECT_EQ(factory->currentItem()->text(0), name);
    }
    EXPECT_EQ(filter->parameters.GetParameter<int>(KvKey("CGgo")), 15);
    const char* expectPrevious[] = {"d", "c", "b", "a", "a"};
    for (const char* name : expectPrevious) {
        factory->movetoPreviousSetting();
        EXPECT_EQ(factory->currentItem()->text(0), name);
    }
    // One load for the first selection, three forwards and four backwards. The two steps against
    // an end load nothing and add no undo step.
    EXPECT_EQ(undo.count(), 1 + 3 + 4);

    // The factory tree's shortcut steps in the user tree when only that has a selected setting.
    user->setCurrentItem(Find(*user, "", "u1"));
    EXPECT_EQ(factory->currentItem(), nullptr);
    // Called on the factory tree, which has no current item any more, so the step is taken in the
    // user tree: from u1 to u2, whose file holds 22.
    factory->movetoNextSetting();
    EXPECT_EQ(user->currentItem()->text(0), "u2");
    EXPECT_EQ(filter->parameters.GetParameter<int>(KvKey("CGgo")), 22);
    // True after a load from the user tree, and false after one from the factory tree.
    EXPECT_TRUE(filter->parameters.GetParameter<bool>(KvKey("SEus")));
}

TEST_F(SettingsTree, OneSelectionAcrossBothTreesAndCategoriesLoadNothing)
{
    Write(factoryFolder + "/1.f1s", "f", "Mono", "", 31);
    Write(userFolder + "/1.f1s", "u", "", "", 32);
    MakeTrees();
    user->setCurrentItem(Find(*user, "", "u"));
    QSignalSpy undo(factory.get(), &SettingsTreeWidget::AddUndoStep);
    // A heading has no file to load, so choosing it adds no undo step and leaves the selection in
    // the user tree alone.
    factory->setCurrentItem(factory->topLevelItem(0));  // the category
    EXPECT_EQ(undo.count(), 0);
    EXPECT_NE(user->currentItem(), nullptr);
    factory->setCurrentItem(Find(*factory, "Mono", "f"));
    EXPECT_EQ(undo.count(), 1);
    // The selection in the other tree is cleared once a real setting is chosen.
    EXPECT_EQ(user->currentItem(), nullptr);
    EXPECT_EQ(filter->parameters.GetParameter<int>(KvKey("CGgo")), 31);
    EXPECT_FALSE(filter->parameters.GetParameter<bool>(KvKey("SEus")));
}

TEST_F(SettingsTree, DeferredSelectionLoadsOrOnlyMarks)
{
    Write(factoryFolder + "/1.f1s", "Neutral", "", "", 41);
    Write(factoryFolder + "/2.f1s", "Grainy", "Mono", "", 42);
    MakeTrees();
    QSignalSpy undo(factory.get(), &SettingsTreeWidget::AddUndoStep);
    // The third argument decides whether the file is loaded or the item is just marked.
    factory->SelectSetting("", "Neutral", true, false);
    EXPECT_EQ(factory->currentItem(), nullptr);  // 10 ms later
    // Runs the event loop until the delayed selection has happened, without relying on an exact
    // delay.
    QTRY_COMPARE(undo.count(), 1);
    EXPECT_EQ(factory->currentItem()->text(0), "Neutral");
    EXPECT_EQ(filter->parameters.GetParameter<int>(KvKey("CGgo")), 41);

    // Without loading: the name and category are written, the file is not read.
    factory->SelectSetting("Mono", "Grainy", false, false);
    QTRY_COMPARE(factory->currentItem()->text(0), QString("Grainy"));
    EXPECT_EQ(undo.count(), 1);
    // Grainy's file holds 42, so the 41 left from Neutral proves that it was not read.
    EXPECT_EQ(filter->parameters.GetParameter<int>(KvKey("CGgo")), 41);
    EXPECT_EQ(filter->parameters.GetParameter<QString>(KvKey("SEna")), "Grainy");
    EXPECT_EQ(filter->parameters.GetParameter<QString>(KvKey("SEca")), "Mono");

    // Selecting the current setting again without loading leaves no flag behind: the next choice loads.
    factory->SelectSetting("Mono", "Grainy", false, false);
    QTest::qWait(30);
    factory->setCurrentItem(Find(*factory, "", "Neutral"));
    EXPECT_EQ(undo.count(), 2);
    EXPECT_EQ(filter->parameters.GetParameter<int>(KvKey("CGgo")), 41);

    // A setting that is not there changes nothing.
    factory->SelectSetting("Mono", "Missing", true, false);
    // Waits longer than the delay, so a wrong selection would have had time to happen.
    QTest::qWait(30);
    EXPECT_EQ(factory->currentItem()->text(0), "Neutral");
}

}  // namespace

#include <QPushButton>
#include <QTabWidget>

#include "dialog/FilmDialogs.h"

namespace {

TEST_F(SettingsTree, TheDialogsSettingsTabHoldsBothTreesAndSteps)
{
    // Written before the dialog exists, because its trees are built by the dialog and not by
    // MakeTrees.
    Write(factoryFolder + "/1.f1s", "Neutral", "", "", 51);
    Write(factoryFolder + "/2.f1s", "Strong", "", "", 52);
    BlackAndWhiteDialog dialog(nullptr);
    dialog.Init();
    auto* factoryTree = dialog.findChild<SettingsTreeWidget*>("factorySettingsTree");
    auto* userTree = dialog.findChild<SettingsTreeWidget*>("userSettingsTree");
    ASSERT_NE(factoryTree, nullptr);
    ASSERT_NE(userTree, nullptr);
    EXPECT_EQ(factoryTree->toolTip(), "Built-in settings for the current filter.");
    EXPECT_EQ(userTree->toolTip(), "Custom settings you have saved.");
    EXPECT_EQ(dialog.TabWidget()->widget(0)->findChild<QPushButton*>("SaveSettingButton")->toolTip(),
              "Save the current filter settings for later use.");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The keys below are the active dialog's; on a busy machine activation comes later than exposure.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    factoryTree->setCurrentItem(factoryTree->topLevelItem(0));
    // The selection above may have added a step of its own, so the key press is measured against
    // this count.
    const int stepsBefore = dialog.UndoStepCount();
    // The period key steps forwards and the comma backwards. The keys go to the dialog, not to the
    // tree, and still move the tree's selection and load into the same live filter.
    QTest::keyClick(&dialog, Qt::Key_Period);
    EXPECT_EQ(factoryTree->currentItem()->text(0), "Strong");
    EXPECT_EQ(filter->parameters.GetParameter<int>(KvKey("CGgo")), 52);
    EXPECT_EQ(dialog.UndoStepCount(), stepsBefore + 1);
    QTest::keyClick(&dialog, Qt::Key_Comma);
    EXPECT_EQ(factoryTree->currentItem()->text(0), "Neutral");
}

}  // namespace
