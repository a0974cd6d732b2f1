/*
 * Builds an InstallHost in one of three ways: from a name and its "Paths" file, from a name and
 * its program folder, or from a folder picked by the user. The first way decodes the file into a
 * PathsFile and needs both folders before the host counts as installed; the second needs only the
 * folder on disk, and the third tests nothing. No function keeps state between calls, so the
 * result depends only on the arguments and the files below the roots.
 */
#include "installer/HostDiscovery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtEndian>

#include "installer/Localization.h"

namespace HostDiscovery {
namespace {

constexpr int kTextStart = 140;
constexpr int kRecordSize = 70;

// Distance from `start` to the first zero byte at or after start + 1 (the byte at start is not tested), or to
// the end; 0 when start lies at or past the end.
int TextLength(const QByteArray& bytes, int start)
{
    if (start >= bytes.size()) return 0;
    const int zero = bytes.indexOf('\0', start + 1);
    return (zero < 0 ? bytes.size() : zero) - start;
}

// Nothing for bytes that are not valid UTF-8. A text ends at a zero byte, also one where it starts (the length
// count does not test that byte), so that an empty text never becomes a folder named by a zero character.
QString Utf8(const QByteArray& bytes)
{
    const int zero = bytes.indexOf('\0');
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(zero < 0 ? bytes : bytes.left(zero));
    return decoder.hasError() ? QString() : text;
}

}  // namespace

PathsFile ParsePathsFile(const QByteArray& bytes, const std::function<QString(const FileSystemRecord&)>& resolve)
{
    PathsFile result;
    const int length = bytes.size();
    const int start = length >= kTextStart ? kTextStart : 0;
    const int first = TextLength(bytes, start);
    // TextLength gives at least 1 whenever start lies inside the file, so 0 here means an empty
    // file or one of exactly 140 bytes. Of these two only the latter is long enough for the record
    // branch.
    if (first > 0) {
        result.appPath = Utf8(bytes.mid(start, first));
    } else if (length >= kRecordSize) {
        FileSystemRecord record;
        record.volume = qFromBigEndian<qint16>(bytes.constData());
        record.parentFolder = qFromBigEndian<qint32>(bytes.constData() + 2);
        // The name field runs from byte 7 to byte 69, so a larger length byte is cut to 63. It is
        // read as unsigned, since 200 would otherwise turn negative.
        const int nameLength = qMin(int(quint8(bytes[6])), 63);
        record.name = bytes.mid(7, nameLength);
        if (resolve) result.appPath = resolve(record);
    }
    // Steps over the zero byte that ended the first text. In "/a", zero, "/b" the first text has
    // length 2, so the second starts at 3; a file with one text puts this at or past the end and
    // leaves the second empty.
    const int start2 = start + first + 1;
    const int second = TextLength(bytes, start2);
    if (second > 0) result.plugInPath = Utf8(bytes.mid(start2, second));
    if (result.plugInPath.isEmpty() && !result.appPath.isEmpty())
        result.plugInPath = result.appPath + "/Plug-Ins";
    result.installed = !result.appPath.isEmpty() && !result.plugInPath.isEmpty();
    return result;
}

// The digits are compared as a number, so "CS10" reads 10 and is greater than 4. A name without "
// CS" is false for every n, and so are digits too large for an int.
bool HostIsGreaterThanVersionCS(const QString& hostName, int n)
{
    const int at = hostName.indexOf(" CS");
    if (at < 0) return false;
    const QRegularExpressionMatch digits = QRegularExpression("^\\d+").match(hostName.mid(at + 3));
    if (!digits.hasMatch()) return 0 > n;  // no number reads 0
    bool ok = false;
    const int version = digits.captured(0).toInt(&ok);
    return ok && version > n;
}

QString PathsFilePath(const QString& hostName, const InstallRoots& roots)
{
    return roots.UserPreferences() + "/" + hostName + " Paths";
}

QString LightroomAppPath(const QString& hostName, const InstallRoots& roots)
{
    return roots.Under("/opt") + "/" + hostName + ".app";
}

std::shared_ptr<InstallHost> MakePhotoshopHost(const QString& name, const InstallRoots& roots)
{
    auto host = std::make_shared<InstallHost>();
    host->kind = InstallHost::Kind::Photoshop;
    host->hostName = name;
    QFile file(PathsFilePath(name, roots));
    if (file.open(QIODevice::ReadOnly)) {
        const PathsFile paths = ParsePathsFile(file.readAll());
        host->appPath = paths.appPath;
        host->plugInPath = paths.plugInPath;
        host->hostIsInstalled = paths.installed;
    }
    host->is64Bit = HostIsGreaterThanVersionCS(name, 4);
    host->shouldInstallPanels = HostIsGreaterThanVersionCS(name, 3);
    host->shouldInstallScripts = !name.contains(" CS2") && !name.contains("Elements");
    return host;
}

std::shared_ptr<InstallHost> MakeLightroomHost(const QString& name, const InstallRoots& roots)
{
    auto host = std::make_shared<InstallHost>();
    host->kind = InstallHost::Kind::Lightroom;
    host->hostName = name;
    host->appPath = LightroomAppPath(name, roots);
    host->hostIsInstalled = QFileInfo::exists(host->appPath);
    return host;
}

std::shared_ptr<InstallHost> MakeCustomHost(const QString& plugInPath)
{
    auto host = std::make_shared<InstallHost>();
    host->kind = InstallHost::Kind::Custom;
    host->hostName = Localization::Text("custom_path");
    host->plugInPath = plugInPath;
    host->hostIsInstalled = true;
    host->shouldInstallPlugIns = true;
    return host;
}

bool ShouldShowFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir()) return false;
    // A link whose target is missing does not count as existing, so a "Contents" of that kind
    // needs the second test.
    return !QFileInfo(path + "/Contents").exists() && !QFileInfo(path + "/Contents").isSymLink();
}

}  // namespace HostDiscovery
