// SPDX-License-Identifier: GPL-3.0-or-later
// The transparent bar laid over the whole 3-D view while the doctor revises a scheme:
// the widget of ApproveSchemeCompareModel, which decides what is shown and sent. Its
// controls lie apart in its contents rectangle (the view leaves its caption out of it)
// at every size.
// Its empty area is not its own: the pointer there reaches the 3-D view and the
// view-direction bar over it. The 3-D view makes
// it through RivelaView::SetCompareViewMaker and sends it clear() when the revision
// ends. GUI thread only.
#pragma once

#include "app/panes/ApproveSchemeCompareModel.h"
#include "app/shell/widgets/RVSwitchView.h"

#include <QPushButton>
#include <QWidget>

class ApproveSchemeCompareView : public QWidget, public RVSwitchViewDelegate {
    Q_OBJECT
    Q_PROPERTY(QList<QRect> spareRoom READ spareRoom WRITE setSpareRoom)
public:
    explicit ApproveSchemeCompareView(QWidget* parent = nullptr);

    const ApproveSchemeCompareModel& model() const { return m_model; }
    bool areCompared() const { return m_model.areCompared(); }

    QPushButton* startCompareBtn() const { return m_startCompareBtn; }
    QPushButton* leftUndoBtn() const { return m_leftUndoBtn; }
    QPushButton* leftResetBtn() const { return m_leftResetBtn; }
    QPushButton* undoBtn() const { return m_undoBtn; }
    QPushButton* resetBtn() const { return m_resetBtn; }
    QPushButton* backBtn() const { return m_backBtn; }
    RVSwitchView* leftSwitchView() const { return m_leftSwitchView; }
    RVSwitchView* rightSwitchView() const { return m_rightSwitchView; }

    void view(RVSwitchView* view, qint32 selectIndex) override;
    // Room outside its contents rectangle where no teeth are drawn (beside the view bar's
    // last row, beside the caption), in its own coordinates: in a short view its controls
    // go there first and take rows of the contents only for what it cannot hold.
    QList<QRect> spareRoom() const { return m_spareRoom; }
    void setSpareRoom(const QList<QRect>& room);
    // A strip the view lays over it beside its controls (the section's slider), laid out
    // as one more of them: kStripHeight high, at least minWidth wide, as wide as 0.6 of
    // the view where there is room; 0 for none.
    static constexpr int kStripHeight = 25;
    void setStrip(int minWidth);
    // Where that strip lies, in its own coordinates (the view's); null without one.
    QRect stripPlace() const { return m_stripPlace; }

signals:
    // Its shown controls moved, or others show.
    void controlsChanged();

public slots:
    // Back to editing without telling the mediator.
    void clear();
    void changeHiddenStatus(bool comparing);
    void recoverSwitchView();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Its contents rectangle is where its controls may lie: a change lays them out again.
    bool event(QEvent* event) override;

private:
    QPushButton* MakeButton(const QString& title);
    void Sync();
    void UpdateMask();
    // The shown controls (and the strip) laid out in the contents rectangle: as drawn for a
    // wide view when they fit there apart, else in the spare room and the fewest rows from
    // the bottom, each control as narrow as its titles allow.
    void Place();
    bool PlaceAsDrawn(const QRect& box);
    void PlaceInRows(const QRect& box);

    ApproveSchemeCompareModel m_model;
    QPushButton* m_startCompareBtn;
    QPushButton* m_leftUndoBtn;
    QPushButton* m_leftResetBtn;
    QPushButton* m_undoBtn;
    QPushButton* m_resetBtn;
    QPushButton* m_backBtn;
    RVSwitchView* m_leftSwitchView;
    RVSwitchView* m_rightSwitchView;
    QList<QRect> m_spareRoom;
    int m_stripMinWidth = 0;
    QRect m_stripPlace;
};
