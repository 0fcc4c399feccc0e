// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main/road/Road.h"

#include "app/main/road/RoadHeartbeat.h"
#include "app/main/road/RoadTimeScale.h"

#include "testing/QtTyping.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QOpenGLWidget>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace road {

PixelStats Measure(const QImage& source, const QRect& region)
{
    PixelStats stats;
    if (source.isNull())
        return stats;
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const QRect r = region.isNull() ? image.rect() : region.intersected(image.rect());
    if (r.isEmpty())
        return stats;
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[line[x] | 0xff000000u];
    }
    QRgb dominant = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            dominant = it.key();
        }
    qint64 ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = line[x];
            if (std::abs(qRed(p) - qRed(dominant)) + std::abs(qGreen(p) - qGreen(dominant)) +
                    std::abs(qBlue(p) - qBlue(dominant)) >
                48)
                ++ink;
        }
    }
    stats.inkFraction = double(ink) / double(qint64(r.width()) * r.height());
    stats.colours = int(std::min<qsizetype>(counts.size(), 4096));
    return stats;
}

// A loaded machine (a parallel test run) stretches every stage alike; the limits
// only catch a road that hangs, so the test run may widen them. main() refused a scale
// it cannot read before the road began.
static double TimeScale()
{
    static const double scale = TimeScaleFromEnvironment().value_or(1.0);
    return scale;
}

namespace {

struct Where {
    std::mutex mutex;
    std::string stage;
    qint64 since = 0;
    int reached = 0;
    QString file; // where a job that bounds the road from outside reads it; empty: nowhere
};

Where& TheRoad()
{
    static Where* where = new Where; // read by the bound's watch while the program ends
    return *where;
}

// What the road may take beyond a stage's limit to tell its failure and end, and to start
// or pass from one stage to the next, at the scale 1.
constexpr qint64 kGraceMs = 60000;

// Replaced whole (written aside, then renamed), so a reader never meets half a line. The
// second line is the second of the clock by which the road will have written again: past
// it the road stopped or hangs where its own limits do not reach, and a job that bounds it
// from outside ends it there.
void WriteWhere(const Where& where, const QString& line, qint64 withinMs)
{
    if (where.file.isEmpty())
        return;
    const qint64 by = (QDateTime::currentMSecsSinceEpoch() + withinMs + qint64(kGraceMs * TimeScale()) + 999) / 1000;
    QSaveFile file(where.file);
    if (file.open(QIODevice::WriteOnly))
        (void)(file.write(line.toUtf8() + "\nby " + QByteArray::number(by) + '\n') >= 0 && file.commit());
}

void NoteStage(const QString& name, qint64 limitMs)
{
    Where& where = TheRoad();
    std::lock_guard lock(where.mutex);
    where.stage = name.toStdString();
    where.since = QDateTime::currentMSecsSinceEpoch();
    WriteWhere(where, QStringLiteral("at the stage %1, %2 reached before it").arg(name).arg(where.reached), limitMs);
}

void NoteReached()
{
    Where& where = TheRoad();
    std::lock_guard lock(where.mutex);
    ++where.reached;
    where.stage.clear();
    WriteWhere(where, QStringLiteral("between stages, %1 reached").arg(where.reached), 0);
}

void NoteEnd(const QString& failure)
{
    Where& where = TheRoad();
    std::lock_guard lock(where.mutex);
    WriteWhere(where,
               failure.isEmpty() ? QStringLiteral("ending, every stage reached (%1)").arg(where.reached)
                                 : QStringLiteral("ending, failed at ") + failure,
               0);
}

} // namespace

void KeepStageIn(const QString& path)
{
    Where& where = TheRoad();
    std::lock_guard lock(where.mutex);
    where.file = path;
    // Its start (the stand-in asked, the page engine up) is given what its end is.
    WriteWhere(where, QStringLiteral("starting, before its first stage"), qint64(kGraceMs * TimeScale()));
}

std::string WhereTheRoadIs()
{
    Where& where = TheRoad();
    std::lock_guard lock(where.mutex);
    if (where.stage.empty())
        return "between road stages, " + std::to_string(where.reached) + " reached";
    return "at the road stage " + where.stage + " for " +
           std::to_string((QDateTime::currentMSecsSinceEpoch() - where.since) / 1000) + " s, " +
           std::to_string(where.reached) + " stages reached before it";
}

Road::Road(QString screensFolder)
    : m_folder(std::move(screensFolder)), m_timer(new QTimer(this)), m_heartbeat(new Heartbeat(this))
{
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, &Road::poll);
}

void Road::add(Stage stage)
{
    m_stages.push_back(std::move(stage));
}

qint64 Road::limitsMs() const
{
    qint64 sum = 0;
    for (const Stage& stage : m_stages)
        sum += stage.timeoutMs;
    return sum;
}

void Road::start()
{
    m_heartbeat->start();
    QTimer::singleShot(0, this, &Road::begin);
}

void Road::begin()
{
    if (m_finished)
        return;
    if (m_index >= m_stages.size()) {
        finish({});
        return;
    }
    const Stage& stage = m_stages[m_index];
    std::printf("road: %s ...\n", qPrintable(stage.name));
    std::fflush(stdout);
    NoteStage(stage.name, qint64(stage.timeoutMs * TimeScale()));
    m_started = QDateTime::currentMSecsSinceEpoch();
    m_heartbeat->restart();
    m_stageStallMs = -1;
    m_reachedAt = -1;
    if (stage.act)
        stage.act();
    m_timer->start();
}

void Road::poll()
{
    const Stage& stage = m_stages[m_index];
    const qint64 limit = qint64(stage.timeoutMs * TimeScale());
    const bool late = QDateTime::currentMSecsSinceEpoch() - m_started > limit;
    QWidget* window = stage.reached ? stage.reached() : nullptr;
    if (!window) {
        if (late)
            finish(stage.name + QStringLiteral(": not reached within %1 ms").arg(limit));
        return;
    }
    if (m_reachedAt < 0) {
        // Taken before the road's own photographs add a stall of their own.
        m_stageStallMs = m_heartbeat->longestStallMs();
        m_reachedAt = QDateTime::currentMSecsSinceEpoch() - m_started;
    }
    // The picture shows what the stage reached once the window has drawn it: taken again
    // on the next turn until it does, never after a fixed wait.
    const QImage picture = Grab(*window);
    PixelStats stats = Measure(picture);
    if (QWidget* part = stage.check.part ? stage.check.part() : nullptr; part && !picture.isNull()) {
        const PixelStats inPart = Measure(picture, QRect(part->mapTo(window, QPoint(0, 0)), part->size()));
        stats.inkFraction = std::min(stats.inkFraction, inPart.inkFraction);
        stats.colours = std::min(stats.colours, inPart.colours);
    }
    const bool blank = picture.isNull() || stats.inkFraction < stage.check.minInk || stats.colours < stage.check.minColours;
    const QString lacks = !blank && stage.check.shows ? stage.check.shows(picture) : QString();
    if ((blank || !lacks.isEmpty()) && !late)
        return;
    m_timer->stop();
    screenshot(picture, stage.name);
    std::printf("road: %s reached in %lld ms, drawn in %lld ms (ink %.3f, %d colours, longest GUI stall %lld ms)\n",
                qPrintable(stage.name), m_reachedAt, QDateTime::currentMSecsSinceEpoch() - m_started,
                stats.inkFraction, stats.colours, m_stageStallMs);
    if (blank) {
        finish(stage.name + QStringLiteral(": the screenshot looks blank (ink %1, %2 colours) within %3 ms")
                                .arg(stats.inkFraction)
                                .arg(stats.colours)
                                .arg(limit));
        return;
    }
    if (!lacks.isEmpty()) {
        finish(stage.name + QStringLiteral(": ") + lacks + QStringLiteral(" within %1 ms").arg(limit));
        return;
    }
    if (stage.verify) {
        const QString why = stage.verify();
        if (!why.isEmpty()) {
            finish(stage.name + QStringLiteral(": ") + why);
            return;
        }
    }
    m_reached.append(stage.name);
    NoteReached();
    ++m_index;
    QTimer::singleShot(0, this, &Road::begin);
}

void Road::finish(const QString& failure)
{
    if (m_finished)
        return;
    m_timer->stop();
    m_finished = true;
    m_failure = failure;
    NoteEnd(failure);
    if (failure.isEmpty())
        std::printf("road: every stage reached (%lld)\n", qint64(m_reached.size()));
    else
        std::fprintf(stderr, "road: FAILED at %s\n", qPrintable(failure));
    std::fflush(stdout);
    if (onDone)
        onDone(failure.isEmpty());
}

QImage Grab(QWidget& widget)
{
    // The web view and the 3-D view draw through surfaces of their own that a widget's
    // rendering of itself leaves blank: on a display server take what it shows.
    if (QGuiApplication::platformName() == QStringLiteral("xcb") && widget.isVisible()) {
        QWidget* top = widget.window();
        const QPoint at = widget.mapTo(top, QPoint(0, 0));
        if (QScreen* screen = top->screen()) {
            const QImage image =
                screen->grabWindow(top->winId(), at.x(), at.y(), widget.width(), widget.height()).toImage();
            if (!image.isNull())
                return image;
        }
    }
    return widget.grab().toImage();
}

qint64 Road::longestStallMs() const
{
    return m_stageStallMs >= 0 ? m_stageStallMs : m_heartbeat->longestStallMs();
}

QImage Road::screenshot(QWidget& widget, const QString& name) const
{
    const QImage image = Grab(widget);
    screenshot(image, name);
    return image;
}

void Road::screenshot(const QImage& image, const QString& name) const
{
    QDir().mkpath(m_folder);
    if (!image.isNull())
        image.save(QDir(m_folder).filePath(name + QStringLiteral(".png")));
}

int FramesShown(QOpenGLWidget* view)
{
    static const char* const kCount = "roadFramesShown";
    if (!view)
        return 0;
    if (!view->property(kCount).isValid()) {
        view->setProperty(kCount, 0);
        QObject::connect(view, &QOpenGLWidget::frameSwapped, view,
                         [view] { view->setProperty(kCount, view->property(kCount).toInt() + 1); });
    }
    return view->property(kCount).toInt();
}

void TypeInto(QWidget* field, const QString& text)
{
    qttyping::TypeInto(field, text);
}

void ClickCentre(QWidget* widget)
{
    if (widget)
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

QMessageBox* VisibleMessage(const QString& text)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible() && (text.isEmpty() || box->text() == text))
            return box;
    }
    return nullptr;
}

bool ClickMessageButton(QMessageBox& box, const QString& button)
{
    for (QAbstractButton* b : box.buttons())
        if (b->text() == button) {
            ClickCentre(b);
            return true;
        }
    return false;
}

} // namespace road
