// SPDX-License-Identifier: GPL-3.0-or-later
// Pane 3, "点距测量" (a dummy pane: no box of its own): while active the 3-D view picks
// the nearest mesh vertex under the mouse; the hovered vertex is marked, two clicks
// pick a pair, and the view shows both markers, the line between them and the
// distance label. The rules live in DistanceMeasure; the pane picks through the
// renderer and draws its own auxiliary objects. It saves the render status's pick
// mask when it opens and gives it back in Clear. GUI thread, GL context current
// (the 3-D view makes it so around the callbacks).
#pragma once

#include "app/panes/DistanceMeasure.h"
#include "app/shell/panes/QvPane.h"
#include "core/render/aux/QvAuxLine.h"
#include "core/render/aux/QvAuxNotation.h"
#include "core/render/aux/QvAuxPoint.h"

#include <cstdint>

class DistanceMeasurePane : public QvPane {
    Q_OBJECT
public:
    explicit DistanceMeasurePane(QWidget* parent = nullptr);

    int GetID() const override { return 3; }
    QString GetTitle() const override { return QStringLiteral("点距测量"); }
    bool IsDummy() const override { return true; }
    bool Initialize() override;
    void LButtonDownCallback(const QvGDIPoint& p) override;
    void LButtonUpCallback(const QvGDIPoint& p) override;
    void MouseMoveCallback(const QvGDIPoint& p) override;
    void Clear() override;
    void Draw() override;

    // The vertex's position as the active view draws it.
    QvPoint GetSelectPt(const QvVertex* vertex);
    void InitAux();
    void DisMeasureTip();

    const DistanceSelection& selection() const { return m_select; }
    const QvVertex* mouseOnVertex() const { return m_pMouseOnVtx; }
    const QvAuxPoint& highlightPoint() const { return m_highlightPt; }
    const QvAuxPoint& selectPoint(int i) const { return m_auxPt[i]; }
    const QvAuxLine& line() const { return m_auxLine; }
    const QvAuxNotation& notation() const { return m_auxNotation; }
    const std::string& labelText() const { return m_labelText; }

private:
    const void* m_pMesh = nullptr;
    const QvVertex* m_pMouseOnVtx = nullptr;
    QvPoint m_mouseOnPt;
    DistanceSelection m_select;
    std::uint32_t m_selectTypeBackup = 0;
    bool m_bBackupTaken = false;
    QvGDIPoint m_ptDown;
    QvAuxPoint m_highlightPt;
    QvAuxPoint m_auxPt[2];
    QvAuxLine m_auxLine;
    QvAuxNotation m_auxNotation;
    std::string m_labelText;
};
