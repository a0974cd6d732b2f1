// What the dialog keeps between runs: its window, the settings splitter, the tab and split mode per filter and
// the parameters of the last accepted run; and where a run starts from.

#include <QByteArray>
#include <QDataStream>
#include <QGuiApplication>
#include <QIODevice>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>

#include "dialog/ComboNoWheel.h"
#include "dialog/FilterDialog.h"
#include "dialog/FilterDialogSupport.h"
#include "framework/BaseGraphicsApplication.h"
#include "framework/Filter.h"
#include "framework/IHostAdapter.h"
#include "framework/PreferenceKeys.h"
#include "framework/XMLSettingReader.h"
#include "framework/XMLSettingWriter.h"
#include "settings/SettingsTreeWidget.h"

using namespace FilterDialogSupport;

namespace {

QString InternalFilterName()
{
    return pGenFilter && pGenFilter->filter ? pGenFilter->filter->GetInternalFilterName() : QString();
}

}  // namespace

void FilterDialog::RestoreSettings()
{
    QSettings settings;
    settings.beginGroup(FILTER_DIALOG_GROUP);
    loadingGeometry();
    if (settingsSplitter) {
        // An absent or unreadable state leaves the splitter as laid out.
        const QByteArray state = settings.value(QStringLiteral("SettingsTabSplitter")).toByteArray();
        if (!state.isEmpty()) settingsSplitter->restoreState(state);
    }
    settings.beginGroup(InternalFilterName());
    if (tabWidget) tabWidget->setCurrentIndex(settings.value(QStringLiteral("last tab"), 0).toInt());
    if (splitModeComboBox) splitModeComboBox->setCurrentIndex(settings.value(QStringLiteral("split mode"), 0).toInt());
    HandleSplitModeChange();
    settings.endGroup();
    settings.endGroup();

    FilterParametersMap* p = CurrentParameters();
    if (p && pGenFilter->host && pGenFilter->host->Scripted()) {
        // The host's parameters are already the current ones; they keep their modified mark.
        const bool modified = p->GetParameter<bool>(kModified);
        CopyCurrentParametersToControls();
        TriggerRedraw(RedrawParametersChanged);
        p->SetParameter(kModified, modified);
        UpdateWindowTitle();
        AddStepToUndoStack();
        SelectNamedSetting(modified);
        return;
    }
    LoadLastSettings();
}

void FilterDialog::LoadLastSettings()
{
    Guarded("LoadLastSettings", [&] {
        if (!pGenFilter || !pGenFilter->filter) return;
        FilterParametersMap map;
        pGenFilter->filter->InitializeParameters(map);
        QSettings settings;
        settings.beginGroup(FILTER_DIALOG_GROUP);
        settings.beginGroup(InternalFilterName());
        const QString lastUsed = settings.value(QStringLiteral("last used")).toString();
        if (lastUsed.isEmpty()) {
            // The controls show the filter's own defaults, which render now; the factory "Neutral", when it is
            // installed, replaces them a moment later.
            FilterParametersMap* p = CurrentParameters();
            const bool modified = p && p->GetParameter<bool>(kModified);
            CopyCurrentParametersToControls();
            if (p) p->SetParameter(kModified, modified);
            TriggerRedraw(RedrawParametersChanged);
            LoadNeutralSettings();
            UpdateWindowTitle();
            return;
        }
        // A text that does not parse leaves the defaults and what was read before the error.
        XMLSettingReader().ReadSettingsFromXMLString(lastUsed, map);
        const bool modified = map.GetParameter<bool>(kModified);
        map.SetParameter(kModified, modified);
        pGenFilter->UseTheseParameters(map);
        if (FilterParametersMap* p = CurrentParameters()) p->SetParameter(kModified, modified);
        SelectNamedSetting(modified);
        // An unmodified setting is recorded when its tree has loaded it.
        if (modified) AddStepToUndoStack();
        UpdateWindowTitle();
    });
}

void FilterDialog::LoadNeutralSettings()
{
    Guarded("LoadNeutralSettings", [&] {
        if (!SettingsTreeWidget::theFactoryTree) return;
        SettingsTreeWidget::theFactoryTree->SelectSetting(BaseGraphicsApplication::GetFactoryDefaultCategory(),
                                                          BaseGraphicsApplication::GetFactoryDefaultSettingName(),
                                                          true, false);
    });
}

void FilterDialog::SaveSettings(bool saveLastUsed)
{
    Guarded("SaveSettings", [&] {
        savingGeometry();
        QSettings settings;
        settings.beginGroup(FILTER_DIALOG_GROUP);
        if (settingsSplitter) settings.setValue(QStringLiteral("SettingsTabSplitter"), settingsSplitter->saveState());
        settings.beginGroup(InternalFilterName());
        if (tabWidget) settings.setValue(QStringLiteral("last tab"), tabWidget->currentIndex());
        if (splitModeComboBox) settings.setValue(QStringLiteral("split mode"), splitModeComboBox->currentIndex());
        if (!saveLastUsed) return;
        const FilterParametersMap* p = CurrentParameters();
        QString text;
        if (p && XMLSettingWriter().WriteSettingsToXMLString(text, *p))
            settings.setValue(QStringLiteral("last used"), text);
    });
}

void FilterDialog::savingGeometry()
{
    QByteArray screens;
    {
        QDataStream out(&screens, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_6);
        const QList<QScreen*> all = QGuiApplication::screens();
        out << static_cast<qint32>(all.size());
        for (const QScreen* screen : all) out << screen->availableGeometry();
    }
    QSettings settings;
    settings.beginGroup(FILTER_DIALOG_GROUP);
    settings.setValue(QStringLiteral("screens"), screens);
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
}

void FilterDialog::loadingGeometry()
{
    resize(800, 600);
    move(100, 100);
    QSettings settings;
    settings.beginGroup(FILTER_DIALOG_GROUP);
    if (!settings.contains(QStringLiteral("screens"))) return;
    const QByteArray screens = settings.value(QStringLiteral("screens")).toByteArray();
    QDataStream in(screens);
    in.setVersion(QDataStream::Qt_4_6);
    qint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok) return;
    // The saved window is used only when no screen has gone or shrunk since: it might lie off every screen.
    const QList<QScreen*> now = QGuiApplication::screens();
    if (count < 0 || now.size() < count) return;
    for (qint32 i = 0; i < count; ++i) {
        QRect saved;
        in >> saved;
        if (in.status() != QDataStream::Ok) return;
        if (!now.at(i)->availableGeometry().contains(saved)) return;
    }
    if (settings.contains(QStringLiteral("geometry")))
        restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
}
