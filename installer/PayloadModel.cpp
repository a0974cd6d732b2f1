/*
 * Builds the paths of the payload folders and of their destinations, and writes the
 * external-editor preset for the photo catalogue. Sources hang off the payload root, with a
 * Japanese variant where one applies; destinations combine a given folder or machine root with the
 * localised company and product names. Changing those texts therefore moves the install paths as
 * well.
 */
#include "installer/PayloadModel.h"

#include <QLocale>
#include <QUuid>

#include "installer/Localization.h"

namespace {

// Line by line as the catalogue reads it; 335 characters before the four fields are filled.
const char* const kPresetTemplate =
    "s = {   id = \"%@\",\n"
    "        internalName = \"%@\",\n"
    "        title = \"%@\",\n"
    "        type = \"ExternalEditor\",\n"
    "        value = {\n"
    "                  externalEditingFormat = \"TIFF_None_16_AdobeRGB\",\n"
    "                  externalEditingFormat_dpi = 240,\n"
    "                  externalEditorFullPath  = \"%@\",\n"
    "                },\n"
    "        version = 0,\n"
    "    }\n";

// The preset is read as code by the catalogue: a quote or backslash in a value must not end its string.
QString Quoted(QString value)
{
    // Backslashes go first. If quotes were escaped before them, the backslash added to each quote
    // would be doubled and the quote would end the string again.
    value.replace('\\', "\\\\");
    value.replace('"', "\\\"");
    value.replace('\n', "\\n");
    return value;
}

}  // namespace

PayloadModel::PayloadModel(const InstallRoots& roots_, const QString& firstLanguage, FileOperations& operations_)
    : roots(roots_), language(firstLanguage), operations(operations_)
{
    // The language tag is kept whole, region included. If the system lists none it stays empty and
    // matches no real code.
    if (language.isEmpty()) language = QLocale::system().uiLanguages().value(0);
}

QString PayloadModel::PayloadFolder(const QString& name) const { return roots.Payload() + "/" + name; }

// Falls back to the plain folder when the language differs or the payload has no ".japanese" one,
// so a variant is optional for each component.
QString PayloadModel::Variant(const QString& name) const
{
    const QString japanese = PayloadFolder(name + ".japanese");
    if (IsCurrentLocale("JA") && operations.Exists(japanese)) return japanese;
    return PayloadFolder(name);
}

QStringList PayloadModel::Entries(const QString& folder) const
{
    QStringList paths;
    for (const QString& name : operations.Entries(folder)) paths << folder + "/" + name;
    return paths;
}

QString PayloadModel::InstallationPathFromHostPlugInPath(const QString& folder) const
{
    return folder + "/" + Localization::CompanyName() + "/" + Localization::ProductName();
}

QString PayloadModel::PellmoorInstallPath(const QString& folder) const
{
    const QString full = InstallationPathFromHostPlugInPath(folder);
    // Cuts the product name off the full path: "/P/Company/Product" becomes "/P/Company".
    return full.left(full.lastIndexOf('/'));
}

QString PayloadModel::SettingsInstallPath() const
{
    return roots.DataRoot() + "/" + Localization::CompanyName() + "/" + Localization::ProductName();
}

QString PayloadModel::LightroomTemplateText(const QString& appName, const QString& uuid) const
{
    const QString id = uuid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : uuid;
    const QString product = Localization::ProductName();
    const QString path = StandAloneAppsInstallPath() + "/" + appName;
    QString text = QString::fromUtf8(kPresetTemplate);
    int at = 0;
    // The order must match the template's placeholders: id, internalName, title and full path. The
    // product name serves for two of them.
    for (const QString& value : {id, product, product, path}) {
        at = text.indexOf("%@", at);
        const QString quoted = Quoted(value);
        text.replace(at, 2, quoted);
        // Skips the value just inserted, so a "%@" inside it is not taken for the next field.
        at += quoted.size();
    }
    return text;
}

QString PayloadModel::LightroomPresetPath() const
{
    return roots.UserData() + "/Adobe/Lightroom/External Editor Presets/" +
           Localization::Format("%@.lrtemplate", Localization::ProductName());
}

bool PayloadModel::IsCurrentLocale(const QString& code) const
{
    return language.compare(code, Qt::CaseInsensitive) == 0;
}
