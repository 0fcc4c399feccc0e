// SPDX-License-Identifier: GPL-3.0-or-later
// The export captures what a window shows, GL content included: run under Xvfb.
#include "app/foundation/QvExporter.h"
#include "app/foundation/tests/GifDecode.h"
#include "testing/QtScreens.h"
#include "testing/QtWait.h"

#include <QApplication>
#include <QDir>
#include <QWindow>
#include <QLabel>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Clears to a colour that depends on the step: pure GL content.
class StepGLView : public QOpenGLWidget, protected QOpenGLFunctions {
public:
    // Read when the view paints, so a new value shows only after update() and a pass of the event
    // loop.
    int step = 0;
    // Steps 0, 1 and 2 give the hues 0, 100 and 200, far enough apart that frames in the wrong
    // order can't pass.
    static QColor ColourOf(int step) { return QColor::fromHsv((step * 100) % 360, 255, 200); }

protected:
    // The gl calls in paintGL need the functions resolved for the current context first.
    void initializeGL() override { initializeOpenGLFunctions(); }
    void paintGL() override
    {
        const QColor c = ColourOf(step);
        glClearColor(c.redF(), c.greenF(), c.blueF(), 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

// An X server on a busy machine exposes a window when it comes to it.
bool WaitExposed(QWidget& window)
{
    // windowHandle() is null until the native window exists, so it is tested before it is used.
    return bool(qtwait::WaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
}

bool Near(const QColor& a, const QColor& b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(QvExporterGL, ThreeTicksOfAWindowWithAGLView)
{
    QTemporaryDir out;
    QWidget window;
    window.setWindowTitle("Rivela");
    auto* layout = new QVBoxLayout(&window);
    auto* title = new QLabel("步骤动画");
    auto* view = new StepGLView;
    view->setMinimumSize(300, 200);
    layout->addWidget(title);
    layout->addWidget(view);
    window.resize(340, 260);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(WaitExposed(window));

    QvExporter exporter;
    std::vector<QImage> captured;
    for (int step = 0; step < 3; ++step) {
        view->step = step;
        view->update();
        // Runs the queued repaint, so that both the reference picture and the exporter's capture
        // below show the new step.
        QApplication::processEvents();
        captured.push_back(window.grab().toImage().convertToFormat(QImage::Format_RGB32));
        exporter.startExport();
    }
    ASSERT_EQ(exporter.getArrImages().size(), 3);
    screens::Save(window, "export_gl_window");

    const QString path = out.filePath("steps.gif");
    ASSERT_TRUE(exporter.stopExportAtPath(path));
    EXPECT_FALSE(QDir(QvExporter::exportFolder()).exists());
    const gifcheck::Decoded gif = gifcheck::Read(path);
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.frames.size(), 3u);
    EXPECT_EQ(gif.loopCount, 0);
    // GIF delays count hundredths of a second: 70 is 0.7 seconds a frame.
    EXPECT_EQ(gif.delaysCs, (std::vector<int>{70, 70, 70}));
    // The frames show the whole window, so the view's centre has to be moved into the window's
    // coordinates.
    const QPoint inView = view->mapTo(&window, view->rect().center());
    for (int i = 0; i < 3; ++i) {
        // An exact match is not possible in general, as a GIF frame's palette holds at most 256
        // colours.
        EXPECT_LT(gifcheck::MeanError(gif.frames[i], captured[i]), 4.0) << i;
        const QColor pixel = gif.frames[i].pixelColor(inView);
        // The reference could miss the GL content just as the export could; comparing with the
        // computed colour catches that.
        EXPECT_TRUE(Near(pixel, StepGLView::ColourOf(i), 12))
            << i << ": " << pixel.name().toStdString() << " vs " << StepGLView::ColourOf(i).name().toStdString();
        gif.frames[i].save(screens::PathOf(QString("export_gif_frame_%1").arg(i)));
    }
}

} // namespace
