#pragma once

#include <QObject>
#include <QString>
#include <boost/shared_ptr.hpp>
#include <functional>

#include "framework/FilterParameters.h"
#include "foundation/PixelOrganization.h"

class Filter;
class FilterDialogBase;
class IHostAdapter;
class QWidget;

// The filter as a host sees it. Released only through DeleteGeneralFilter.
class IGeneralFilter {
public:
    virtual int RunUserInterface() = 0;
    virtual int Render() = 0;
    virtual int UseTheseParameters(const FilterParametersMap& parameters) = 0;
    virtual int GetCurrentParameters(FilterParametersMap& out) = 0;
    virtual QString GetFilterName() = 0;
    virtual QString GetFilterUniqueIdentifier() = 0;
    virtual QString GetFactorySettingsFolderPath() = 0;
    virtual QString GetUserSettingsFolderPath() = 0;
    virtual bool DrawsOutside() = 0;
    virtual bool SupportsAutoSelecting() = 0;
    virtual bool SupportsCMYK() = 0;
    virtual bool SupportsGrayscale() = 0;
    virtual int GetMinimumSelectionSize() = 0;
    virtual bool RequiresShape() = 0;
    virtual bool RequiresExplicitSelection() = 0;

protected:
    ~IGeneralFilter() = default;
};

// Makers of what the filter interface creates but higher libraries define: the filter objects (by filter id)
// and their dialogs. The filters and the dialog library register theirs; tests register their own.
using FilterFactory = std::function<boost::shared_ptr<Filter>()>;
using FilterDialogFactory = std::function<boost::shared_ptr<FilterDialogBase>(QWidget* parent, int filterId)>;
void RegisterFilterFactory(int filterId, FilterFactory factory);
void RegisterFilterDialogFactory(FilterDialogFactory factory);

class GeneralFilter : public QObject, public IGeneralFilter {
    Q_OBJECT
public:
    // Throws when the filter cannot be made; nothing of the attempt stays behind.
    GeneralFilter(IHostAdapter* host, int filterId);
    ~GeneralFilter() override;

    int RunUserInterface() override;
    int Render() override;
    int UseTheseParameters(const FilterParametersMap& parameters) override;
    int GetCurrentParameters(FilterParametersMap& out) override;
    QString GetFilterName() override;
    QString GetFilterUniqueIdentifier() override;
    QString GetFactorySettingsFolderPath() override;
    QString GetUserSettingsFolderPath() override;
    bool DrawsOutside() override;
    bool SupportsAutoSelecting() override;
    bool SupportsCMYK() override;
    bool SupportsGrayscale() override;
    int GetMinimumSelectionSize() override;
    bool RequiresShape() override;
    bool RequiresExplicitSelection() override;

    static boost::shared_ptr<Filter> CreateFilter(int filterId);
    static boost::shared_ptr<FilterDialogBase> CreateFilterDialog(QWidget* parent, int filterId);
    static QString GetProductSubpath();

    // The map a Map-typed parameter's text from a host's scripting stands for: key, type name, value triples
    // separated by " -=- ".
    static QVariantMap MapFromParameterText(const QString& text);

    boost::shared_ptr<Filter> filter;
    FilterParametersMap parameters;
    IHostAdapter* host;

signals:
    void newSettingLoaded();
};

// The live GeneralFilter; null while none exists.
extern GeneralFilter* pGenFilter;

IGeneralFilter* CreateGeneralFilter(IHostAdapter* host, int filterId);
void DeleteGeneralFilter(IGeneralFilter* f);
// The colour-conversion hook: converts through the live filter's host.
void GeneralFilterConvertColor(ColorSpace from, const short* src, ColorSpace to, short* dst);
