#include <functional>

#include "filters/FilmRenderPipeline.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "tests/dialog/DialogFixture.h"

namespace {

class PreferenceDefaultsTest : public DialogFixture {
protected:
    void DestroyDialog() override { dialog.reset(); }

    // A dialog over a fully transparent layer, so that the preview shows the matte, once its passes ended.
    void ShowTransparentLayer()
    {
        host = std::make_unique<TestHostAdapter>(200, 150, 1, PixelOrganization::RGBA());
        host->FillLayer([](int, int, int c) { return c == 3 ? 0 : 100; });
        filter = static_cast<GeneralFilter*>(CreateGeneralFilter(host.get(), 0));
        ASSERT_NE(filter, nullptr);
        dialog = std::make_unique<FilterDialog>(nullptr);
        dialog->Init();
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        TileRenderer& renderer = dialog->PreviewScene()->Renderer();
        ASSERT_TRUE(RunEventsUntil([&] { return !renderer.FullResTile().IsProcessedPixmapStale(); }));
        RunEventsFor(800);
        shot = dialog->View()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Whether a viewport point lies in a square of the checkerboard's first colour; its texture starts at the
    // viewport's origin.
    static bool FirstSquare(int x, int y, int size) { return ((x % (2 * size)) < size) == ((y % (2 * size)) < size); }

    std::unique_ptr<FilterDialog> dialog;
    QImage shot;
};

// Every reader of the preferences that the dialog runs, over an empty store: each sees its documented default.
TEST_F(PreferenceDefaultsTest, EmptyStoreGivesTheDocumentedDefaults)
{
    ShowTransparentLayer();
    const QPoint o = dialog->PreviewScene()->GetImageOrigin();
    auto matteAt = [&](int x, int y) { return shot.pixel(o.x() + x, o.y() + y) & 0xFFFFFF; };

    struct Row {
        const char* key;
        std::function<bool()> readerShowsDefault;
    };
    const Row rows[] = {
        // "Preview Matte" 0: a checkerboard of "Preview Checkerboard Size" 8 in the two default colours.
        {"FilterDialog/Preview Matte, Preview Checkerboard Size, Color 1 and 2",
         [&] {
             // Inside the image, clear of its last row and column.
             for (int y = 0; y < 140; y += 3)
                 for (int x = 0; x < 190; x += 3) {
                     const QRgb expected =
                         FirstSquare(o.x() + x, o.y() + y, 8) ? qRgb(204, 204, 204) : qRgb(255, 255, 255);
                     if (matteAt(x, y) != (expected & 0xFFFFFF)) return false;
                 }
             return true;
         }},
        // "Use Progressive Preview" true: below zoom 2 the first pass is the third-resolution one.
        {"FilterDialog/<filter>/Use Progressive Preview",
         [&] {
             Preview* scene = dialog->PreviewScene();
             return scene->GetZoomFactor() < 2 && scene->Renderer().IsProgressive();
         }},
        // "Favor Speed Factor" 50: the film filters' blocks grow by 20 x 50 pixels.
        {"Favor Speed Factor", [] { return FilmBlockSize(1500) == 2500 && FilmBlockSize(1000) == 2000; }},
    };
    for (const Row& row : rows) EXPECT_TRUE(row.readerShowsDefault()) << row.key;
    // Reading wrote nothing back. What the dialog stores by design stays out of this: the colour history its
    // colour controls save, and the mark of the previous version's settings import that ran on opening.
    QStringList written = QSettings().allKeys();
    written.removeIf([](const QString& k) {
        return k.startsWith("ColorHistory/") || k.endsWith("/User Settings Imported");
    });
    EXPECT_TRUE(written.isEmpty()) << written.join(", ").toStdString();
}

}  // namespace
