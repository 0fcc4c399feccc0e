// SPDX-License-Identifier: GPL-3.0-or-later
// The 3-D view in a real GL context (Xvfb, Mesa): the demo case drawn, the view
// emptied, the mouse routed to the pane or the hub.
#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMMouseActionManager.h"
#include "app/design/RVDMOprationManager.h"
#include "app/design/RVDMViewHandle.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/design/RivelaView.h"
#include "app/design/bars/RVDMSubToolBar.h"
#include "app/design/bars/RivelaAbovePane.h"
#include "app/design/tests/DesignTestSupport.h"
#include "app/design/tests/FakeBars.h"
#include "app/platform/Folders.h"
#include "app/shell/panes/QvPane.h"
#include "core/base/QvEntity.h"
#include "core/design/QvAttachment.h"
#include "core/design/QvBracket.h"
#include "core/design/QvBracketGeo.h"
#include "core/design/QvBracketPlacement.h"
#include "core/geometry/QvIdentity4.h"
#include "core/model/QvModel.h"
#include "core/model/QvRoot.h"
#include "core/model/QvTooth.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvOpenGLSelect.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxPoint.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxNotation.h"
#include "core/render/aux/QvAuxTexture.h"
#include "core/render/aux/QvCacheStuff.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvTreatStep.h"
#include "testing/DemoCase.h"
#include "testing/QtScreens.h"
#include "testing/SchemeStepView.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QScopeGuard>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Qt's own entry for mouse events from the window system: presses pass through its
// double-click detection as a real mouse's do.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
QT_END_NAMESPACE

namespace {

using namespace designtest;
using qvtest::UndrawnAttachments;

class RecordingPane : public QvPane {
public:
    RecordingPane() { m_id = 6; }
    QStringList calls;
    void LButtonDownCallback(const QvGDIPoint& p) override { Add("down", p); }
    void OnLButtonDblClkCallback(const QvGDIPoint& p) override { Add("dblclk", p); }
    void LButtonUpCallback(const QvGDIPoint& p) override { Add("up", p); }
    void DragingCallback(const QvGDIPoint& p) override { Add("drag", p); }
    void MouseMoveCallback(const QvGDIPoint& p) override { Add("move", p); }
    void rightMouseDownCallback(const QvGDIPoint& p) override { Add("rdown", p); }
    void rightMouseUpCallback(const QvGDIPoint& p) override { Add("rup", p); }
    void HighLightObjectCallback(const QvPicked& picked) override
    {
        calls << (picked.m_pVertex ? QStringLiteral("vertex")
                  : picked.m_pEdge ? QStringLiteral("edge")
                                   : QStringLiteral("object"));
    }

private:
    void Add(const char* what, const QvGDIPoint& p) { calls << QStringLiteral("%1 %2,%3").arg(what).arg(p.x).arg(p.y); }
};

// A section pane that keeps one object in the renderer until it is cleared, and
// notes whether the renderer still held it then.
class ObjectSectionPane : public SectionPane {
public:
    ObjectSectionPane() { m_id = 4; }
    void AddObject()
    {
        m_object = new QvAuxPoint;
        QvRenderStatus::Instance()->GetAuxRender()->AddObject(m_object);
    }
    void Clear() override
    {
        if (m_object) {
            QvAuxRender* aux = QvRenderStatus::Instance()->GetAuxRender();
            heldWhenCleared = aux->GetObjects().count(m_object) != 0;
            if (heldWhenCleared)
                aux->RemoveObject(m_object, true);
            m_object = nullptr;
        }
        ++clears;
        hide();
        setParent(nullptr);
    }
    bool heldWhenCleared = false;
    int clears = 0;

private:
    QvAuxObject* m_object = nullptr;
};

class SectionHost : public RivelaViewHost {
public:
    explicit SectionHost(QvPane& section) : m_section(section) {}
    void setActivePane(int id) override { m_active = id == 4 ? &m_section : nullptr; }
    QvPane* getActivePane() override { return m_active; }
    RVDesignToolBarPort* viewAbovePane() override { return nullptr; }
    RVStepBarPort* viewBelowPane() override { return nullptr; }

private:
    QvPane& m_section;
    QvPane* m_active = nullptr;
};

bool WaitExposed(QWidget& window)
{
    return WaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
}

bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

class RivelaViewGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        RVModelManager::shared().ResetForTests();
        const auto info = Case(kRVModelStepAnimation, 7004, "demo.OS");
        ASSERT_EQ(OpenOnWorker(info->openURL, nullptr, info), 0u);
        view = std::make_unique<RivelaView>();
        view->resize(640, 480);
        view->setActivePaneSource([this] { return paneOn ? &pane : nullptr; });
        view->show();
        ASSERT_TRUE(WaitExposed(*view));
        view->reloadData();
    }
    void TearDown() override
    {
        if (view)
            view->Clear();
        view.reset();
        RVDMOprationManager::shared().ResetForTests();
        RVDMMouseActionManager::shared().ResetForTests();
        RVDMDrawStatus::shared().ResetForTests();
        RVModelManager::shared().ResetForTests();
    }
    void Send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &e);
    }
    QvView* Active() const { return QvViewManager::Instance()->GetActiveView(); }
    // The view at 1000 x 700 on the case's step, bar's boxes the hub's.
    void AtStep(int step)
    {
        view->resize(1000, 700);
        QCoreApplication::processEvents();
        RVDMOprationManager::shared().setToolBar(bar);
        model = view->getModel();
        scheme = RVModelManager::shared().currentDocument()->currentScheme();
        ASSERT_TRUE(model && scheme);
        view->WithContext([&] { RVDMOprationManager::shared().switchStep(step, nullptr, nullptr); });
    }

    std::unique_ptr<RivelaView> view;
    RecordingPane pane;
    bool paneOn = false;
    // The boxes AtStep gives the hub, ticked as a test ticks them, and the case it finds.
    const std::shared_ptr<designtest::TickedBoxes> bar = std::make_shared<designtest::TickedBoxes>();
    QvModel* model = nullptr;
    QvScheme* scheme = nullptr;
};

TEST_F(RivelaViewGL, DrawsTheDemoArchAndNothingAfterClear)
{
    const QImage frame = view->grabFramebuffer();
    screens::Save(*view, QStringLiteral("rivela-view-demo"));
    ASSERT_FALSE(frame.isNull());
    const QRgb corner = frame.pixel(2, 2);
    EXPECT_TRUE(Near(corner, frame.pixel(frame.width() - 3, 2), 40));
    // The arch lies around the centre: many pixels there differ from the background.
    int tooth = 0;
    for (int y = frame.height() / 3; y < 2 * frame.height() / 3; y += 4)
        for (int x = frame.width() / 3; x < 2 * frame.width() / 3; x += 4)
            tooth += Near(frame.pixel(x, y), corner, 40) ? 0 : 1;
    EXPECT_GT(tooth, 50);

    view->Clear();
    EXPECT_EQ(QvViewManager::Instance()->GetViewCount(), 0u);
    const QImage empty = view->grabFramebuffer();
    EXPECT_EQ(screens::InkPixels(empty), 0);
    EXPECT_EQ(empty.pixel(empty.width() / 2, empty.height() / 2), qRgb(0, 0, 0));
}

TEST_F(RivelaViewGL, ReloadingAfterClearShowsTheTeethAgain)
{
    view->Clear();
    view->reloadData();
    const QImage frame = view->grabFramebuffer();
    EXPECT_GT(screens::InkPixels(frame, QRect(frame.width() / 3, frame.height() / 3, frame.width() / 3,
                                              frame.height() / 3)),
              100);
    EXPECT_EQ(view->currentStep(), 0);
    EXPECT_EQ(view->GetCurSplite(), 1);
}

// Views made one after another (the design window closed and a case opened again), each
// in a context of its own: each draws the background picture, and with the picture gone
// the gradient, never a texture name the view before it made (drawn as a white quad).
TEST_F(RivelaViewGL, AViewMadeAfterAnotherDrawsItsOwnBackground)
{
    const QString picture = platform::ResourceFolder() + QStringLiteral("/Rivela_bkg.png");
    ASSERT_TRUE(QFile::link(QStringLiteral(RIVELA_RESOURCES_DIR "/Rivela_bkg.png"), picture));
    const auto unlink = qScopeGuard([&] { QFile::remove(picture); });
    const auto MadeAgain = [&] {
        view->Clear();
        view.reset();
        view = std::make_unique<RivelaView>();
        view->resize(640, 480);
        view->show();
        EXPECT_TRUE(WaitExposed(*view));
        view->reloadData();
        return view->grabFramebuffer();
    };
    const QRgb white = qRgb(255, 255, 255);
    const QImage first = MadeAgain();
    const QRgb shown = first.pixel(2, 2);
    EXPECT_NE(shown, white);
    const QImage second = MadeAgain();
    EXPECT_TRUE(Near(second.pixel(2, 2), shown, 8)) << std::hex << second.pixel(2, 2) << " against " << shown;

    QFile::remove(picture);
    const QImage third = MadeAgain();
    const QRgb top = third.pixel(third.width() / 2, 1);
    EXPECT_TRUE(Near(top, qRgb(kQvGradientTop[0], kQvGradientTop[1], kQvGradientTop[2]), 12)) << std::hex << top;
}

TEST_F(RivelaViewGL, ReloadingClearsTheSectionPaneBeforeTheRenderer)
{
    ObjectSectionPane section;
    SectionHost host(section);
    view->setHost(&host);
    view->toolBarShowSection(true);
    ASSERT_EQ(view->sectionPane(), &section);
    EXPECT_EQ(section.parentWidget(), view.get());
    section.AddObject();
    // The model view reloads with the panes kept: the pane lets go of its objects first.
    view->reloadData();
    EXPECT_EQ(section.clears, 1);
    EXPECT_TRUE(section.heldWhenCleared);
    EXPECT_EQ(section.parentWidget(), nullptr);
    view->Clear();
    view->setHost(nullptr);
}

TEST_F(RivelaViewGL, PointsInDevicePixelsWithYUp)
{
    const double expected = qEnvironmentVariableIsSet("RIVELA_EXPECT_SCALE")
                                ? qEnvironmentVariable("RIVELA_EXPECT_SCALE").toDouble()
                                : 1.0;
    EXPECT_DOUBLE_EQ(view->devicePixelRatioF(), expected);
    const QvGDIPoint p = view->convertToTruePos(QPointF(10.6, 20.0));
    EXPECT_EQ(p.x, static_cast<int>(std::trunc(10.6 * expected)));
    EXPECT_EQ(p.y, static_cast<int>(std::trunc((view->height() - 20.0) * expected)));
}

TEST_F(RivelaViewGL, MouseTableRoutesToPaneAndHub)
{
    paneOn = true;
    QvRenderStatus* status = QvRenderStatus::Instance();
    const QvGDIPoint before{7, 9};

    // Right press and release never store the last point.
    status->m_lastMousePoint = before;
    Send(QEvent::MouseButtonPress, {100, 100}, Qt::RightButton, Qt::RightButton);
    Send(QEvent::MouseButtonRelease, {100, 100}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(status->m_lastMousePoint.x, before.x);
    EXPECT_EQ(status->m_lastMousePoint.y, before.y);

    // A double click reaches the pane as one, not as a press.
    pane.calls.clear();
    Send(QEvent::MouseButtonDblClick, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(pane.calls, QStringList{QStringLiteral("dblclk 100,%1").arg(view->height() - 100)});

    // A move stores the point; a drag from there rotates the model (the pane sees no drag).
    pane.calls.clear();
    const QvMatrix rotation = Active()->GetTransform().m_rotation;
    Send(QEvent::MouseMove, {300, 240}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(status->m_lastMousePoint.x, 300);
    Send(QEvent::MouseButtonPress, {300, 240}, Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseMove, {340, 250}, Qt::NoButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, {340, 250}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(status->m_lastMousePoint.x, 340);
    EXPECT_FALSE(pane.calls.join(' ').contains("drag"));
    EXPECT_TRUE(pane.calls.join(' ').contains("down") && pane.calls.join(' ').contains("up"));
    bool turned = false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            turned = turned || std::abs(Active()->GetTransform().m_rotation[r][c] - rotation[r][c]) > 1e-6;
    EXPECT_TRUE(turned);

    // Wheel up is a negative delta: the model gets smaller by 5 %.
    const double zoom = Active()->GetTransform().m_scale;
    QWheelEvent wheel({320, 240}, view->mapToGlobal(QPointF(320, 240)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    EXPECT_NEAR(Active()->GetTransform().m_scale, zoom * 0.95, zoom * 1e-9);
}

// Clicks as the window system delivers them: a press after the first of a quick run at
// one place is a double click, the third of a triple click too.
TEST_F(RivelaViewGL, EveryClickAfterTheFirstOfARunIsADoubleClick)
{
    paneOn = true;
    QWindow* window = view->windowHandle();
    ASSERT_NE(window, nullptr);
    struct Click {
        int after; // ms after the previous click
        QPoint at;
    };
    struct Row {
        const char* name;
        std::vector<Click> clicks;
        QStringList expected;
    };
    const QPoint here(200, 150), there(400, 300);
    const Row rows[] = {
        {"a triple click", {{0, here}, {120, here}, {120, here}}, {"down", "up", "dblclk", "up", "dblclk", "up"}},
        {"a double click", {{0, here}, {120, here}}, {"down", "up", "dblclk", "up"}},
        {"two slow clicks", {{0, here}, {2000, here}}, {"down", "up", "down", "up"}},
        {"two quick clicks apart", {{0, here}, {120, there}}, {"down", "up", "down", "up"}},
        {"a double click, then a slow click", {{0, here}, {120, here}, {2000, here}},
         {"down", "up", "dblclk", "up", "down", "up"}},
    };
    int clock = 100000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pane.calls.clear();
        clock += 10000;
        for (const Click& click : row.clicks) {
            clock += click.after;
            const QPointF global = window->mapToGlobal(QPointF(click.at));
            qt_handleMouseEvent(window, QPointF(click.at), global, Qt::LeftButton, Qt::LeftButton,
                                QEvent::MouseButtonPress, Qt::NoModifier, clock);
            qt_handleMouseEvent(window, QPointF(click.at), global, Qt::NoButton, Qt::LeftButton,
                                QEvent::MouseButtonRelease, Qt::NoModifier, clock + 10);
            QApplication::processEvents();
        }
        QStringList seen;
        for (const QString& call : pane.calls)
            if (!call.startsWith(QLatin1String("move")))
                seen << call.section(' ', 0, 0);
        EXPECT_EQ(seen.join(' '), row.expected.join(' '));
    }

    // Events a program makes carry no time: a scripted press right after a scripted
    // double click is a press of its own, as a driver of the view means it.
    pane.calls.clear();
    const auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
        Send(type, QPointF(here), button, buttons);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    QStringList seen;
    for (const QString& call : pane.calls)
        if (!call.startsWith(QLatin1String("move")))
            seen << call.section(' ', 0, 0);
    EXPECT_EQ(seen.join(' '), QStringLiteral("down up dblclk up down up"));
}

// The highlight picks only in the vertex and edge modes and hands what it hit to the pane.
TEST_F(RivelaViewGL, HighlightingPicksInTheVertexAndEdgeModes)
{
    paneOn = true;
    QvRenderStatus* status = QvRenderStatus::Instance();
    const QImage frame = view->grabFramebuffer();
    const QRgb background = frame.pixel(2, 2);
    // A pixel of the arch near the middle.
    QPoint tooth(-1, -1);
    for (int d = 0; d < frame.width() / 2 && tooth.x() < 0; d += 2)
        for (const QPoint& q : {QPoint(frame.width() / 2 + d, frame.height() / 2),
                                QPoint(frame.width() / 2 - d, frame.height() / 2)})
            if (tooth.x() < 0 && !Near(frame.pixel(q), background, 40))
                tooth = q;
    ASSERT_GE(tooth.x(), 0) << "no tooth drawn across the middle";
    const QvGDIPoint onTooth = view->convertToTruePos(QPointF(tooth));
    const QvGDIPoint onBackground = view->convertToTruePos(QPointF(2, 2));

    struct Row {
        const char* name;
        std::uint32_t mask;
        QvGDIPoint at;
        QStringList expected;
    };
    const Row rows[] = {
        {"the usual mask: no pick", kQvDefaultPickMask, onTooth, {}},
        {"vertex mode", 0x08, onTooth, {"vertex"}},
        {"edge mode", 0x10, onTooth, {"edge"}},
        {"both: vertex", 0x18, onTooth, {"vertex"}},
        {"vertex mode over the background: nothing hit", 0x08, onBackground, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        pane.calls.clear();
        status->m_pickMask = row.mask;
        view->HighLightObject(row.at);
        EXPECT_EQ(pane.calls.join(' '), row.expected.join(' '));
    }
    // Without a pane the pick still runs and nothing else happens.
    paneOn = false;
    status->m_pickMask = 0x08;
    view->HighLightObject(onTooth);
    status->m_pickMask = kQvDefaultPickMask;
}

TEST_F(RivelaViewGL, WithoutAPaneTheMouseStillNavigates)
{
    const double zoom = Active()->GetTransform().m_scale;
    QWheelEvent wheel({320, 240}, view->mapToGlobal(QPointF(320, 240)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.get(), &wheel);
    EXPECT_NEAR(Active()->GetTransform().m_scale, zoom * 1.05, zoom * 1e-9);
    Send(QEvent::MouseButtonDblClick, {10, 10}, Qt::LeftButton, Qt::LeftButton);
}

// The amounts' texture names, or what stands in for each amount without one: a name of
// 0 is what a texture made with no GL context current gets, drawn as a blank quad.
std::string AmountTextures(const QvView& view)
{
    const QvCacheStuff* cache = QvRenderStatus::Instance()->GetAuxRender()->GetViewCache(view.GetID());
    if (cache->m_iprMarks.empty())
        return "no amounts";
    std::string out;
    for (const QvIprMark& mark : cache->m_iprMarks) {
        const QvAuxText3D* amount = mark.m_pLabel->mTexture1 ? mark.m_pLabel->mTexture1 : mark.m_pLabel->mTexture0;
        out += std::to_string(mark.m_fdi) + ":" + (amount ? std::to_string(amount->m_textureId) : "none") + " ";
    }
    return out;
}

// The amounts are textures made as the marks are set: a case opened, or opened again,
// with the IPR box ticked shows them with their figures, never as blank quads, whatever
// context was current before (a reload releases its own); so does a scheme read again.
// (This bare case draws its gums in the amounts' own colour, so the picture is for people
// to look at; the revision's test reads the figures' ink.)
TEST_F(RivelaViewGL, TheIprAmountsHaveTheirFiguresWhenTheCaseOpensAndItsSchemeIsReadAgain)
{
    const auto bar = std::make_shared<designtest::IprTicked>();
    RVDMOprationManager::shared().setToolBar(bar);
    view->Clear();
    const std::vector<std::pair<const char*, std::function<void()>>> roads = {
        {"opened", [&] { view->reloadData(); }},
        {"opened again", [&] { view->reloadData(); }},
        {"its scheme read again", [&] { view->reloadScheme(); }},
    };
    for (const auto& [name, road] : roads) {
        SCOPED_TRACE(name);
        view->doneCurrent();
        road();
        screens::Save(*view, QStringLiteral("rivela-view-ipr-%1").arg(QString(name).replace(' ', '-')));
        const std::string textures = AmountTextures(*Active());
        EXPECT_EQ(textures.find(":0 "), std::string::npos) << textures;
        EXPECT_EQ(textures.find("none"), std::string::npos) << textures;
        EXPECT_NE(textures, "no amounts");
    }
}

// What each display box shows in the view, as the view holds it now.
struct ShownByBoxes {
    const RivelaView& view;
    QvModel* Model() const { return view.getModel(); }
    bool Amounts() const { return AmountTextures(*QvViewManager::Instance()->GetActiveView()) != "no amounts"; }
    bool Numbers() const { return !QvCacheStuff::Instance().m_fdiLabels.empty(); }
    bool Grid() const { return QvCacheStuff::Instance().m_pGrid != nullptr; }
    bool JawBone() const
    {
        const QvModel* model = Model();
        return model && !model->m_jawBones.empty() &&
               std::all_of(model->m_jawBones.begin(), model->m_jawBones.end(),
                           [](const QvEntity* bone) { return (bone->m_state & kQvStateShown) != 0; });
    }
    bool Roots() const
    {
        const QvModel* model = Model();
        return model && std::any_of(model->m_teeth.begin(), model->m_teeth.end(), [](QvEntity* entity) {
                   const auto* tooth = dynamic_cast<const QvTooth*>(entity);
                   return tooth && tooth->IsRootShown();
               });
    }
    bool Attachments() const
    {
        const QvModel* model = Model();
        return model && std::any_of(model->m_attachments.begin(), model->m_attachments.end(),
                                    [](const QvEntity* a) { return (a->m_state & kQvStateShown) != 0; });
    }
};

// The demo's attachments start at step 1: from step 0 on, a view built again (which
// starts at step 0) has them to show or not.
void AttachmentsFromStepZero()
{
    QvScheme* scheme = RVModelManager::shared().currentDocument()->currentScheme();
    ASSERT_NE(scheme, nullptr);
    std::vector<QvAttachment*> attachments;
    scheme->GetAllAttachments(attachments);
    ASSERT_FALSE(attachments.empty()) << "the demo case carries attachments";
    for (QvAttachment* attachment : attachments)
        attachment->m_nFirstStep = 0;
}

// The demo's teeth grow their roots from their crowns and have no real root to show:
// one tooth is given one (its crown's shape will do).
void ARealRoot()
{
    QvModel* model = RVModelManager::shared().currentDocument()->getModel();
    QvTooth* tooth = model ? model->FindTooth(11) : nullptr;
    ASSERT_NE(tooth, nullptr);
    auto* root = new QvRoot;
    root->CopyMeshData(*tooth);
    tooth->SetRoot(root);
}

// A view built again (a case opened again, its scheme read again) shows what the bars'
// boxes show as they stand, not what the boxes are made with: an unticked IPR or
// attachment box leaves the amounts or the attachments off, and the tooth numbers, grid,
// roots and jaw bone the doctor left ticked are there again.
TEST_F(RivelaViewGL, AViewBuiltAgainShowsWhatTheBoxesShowAsTheyStand)
{
    AttachmentsFromStepZero();
    ARealRoot();
    const auto bar = std::make_shared<designtest::TickedBoxes>();
    const auto viewBar = std::make_shared<designtest::TickedViewBoxes>();
    RVDMOprationManager::shared().setToolBar(bar);
    RVDMOprationManager::shared().setSubToolBar(viewBar);
    const ShownByBoxes on{*view};
    struct Row {
        const char* box;
        bool* ticked;
        std::function<bool()> shown;
    };
    const std::vector<Row> rows = {
        {"IPR", &bar->ipr, [&] { return on.Amounts(); }},
        {"tooth numbers", &bar->fdi, [&] { return on.Numbers(); }},
        {"grid", &bar->grid, [&] { return on.Grid(); }},
        {"attachments", &bar->attachments, [&] { return on.Attachments(); }},
        {"roots", &viewBar->root, [&] { return on.Roots(); }},
        {"jaw bone", &viewBar->jawBone, [&] { return on.JawBone(); }},
    };
    const std::vector<std::pair<const char*, std::function<void()>>> roads = {
        {"opened again", [&] { view->reloadData(); }},
        {"its scheme read again", [&] { view->reloadScheme(); }},
    };
    for (const Row& row : rows)
        for (const bool ticked : {false, true})
            for (const auto& [name, road] : roads) {
                SCOPED_TRACE(testing::Message() << row.box << (ticked ? " ticked, " : " unticked, ") << name);
                *row.ticked = ticked;
                road();
                EXPECT_EQ(row.shown(), ticked);
                *row.ticked = false;
            }
}

// The same through the bars the design window is built with: each box is clicked as
// the doctor clicks it, the bar answers the hub that it is ticked, and a view built
// again shows what the box asks for; clicked again, the bar answers unticked and the
// view built again leaves it off.
TEST_F(RivelaViewGL, AViewBuiltAgainShowsWhatTheRealBarsBoxesShow)
{
    AttachmentsFromStepZero();
    ARealRoot();
    RivelaAbovePane above; // each becomes the hub's bar as it is made
    RVDMSubToolBar viewBar;
    RVDMOprationManager& hub = RVDMOprationManager::shared();
    ASSERT_EQ(hub.toolBar(), above.model());
    const std::shared_ptr<RVDMToolBarState> toolBar = hub.toolBar();
    const ShownByBoxes on{*view};
    struct Row {
        const char* box;
        QWidget* button;
        std::function<bool()> answer; // the bar's, as the hub asks it
        std::function<bool()> shown;
    };
    const std::vector<Row> rows = {
        {"IPR", above.showIPRBtn, [&] { return toolBar->isIPRChecked(); }, [&] { return on.Amounts(); }},
        {"tooth numbers", above.showFDIBtn, [&] { return toolBar->isFDIChecked(); }, [&] { return on.Numbers(); }},
        {"grid", above.showGridBtn, [&] { return toolBar->isGridChecked(); }, [&] { return on.Grid(); }},
        {"attachments", above.showAttBtn, [&] { return hub.showAttachment(); }, [&] { return on.Attachments(); }},
        {"roots", viewBar.showRootBtn, [&] { return hub.subToolBar()->rootState(); }, [&] { return on.Roots(); }},
        {"jaw bone", viewBar.showJawBoneBtn, [&] { return hub.subToolBar()->jawBoneState(); },
         [&] { return on.JawBone(); }},
    };
    const std::vector<std::pair<const char*, std::function<void()>>> roads = {
        {"opened again", [&] { view->reloadData(); }},
        {"its scheme read again", [&] { view->reloadScheme(); }},
    };
    // A left click in the middle of the button, as the doctor's mouse gives it.
    const auto click = [](QWidget* button) {
        const QPointF at = QRectF(button->rect()).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, button->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(button, &e);
        }
    };
    // The boxes as the design window starts: attachments shown, the others not.
    if (!hub.showAttachment())
        click(above.showAttBtn);
    for (const Row& row : rows) {
        const bool first = row.answer();
        for (const bool ticked : {!first, first}) {
            // A click reaches the view while a context shares with it, as in the window.
            view->WithContext([&] { click(row.button); });
            SCOPED_TRACE(testing::Message() << row.box << (ticked ? " ticked" : " unticked"));
            EXPECT_EQ(row.answer(), ticked) << "the bar's answer";
            for (const auto& [name, road] : roads) {
                SCOPED_TRACE(name);
                road();
                EXPECT_EQ(row.shown(), ticked);
            }
        }
    }
}

// The pixels of a region that a label changes: where the frame drawn with it differs
// from the frame drawn without it.
int LabelInk(const QImage& with, const QImage& without, const QRect& region)
{
    int ink = 0;
    const QRect r = region & with.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ink += Near(with.pixel(x, y), without.pixel(x, y), 30) ? 0 : 1;
    return ink;
}

// The window rectangle (in the frame's pixels, y down) of a quad in the model's space.
QRect QuadRect(const QvView& view, const QvPoint (&corners)[4], const QvMatrix& placement, int frameHeight)
{
    QRect rect;
    for (const QvPoint& corner : corners) {
        const QvPoint w = QvRenderStatus::Instance()->GetRender()->ProjectToWindow(&view, placement * corner);
        rect |= QRect(int(w[0]), frameHeight - int(w[1]), 1, 1);
    }
    return rect;
}

// Where a tooth carries an attachment, its number and the IPR amount beside it are drawn
// over the attachment: each label shows as much of itself on a step with attachments as
// with the attachments left off.
TEST_F(RivelaViewGL, TheToothNumbersAndAmountsAreDrawnOverTheAttachments)
{
    // The demo's 13 and 23 carry attachments from step 1, and 12|13 an IPR amount.
    const int step = 1;
    ASSERT_NO_FATAL_FAILURE(AtStep(step));
    ASSERT_EQ(view->currentStep(), step);
    // From the front, as the view bar's 正面 shows it: 13 and 23 face the doctor.
    RVDMViewHandle::viewShowModelOrient(nullptr, kQvOrientFront);
    QvView* active = Active();
    const QvCacheStuff* cache = QvRenderStatus::Instance()->GetAuxRender()->GetViewCache(active->GetID());

    // The view at the step as the boxes have it, each box's message sent as its bar
    // sends it.
    const auto frame = [&](bool labels, bool attachments) {
        bar->fdi = bar->ipr = labels;
        bar->attachments = attachments;
        RVDMOprationManager& hub = RVDMOprationManager::shared();
        view->WithContext([&] {
            hub.toolBarShowFDI(bar.get(), labels);
            hub.toolBarShowIPR(bar.get(), labels);
            hub.toolBarShowAtt(bar.get(), attachments);
        });
        return view->grabFramebuffer();
    };
    struct Label {
        std::string name;
        std::function<QRect(int height)> rect; // while the labels are shown
    };
    std::vector<Label> labels;
    for (const int fdi : {13, 23})
        labels.push_back({"number " + std::to_string(fdi), [&, fdi](int height) {
                              QvTooth* tooth = model->FindTooth(fdi);
                              const auto it = QvCacheStuff::Instance().m_fdiLabels.find(tooth);
                              const QvTreatStep* placed = scheme->FindStep(step, tooth);
                              if (it == QvCacheStuff::Instance().m_fdiLabels.end() || !placed)
                                  return QRect();
                              return QuadRect(*active, it->second->m_corners, *placed->GetMatrix(), height);
                          }});
    labels.push_back({"amount at 13", [&](int height) {
                          for (const QvIprMark& mark : cache->m_iprMarks)
                              if (mark.m_fdi == 13) {
                                  const QvAuxNotation& label = *mark.m_pLabel;
                                  const QvAuxText3D* amount = label.mTexture1 ? label.mTexture1 : label.mTexture0;
                                  return amount ? QuadRect(*active, amount->m_corners, QvIdentity4(), height) : QRect();
                              }
                          return QRect();
                      }});

    const QImage bare = frame(false, false);
    const QImage shown = frame(true, false);
    std::vector<QRect> bareRects;
    for (const Label& label : labels)
        bareRects.push_back(label.rect(shown.height()));
    const QImage attachmentsOnly = frame(false, true);
    const QImage both = frame(true, true);
    ASSERT_TRUE(ShownByBoxes{*view}.Attachments()) << "the step's attachments are drawn";
    screens::Save(*view, QStringLiteral("rivela-view-numbers-over-attachments"));
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(labels[i].name);
        const QRect onAttachments = labels[i].rect(both.height());
        ASSERT_FALSE(bareRects[i].isEmpty());
        ASSERT_EQ(onAttachments, bareRects[i]) << "the label stays where it was";
        const int alone = LabelInk(shown, bare, bareRects[i]);
        const int over = LabelInk(both, attachmentsOnly, onAttachments);
        EXPECT_GT(alone, 20) << "the label shows without attachments";
        EXPECT_GE(over, alone * 9 / 10) << "of " << alone << " pixels of the label, " << over
                                        << " show with the attachments";
    }
}

// A left click in the middle of a bar's button, as the doctor's mouse gives it.
void ClickButton(QWidget* button)
{
    const QPointF at = QRectF(button->rect()).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, button->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button, &e);
    }
}

// 附件 ticked, one jaw alone and then a view of both, each clicked on the view-direction
// bar: every attachment the plan gives a tooth in view at the step is drawn, whatever
// view came before (the demo's step 1 has them on 13, 23, 36 and 46).
TEST_F(RivelaViewGL, EveryAttachmentOfTheStepIsDrawnAfterOneJawWasShownAlone)
{
    view->resize(1000, 700);
    QCoreApplication::processEvents();
    RivelaAbovePane above; // each becomes the hub's bar as it is made
    RVDMSubToolBar viewBar;
    RVDMOprationManager& hub = RVDMOprationManager::shared();
    if (!hub.showAttachment())
        view->WithContext([&] { ClickButton(above.showAttBtn); });
    ASSERT_TRUE(hub.showAttachment()) << "附件 ticked";
    QvModel* model = view->getModel();
    QvScheme* scheme = RVModelManager::shared().currentDocument()->currentScheme();
    ASSERT_TRUE(model && scheme);
    const int step = 1;
    view->WithContext([&] { hub.switchStep(step, nullptr, nullptr); });
    using Teeth = std::set<int>;
    ASSERT_EQ(UndrawnAttachments(*model, *scheme, *Active(), step), Teeth{}) << "at the step, before any button";

    struct Row {
        const char* name;
        QWidget* alone; // one jaw
        std::set<int> hidden; // the other jaw's attachments, out of view with their teeth
        QWidget* both;
    };
    const Row rows[] = {
        {"下颌, 正面", viewBar.lowerJawBtn, {13, 23}, viewBar.frontSideBtn},
        {"上颌, 正面", viewBar.upJawBtn, {36, 46}, viewBar.frontSideBtn},
        {"下颌面, 右侧", viewBar.faceLowerJawBtn, {13, 23}, viewBar.rightSideBtn},
        {"上颌面, 左侧", viewBar.faceUpperJawBtn, {36, 46}, viewBar.leftSideBtn},
        {"下颌面, 舌侧", viewBar.faceLowerJawBtn, {13, 23}, viewBar.backSideBtn},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        view->WithContext([&] { ClickButton(row.alone); });
        EXPECT_EQ(UndrawnAttachments(*model, *scheme, *Active(), step), row.hidden) << "one jaw alone";
        view->WithContext([&] { ClickButton(row.both); });
        EXPECT_EQ(UndrawnAttachments(*model, *scheme, *Active(), step), Teeth{}) << "both jaws";
    }
    view->WithContext([&] { ClickButton(viewBar.frontSideBtn); });
    screens::Save(*view, QStringLiteral("rivela-view-attachments-after-one-jaw"));

    // Two views (the lower jaw in one, the upper in the other): the upper jaw's view,
    // clicked, then the lower jaw alone in it (no view shows 13 and 23 then) and the
    // front, draws every attachment of the step too.
    view->WithContext([&] { ClickButton(viewBar.viewTypeBtn); });
    ASSERT_EQ(QvViewManager::Instance()->GetViewCount(), 2u);
    QvView* upper = QvViewManager::Instance()->GetView(1);
    ASSERT_TRUE(upper && upper != Active());
    const QPointF inUpper(upper->GetOrigin().x + upper->GetWidth() / 2.0,
                          view->height() - (upper->GetOrigin().y + upper->GetHeight() / 2.0));
    Send(QEvent::MouseButtonPress, inUpper / view->devicePixelRatioF(), Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, inUpper / view->devicePixelRatioF(), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(Active(), upper) << "the click makes the upper jaw's view active";
    view->WithContext([&] { ClickButton(viewBar.lowerJawBtn); });
    EXPECT_EQ(UndrawnAttachments(*model, *scheme, *upper, step), (Teeth{13, 23})) << "two views, 下颌";
    view->WithContext([&] { ClickButton(viewBar.frontSideBtn); });
    EXPECT_EQ(UndrawnAttachments(*model, *scheme, *upper, step), Teeth{}) << "two views, 下颌, 正面";
    screens::Save(*view, QStringLiteral("rivela-view-attachments-two-views-after-one-jaw"));
    view->WithContext([&] { ClickButton(viewBar.viewTypeBtn); });
}

// With 牙位 ticked, a tooth's number is drawn over the bracket that sits on it: each
// number of the front teeth, each with its bracket as bracket positioning seats it half
// way up the crown, shows as much of itself as without the brackets.
TEST_F(RivelaViewGL, TheToothNumbersAreDrawnOverTheBrackets)
{
    const int step = 0;
    ASSERT_NO_FATAL_FAILURE(AtStep(step));
    RVDMViewHandle::viewShowModelOrient(nullptr, kQvOrientFront);
    // Near, as the doctor looks at the brackets: the numbers some tens of pixels wide.
    for (int turn = 0; turn < 16; ++turn)
        RVDMViewHandle::scaleView(nullptr, 1.0);
    QvView* active = Active();

    qvtest::DentitionOptions dentition;
    dentition.facesPerTooth = kDemoFaces;
    const std::unique_ptr<QvBracketGeoSeries> series = qvtest::MakeDemoBracketSeries(dentition);
    const int front[] = {13, 12, 11, 21, 22, 23};
    std::vector<std::unique_ptr<QvBracket>> brackets;
    for (const int fdi : front) {
        QvTooth* tooth = model->FindTooth(fdi);
        ASSERT_NE(tooth, nullptr) << fdi;
        const auto body = std::find_if(series->m_bodies.begin(), series->m_bodies.end(),
                                       [fdi](const QvBracketGeo* geo) { return geo->m_nFdi == fdi; });
        ASSERT_NE(body, series->m_bodies.end()) << fdi;
        auto bracket = std::make_unique<QvBracket>(*body);
        bracket->m_pTooth = tooth;
        const QvTreatStep* placed = scheme->FindStep(step, tooth);
        ASSERT_NE(placed, nullptr) << fdi;
        double crown = 0.0;
        ASSERT_TRUE(calCrownHeight(*tooth, crown)) << fdi;
        ASSERT_TRUE(designByCrownCenterWithBracket(*bracket, *tooth, *placed->GetMatrix(), crown, false)) << fdi;
        bracket->SetVisible(false);
        model->AddEntity(bracket.get());
        active->GetDrawInfo()->SetEntityMatrix(bracket.get(), bracket->m_matrix, false);
        brackets.push_back(std::move(bracket));
    }
    // The model does not own them: they leave it before they go.
    const auto leave = qScopeGuard([&] {
        for (const std::unique_ptr<QvBracket>& bracket : brackets) {
            QvViewManager::Instance()->ClearEntityMatrices(bracket.get());
            model->RemoveEntity(bracket->GetID(), false);
        }
    });

    const auto frame = [&](bool numbers, bool shown) {
        bar->fdi = numbers;
        for (const std::unique_ptr<QvBracket>& bracket : brackets)
            bracket->SetVisible(shown);
        view->WithContext([&] { RVDMOprationManager::shared().toolBarShowFDI(bar.get(), numbers); });
        return view->grabFramebuffer();
    };
    const QImage bare = frame(false, false);
    const QImage numbers = frame(true, false);
    std::vector<QRect> rects;
    for (const int fdi : front) {
        QvTooth* tooth = model->FindTooth(fdi);
        const auto it = QvCacheStuff::Instance().m_fdiLabels.find(tooth);
        ASSERT_NE(it, QvCacheStuff::Instance().m_fdiLabels.end()) << fdi;
        rects.push_back(QuadRect(*active, it->second->m_corners, *scheme->FindStep(step, tooth)->GetMatrix(),
                                 numbers.height()));
    }
    const QImage bracketsOnly = frame(false, true);
    const QImage both = frame(true, true);
    screens::Save(*view, QStringLiteral("rivela-view-numbers-over-brackets"));
    int covered = 0; // bracket pixels under the numbers' places: the brackets do sit there
    for (std::size_t i = 0; i < rects.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "number " << front[i]);
        ASSERT_FALSE(rects[i].isEmpty());
        covered += LabelInk(bracketsOnly, bare, rects[i]);
        const int alone = LabelInk(numbers, bare, rects[i]);
        const int over = LabelInk(both, bracketsOnly, rects[i]);
        EXPECT_GT(alone, 20) << "the number shows without brackets";
        EXPECT_GE(over, alone * 9 / 10) << "of " << alone << " pixels of the number, " << over
                                        << " show with the brackets";
    }
    EXPECT_GT(covered, 100) << "the brackets lie under the numbers";
}

// The 牙位 box, the step bar's step and every other control that builds labels build
// them in the view's context, whatever was current when they came (nothing, here): the
// tooth numbers, the IPR amounts and the contact figures come out with their figures,
// never as blank quads.
TEST_F(RivelaViewGL, TheNumbersBoxAndTheStepBarBuildTheirLabelsInTheViewsContext)
{
    RivelaAbovePane above; // the hub's bar as it is made
    RVDMOprationManager& hub = RVDMOprationManager::shared();
    const std::shared_ptr<RVDMToolBarState> toolBar = hub.toolBar();
    const auto release = [] {
        if (QOpenGLContext* current = QOpenGLContext::currentContext())
            current->doneCurrent();
    };
    // The numbers without a texture of their own (0: made with no context current).
    const auto blankNumbers = [] {
        std::string out;
        for (const auto& [tooth, label] : QvCacheStuff::Instance().m_fdiLabels)
            if (label->m_textureId <= 0)
                out += std::to_string(tooth->GetFdi()) + " ";
        return out;
    };
    RVDMViewHandle::viewShowModelOrient(nullptr, kQvOrientFront); // for the picture
    if (!toolBar->isIPRChecked())
        view->WithContext([&] { ClickButton(above.showIPRBtn); });
    ASSERT_TRUE(toolBar->isIPRChecked());

    release();
    ClickButton(above.showFDIBtn);
    ASSERT_TRUE(toolBar->isFDIChecked()) << "牙位 ticked";
    EXPECT_FALSE(QvCacheStuff::Instance().m_fdiLabels.empty());
    EXPECT_EQ(blankNumbers(), "");

    // The steps the demo's IPR amounts stand at, as the step bar moves the views.
    for (const int step : {1, 2, 1}) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        release();
        hub.switchStep(step, nullptr, nullptr);
        ASSERT_EQ(view->currentStep(), step);
        const std::string textures = AmountTextures(*Active());
        EXPECT_NE(textures, "no amounts");
        EXPECT_EQ(textures.find(":0 "), std::string::npos) << textures;
        EXPECT_EQ(textures.find("none"), std::string::npos) << textures;
        EXPECT_EQ(blankNumbers(), "");
    }
    screens::Save(*view, QStringLiteral("rivela-view-numbers-and-amounts-after-steps"));

    // Every other control that builds labels, pressed with no context current: the jaw
    // buttons and the layouts show the step again, the boxes their own marks.
    RVDMSubToolBar viewBar; // the hub's view-direction bar as it is made
    const auto contactFigures = [] {
        int count = 0, blank = 0;
        const QvCacheStuff* cache = QvRenderStatus::Instance()->GetAuxRender()->GetViewCache(
            QvViewManager::Instance()->GetActiveView()->GetID());
        for (const auto* objects : {&cache->m_adjacentObjs, &cache->m_occlusionObjs})
            for (QvAuxObject* object : *objects)
                if (const auto* label = dynamic_cast<const QvAuxNotation*>(object)) {
                    ++count;
                    const QvAuxText3D* text = label->mTexture1 ? label->mTexture1 : label->mTexture0;
                    blank += text && text->m_textureId > 0 ? 0 : 1;
                }
        return std::pair{count, blank};
    };
    struct Row {
        const char* name;
        std::vector<QWidget*> clicks;
        bool contacts; // the contact figures are the row's labels (the demo's are all gaps: no bite contacts)
    };
    const Row rows[] = {
        {"上颌", {viewBar.upJawBtn}, false},
        {"下颌", {viewBar.lowerJawBtn}, false},
        {"上颌面", {viewBar.faceUpperJawBtn}, false},
        {"下颌面", {viewBar.faceLowerJawBtn}, false},
        {"邻面去釉 off and on", {above.showIPRBtn, above.showIPRBtn}, false},
        {"分屏", {viewBar.viewTypeBtn}, false},
        {"分屏 off", {viewBar.viewTypeBtn}, false},
        {"咬合碰撞, 相邻碰撞", {above.showCollisionBtn, above.showGapBtn}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (QWidget* control : row.clicks) {
            release();
            ClickButton(control);
        }
        for (QvView* each : QvViewManager::Instance()->GetViews()) {
            const std::string textures = AmountTextures(*each);
            EXPECT_NE(textures, "no amounts") << "view " << each->GetID();
            EXPECT_EQ(textures.find(":0 "), std::string::npos) << "view " << each->GetID() << ": " << textures;
            EXPECT_EQ(textures.find("none"), std::string::npos) << "view " << each->GetID() << ": " << textures;
        }
        if (row.contacts) {
            const auto [count, blank] = contactFigures();
            EXPECT_GT(count, 0) << "the step has contacts to show";
            EXPECT_EQ(blank, 0) << "of " << count << " contact figures";
        }
    }
    screens::Save(*view, QStringLiteral("rivela-view-amounts-and-contacts-after-the-bars"));
}

} // namespace
