/*
 * Tests the preferences dialog from stored values to fields and back, together with its import of
 * settings from the previous product version. A dialog fills its fields from QSettings when it is
 * built, the tests change those fields directly, and OnOk writes them back while reject does not.
 * The import copies files from the old user folder into the new one and shows a report in a modal
 * dialog, which a timer has to read and close. The wording of that report is also tested by itself
 * through ImportReport.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QSlider>
#include <QTest>
#include <QTextEdit>

#include "dialog/ColorControl.h"
#include "dialog/SpinBoxes.h"
#include "settings/PreferencesDialog.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/MessageBoxCatcher.h"

namespace {

class Preferences : public SettingsFixture {
protected:
    // Leaves out the colour history entries 0 to 5, which are not preferences and would blur the
    // question of what the dialog wrote. The result is sorted, so expected lists must be in sorted
    // order too.
    QStringList StoredKeys() const
    {
        QStringList keys = QSettings().allKeys();
        keys.removeAll("ColorHistory/0");
        for (int i = 1; i < 6; ++i) keys.removeAll(QString("ColorHistory/%1").arg(i));
        keys.sort();
        return keys;
    }
};

TEST_F(Preferences, AnEmptyStoreShowsTheDefaults)
{
    PreferencesDialog d(nullptr);
    EXPECT_EQ(d.windowTitle(), "Preferences");
    EXPECT_EQ(d.speedSlider->value(), 50);
    EXPECT_TRUE(d.progressiveBox->isChecked());
    EXPECT_FALSE(d.newLayerBox->isChecked());
    EXPECT_EQ(d.frequencyBox->currentText(), "Weekly");
    EXPECT_FALSE(d.promptBox->isChecked());
    // The checkerboard colours belong to the choice "None", and the custom colour group to the
    // last choice, so at the start just the first group is enabled.
    EXPECT_EQ(d.matteBox->currentText(), "None");
    EXPECT_TRUE(d.checkerboardGroup->isEnabled());
    EXPECT_FALSE(d.matteGroup->isEnabled());
    // The trailing space is part of the text form of a colour, which is also the form in the
    // store.
    EXPECT_EQ(d.checkerColor1->GetSelectedColor().GetComponentsAsText(), "RGB: 204 204 204 ");
    EXPECT_EQ(d.checkerColor2->GetSelectedColor().GetComponentsAsText(), "RGB: 255 255 255 ");
    EXPECT_EQ(d.customMatteColor->GetSelectedColor().GetComponentsAsText(), "RGB: 0 255 255 ");
    EXPECT_EQ(d.gridSizeBox->value(), 8);
    EXPECT_EQ(d.importStatus->text(), "Please press the button to import \nSilvane 2 user settings.");
}

TEST_F(Preferences, OkWritesEveryPreferenceAndCancelNothing)
{
    {
        // The dialog gets a block of its own, so it is closed and destroyed before the store is
        // examined.
        PreferencesDialog d(nullptr);
        d.speedSlider->setValue(80);
        d.reject();
    }
    EXPECT_TRUE(StoredKeys().isEmpty()) << StoredKeys().join(",").toStdString();
    {
        // The stored size is out of range. The field brings 99 down to 30, and OnOk then stores
        // 30, so a bad value is replaced the next time the preferences are accepted.
        QSettings().setValue("FilterDialog/Preview Checkerboard Size", 99);
        PreferencesDialog d(nullptr);
        EXPECT_EQ(d.gridSizeBox->value(), 30);  // clamped by the field
        d.speedSlider->setValue(80);
        d.matteBox->setCurrentIndex(4);
        d.OnOk();
    }
    // All ten keys appear although just two fields were changed here: OnOk writes untouched
    // defaults as well.
    EXPECT_EQ(StoredKeys(), (QStringList{"Disable Output On New Layer", "Favor Speed Factor",
                                         "FilterDialog/BlackAndWhite/Use Progressive Preview",
                                         "FilterDialog/Custom Matte Color", "FilterDialog/Preview Checkerboard Color 1",
                                         "FilterDialog/Preview Checkerboard Color 2",
                                         "FilterDialog/Preview Checkerboard Size", "FilterDialog/Preview Matte",
                                         "Newsbell/Message Check Frequency", "Newsbell/Prompt Before Connecting"}));
    QSettings fresh;
    EXPECT_EQ(fresh.value("Favor Speed Factor").toInt(), 80);
    EXPECT_EQ(fresh.value("FilterDialog/Preview Matte").toInt(), 4);
    EXPECT_EQ(fresh.value("FilterDialog/Preview Checkerboard Size").toInt(), 30);
    EXPECT_EQ(fresh.value("FilterDialog/Custom Matte Color").toString(), "RGB: 0 255 255 ");
}

TEST_F(Preferences, TheMatteChoiceDrivesTheGroupsAndTheIconsFollowTheColours)
{
    PreferencesDialog d(nullptr);
    // Choice 2 is a fixed gray, which needs neither the checkerboard colours nor a custom one, so
    // both groups are disabled.
    d.matteBox->setCurrentIndex(2);
    EXPECT_FALSE(d.checkerboardGroup->isEnabled());
    EXPECT_FALSE(d.matteGroup->isEnabled());
    d.matteBox->setCurrentIndex(4);
    EXPECT_TRUE(d.matteGroup->isEnabled());

    // The colour arrives as a number and a text, as it would from outside the dialog. Number 2 is
    // the second checkerboard colour.
    emit d.setBackgroundColor(2, QStringLiteral("RGB: 10 20 30 "));
    d.UpdateUI();
    // The icon has a black outer frame with a white one inside it, and the four quarters fill the
    // rest. The sample points lie well within a quarter, so they do not touch a frame or a
    // boundary.
    const QImage checker = d.matteBox->itemIcon(0).pixmap(16, 16).toImage();
    EXPECT_EQ(checker.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(checker.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(checker.pixelColor(3, 3), QColor(10, 20, 30));     // top-left quarter: colour 2
    EXPECT_EQ(checker.pixelColor(12, 12), QColor(10, 20, 30));   // bottom-right quarter
    EXPECT_EQ(checker.pixelColor(12, 3), QColor(204, 204, 204)); // the rest: colour 1
    // The centre pixel shows the plain matte colour: black, gray, and for choice 4 the custom
    // colour, still at its default of 0 255 255.
    EXPECT_EQ(d.matteBox->itemIcon(1).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::black));
    EXPECT_EQ(d.matteBox->itemIcon(2).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::gray));
    EXPECT_EQ(d.matteBox->itemIcon(4).pixmap(16, 16).toImage().pixelColor(8, 8), QColor(0, 255, 255));

    d.ResetCheckerboardToDefaults();
    EXPECT_EQ(d.checkerColor2->GetSelectedColor().GetComponentsAsText(), "RGB: 255 255 255 ");
    // Neither the colour change nor the reset has stored anything, since OnOk was not called.
    EXPECT_EQ(QSettings().allKeys().filter("Preview").size(), 0);
}

// The arguments are the upgraded files, the failed files, and whether an import has run before.
// The last one selects the wording: a first import speaks of the automated upgrader, a repeated
// one does not.
TEST(ImportReport, FourScenarios)
{
    const QString failedFirst =
        "<p style=\"font-size : large;\">The automated settings upgrader failed on the following settings:</p><br>";
    const QString failedAgain = "<p style=\"font-size : large;\">The following settings could not be upgraded:</p><br>";
    const QString none = "<p style=\"font-size : large;\">No new settings were found.</p><br>";
    const QString upgradedFirst =
        "<p style=\"font-size : large;\">The following settings were automatically upgraded:</p><br>";
    const QString upgradedAgain =
        "<p style=\"font-size : large;\">The following settings were upgraded successfully:</p><br>";
    // Each name becomes " name<br>" and one more <br> closes the list, so the last name is
    // followed by two.
    EXPECT_EQ(PreferencesDialog::ImportReport({"a.f1s", "b.f1s", "c.f1s"}, {}, false),
              upgradedFirst + " a.f1s<br> b.f1s<br> c.f1s<br><br>");
    EXPECT_EQ(PreferencesDialog::ImportReport({}, {}, true), none);
    // A first import that finds nothing gives an empty report, while a repeated one says so.
    EXPECT_EQ(PreferencesDialog::ImportReport({}, {}, false), "");
    // Failures come before successes. File names are escaped, so "a<b>.f1s" appears as text and
    // not as a tag.
    EXPECT_EQ(PreferencesDialog::ImportReport({"b.f1s", "c.f1s"}, {"a<b>.f1s"}, false),
              failedFirst + " a&lt;b&gt;.f1s<br><br>" + upgradedFirst + " b.f1s<br> c.f1s<br><br>");
    // On a repeated import, failures do not count as new settings: the line about finding none
    // still follows them.
    EXPECT_EQ(PreferencesDialog::ImportReport({}, {"x.f1s"}, true), failedAgain + " x.f1s<br><br>" + none);
    EXPECT_EQ(PreferencesDialog::ImportReport({"y.f1s"}, {}, true), upgradedAgain + " y.f1s<br><br>");
}

TEST_F(Preferences, TheImportCopiesNewOldSettingsOnceAndReports)
{
    const QString old = filter->filter->GetPreviousUserSettingPath();
    ASSERT_TRUE(QDir().mkpath(old));
    Write(old + "/a.f1s", "A");
    Write(old + "/b.f1s", "B");
    // Unfinished XML, so this file cannot be read as a setting and must be listed as failed. It is
    // closed before the import so that its content is on disk.
    QFile broken(old + "/c.f1s");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("<nothing");
    broken.close();
    // The value 99 differs from the 50 that Write gives the old file, so an overwritten file would
    // be noticed below.
    Write(userFolder + "/b.f1s", "Mine", "", "", 99);  // already there: left alone
    PreferencesDialog d(nullptr);
    QSignalSpy added(&d, &PreferencesDialog::newUserSettingsAdded);
    QString report;
    QTimer poll;
    // doUpdate does not return while its report is open, so the box is handled from a timer that
    // ticks in the modal event loop. The text is copied before accept closes the box. Ticks
    // without a modal dialog do nothing.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            if (auto* text = box->findChild<QTextEdit*>("importReportText")) report = text->toPlainText();
            box->accept();
        }
    });
    poll.start(5);
    d.doUpdate();
    EXPECT_TRUE(report.contains("The automated settings upgrader failed on the following settings:"));
    EXPECT_TRUE(report.contains("c.f1s"));
    EXPECT_TRUE(report.contains("The following settings were automatically upgraded:"));
    EXPECT_TRUE(report.contains("a.f1s"));
    // A file that already exists under the same name is skipped silently, neither upgraded nor
    // failed.
    EXPECT_FALSE(report.contains("b.f1s"));
    EXPECT_EQ(added.count(), 1);
    EXPECT_TRUE(QFile::exists(userFolder + "/a.f1s"));
    EXPECT_EQ(Read(userFolder + "/b.f1s").GetParameter<int>(KvKey("CGgo")), 99);
    // Remembers that an import has run, which gives the second run its different wording.
    EXPECT_TRUE(QSettings().value("FilterDialog/BlackAndWhite/User Settings Imported").toBool());

    // Again: nothing new.
    report.clear();
    // Without the broken file, just a.f1s and b.f1s remain in the old folder, and both now exist
    // in the new one.
    QFile::remove(old + "/c.f1s");
    d.doUpdate();
    EXPECT_TRUE(report.contains("No new settings were found."));
    // Still one: an import that copies nothing does not announce new settings.
    EXPECT_EQ(added.count(), 1);
}

}  // namespace
