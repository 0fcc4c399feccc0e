// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/RVDesignViewController.h"

#include "app/design/RVDMOprationManager.h"
#include "app/design/RVModelManager.h"
#include "app/design/RVStepMoveDataPort.h"
#include "app/design/RivelaDoc.h"
#include "app/platform/Dispatch.h"
#include "app/platform/Folders.h"
#include "app/service/RVCaseManager.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/shell/panes/QvMenuBar.h"
#include "app/shell/widgets/LoadingView.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "core/model/QvModel.h"
#include "core/model/QvPatientInfo.h"

#include <QApplication>
#include <QDebug>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// The image is read on the first call and kept for the life of the program. A missing or
// unreadable file leaves a null image, which the painting below has to test for.
QImage& Background()
{
    static QImage image(platform::PathForResource(QStringLiteral("Rivela_bkg"), QStringLiteral("png")));
    return image;
}

// The picture is stretched to the whole widget, whatever its proportions. With a null image a
// plain blue fill stands in, so the widget still gets an opaque ground.
void PaintBackground(QWidget& widget)
{
    QPainter painter(&widget);
    if (Background().isNull())
        painter.fillRect(widget.rect(), QColor(49, 95, 132));
    else
        painter.drawImage(widget.rect(), Background());
}

// A box: transparent, no title, no margins; its content fills it.
QWidget* MakeBox(QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return box;
}

// Adding to the layout makes the box the parent of the content, so the content is destroyed with
// the box. The explicit show is needed because a widget added to a parent that is already visible
// stays hidden.
void SetBoxContent(QWidget* box, QWidget* content)
{
    if (!box || !content)
        return;
    box->layout()->addWidget(content);
    content->show();
}

// The loading animation over the window's background.
class CoveringLoadingView : public LoadingView {
public:
    using LoadingView::LoadingView;

protected:
    // The background goes first, since the animation has to end up on top of it. Its painter is
    // finished before the base class paints, as two painters may not be active on one widget.
    void paintEvent(QPaintEvent* event) override
    {
        PaintBackground(*this);
        LoadingView::paintEvent(event);
    }
};

} // namespace

// The root view: the window's background, and the layout pass on every resize. The
// floating movement table serves this window: it leaves the screen and comes back with it.
class RVDesignViewController::Root : public QWidget {
public:
    explicit Root(RVDesignViewController& owner) : m_owner(owner) {}

protected:
    void paintEvent(QPaintEvent*) override { PaintBackground(*this); }
    // Boxes carry no layout of their own at this level, so without this call they would keep their
    // old rectangles when the window changes size.
    void resizeEvent(QResizeEvent*) override { m_owner.applyLayout(); }
    void showEvent(QShowEvent*) override { StepMoveDataFollowsScreen(true); }
    void hideEvent(QHideEvent*) override { StepMoveDataFollowsScreen(false); }

private:
    RVDesignViewController& m_owner;
};

// The document manager holds its delegate weakly, and the open in progress holds
// this; either may outlive the controller, which then hears nothing more.
class RVDesignViewController::Listener : public RVModelManagerDelegate {
public:
    // The pointer is cleared by the controller's destructor. The manager delivers its messages on
    // the GUI thread, where the controller also lives, so a plain pointer tested before each call
    // is enough.
    explicit Listener(RVDesignViewController* owner) : owner(owner) {}
    void willCloseDocumentByID(RVModelManager&, const QString& id) override
    {
        if (owner)
            owner->managerWillCloseDocumentByID(id);
    }
    void OpenDocumentFailerByID(RVModelManager&, const QString& id, quint64 kind, unsigned failure) override
    {
        if (owner)
            owner->managerOpenDocumentFailerByID(id, kind, static_cast<int>(failure));
    }
    void watchThreeModel() override
    {
        if (owner)
            owner->watchThreeModel();
    }
    void reloadModelView() override
    {
        if (owner)
            owner->reloadModelView();
    }
    void reloadScheme() override
    {
        if (owner)
            owner->reloadScheme();
    }
    RVDesignViewController* owner;
    // Set with owner cleared: the open's lookups and downloads end.
    RVCancelFlag gone = std::make_shared<std::atomic_bool>(false);
};

RVDesignViewController::RVDesignViewController()
    : m_listener(std::make_shared<Listener>(this)), m_layout(*this)
{
}

RVDesignViewController::~RVDesignViewController()
{
    qDebug() << "dealloc RVDMViewController";
    // The owner is cleared before anything is torn down, so a message or an ended open that
    // arrives later finds nobody to call. The flag then tells the worker, which shares the
    // listener, to stop.
    m_listener->owner = nullptr;
    m_listener->gone->store(true);
    // The view is still alive until the root is deleted below; without its host it cannot call
    // back into a controller that is half destroyed.
    if (m_renderView)
        m_renderView->setHost(nullptr);
    // Panes first (their host goes), then the view tree with the bars in it.
    m_infoDlgRight.reset();
    m_infoDlgLeft.reset();
    delete m_root.data();
}

// ---- Creation

void RVDesignViewController::initialize()
{
    // The pane hosts must come first: view(), called from initSubViews, runs viewDidLoad once the
    // right host exists, and that may open a waiting case which needs the host.
    initInfoDlg();
    initSubViews();
}

QWidget* RVDesignViewController::view()
{
    // Called before initialize, this gives back the bare tree without loading. The first call
    // after the hosts are made also registers with the document manager.
    BuildTree();
    if (!m_hasViewDidLoad && m_infoDlgRight)
        viewDidLoad();
    return m_root;
}

void RVDesignViewController::BuildTree()
{
    // Many methods call this to be sure the boxes exist, so it does nothing once the root is
    // there. The root is sized to the active window, if there is one, to give the first layout a
    // real size to work from.
    if (!m_root) {
        auto* root = new Root(*this);
        if (QWidget* key = QApplication::activeWindow())
            root->resize(key->size());
        m_root = root;
        // The tree exists before the hosts are given their boxes.
        m_topBox = MakeBox(root);
        m_centerContainerView = new QWidget(root);
        m_leftBox = MakeBox(m_centerContainerView);
        m_rightContainerView = new QWidget(m_centerContainerView);
        m_rightContainerView->setAutoFillBackground(true);
        QPalette palette = m_rightContainerView->palette();
        palette.setColor(QPalette::Window, Qt::white);
        m_rightContainerView->setPalette(palette);
        m_rightTabBox = MakeBox(m_rightContainerView);
        m_rightPaneBox = MakeBox(m_rightContainerView);
        m_bottomBox = MakeBox(root);
        m_bottomBox->hide();
    }
}

void RVDesignViewController::initInfoDlg()
{
    BuildTree();
    m_infoDlgLeft = std::make_unique<InfoDlg>(m_leftBox);
    m_infoDlgLeft->setDelegate(this);
    m_infoDlgRight = std::make_unique<InfoDlg>(m_rightPaneBox);
    m_infoDlgRight->SetMenuBar(paneMenuBar());
    m_infoDlgRight->setDelegate(this);
}

void RVDesignViewController::initSubViews()
{
    view();
    setupCustomConstraints();
    if (RVDesignToolBarPort* bar = auxToolBar())
        SetBoxContent(m_topBox, bar->widget());
    if (RVStepBarPort* bar = treatStepToolBar())
        SetBoxContent(m_bottomBox, bar->widget());
}

void RVDesignViewController::viewDidLoad()
{
    // The manager keeps a weak reference, so m_listener is what keeps the delegate alive.
    RVModelManager::shared().setDelegate(m_listener);
    m_layout.resetState(RVDMLayout::kTop, true, false);
    // Set before the waiting case is opened: setCaseInfo would otherwise just store the case
    // again, and the view() call in showLoadingView would enter this method a second time.
    m_hasViewDidLoad = true;
    // The exchange empties m_caseInfo, so setCaseInfo passes a null old case to the manager. If
    // the waiting case stayed there it would be compared with itself, and equal URLs could pass
    // for a case that is already open.
    if (auto pending = std::exchange(m_caseInfo, nullptr))
        setCaseInfo(std::move(pending));
}

void RVDesignViewController::setupCustomConstraints()
{
    applyLayout();
}

// Each rectangle is relative to the widget's parent: top, centre and bottom to the root, left and
// right to the centre container, tab and pane to the right container. Moving a box to another
// parent means changing its geometry too.
void RVDesignViewController::applyLayout()
{
    // The root is stored before its boxes are made, so a layout pass may come while the tree is
    // still incomplete.
    if (!m_root || !m_topBox)
        return;
    const RVDMLayoutGeometry g = m_layout.geometry(m_root->size());
    m_topBox->setGeometry(g.top);
    m_topBox->setVisible(g.topShown);
    m_centerContainerView->setGeometry(g.centre);
    m_bottomBox->setGeometry(g.bottom);
    m_bottomBox->setVisible(g.bottomShown);
    m_leftBox->setGeometry(g.left);
    m_leftBox->setVisible(g.leftShown);
    m_rightContainerView->setGeometry(g.right);
    m_rightContainerView->setVisible(g.rightShown);
    m_rightTabBox->setGeometry(g.rightTab);
    m_rightPaneBox->setGeometry(g.rightPane);
    // The loading view is not part of the layout's geometry; it has to follow the root here to go
    // on covering all of it.
    if (m_loadingView)
        m_loadingView->setGeometry(m_root->rect());
}

QvMenuBar* RVDesignViewController::paneMenuBar()
{
    if (!m_paneMenuBar) {
        BuildTree();
        auto* bar = new QvMenuBar;
        bar->resize(RVDMLayout::kColumnWidth, RVDMLayout::kTabHeight);
        bar->setConsiderSelected(true);
        SetBoxContent(m_rightTabBox, bar);
        m_paneMenuBar = bar;
    }
    return m_paneMenuBar;
}

namespace {

// A bar from its registered maker (none without one); the port lives as long as the
// widget, so both are kept together.
template <class Port>
Port* MakeBar(const std::function<Port*()>& make, Port*& port, QPointer<QWidget>& widget)
{
    port = make ? make() : nullptr;
    widget = port ? port->widget() : nullptr;
    return port;
}

} // namespace

RVDesignToolBarPort* RVDesignViewController::auxToolBar()
{
    // The widget is tested, not the port: the port is a raw pointer that lives as long as its
    // widget, while the QPointer turns null when the widget is destroyed. A new bar is then made
    // instead of using a dead port.
    if (!m_auxToolBarWidget) {
        RVDesignToolBarPort* bar = MakeBar(DesignBars().aboveBar, m_auxToolBar, m_auxToolBarWidget);
        if (!bar)
            return nullptr;
        BuildTree();
        m_auxToolBarWidget->setParent(m_topBox);
        bar->setTabDelegate(this);
        bar->setMenuDelegate(this);
        QPointer<QWidget> weakBar = m_auxToolBarWidget;
        // The handler holds the raw port, so the weak widget pointer is checked before the port is
        // touched. Without a case the spaces stay hidden even if the target design is checked.
        bar->setUpdateSplitViewHandler([this, weakBar, bar] {
            if (weakBar && bar->isTargetDesignChecked() && !m_showsNoCase)
                showSpace(RVDMLayout::kTop | RVDMLayout::kLeft | RVDMLayout::kRight | RVDMLayout::kBottom);
        });
        bar->showMenuBar();
    }
    return m_auxToolBar;
}

RVStepBarPort* RVDesignViewController::treatStepToolBar()
{
    if (!m_treatStepToolBarWidget) {
        if (!MakeBar(DesignBars().belowBar, m_treatStepToolBar, m_treatStepToolBarWidget))
            return nullptr;
        BuildTree();
        m_treatStepToolBarWidget->setParent(m_bottomBox);
        // The step goes to the active pane when that is pane 8; with another pane or none it is
        // dropped. The method is found by name at run time, so renaming UpdateDraws or changing
        // its int argument is not caught by the compiler.
        m_treatStepToolBar->setStepPaneUpdater([this](int step) {
            if (m_pActivePaneRight && m_pActivePaneRight->GetID() == 8)
                QMetaObject::invokeMethod(m_pActivePaneRight, "UpdateDraws", Q_ARG(int, step));
        });
    }
    return m_treatStepToolBar;
}

QWidget* RVDesignViewController::getAbovePane()
{
    RVDesignToolBarPort* bar = auxToolBar();
    return bar ? bar->widget() : nullptr;
}

QWidget* RVDesignViewController::getBelowPane()
{
    RVStepBarPort* bar = treatStepToolBar();
    return bar ? bar->widget() : nullptr;
}

RivelaView* RVDesignViewController::renderView()
{
    // closeOpenAll and closeDocument let go of the held view, so the next call here makes a fresh
    // one for the next case. Callers that must not create a view test m_renderView instead.
    if (!m_renderView) {
        BuildTree();
        // Parked hidden in the left box until the left host shows it.
        auto* render = new RivelaView(m_leftBox);
        render->hide();
        render->setHost(this);
        m_renderView = render;
    }
    return m_renderView;
}

void RVDesignViewController::ShowInLeft(RivelaView* view)
{
    // The old content is read before it is replaced. After a close, view A still sits in the left
    // host while renderView makes B; showing B deletes A here. When the same view is shown again,
    // nothing is deleted.
    QWidget* old = m_infoDlgLeft->contentView();
    m_infoDlgLeft->setContentView(view);
    // The host lets go of a replaced view; an old 3-D view is of no further use.
    if (old && old != view && qobject_cast<RivelaView*>(old))
        delete old;
}

// ---- Opening

void RVDesignViewController::setCaseInfo(std::shared_ptr<RVCaseInfo> info)
{
    if (!info)
        return;
    // The loading view doubles as the mark of an open in progress: while it exists a further case
    // is refused, so one open runs at a time from this window.
    if (m_loadingView) {
        QvUtilityObj::showAlertWithMessage(QStringLiteral("正在加载其他模型，请等待！"));
        // The tab was already given the refused case's name: the loading case keeps it.
        nameShownCase(m_caseInfo);
        return;
    }
    std::shared_ptr<RVCaseInfo> old = m_caseInfo;
    // Before loading, the case is just remembered, a later one replacing an earlier one;
    // viewDidLoad opens what is left.
    if (!m_hasViewDidLoad) {
        m_caseInfo = std::move(info);
        return;
    }
    m_infoDlgRight->setCaseinfo(info);
    RVCaseManager::shared().setCaseInfo(info);
    // This empties the window but leaves the manager's document alone. The manager may keep that
    // document for the new case, and sends reloadModelView in either event, which builds the view
    // and panes again.
    closeOpenAll();
    m_caseInfo = info;
    m_showsNoCase = false;
    showLoadingView();
    std::shared_ptr<Listener> listener = m_listener;
    // The worker captures the listener and not the controller, which may be destroyed during the
    // open. The result returns to the GUI thread, and the owner is tested there before it is used.
    platform::AsyncGlobal([listener, info, old] {
        const unsigned result = RVModelManager::shared().openDocumentWithFileURL(info->openURL, old, info, listener->gone);
        platform::AsyncOnGui([listener, info, result] {
            if (listener->owner)
                listener->owner->openEnded(info, result);
        });
    });
}

void RVDesignViewController::openEnded(const std::shared_ptr<RVCaseInfo>& info, unsigned result)
{
    const std::shared_ptr<RivelaDoc> document = RVModelManager::shared().currentDocument();
    const std::shared_ptr<RVCaseInfo> shown = document ? document->caseInfo : nullptr;
    // The test is for the same descriptor object, not for equal contents. It holds after a fresh
    // read and also when the document was kept, because the manager stores the new descriptor in
    // the document in both cases.
    if (shown != info) {
        // The open failed before this case's model was read: what stays is the case
        // open before it, or none. The window and every command name that case, never
        // the one that failed, so that nothing is saved or sent under another patient.
        nameShownCase(shown);
        if (shown) {
            // setCaseInfo had already cleared the view and panes of the earlier case, so they are
            // built again from its document: reloadModelView fills a new view, then
            // watchThreeModel puts it in the left host.
            reloadModelView();
            watchThreeModel();
        } else {
            // No case: nothing of the one before comes back, and no tool is left to press.
            m_showsNoCase = true;
            closeOpenAll();
            hideSpace(RVDMLayout::kTop | RVDMLayout::kLeft | RVDMLayout::kRight | RVDMLayout::kBottom);
        }
    } else if (result == 0) {
        watchThreeModel();
    }
    // Hidden last, so the rebuilding above happens under cover and a new case is refused until it
    // is finished.
    hideLoadingView();
}

// The controller, the right pane host, the case manager and the tool bar each hold the case
// separately. They are changed together here, so that no command acts on one case while the title
// names another.
void RVDesignViewController::nameShownCase(const std::shared_ptr<RVCaseInfo>& shown)
{
    m_caseInfo = shown;
    m_infoDlgRight->setCaseinfo(shown);
    RVCaseManager::shared().setCaseInfo(shown);
    if (m_toolBar)
        m_toolBar->setCaseTitle(shown.get());
}

void RVDesignViewController::showLoadingView()
{
    // Any earlier loading view is removed first, so that m_loadingView stands for the only one and
    // hideLoadingView leaves none behind.
    hideLoadingView();
    auto* loading = new CoveringLoadingView(view());
    loading->setGeometry(m_root->rect());
    loading->show();
    loading->raise();
    m_loadingView = loading;
}

void RVDesignViewController::hideLoadingView()
{
    if (!m_loadingView)
        return;
    m_loadingView->stopLoading();
    m_loadingView->hide();
    delete m_loadingView.data();
    m_loadingView = nullptr;
}

void RVDesignViewController::reloadModelView()
{
    RivelaView* render = renderView();
    render->SetCurSplite(1);
    setAllowedEnabled(true);
    render->reloadData();
    reloadInfoDlgMenu();
    reloadAuxPane();
    const quint64 kind = m_caseInfo ? m_caseInfo->modelType : 0;
    if (RVDesignToolBarPort* bar = auxToolBar()) {
        // The two flags are opposites: the bracket scheme gives false and true, other kinds give
        // true and false. Without a case the kind is 0.
        bar->setAttachBtnEnable(kind != kRVModelSchemeBracket, kind == kRVModelSchemeBracket);
        render->setAboveDelegate(bar->aboveDelegate());
    }
    RVDMOprationManager::shared().showFront();
}

void RVDesignViewController::reloadScheme()
{
    setAllowedEnabled(true);
    // The panes are made anew because the set of tabs depends on the document's step total, which
    // the scheme may have changed. The manager sends this message after a failed scheme read too.
    m_infoDlgRight->RemoveAllPane();
    reloadInfoDlgMenu();
    renderView()->reloadScheme();
}

void RVDesignViewController::watchThreeModel()
{
    RivelaView* render = renderView();
    render->GetTreatStep();
    if (RVStepBarPort* bar = treatStepToolBar())
        bar->createAuxPane();
    showSpace(RVDMLayout::kTop | RVDMLayout::kLeft | RVDMLayout::kRight | RVDMLayout::kBottom);
    ShowInLeft(render);
    HideStepMoveData();
}

void RVDesignViewController::managerOpenDocumentFailerByID(const QString&, quint64 modelType, int failerType)
{
    // Codes 1 to 5 have a message; other codes raise no alert.
    if (failerType >= 1 && failerType <= 5)
        QvUtilityObj::showAlertWithError(RVModelManager::failureMessage(static_cast<unsigned>(failerType)));
    // A scheme is read into a model that is already open, so its failure leaves that model on
    // show. If the model of a scheme case cannot be downloaded, the manager reports the digital
    // kind with code 4, and the window is emptied.
    if (!RVIsSchemeKind(modelType))
        closeOpenAll();
}

// ---- Closing

void RVDesignViewController::closeDocument()
{
    // The manager sends its closing message before it clears the document, so panes and view must
    // let go of the model in this call and not later.
    m_infoDlgRight->RemoveAllPane();
    if (m_renderView)
        m_renderView->Clear();
    setAllowedEnabled(false);
    clearAuxPane();
    m_pActivePaneRight = nullptr;
    // The view is released, not deleted: it stays in the left host until ShowInLeft replaces it.
    m_renderView = nullptr;
}

void RVDesignViewController::closeOpenAll()
{
    // The floating movement table shows this case's teeth: it goes with them.
    HideStepMoveData();
    m_infoDlgRight->RemoveAllPane();
    clearAuxPane();
    m_pActivePaneRight = nullptr;
    if (m_renderView)
        m_renderView->Clear();
    m_renderView = nullptr;
}

// ---- Side panes

void RVDesignViewController::setActivePane(int id)
{
    if (m_pActivePaneRight)
        m_infoDlgRight->RemoveAllPaneIsKeep(true);
    // Cleared before the new pane is requested, so id 0 means no active pane, and a failed AddPane
    // does not leave the earlier one receiving input.
    m_pActivePaneRight = nullptr;
    if (id == 0)
        return;
    QvPane* pane = m_infoDlgRight->AddPane(id);
    m_pActivePaneRight = pane;
    if (pane)
        m_infoDlgRight->SelectPane(id);
}

// Unlike setActivePane, this keeps the other panes, and id 0 leaves the active pane as it is.
void RVDesignViewController::setSelectPane(int id)
{
    if (id == 0)
        return;
    QvPane* pane = m_infoDlgRight->AddPane(id);
    m_pActivePaneRight = pane;
    if (pane)
        m_infoDlgRight->SelectPane(id);
}

void RVDesignViewController::paneDidSelect(int id)
{
    // A pane shows a case: with none, there is nothing to show it on.
    if (m_showsNoCase)
        return;
    switch (id) {
    case 6:
    case 7:
    case 9:
    case 10:
    case 11:
        m_layout.setSplitState(true);
        m_layout.setFullScreen(false);
        setSelectPane(id);
        OnBtnClickedScheme();
        break;
    case 8:
        showSpace(RVDMLayout::kTop | RVDMLayout::kLeft | RVDMLayout::kRight | RVDMLayout::kBottom);
        // Pane 8 becomes active before the layout is updated, so layoutActivePaneId already
        // answers 8 if the layout asks.
        setSelectPane(8);
        m_layout.updateFullScreen(false);
        OnBtnClickedScheme();
        break;
    default:
        break;
    }
}

void RVDesignViewController::createPane(int id) { (void)m_infoDlgRight->AddPane(id); }

void RVDesignViewController::removePane(int id) { m_infoDlgRight->RemovePane(id); }

void RVDesignViewController::updatePane(int id)
{
    if (m_infoDlgRight->AddPane(id))
        removePane(id);
}

void RVDesignViewController::reloadInfoDlgMenu()
{
    m_infoDlgRight->SetMenuBar(paneMenuBar());
    m_infoDlgRight->setDelegate(this);
    // Pane 6 is set up even without a document; the tabs after it depend on the case.
    setActivePane(6);
    const std::shared_ptr<RivelaDoc> document = RVModelManager::shared().currentDocument();
    const std::shared_ptr<RVCaseInfo> c = document ? document->caseInfo : nullptr;
    if (!c)
        return;
    if (c->modelType != kRVModelDigital && c->serviceType != QStringLiteral("3"))
        createPane(7);
    // With a total of 2 there is no pane 8; with 3 there is.
    if (RVModelManager::shared().totalTreatStep() > 2)
        createPane(8);
    if (c->isApproveSchemeStep()) {
        // The pane is given its case before it is selected. The call goes by name with two
        // strings, so the pane's method must keep that name and signature. Pane 11 then takes over
        // from pane 6 as the active one.
        if (QvPane* pane = m_infoDlgRight->AddPane(11))
            QMetaObject::invokeMethod(pane, "setCaseNo", Q_ARG(QString, c->caseNo), Q_ARG(QString, c->casePhaseId));
        setSelectPane(11);
    }
    // Sent for both answers, so that a case without the approval step clears what an earlier case
    // had set.
    if (RVDesignToolBarPort* bar = auxToolBar())
        bar->setIsApproveSchemeStep(c->isApproveSchemeStep());
}

void RVDesignViewController::reloadAuxPane()
{
    HideStepMoveData();
    if (RVDesignToolBarPort* bar = auxToolBar())
        bar->createAuxPane();
    renderView()->GetTreatStep();
    if (RVStepBarPort* bar = treatStepToolBar())
        bar->createAuxPane();
}

void RVDesignViewController::clearAuxPane()
{
    if (RVDesignToolBarPort* bar = auxToolBar()) {
        bar->removeAuxPane();
        bar->reset();
    }
}

void RVDesignViewController::setAllowedEnabled(bool enabled)
{
    RVDesignToolBarPort* bar = auxToolBar();
    if (!bar)
        return;
    if (NSButtonEx* right = bar->menuRightBtn())
        right->setEnable(enabled);
    if (NSButtonEx* left = bar->menuLeftBtn())
        left->setEnable(enabled);
}

void RVDesignViewController::OnBtnClickedScheme()
{
    if (m_showsNoCase)
        return;
    showSpace(RVDMLayout::kTop | RVDMLayout::kLeft | RVDMLayout::kRight | RVDMLayout::kBottom);
    ShowInLeft(renderView());
}

void RVDesignViewController::updateRenderView()
{
    if (RivelaView* render = renderView())
        render->repaint();
}

void RVDesignViewController::OnBnClickedShowSplite()
{
    if (!m_showsNoCase)
        m_layout.OnBnClickedShowSplite();
}

void RVDesignViewController::OnBnClickedFullScreen()
{
    if (!m_showsNoCase)
        m_layout.OnBnClickedFullScreen();
}

void RVDesignViewController::exportOS() { RVModelManager::shared().exportOS(); }

// This changes the box directly and not the layout's state, so the next applyLayout sets the
// visibility from the layout again.
void RVDesignViewController::showBelowPane(bool shown)
{
    if (m_bottomBox)
        m_bottomBox->setVisible(shown);
}

QString RVDesignViewController::getWindowTitle()
{
    const std::shared_ptr<RivelaDoc> document = RVModelManager::shared().currentDocument();
    QvModel* model = document ? document->getModel() : nullptr;
    if (!model)
        return QString("");
    const QvPatientInfo* info = model->GetPatientInfo();
    const QString title = info ? QString::fromStdString(info->GetTitle()) : QString();
    const std::shared_ptr<RVCaseInfo> c = document->caseInfo;
    if (!c)
        return QString("");
    // Name "A", case "C1" and phase "2" give "A / C1 (2)". With no case number the name stands
    // alone, with no name the case number does, and with neither the title is empty.
    QString result;
    if (c->patientName.isEmpty())
        result = c->caseNo.isEmpty() ? QString("") : c->caseNo;
    else if (!c->caseNo.isEmpty())
        result = c->patientName + QStringLiteral(" / %1 (%2)").arg(c->caseNo, c->phaseNo);
    else
        result = c->patientName;
    // The title stored in the model is compared with the case number, and a difference raises an
    // alert on every call, so this is more than a plain getter. A model without patient info
    // counts as having an empty title.
    if (title != c->caseNo)
        QvUtilityObj::showAlertWithMessage(QStringLiteral("前后台病例信息不匹配"));
    return result;
}

// ---- Layout host

int RVDesignViewController::layoutActivePaneId() { return m_pActivePaneRight ? m_pActivePaneRight->GetID() : 0; }

double RVDesignViewController::layoutRootWidth() { return m_root ? m_root->width() : 0.0; }

void RVDesignViewController::layoutSetRenderSplit(bool split)
{
    renderView()->SetCurSplite(split ? 1 : 0);
}

void RVDesignViewController::layoutUpdatePaneFullScreen(bool fullScreen)
{
    // The pane is looked up by its id, so it is told even when another pane is active; if it was
    // not created, nothing happens.
    if (QvPane* pane = m_infoDlgRight->GetPaneByID(8))
        QMetaObject::invokeMethod(pane, "UpdateSize", Q_ARG(bool, fullScreen));
}
