// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/foundation/GifAnimation.h"
#include "app/foundation/QvExporter.h"
#include "app/foundation/tests/GifDecode.h"
#include "app/platform/PictureBytes.h"
#include "testing/QtSmallScreen.h"
#include "testing/QtWait.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A window past the left or top edge is moved to 1 and loses only the overhang: x -20 with width
// 800 keeps 780, and y -50 with height 300 keeps 250. One that reaches the right or bottom edge is
// cut to end a unit short of it, and one wholly inside comes back unchanged.
TEST(QvExporter, ClipsTheWindowToTheScreen)
{
    const QSizeF screen(1440, 900);
    struct Case {
        QRectF window, kept;
    } cases[] = {
        {{-20, 100, 800, 600}, {1, 100, 780, 600}},
        {{840, 100, 600, 600}, {840, 100, 599, 600}}, // ends at the right edge: W - 1
        {{100, -50, 400, 300}, {100, 1, 400, 250}},
        {{100, 500, 400, 400}, {100, 500, 400, 399}},
        {{10, 10, 300, 200}, {10, 10, 300, 200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QvExporter::clipWindowRect(c.window, screen), c.kept);
        const QRectF kept = QvExporter::clipWindowRect(c.window, screen);
        // QRectF::right() is x plus width, so the strict comparison holds for the window at the
        // right edge: 840 + 599 = 1439, below 1440.
        EXPECT_LT(kept.right(), screen.width());
    }
}

// A window of coloured bands and text, different at every step.
class StepWindow : public QWidget {
public:
    // Read only while painting, so a new value reaches the screen at the next repaint.
    int step = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(240, 240, 240));
        // Bands lie 50 degrees of hue apart and each step turns them all by 40, so band 0 goes
        // from hue 0 to 40 to 80. The modulo keeps the hue in the range fromHsv accepts. Integer
        // division leaves a grey column here and there: at width 320 a band is 53 wide, and
        // columns 159 and 319 stay background.
        for (int i = 0; i < 6; ++i)
            painter.fillRect(i * width() / 6, 0, width() / 6, height() / 2,
                             QColor::fromHsv((i * 50 + step * 40) % 360, 220, 230));
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, height() / 2, width(), height() / 2), Qt::AlignCenter,
                         QStringLiteral("第 %1 步").arg(step));
    }
};

TEST(QvExporter, TicksBecomeOneLoopingGifAndTheFolderGoes)
{
    QTemporaryDir out;
    StepWindow window;
    window.setGeometry(20, 20, 320, 200);
    window.show();
    QvExporter exporter;
    std::vector<QImage> captured;
    for (int step = 0; step < 3; ++step) {
        // The order matters: the step is set, the window repainted, the reference grabbed, and
        // only then does the exporter capture. Both pictures therefore show the same step, which
        // the comparison with the decoded GIF relies on.
        window.step = step;
        window.repaint();
        captured.push_back(window.grab().toImage().convertToFormat(QImage::Format_RGB32));
        ASSERT_TRUE(exporter.captureWindow(&window));
    }
    // The list holds file paths, one for each successful capture in the order taken, and the names
    // count from zero, so the third ends in "_2.png".
    ASSERT_EQ(exporter.getArrImages().size(), 3);
    EXPECT_TRUE(QDir(QvExporter::exportFolder()).exists());
    EXPECT_TRUE(exporter.getArrImages()[2].endsWith("_2.png"));
    EXPECT_TRUE(QFileInfo(exporter.getArrImages()[0]).path().endsWith(
        "/rivela_export_" + QDate::currentDate().toString("yyyyMMdd")));

    const QString gifPath = out.filePath("case_20240101.gif");
    // Stopping does two things: it writes the collected frames as one GIF, and it removes the
    // day's folder with the single pictures in it.
    ASSERT_TRUE(exporter.stopExportAtPath(gifPath));
    EXPECT_FALSE(QDir(QvExporter::exportFolder()).exists());
    const gifcheck::Decoded gif = gifcheck::Read(gifPath);
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.frames.size(), 3u);
    // In a GIF a loop count of 0 means repeating without end.
    EXPECT_EQ(gif.loopCount, 0);
    // GIF delays are counted in hundredths of a second, so 70 shows each step for 0.7 seconds.
    EXPECT_EQ(gif.delaysCs, (std::vector<int>{70, 70, 70}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gif.frames[i].size(), captured[i].size());
        // The palette may shift colours a little, hence a bound of 4 and not equality. Against the
        // step before, the error must exceed 20, so a frame written twice or out of order fails
        // one of the two checks.
        EXPECT_LT(gifcheck::MeanError(gif.frames[i], captured[i]), 4.0) << i;
        if (i > 0) { // each its own capture
            EXPECT_GT(gifcheck::MeanError(gif.frames[i], captured[i - 1]), 20.0) << i;
        }
    }
    // Masking with the single bit leaves the other permissions open; what is required is that
    // other accounts can read the finished file.
    EXPECT_EQ(QFile(gifPath).permissions() & QFile::ReadOther, QFile::ReadOther);

    // A new exporter starts without frames of the same day.
    QvExporter again;
    // This exporter is never stopped, so its frame is still on disk when the next one is built.
    // The folder is found through a static function and shared by all exporters, so constructing
    // one discards the frames of another that is still collecting.
    ASSERT_TRUE(again.captureWindow(&window));
    QvExporter fresh;
    EXPECT_FALSE(QDir(QvExporter::exportFolder()).exists());
}

// A menu standing open over the window (a child marked left out) is not in the frames;
// it stands open on the window as before. An unmarked child is in them.
TEST(QvExporter, AMenuLeftOpenIsNotInTheFrames)
{
    StepWindow window;
    window.setGeometry(20, 20, 320, 200);
    // Declared after their parent, the children are destroyed before it and take themselves off
    // its list. In the other order the window would try to delete objects that live on the stack.
    QWidget menu(&window), label(&window);
    for (QWidget* child : {&menu, &label}) {
        // A plain child widget does not paint its palette's window colour unless this is set. The
        // magenta has channels of 255, while the bands are painted with a value of 230, so it
        // cannot come from the window's own painting.
        child->setAutoFillBackground(true);
        QPalette palette = child->palette();
        palette.setColor(QPalette::Window, QColor(255, 0, 255));
        child->setPalette(palette);
    }
    menu.setGeometry(10, 10, 100, 80);
    label.setGeometry(200, 120, 60, 40);
    // The mark is a dynamic property on the child, set before the capture; the label goes without
    // it and serves as the counter-example.
    menu.setProperty(QvExporter::kLeftOut, true);
    window.show();
    QvExporter exporter;
    ASSERT_TRUE(exporter.captureWindow(&window));
    ASSERT_EQ(exporter.getArrImages().size(), 1);
    const QImage frame(exporter.getArrImages()[0]);
    // Checked before any pixel is read: only when frame and window are the same size do widget
    // coordinates serve as pixel coordinates.
    ASSERT_EQ(frame.size(), window.size());
    // Both points are the middle of a child: 10 + 50 and 10 + 40 for the menu, 200 + 30 and 120 +
    // 20 for the label.
    EXPECT_NE(frame.pixelColor(60, 50), QColor(255, 0, 255)) << "the menu was in the frame";
    EXPECT_EQ(frame.pixelColor(230, 140), QColor(255, 0, 255)) << "the window's own child was not";
    // However the capture leaves the menu out, it must be visible again, at its old place and
    // size, once the call returns.
    EXPECT_TRUE(menu.isVisible()) << "the menu stays open";
    EXPECT_EQ(menu.geometry(), QRect(10, 10, 100, 80));
    // No GIF is wanted here, so the frames are removed directly instead of by stopping the export.
    EXPECT_TRUE(exporter.removeImages());
}

TEST(QvExporter, FailuresAnswerNoAndLeaveThePathAlone)
{
    QTemporaryDir out;
    StepWindow window;
    window.resize(120, 80);
    window.show();

    // No frame at all: NO, and no file.
    QvExporter none;
    EXPECT_FALSE(none.stopExportAtPath(out.filePath("none.gif")));
    EXPECT_FALSE(QFile::exists(out.filePath("none.gif")));

    // An unwritable path: NO, and the frames are gone all the same.
    QvExporter unwritable;
    ASSERT_TRUE(unwritable.captureWindow(&window));
    // The parent folders do not exist and are not created for the caller. As the frames go even on
    // this failure, a second try at another path needs new captures.
    EXPECT_FALSE(unwritable.stopExportAtPath(out.filePath("missing/folder/x.gif")));
    EXPECT_FALSE(QDir(QvExporter::exportFolder()).exists());

    // A frame that cannot be read: NO, and an earlier file at the path is kept whole.
    const QString kept = out.filePath("kept.gif");
    {
        QFile file(kept);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier export");
    }
    QvExporter broken;
    // Two frames, so that a readable one comes before the damaged one and the failure falls in the
    // middle of the export.
    ASSERT_TRUE(broken.captureWindow(&window));
    ASSERT_TRUE(broken.captureWindow(&window));
    {
        QFile frame(broken.getArrImages()[1]);
        // Truncating replaces the whole picture with seven bytes that no image reader accepts,
        // while the path in the list stays valid.
        ASSERT_TRUE(frame.open(QIODevice::WriteOnly | QIODevice::Truncate));
        frame.write("garbage");
    }
    EXPECT_FALSE(broken.stopExportAtPath(kept));
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("earlier export"));
    // The one file is kept.gif. Hidden files are listed too, so a leftover whose name starts with
    // a dot would be counted as well.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left

    // An exporter whose export has failed can still be called; a null window is answered with
    // false.
    EXPECT_FALSE(none.captureWindow(nullptr));
    // The wanted rectangle starts at 20,20, outside a picture of 10 by 10, so nothing overlaps and
    // the answer is empty.
    EXPECT_TRUE(QvExporter::drawImage(QImage(10, 10, QImage::Format_RGB32), QRectF(20, 20, 5, 5)).isEmpty());
}

TEST(GifAnimation, FramesOfOtherSizesAndEmptyLists)
{
    QTemporaryDir out;
    // One frame smaller than the first on both sides, and one wider but lower, so both fitting and
    // cutting are met.
    QImage big(60, 40, QImage::Format_RGB32), small(30, 20, QImage::Format_RGB32), wide(90, 10, QImage::Format_RGB32);
    big.fill(Qt::red);
    small.fill(Qt::blue);
    wide.fill(Qt::green);
    const std::vector<QImage> frames{big, small, wide};
    const QString path = out.filePath("sizes.gif");
    // This overload asks for each frame by index through the callback, so the caller states the
    // number of frames separately.
    ASSERT_TRUE(gif::WriteAnimatedGif(path, 3, [&](qsizetype i) { return frames[i]; }, 10));
    const gifcheck::Decoded gif = gifcheck::Read(path);
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.frames.size(), 3u);
    EXPECT_EQ(gif.frames[0].size(), QSize(60, 40)); // the first frame sets the screen
    // Pixel 5,5 lies inside the 30 by 20 area the small frame covers; what surrounds it is not
    // checked.
    EXPECT_EQ(gif.frames[1].pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_EQ(gif.frames[2].pixelColor(50, 5), QColor(Qt::green)); // cut to the screen
    EXPECT_EQ(gif.delaysCs, (std::vector<int>{10, 10, 10}));
    // The overload that takes paths answers false for an empty list, since there is no first frame
    // to set the screen.
    EXPECT_FALSE(gif::WriteAnimatedGif(out.filePath("empty.gif"), QStringList{}, 70));
}

// giflib's own quantiser, the one the export used before.
QImage GiflibReduced(const QImage& source)
{
    // One format for reading: the alpha channel is dropped and each pixel gives plain red, green
    // and blue.
    const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width(), h = rgb.height();
    // Separate colour planes, as giflib wants them, row after row: pixel x, y sits at y * w + x.
    // The cast makes the product size_t instead of int.
    std::vector<GifByteType> r(size_t(w) * h), g(r.size()), b(r.size()), indices(r.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = rgb.pixel(x, y);
            r[size_t(y) * w + x] = GifByteType(qRed(p));
            g[size_t(y) * w + x] = GifByteType(qGreen(p));
            b[size_t(y) * w + x] = GifByteType(qBlue(p));
        }
    GifColorType palette[256]{};
    // Goes in as the number of colours allowed and is overwritten with the number used.
    int size = 256;
    if (GifQuantizeBuffer(w, h, &size, r.data(), g.data(), b.data(), indices.data(), palette) != GIF_OK)
        return {};
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const GifColorType& c = palette[indices[size_t(y) * w + x]];
            out.setPixel(x, y, qRgb(c.Red, c.Green, c.Blue));
        }
    return out;
}

// Peak signal-to-noise ratio in decibels over the three colour channels; higher is closer. The
// loops follow the source's size, so the reduced picture must be at least as large.
double Psnr(const QImage& source, const QImage& reduced)
{
    const QImage a = source.convertToFormat(QImage::Format_RGB32);
    const QImage b = reduced.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int dr = qRed(p) - qRed(q), dg = qGreen(p) - qGreen(q), db = qBlue(p) - qBlue(q);
            sum += dr * dr + dg * dg + db * db;
        }
    const double mse = sum / (3.0 * a.width() * a.height());
    // Equal pictures would divide by zero, so they get a fixed 99. Otherwise a mean squared error
    // of 6.5025 gives 65025 / 6.5025 = 10000, which is 40 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Smooth shading is what the export carries and what a coarse palette bands; a frame
// with few colours keeps them exactly; the file holds what QuantisedFrame gives.
TEST(GifAnimation, ColoursStayFaithful)
{
    // The divisors are the largest coordinates, so red runs from 40 to 240, green from 60 to 240
    // and blue from 90 to 210 (x + y ends at 518). That makes far more colours than a palette
    // holds.
    QImage shaded(320, 200, QImage::Format_RGB32);
    for (int y = 0; y < shaded.height(); ++y)
        for (int x = 0; x < shaded.width(); ++x)
            shaded.setPixel(x, y, qRgb(40 + x * 200 / 319, 60 + y * 180 / 199, 90 + (x + y) * 120 / 518));
    QImage flat(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Cells are 4 by 4 pixels: x 5, y 9 gives 2 * 16 + 1 = 33 and the colour 33, 222, 197.
            // Red alone tells the cells apart, so the palette is filled exactly and one merged
            // entry would show.
            const int cell = (y / 4) * 16 + x / 4; // 256 cells, each its own colour
            flat.setPixel(x, y, qRgba(cell, 255 - cell, (cell * 37) & 255, 200));
        }

    const QImage reduced = gif::QuantisedFrame(shaded);
    ASSERT_EQ(reduced.format(), QImage::Format_Indexed8);
    ASSERT_LE(reduced.colorCount(), 256);
    // About 38.7 dB; giflib's quantiser, used before, gives about 30.4 dB.
    const double psnr = Psnr(shaded, reduced);
    EXPECT_GT(psnr, 37.0);
    EXPECT_GT(psnr, Psnr(shaded, GiflibReduced(shaded)) + 5.0);

    const QImage exact = gif::QuantisedFrame(flat);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(exact.pixel(x, y), flat.pixel(x, y) | 0xFF000000u) << x << "," << y; // alpha dropped

    QTemporaryDir out;
    const QString path = out.filePath("faithful.gif");
    // The shaded frame goes first because it sets the screen at 320 by 200; the flat one then
    // covers only the 64 by 64 corner, which is why just that corner is compared.
    const std::vector<QImage> frames{shaded, flat};
    ASSERT_TRUE(gif::WriteAnimatedGif(path, 2, [&](qsizetype i) { return frames[i]; }, 10));
    const gifcheck::Decoded gif = gifcheck::Read(path);
    ASSERT_TRUE(gif.ok);
    ASSERT_EQ(gif.frames.size(), 2u);
    EXPECT_EQ(gif.frames[0].convertToFormat(QImage::Format_RGB32), reduced.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(gif.frames[1].copy(0, 0, 64, 64).convertToFormat(QImage::Format_RGB32),
              flat.convertToFormat(QImage::Format_RGB32));

    EXPECT_TRUE(gif::QuantisedFrame(QImage()).isNull());
}

// The export's GIF is whole and shown as Qt shows it, every code of it: giflib starts its
// table again each time it fills, and noise of 256 colours packs worst, about a code a
// pixel; a flat frame packs into few codes.
TEST(GifAnimation, TheExportIsShownAsQtShowsIt)
{
    QImage noise(320, 240, QImage::Format_RGB32), flat(320, 240, QImage::Format_RGB32);
    quint32 seed = 1;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            // A fixed seed and unsigned wrap-around give the same noise on every run. The first
            // value is 0x41C67EA6, so the first pixel is 65, 198, 126; the lowest byte, the least
            // random one, is left out.
            seed = seed * 1103515245u + 12345u;
            noise.setPixel(x, y, qRgb(int(seed >> 24), int(seed >> 16) & 255, int(seed >> 8) & 255));
        }
    flat.fill(qRgb(30, 120, 200));
    QTemporaryDir out;
    for (const QImage* frame : {&noise, &flat}) {
        const QString path = out.filePath(frame == &noise ? "noise.gif" : "flat.gif");
        ASSERT_TRUE(gif::WriteAnimatedGif(path, 1, [&](qsizetype) { return *frame; }, 10));
        // Qt's own reader supplies the expected picture, and it must succeed first, or two null
        // pictures could compare equal.
        const QImage qt(path);
        ASSERT_FALSE(qt.isNull());
        EXPECT_TRUE(platform::ReadWholePicture(path) == qt) << path.toStdString();
        EXPECT_TRUE(platform::ReadFullPicture(path) == qt) << path.toStdString();
    }
}

TEST(NSSavePanelEx, OneGifTypeAndTheNameFieldScripted)
{
    QTemporaryDir out;
    EXPECT_EQ(NSSavePanelEx::FileTypeOfTitle("Rivela(*.gif)"), QString("gif"));
    int completed = 0;
    NSSavePanelEx panel;
    ASSERT_NE(panel.panel(), nullptr);
    EXPECT_TRUE(panel.panel()->isVisible()); // opens at once, without a modal loop
    EXPECT_EQ(panel.arrFileExt(), QStringList{"Rivela(*.gif)"});
    EXPECT_EQ(panel.panel()->nameFilters(), QStringList{"Rivela(*.gif)"});
    EXPECT_EQ(panel.allowedFileType(), QString("gif"));
    EXPECT_EQ(panel.panel()->labelText(QFileDialog::FileType).toStdString(), "保存类型：");
    // Setting the handler after the panel has opened is early enough, because it runs on
    // acceptance and not on opening.
    panel.setPanelCompletionHandler([&] { ++completed; });
    EXPECT_TRUE(panel.GetPath().isEmpty());

    panel.panel()->setDirectory(out.path());
    // The name goes in without an extension and the field shows it so; ".gif" first appears in the
    // path after accepting.
    panel.SetNameField("C1024_20240101");
    // This is the object name inside Qt's own file dialog; a native system dialog would have no
    // such child.
    auto* name = panel.panel()->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QString("C1024_20240101"));
    // accept() is protected in QFileDialog, so it is called by name. Within one thread that call
    // is direct, and the handler has run by the next line.
    QMetaObject::invokeMethod(panel.panel(), "accept"); // the doctor presses Save
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(panel.GetPath(), out.filePath("C1024_20240101.gif"));

    // Cancelled: nothing runs.
    NSSavePanelEx cancelled;
    // It shares the counter with the first panel, so a count still at 1 shows that rejecting did
    // not run the handler.
    cancelled.setPanelCompletionHandler([&] { ++completed; });
    cancelled.panel()->reject();
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(cancelled.GetPath().isEmpty());
}

// The step export's panel on a small screen (the program's small-screen runs): it
// stands inside the screen, every control whole on it, and a name typed and Save answer.
TEST(NSSavePanelExSmallScreen, StandsOnTheScreenAndSaves)
{
    RIVELA_SMALL_SCREEN_OR_SKIP(screen);
    QTemporaryDir out;
    int completed = 0;
    NSSavePanelEx panel;
    panel.setPanelCompletionHandler([&] { ++completed; });
    QFileDialog& shown = *panel.panel();
    shown.setDirectory(out.path());
    ASSERT_TRUE(smallscreen::Shown(shown));
    EXPECT_TRUE(smallscreen::FrameInside(shown, *screen));
    // The count guards against an empty success: a walk that found no controls would report them
    // all on the screen.
    int controls = 0;
    EXPECT_TRUE(smallscreen::EveryControlOnScreen(shown, *screen, &controls));
    EXPECT_GE(controls, 8);
    smallscreen::Shot(*screen, QStringLiteral("step-export-panel"));
    auto* name = shown.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = shown.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    // All three pointers are tested before the clicks below dereference them.
    ASSERT_TRUE(name && buttons && buttons->button(QDialogButtonBox::Save));
    smallscreen::ClickAt(*name);
    // Typing then replaces whatever the field holds instead of adding to it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("C1024_20240101"));
    smallscreen::ClickAt(*buttons->button(QDialogButtonBox::Save));
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(panel.GetPath(), out.filePath("C1024_20240101.gif"));
}

} // namespace
