// SPDX-License-Identifier: GPL-3.0-or-later
// Colour reduction of one 1280 x 800 frame to 256 colours without dithering, as the
// step-animation GIF export does it, on four kinds of content:
//   gradient   smooth colour ramps over the whole frame (where coarse palettes band),
//   text       antialiased Latin and Chinese text in several colours on a light page,
//   noise      uniform random RGB (the worst case: no structure to exploit),
//   demo       step 3 of the demo case drawn headless by the renderer, as exported.
// Peers on the same frame:
//   Rivela     gif::QuantisedFrame, what the export writes;
//   MedianCut  a plain median cut (split the box with the widest channel at its pixel
//              median, palette = box means, each colour mapped to its nearest entry);
//   Giflib     giflib's GifQuantizeBuffer, which the export used before.
// Counters: PSNR in dB against the source frame (higher is better) and the number of
// distinct colours in the result; the time is per frame.
#include <benchmark/benchmark.h>

#include "app/foundation/GifAnimation.h"
#include "bench/BenchGL.h"
#include "core/mesh/QvMesh.h"
#include "core/model/QvModel.h"
#include "core/render/QvViewDrawInfo.h"
#include "testing/DemoCase.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kStep = 3;

// Red rises from left to right and green from top to bottom. Blue follows one full sine period
// along u + v, which runs from 0 to 2: it starts at 127, peaks at 255 where u + v is 0.5 and falls
// to 0 at 1.5.
QImage Gradient()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y) {
        // Format_RGB32 stores one 32-bit value per pixel, which is what allows a scan line to be
        // written as an array of QRgb.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const double u = double(x) / (kWidth - 1), v = double(y) / (kHeight - 1);
            line[x] = qRgb(int(255 * u + 0.5), int(255 * v + 0.5),
                           int(127.5 + 127.5 * std::sin(6.28318530718 * (u + v) / 2)));
        }
    }
    return image;
}

QImage Text()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QLinearGradient page(0, 0, 0, kHeight);
    page.setColorAt(0, QColor(250, 250, 246));
    page.setColorAt(1, QColor(226, 232, 240));
    QPainter painter(&image);
    painter.fillRect(image.rect(), page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QColor inks[] = {QColor(20, 20, 20), QColor(180, 30, 40), QColor(20, 90, 170), QColor(30, 130, 60)};
    int line = 0;
    // Baselines run from 30 to 784, which gives 30 lines. Size and ink both cycle with line % 4,
    // so the sizes 12, 15, 18 and 21 each keep one colour.
    for (int y = 30; y < kHeight; y += 26, ++line) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12 + line % 4 * 3);
        painter.setFont(font);
        painter.setPen(inks[line % 4]);
        // A single arg call replaces both occurrences of the %1 marker, so the line number appears
        // in the Chinese and in the English part.
        painter.drawText(20, y, QStringLiteral("第 %1 步  Step %1 of 60 — 上颌 / 下颌 movement 0.25 mm, rotation 2.0°, "
                                               "torque 1.5° (附件 attachment on 11, 21)").arg(line));
    }
    return image;
}

QImage Noise()
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    // The fixed seed gives the same noise on every run, so results stay comparable.
    std::mt19937 random(59);
    for (int y = 0; y < kHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            // One 32-bit draw supplies all three channels from its low 24 bits; the top eight bits
            // are dropped.
            const std::uint32_t bits = random();
            line[x] = qRgb(int(bits & 255), int(bits >> 8 & 255), int(bits >> 16 & 255));
        }
    }
    return image;
}

// Released by main while the GL context is still current.
std::unique_ptr<qvtest::DemoCase> g_demo;

// The demo case at a step, framed on its teeth as the design window frames them.
QImage Demo()
{
    // Called ahead of the demo case and all drawing, with the result dropped. The same call with
    // the same size further down gives the object the pixels are read from.
    benchgl::Context(kWidth, kHeight);
    g_demo = std::make_unique<qvtest::DemoCase>();
    qvtest::DemoCase& demo = *g_demo;
    qvtest::DemoOptions options;
    options.steps = 10;
    // Without the demo case there is no frame to measure, so the whole process stops rather than
    // reporting figures.
    if (!qvtest::BuildDemoCase(demo, options))
        std::abort();
    QvRenderStatus* status = QvRenderStatus::Instance();
    // These switches sit on the shared instance and are not put back afterwards, so they also hold
    // for later drawing in this process.
    status->m_bSmoothNormals = true;
    status->m_bAltToothMaterial = true;
    status->m_bBackgroundImage = false;
    QvModel& model = *demo.model;
    QvView& view = benchgl::ShowStep(model, *demo.scheme, kStep, kWidth, kHeight);
    // The box starts inside out, so the first vertex sets both corners whatever its coordinates
    // are.
    QvPoint lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
    for (QvEntity* entity : model.m_teeth) {
        auto* mesh = dynamic_cast<QvMesh*>(entity);
        if (mesh == nullptr || (entity->m_state & kQvStateShown) == 0)
            continue;
        // Mesh vertices are stored unplaced. A tooth with no matrix in the view's draw info is
        // measured where its vertices lie, through the identity.
        QvMatrix placement(4, 4);
        placement.SetIdentity();
        if (const QvViewDrawInfo::Entry* placed = view.GetDrawInfo()->FindEntityMatrix(entity, false))
            placement = placed->second;
        for (const QvVertex& v : mesh->m_vertices) {
            const QvPoint p = placement * v.m_point;
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], p[i]);
                hi[i] = std::max(hi[i], p[i]);
            }
        }
    }
    benchgl::FrameOn(view, lo, hi, kWidth, kHeight);
    QvRenderStatus::Instance()->GetRender()->DrawScene();
    const rivela::testing::RgbaImage rgba = benchgl::Context(kWidth, kHeight).ReadColor();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = rgba.At(x, y);
            image.setPixel(x, y, qRgb(p[0], p[1], p[2]));
        }
    return image;
}

const QImage& Frame(int kind)
{
    // Each frame is made on first request and kept, with a null image meaning not made yet. All
    // peers therefore reduce the same pixels, and the demo scene is drawn only if its kind is
    // asked for.
    static std::array<QImage, 4> frames;
    if (frames[kind].isNull())
        frames[kind] = kind == 0 ? Gradient() : kind == 1 ? Text() : kind == 2 ? Noise() : Demo();
    return frames[kind];
}

// The order must match the kind numbers in Frame, and kPeers must match the Peer arguments of the
// registrations below, or labels and file names would name the wrong content.
const char* const kKinds[] = {"gradient", "text", "noise", "demo"};
const char* const kPeers[] = {"Rivela", "MedianCut", "Giflib"};

// Peak signal-to-noise ratio over the three channels, in dB.
double Psnr(const QImage& source, const QImage& reduced)
{
    // Both images are brought to the same 32-bit form, so a reduction with a colour table can be
    // compared pixel by pixel. The loops take their size from the source, so the two must be
    // equally large.
    const QImage a = source.convertToFormat(QImage::Format_RGB32);
    const QImage b = reduced.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int dr = qRed(p[x]) - qRed(q[x]), dg = qGreen(p[x]) - qGreen(q[x]), db = qBlue(p[x]) - qBlue(q[x]);
            sum += dr * dr + dg * dg + db * db;
        }
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    // Identical images have no error and would divide by zero, so 99 stands for a perfect match.
    // An error of 5 in every channel gives a mean square of 25 and about 34.2 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Counts the colours that pixels really show, not the palette entries: an unused entry adds
// nothing, and two entries with equal colours count once.
int UsedColours(const QImage& reduced)
{
    const QImage rgb = reduced.convertToFormat(QImage::Format_RGB32);
    std::unordered_map<QRgb, int> used;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            ++used[rgb.pixel(x, y)];
    return int(used.size());
}

// ---- The median-cut reference ---------------------------------------------------------

struct Colour {
    std::array<std::uint8_t, 3> c;
    std::uint32_t count;
};

// Works on the distinct colours weighted by their pixel counts instead of on single pixels, so the
// sorting and searching grow with the number of colours.
QImage MedianCut(const QImage& source)
{
    const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    std::unordered_map<std::uint32_t, std::uint32_t> histogram;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            ++histogram[line[x] & 0xFFFFFF];
    }
    std::vector<Colour> colours;
    colours.reserve(histogram.size());
    for (const auto& [key, count] : histogram)
        colours.push_back({{std::uint8_t(qRed(key)), std::uint8_t(qGreen(key)), std::uint8_t(qBlue(key))}, count});

    struct Box {
        // A half-open range of the colours vector. The boxes together cover the vector without
        // overlap, so sorting inside one box never disturbs another.
        std::size_t begin, end;
        int axis = 0, range = 0;
    };
    const auto measure = [&](Box& box) {
        std::array<int, 3> lo{255, 255, 255}, hi{0, 0, 0};
        for (std::size_t i = box.begin; i < box.end; ++i)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min<int>(lo[k], colours[i].c[k]);
                hi[k] = std::max<int>(hi[k], colours[i].c[k]);
            }
        // Only a strictly wider channel replaces the current one, so ties go to red first, then
        // green.
        box.axis = 0;
        for (int k = 1; k < 3; ++k)
            if (hi[k] - lo[k] > hi[box.axis] - lo[box.axis])
                box.axis = k;
        box.range = hi[box.axis] - lo[box.axis];
    };
    std::vector<Box> boxes{{0, colours.size()}};
    measure(boxes[0]);
    while (boxes.size() < 256) {
        auto widest = std::max_element(boxes.begin(), boxes.end(),
                                       [](const Box& a, const Box& b) { return a.range < b.range; });
        // The colours are distinct, so a range of 0 means a box holding a single colour. If even
        // the widest box is like that, nothing is left to split and the palette holds every colour
        // exactly.
        if (widest->range == 0)
            break;
        Box box = *widest;
        std::sort(colours.begin() + std::ptrdiff_t(box.begin), colours.begin() + std::ptrdiff_t(box.end),
                  [&](const Colour& a, const Colour& b) { return a.c[box.axis] < b.c[box.axis]; });
        std::uint64_t total = 0;
        for (std::size_t i = box.begin; i < box.end; ++i)
            total += colours[i].count;
        // The cut moves on while the pixels below it stay within half of the total. Counts 2, 2,
        // 2, 2 give a half of 4 and two colours on each side. The bound at end - 1 leaves at least
        // one colour for the upper box.
        std::uint64_t running = 0;
        std::size_t cut = box.begin;
        while (cut < box.end - 1 && running + colours[cut].count <= total / 2)
            running += colours[cut++].count;
        // A heavy first colour would leave the lower box empty: with counts 5, 1, 1, 1 the half is
        // 4 and the loop stops at once. One colour is then forced into it, and since a range above
        // 0 needs two colours, the upper box still has one.
        cut = std::max(cut, box.begin + 1);
        Box low{box.begin, cut}, high{cut, box.end};
        measure(low);
        measure(high);
        *widest = low;
        // Must come after the write through widest, because growing the vector may move the boxes
        // and leave that iterator dangling.
        boxes.push_back(high);
    }
    std::vector<std::array<int, 3>> palette;
    for (const Box& box : boxes) {
        std::array<std::uint64_t, 3> sum{0, 0, 0};
        std::uint64_t n = 0;
        for (std::size_t i = box.begin; i < box.end; ++i) {
            for (int k = 0; k < 3; ++k)
                sum[k] += std::uint64_t(colours[i].c[k]) * colours[i].count;
            n += colours[i].count;
        }
        // The pixel-weighted mean, rounded to nearest by adding half of n. Three pixels of 10 and
        // one of 13 sum to 43, and (43 + 2) / 4 gives 11. No box is empty after a split, so n is
        // not 0.
        palette.push_back({int((sum[0] + n / 2) / n), int((sum[1] + n / 2) / n), int((sum[2] + n / 2) / n)});
    }
    QImage out(rgb.size(), QImage::Format_Indexed8);
    QList<QRgb> table;
    for (const auto& p : palette)
        table.append(qRgb(p[0], p[1], p[2]));
    out.setColorTable(table);
    // Remembers the answer for each colour, so the search through the palette runs once per
    // distinct colour and not once per pixel.
    std::unordered_map<std::uint32_t, std::uint8_t> nearest;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* row = out.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x) {
            const std::uint32_t key = line[x] & 0xFFFFFF;
            auto it = nearest.find(key);
            if (it == nearest.end()) {
                // The start value lies far above the largest possible distance, 3 * 255 * 255 =
                // 195,075, so the first entry is always taken. On equal distances the lower index
                // stays.
                int best = 0, bestDistance = 1 << 30;
                for (std::size_t i = 0; i < palette.size(); ++i) {
                    const int dr = qRed(key) - palette[i][0], dg = qGreen(key) - palette[i][1],
                              db = qBlue(key) - palette[i][2];
                    const int d = dr * dr + dg * dg + db * db;
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = int(i);
                    }
                }
                // The palette has at most 256 entries, so the index fits in one byte.
                it = nearest.emplace(key, std::uint8_t(best)).first;
            }
            row[x] = it->second;
        }
    }
    return out;
}

// ---- giflib's quantiser -----------------------------------------------------------------

QImage Giflib(const QImage& source)
{
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width(), h = rgb.height();
    // giflib takes the three channels as separate planes, one byte per pixel, and fills a further
    // plane with palette indices.
    std::vector<GifByteType> r(std::size_t(w) * h), g(r.size()), b(r.size()), indices(r.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Scan lines may be padded at the end, so each row is addressed through its own start
            // and only the step within the row is 3 bytes.
            const uchar* p = rgb.constScanLine(y) + 3 * x;
            r[std::size_t(y) * w + x] = p[0];
            g[std::size_t(y) * w + x] = p[1];
            b[std::size_t(y) * w + x] = p[2];
        }
    GifColorType palette[256]{};
    // Passed by pointer: it asks for at most 256 colours and the call may write back a smaller
    // number.
    int size = 256;
    // The null image returned on failure is what BM_Quantise recognises and reports as an error.
    if (GifQuantizeBuffer(w, h, &size, r.data(), g.data(), b.data(), indices.data(), palette) != GIF_OK)
        return {};
    // Drawn in RGB straight away: the PSNR is all that is asked of it.
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const GifColorType& c = palette[indices[std::size_t(y) * w + x]];
            line[x] = qRgb(c.Red, c.Green, c.Blue);
        }
    }
    return out;
}

// The reducer is a template argument, so each peer gets its own benchmark function. Peer only
// selects the name used in saved files.
template <QImage (*Reduce)(const QImage&), int Peer>
void BM_Quantise(benchmark::State& state)
{
    const int kind = int(state.range(0));
    // Fetched before the loop, so drawing or rendering the frame is not part of the measured time.
    const QImage& frame = Frame(kind);
    QImage reduced;
    for (auto _ : state) {
        reduced = Reduce(frame);
        benchmark::DoNotOptimize(reduced.constBits());
    }
    // Has to come before the counters, since a null image has no pixels to compare.
    if (reduced.isNull()) {
        state.SkipWithError("no image");
        return;
    }
    state.SetLabel(kKinds[kind]);
    // For looking at the results: RIVELA_BENCH_FRAMES=DIR writes each frame and reduction.
    if (const QString dir = qEnvironmentVariable("RIVELA_BENCH_FRAMES"); !dir.isEmpty()) {
        // The directory must already exist, as saving an image does not create it.
        frame.save(QStringLiteral("%1/%2.png").arg(dir, kKinds[kind]));
        reduced.save(QStringLiteral("%1/%2-%3.png").arg(dir, kKinds[kind], QLatin1String(kPeers[Peer])));
    }
    state.counters["PSNR_dB"] = Psnr(frame, reduced);
    state.counters["colours"] = UsedColours(reduced);
}

// Gives the export's quantiser the plain function signature that the template parameter demands.
QImage Rivela(const QImage& frame) { return gif::QuantisedFrame(frame); }

void Kinds(benchmark::internal::Benchmark* b)
{
    // Arguments 0 to 3 are the kinds known to Frame. The iteration count is fixed at three instead
    // of being chosen from the running time.
    b->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);
}
BENCHMARK(BM_Quantise<Rivela, 0>)->Name("BM_Quantise_Rivela")->Apply(Kinds);
BENCHMARK(BM_Quantise<MedianCut, 1>)->Name("BM_Quantise_MedianCut")->Apply(Kinds);
BENCHMARK(BM_Quantise<Giflib, 2>)->Name("BM_Quantise_Giflib")->Apply(Kinds);

} // namespace

int main(int argc, char** argv)
{
    // Fonts for the text frame need a GUI application; no window is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while this object is constructed, so the environment variable
    // has to be set before it.
    QGuiApplication app(argc, argv);
    return benchgl::RunHeadless(argc, argv, [] { g_demo.reset(); });
}
