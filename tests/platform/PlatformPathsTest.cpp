/*
 * Checks that the data root and the user data folder follow their environment variables, which a
 * ScopedEnvironment must already hold, and still hold, when the path is asked for.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "SilvaneConfig.h"
#include "platform/paths/PlatformPaths.h"
#include "tests/support/ScopedEnvironment.h"

namespace {

TEST(PlatformPaths, DataRootFollowsTheVariable)
{
    ScopedEnvironment root(PlatformPaths::DataRootVariable, "/tmp/somewhere/else/");
    // The result has no trailing slash even when the variable does.
    EXPECT_EQ(PlatformPaths::MachineDataRoot(), "/tmp/somewhere/else");
}

TEST(PlatformPaths, DataRootFallsBackToTheConfiguredFolder)
{
    const QString configured = QDir::cleanPath(QString::fromUtf8(SILVANE_DATA_ROOT));
    {
        ScopedEnvironment unset = ScopedEnvironment::Unset(PlatformPaths::DataRootVariable);
        EXPECT_EQ(PlatformPaths::MachineDataRoot(), configured);
    }
    {
        // A variable set to nothing counts as unset, not as an empty path.
        ScopedEnvironment empty(PlatformPaths::DataRootVariable, "");
        EXPECT_EQ(PlatformPaths::MachineDataRoot(), configured);
    }
}

TEST(PlatformPaths, UserDataFolderIsMadeUnderXdgDataHome)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Three levels are missing, so the whole chain has to be created, not just the last folder.
    const QString data = tmp.path() + "/not/yet/there";
    ScopedEnvironment xdg("XDG_DATA_HOME", data.toUtf8());
    ASSERT_FALSE(QFileInfo::exists(data));
    EXPECT_EQ(PlatformPaths::UserDataFolder(), data);
    EXPECT_TRUE(QFileInfo(data).isDir());
}

TEST(PlatformPaths, UserDataFolderThatCannotBeMadeIsEmpty)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QFile blocker(tmp.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A regular file stands where a parent folder is needed, so creation fails.
    ScopedEnvironment xdg("XDG_DATA_HOME", (tmp.path() + "/file/data").toUtf8());
    EXPECT_EQ(PlatformPaths::UserDataFolder(), QString());
}

}  // namespace
