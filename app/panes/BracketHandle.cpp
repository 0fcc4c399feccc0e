// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/BracketHandleParts.h"

#include "app/design/RVDMOprationManager.h"
#include "app/design/RVDMViewHandle.h"
#include "app/design/RVDesignBarPorts.h"
#include "app/design/RivelaDoc.h"
#include "app/design/RivelaView.h"
#include "app/panes/StepPaneServices.h"
#include "app/platform/Alerts.h"
#include "app/platform/Dispatch.h"
#include "app/service/RVCaseInfo.h"

#include "core/geometry/QvIdentity4.h"
#include "core/base/QvText.h"
#include "core/base/QvTypeCodes.h"
#include "core/collision/QvCollisionDetectMgr.h"
#include "core/design/QvBracket.h"
#include "core/design/QvBracketGeo.h"
#include "core/design/QvBracketList.h"
#include "core/design/QvBracketPlacement.h"
#include "core/design/QvBracketSeriesMgr.h"
#include "core/geometry/QvBSplineCurve.h"
#include "core/geometry/QvPlane.h"
#include "core/mesh/QvMesh.h"
#include "core/mesh/QvMeshElements.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/model/QvToothRef.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvOpenGLSelect.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxPoint.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxTransform.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"

#include <QCursor>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <cmath>

using namespace brackethandle;

namespace {

// Pick masks are type codes: what a pick may answer.
constexpr std::uint32_t kBracketMask = kQvTypeBracket;
constexpr std::uint32_t kVertexMask = kQvTypeVertex;
constexpr std::uint32_t kToothMask = kQvTypeTooth;

QString Fixed2(double value) { return QString::asprintf("%.2f", value); }

// The rigid motion carrying frame a onto frame b.
QvMatrix MotionTo(const QvFrame& a, const QvFrame& b)
{
    std::unique_ptr<QvMatrix> m(a.GetTransformTo(b));
    return m ? *m : QvIdentity4();
}

QvVector Rotate3(const QvMatrix& M, const QvVector& v)
{
    return QvVector(M[0][0] * v[0] + M[0][1] * v[1] + M[0][2] * v[2], M[1][0] * v[0] + M[1][1] * v[1] + M[1][2] * v[2],
                    M[2][0] * v[0] + M[2][1] * v[1] + M[2][2] * v[2]);
}

} // namespace

BracketHandleEnv& BracketEnv() { return StepPanes(); }

void ResetBracketEnv() { ResetStepPaneServices(); }

// ---- Plain texts

namespace brackethandle {

int RowFdi(int row) { return (row % 8) + 10 * (row / 8) + 11; }

QString BrandText(const std::string (&a)[8])
{
    QString text = QStringLiteral("品牌：") + FromGb(a[0]);
    QString second = QStringLiteral("型号：");
    for (const int i : {2, 5, 6, 3, 4, 8}) {
        const std::string& value = a[i - 1];
        if (value.empty())
            continue;
        second += FromGb(value) + QLatin1Char(' ');
        if (i == 2)
            second += QLatin1Char(' ');
        if (i == 4)
            second += QStringLiteral(" ，");
    }
    return text + QLatin1Char('\n') + second;
}

} // namespace brackethandle

// ---- Registration

void RegisterBracketHandle()
{
    BracketDesignHandle::SetMaker([] { return std::make_unique<RVBracketDesignHandle>(); });
}

// ---- Life

RVBracketDesignHandle::RVBracketDesignHandle() = default;

RVBracketDesignHandle::~RVBracketDesignHandle()
{
    m_gone->store(true);
    clear();
    // Its upload's completion will not run now.
    delete m_uploading;
}

QvModel* RVBracketDesignHandle::qvModel() const { return BracketEnv().model ? BracketEnv().model() : nullptr; }

QvScheme* RVBracketDesignHandle::curScheme() const
{
    if (m_pCurScheme)
        return m_pCurScheme;
    QvSchemeMgr* schemes = Schemes(qvModel());
    return schemes ? schemes->GetCurScheme() : nullptr;
}

QvMatrix RVBracketDesignHandle::getMatrix(const QvTooth* tooth) const
{
    QvScheme* scheme = curScheme();
    const QvTreatStep* step = scheme && tooth ? scheme->GetInitialStep(tooth) : nullptr;
    return step ? *step->GetMatrix() : QvIdentity4();
}

void RVBracketDesignHandle::makeViewCurrent() const
{
    if (auto* view = qobject_cast<QOpenGLWidget*>(BracketEnv().view ? BracketEnv().view() : nullptr))
        view->makeCurrent();
}

QvView* RVBracketDesignHandle::mainView() const
{
    const auto& views = BracketEnv().viewManager().GetViews();
    return views.empty() ? nullptr : views.front();
}

void RVBracketDesignHandle::invalidate()
{
    if (BracketDesignHandleDelegate* d = delegate())
        d->InvalidateView();
}

void RVBracketDesignHandle::enableUndoButtons()
{
    // The records stay through a commit, but there is nothing they may undo until a
    // copy is open again.
    if (BracketDesignHandleDelegate* d = delegate())
        d->enableUndo(canUndo() && editableCopy());
}

bool RVBracketDesignHandle::Initialize()
{
    QvModel* model = qvModel();
    if (m_initialized || !model)
        return true;
    m_initialized = true;
    QvRenderStatus* status = &BracketEnv().renderStatus();
    m_savedPickMask = status->m_pickMask;
    status->m_pickMask = kBracketMask;
    QvViewManager* views = &BracketEnv().viewManager();
    // The one road out of two views, on which a running comparison ends with them.
    if (views->GetViewCount() >= 2)
        RVDMViewHandle::toOneCompView();

    m_pAuxTransform = new QvAuxTransform(0, true);
    m_pAuxTransform->m_handleScale = 8.0;
    m_pAuxTransform->SetVisible(false);
    m_pAuxTransform->SetGizmoFlag(true);
    status->GetAuxRender()->AddObject(m_pAuxTransform);

    RVDMViewHandle::toBracketView();
    BracketEnv().operations().showGum(false);

    if (QvSchemeMgr* schemes = Schemes(model))
        if (QvScheme* source = schemes->GetCurScheme()) {
            QvScheme* copy = copyScheme(source);
            m_bckSchemes[source->GetName()] = copy;
            m_pCurScheme = copy;
        }
    initBracketFaccAux();
    const QString code = BracketEnv().bracketCode ? BracketEnv().bracketCode() : QString();
    m_pBraSeries = code.isEmpty() ? nullptr : QvBracketSeriesMgr::Instance()->FindSeries(code.toStdString());

    if (auto* view = qobject_cast<RivelaView*>(BracketEnv().view ? BracketEnv().view() : nullptr))
        view->SetStepLocked(true);
    if (RVStepBarPort* bar = BracketEnv().stepBar ? BracketEnv().stepBar() : nullptr) {
        bar->didSelectStep(0, false);
        bar->disableStepBar();
    }
    BracketEnv().operations().switchStep(0, nullptr, nullptr);

    initGrid();
    updateGridDataWidthFdi(-1, true);
    initBracketInfo();
    initSchemeNames();

    m_bCommit = true;
    if (m_pCurScheme) {
        if (HasBrackets(m_pCurScheme)) {
            showBracketByScheme(m_pCurScheme, true, true, nullptr);
        } else if (m_pCurScheme->GetBracketList()) {
            initBracketPos();
            updateGridDataWidthFdi(-1, false);
            m_bCommit = false;
        }
        storeConvexities(m_pCurScheme);
    }
    updateView();
    return true;
}

void RVBracketDesignHandle::clear()
{
    if (!m_initialized)
        return;
    m_initialized = false;
    QvRenderStatus* status = &BracketEnv().renderStatus();
    QvAuxRender* aux = status->GetAuxRender();
    aux->m_pHoverObject = nullptr;
    if (m_menu) {
        m_menu->deleteLater();
        m_menu = nullptr;
    }
    if (m_pAuxTransform) {
        aux->RemoveObject(m_pAuxTransform, true);
        m_pAuxTransform = nullptr;
    }
    if (m_pSelTooth)
        m_pSelTooth->SetSelected(false);
    if (m_pSelBracket)
        m_pSelBracket->SetSelected(false);
    m_pSelTooth = nullptr;
    m_pSelBracket = nullptr;
    m_pSelPoint = nullptr;
    m_pMouseVtx = nullptr;
    m_bDrag = false;
    for (auto& [object, tooth] : m_toothFaccAux)
        delete object;
    m_toothFaccAux.clear();
    m_markers.clear();
    // A committed copy the pane still stands on (the case's own in case B).
    QvScheme* committed = currentCopy() ? nullptr : m_pCurScheme;
    for (auto& [name, copy] : m_bckSchemes) {
        showBracketByScheme(copy, false, true, nullptr);
        // The copy being uploaded is the upload's to settle (and to free).
        if (copy != m_uploading)
            delete copy;
    }
    m_bckSchemes.clear();
    // The committed copy and the spent ones: none of their brackets stays in the view or
    // the model, whatever came after the commit, and a spent copy's leave before it is
    // freed.
    if (committed)
        showBracketByScheme(committed, false, true, nullptr);
    for (QvScheme* spent : m_spent) {
        showBracketByScheme(spent, false, true, nullptr);
        delete spent;
    }
    m_spent.clear();
    m_pCurScheme = nullptr;
    m_bra2Height.clear();
    RVHandle::clearUndoData();
    status->m_pickMask = m_savedPickMask;
    RVDMViewHandle::toOneCompView();
    BracketEnv().operations().showGum(true);
    if (auto* view = qobject_cast<RivelaView*>(BracketEnv().view ? BracketEnv().view() : nullptr))
        view->SetStepLocked(false);
    if (RVStepBarPort* bar = BracketEnv().stepBar ? BracketEnv().stepBar() : nullptr)
        bar->switchStepBegin(true);
    BracketEnv().operations().switchStep(0, nullptr, nullptr);
}

QvScheme* RVBracketDesignHandle::copyScheme(QvScheme* source)
{
    auto* copy = new QvScheme();
    copy->SetModel(source->GetModel());
    copy->CopyFrom(*source, true);
    QvGetCollisionDetectMgr(*copy).SetScheme(copy);
    if (BracketEnv().initGums)
        BracketEnv().initGums(copy);
    return copy;
}

QvScheme* RVBracketDesignHandle::currentCopy() const
{
    for (const auto& [key, copy] : m_bckSchemes)
        if (copy == m_pCurScheme)
            return copy;
    return nullptr;
}

QvScheme* RVBracketDesignHandle::editableCopy() const
{
    QvScheme* copy = currentCopy();
    return copy == m_uploading ? nullptr : copy;
}

QvScheme* RVBracketDesignHandle::getBckSchemeForSchemeName(const QString& name) const
{
    for (const auto& [key, copy] : m_bckSchemes)
        if (FromGb(copy->GetName()) == name)
            return copy;
    return nullptr;
}

void RVBracketDesignHandle::initBracketInfo()
{
    m_bracketBrandInfo = m_pBraSeries ? brackethandle::BrandText(m_pBraSeries->m_attributes) : QString();
}

void RVBracketDesignHandle::initSchemeNames()
{
    QStringList names;
    if (QvSchemeMgr* schemes = Schemes(qvModel())) {
        const std::vector<QvScheme*>& all = schemes->GetSchemes();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)->m_nSchemeType == kBracketSchemeType && HasBrackets(*it))
                names << FromGb((*it)->GetName());
    }
    m_schemeNames = names;
    if (BracketDesignHandleDelegate* d = delegate())
        d->updateSchemeNames(m_schemeNames, 0);
}

void RVBracketDesignHandle::setCurSchemeName(const QString& name)
{
    m_curSchemeName = name;
    QvModel* model = qvModel();
    QvSchemeMgr* schemes = Schemes(model);
    if (!schemes)
        return;
    QvScheme* copy = getBckSchemeForSchemeName(name);
    QvScheme* found = nullptr;
    const std::vector<QvScheme*>& all = schemes->GetSchemes();
    for (int i = int(all.size()) - 1; i >= 0; --i)
        if (FromGb(all[size_t(i)]->GetName()) == name) {
            found = all[size_t(i)];
            schemes->SetCurIndex(i);
            break;
        }
    if (!copy) {
        if (!found)
            return;
        copy = copyScheme(found);
        m_bckSchemes[found->GetName()] = copy;
    }
    m_pCurScheme = copy;
    clearSelect();
    clearUndoData();
    updateGridDataWidthFdi(-1, false);
    for (auto& [key, entry] : m_bckSchemes)
        showBracketByScheme(entry, entry == m_pCurScheme, true, nullptr);
    storeConvexities(m_pCurScheme);
    updateView();
    invalidate();
}

void RVBracketDesignHandle::storeConvexities(QvScheme* scheme)
{
    if (!HasBrackets(scheme))
        return;
    for (QvBracket* bracket : scheme->m_pBracketList->m_brackets) {
        if (!bracket->m_pTooth)
            continue;
        double convexity = 0.0;
        (void)calCurrentConvexityByTooth(*bracket->m_pTooth, getMatrix(bracket->m_pTooth), WorldFrame(*bracket),
                                         convexity);
        m_bra2Height[bracket] = convexity;
    }
}

double RVBracketDesignHandle::convexityOf(const QvBracket* bracket) const
{
    const auto it = m_bra2Height.find(bracket);
    return it == m_bra2Height.end() ? 0.0 : it->second;
}

void RVBracketDesignHandle::setBracketPlacement(QvBracket* bracket)
{
    BracketEnv().viewManager().SetEntityMatrix(bracket, bracket->m_matrix, false);
}

void RVBracketDesignHandle::showBracketByScheme(QvScheme* scheme, bool show, bool controlEntity, const QvTooth* tooth)
{
    if (!scheme)
        scheme = curScheme();
    if (!HasBrackets(scheme))
        return;
    QvModel* model = qvModel();
    for (QvBracket* bracket : scheme->m_pBracketList->m_brackets)
        if (!tooth || bracket->m_pTooth == tooth)
            bracket->SetVisible(show);
    if (!controlEntity)
        return;
    for (QvBracket* bracket : scheme->m_pBracketList->m_brackets) {
        if (show) {
            bracket->SetVisible(true);
            if (model && !model->FindEntity(bracket->GetID()))
                model->AddEntity(bracket);
            BracketEnv().viewManager().SetEntityMatrix(bracket, bracket->m_matrix, false);
        } else {
            bracket->SetSelected(false);
            if (m_pSelBracket == bracket)
                m_pSelBracket = nullptr;
            if (model && model->FindEntity(bracket->GetID()) == bracket)
                model->RemoveEntity(bracket->GetID(), false);
            BracketEnv().viewManager().ClearEntityMatrices(bracket);
        }
    }
}

// ---- Table

void RVBracketDesignHandle::initGrid()
{
    m_bracketInfos.clear();
    if (!m_pBraSeries)
        return;
    m_bracketInfos.reserve(32);
    for (int row = 0; row < 32; ++row)
        m_bracketInfos.push_back({brackethandle::RowFdi(row), QStringLiteral("/"), QStringLiteral("/")});
}

bool RVBracketDesignHandle::calCrownHeightForFDI(int fdi, double& h) const
{
    QvModel* model = qvModel();
    QvScheme* scheme = curScheme();
    QvTooth* tooth = model ? model->FindTooth(fdi) : nullptr;
    if (!tooth || !scheme || scheme->IsExtracted(tooth))
        return false;
    return calCrownHeight(*tooth, h);
}

bool RVBracketDesignHandle::calBracketHeightForFDI(int fdi, double& h) const
{
    QvBracket* bracket = getBracket(fdi);
    if (!bracket || !bracket->m_pTooth)
        return false;
    QvPoint pos;
    return calBracketHeight(*bracket->m_pTooth, getMatrix(bracket->m_pTooth), *bracket, h, pos);
}

void RVBracketDesignHandle::updateGridDataWidthFdi(int fdi, bool updateCrownHeight)
{
    const std::vector<BracketInfo> snapshot = m_bracketInfos;
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
        BracketInfo row = snapshot[i];
        if (fdi != -1 && row.fdi != fdi)
            continue;
        double value = 0.0;
        if (updateCrownHeight)
            row.crownHeight = calCrownHeightForFDI(row.fdi, value) ? Fixed2(value) : QStringLiteral("/");
        row.bracketHeight = calBracketHeightForFDI(row.fdi, value) ? Fixed2(value) : QStringLiteral("/");
        m_bracketInfos[i] = row;
    }
    if (BracketDesignHandleDelegate* d = delegate())
        d->reloadData();
}

bool RVBracketDesignHandle::getBracketInfoByFdi(int fdi, BracketInfo& info) const
{
    for (const BracketInfo& row : m_bracketInfos)
        if (row.fdi == fdi) {
            info = row;
            return true;
        }
    return false;
}

double RVBracketDesignHandle::GetGridData(int fdi, int col) const
{
    for (const BracketInfo& row : m_bracketInfos)
        if (row.fdi == fdi) {
            bool ok = false;
            const float value = row.textOfField(col).toFloat(&ok);
            return ok ? double(value) : 0.0;
        }
    return 0.0;
}

QvBracket* RVBracketDesignHandle::getBracket(int fdi) const
{
    QvScheme* scheme = curScheme();
    QvModel* model = qvModel();
    QvTooth* tooth = model ? model->FindTooth(fdi) : nullptr;
    if (!HasBrackets(scheme) || !tooth)
        return nullptr;
    return scheme->m_pBracketList->FindBracket(tooth);
}

// ---- Placement

void RVBracketDesignHandle::designByCrownCenterWithBracket(QvBracket* bracket, bool bAuto)
{
    QvModel* model = qvModel();
    if (!bracket || !bracket->m_pTooth || !model)
        return;
    QvTooth* tooth = model->FindTooth(bracket->m_pTooth->GetFdi());
    if (!tooth)
        tooth = bracket->m_pTooth;
    (void)::designByCrownCenterWithBracket(*bracket, *tooth, getMatrix(tooth), GetGridData(tooth->GetFdi(), 1), bAuto);
    BracketEnv().viewManager().ClearEntityMatrices(bracket);
    setBracketPlacement(bracket);
}

bool RVBracketDesignHandle::addBracketWithTooth(QvTooth* tooth, bool bAuto)
{
    QvScheme* scheme = editableCopy();
    if (!tooth || !m_pBraSeries || !scheme)
        return false;
    QvBracketGeo* geo = nullptr;
    for (QvBracketGeo* body : m_pBraSeries->m_bodies)
        if (body->m_nFdi == tooth->GetFdi()) {
            geo = body;
            break;
        }
    QvBracketList* list = scheme->GetBracketList();
    if (!geo || !list)
        return false;
    auto* bracket = new QvBracket(geo);
    bracket->m_pTooth = tooth;
    list->AddBracket(bracket);
    if (QvModel* model = qvModel())
        model->AddEntity(bracket);
    designByCrownCenterWithBracket(bracket, bAuto);
    double convexity = 0.0;
    if (calCurrentConvexityByTooth(*tooth, getMatrix(tooth), WorldFrame(*bracket), convexity))
        m_bra2Height[bracket] = convexity;
    return true;
}

void RVBracketDesignHandle::initBracketPos()
{
    QvScheme* scheme = curScheme();
    if (!scheme)
        return;
    std::vector<QvToothBase*> teeth;
    scheme->GetTeeth(teeth);
    for (QvToothBase* base : teeth) {
        auto* tooth = dynamic_cast<QvTooth*>(base);
        if (tooth && tooth->GetState() != kQvToothExtracted)
            addBracketWithTooth(tooth, false);
    }
}

bool RVBracketDesignHandle::editBracketHeightFromFDI(int fdi, double height)
{
    QvModel* model = qvModel();
    QvBracket* bracket = editableCopy() ? getBracket(fdi) : nullptr;
    BracketInfo row;
    QvTooth* tooth = model ? model->FindTooth(fdi) : nullptr;
    if (!getBracketInfoByFdi(fdi, row) || !bracket || !tooth || !FaccCurveOf(tooth))
        return false;
    // A height whose plane misses the crown changes nothing: no selection, no undo step.
    const QvMatrix M = getMatrix(tooth);
    QvLine line;
    QvVector dirFacc;
    if (!QvFaccHeightLine(*tooth, M, height, line, dirFacc))
        return false;
    clearSelect();
    bracket->SetSelected(true);
    m_pSelBracket = bracket;
    addUndoData(std::make_unique<RVBracketUndoData>(bracket, nullptr,
                                                    [this, alive = std::weak_ptr<int>(m_alive)](const QvBracket* b,
                                                                                                 QvTooth* t) {
                                                        if (alive.lock())
                                                            undoBracket(b, t);
                                                    }));
    if (calBracketPositionByBracket(*bracket, *tooth, M, line, dirFacc, true)) {
        BracketEnv().viewManager().ClearEntityMatrices(bracket);
        setBracketPlacement(bracket);
    }
    if (m_pAuxTransform) {
        m_pAuxTransform->SetFrame(WorldFrame(*bracket));
        m_pAuxTransform->SetVisible(true);
    }
    m_bCommit = false;
    // The cell keeps the height as typed; the row says the same, so that a later reload
    // of the table does not bring back the height from before the edit. Not measured
    // again here.
    row.bracketHeight = Fixed2(height);
    for (BracketInfo& held : m_bracketInfos)
        if (held.fdi == fdi) {
            held = row;
            break;
        }
    updateView();
    invalidate();
    return true;
}

// ---- Selection and side views

void RVBracketDesignHandle::clearSelect()
{
    if (m_pSelBracket)
        m_pSelBracket->SetSelected(false);
    if (m_pSelTooth)
        m_pSelTooth->SetSelected(false);
    m_pSelBracket = nullptr;
    m_pSelTooth = nullptr;
    if (m_pAuxTransform)
        m_pAuxTransform->SetVisible(false);
    if (m_menu) {
        m_menu->deleteLater();
        m_menu = nullptr;
    }
}

void RVBracketDesignHandle::dropSelection()
{
    if (m_pAuxTransform)
        m_pAuxTransform->SetVisible(false);
    if (m_pSelBracket)
        m_pSelBracket->SetSelected(false);
    if (m_pSelTooth)
        m_pSelTooth->SetSelected(false);
    m_pSelTooth = nullptr;
    m_pSelBracket = nullptr;
    m_pMouseVtx = nullptr;
}

void RVBracketDesignHandle::selectBracket(QvBracket* bracket)
{
    dropSelection();
    m_pSelBracket = bracket;
    if (!bracket)
        return;
    if (m_pAuxTransform) {
        m_pAuxTransform->SetFrame(WorldFrame(*bracket));
        m_pAuxTransform->SetVisible(true);
    }
    bracket->SetSelected(true);
}

void RVBracketDesignHandle::selectTooth(QvTooth* tooth)
{
    dropSelection();
    m_pSelTooth = tooth;
}

QvTooth* RVBracketDesignHandle::focusTooth() const
{
    if (m_pSelTooth)
        return m_pSelTooth;
    return m_pSelBracket ? m_pSelBracket->m_pTooth : nullptr;
}

// ---- Mouse

void RVBracketDesignHandle::OnLButtonDblClkCallback(const QvGDIPoint& p)
{
    if (m_pAuxTransform)
        m_pAuxTransform->SetVisible(false);
    makeViewCurrent();
    QvRenderStatus* status = &BracketEnv().renderStatus();
    QvOpenGLSelect* selector = status->GetSelector();
    QvModel* model = qvModel();
    selector->SetModel(model);
    QvObject* picked = selector->Pick(p).m_pObject;
    auto* bracket = dynamic_cast<QvBracket*>(picked);
    if (bracket) {
        selectBracket(bracket);
    } else {
        const std::uint32_t saved = status->m_pickMask;
        status->m_pickMask = kVertexMask;
        QvVertex* vertex = selector->Pick(p).m_pVertex;
        status->m_pickMask = saved;
        auto* tooth = vertex && model ? dynamic_cast<QvTooth*>(model->FindMeshOfVertex(vertex)) : nullptr;
        selectTooth(tooth);
    }
    updateView();
}

void RVBracketDesignHandle::beginBracketGrab()
{
    if (!m_pSelBracket || !editableCopy())
        return;
    m_oldFrame = m_pAuxTransform ? m_pAuxTransform->m_curFrame : WorldFrame(*m_pSelBracket);
    addUndoData(std::make_unique<RVBracketUndoData>(m_pSelBracket, m_pSelTooth,
                                                    [this, alive = std::weak_ptr<int>(m_alive)](const QvBracket* b,
                                                                                                 QvTooth* t) {
                                                        if (alive.lock())
                                                            undoBracket(b, t);
                                                    }));
}

void RVBracketDesignHandle::LButtonDownCallback(const QvGDIPoint& p)
{
    if (m_pSelTooth) {
        for (int end = 0; end < 2; ++end) {
            QvAuxPoint* marker = markerOf(m_pSelTooth, end);
            if (marker && marker->HitTest(p.x, p.y)) {
                // Only a drag that began holds the view's drags.
                if (beginFaccDrag(end))
                    BracketEnv().renderStatus().GetAuxRender()->m_pHoverObject = marker;
                return;
            }
        }
    }
    m_grabbed = -1;
    if (m_pSelBracket && editableCopy() && m_pAuxTransform && m_pAuxTransform->PickHandle(p.x, p.y)) {
        m_grabbed = m_pAuxTransform->m_dragHandle;
        beginBracketGrab();
    }
}

void RVBracketDesignHandle::DragingCallback(const QvGDIPoint& p)
{
    if (m_bDrag) {
        makeViewCurrent();
        QvRenderStatus* status = &BracketEnv().renderStatus();
        QvOpenGLSelect* selector = status->GetSelector();
        const std::uint32_t saved = status->m_pickMask;
        status->m_pickMask = kVertexMask;
        selector->SetModel(qvModel());
        QvVertex* vertex = selector->Pick(p).m_pVertex;
        status->m_pickMask = saved;
        QvModel* model = qvModel();
        if (vertex && model && model->FindMeshOfVertex(vertex) == m_pSelTooth) {
            QvVector dir = status->GetRender()->GetPickRay(p).GetDirection();
            dir.Normalize();
            dragFaccTo(vertex, dir);
        }
        return;
    }
    if (!m_pSelBracket || !m_pAuxTransform || m_grabbed < 0 || m_grabbed == 4)
        return;
    (void)m_pAuxTransform->GetDragMatrix(BracketEnv().renderStatus().m_lastMousePoint, p, false);
    dragBracketTo(m_grabbed, m_pAuxTransform->m_curFrame);
}

void RVBracketDesignHandle::dragBracketTo(int handle, QvFrame N)
{
    QvBracket* bracket = m_pSelBracket;
    if (!bracket || !bracket->m_pTooth || handle < 0 || handle == 4 || !editableCopy())
        return;
    QvTooth* tooth = bracket->m_pTooth;
    const QvMatrix M = getMatrix(tooth);
    if (handle == 0 || handle == 2) {
        QvPoint hit;
        QvVector down = N.m_dirZ * -1.0;
        const int face = getIntersectFaceByLine(QvLine(N.m_centre, down), *tooth, M, hit);
        if (face < 0) {
            if (m_pAuxTransform)
                m_pAuxTransform->SetFrame(WorldFrame(*bracket));
            return;
        }
        QvMatrix inverse = M;
        if (!inverse.Invert())
            return;
        const double radius = bracket->m_pGeo ? bracket->m_pGeo->m_params[0] : 1.0;
        QvVector n = Rotate3(M, CalMeanNormalByMesh(*tooth, face, inverse * hit, radius));
        n.Normalize();
        QvVector y = m_oldFrame.m_dirY - n * m_oldFrame.m_dirY.Dot(n);
        y.Normalize();
        QvVector x = y.Cross(n);
        x.Normalize();
        N.m_centre = hit + n * convexityOf(bracket);
        N.SetAxes(x, y);
    }
    bracket->m_matrix = MotionTo(WorldFrame(*bracket), N) * bracket->m_matrix;
    if (m_pAuxTransform)
        m_pAuxTransform->SetFrame(N);
    m_oldFrame = N;
    setBracketPlacement(bracket);
    updateGridDataWidthFdi(tooth->GetFdi(), true);
}

void RVBracketDesignHandle::releaseBracket(int handle)
{
    QvBracket* bracket = m_pSelBracket;
    if (!bracket || !bracket->m_pTooth || handle < 0 || !editableCopy())
        return;
    QvTooth* tooth = bracket->m_pTooth;
    const QvMatrix M = getMatrix(tooth);
    (void)autoAdjustBracket(*bracket, *tooth, M, handle < QvAuxTransform::kFirstRing);
    m_oldFrame = WorldFrame(*bracket);
    double convexity = 0.0;
    if (calCurrentConvexityByTooth(*tooth, M, m_oldFrame, convexity))
        m_bra2Height[bracket] = convexity;
    if (m_pAuxTransform)
        m_pAuxTransform->SetFrame(m_oldFrame);
    setBracketPlacement(bracket);
    updateGridDataWidthFdi(tooth->GetFdi(), false);
    m_bCommit = false;
}

void RVBracketDesignHandle::LButtonUpCallback(const QvGDIPoint&)
{
    if (m_bDrag) {
        endFaccDrag();
        return;
    }
    if (!curScheme())
        return;
    if (m_pSelBracket && m_grabbed >= 0)
        releaseBracket(m_grabbed);
    m_grabbed = -1;
    if (m_pAuxTransform)
        m_pAuxTransform->PickHandle(-1, -1);
}

// ---- Context menu

void RVBracketDesignHandle::rightMouseDownCallback(const QvGDIPoint&)
{
    if (m_menu) {
        m_menu->deleteLater();
        m_menu = nullptr;
    }
}

void RVBracketDesignHandle::rightMouseUpCallback(const QvGDIPoint& p)
{
    rightMouseDownCallback(p);
    makeViewCurrent();
    QvRenderStatus* status = &BracketEnv().renderStatus();
    QvOpenGLSelect* selector = status->GetSelector();
    selector->SetModel(qvModel());
    const std::uint32_t saved = status->m_pickMask;
    // The one item the menu offers: the label and what choosing it does. Without a copy
    // to edit there is nothing to offer.
    QString item;
    void (RVBracketDesignHandle::*choose)() = nullptr;
    QvScheme* copy = editableCopy();
    if (copy && m_pSelBracket) {
        status->m_pickMask = kBracketMask;
        if (selector->Pick(p).m_pObject == m_pSelBracket) {
            item = QStringLiteral("删除");
            choose = &RVBracketDesignHandle::deleteBracketAction;
        }
    } else if (copy && m_pSelTooth && !(HasBrackets(copy) && copy->m_pBracketList->FindBracket(m_pSelTooth))) {
        status->m_pickMask = kToothMask;
        if (selector->Pick(p).m_pObject == m_pSelTooth) {
            item = QStringLiteral("添加");
            choose = &RVBracketDesignHandle::addBracketAction;
        }
    }
    status->m_pickMask = saved;
    if (!choose)
        return;
    QWidget* view = BracketEnv().view ? BracketEnv().view() : nullptr;
    m_menu = new QMenu(view);
    m_menu->setObjectName(QStringLiteral("bracketMenu"));
    QAction* action = m_menu->addAction(item);
    QObject::connect(action, &QAction::triggered, m_menu, [this, choose] { (this->*choose)(); });
    m_menu->popup(QCursor::pos());
}

void RVBracketDesignHandle::addBracketAction()
{
    rightMouseDownCallback({});
    QvTooth* tooth = m_pSelTooth;
    if (!tooth || !editableCopy())
        return;
    addUndoData(std::make_unique<RVBracketUndoData>(nullptr, tooth,
                                                    [this, alive = std::weak_ptr<int>(m_alive)](const QvBracket* b,
                                                                                                 QvTooth* t) {
                                                        if (alive.lock())
                                                            undoBracket(b, t);
                                                    }));
    addBracketWithTooth(tooth, true);
    m_bCommit = false;
    updateView();
    updateGridDataWidthFdi(tooth->GetFdi(), false);
    invalidate();
}

void RVBracketDesignHandle::deleteBracketAction()
{
    rightMouseDownCallback({});
    QvScheme* scheme = editableCopy();
    if (HasBrackets(scheme) && m_pSelBracket) {
        QvBracket* bracket = m_pSelBracket;
        const int fdi = bracket->m_pTooth ? bracket->m_pTooth->GetFdi() : -1;
        addUndoData(std::make_unique<RVBracketUndoData>(bracket, nullptr,
                                                        [this, alive = std::weak_ptr<int>(m_alive)](
                                                            const QvBracket* b, QvTooth* t) {
                                                            if (alive.lock())
                                                                undoBracket(b, t);
                                                        }));
        if (QvModel* model = qvModel())
            model->RemoveEntity(bracket->GetID(), false);
        BracketEnv().viewManager().ClearEntityMatrices(bracket);
        m_bra2Height.erase(bracket);
        scheme->m_pBracketList->RemoveBracket(bracket);
        m_pSelBracket = nullptr;
        if (m_pAuxTransform)
            m_pAuxTransform->SetVisible(false);
        updateView();
        updateGridDataWidthFdi(fdi, false);
        m_bCommit = false;
    }
    invalidate();
}

// ---- Undo

void RVBracketDesignHandle::addUndoData(std::unique_ptr<RVUndoData> data)
{
    RVHandle::addUndoData(std::move(data));
    enableUndoButtons();
}

// Without a copy to edit the records are kept, undone by nothing.
void RVBracketDesignHandle::undo()
{
    if (!editableCopy())
        return;
    RVHandle::undo();
    enableUndoButtons();
    invalidate();
}

void RVBracketDesignHandle::undoToIndex(std::int64_t n)
{
    if (!editableCopy())
        return;
    RVHandle::undoToIndex(n);
    invalidate();
}

void RVBracketDesignHandle::clearUndoData()
{
    RVHandle::clearUndoData();
    enableUndoButtons();
}

void RVBracketDesignHandle::resetAction()
{
    if (!editableCopy())
        return;
    undoToIndex(0);
    clearUndoData();
    updateGridDataWidthFdi(-1, true);
}

void RVBracketDesignHandle::undoBracket(const QvBracket* copy, QvTooth* tooth)
{
    QvScheme* scheme = editableCopy();
    if (!HasBrackets(scheme))
        return;
    QvBracketList* list = scheme->m_pBracketList;
    QvBracket* b = tooth ? list->FindBracket(tooth) : nullptr;
    QvModel* model = qvModel();
    bool removed = false;
    if (!b && copy) {
        b = new QvBracket();
        b->CopyFrom(*copy);
        b->SetSelected(false);
        list->AddBracket(b);
        if (model)
            model->AddEntity(b);
        updateView();
    } else if (!b) {
        return;
    } else if (!copy) {
        if (model)
            model->RemoveEntity(b->GetID(), false);
        BracketEnv().viewManager().ClearEntityMatrices(b);
        m_bra2Height.erase(b);
        // The selection goes whichever bracket it was, and with it the highlight: the
        // gizmo is hidden below.
        if (m_pSelBracket)
            m_pSelBracket->SetSelected(false);
        m_pSelBracket = nullptr;
        list->RemoveBracket(b);
        b = nullptr;
        removed = true;
        updateView();
    } else {
        const bool selected = Selected(b);
        b->CopyFrom(*copy);
        b->SetSelected(selected);
    }
    if (!removed && b)
        setBracketPlacement(b);
    if (m_pAuxTransform) {
        if (!m_pSelBracket)
            m_pAuxTransform->SetVisible(false);
        else
            m_pAuxTransform->SetFrame(WorldFrame(*m_pSelBracket));
    }
    if (tooth)
        updateGridDataWidthFdi(tooth->GetFdi(), true);
}

