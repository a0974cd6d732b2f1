/*
 * Loads the built factory settings into two filters through the settings tree and compares the
 * first entry with each filter's own defaults. For each id it creates a filter, opens a
 * SettingsTreeWidget, applies the leaves in turn, then selects Neutral and checks the parameters
 * that result. The data root, identity and filter registration are set up before the filters and
 * the tree are created.
 */
#include <QSettings>

#include <gtest/gtest.h>

#include "filters/BlackAndWhite.h"
#include "filters/ColorFilm.h"
#include "framework/BaseGraphicsApplication.h"
#include "framework/Filter.h"
#include "framework/GeneralFilter.h"
#include "settings/SettingsTreeWidget.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestHostAdapter.h"

namespace {

// Every factory setting the build writes is a valid setting of its filter; "Neutral" comes first and holds
// exactly the filter's defaults.
TEST(FactorySettings, EveryFactorySettingLoadsAndNeutralIsTheDefaults)
{
    ScopedEnvironment root("SILVANE_DATA_ROOT", SILVANE_BUILD_DATA_ROOT);
    BaseGraphicsApplication::SetIdentity();
    BlackAndWhite::Register();
    RegisterColorFilmFilter();
    for (int id : {0, 1}) {
        TestHostAdapter host(8, 8);
        auto* filter = static_cast<GeneralFilter*>(CreateGeneralFilter(&host, id));
        ASSERT_NE(filter, nullptr);
        FilterParametersMap defaults;
        filter->filter->InitializeParameters(defaults);
        {
            SettingsTreeWidget factory(FactorySettings);
            ASSERT_GE(factory.topLevelItemCount(), 2) << id;
            EXPECT_EQ(factory.topLevelItem(0)->text(0), "Neutral");
            int settings = 0;
            for (QTreeWidgetItemIterator it(&factory); *it; ++it) {
                // Items with children are groups, so only the leaves are loaded and counted.
                if ((*it)->childCount() > 0) continue;
                ++settings;
                EXPECT_TRUE(factory.UseSettingsFromFile((*it)->data(0, Qt::UserRole).toString()));
            }
            EXPECT_GE(settings, 5) << id;
            // Selecting the item is enough to apply it; without this the parameters of the last
            // leaf would remain.
            factory.setCurrentItem(factory.topLevelItem(0));
            for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it) {
                const QString key = KvKeyText(it.key());
                // SEna takes the setting's name, so it is checked apart.
                if (key.startsWith("SE")) continue;
                EXPECT_EQ(filter->parameters.value(it.key()).toString(), it.value().toString())
                    << id << " " << key.toStdString();
            }
            EXPECT_EQ(filter->parameters.GetParameter<QString>(KvKey("SEna")), "Neutral");
        }
        DeleteGeneralFilter(filter);
    }
    QSettings().clear();
}

}  // namespace
