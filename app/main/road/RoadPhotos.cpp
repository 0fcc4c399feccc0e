// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main/road/RoadPhotos.h"

#include "app/caselist/RVCaseListWebController.h"
#include "app/images/ImageEditorWindowController.h"
#include "app/images/RVUploadCaseImageWindowController.h"
#include "app/service/RVHttpTransfer.h"
#include "app/shell/widgets/QvToolbarView.h"
#include "app/shell/widgets/RVProgressIndicator.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWebEnginePage>

#include <algorithm>
#include <memory>

namespace road {
namespace {

// The page's recorded calls of one function, asked one question at a time.
class PageCalls {
public:
    // The name is set between single quotes in a script, so it must not contain one.
    explicit PageCalls(QString name) : m_name(std::move(name)) {}
    // The calls' argument lists as the page last answered.
    QJsonArray poll()
    {
        RVCaseListWebController* list = CaseList();
        // The page answers later, so this call returns what the previous answer held, an empty
        // list at first. While a question is out no other is sent; callers simply poll again.
        if (list && list->page() && !m_state->asking) {
            m_state->asking = true;
            list->page()->runJavaScript(
                QStringLiteral("JSON.stringify(window.rivelaCalls.filter(function (c) { return c.name === '%1'; })"
                               ".map(function (c) { return c.args; }))")
                    .arg(m_name),
                [state = m_state](const QVariant& answer) {
                    // The callback owns a share of the state, so an answer that comes after the
                    // PageCalls object is gone still has somewhere to go.
                    state->asking = false;
                    // An answer that is not a JSON array becomes an empty list, which callers read
                    // as no calls yet.
                    state->calls = QJsonDocument::fromJson(answer.toString().toUtf8()).array();
                });
        }
        return m_state->calls;
    }

private:
    struct State {
        bool asking = false;
        QJsonArray calls;
    };
    QString m_name;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// All the parts must be found in one and the same line. Parts spread over two requests do not
// count, so a match proves they were sent together.
bool HasLine(const QStringList& log, const QStringList& parts)
{
    return std::any_of(log.cbegin(), log.cend(), [&parts](const QString& line) {
        return std::all_of(parts.cbegin(), parts.cend(), [&line](const QString& p) { return line.contains(p); });
    });
}

// The demo case's generated smile photo, fetched from the service into a folder of the road's own.
QString GeneratedPhoto(RoadContext& context)
{
    // The process id keeps two runs at the same time from sharing a file. A file already there is
    // used without asking the service.
    const QString path = QDir::temp().filePath(QStringLiteral("rivela-road-photo-%1.jpg").arg(QCoreApplication::applicationPid()));
    if (QFile::exists(path))
        return path;
    RVHttpRequest request;
    request.url = QUrl(context.service->domain() + QStringLiteral("/images/1005-smile.jpg"));
    request.timeout = std::chrono::milliseconds(10000);
    const RVHttpResponse response = RVPerformHttp(request);
    QFile file(path);
    // An empty path stands for a failed request, a file that cannot be opened or a short write;
    // PhotoUpload then never counts as reached. The file is closed on return, before anybody reads
    // it.
    if (!response.ok() || !file.open(QIODevice::WriteOnly) || file.write(response.body) != response.body.size())
        return {};
    return path;
}

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, {});
    QApplication::sendEvent(widget, &event);
}

} // namespace

// The walk has three steps in a fixed order: the slot clicked, the photo chosen in the panel, the
// upload seen in the service's log. walk remembers the step between calls, and context is held by
// reference, so it must outlive the stage.
Stage PhotoUpload(RoadContext& context)
{
    struct Walk {
        QString photo;
        bool clicked = false;
        bool chosen = false;
    };
    auto walk = std::make_shared<Walk>();
    Stage stage;
    stage.name = QStringLiteral("PhotoUpload");
    stage.act = [&context, walk] {
        // The photo is fetched before the window is asked for, so that it is at hand when the
        // panel opens.
        walk->photo = GeneratedPhoto(context);
        ShowCaseListTab();
        if (RVCaseListWebController* list = CaseList())
            list->page()->runJavaScript(QStringLiteral("document.getElementById('promptPictures').click()"));
    };
    stage.reached = [&context, walk]() -> QWidget* {
        auto* window = VisibleTopLevel<RVUploadCaseImageWindowController>();
        RVUploadCaseImageViewController* view = window ? window->contentViewController() : nullptr;
        if (!view || !view->fileListApplied() || view->picturesInFlight() > 0 || walk->photo.isEmpty())
            return nullptr;
        if (!walk->clicked) {
            // The 1004 slot shows the service's picture; the doctor clicks it. The panel
            // runs a loop of its own, so the click goes out after this poll.
            RVUploadCaseImageItem* slot = view->item(0, 2);
            // The slot must show a picture from the service, neither empty nor local. That is what
            // lets a local address prove, further down, that the chosen photo has taken its place.
            if (!slot || slot->model().fileType != 1004 || slot->model().fileUrl.isLocalFile() ||
                slot->model().fileUrl.isEmpty())
                return nullptr;
            // Set before the click is queued, so that a poll made from within the panel's loop
            // goes on to the next step and does not click again.
            walk->clicked = true;
            // The slot is the timer's context too: if it is destroyed first, the click is dropped.
            QTimer::singleShot(0, slot, [slot] {
                const QPoint at(slot->width() / 2, slot->height() / 2);
                SendMouse(slot, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
                SendMouse(slot, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
            });
            return nullptr;
        }
        if (!walk->chosen) {
            auto* panel = VisibleTopLevel<QFileDialog>();
            if (!panel)
                return nullptr;
            // A shown panel whose name field has the focus keeps its text on selectFile,
            // and accepts nothing: the field lets go first, and the click waits until the
            // panel holds the photo.
            if (QWidget* focus = panel->focusWidget())
                focus->clearFocus();
            panel->selectFile(walk->photo);
            // If the panel does not list the photo yet, the next call selects it once more.
            if (!panel->selectedFiles().contains(walk->photo))
                return nullptr;
            // Queued, so the panel closes after this call has returned and not underneath it.
            QMetaObject::invokeMethod(panel, "accept", Qt::QueuedConnection);
            walk->chosen = true;
            return nullptr;
        }
        // The slot shows a local file as soon as the photo is taken over; the indicator's count
        // back at 0 and the line in the log show that the sending is done as well.
        const bool uploaded = view->item(0, 2)->model().fileUrl.isLocalFile() && view->indicator()->displayCount() == 0;
        return uploaded && HasLine(context.service->Log(), {QStringLiteral("PHOTO ")}) ? window : nullptr;
    };
    stage.verify = [&context]() -> QString {
        const QStringList log = context.service->Log();
        if (!HasLine(log, {QStringLiteral("loadCasePictures.htm?medicalCaseId=7004")}))
            return QStringLiteral("the case's photo list was not asked for");
        // Both files, the case, the type and the sort number must be in the same upload line, or a
        // photo sent for another slot could pass.
        if (!HasLine(log, {QStringLiteral("PHOTO oneFile=frontalRepose.jpg"), QStringLiteral("twoFile=frontalRepose-small.jpg"),
                           QStringLiteral("\"bizId\":7004"), QStringLiteral("\"bizType\":1004"),
                           QStringLiteral("\"sortNum\":1")}))
            return QStringLiteral("the photo did not go to the service as the 1004 slot's: ") + log.filter("PHOTO").join(" | ");
        return {};
    };
    stage.check.minColours = 32;
    stage.timeoutMs = 30000;
    return stage;
}

Stage PictureEdited(RoadContext&)
{
    struct Walk {
        PageCalls shown{QStringLiteral("picturesShown")};
        bool editAsked = false;
        bool edited = false;
        QSize before;
    };
    auto walk = std::make_shared<Walk>();
    Stage stage;
    stage.name = QStringLiteral("PictureEdited");
    // This stage starts from the window PhotoUpload leaves open; only when it is closed can the
    // walk go on in the page.
    stage.act = [] {
        // The doctor closes the photo window.
        if (auto* window = VisibleTopLevel<RVUploadCaseImageWindowController>())
            window->close();
    };
    stage.reached = [walk]() -> QWidget* {
        if (!walk->editAsked) {
            const QJsonArray calls = walk->shown.poll();
            // The last recorded call counts, and its first argument must be the text 7004: a
            // number would turn into an empty string here and not match.
            if (calls.isEmpty() || calls.last().toArray().at(0).toString() != QStringLiteral("7004"))
                return nullptr;
            walk->editAsked = true;
            if (RVCaseListWebController* list = CaseList())
                list->page()->runJavaScript(QStringLiteral("document.getElementById('editCasePic').click()"));
            return nullptr;
        }
        auto* editor = VisibleTopLevel<ImageEditorWindowController>();
        if (!editor || editor->contentView()->getContentImage().isNull())
            return nullptr;
        if (!walk->edited) {
            walk->edited = true;
            // The size is taken before the turn. A picture of 1200x800 must then measure 800x1200
            // in verify.
            walk->before = editor->contentView()->getContentImage().size();
            editor->toolbarView()->buttonArray().at(0)->click();
            ImageEditorContentView* canvas = editor->contentView();
            // Read after the button's click, so the drag is laid out on the picture as it now
            // stands.
            const QRectF r = canvas->imageRect();
            // The drag covers 70% of the width and 70% of the height. On a rectangle of 400x600 at
            // the origin it runs from (60, 60) to (340, 480), which is 280x420; the crop keeps the
            // picture's proportions, and PictureSaved relies on it being taller than wide.
            const QPoint from = (r.topLeft() + QPointF(r.width() * 0.15, r.height() * 0.1)).toPoint();
            const QPoint to = (r.topLeft() + QPointF(r.width() * 0.85, r.height() * 0.8)).toPoint();
            SendMouse(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
            SendMouse(canvas, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
            SendMouse(canvas, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
            return nullptr;
        }
        return editor;
    };
    stage.verify = [walk]() -> QString {
        auto* editor = VisibleTopLevel<ImageEditorWindowController>();
        // Only a quarter turn swaps the sides. The test runs before the crop is applied, which
        // would change the size again.
        if (!editor || editor->contentView()->getContentImage().size() != walk->before.transposed())
            return QStringLiteral("the picture was not turned");
        if (editor->contentView()->cropRect().isEmpty())
            return QStringLiteral("no crop rectangle");
        // Pressed last, as the crop rectangle had to be checked first; the next stage takes the
        // size of the picture that results.
        editor->toolbarView()->buttonArray().at(4)->click();
        return {};
    };
    stage.check.minColours = 32;
    stage.timeoutMs = 30000;
    return stage;
}

Stage PictureSaved(RoadContext&)
{
    struct Walk {
        PageCalls edited{QStringLiteral("EditPicCallBack")};
        QSize cropped;
        PageDrawn drawn{QStringLiteral("window.rivelaCalls.some(function (c) { return c.name === 'EditPicCallBack'; })")};
    };
    auto walk = std::make_shared<Walk>();
    Stage stage;
    stage.name = QStringLiteral("PictureSaved");
    stage.act = [walk] {
        if (auto* editor = VisibleTopLevel<ImageEditorWindowController>()) {
            // The size must be noted while the editor is still there. Without an editor it stays
            // empty, and verify fails on that.
            walk->cropped = editor->contentView()->getContentImage().size();
            // OK ends the editor's run only after this stage's start has returned.
            QTimer::singleShot(0, editor, [editor] { editor->okButton()->click(); });
        }
    };
    stage.reached = [walk]() -> QWidget* {
        const QJsonArray calls = walk->edited.poll();
        // Both are needed: the page has been called back and the editor is gone from the screen.
        if (calls.isEmpty() || VisibleTopLevel<ImageEditorWindowController>())
            return nullptr;
        // Chromium draws the page's list of calls a moment after the call.
        RVCaseListWebController* list = CaseList();
        if (!list || !walk->drawn.ask(list->page()))
            return nullptr;
        return list->view()->window();
    };
    stage.verify = [walk]() -> QString {
        // The list that reached found filled is returned at once, so last() has an element to
        // give; the question sent along with it is answered later.
        const QJsonArray calls = walk->edited.poll();
        const QJsonObject answer = calls.last().toArray().at(0).toObject();
        const QString path = answer.value("filePath").toString();
        const QImage saved(path);
        // The file is read back from the path the page was given, so its size shows that the
        // cropped picture was written there. A file that cannot be read gives a null image, whose
        // size does not match.
        if (walk->cropped.isEmpty() || saved.size() != walk->cropped)
            return QStringLiteral("the page did not get the edited picture: %1 %2x%3")
                .arg(path)
                .arg(saved.width())
                .arg(saved.height());
        // The turned and cropped picture is upright: taller than the landscape original.
        if (saved.height() <= saved.width())
            return QStringLiteral("the saved picture is not turned");
        return {};
    };
    stage.timeoutMs = 30000;
    return stage;
}

} // namespace road
