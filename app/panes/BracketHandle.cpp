// SPDX-License-Identifier: GPL-3.0-or-later
// The bracket handle's life: start and end, the working copies per scheme name, the
// scheme names and the showing of a scheme's brackets; the plain texts.
#include "app/panes/BracketHandleParts.h"

#include "app/design/RVDMOprationManager.h"
#include "app/design/RVDMViewHandle.h"
#include "app/design/RVDesignBarPorts.h"
#include "app/design/RivelaView.h"
#include "app/panes/StepPaneServices.h"

#include "core/geometry/QvIdentity4.h"
#include "core/collision/QvCollisionDetectMgr.h"
#include "core/design/QvBracketGeo.h"
#include "core/design/QvBracketPlacement.h"
#include "core/design/QvBracketSeriesMgr.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxTransform.h"

#include <QOpenGLWidget>

using namespace brackethandle;

BracketHandleEnv& BracketEnv() { return StepPanes(); }

void ResetBracketEnv() { ResetStepPaneServices(); }

// ---- Plain texts

namespace brackethandle {

// FDI numbers run in quadrants of eight: row 7 gives 7 + 0 + 11 = 18, row 8 gives 0 + 10 + 11 =
// 21, and the last of the 32 rows, 31, gives 7 + 30 + 11 = 48.
int RowFdi(int row) { return (row % 8) + 10 * (row / 8) + 11; }

QString BrandText(const std::string (&a)[8])
{
    QString text = QStringLiteral("品牌：") + FromGb(a[0]);
    QString second = QStringLiteral("型号：");
    // These are one-based attribute numbers in display order, so 2 reads a[1] and 8 reads a[7].
    // The first attribute is already in the brand line and the seventh is not shown.
    for (const int i : {2, 5, 6, 3, 4, 8}) {
        const std::string& value = a[i - 1];
        // An empty attribute also drops the extra space or comma that would follow it, since both
        // are added further down in the same pass.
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
    // The handle is built when the maker is called, not at registration. The lambda captures
    // nothing, so it depends on no object's lifetime.
    BracketDesignHandle::SetMaker([] { return std::make_unique<RVBracketDesignHandle>(); });
}

// ---- Life

RVBracketDesignHandle::RVBracketDesignHandle() = default;

RVBracketDesignHandle::~RVBracketDesignHandle()
{
    // Set before the teardown so that a permission query still waiting on its worker can end. That
    // worker holds its own share of the flag, which therefore outlives the handle.
    m_gone->store(true);
    clear();
}

QvModel* RVBracketDesignHandle::qvModel() const { return BracketEnv().model ? BracketEnv().model() : nullptr; }

QvScheme* RVBracketDesignHandle::curScheme() const
{
    // Without a scheme of its own, as before Initialize, after clear or after an upload that left
    // none, the handle answers with the case's current scheme. The result is therefore not
    // necessarily a copy that may be edited; editing goes through editableCopy.
    if (m_pCurScheme)
        return m_pCurScheme;
    QvSchemeMgr* schemes = Schemes(qvModel());
    return schemes ? schemes->GetCurScheme() : nullptr;
}

QvMatrix RVBracketDesignHandle::getMatrix(const QvTooth* tooth) const
{
    // The matrix is that of the tooth in the scheme's initial step. A missing scheme, tooth or
    // step gives the identity, so callers need no check of their own.
    QvScheme* scheme = curScheme();
    const QvTreatStep* step = scheme && tooth ? scheme->GetInitialStep(tooth) : nullptr;
    return step ? *step->GetMatrix() : QvIdentity4();
}

void RVBracketDesignHandle::makeViewCurrent() const
{
    // A missing view, or one that is not an OpenGL widget, makes the cast null and the call does
    // nothing, which lets the handle run without a window.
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
    // A second call changes nothing until clear has run. Without a model the flag stays unset, so
    // a later call with an open case still does the whole opening.
    if (m_initialized || !model)
        return true;
    m_initialized = true;
    // Every opening gets its own number, which commitAction passes along with its question. If the
    // pane is closed and reopened meanwhile, continueCommit sees the numbers differ and drops the
    // late answer.
    ++m_session;
    BracketUpload::Watch(this, model);
    QvRenderStatus* status = &BracketEnv().renderStatus();
    // Kept so that clear can give the view back the picking it had before the pane narrowed it to
    // brackets.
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
            // The key is the name at the time of copying and stays so when a commit renames the
            // copy; look copies up by key, not by their present name.
            m_bckSchemes[source->GetName()] = copy;
            m_pCurScheme = copy;
        }
    initBracketFaccAux();
    const QString code = BracketEnv().bracketCode ? BracketEnv().bracketCode() : QString();
    // Without a bracket code there is no series, and initBracketInfo then leaves the brand text
    // empty.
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

    // True means there is nothing unsent, and commitAction asks first before sending such a scheme
    // again.
    m_bCommit = true;
    if (m_pCurScheme) {
        // Three cases: existing brackets are shown as they are; a list that is there but has none
        // gets brackets placed, which counts as an unsent change; a scheme without a list is left
        // alone.
        if (HasBrackets(m_pCurScheme)) {
            showBracketByScheme(m_pCurScheme, true, true, nullptr);
        } else if (m_pCurScheme->GetBracketList()) {
            initBracketPos();
            updateGridDataWidthFdi(-1, false);
            m_bCommit = false;
        }
        // Measured after the placement above, so that newly placed brackets get their heights too.
        storeConvexities(m_pCurScheme);
    }
    // One upload per case: a commit of an earlier opening may still be out.
    if (BracketUpload::Running(model))
        if (BracketDesignHandleDelegate* d = delegate())
            d->enableCommit(false);
    updateView();
    return true;
}

void RVBracketDesignHandle::clear()
{
    if (!m_initialized)
        return;
    // Cleared before the teardown, so a further call, such as the destructor's after the pane was
    // closed, returns at once.
    m_initialized = false;
    // An upload under way goes on without the pane; a permission answer still to come
    // commits nothing.
    BracketUpload::Unwatch(this);
    m_committing = false;
    QvRenderStatus* status = &BracketEnv().renderStatus();
    QvAuxRender* aux = status->GetAuxRender();
    // The hover pointer goes first, since it could otherwise be left on a marker or tube deleted
    // below.
    aux->m_pHoverObject = nullptr;
    clearSelect();
    if (m_pAuxTransform) {
        aux->RemoveObject(m_pAuxTransform, true);
        m_pAuxTransform = nullptr;
    }
    m_pSelPoint = nullptr;
    m_bDrag = false;
    // This map holds the tubes and also both markers of each tooth. Deleting through it alone
    // frees each object once, and m_markers, which holds the same pointers, is only emptied.
    for (auto& [object, tooth] : m_toothFaccAux)
        delete object;
    m_toothFaccAux.clear();
    m_markers.clear();
    // The case's scheme a commit left the pane on.
    QvScheme* committed = currentCopy() ? nullptr : m_pCurScheme;
    for (auto& [name, copy] : m_bckSchemes) {
        // The brackets leave the view and the model before their scheme is deleted, or both could
        // keep pointers to freed brackets.
        showBracketByScheme(copy, false, true, nullptr);
        // The copy being sent is the upload's, to settle or end.
        if (copy != m_sending)
            delete copy;
    }
    m_bckSchemes.clear();
    m_sending = nullptr;
    // None of its brackets stays in the view or the model, whatever came after the commit.
    if (committed)
        showBracketByScheme(committed, false, true, nullptr);
    m_pCurScheme = nullptr;
    // The heights are keyed by bracket address, so none may outlive the copies just deleted: a
    // later bracket could get the same address.
    m_bra2Height.clear();
    // The qualified call runs the base class's version and not this class's override.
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
    // The caller takes ownership. Both callers put the copy into m_bckSchemes, from which clear
    // deletes it unless an upload has it.
    auto* copy = new QvScheme();
    copy->SetModel(source->GetModel());
    copy->CopyFrom(*source, true);
    // The copy's collision manager must work on the copy itself and not on the scheme it was made
    // from.
    QvGetCollisionDetectMgr(*copy).SetScheme(copy);
    if (BracketEnv().initGums)
        BracketEnv().initGums(copy);
    return copy;
}

QvScheme* RVBracketDesignHandle::currentCopy() const
{
    // Compared by address, so a case scheme that took over after a commit is not mistaken for a
    // copy, even under the same name.
    for (const auto& [key, copy] : m_bckSchemes)
        if (copy == m_pCurScheme)
            return copy;
    return nullptr;
}

QvScheme* RVBracketDesignHandle::editableCopy() const
{
    QvScheme* copy = currentCopy();
    return copy && copy == m_sending ? nullptr : copy;
}

QvScheme* RVBracketDesignHandle::getBckSchemeForSchemeName(const QString& name) const
{
    // By the key, the name it was copied from: a commit renames the copy it sends, which
    // stays the copy of that scheme until the service answers.
    for (const auto& [key, copy] : m_bckSchemes)
        if (FromGb(key) == name)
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
        // Walked from the back, so the newest entries at the end of the case's list come first:
        // schemes A, B, C are offered as C, B, A.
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
    // Searched from the end, so of several schemes with one name the last wins. The case's own
    // current index moves along with the pane's choice.
    for (int i = int(all.size()) - 1; i >= 0; --i)
        if (FromGb(all[size_t(i)]->GetName()) == name) {
            found = all[size_t(i)];
            schemes->SetCurIndex(i);
            break;
        }
    // A copy made earlier is used again with its edits. Only a name with neither a copy nor a
    // scheme in the case ends here, leaving the current scheme as it was.
    if (!copy) {
        if (!found)
            return;
        copy = copyScheme(found);
        m_bckSchemes[found->GetName()] = copy;
    }
    // A scheme the case took is shown only while the pane stands on it.
    if (m_pCurScheme && m_pCurScheme != copy && !currentCopy())
        showBracketByScheme(m_pCurScheme, false, true, nullptr);
    // Set before the table and the brackets are refreshed, since the loop below decides by it
    // which copy is shown.
    m_pCurScheme = copy;
    clearSelect();
    clearUndoData();
    updateGridDataWidthFdi(-1, false);
    // Every other copy's brackets are taken out of the model as well as hidden, so only the chosen
    // copy's can be there to pick.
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
        // Stored whatever the calculation answered; its start value of 0.0 stands if it wrote
        // nothing.
        m_bra2Height[bracket] = convexity;
    }
}

double RVBracketDesignHandle::convexityOf(const QvBracket* bracket) const
{
    const auto it = m_bra2Height.find(bracket);
    // A bracket never measured reads as 0.0, the same as one measured at zero.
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
    // The tooth narrows only this pass, and null means every bracket. With controlEntity the
    // second pass goes over all brackets of the scheme whatever the tooth.
    for (QvBracket* bracket : scheme->m_pBracketList->m_brackets)
        if (!tooth || bracket->m_pTooth == tooth)
            bracket->SetVisible(show);
    if (!controlEntity)
        return;
    for (QvBracket* bracket : scheme->m_pBracketList->m_brackets) {
        if (show) {
            bracket->SetVisible(true);
            // Looked up by ID first, so showing a scheme twice does not add its brackets twice.
            if (model && !model->FindEntity(bracket->GetID()))
                model->AddEntity(bracket);
            BracketEnv().viewManager().SetEntityMatrix(bracket, bracket->m_matrix, false);
        } else {
            // A bracket leaving the model may be deleted next, as in clear, so the selection must
            // not keep pointing at it.
            if (m_pSelBracket == bracket)
                m_pSelBracket = nullptr;
            TakeOut(bracket, model);
        }
    }
}
