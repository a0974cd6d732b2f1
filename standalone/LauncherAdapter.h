#pragma once

#include <QStringList>

#include "image/KvResult.h"

class IHostAdapter;
class IGeneralFilter;

// What the launcher window asks of its host adapter during one run. The window holds it through this seam so
// that tests can drive the run over a scripted host.
class LauncherAdapter {
public:
    virtual ~LauncherAdapter() = default;

    // The adapter as the filter core sees it.
    virtual IHostAdapter* Host() = 0;
    virtual void setFileNameList(const QStringList& names) = 0;
    virtual int NumberOfFiles() = 0;
    virtual bool SetCurrentImage(int index, bool interactive) = 0;
    virtual void LaunchImagePyramidBuilding() = 0;
    // The batch render after an accepted dialog: 0 done, 1 cancelled, anything else failed.
    virtual int Render(IGeneralFilter* filter) = 0;
};

namespace LauncherAdapterDetail {
inline int Code(int r) { return r; }
inline int Code(const KvResult& r) { return r.code; }
}  // namespace LauncherAdapterDetail

// The seam over any adapter class that has these members (the standalone adapter, a test's scripted host).
template <class Adapter>
class LauncherAdapterOver : public LauncherAdapter {
public:
    explicit LauncherAdapterOver(Adapter* adapter_) : adapter(adapter_) {}

    IHostAdapter* Host() override { return adapter; }
    void setFileNameList(const QStringList& names) override { adapter->setFileNameList(names); }
    int NumberOfFiles() override { return adapter->NumberOfFiles(); }
    bool SetCurrentImage(int index, bool interactive) override
    {
        return adapter->SetCurrentImage(index, interactive);
    }
    void LaunchImagePyramidBuilding() override { adapter->LaunchImagePyramidBuilding(); }
    int Render(IGeneralFilter* filter) override { return LauncherAdapterDetail::Code(adapter->Render(filter)); }

    Adapter* const adapter;
};
