/*
 * Drives the modal dialog from inside its own event loop. RunUserInterface does not return until
 * the dialog ends, so a 20 ms timer polls meanwhile: it waits for the preview to settle, compares
 * the painted pixels, then presses the button that ends the loop. What the timer sees travels in
 * locals captured by reference, and is checked after the call returns. A second test creates
 * dialogs for several filter ids without running them.
 */
#include <QPushButton>
#include <QTimer>

#include "image/Image.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "tests/dialog/DialogFixture.h"

namespace {

class RunUserInterfaceTest : public DialogFixture {
protected:
    // Null when the host holds no dialog and also when the object is of another class, as
    // qobject_cast maps both to null; callers test it.
    FilterDialog* LiveDialog() const
    {
        return qobject_cast<FilterDialog*>(const_cast<QObject*>(host->FilterDialog()));
    }

    // Pixels of the shown preview that differ from the inverted scaled source; -1 when nothing is shown.
    int PreviewMismatches(FilterDialog* d)
    {
        Preview* scene = d->PreviewScene();
        PreviewTile& tile = scene->Renderer().FullResTile();
        const QPixmap* shown = tile.GetProcessedPixmap();
        if (!shown || shown->isNull()) return -1;
        // Grabbing the viewport compares what was painted, not just the pixmap held by the tile.
        const QImage viewport = d->View()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const IntRect rect = tile.RenderRect();
        Image<unsigned char> scaled(PixelOrganization::RGB(), rect);
        if (!host->ReadScaledInputPixels(scaled, rect.Size(), IHostAdapter::HOST_SCALE_FAST).Succeeded()) return -1;
        if (shown->width() != rect.Width() || shown->height() != rect.Height()) return -1;
        const QPoint origin = scene->GetImageOrigin();
        int mismatches = 0;
        for (int y = 0; y < rect.Height(); ++y)
            for (int x = 0; x < rect.Width(); ++x) {
                const QRgb v = viewport.pixel(origin.x() + x, origin.y() + y);
                const unsigned char* s = scaled.PixelAt(rect.left + x, rect.top + y);
                // A source sample of 100 must be painted as 155; one wrong channel counts the
                // pixel once.
                if (qRed(v) != 255 - s[0] || qGreen(v) != 255 - s[1] || qBlue(v) != 255 - s[2]) ++mismatches;
            }
        return mismatches;
    }
};

TEST_F(RunUserInterfaceTest, ShowsTheFilteredPreviewAndEndsByTheButtons)
{
    struct Case {
        const char* end;  // the button pressed, or "Escape"
        int result;
    };
    const Case cases[] = {{"OkButton", 0}, {"CancelButton", 1}, {"Escape", 1}};
    for (const Case& c : cases) {
        MakeFilter(160, 120);
        // Neither 0 nor the -1 of a failed comparison, so a run that never compared is told apart.
        int mismatches = -2;
        QString title;
        bool timedOut = false;
        QElapsedTimer running;
        QElapsedTimer settled;
        running.start();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            FilterDialog* d = LiveDialog();
            if (!d || !d->isVisible()) return;
            // Without this deadline a preview that never settles would keep RunUserInterface from
            // returning.
            if (running.elapsed() > 30000) {
                timedOut = true;
                poll.stop();
                d->reject();
                return;
            }
            TileRenderer& renderer = d->PreviewScene()->Renderer();
            // Renewed work cancels the wait, so the 800 ms must pass without interruption.
            if (renderer.FullResTile().IsProcessedPixmapStale() || renderer.ShouldDisplayProgress()) {
                settled.invalidate();
                return;
            }
            // The progress bar stays half a second after the pass; the comparison waits it out.
            if (!settled.isValid()) settled.start();
            if (settled.elapsed() < 800) return;
            // Stopped before the dialog is ended, so that no later tick presses a button again.
            poll.stop();
            mismatches = PreviewMismatches(d);
            title = d->windowTitle();
            // Through std::string, because two const char pointers would compare by address.
            if (c.end == std::string("Escape"))
                QTest::keyClick(d, Qt::Key_Escape);
            else
                QTest::mouseClick(d->findChild<QPushButton*>(QString::fromLatin1(c.end)), Qt::LeftButton);
        });
        poll.start(20);
        const int result = filter->RunUserInterface();
        poll.stop();
        EXPECT_FALSE(timedOut) << c.end;
        EXPECT_EQ(result, c.result) << c.end;
        EXPECT_EQ(mismatches, 0) << c.end;
        EXPECT_EQ(title, QStringLiteral("Kelvora Silvane 3 | Black and White Film")) << c.end;
        EXPECT_EQ(host->FilterDialog(), nullptr);
        DeleteGeneralFilter(filter);
        filter = nullptr;
    }
}

TEST_F(RunUserInterfaceTest, EveryFilterIdGetsTheDialog)
{
    for (int id : {0, 1, 7}) {
        RegisterFilterFactory(id, [] { return boost::shared_ptr<Filter>(new DialogInvertFilter()); });
        MakeFilter(40, 30, id);
        boost::shared_ptr<FilterDialogBase> made = GeneralFilter::CreateFilterDialog(nullptr, id);
        ASSERT_TRUE(made);
        EXPECT_NE(qobject_cast<FilterDialog*>(made.get()), nullptr) << id;
        // The dialog is released before the filter is deleted, so it does not outlive it.
        made.reset();
        DeleteGeneralFilter(filter);
        filter = nullptr;
    }
}

}  // namespace
