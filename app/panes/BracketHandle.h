// SPDX-License-Identifier: GPL-3.0-or-later
// The bracket design handle: per scheme name a private working copy of the open case's
// scheme, a bracket on every crown of it, the facial-axis curves (FACC) as tubes with
// draggable end markers, the move/rotate gizmo on the selected bracket, the three side
// views of the selected tooth, undo, the 32 table rows and the commit of the edited
// copy as a new bracket scheme. It has no widget: the bracket pane (id 10) shows what
// it publishes and forwards the 3-D view's callbacks. Registering it (RegisterBracketHandle)
// is what makes pane 10. Its sources: BracketHandle.cpp (life, copies, scheme names),
// BracketHandleTable.cpp (rows, placement), BracketHandleMouse.cpp (selection, mouse,
// menu, undo), BracketHandleFacc.cpp (the curves' tubes and their drag),
// BracketHandleViews.cpp (the side views), BracketHandleCommit.cpp (commit, file writing;
// the upload itself is a BracketUpload, which outlives the handle and settles the case).
//
// What it takes from the running application (document, view, step bar, the views and
// render state, the operation hub, the case service, the clock) goes through the panes'
// services (BracketEnv() is StepPanes()), which tests replace to run the handle without
// a window. GUI thread only; the seating search runs its own workers and the permission
// query runs on a worker thread.
#pragma once

#include "app/panes/BracketDesignHandle.h"
#include "app/panes/BracketHandleUpload.h"
#include "app/panes/StepPaneServices.h"
#include "app/shell/panes/RVHandle.h"

#include "core/geometry/QvFrame.h"
#include "core/geometry/QvMatrix.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QvAuxObject;
class QvAuxPipeLine;
class QvAuxPoint;
class QvAuxTransform;
class QvBracket;
class QvBracketGeoSeries;
class QvBSplineCurve;
class QvEntity;
class QvModel;
class QvScheme;
class QvTooth;
class QvVertex;
class QvView;
class QWidget;
class RVCaseInfo;
class RVStepBarPort;


// The panes' services (StepPanes()) and back to the application's.
BracketHandleEnv& BracketEnv();
void ResetBracketEnv();

// Makes pane 10 with this handle.
void RegisterBracketHandle();

namespace brackethandle {

// Row i of the table holds FDI (i mod 8) + 10 (i div 8) + 11.
int RowFdi(int row);
// "品牌：A1\n型号：A2  A5 A6 A3 A4  ，A8 " from the eight attributes (UTF-8), empties skipped.
QString BrandText(const std::string (&attributes)[8]);
// The name of a further bracket scheme: the first type-6 scheme's name up to its first
// "-", the count of type-6 schemes + 1 and the date.
QString NextSchemeName(const QString& firstName, int type6Count, const QString& date);
// The axis pairs of side views 1 to 3 for a focus tooth (sign per axis X, Y, Z: index
// 0..2 with sign; see SideViewAxes).
struct AxisPair {
    int axis1, sign1, axis2, sign2;
};
void SideViewAxes(int fdi, AxisPair out[3]);

} // namespace brackethandle

// An index stepped back and forth over 0 .. count - 1, for animations beside the handle
// (the design itself never steps one).
struct PingPongIndex {
    void* first = nullptr;
    void* second = nullptr;
    std::int32_t count = 5;
    std::int32_t index = 0;
    std::uint8_t flag = 0;
    std::uint8_t backward = 0;
    // Both forms start again: count 5, index 0, flag clear, forward. The first also
    // zeroes both words; the second leaves the second word as it was.
    void init()
    {
        second = nullptr;
        initKeepingSecond();
    }
    void initKeepingSecond()
    {
        first = nullptr;
        count = 5;
        index = 0;
        flag = 0;
        backward = 0;
    }
    // Forward: up by one; the step that would reach count turns instead and stays at
    // count - 1, so the index never leaves 0 .. count - 1. Backward: down by one while at
    // least 1, else turn at 1 (at 0 when count leaves no room for 1).
    void step()
    {
        if (!backward) {
            if (std::int64_t(index) + 1 < count)
                ++index;
            else {
                backward = 1;
                index = count - 1;
            }
        } else if (index >= 1) {
            --index;
        } else {
            backward = 0;
            index = count > 1 ? 1 : 0;
        }
    }
};

class RVBracketDesignHandle : public BracketDesignHandle, public RVHandle, private BracketUpload::Watcher {
public:
    RVBracketDesignHandle();
    ~RVBracketDesignHandle() override;

    // ---- BracketDesignHandle
    bool Initialize() override;
    void clear() override;
    void setCurSchemeName(const QString& name) override;
    std::vector<BracketInfo> datas() const override { return m_bracketInfos; }
    const std::vector<BracketInfo>& bracketInfos() const { return m_bracketInfos; }
    // The rows as given, without a reload of the table.
    void setBracketInfos(std::vector<BracketInfo> rows) { m_bracketInfos = std::move(rows); }
    QString bracketBrandInfo() const override { return m_bracketBrandInfo; }
    bool editBracketHeightFromFDI(int fdi, double height) override;
    void undoAction() override { undo(); }
    void resetAction() override;
    void commitAction() override;
    void LButtonDownCallback(const QvGDIPoint& p) override;
    void DragingCallback(const QvGDIPoint& p) override;
    void LButtonUpCallback(const QvGDIPoint& p) override;
    void OnLButtonDblClkCallback(const QvGDIPoint& p) override;
    void rightMouseDownCallback(const QvGDIPoint& p) override;
    void rightMouseUpCallback(const QvGDIPoint& p) override;
    void Draw() override;

    // ---- RVHandle
    void undo() override;
    void undoToIndex(std::int64_t n) override;
    void addUndoData(std::unique_ptr<RVUndoData> data) override;
    void clearUndoData() override;

    // ---- State, for the pane's tests and the road
    QvScheme* curScheme() const;
    QvModel* qvModel() const;
    const QStringList& schemeNames() const { return m_schemeNames; }
    const QString& curSchemeName() const { return m_curSchemeName; }
    bool isCommitted() const { return m_bCommit; }
    bool isCommitting() const { return m_committing; }
    QvBracket* selectedBracket() const { return m_pSelBracket; }
    QvTooth* selectedTooth() const { return m_pSelTooth; }
    QvAuxTransform* gizmo() const { return m_pAuxTransform; }
    QvBracketGeoSeries* series() const { return m_pBraSeries; }
    const std::map<std::string, QvScheme*>& copies() const { return m_bckSchemes; }
    double convexityOf(const QvBracket* bracket) const;
    // The FACC tube and the two markers of a tooth (null when none).
    QvAuxPipeLine* tubeOf(const QvTooth* tooth) const;
    QvAuxPoint* markerOf(const QvTooth* tooth, int end) const;
    QMenu* contextMenu() const { return m_menu; }
    // The path of the last scheme file written by a commit.
    const QString& lastCommitPath() const { return m_lastPath; }

    // ---- Operations (public for tests)
    QvMatrix getMatrix(const QvTooth* tooth) const;
    QvBracket* getBracket(int fdi) const;
    void updateGridDataWidthFdi(int fdi, bool updateCrownHeight);
    double GetGridData(int fdi, int col) const;
    // A copy of the first row of that tooth; false when the table has none.
    bool getBracketInfoByFdi(int fdi, BracketInfo& info) const;
    void initSchemeNames();
    void showBracketByScheme(QvScheme* scheme, bool show, bool controlEntity, const QvTooth* tooth);
    bool addBracketWithTooth(QvTooth* tooth, bool bAuto);
    void designByCrownCenterWithBracket(QvBracket* bracket, bool bAuto);
    // Selection without picking: what a double click on the bracket or the tooth does.
    // Hides the gizmo and deselects the bracket and tooth.
    void dropSelection();
    void selectBracket(QvBracket* bracket);
    void selectTooth(QvTooth* tooth);
    void clearSelect();
    void addBracketAction();
    void deleteBracketAction();
    // The gizmo steps of a drag, with the gizmo's own frame already moved to N (what
    // GetDragMatrix did): snaps to the crown for handles 0 and 2, moves the bracket.
    void dragBracketTo(int handle, QvFrame N);
    // The release of a grab: seats the bracket (tilt search for arrows).
    void releaseBracket(int handle);
    void beginBracketGrab();
    // The end-marker drag of the FACC without a window: start on the marker of the
    // selected tooth, move onto a tooth vertex seen along rayDir, release.
    bool beginFaccDrag(int end);
    void dragFaccTo(QvVertex* vertex, const QvVector& rayDir);
    void endFaccDrag();
    void updateView();
    // The side views show the focus tooth (the selected tooth, else the selected
    // bracket's) and its selected bracket, and nothing of list, the case's brackets or
    // the gizmo; the main view shows each bracket whose tooth it shows. Only with four
    // views.
    void changeEntityVisibleCallbackVecEntity(std::vector<QvEntity*> list);
    // The same over every entity of the case model.
    void drawBracket();
    void undoBracket(const QvBracket* copy, QvTooth* tooth);
    void undoFaccCurve(const QvBSplineCurve* curve, QvTooth* tooth);

private:
    QvScheme* copyScheme(QvScheme* source);
    // m_pCurScheme while it is one of the handle's copies; null once committed.
    QvScheme* currentCopy() const;
    // The copy edits go to: the current copy unless its upload is under way. Without it
    // (none opened, committed, or being sent) nothing is edited: what the case holds or
    // what was sent is not changed behind the doctor's back.
    QvScheme* editableCopy() const;
    // The copy made of the scheme of that name.
    QvScheme* getBckSchemeForSchemeName(const QString& name) const;
    void initBracketFaccAux();
    QvAuxPipeLine* createPipeLine(const QvTooth* tooth, const QvMatrix& M) const;
    void UpdateAuxPipeLine(const QvTooth* tooth, const QvBSplineCurve* curve);
    void updateAuxPoint(const QvTooth* tooth, const QvBSplineCurve* curve);
    void initGrid();
    void initBracketInfo();
    void initBracketPos();
    void storeConvexities(QvScheme* scheme);
    void setBracketPlacement(QvBracket* bracket);
    QvTooth* focusTooth() const;
    bool calCrownHeightForFDI(int fdi, double& h) const;
    bool calBracketHeightForFDI(int fdi, double& h) const;
    void invalidate();
    void enableUndoButtons();
    void makeViewCurrent() const;
    QvView* mainView() const;
    // Commit steps after the permission answer, asked while the pane was open that time.
    void continueCommit(bool allowed, std::uint64_t session);
    // The scheme file the commit sends, read back as it is written: fault, when given,
    // takes what the doctor is told of a file the program would not read back
    // (PlanReadBack.h), and the answer is then false.
    bool writeRVSToPath(const QString& path, struct CommitRecord& record, QString* fault = nullptr);
    // An upload on the case ended: its copy leaves the copies (a refused one stays, to be
    // edited again) and the list and commit button follow the case; accepted while the
    // pane stood on the copy, what the case took is shown in its place.
    bool uploadEnded(const BracketUpload& upload, BracketUpload::Outcome outcome) override;

    QvAuxTransform* m_pAuxTransform = nullptr;
    std::map<QvAuxObject*, QvTooth*> m_toothFaccAux;
    // The two markers of each tooth (parameter 0, then 1), also held in m_toothFaccAux.
    std::map<const QvTooth*, std::pair<QvAuxPoint*, QvAuxPoint*>> m_markers;
    std::map<std::string, QvScheme*> m_bckSchemes;
    QvBracketGeoSeries* m_pBraSeries = nullptr;
    QvScheme* m_pCurScheme = nullptr;
    bool m_bCommit = true;
    std::map<const QvBracket*, double> m_bra2Height;
    QvBracket* m_pSelBracket = nullptr;
    QvTooth* m_pSelTooth = nullptr;
    QvVertex* m_pMouseVtx = nullptr;
    QvAuxPoint* m_pSelPoint = nullptr;
    QvFrame m_oldFrame;
    bool m_bDrag = false;
    int m_grabbed = -1;
    QStringList m_schemeNames;
    QString m_bracketBrandInfo;
    QString m_curSchemeName;
    std::vector<BracketInfo> m_bracketInfos;
    QMenu* m_menu = nullptr;
    bool m_initialized = false;
    // Counts the openings: a permission answer for an earlier one commits nothing.
    std::uint64_t m_session = 0;
    // From the click until the upload this handle started ends (or the pane closes).
    bool m_committing = false;
    // The copy this handle's upload is sending, until that upload ends or the pane
    // closes: the upload's, neither edited nor deleted here.
    QvScheme* m_sending = nullptr;
    QString m_lastPath;
    std::uint32_t m_savedPickMask = 0;
    // Completions of a commit hold this weakly: the handle may be gone when they run.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Set when the handle goes: the permission query still waiting ends.
    RVCancelFlag m_gone = std::make_shared<std::atomic_bool>(false);
};
