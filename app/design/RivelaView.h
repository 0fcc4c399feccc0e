// SPDX-License-Identifier: GPL-3.0-or-later
// The 3-D view in the centre of the design window: binds the process-wide renderer
// to the open case, draws the scene, the auxiliary objects and the active pane, and
// routes the mouse either to the active pane or to the mouse-action hub. Points go
// to the core in device pixels with y up. GUI thread only.
#pragma once

#include <QList>
#include <QOpenGLWidget>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/design/RVDesignBarPorts.h"
#include "app/shell/panes/QvPane.h"
#include "app/shell/widgets/IconItem.h"
#include "app/shell/widgets/SmallMenu.h"
#include "core/geometry/QvGDI.h"

class QLabel;
class QRegion;
class RVDesignToolBarPort;
class RVStepBarPort;
class RVSubToolBarPort;
class QvModel;
class QvPane;
class QvRenderStatus;
class QvScheme;
class QvView;
class RivelaDoc;

// The design window around the view: its pane host and its two bars.
class RivelaViewHost {
public:
    virtual ~RivelaViewHost() = default;
    // 0 leaves no active pane.
    virtual void setActivePane(int id) = 0;
    virtual QvPane* getActivePane() = 0;
    virtual RVDesignToolBarPort* viewAbovePane() = 0;
    virtual RVStepBarPort* viewBelowPane() = 0;
};

class RivelaView : public QOpenGLWidget, public SmallMenuDelegate, public RivelaStepPlayDelegate {
    Q_OBJECT
public:
    explicit RivelaView(QWidget* parent = nullptr);
    ~RivelaView() override;

    // The render settings of this view that change how the case's meshes are drawn
    // and held (smooth teeth, drawn from indexed buffers, in the alternative material).
    static void applyMeshLook(QvRenderStatus& status);
    // Compatibility profile with the fixed-function calls, depth 24, stencil 8.
    static QSurfaceFormat viewFormat();

    void reloadData();
    void reloadScheme();
    // Before the case model goes: every view, overlay and cache keyed by the model.
    void Clear();

    // The pane the mouse goes to first; none unless set.
    void setActivePaneSource(std::function<QvPane*()> source) { m_activePane = std::move(source); }
    QvPane* GetActivePane() const
    {
        if (m_activePane)
            return m_activePane();
        return m_host ? m_host->getActivePane() : nullptr;
    }
    void setAboveDelegate(std::weak_ptr<RivelaAboveDelegate> d) { m_above = std::move(d); }
    std::shared_ptr<RivelaAboveDelegate> aboveDelegate() const { return m_above.lock(); }
    void setHost(RivelaViewHost* host) { m_host = host; }
    // Runs the call with this view's GL context current (once the renderer is ready):
    // panes pick and read depths there, and what they rebuild makes its textures there.
    // Nested calls keep it; the outermost puts back whatever context was current.
    void WithContext(const std::function<void()>& call);
    RVDesignToolBarPort* GetAbovePane() const;
    // The step bar, which then holds this view as its step delegate.
    RVStepBarPort* GetBelowPane();
    // The view-direction bar over the view, made on first use; null without a maker.
    RVSubToolBarPort* subToolBar();
    // The revision's compare bar (made by the scheme-approval panes, when they exist).
    static void SetCompareViewMaker(std::function<QWidget*()> maker);
    QWidget* compareView() const { return m_compareView; }
    QvPane* sectionPane() const { return m_sectionPane; }

    std::shared_ptr<RivelaDoc> currentDocument() const;
    QvModel* getModel() const;

    int currentStep() const { return m_nCurrentStep; }
    void switchStep(int step, QvScheme* scheme, QvView* view);
    int GetFocusStep();
    void SetStepLocked(bool locked) { m_bStepLocked = locked; }
    bool stepLocked() const { return m_bStepLocked; }
    void SetCurSplite(signed char s) { m_nCurSplite = s; }
    signed char GetCurSplite() const { return m_nCurSplite; }

    // Upper, lower, upper over-correction, lower over-correction step counts of the
    // current scheme; false without one.
    struct TreatSteps {
        int up = 0, down = 0, upExceed = 0, downExceed = 0;
    };
    bool GetTreatStep(TreatSteps& out) const;
    // The same counts written into the step bar as decimal texts.
    void GetTreatStep();

    // The tool bars' messages (through the operation hub).
    void toolBarShowFDI(bool on);
    void toolBarShowGrid(bool on);
    void toolBarShowCollision(bool on);
    void toolBarShowGap(bool on);
    void toolBarShowIPR(bool on);
    void toolBarShowAtt(bool on);
    void toolBarShowCompare(bool on);
    void toolBarShowSection(bool on);
    void toolBarShowDistMeasure(bool on);
    void toolBarShowTargetDesign(bool on);
    void toolBarShowBracket(bool on);
    void toolBarShowMoveData(bool on);
    // Opens the rotate-mode menu, or closes it when it is open.
    void openRotateView();
    void subToolBarShowGum(bool on);
    void subToolBarShowRoot(bool on);
    void subToolBarShowJawBone(bool on);
    void subToolBarShowMultiView(bool on);

    // Scheme revision started and abandoned.
    void createNewScheme();
    void cancelCreteNewScheme();

    // The rotate-mode menu: made once while open; a choice, a press outside it and
    // Escape close it.
    SmallMenu* CreateMenuRotate();
    const QList<IconItem>& arrMenuRotate();
    void replaceItemAtIndex(qsizetype index, const IconItem& item, const QList<IconItem>& items) override;
    void RemoveMenuRotate();
    SmallMenu* menuRotate() const { return m_sMenuRotate; }

    void showOcclusion(bool show, int step);
    void showAdjacent(bool show, int step);
    void showIPR(bool show, int step);
    void showVirtualTeethStep(int step);
    void showComapre(bool show);
    void showAttachments(bool show, int step);
    void showRealRoot(bool show);
    void showJawBone(bool show);
    void showView(int orientation);
    void setViewOpRtType(int type);
    void setViewOrient(int orientation);

    // A view point (logical pixels, y down) in device pixels with y up.
    QvGDIPoint convertToTruePos(const QPointF& p) const;
    void ActiveView(const QvGDIPoint& p);
    // In the vertex or edge pick modes: what lies under the point goes to the active pane.
    void HighLightObject(const QvGDIPoint& p);
    void updateSize();
    void reposToolBtns();
    void reposSubToolBar();

    QLabel* bottomLabel() const { return m_bottomLabel; }

    // How far the teeth a view shows reach about the centre of the square it frames them
    // in, as shares of the square's side (y up): through the view's own camera, turned as
    // it is, at the zoom and centre the view bar's fit gives it (the doctor's own zoom and
    // pan stay his), every shown tooth (its root where shown) at each of its placements.
    struct TeethReach {
        double left = 0, right = 0, below = 0, above = 0;
    };

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    // The trackpad's gestures only write their console lines.
    bool event(QEvent* e) override;
    // The section's slider shown, hidden or moved: the views frame the teeth clear of it.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    class Receiver;
    void initWithContext();
    void initRender(QvModel* model);
    void initActiveQvView(QvModel* model);
    void initCacheStuff(QvModel* model);
    // Roots, jaw bone, attachments, IPR amounts, pontics, tooth numbers and grid as the
    // bars' boxes have them, at the step; with the context current when there are views.
    void showTickedOverlays(int step);
    void ClearOpenGL();
    void StoreLastPoint(const QvGDIPoint& p);
    // The left press's place in its run of clicks (1 a single click); 0 for a double-click
    // event that repeats the press just handled.
    int ClickCount(const QMouseEvent& e);
    void LeftPress(const QMouseEvent& e);
    template <typename Each>
    void ForEachView(Each each);
    // A tool of the view (the section, the distance measure) takes the view's clicks while
    // it is open; when it closes, the pane that had them before takes them again.
    void openTool(int id);
    void closeTool();
    // The width, from the view's left edge, the view-direction bar is centred over.
    int subToolBarSpan() const;
    // The caption along the bottom of the span the bar is centred over, in two lines
    // where one does not fit.
    void placeCaption();
    // The revision's compare bar over the view, its controls between the view-direction
    // bar and the caption.
    void placeCompareView();
    // Where the compare bar's shown controls lie in the view; empty without them.
    QRegion compareControls() const;
    // The views the block (in the view's pixels) lies over end below it.
    void keepViewsBelow(const QRect& block);
    // Each view whose plain framing the controls (in the view's pixels) would lie over
    // frames its teeth in the viewport's middle as large as they leave room for, aside only
    // where that room is too small; its viewport stays.
    void frameViewsClearOf(const QRegion& controls);
    struct MeasuredTeeth {
        std::int32_t view = -1;
        bool found = false; // no tooth shown: nothing to frame
        TeethReach reach;
        std::array<double, 9> turn{}; // the view's rotation when measured
    };
    // Each view's teeth measured again.
    void measureTeeth();
    // What the measures depend on besides each view's rotation: the model, the views,
    // each one's step, scheme and hidden entities, the roots shown and the view bar's fits
    // so far. Cheap: a frame that finds it changed lays the views out again first.
    std::size_t teethShownKey() const;
    // The views laid out (layoutViews); true when a viewport or a fit changed.
    bool relayViews();
    // Every view's viewport, and the part each frames its model in, in list order.
    static std::vector<std::array<std::int32_t, 4>> viewports();
    static std::vector<std::array<std::int32_t, 4>> fits();

private slots:
    // The views laid out for the view's size; those under the view-direction bar's rows
    // end below it, those under the compare bar's controls frame the model clear of
    // them. Redraws when a view changed.
    void layoutViews();

private:
    std::shared_ptr<Receiver> m_receiver;
    std::function<QvPane*()> m_activePane;
    std::weak_ptr<RivelaAboveDelegate> m_above;
    RivelaViewHost* m_host = nullptr;
    QPointer<QWidget> m_subToolBarWidget;
    RVSubToolBarPort* m_subToolBar = nullptr;
    int m_subToolBarSpan = -1;
    std::vector<std::array<std::int32_t, 4>> m_laidViewports; // as layoutViews left them
    std::vector<MeasuredTeeth> m_measuredTeeth; // in the views' order
    std::size_t m_teethShownKey = 0;             // what they were measured for
    std::size_t m_laidTeethKey = 0;              // what the views were last laid out for
    QPointer<QWidget> m_compareView;
    QPointer<QvPane> m_sectionPane;
    QPointer<QvPane> m_paneBeforeTool;
    QPointer<SmallMenu> m_sMenuRotate;
    QList<IconItem> m_ArrMenuRotate;
    QLabel* m_bottomLabel = nullptr;
    int m_captionLineWidth = 0; // the caption's width on one line
    int m_nCurrentStep = 0;
    bool m_bStepLocked = false;
    signed char m_nCurSplite = 0;
    // reloadData came before the context existed: the renderer is set up in initializeGL.
    bool m_bPendingInit = false;
    bool m_bContextChecked = false; // whether the first showing at a size made a context
    bool m_bRenderReady = false;
    // The run of left clicks: Qt reports only the second as a double click.
    int m_clickCount = 0;
    quint64 m_lastPressTime = 0;
    QPointF m_lastPressPos;
    bool m_bLeftDown = false;
};
