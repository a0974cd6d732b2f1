/*
 * Drives the user settings tree through saving, editing, deleting, dragging, exporting and
 * mailing, and checks the outcome both in the setting files and in the rows of the tree. Setting
 * files are written into the fixture's folders before MakeTrees(), so that the trees pick them up.
 * The slots under test open dialogs and message boxes and return once these are closed, so
 * whatever answers them must exist before the slot is called: PropertiesAnswer for the properties
 * dialog, MessageBoxCatcher for message boxes, a handler for the folder chooser. Drags are
 * imitated by sending the events straight to the viewport.
 */
#include <QApplication>
#include <QComboBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <functional>

#include "dialog/FileChooser.h"
#include "platform/mail/Mail.h"
#include "settings/EditSettingsDlg.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/MessageBoxCatcher.h"

namespace {

// Fills the properties dialog when it opens, then presses OK (or Cancel).
class PropertiesAnswer : public QObject {
public:
    explicit PropertiesAnswer(std::function<void(EditSettingsDlg*)> fill_, bool ok_ = true) : fill(std::move(fill_)), ok(ok_)
    {
        // The slot under test does not return while its dialog is open, so the answer has to come
        // from a timer that fires in the dialog's event loop. The timer keeps ticking: a dialog
        // that refuses accept() and stays visible is filled and answered again.
        connect(&timer, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<EditSettingsDlg*>(w);
                // Closed dialogs may still be among the top-level widgets, waiting for deletion;
                // the visibility check keeps them from being answered.
                if (!dialog || !dialog->isVisible()) continue;
                seen = true;
                // The state is taken before fill runs, so at the first tick it holds what the
                // dialog offered by itself and not what the test entered.
                categories.clear();
                for (int i = 0; i < dialog->categoryBox->count(); ++i) categories << dialog->categoryBox->itemText(i);
                existingChecked = dialog->existingButton->isChecked();
                shownCategory = dialog->categoryBox->currentText();
                if (fill) fill(dialog);
                if (ok)
                    dialog->accept();
                else
                    dialog->reject();
            }
        });
        // The first tick comes after 5 ms, once the slot has had the chance to open its dialog;
        // ticks before that find nothing and do no harm.
        timer.start(5);
    }
    std::function<void(EditSettingsDlg*)> fill;
    bool ok;
    bool seen = false;
    bool existingChecked = false;
    QString shownCategory;
    QStringList categories;
    // Ends with the object, so a dialog opened after the answer has left its scope is no longer
    // filled in.
    QTimer timer;
};

void Name(EditSettingsDlg* d, const QString& name, const QString& newCategory = QString())
{
    d->nameField->setText(name);
    // Tells a null string, the default argument, from an empty one: leaving the argument out picks
    // no category, while "" would still press the button for a new one.
    if (newCategory.isNull()) {
        d->noneButton->setChecked(true);
    } else {
        d->newButton->setChecked(true);
        d->newCategoryField->setText(newCategory);
    }
}

class UserSettings : public SettingsFixture {
protected:
    // Drags the payload over the user tree as a drag does (an entry, then a move) and, when asked, drops it there;
    // whether the tree accepted the move.
    bool DragOverUser(const QString& payload, QTreeWidgetItem* onto, bool drop)
    {
        // The events hold just a pointer to this data, so it has to outlive all three of them.
        QMimeData data;
        data.setData("kelvora/setting", payload.toUtf8());
        // Without a target row the point lies 3 pixels above the lower edge of the viewport, which
        // is empty space as long as the few rows end higher up. The rectangle of a row is in
        // viewport coordinates as well and needs a tree that has been laid out, hence ShowTrees()
        // before a drag.
        const QPoint at = onto ? user->visualItemRect(onto).center() : QPoint(5, user->viewport()->height() - 3);
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        // An item view gets its drag events through its viewport, so that is the receiver and not
        // the tree itself.
        QApplication::sendEvent(user->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(user->viewport(), &move);
        // The drop is sent even if the move was refused, which a real drag would not do. This way
        // the drop handling has to judge the payload on its own.
        if (drop) {
            QDropEvent dropped(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(user->viewport(), &dropped);
        }
        return move.isAccepted();
    }
    void DropOnUser(const QString& payload, QTreeWidgetItem* onto) { DragOverUser(payload, onto, true); }
    bool MoveAccepted(const QString& payload, QTreeWidgetItem* onto) { return DragOverUser(payload, onto, false); }
    void ShowTrees()
    {
        user->resize(300, 400);
        user->show();
        // A row inside a collapsed category has an empty rectangle, and a drop aimed at its centre
        // would miss it.
        user->expandAll();
        // A failure here leaves this helper but not the calling test, which runs on with the
        // failure recorded.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(user.get()));
    }
};

TEST_F(UserSettings, SaveWritesTheCurrentParametersAndSelectsWithoutLoading)
{
    MakeTrees();
    // The value is set in the filter alone and in no file, so finding 77 on disk proves that the
    // save took the current parameters.
    filter->parameters.SetParameter(KvKey("CGgo"), 77);
    PropertiesAnswer answer([](EditSettingsDlg* d) {
        Name(d, "Soft", "Portrait");
        // The blanks and the line break around the text must be trimmed: the file is expected to
        // hold "a soft look".
        d->descriptionField->setPlainText("  a soft look \n");
    });
    QSignalSpy undo(user.get(), &SettingsTreeWidget::AddUndoStep);
    user->onSaveCurrentSetting();
    ASSERT_TRUE(answer.seen);
    // The file name joins category and name with two underscores, so Portrait and Soft give
    // Portrait__Soft.f1s.
    const QString path = userFolder + "/Portrait__Soft.f1s";
    const FilterParametersMap saved = Read(path);
    EXPECT_EQ(saved.GetParameter<int>(KvKey("CGgo")), 77);
    EXPECT_EQ(saved.GetParameter<QString>(KvKey("SEde")), "a soft look");
    // The category is stored as a map from locale to text; the entry checked is the one for en_US.
    EXPECT_EQ(saved.value(KvKey("SElc")).toMap().value("en_US").toString(), "Portrait");
    EXPECT_EQ(filter->parameters.GetParameter<QString>(KvKey("SEna")), "Soft");
    // The selection may arrive after the slot has returned, so the test waits for it instead of
    // checking at once.
    QTRY_VERIFY(user->currentItem() != nullptr);
    EXPECT_EQ(user->currentItem()->text(0), "Soft");
    EXPECT_EQ(undo.count(), 0);  // selected, not read back
    EXPECT_EQ(Lines(*user), (QStringList{"[Portrait]", "  Soft"}));
}

TEST_F(UserSettings, SavingOverASettingAsksAndNoKeepsIt)
{
    // The arguments after the path are name, category, description and the number stored under
    // CGgo, here 10.
    Write(userFolder + "/Portrait__Soft.f1s", "Soft", "Portrait", "", 10);
    MakeTrees();
    filter->parameters.SetParameter(KvKey("CGgo"), 90);
    // The refusal has to come first, because a Yes replaces the file. Round one must leave the 10
    // in place, round two must turn it into the filter's 90.
    for (bool yes : {false, true}) {
        PropertiesAnswer answer([](EditSettingsDlg* d) {
            d->nameField->setText("Soft");
            d->existingButton->setChecked(true);
        });
        MessageBoxCatcher boxes;
        // The answer is steered through the default button of the box, so the same code serves
        // both rounds.
        boxes.onBox = [yes](QMessageBox* box) { box->setDefaultButton(yes ? QMessageBox::Yes : QMessageBox::No); };
        user->onSaveCurrentSetting();
        ASSERT_EQ(boxes.Count(), 1);
        // The leading space is part of the expected text; the same question asked by the export
        // has none.
        EXPECT_EQ(boxes.boxes[0].text,
                  " 'Soft' already exists. Would you like to replace it? This operation cannot be undone.");
        EXPECT_EQ(boxes.boxes[0].title, "Silvane 3");
        EXPECT_EQ(answer.categories, QStringList{"Portrait"});
        EXPECT_EQ(Read(userFolder + "/Portrait__Soft.f1s").GetParameter<int>(KvKey("CGgo")), yes ? 90 : 10);
        EXPECT_EQ(Lines(*user), (QStringList{"[Portrait]", "  Soft"}));
    }
}

TEST_F(UserSettings, AFailedWriteKeepsTheOldSettingAndTheTree)
{
    Write(userFolder + "/Soft.f1s", "Soft", "", "", 10);
    MakeTrees();
    // A folder where the file should be: nothing can be written there, and nothing may be lost.
    ASSERT_TRUE(QDir().mkpath(userFolder + "/Hard.f1s"));
    // The row is entered by hand because the folder was made after the trees had been filled. The
    // save thus meets an entry that already exists and whose path cannot be opened for writing.
    user->AddNewItem("Hard", "", userFolder + "/Hard.f1s", "");
    PropertiesAnswer answer([](EditSettingsDlg* d) { Name(d, "Hard"); });
    MessageBoxCatcher boxes;

    user->onSaveCurrentSetting();
    // The question about replacing may be asked before the error shows up, so the number of boxes
    // is left open and the last one is checked.
    ASSERT_GE(boxes.Count(), 1);
    EXPECT_EQ(boxes.boxes.back().text, "The file could not be written.");
    EXPECT_EQ(boxes.boxes.back().icon, QMessageBox::Critical);
    // Both rows must still be there: a failed save may neither drop the entry it was to replace
    // nor disturb its neighbour.
    EXPECT_EQ(Lines(*user), (QStringList{"Hard", "Soft"}));
    EXPECT_EQ(Read(userFolder + "/Soft.f1s").GetParameter<int>(KvKey("CGgo")), 10);
}

TEST_F(UserSettings, EditRenamesAndMovesTheFileAndReloadsIt)
{
    Write(userFolder + "/Soft.f1s", "Soft", "", "old comment", 12);
    MakeTrees();
    // Edit, delete, export and mail work on the context item, which the tests therefore set before
    // calling the slot.
    user->SetContextItem(Find(*user, "", "Soft"));
    PropertiesAnswer answer([](EditSettingsDlg* d) {
        Name(d, "Softer", "Portrait");
        d->descriptionField->setPlainText("new comment");
    });
    QSignalSpy undo(user.get(), &SettingsTreeWidget::AddUndoStep);
    user->onEditSetting();
    // Name and category are both part of the file name, so this edit changes the path from
    // Soft.f1s to Portrait__Softer.f1s. If the old file stayed, the setting would exist twice.
    EXPECT_FALSE(QFile::exists(userFolder + "/Soft.f1s"));
    const FilterParametersMap moved = Read(userFolder + "/Portrait__Softer.f1s");
    // The 12 comes from the old file: an edit carries the stored parameters along and does not
    // save the filter's current ones.
    EXPECT_EQ(moved.GetParameter<int>(KvKey("CGgo")), 12);
    EXPECT_EQ(moved.GetParameter<QString>(KvKey("SEde")), "new comment");
    EXPECT_EQ(moved.value(KvKey("SEls")).toMap().value("en_US").toString(), "Softer");
    EXPECT_EQ(Lines(*user), (QStringList{"[Portrait]", "  Softer"}));
    // Unlike saving, editing loads the setting into the filter, which adds one undo step. It may
    // happen after the slot has returned, hence the wait.
    QTRY_COMPARE(undo.count(), 1);  // selected and loaded
    EXPECT_EQ(filter->parameters.GetParameter<QString>(KvKey("SEna")), "Softer");
}

TEST_F(UserSettings, EditingOnlyTheCommentRewritesInPlace)
{
    Write(userFolder + "/Portrait__Soft.f1s", "Soft", "Portrait", "", 12);
    Write(userFolder + "/Mono__X.f1s", "X", "Mono", "", 1);
    MakeTrees();
    user->SetContextItem(Find(*user, "Portrait", "Soft"));
    // Name and buttons are left alone, so the outcome depends on what the dialog preselects: the
    // existing category Portrait, and with it the same file path.
    PropertiesAnswer answer([](EditSettingsDlg* d) { d->descriptionField->setPlainText("only this"); });
    MessageBoxCatcher boxes;
    user->onEditSetting();
    // Writing a setting back to its own path is no conflict and must not bring up the question
    // about replacing.
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_TRUE(answer.existingChecked);
    EXPECT_EQ(answer.shownCategory, "Portrait");
    // The order is alphabetical and not the order in which the files were written.
    EXPECT_EQ(answer.categories, (QStringList{"Mono", "Portrait"}));
    EXPECT_EQ(Read(userFolder + "/Portrait__Soft.f1s").GetParameter<QString>(KvKey("SEde")), "only this");
}

TEST_F(UserSettings, AnUnreadableSettingIsNotEdited)
{
    Write(userFolder + "/Soft.f1s", "Soft");
    MakeTrees();
    // The file is spoiled after MakeTrees(), so the row is in the tree although its file can no
    // longer be parsed.
    QFile::remove(userFolder + "/Soft.f1s");
    QFile broken(userFolder + "/Soft.f1s");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<broken");
    broken.close();
    user->SetContextItem(Find(*user, "", "Soft"));
    // Set up although no dialog should appear: if one did, it would be recorded and closed instead
    // of blocking the test.
    PropertiesAnswer answer([](EditSettingsDlg* d) { Name(d, "Other"); });
    MessageBoxCatcher boxes;
    user->onEditSetting();
    // The read has to fail before the dialog opens, otherwise the user would type changes that
    // cannot be stored.
    EXPECT_FALSE(answer.seen);
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(QFile::exists(userFolder + "/Soft.f1s"));
    EXPECT_FALSE(QFile::exists(userFolder + "/Other.f1s"));
}

TEST_F(UserSettings, DeleteAsksAndRemovesAnEmptiedCategory)
{
    Write(userFolder + "/Portrait__Soft.f1s", "Soft", "Portrait");
    MakeTrees();
    user->SetContextItem(Find(*user, "Portrait", "Soft"));
    MessageBoxCatcher boxes;

    // No onBox handler is set here, so the box is answered without interference, and the deletion
    // goes ahead.
    user->onDeleteSetting();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.boxes[0].text, "Are you sure you want to delete 'Soft'? This operation cannot be undone.");
    EXPECT_FALSE(QFile::exists(userFolder + "/Portrait__Soft.f1s"));
    // Soft was the last setting in Portrait, so the category row must disappear together with it.
    EXPECT_TRUE(Lines(*user).isEmpty());
}

TEST_F(UserSettings, TheNameCannotBeEmpty)
{
    // An empty list of categories leaves nothing to choose from, so the button for existing ones
    // is disabled and the one for no category is checked.
    EditSettingsDlg dialog(nullptr, "", "", {}, "");
    EXPECT_FALSE(dialog.existingButton->isEnabled());
    EXPECT_TRUE(dialog.noneButton->isChecked());
    EXPECT_EQ(dialog.windowTitle(), "Settings Properties");
    MessageBoxCatcher boxes;
    dialog.show();
    // A refused accept() shows the message and leaves the dialog open, so the entry can be
    // corrected.
    dialog.accept();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.boxes[0].text, "The Name cannot be empty");
    EXPECT_TRUE(dialog.isVisible());
    // The check is for an empty text: two spaces get past it and the dialog ends as accepted.
    dialog.nameField->setText("  ");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(UserSettings, FactorySettingsDropIntoTheUserTreeAsCopies)
{
    Write(factoryFolder + "/f.f1s", "Grainy", "Portrait", "grain", 33, QVariantMap{{"de_DE", "Körnig"}});
    Write(userFolder + "/u.f1s", "Plain", "", "", 1);
    MakeTrees();
    ShowTrees();
    const QString payload = factory->DragPayload(Find(*factory, "Portrait", "Grainy"));
    // The payload has four fields joined by asterisks: source tree, category, name and file path.
    EXPECT_EQ(payload, "Factory*Portrait*Grainy*" + factoryFolder + "/f.f1s");
    EXPECT_TRUE(MoveAccepted(payload, nullptr));
    DropOnUser(payload, nullptr);  // empty space: the setting's own category
    const FilterParametersMap copy = Read(userFolder + "/Portrait__Grainy.f1s");
    // The category stays Portrait in this copy, so the file's texts are kept as they are, the
    // German name included.
    EXPECT_EQ(copy.value(KvKey("SEls")).toMap().value("de_DE").toString(), QString::fromUtf8("Körnig"));
    EXPECT_TRUE(QFile::exists(factoryFolder + "/f.f1s"));
    EXPECT_EQ(Lines(*user), (QStringList{"Plain", "[Portrait]", "  Grainy"}));
    // The dropped copy is also loaded: 33, the number written into the factory file, has to reach
    // the filter, if need be a little later.
    QTRY_COMPARE(filter->parameters.GetParameter<int>(KvKey("CGgo")), 33);

    // Onto an uncategorised setting: a copy without category, its texts for this locale only.
    DropOnUser(payload, Find(*user, "", "Plain"));
    const FilterParametersMap plain = Read(userFolder + "/Grainy.f1s");
    EXPECT_EQ(plain.value(KvKey("SEls")).toMap(), (QVariantMap{{"en_US", "Grainy"}}));
    EXPECT_EQ(plain.value(KvKey("SEld")).toMap(), (QVariantMap{{"en_US", "grain"}}));
    EXPECT_EQ(plain.GetParameter<QString>(KvKey("SEca")), "");
}

TEST_F(UserSettings, UserSettingsMoveBetweenCategories)
{
    Write(userFolder + "/Soft.f1s", "Soft", "", "", 5, QVariantMap{{"de_DE", "Weich"}});
    Write(userFolder + "/Mono__X.f1s", "X", "Mono", "", 6);
    MakeTrees();
    ShowTrees();
    const QString payload = user->DragPayload(Find(*user, "", "Soft"));
    // A setting without category travels with a single blank in the category field.
    EXPECT_EQ(payload, "User* *Soft*" + userFolder + "/Soft.f1s");
    // Not into its own category.
    EXPECT_FALSE(MoveAccepted(payload, nullptr));
    // findItems() searches the top level unless told to recurse, so this is the category row and
    // not a setting.
    QTreeWidgetItem* mono = user->findItems("Mono", Qt::MatchExactly).front();
    EXPECT_TRUE(MoveAccepted(payload, mono));
    DropOnUser(payload, mono);
    // Between categories a user setting is moved, not copied, so the old file must be gone.
    EXPECT_FALSE(QFile::exists(userFolder + "/Soft.f1s"));
    const FilterParametersMap moved = Read(userFolder + "/Mono__Soft.f1s");
    // Changing the category rewrites the texts for the current locale: "Weich" is dropped and the
    // en_US name remains.
    EXPECT_EQ(moved.value(KvKey("SEls")).toMap(), (QVariantMap{{"en_US", "Soft"}}));
    EXPECT_EQ(moved.value(KvKey("SElc")).toMap(), (QVariantMap{{"en_US", "Mono"}}));
    EXPECT_EQ(Lines(*user), (QStringList{"[Mono]", "  Soft", "  X"}));
}

TEST_F(UserSettings, PayloadsNamingOtherFilesAreRefused)
{
    QTemporaryDir outside;
    Write(outside.filePath("victim.f1s"), "Victim", "", "", 9);
    Write(userFolder + "/Mono__X.f1s", "X", "Mono", "", 6);
    Write(factoryFolder + "/f.f1s", "F");
    MakeTrees();
    ShowTrees();
    QTreeWidgetItem* mono = user->findItems("Mono", Qt::MatchExactly).front();
    // The second path begins with the user folder and then climbs out of it through "..", so
    // comparing the beginning of the path would not be enough to refuse it. The last payload
    // carries five fields where four are expected.
    const QString payloads[] = {
        "User* *Victim*" + outside.filePath("victim.f1s"),
        "User* *Victim*" + userFolder + "/../../../../victim.f1s",
        "Factory* *F*" + userFolder + "/Mono__X.f1s",  // a user file posing as a factory one: fine to copy,
        "User* *F*" + factoryFolder + "/f.f1s",        // a factory file posing as a user one: never removed
        "User* *Victim*" + outside.filePath("victim.f1s") + "*extra",
    };
    // Mono is the target, so a payload taken at its word would leave a Mono__Victim.f1s or
    // Mono__F.f1s behind, the names looked for below.
    for (const QString& p : payloads) DropOnUser(p, mono);
    EXPECT_TRUE(QFile::exists(outside.filePath("victim.f1s")));
    EXPECT_TRUE(QFile::exists(factoryFolder + "/f.f1s"));
    EXPECT_TRUE(QFile::exists(userFolder + "/Mono__X.f1s"));
    EXPECT_FALSE(QFile::exists(userFolder + "/Mono__Victim.f1s"));
    EXPECT_FALSE(QFile::exists(userFolder + "/Mono__F.f1s"));
}

// Stands in for the folder chooser: each request is answered with `chosen`, and the folder it
// would have started in is added to `starts`.
class Exports : public UserSettings {
protected:
    void SetUp() override
    {
        UserSettings::SetUp();
        // The handler refers to this object, so the previous one is kept and put back in
        // TearDown() before the fixture goes away. `chosen` is read at the time of the call, so a
        // test may set it at any point before the export.
        previous = FileChooser::SetHandler([this](FileChooser::Kind, QWidget*, const QString&, const QString& start,
                                                  const QString&) {
            starts << start;
            return chosen;
        });
    }
    void TearDown() override
    {
        FileChooser::SetHandler(previous);
        UserSettings::TearDown();
    }
    FileChooser::Handler previous;
    QString chosen;
    QStringList starts;
};

TEST_F(Exports, ExportCopiesIntoTheChosenFolderAndRemembersIt)
{
    Write(userFolder + "/Portrait__Soft.f1s", "Soft", "Portrait", "", 3);
    MakeTrees();
    user->SetContextItem(Find(*user, "Portrait", "Soft"));
    QTemporaryDir target;
    chosen = target.path();
    {
        // Each export gets a catcher of its own, so both counts begin at zero.
        MessageBoxCatcher boxes;
        user->onExportSetting();
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.boxes[0].text, "The setting file was exported successfully.");
        EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Information);
    }
    EXPECT_EQ(Read(target.filePath("Portrait__Soft.f1s")).GetParameter<int>(KvKey("CGgo")), 3);
    // Nothing has been chosen yet, so the first request starts in the documents folder. value()
    // yields an empty string instead of failing hard if the chooser was not asked at all.
    EXPECT_EQ(starts.value(0), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));

    // Again: it starts in the folder chosen last, asks before replacing (no leading space), and No keeps the file.
    QFile old(target.filePath("Portrait__Soft.f1s"));
    // Other content than the setting's makes a replacement visible: after the No the file must
    // still read "old".
    ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    old.write("old");
    old.close();
    {
        MessageBoxCatcher boxes;
        boxes.onBox = [](QMessageBox* box) { box->setDefaultButton(QMessageBox::No); };
        user->onExportSetting();
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.boxes[0].text, "'Soft' already exists. Would you like to replace it? This operation cannot be undone.");
    }
    EXPECT_EQ(starts.value(1), target.path());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old");
}

TEST_F(Exports, ExportingIntoItsOwnFolderTouchesNothing)
{
    Write(userFolder + "/Soft.f1s", "Soft", "", "", 3);
    MakeTrees();
    user->SetContextItem(Find(*user, "", "Soft"));
    // Source and target are now the same file. Removing the target before copying would destroy
    // the only copy, so the export has to notice this and still report success, without asking
    // about replacing.
    chosen = userFolder;
    MessageBoxCatcher boxes;
    user->onExportSetting();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.boxes[0].text, "The setting file was exported successfully.");
    EXPECT_EQ(Read(userFolder + "/Soft.f1s").GetParameter<int>(KvKey("CGgo")), 3);
}

TEST_F(UserSettings, MailHandsTheFileToTheMailProgram)
{
    Write(userFolder + "/Soft.f1s", "Soft");
    MakeTrees();
    user->SetContextItem(Find(*user, "", "Soft"));
    QString program;
    QStringList arguments;
    QString answer;
    // The launcher records the command instead of running it. It refers to locals of this test, so
    // the previous launcher is restored at the end.
    const Mail::Launcher previous = Mail::SetLauncher([&](const QString& p, const QStringList& a) {
        program = p;
        arguments = a;
        return answer;
    });
    {
        MessageBoxCatcher boxes;
        user->onEmailSetting();
        // The launcher's empty answer counts as success, and success is silent.
        EXPECT_EQ(boxes.Count(), 0);
    }
    const QString path = userFolder + "/Soft.f1s";
    EXPECT_EQ(program, "xdg-email");
    EXPECT_EQ(arguments, (QStringList{"--attach", path, "--body",
                                      "The setting file '" + path + "' has been attached to this message."}));
    // The lambda sees this change through its reference. A launcher that returns text reports an
    // error, and the text is appended to the message after a blank line.
    answer = "xdg-email ended with the error code 3.";
    {
        MessageBoxCatcher boxes;
        user->onEmailSetting();
        ASSERT_EQ(boxes.Count(), 1);
        EXPECT_EQ(boxes.boxes[0].text, "Error detected while emailing the setting.\n\nxdg-email ended with the error code 3.");
        EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    }
    Mail::SetLauncher(previous);
}

}  // namespace
