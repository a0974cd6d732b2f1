// silvane3-manual FOLDER [HTML]: lays the user manual out on A4 and writes it as
// "FOLDER/Kelvora/Silvane 3/Silvane 3 Manual.pdf". The manual's text is the HTML compiled into the program,
// or the file HTML when one is named.

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>
#include <QTextStream>

#include <cstdio>

namespace {

const char* const kTitle = "Silvane 3 Manual";

int Fail(const QString& text)
{
    std::fprintf(stderr, "silvane3-manual: %s\n", qPrintable(text));
    return 1;
}

// Paints every page of `document`, paginated to the writer's page less the footer, with "Page n of m" below.
bool Paint(QTextDocument& document, QPdfWriter& writer)
{
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    // The painter's origin is the top left of the area inside the margins; units are device pixels.
    const double pointToPixel = writer.resolution() / 72.0;
    const double width = writer.width();
    const double footer = 24 * pointToPixel;
    const double pageHeight = writer.height() - footer;
    document.documentLayout()->setPaintDevice(&writer);
    document.setPageSize(QSizeF(width, pageHeight));
    const int pages = document.pageCount();

    QFont footerFont = document.defaultFont();
    footerFont.setPointSizeF(8.5);
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !writer.newPage()) return false;
        painter.save();
        painter.translate(0, -page * pageHeight);
        const QRectF visible(0, page * pageHeight, width, pageHeight);
        painter.setClipRect(visible);
        QAbstractTextDocumentLayout::PaintContext context;
        // A line that only touches the page's edge is drawn on the next page; drawn here too, clipped out of
        // sight, its text would be found on both pages.
        context.clip = visible.adjusted(0, 1, 0, -1);
        document.documentLayout()->draw(&painter, context);
        painter.restore();

        painter.setFont(footerFont);
        painter.setPen(QColor(90, 90, 90));
        const QRectF line(0, writer.height() - footer * 0.6, width, footer * 0.6);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignBottom, QString::fromLatin1(kTitle));
        painter.drawText(line, Qt::AlignRight | Qt::AlignBottom,
                         QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages));
    }
    return painter.end();
}

}  // namespace

int main(int argc, char** argv)
{
    // The layout needs fonts, not a screen: a build machine has no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || args.size() > 3)
        return Fail(QStringLiteral("usage: silvane3-manual FOLDER [HTML]"));

    const QString source = args.size() == 3 ? args.at(2) : QStringLiteral(":/manual/manual.html");
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Text))
        return Fail(QStringLiteral("cannot read '%1': %2").arg(source, input.errorString()));
    QTextStream stream(&input);
    stream.setEncoding(QStringConverter::Utf8);
    const QString html = stream.readAll();
    if (html.trimmed().isEmpty()) return Fail(QStringLiteral("'%1' is empty").arg(source));

    const QString folder = QDir(args.at(1)).absoluteFilePath(QStringLiteral("Kelvora/Silvane 3"));
    if (!QDir().mkpath(folder)) return Fail(QStringLiteral("cannot make the folder '%1'").arg(folder));
    const QString target = folder + QLatin1Char('/') + QString::fromLatin1(kTitle) + QStringLiteral(".pdf");

    // Written beside the old manual and renamed over it: a failed run leaves the old one whole.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(QStringLiteral("cannot write '%1': %2").arg(target, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setTitle(QString::fromLatin1(kTitle));
        writer.setCreator(QStringLiteral("Kelvora Silvane 3"));
        // At 72 dots per inch a pixel of the document is a point: the lengths of the manual's style and Qt's
        // default spacing, which rich text takes in pixels, come out as on a screen.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(20, 18, 20, 14), QPageLayout::Millimeter));

        QTextDocument document;
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setStyleHint(QFont::SansSerif);
        font.setPointSizeF(10);
        document.setDefaultFont(font);
        document.setDocumentMargin(0);
        // Unhinted advances: glyph positions as the font designs them, not rounded to whole points.
        document.setUseDesignMetrics(true);
        document.setHtml(html);
        if (!Paint(document, writer)) {
            file.cancelWriting();
            return Fail(QStringLiteral("cannot lay out the manual into '%1'").arg(target));
        }
    }
    if (!file.commit()) return Fail(QStringLiteral("cannot write '%1': %2").arg(target, file.errorString()));
    return 0;
}
