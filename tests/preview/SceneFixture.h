/*
 * Builds the chain a preview test needs, from an in-memory host layer through a filter and a scene
 * to a shown view, and offers helpers to grab its pixels and send it mouse events. A test calls
 * Make first, since host, filter, scene and view stay null until then. HoldTasks can keep a pass
 * running while a test looks at it; releaseTasks is the flag shared between the test and those
 * tasks.
 */
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSettings>
#include <QStyleFactory>
#include <QTest>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "framework/BaseGraphicsApplication.h"
#include "framework/GeneralFilter.h"
#include "framework/PreferenceKeys.h"
#include "preview/Preview.h"
#include "preview/PreviewView.h"
#include "tests/support/TestFilters.h"
#include "tests/support/TestHostAdapter.h"

// Colours as the tests compare them: without alpha.
inline QRgb Rgb(int r, int g, int b) { return qRgb(r, g, b) & 0xFFFFFF; }

// A live inverting filter over an in-memory layer, shown by a preview scene in a view whose viewport has an
// exact size.
class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A default QSettings finds its store through the application's organisation and name, so
        // the identity is set before the saved dialog settings are removed.
        BaseGraphicsApplication::SetIdentity();
        BaseGraphicsApplication::InitProductSpecificResources();
        QSettings().remove(FILTER_DIALOG_GROUP);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        TestFilters::Install();
    }

    void TearDown() override
    {
        // Tasks held by HoldTasks loop until this is set, so it comes before anything is
        // destroyed. The view goes before the scene it shows, and the host last because the others
        // were created with its pointer.
        releaseTasks = true;
        view.reset();
        scene.reset();
        if (filter) DeleteGeneralFilter(filter);
        filter = nullptr;
        host.reset();
        QSettings().remove(FILTER_DIALOG_GROUP);
    }

    // Layer colour (40, 80, 120) with `alpha` where the organisation has one.
    void Make(int layerWidth, int layerHeight, const PixelOrganization& organization = PixelOrganization::RGB(),
              int alpha = 255, QSize viewportSize = QSize(800, 500))
    {
        host = std::make_unique<TestHostAdapter>(layerWidth, layerHeight, 1, organization);
        // Without alpha the index is -1, which matches no channel, so the fill gives 40 * (c + 1)
        // throughout.
        const int alphaChannel = organization.hasAlpha ? organization.samplesPerPixel - 1 : -1;
        host->FillLayer([alphaChannel, alpha](int, int, int c) { return c == alphaChannel ? alpha : 40 * (c + 1); });
        filter = static_cast<GeneralFilter*>(CreateGeneralFilter(host.get(), 0));
        // A failed ASSERT returns from Make but not from the test that called it.
        ASSERT_NE(filter, nullptr);
        scene = std::make_unique<Preview>(nullptr, host.get());
        view = std::make_unique<PreviewView>(host.get(), scene.get());
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The frame takes room on both sides: with a frame of 1, an 800 x 500 viewport needs an
        // 802 x 502 view.
        const int frame = view->frameWidth();
        view->resize(viewportSize.width() + 2 * frame, viewportSize.height() + 2 * frame);
        view->useHandDrag();
        view->show();
        QCoreApplication::processEvents();
        ASSERT_EQ(view->viewport()->size(), viewportSize);
    }

    QImage Grab() { return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }
    static QRgb Gray(int g) { return Rgb(g, g, g); }

    // Makes the inverting filter's tasks wait until releaseTasks is set, so a pass stays running.
    void HoldTasks()
    {
        releaseTasks = false;
        TestFilters::CurrentBehaviour().onTask = [this](int) {
            while (!releaseTasks.load()) QThread::msleep(1);
        };
    }

    static void SendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button,
                          Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &e);
    }

    std::unique_ptr<TestHostAdapter> host;
    // Held as a raw pointer, so TearDown has to give it back through DeleteGeneralFilter.
    GeneralFilter* filter = nullptr;
    std::unique_ptr<Preview> scene;
    std::unique_ptr<PreviewView> view;
    std::atomic<bool> releaseTasks{true};
};
