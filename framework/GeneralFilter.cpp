/*
 * Connects a host adapter with one filter: it makes the filter through a registered factory, holds
 * the current parameter values and forwards dialog, render and capability calls. The filter's
 * factory must be registered before construction, the dialog's only before the interface is run.
 * Construction publishes the object in pGenFilter, through which the colour hook finds the host.
 * Parameters start as the filter's defaults, and UseTheseParameters lays new values over them.
 */
#include "framework/GeneralFilter.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QMetaType>
#include <mutex>
#include <new>

#include "foundation/KvColor.h"
#include "framework/BaseGraphicsApplication.h"
#include "framework/Filter.h"
#include "framework/FilterDialogBase.h"
#include "framework/IHostAdapter.h"
#include "render/KvProcess.h"
#include "framework/ParameterTypeRegistry.h"
#include "framework/SettingFileNames.h"
#include "framework/XMLSettingReader.h"

GeneralFilter* pGenFilter = nullptr;

namespace {

// One mutex guards both the filter map and the dialog factory.
struct Factories {
    std::mutex mutex;
    QMap<int, FilterFactory> filters;
    FilterDialogFactory dialogs;
};

Factories& Registry()
{
    // Built on first use, so factories can be registered during static initialisation whatever the
    // order of the source files.
    static Factories factories;
    return factories;
}

}  // namespace

void RegisterFilterFactory(int filterId, FilterFactory factory)
{
    std::lock_guard<std::mutex> lock(Registry().mutex);
    // A second registration for the same id replaces the first.
    Registry().filters.insert(filterId, std::move(factory));
}

void RegisterFilterDialogFactory(FilterDialogFactory factory)
{
    std::lock_guard<std::mutex> lock(Registry().mutex);
    Registry().dialogs = std::move(factory);
}

void GeneralFilterConvertColor(ColorSpace from, const short* src, ColorSpace to, short* dst)
{
    // Without a live filter or a host, dst is left as it was.
    if (pGenFilter && pGenFilter->host) pGenFilter->host->ConvertColor(from, src, to, dst);
}

GeneralFilter::GeneralFilter(IHostAdapter* host_, int filterId) : QObject(nullptr), host(host_)
{
    BaseGraphicsApplication::InitProductSpecificResources();
    GeneralFilter* const previous = pGenFilter;
    // Set before the filter is made, so code run by the factory already sees this object, with its
    // filter member still null.
    pGenFilter = this;
    KvColor::fnConvertColor = &GeneralFilterConvertColor;
    try {
        filter = CreateFilter(filterId);
        filter->InitializeParameters(parameters);
    } catch (...) {
        // A failed construction leaves neither the pointer nor the resources behind.
        pGenFilter = previous;
        // The destructor does not run when a constructor throws, so the resources registered above
        // must be released here.
        BaseGraphicsApplication::CleanupProductSpecificResources();
        throw;
    }
}

GeneralFilter::~GeneralFilter()
{
    // When a later GeneralFilter has taken over the pointer, it must stay.
    if (pGenFilter == this) pGenFilter = nullptr;
    BaseGraphicsApplication::CleanupProductSpecificResources();
}

boost::shared_ptr<Filter> GeneralFilter::CreateFilter(int filterId)
{
    // The factory is copied under the lock and called after its release; a factory that registers
    // another one would otherwise block on the same mutex. An unknown id yields an empty function,
    // which is refused below.
    FilterFactory factory;
    {
        std::lock_guard<std::mutex> lock(Registry().mutex);
        factory = Registry().filters.value(filterId);
    }
    if (!factory) throw std::invalid_argument("no filter is registered for this id");
    boost::shared_ptr<Filter> made = factory();
    if (!made) throw std::runtime_error("the filter factory made nothing");
    // The id is in place before RegisterParameterTypes runs, so an override can rely on it.
    made->filterId = filterId;
    made->RegisterParameterTypes();
    return made;
}

boost::shared_ptr<FilterDialogBase> GeneralFilter::CreateFilterDialog(QWidget* parent, int filterId)
{
    FilterDialogFactory factory;
    {
        std::lock_guard<std::mutex> lock(Registry().mutex);
        factory = Registry().dialogs;
    }
    if (!factory) throw std::runtime_error("no filter dialog is registered");
    return factory(parent, filterId);
}

QString GeneralFilter::GetProductSubpath() { return "Kelvora/" + BaseGraphicsApplication::GetProductFolderName(); }

// Gives 0 for an accepted dialog, 1 for a rejected one, -108 when memory runs out and -1 for any
// other result or exception.
int GeneralFilter::RunUserInterface()
{
    try {
        boost::shared_ptr<FilterDialogBase> dialog = CreateFilterDialog(host->GetHostWindow(), filter->filterId);
        if (!dialog) return -1;
        dialog->Init();
        host->SetFilterDialog(dialog.get());
        const int r = dialog->exec();
        host->SetFilterDialog(nullptr);
        if (r == QDialog::Accepted) return 0;
        if (r == QDialog::Rejected) return 1;
        return -1;
    } catch (const std::bad_alloc&) {
        return -108;
    } catch (...) {
        return -1;
    }
}

int GeneralFilter::Render() { return KvProcess::ProcessImage(host, this).code; }

QVariantMap GeneralFilter::MapFromParameterText(const QString& text)
{
    QVariantMap map;
    // Empty parts are kept because dropping an empty value would shift all later triples by one.
    const QStringList items = text.split(QStringLiteral(" -=- "), Qt::KeepEmptyParts);
    // An incomplete triple at the end is ignored: "a -=- int -=- 5 -=- b" splits into four items,
    // so only k = 0 passes and the map holds just a = 5. An empty text gives an empty map.
    for (int k = 0; 3 * k + 2 < items.size(); ++k) {
        const QString& typeName = items[3 * k + 1];
        QVariant value;
        // Only the value types parameter maps hold are taken from outside text.
        static const QMap<QString, QMetaType::Type> kAccepted = {{"QString", QMetaType::QString},
                                                                 {"int", QMetaType::Int},
                                                                 {"double", QMetaType::Double},
                                                                 {"bool", QMetaType::Bool}};
        const auto type = kAccepted.constFind(typeName);
        if (type != kAccepted.constEnd()) {
            QVariant text3(items[3 * k + 2]);
            if (text3.convert(QMetaType(type.value()))) value = text3;
        }
        // The key is entered even when its type is not accepted or the conversion fails; its value
        // is then an invalid QVariant. A repeated key keeps the last value.
        map.insert(items[3 * k], value);
    }
    return map;
}

// Each return of -1 comes before the loop that writes to parameters, so a failed call changes
// nothing there and emits no signal.
int GeneralFilter::UseTheseParameters(const FilterParametersMap& in)
{
    FilterParametersMap M(in);
    const int SEca = KvKey("SEca"), SEus = KvKey("SEus"), SEna = KvKey("SEna");
    // Exactly these three keys plus one other name a stored setting to be read from its file. With
    // any other size or keys, the entries themselves are the new values.
    if (M.size() == 4 && M.contains(SEca) && M.contains(SEus) && M.contains(SEna)) {
        const bool user = M.value(SEus).toBool();
        const QString folder = user ? GetUserSettingsFolderPath() : GetFactorySettingsFolderPath();
        if (folder.isEmpty()) return -1;
        const QString filterFolder = folder + "/" + filter->GetInternalFilterName();
        const QString path = filterFolder + "/" + SettingFileName(M.value(SEca).toString(), M.value(SEna).toString());
        // Category and name come from the caller, so the path built from them must stay within the
        // filter's own folder before anything is read.
        if (!PathLiesInside(path, filterFolder)) return -1;
        if (!XMLSettingReader().ReadSettingsFromFile(path, M)) return -1;
        // The caller's choice of folder is put back, whatever reading the file left under this
        // key.
        M.insert(SEus, user);
    }
    // Keys missing from M keep their current values. Text is unpacked into a map only where the
    // registry lists the key as a map; other values are stored unchanged.
    for (auto it = M.constBegin(); it != M.constEnd(); ++it) {
        if (it.value().metaType().id() == QMetaType::QString &&
            ParameterTypeRegistry::single.GetTypeForKey(it.key()) == QMetaType::QVariantMap)
            parameters.SetParameter(it.key(), MapFromParameterText(it.value().toString()));
        else
            parameters.SetParameter(it.key(), it.value());
    }
    // Emitted after the loop, so directly connected slots see the complete new set.
    emit newSettingLoaded();
    return 0;
}

int GeneralFilter::GetCurrentParameters(FilterParametersMap& out)
{
    out = parameters;
    return 0;
}

QString GeneralFilter::GetFilterName() { return BaseGraphicsApplication::GetLocalizedFilterName(filter->filterId); }

QString GeneralFilter::GetFilterUniqueIdentifier() { return QString::fromLatin1(filter->GetFilterUniqueString()); }

QString GeneralFilter::GetUserSettingsFolderPath()
{
    const QString base = BaseGraphicsApplication::GetUserApplicationDataPath();
    // No user data folder means no user settings folder, never one under the working directory.
    if (base.isEmpty()) return QString();
    const QString path = base + "/" + GetProductSubpath();
    // Asking for the path also creates the folder; failure gives an empty text, which
    // UseTheseParameters turns into -1.
    if (!QDir().mkpath(path)) return QString();
    return QFileInfo(path).absoluteFilePath();
}

QString GeneralFilter::GetFactorySettingsFolderPath()
{
    const QString base = BaseGraphicsApplication::GetCommonApplicationDataPath();
    if (base.isEmpty()) return QString();
    const QString path = base + "/" + GetProductSubpath();
    // Unlike the user folder, this one is never created here; when it does not exist the result is
    // empty.
    return QFileInfo(path).isDir() ? QFileInfo(path).absoluteFilePath() : QString();
}

bool GeneralFilter::DrawsOutside() { return filter->Draws_Outside(); }
bool GeneralFilter::SupportsAutoSelecting() { return filter->Support_AutoSelecting(); }
bool GeneralFilter::SupportsCMYK() { return filter->Supports_CMYK(); }
bool GeneralFilter::SupportsGrayscale() { return filter->Supports_Grayscale(); }
int GeneralFilter::GetMinimumSelectionSize() { return filter->GetMinimumSelectionSize(); }
bool GeneralFilter::RequiresShape() { return filter->Requires_Shape(); }
bool GeneralFilter::RequiresExplicitSelection() { return filter->Requires_Explicit_Selection(); }

IGeneralFilter* CreateGeneralFilter(IHostAdapter* host, int filterId)
{
    // Construction errors end here, and the caller sees them only as null.
    try {
        return new GeneralFilter(host, filterId);
    } catch (...) {
        return nullptr;
    }
}

void DeleteGeneralFilter(IGeneralFilter* f)
{
    // The interface's destructor is protected and not virtual, so deletion must go through the
    // concrete class. The cast gives null for a null pointer or another implementation, and
    // nothing is deleted then.
    if (GeneralFilter* g = dynamic_cast<GeneralFilter*>(f)) delete g;
}
