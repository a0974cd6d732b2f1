#pragma once

#include <QList>
#include <memory>

#include "installer/InstallHost.h"
#include "installer/SetupStep.h"
#include "installer/platform/InstallRoots.h"

using HostPtr = std::shared_ptr<InstallHost>;

// The host table (newest Photoshop first, Lightroom oldest first, the saved custom host last) and the texts
// of the host page.
class HostsModel : public SetupStepModel {
public:
    explicit HostsModel(const InstallRoots& roots);

    static const QStringList& PhotoshopNames();
    static const QStringList& LightroomNames();

    QList<HostPtr> FoundHosts() const;
    const QList<HostPtr>& AllHosts() const { return hosts; }
    void AddHostAtRuntime(const HostPtr& host) { hosts.append(host); }
    HostPtr CustomHost() const;

    QString MainLabelText() const override;
    QString StepIndicatorLabelText() const override;
    QString InformativeText() const override;

private:
    QList<HostPtr> hosts;
};
