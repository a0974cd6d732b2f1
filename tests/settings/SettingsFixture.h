/*
 * Gives each settings test a live filter, a cleared settings store, and its own factory and user
 * folders. A test writes setting files with Write, then calls MakeTrees, and compares the result
 * through Lines, Find, Read or the filter's parameters. The order matters: the data root is set
 * before the filter is created, the user folder path comes from the filter, and the trees are
 * destroyed before it.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

#include "filters/BlackAndWhite.h"
#include "framework/BaseGraphicsApplication.h"
#include "framework/GeneralFilter.h"
#include "framework/XMLSettingReader.h"
#include "framework/XMLSettingWriter.h"
#include "settings/SettingsTreeWidget.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestHostAdapter.h"

// The test framework finds these printers by argument-dependent lookup, so they must stay in the
// global namespace, where the Qt types live.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& s, std::ostream* os) { *os << '[' << s.join("|").toStdString() << ']'; }

// A live Black and White filter with empty factory and user settings folders of its own, and both trees built
// over them on demand.
class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // A default QSettings takes its location from the application's identity, so the identity
        // is set before the store is cleared.
        BaseGraphicsApplication::SetIdentity();
        QSettings().clear();
        BlackAndWhite::Register();
        filter = static_cast<GeneralFilter*>(CreateGeneralFilter(&host, 0));
        ASSERT_NE(filter, nullptr);
        factoryFolder = root.path() + "/Kelvora/Silvane 3/BlackAndWhite";
        ASSERT_TRUE(QDir().mkpath(factoryFolder));
        userFolder = filter->GetUserSettingsFolderPath() + "/BlackAndWhite";
        // The user folder is named by the filter and not by the temporary root, so files from an
        // interrupted run could still be there.
        QDir(userFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(userFolder));
    }
    void TearDown() override
    {
        // The trees load settings into the live filter, so they go before it is deleted.
        user.reset();
        factory.reset();
        QDir(userFolder).removeRecursively();
        DeleteGeneralFilter(filter);
        QSettings().clear();
    }

    // A setting file of the live filter holding its texts for en_US (and any extra locale), and one parameter.
    static void Write(const QString& path, const QString& name, const QString& category = QString(),
                      const QString& description = QString(), int roughness = 50,
                      const QVariantMap& extraNames = QVariantMap())
    {
        // Texts are stored as maps from locale to text. An extra name for en_US would replace the
        // one given in name. The roughness serves the tests as a mark: giving each file its own
        // number shows which one was loaded.
        FilterParametersMap map;
        QVariantMap names{{"en_US", name}};
        for (auto it = extraNames.begin(); it != extraNames.end(); ++it) names.insert(it.key(), it.value());
        map.SetParameter(KvKey("SEls"), names);
        map.SetParameter(KvKey("SElc"), QVariantMap{{"en_US", category}});
        map.SetParameter(KvKey("SEld"), QVariantMap{{"en_US", description}});
        map.SetParameter(KvKey("CGgo"), roughness);
        // A failed assertion leaves just this helper, and the calling test goes on.
        ASSERT_TRUE(XMLSettingWriter().WriteSettingsToFile(path, map)) << path.toStdString();
    }
    static FilterParametersMap Read(const QString& path)
    {
        FilterParametersMap map;
        EXPECT_TRUE(XMLSettingReader().ReadSettingsFromFile(path, map)) << path.toStdString();
        return map;
    }

    // Call it after writing the files that the trees should show at the start. Calling it again
    // replaces both trees.
    void MakeTrees()
    {
        factory = std::make_unique<SettingsTreeWidget>(FactorySettings);
        user = std::make_unique<SettingsTreeWidget>(UserSettings);
    }

    // The tree as lines: "name" for a top-level setting, "[category]" then "  name" for its settings.
    static QStringList Lines(const QTreeWidget& tree)
    {
        QStringList out;
        for (int i = 0; i < tree.topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = tree.topLevelItem(i);
            // A category is recognised by its children, so an item without any is listed as a
            // setting.
            if (top->childCount() == 0) {
                out << top->text(0);
                continue;
            }
            out << "[" + top->text(0) + "]";
            for (int c = 0; c < top->childCount(); ++c) out << "  " + top->child(c)->text(0);
        }
        return out;
    }
    // An empty category searches just the top-level settings. Names and categories must match in
    // case, and a missing item gives a null pointer.
    static QTreeWidgetItem* Find(const QTreeWidget& tree, const QString& category, const QString& name)
    {
        for (int i = 0; i < tree.topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = tree.topLevelItem(i);
            if (category.isEmpty() && top->childCount() == 0 && top->text(0) == name) return top;
            if (top->childCount() > 0 && top->text(0) == category)
                for (int c = 0; c < top->childCount(); ++c)
                    if (top->child(c)->text(0) == name) return top->child(c);
        }
        return nullptr;
    }

    // Must stay above dataRoot, whose initializer takes its path.
    QTemporaryDir root;
    ScopedEnvironment dataRoot{"SILVANE_DATA_ROOT", root.path().toUtf8()};
    TestHostAdapter host{16, 16};
    // Created in SetUp and deleted in TearDown, never by a tree.
    GeneralFilter* filter = nullptr;
    QString factoryFolder;
    QString userFolder;
    std::unique_ptr<SettingsTreeWidget> factory;
    std::unique_ptr<SettingsTreeWidget> user;
};
