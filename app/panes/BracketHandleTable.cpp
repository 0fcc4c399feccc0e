// SPDX-License-Identifier: GPL-3.0-or-later
// The bracket handle's table rows (crown and bracket heights per tooth) and the
// placement of brackets on the crowns, a typed height included.
#include "app/panes/BracketHandleParts.h"

#include "core/design/QvBracketGeo.h"
#include "core/design/QvBracketPlacement.h"
#include "core/design/QvBracketSeriesMgr.h"
#include "core/geometry/QvPlane.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxTransform.h"

using namespace brackethandle;

namespace {

// Keeps the 32-row table of crown and bracket heights as text, and places brackets on teeth using
// those heights. The rows are laid out first with "/" in both height cells, then filled by
// measuring the current scheme, where "/" again stands for a height that could not be measured.
// Placement reads a height back out of the table by parsing its text, so the cells are input as
// well as display. A typed height takes the other direction: it moves the bracket first and is
// then written into its row.
QString Fixed2(double value) { return QString::asprintf("%.2f", value); }

} // namespace

// ---- Table

void RVBracketDesignHandle::initGrid()
{
    // The rows are cleared before the series is tested, so without a series the table stays empty.
    // getBracketInfoByFdi() then finds no row, and editBracketHeightFromFDI() refuses every tooth.
    m_bracketInfos.clear();
    if (!m_pBraSeries)
        return;
    m_bracketInfos.reserve(32);
    for (int row = 0; row < 32; ++row)
        m_bracketInfos.push_back({brackethandle::RowFdi(row), QStringLiteral("/"), QStringLiteral("/")});
}

// A missing model, tooth or scheme, or an extracted tooth, gives false and leaves h as it was;
// updateGridDataWidthFdi() turns that into "/".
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

// An fdi of -1 measures every row, any other value only the row of that tooth. With
// updateCrownHeight false the crown cell keeps its text and only the bracket height is measured
// again.
void RVBracketDesignHandle::updateGridDataWidthFdi(int fdi, bool updateCrownHeight)
{
    // The loop reads from a copy but writes back by index, so the table must keep its size and row
    // order while the heights are measured.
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
    // The delegate reloads once, after the last row is written, and not once per row.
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

// The result is the height as displayed, not as measured: 4.256 is stored as "4.26" and is read
// back as about 4.26. A "/" cell and an unknown tooth both give 0.0, so a caller cannot tell them
// from a real zero.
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
    // The model's own tooth with this number is preferred; the tooth the bracket points to serves
    // only when the model has none.
    QvTooth* tooth = model->FindTooth(bracket->m_pTooth->GetFdi());
    if (!tooth)
        tooth = bracket->m_pTooth;
    (void)::designByCrownCenterWithBracket(*bracket, *tooth, getMatrix(tooth), GetGridData(tooth->GetFdi(), 1), bAuto);
    BracketEnv().viewManager().ClearEntityMatrices(bracket);
    setBracketPlacement(bracket);
}

// Each test that can return false comes before the bracket is created, so a refusal leaves no
// bracket in the list or the model.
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
    // The tooth has to be set before the placement below, which returns at once for a bracket
    // without one.
    bracket->m_pTooth = tooth;
    list->AddBracket(bracket);
    if (QvModel* model = qvModel())
        model->AddEntity(bracket);
    designByCrownCenterWithBracket(bracket, bAuto);
    // The convexity is measured from the bracket's world frame, so it has to follow the placement.
    // If it cannot be measured, m_bra2Height gets no entry, but the bracket stays and the result
    // is still true.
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
        // The result is ignored on purpose of the loop: a tooth for which the series has no body
        // simply gets no bracket, and the remaining teeth go on.
        if (tooth && tooth->GetState() != kQvToothExtracted)
            addBracketWithTooth(tooth, false);
    }
}

bool RVBracketDesignHandle::editBracketHeightFromFDI(int fdi, double height)
{
    QvModel* model = qvModel();
    // editableCopy() runs first, so a bracket is looked up only once there is a scheme to edit.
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
    // The undo step is recorded before the bracket moves, so it has to stay ahead of the
    // placement. Its callback holds only a weak reference to m_alive: if the step is replayed
    // after the handle has gone, the lock fails and the dangling this is not used.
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
        // The gizmo takes its frame after the placement, so it lands where the bracket is now.
        m_pAuxTransform->SetFrame(WorldFrame(*bracket));
        m_pAuxTransform->SetVisible(true);
    }
    m_bCommit = false;
    // The cell keeps the height as typed; the row says the same, so that a later reload
    // of the table does not bring back the height from before the edit. Not measured
    // again here.
    row.bracketHeight = Fixed2(height);
    // row is a copy filled by getBracketInfoByFdi(), so the new text reaches the table only by
    // being stored back here.
    for (BracketInfo& held : m_bracketInfos)
        if (held.fdi == fdi) {
            held = row;
            break;
        }
    updateView();
    invalidate();
    return true;
}
