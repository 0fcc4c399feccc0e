// SPDX-License-Identifier: GPL-3.0-or-later
// The logic of the target-design pane (id 9): the scheme is put on its last step,
// the doctor picks a tooth with a double click, moves and turns it with the gizmo,
// undoes the edits of that tooth, extracts and restores teeth; collisions,
// attachments, gums and the pontics follow. What it needs of the design window
// (picking, placements in the views, the step bar, the movement-table window) comes
// through TargetDesignPorts, so that tests drive it without a window. The scheme is
// edited in place. GUI thread only.
#pragma once

#include "core/geometry/QvGDI.h"
#include "core/geometry/QvMatrix.h"
#include "core/measure/QvToothMovement.h"
#include "core/scheme/QvRestepVirtualTeeth.h"
#include "core/scheme/QvSchemeHinge.h"
#include "core/scheme/QvSchemeReadBack.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QvAuxTransform;
class QvEntity;
class QvHingeAxis;
class QvModel;
class QvObject;
class QvRenderStatus;
class QvScheme;
class QvToothBase;
class QvTreatStep;
class QvViewDrawInfo;
class RVStepBarPort;

// What the controller asks of the design window; an empty function does nothing
// (or answers null).
struct TargetDesignPorts {
    std::function<QvModel*()> model;
    std::function<QvScheme*()> scheme; // the model's current scheme
    std::function<int()> modelType;    // the open case's model kind (1049: gums are copied)
    // The entity under a view point (QvOpenGLSelect::Pick).
    std::function<QvObject*(const QvGDIPoint&)> pick;
    // The gizmo's handle grab and one damped drag step (QvAuxTransform::PickHandle and
    // GetDragMatrix by default).
    std::function<bool(QvAuxTransform&, const QvGDIPoint&)> pickHandle;
    std::function<void(QvAuxTransform&, const QvGDIPoint& from, const QvGDIPoint& to)> dragHandle;
    // The placement of an entity in every view (ghost off), and its removal.
    std::function<void(QvEntity*, const QvMatrix&)> setEntityMatrix;
    std::function<void(QvEntity*)> clearEntityMatrices;
    // The gizmo's owner is drawn in the active view only.
    std::function<void(QvEntity* owner)> gizmoInActiveViewOnly;
    // RVDMOprationManager switchStep with no view.
    std::function<void(int step, QvScheme*)> switchStep;
    std::function<void(bool)> setStepLocked;
    std::function<RVStepBarPort*()> stepBar;
    // The active view's collisions and gaps at the step.
    std::function<void(int step)> showCollision;
    // The active view's IPR marks at the step, as the tool bar asks.
    std::function<void(int step)> showIPR;
    std::function<void()> updateAttachment;
    // The model's gum of the jaw gets the identity placement in every view.
    std::function<void(bool upper)> gumIdentity;
    // The step-movement window: whether it shows, and a tooth's column recomputed.
    std::function<bool()> moveTableShowing;
    std::function<void(int fdi)> moveTableTooth;
    std::function<void()> invalidate;
    // The active view's drawing information (hinge turns place into it alone).
    std::function<QvViewDrawInfo*()> activeDrawInfo;
    // The render state that holds the pick mask and the gizmo (the pane services' by
    // default).
    std::function<QvRenderStatus&()> renderStatus;
};

class TargetDesignController {
public:
    explicit TargetDesignController(TargetDesignPorts ports);
    ~TargetDesignController();
    TargetDesignController(const TargetDesignController&) = delete;
    TargetDesignController& operator=(const TargetDesignController&) = delete;

    // Opens the editing: pick mask 128, saved target 3 applied, checkScheme, the gizmo,
    // the target step's gums, collisions, the views and the step bar on the target
    // step. False (nothing changed) without a model or a scheme with steps.
    bool Initialize();
    // Ends it: pick mask back, pontics re-stepped, the closing gum rebuild, the gizmo
    // gone, the views back at step 0 and the step bar handed back. Once.
    void Clear();
    bool IsOpen() const { return m_open; }

    // The view's mouse.
    void LButtonDown(const QvGDIPoint& p);
    void Draging(const QvGDIPoint& p);
    void LButtonUp(const QvGDIPoint& p);
    void OnLButtonDblClk(const QvGDIPoint& p) { selectTooth(p); }

    void selectTooth(const QvGDIPoint& p);
    void clearSelectTooth();
    // The step entry of the tooth under the point at the target step, or null.
    QvTreatStep* getSelectTreat(const QvGDIPoint& p) const;
    void showTransform();
    void updateMoveData();
    void updateGap(int step);
    void setCollisionToTarget();
    void undoAction();
    void resetScheme();
    // Copies an edited lower tooth's jaw-relative placement to its own entries from
    // its final step up to the step before the edited one.
    void updateToothTransform(QvTreatStep* entry);
    // The release's keeping of a lower tooth's edit made on a bite entry (behind its
    // final step): its final entry and its bite entries up to the edited one take the
    // edited jaw-relative placement, so that rebuilt bite entries keep it.
    void carryBiteEdit(QvTreatStep* entry);
    // With a tooth chosen and the step-movement window showing: the window's column of
    // the given tooth, or of the chosen one for null. Nothing without a chosen tooth.
    void updateStepMoveDataWithTooth(const QvToothBase* tooth);

    // Scheme preparation, extraction, restoration, gums, pontics.
    void checkScheme();
    bool allowExtractTooth(const QvToothBase* tooth) const;
    // Extracts the selected tooth; false (a console line) when refused or none is selected.
    // Its IPR marks and movement values leave the screen with it; what the extraction
    // takes is kept in the plan (QvScheme::GetExtractions) until a restore, through
    // Clear and the next Initialize.
    bool OnBtnClickExtract();
    // Restores the extracted tooth of the FDI number, its IPR marks and its column of the
    // movement window with it, placed in the views at the target step with its
    // attachments: one whose extraction the plan keeps as it stood before, one the plan
    // extracted otherwise at its initial placement; false when no such extracted tooth.
    bool OnBtnClickFDI(int fdi);
    void updateGums(int step, bool upper, bool lower);
    void updateVirtualSteps();
    void doBeforeClose();

    // State.
    int targetStep() const { return m_targetStep; }
    // The chosen tooth's entry at the target step, looked up on every call: a step added
    // anywhere in the scheme rebuilds every lower bite entry, so no entry is kept.
    QvTreatStep* selectedEntry() const;
    QvToothBase* selectedTooth() const { return m_pSelTooth; }
    QvAuxTransform* gizmo() const { return m_pAuxTransform; }
    const QvPlacementBackups& backups() const { return m_bakRetStep; }
    std::pair<int, int> opStep() const { return m_opStep; }
    bool extracted() const { return m_bExtract; }
    QvHingeState& hinge() { return m_hinge; }
    // Hinge turns taken back (the hinge state filled by whoever turned the jaw), shown
    // in the active view with the lower gum rebuilt; false when nothing turned.
    bool recoverHingeMovement();
    bool recoverTeethBiteParams();
    // The lower jaw bone shown, when the case has one.
    void onChkClickedShowJawBoneOriginPos();
    // The FDI numbers of the extracted teeth, one button each, in button order.
    const std::vector<int>& extractedFdis() const { return m_extractedFdis; }
    // The movement table's contents.
    const QvTargetMovementTable& table() const { return m_table; }
    void updateTable(const QvVector& translation, const QvVector& rotation, int fdi);

    // Told after the table or the extracted-teeth buttons changed.
    std::function<void()> onTableChanged;
    std::function<void()> onExtractedChanged;

private:
    QvModel* Model() const;
    QvScheme* Scheme() const;
    void Place(QvEntity* entity, const QvMatrix& m);
    // A drag's placement of the entry as it is kept: a rotation, held at the case's
    // bound (QvHoldEdit); the gizmo follows a held tooth.
    QvMatrix holdMove(const QvTreatStep& entry, const QvMatrix& moved);
    // The IPR marks and the movement window's column, after the tooth left or came back.
    void refreshToothMarks(const QvToothBase& tooth);
    void applyHingeUpdate(const QvHingeViewUpdate& update);
    // One of the scheme's take-backs, then the view; the pending part's also refreshes
    // attachments and gaps.
    using HingeTakeBack = QvHingeViewUpdate (*)(QvHingeState&, QvScheme&, const QvHingeAxis*);
    bool takeBackHinge(HingeTakeBack takeBack, bool pendingPart);

    TargetDesignPorts m_ports;
    QvPlacementBackups m_bakRetStep;
    // Each backup as the tooth's steps stood, to the last bit (QvRecordPlacement).
    QvPlacementRecords m_bakPlacements;
    std::pair<int, int> m_opStep{0, 0};
    bool m_bExtract = false;
    QvHingeState m_hinge;
    int m_targetStep = 0;
    std::uint32_t m_selectTypeBackup = 0;
    QvToothBase* m_pSelTooth = nullptr;
    QvAuxTransform* m_pAuxTransform = nullptr;
    QvGDIPoint m_lastPoint;
    std::unique_ptr<QvSchemeReach> m_reach; // the case's boxes, during one drag
    std::vector<int> m_extractedFdis;
    QvTargetMovementTable m_table;
    bool m_open = false;
};

// The target design's scheme preparation on its own: every present tooth gets a final
// step (one step after its last entry, at its modelled placement), bite steps are
// added, the collision lists and gums reach the new steps (copies of the last ones;
// built fresh when there are none; gums rebuilt for a model kind other than 1049).
void TargetDesignCheckScheme(QvScheme& scheme, int modelType);

// The scheme's collision manager, bound to the scheme.
class QvCollisionDetectMgr;
QvCollisionDetectMgr& Collisions(QvScheme& scheme);
