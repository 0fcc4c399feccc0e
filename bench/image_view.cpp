// SPDX-License-Identifier: GPL-3.0-or-later
// The image tab's view: the first show of the demo radiograph and of a 4000 x 3000 photo,
// and a repaint after a zoom notch or a pan, beside a minimal QLabel showing the same
// picture scaled to the same frame. Offscreen Qt; each iteration grabs the widget, which
// paints it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QWheelEvent>

#include "app/images/RVScreenageInfoView.h"
#include "bench/BenchMain.h"
#include "tools/rivela-demo-case/DemoImages.h"

namespace {

const QImage& Picture(int which)
{
    static const QImage ceph = DemoLateralCeph(7).convertToFormat(QImage::Format_RGB32);
    static const QImage photo = [] {
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 4000, 3000);
        g.setColorAt(0, QColor(200, 120, 110));
        g.setColorAt(1, QColor(240, 230, 220));
        p.fillRect(image.rect(), g);
        return image;
    }();
    return which == 0 ? ceph : photo;
}

void BM_ViewFirstShow(benchmark::State& state)
{
    RVScreenageInfoView view;
    view.resize(1200, 800);
    for (auto _ : state) {
        view.setImage(Picture(int(state.range(0))));
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_ViewFirstShow)->Arg(0)->Arg(1)->ArgNames({"ceph0_photo1"})->Unit(benchmark::kMillisecond);

void BM_LabelFirstShow(benchmark::State& state)
{
    QLabel label;
    label.resize(1200, 800);
    for (auto _ : state) {
        const QImage& image = Picture(int(state.range(0)));
        label.setPixmap(QPixmap::fromImage(image.scaled(QSize(1200, 800), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        benchmark::DoNotOptimize(label.grab());
    }
}
BENCHMARK(BM_LabelFirstShow)->Arg(0)->Arg(1)->ArgNames({"ceph0_photo1"})->Unit(benchmark::kMillisecond);

// A zoom notch (the picture scaled once to its new frame) and a pan (the frame moved only).
void BM_ViewRepaint(benchmark::State& state)
{
    RVScreenageInfoView view;
    view.resize(1200, 800);
    view.setImage(Picture(0));
    view.grab();
    const bool zoom = state.range(0) == 0;
    int flip = 1;
    for (auto _ : state) {
        if (zoom) {
            QWheelEvent wheel(QPointF(600, 400), QPointF(600, 400), QPoint(), QPoint(0, 120 * flip), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&view, &wheel);
        } else {
            view.setPositionOffset(view.positionOffset() + QPointF(5 * flip, 3 * flip));
        }
        flip = -flip;
        benchmark::DoNotOptimize(view.grab());
    }
}
BENCHMARK(BM_ViewRepaint)->Arg(0)->Arg(1)->ArgNames({"zoom0_pan1"})->Unit(benchmark::kMillisecond);

void BM_LabelRepaint(benchmark::State& state)
{
    QLabel label;
    label.resize(1200, 800);
    label.setPixmap(QPixmap::fromImage(Picture(0).scaled(QSize(1200, 800), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    for (auto _ : state)
        benchmark::DoNotOptimize(label.grab());
}
BENCHMARK(BM_LabelRepaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return benchmain::RunWithKeptHeap(argc, argv);
}
