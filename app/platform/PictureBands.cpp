// SPDX-License-Identifier: GPL-3.0-or-later
// A picture larger than Qt decodes at once, put together from bands of its rows.
#include "app/platform/PictureInternal.h"

#include <QColorSpace>

namespace platform::pictures {
namespace {

// The rows at 1/shrink of their size each way, each pixel the mean of the block it
// stands for (a block cut by the edge, of the pixels it has); 32 bits, premultiplied
// when the rows have alpha.
QImage Shrunk(const QImage& rows, int shrink)
{
    const bool alpha = rows.hasAlphaChannel();
    const QImage in = rows.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    QImage out((in.width() + shrink - 1) / shrink, (in.height() + shrink - 1) / shrink, in.format());
    if (in.isNull() || out.isNull())
        return {};
    std::vector<std::uint32_t> sums(std::size_t(out.width()) * 4);
    for (int oy = 0; oy < out.height(); ++oy) {
        std::fill(sums.begin(), sums.end(), 0);
        const int top = oy * shrink, rowsIn = std::min(shrink, in.height() - top);
        for (int y = top; y < top + rowsIn; ++y) {
            const auto* p = reinterpret_cast<const QRgb*>(in.constScanLine(y));
            for (int x = 0; x < in.width(); ++x) {
                std::uint32_t* s = sums.data() + std::size_t(x / shrink) * 4;
                s[0] += qBlue(p[x]), s[1] += qGreen(p[x]), s[2] += qRed(p[x]), s[3] += qAlpha(p[x]);
            }
        }
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(oy));
        for (int ox = 0; ox < out.width(); ++ox) {
            const std::uint32_t n = std::uint32_t(rowsIn * std::min(shrink, in.width() - ox * shrink));
            const std::uint32_t* s = sums.data() + std::size_t(ox) * 4;
            o[ox] = qRgba(int((s[2] + n / 2) / n), int((s[1] + n / 2) / n), int((s[0] + n / 2) / n),
                          int((s[3] + n / 2) / n));
        }
    }
    return out;
}

} // namespace

qint64 ImageBytes(QSize size, int depth)
{
    return (qint64(size.width()) * depth + 31) / 32 * 4 * size.height();
}

QImage InBands(QSize size, qint64 limit, int shrink, const Band& band)
{
    const qint64 rowBytes = std::max<qint64>(1, ImageBytes(QSize(size.width(), 1)));
    const int rows = int(std::min<qint64>(limit / rowBytes, size.height())) / shrink * shrink;
    if (rows < 1)
        return {};
    const QSize out((size.width() + shrink - 1) / shrink, (size.height() + shrink - 1) / shrink);
    QImage whole;
    for (int y = 0; y < size.height(); y += rows) {
        const int n = std::min(rows, size.height() - y);
        QImage part = band(y, n);
        if (part.isNull() || part.width() != size.width() || part.height() < n)
            return {};
        if (shrink > 1) {
            part = Shrunk(part, shrink); // bands start on a block's first row
            if (part.isNull())
                return {};
        }
        if (whole.isNull()) {
            whole = QImage(out, part.format());
            if (whole.isNull())
                return {};
            whole.setColorTable(part.colorTable());
            whole.setColorSpace(part.colorSpace());
            whole.setDotsPerMeterX(part.dotsPerMeterX() / shrink);
            whole.setDotsPerMeterY(part.dotsPerMeterY() / shrink);
        } else if (part.format() != whole.format()) {
            return {};
        }
        const int at = y / shrink;
        for (int r = 0; r < part.height() && at + r < out.height(); ++r)
            std::memcpy(whole.scanLine(at + r), part.constScanLine(r), std::size_t(whole.bytesPerLine()));
    }
    return whole;
}

} // namespace platform::pictures
