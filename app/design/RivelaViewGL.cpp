// SPDX-License-Identifier: GPL-3.0-or-later
// The 3-D view's GL side: its context's format, the renderer's set-up for the open
// case and its release, the drawing, and running calls in the view's context.
#include "app/design/RivelaView.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMViewHandle.h"
#include "app/platform/Folders.h"
#include "app/shell/panes/QvPane.h"
#include "core/design/QvOBBTreeMgr.h"
#include "core/mesh/QvParameterizeMgr.h"
#include "core/model/QvModel.h"
#include "core/render/QvGL.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvOpenGLSelect.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvVBOHandle.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvCacheStuff.h"
#include "core/scheme/QvSchemeMgr.h"

#include <QOpenGLContext>

QSurfaceFormat RivelaView::viewFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setOption(QSurfaceFormat::DeprecatedFunctions);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    return format;
}

void RivelaView::ClearOpenGL()
{
    QvViewManager::Instance()->ToOneCompView();
    QvCacheStuff::Instance().Clear();
    QvRenderStatus::Instance()->GetAuxRender()->Clear();
    QvViewManager::Instance()->Clear();
    QvVBOHandleMgr::Instance()->Clear();
    QvOBBTreeMgr::Instance()->Clear();
    // Keyed by mesh address like the others: a later model may reuse the addresses.
    QvParameterizeMgr::Instance()->RemoveAll();
    QvRenderStatus::Instance()->GetRender()->SetModel(nullptr);
    QvRenderStatus::Instance()->GetRender()->ReleaseTextures();
    QvRenderStatus::Instance()->GetSelector()->SetModel(nullptr);
    QvCacheStuff::Instance().m_pModel = nullptr;
}

void RivelaView::initWithContext()
{
    QvModel* model = getModel();
    if (!model)
        return;
    initRender(model);
    initActiveQvView(model);
    initCacheStuff(model);
    m_bRenderReady = true;
    updateSize();
}

void RivelaView::applyMeshLook(QvRenderStatus& status)
{
    status.m_bSmoothNormals = true;
    status.m_bAltToothMaterial = true;
}

void RivelaView::initRender(QvModel* model)
{
    QvRenderStatus* status = QvRenderStatus::Instance();
    applyMeshLook(*status);
    status->m_bBackgroundImage = true;
    status->m_bWindowYUp = true;
    status->m_backingScale = static_cast<float>(devicePixelRatioF());
    QvOpenGLRender* render = status->GetRender();
    render->SetBackgroundPath(platform::PathForResource(QStringLiteral("Rivela_bkg"), QStringLiteral("png")).toStdString());
    render->SetModel(model);
    render->InitRender();
    status->GetSelector()->SetModel(model);
}

void RivelaView::initActiveQvView(QvModel* model)
{
    QvViewManager* views = QvViewManager::Instance();
    views->InitActiveView();
    const double diagonal = model->m_bbox.GetDiagonal();
    if (QvView* active = views->GetActiveView(); active && diagonal > 0.0)
        active->GetTransform().m_scale = 2.25 / diagonal;
    RVDMDrawStatus::shared().clearScheme();
    RVDMDrawStatus::shared().setScheme(QvGetSchemeMgr(*model)->GetCurScheme(), views->GetActiveViewId());
}

void RivelaView::initCacheStuff(QvModel* model)
{
    QvCacheStuff& cache = QvCacheStuff::Instance();
    cache.m_pModel = model;
    const QString font = platform::PathForResource(QStringLiteral("font"), QStringLiteral("ttf"));
    cache.m_fontPath = font.isEmpty() ? std::string(kQvLabelFontPath) : font.toStdString();
}

// ---- Drawing

void RivelaView::initializeGL()
{
    if (m_bPendingInit) {
        m_bPendingInit = false;
        initWithContext();
        if (m_bRenderReady) {
            // reloadData found no views to show its step and overlays in: they are
            // built now, in the context current here, at the step the bar has reached.
            QvViewManager* views = QvViewManager::Instance();
            switchStep(m_nCurrentStep, RVDMDrawStatus::shared().schemeWithViewId(views->GetActiveViewId()),
                       views->GetActiveView());
            showTickedOverlays(m_nCurrentStep);
            // The view was made just now: turn it the way the window asked before it could.
            showView(RVDMViewHandle::viewOrient());
        }
    }
}

void RivelaView::resizeGL(int, int) { updateSize(); }

void RivelaView::paintGL()
{
    QvModel* model = getModel();
    if (!model || !m_bRenderReady) {
        // Never leave an old frame standing after the model went.
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        return;
    }
    // The views were laid out anew (bracket positioning opened or closed, one view or two):
    // the bar follows, and the views under its rows make room for it again, after this
    // frame rather than inside it.
    if (m_subToolBarWidget && (subToolBarSpan() != m_subToolBarSpan || viewports() != m_laidViewports))
        QMetaObject::invokeMethod(this, &RivelaView::reposSubToolBar, Qt::QueuedConnection);
    // What the views show changed (the view bar turned them, a jaw or a root shown or
    // hidden, another step or case): they frame the teeth as they show them now, in this
    // very frame.
    if (teethShownKey() != m_laidTeethKey)
        relayViews();
    QvRenderStatus* status = QvRenderStatus::Instance();
    if (QvOpenGLRender* render = status->GetRender())
        render->DrawScene();
    status->GetAuxRender()->Draw();
    if (QvPane* pane = GetActivePane())
        pane->Draw();
}

void RivelaView::WithContext(const std::function<void()>& call)
{
    QOpenGLContext* own = m_bRenderReady && context() && context()->isValid() ? context() : nullptr;
    QOpenGLContext* before = QOpenGLContext::currentContext();
    // Inside an outer use the context stays: releasing it here would leave the rest of
    // the outer command building its textures with no context at all.
    if (!own || before == own) {
        call();
        return;
    }
    QSurface* surface = before ? before->surface() : nullptr;
    makeCurrent();
    call();
    if (before && surface)
        before->makeCurrent(surface);
    else
        doneCurrent();
}

