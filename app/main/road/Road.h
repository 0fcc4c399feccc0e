// SPDX-License-Identifier: GPL-3.0-or-later
// A road through the running application: stages run one after another from the
// event loop (never blocking it, so modal runs can end), each doing what a person
// would do and then waiting until the window it expects is on the screen. Each
// reached stage writes a screenshot that is judged loosely by its pixel statistics.
#pragma once

#include <QApplication>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QMessageBox;
class QOpenGLWidget;
class QTimer;
class QWidget;

namespace road {

class Heartbeat;

// Loose facts about a picture: how much of it is not the most common colour, and
// how many colours it holds.
struct PixelStats {
    double inkFraction = 0; // pixels clearly away from the dominant colour
    int colours = 0;        // distinct colours (capped at 4096)
};
PixelStats Measure(const QImage& image, const QRect& region = {});

// What a stage's picture must show at least. The road takes the picture again until it
// does (a page or a 3-D view draws a moment after its window), within the stage's limit.
struct ScreenCheck {
    double minInk = 0.01;
    int minColours = 8;
    // The part of the window that must show it too (the page, the view), when set.
    std::function<QWidget*()> part;
    // What the picture must show besides: empty when it does, else what it lacks.
    std::function<QString(const QImage& picture)> shows;
};

struct Stage {
    QString name; // also the screenshot's file name
    // What the person does once the stage starts (may be empty).
    std::function<void()> act;
    // The window to photograph once the stage is reached, null while it is not.
    std::function<QWidget*()> reached;
    int timeoutMs = 20000;
    ScreenCheck check;
    // Further checks of the reached state; an empty answer passes, else says why not.
    std::function<QString()> verify;
};

class Road : public QObject {
    Q_OBJECT
public:
    explicit Road(QString screensFolder);

    void add(Stage stage);
    // Starts the first stage once the event loop runs.
    void start();

    bool finished() const { return m_finished; }
    bool passed() const { return m_finished && m_failure.isEmpty(); }
    QString failure() const { return m_failure; }
    // The sum of the stages' limits at the scale 1 (ms).
    qint64 limitsMs() const;
    // Names of the stages reached, in order.
    const QStringList& reachedStages() const { return m_reached; }
    // Called once when the last stage was reached or one failed.
    std::function<void(bool passed)> onDone;

    // Writes screens/NAME.png; answers the picture (null when the widget has none).
    QImage screenshot(QWidget& widget, const QString& name) const;
    void screenshot(const QImage& image, const QString& name) const;
    // The longest time the GUI thread stalled since the current stage began (ms).
    qint64 longestStallMs() const;

private:
    void begin();
    void poll();
    void finish(const QString& failure);

    QString m_folder;
    std::vector<Stage> m_stages;
    std::size_t m_index = 0;
    qint64 m_started = 0;
    QTimer* m_timer;
    Heartbeat* m_heartbeat;
    qint64 m_stageStallMs = -1; // taken once the stage was reached
    qint64 m_reachedAt = -1;    // ms from the stage's start, once reached
    bool m_finished = false;
    QString m_failure;
    QStringList m_reached;
};

// Keeps where the road is in the file (one line, replaced at each stage, at its end too),
// for a job that bounds the road from outside and says where it stood when it cut it.
void KeepStageIn(const QString& path);

// Where the road is, for the report of a run cut at its bound (from any thread): the
// stage that runs and for how long, and how many were reached before it.
std::string WhereTheRoadIs();

// What a person does, through the real widgets.
template <class T> T* VisibleTopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = dynamic_cast<T*>(w); t && w->isVisible())
            return t;
    return nullptr;
}
// The widget as the screen shows it (as it draws itself without a display server).
QImage Grab(QWidget& widget);
// How many frames the GL widget has put on the screen so far (counted from the first
// call): a stage that waits for a view to draw what it was handed waits for one more.
int FramesShown(QOpenGLWidget* view);
// Replaces the field's text by typing it, as a person selecting all and typing does.
void TypeInto(QWidget* field, const QString& text);
void ClickCentre(QWidget* widget);
// The visible message box (alert or sheet) showing the text, or any when text is empty.
QMessageBox* VisibleMessage(const QString& text = {});
// Clicks the box's button with the text.
bool ClickMessageButton(QMessageBox& box, const QString& button);

} // namespace road
