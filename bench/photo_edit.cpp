// SPDX-License-Identifier: GPL-3.0-or-later
// The case photos' picture work on a 4000 x 3000 JPEG: the upload handler's thumbnail
// and its encoding before the post, and the editor's 90-degree turn and crop, each
// beside a minimal program doing the same with QImage::scaled, transformed and copy.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTransform>

#include "app/images/ImageEditorGeometry.h"
#include "app/images/RVUploadCaseImageHandle.h"
#include "bench/BenchMain.h"

namespace {

const QByteArray& JpegBytes()
{
    static const QByteArray bytes = [] {
        QImage image(4000, 3000, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 4000, 3000);
        g.setColorAt(0, QColor(200, 120, 110));
        g.setColorAt(1, QColor(240, 230, 220));
        p.fillRect(image.rect(), g);
        p.setBrush(QColor(90, 60, 50));
        p.drawEllipse(QRect(1200, 700, 1600, 1700));
        p.end();
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 90);
        return out;
    }();
    return bytes;
}

QImage Decoded()
{
    QByteArray bytes = JpegBytes();
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    return reader.read();
}

const QImage& Photo()
{
    static const QImage photo = Decoded();
    return photo;
}

QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Decode, the stretched 170 x 170 thumbnail, encoded and written as the handler does.
void BM_UploadThumbnail(benchmark::State& state)
{
    const QString path = Folder().filePath("t-small.jpg");
    for (auto _ : state) {
        const QImage thumbnail = RVUploadCaseImageHandle::Thumbnail(Decoded());
        benchmark::DoNotOptimize(RVUploadCaseImageHandle::saveImage(thumbnail, path));
    }
}
BENCHMARK(BM_UploadThumbnail)->Unit(benchmark::kMillisecond);

void BM_PeerScaledThumbnail(benchmark::State& state)
{
    const QString path = Folder().filePath("p-small.jpg");
    for (auto _ : state) {
        const QImage thumbnail = Decoded().scaled(170, 170, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(thumbnail.save(path, "JPEG", 100));
    }
}
BENCHMARK(BM_PeerScaledThumbnail)->Unit(benchmark::kMillisecond);

void BM_EditorTurn90(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(editorgeometry::Rotate(Photo(), 90));
}
BENCHMARK(BM_EditorTurn90)->Unit(benchmark::kMillisecond);

void BM_PeerTransformed90(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Photo().transformed(QTransform().rotate(90)));
}
BENCHMARK(BM_PeerTransformed90)->Unit(benchmark::kMillisecond);

// A crop of the middle half as the editor's canvas (800 x 595) would draw it.
void BM_EditorCrop(benchmark::State& state)
{
    const QRectF imageRect = editorgeometry::ImageDrawRect(QSizeF(Photo().size()), QSizeF(800, 595));
    const QRectF crop(imageRect.x() + imageRect.width() / 4, imageRect.y() + imageRect.height() / 4,
                      imageRect.width() / 2, imageRect.height() / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(editorgeometry::Crop(Photo(), crop, imageRect));
}
BENCHMARK(BM_EditorCrop)->Unit(benchmark::kMillisecond);

void BM_PeerCopy(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Photo().copy(1000, 750, 2000, 1500));
}
BENCHMARK(BM_PeerCopy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    return benchmain::RunWithKeptHeap(argc, argv);
}
