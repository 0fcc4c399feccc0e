// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/ApproveSchemeCompareView.h"

#include <QEvent>
#include <QFont>
#include <QRegion>

#include <algorithm>
#include <utility>

ApproveSchemeCompareView::ApproveSchemeCompareView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("approveSchemeCompareView"));
    // The 3-D view shows through everywhere but the buttons.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    m_startCompareBtn = MakeButton(QStringLiteral("与原始方案对比"));
    m_leftUndoBtn = MakeButton(QStringLiteral("撤销"));
    m_leftResetBtn = MakeButton(QStringLiteral("重置"));
    m_undoBtn = MakeButton(QStringLiteral("撤销"));
    m_resetBtn = MakeButton(QStringLiteral("重置"));
    m_backBtn = MakeButton(QStringLiteral("返回"));
    m_leftSwitchView = new RVSwitchView(this);
    m_rightSwitchView = new RVSwitchView(this);
    m_leftSwitchView->setLeftTitle(QStringLiteral("初始状态"), QStringLiteral("Belvista公司最终状态"));
    m_rightSwitchView->setLeftTitle(QStringLiteral("Belvista公司最终状态"), QStringLiteral("医生要求最终状态"));
    for (RVSwitchView* s : {m_leftSwitchView, m_rightSwitchView}) {
        s->setDelegate(this);
        s->setAttribute(Qt::WA_StyledBackground);
        s->setStyleSheet(QStringLiteral("RVSwitchView { background: %1; border-radius: 5px; }")
                             .arg(s->normalColor().name()));
    }
    connect(m_startCompareBtn, &QPushButton::clicked, this, [this] {
        m_model.startCompare();
        Sync();
    });
    for (QPushButton* b : {m_leftUndoBtn, m_undoBtn})
        connect(b, &QPushButton::clicked, this, [this] { m_model.undo(); });
    for (QPushButton* b : {m_leftResetBtn, m_resetBtn})
        connect(b, &QPushButton::clicked, this, [this] { m_model.reset(); });
    connect(m_backBtn, &QPushButton::clicked, this, [this] {
        m_model.back();
        Sync();
    });
    Sync();
}

QPushButton* ApproveSchemeCompareView::MakeButton(const QString& title)
{
    auto* button = new QPushButton(title, this);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setPixelSize(13);
    button->setFont(font);
    button->setStyleSheet(QStringLiteral("QPushButton { background: rgb(68,68,68); color: white; border: none;"
                                         " border-radius: 5px; }"));
    return button;
}

void ApproveSchemeCompareView::Sync()
{
    const bool comparing = m_model.areCompared();
    for (QWidget* w : {static_cast<QWidget*>(m_startCompareBtn), static_cast<QWidget*>(m_leftUndoBtn),
                       static_cast<QWidget*>(m_leftResetBtn)})
        w->setVisible(!comparing);
    for (QWidget* w : {static_cast<QWidget*>(m_leftSwitchView), static_cast<QWidget*>(m_rightSwitchView),
                       static_cast<QWidget*>(m_undoBtn), static_cast<QWidget*>(m_resetBtn),
                       static_cast<QWidget*>(m_backBtn)})
        w->setVisible(comparing);
    m_leftSwitchView->changeToSelectedStatus(m_model.leftIndex() == 1);
    m_rightSwitchView->changeToSelectedStatus(m_model.rightIndex() == 1);
    Place();
}

// The bar lies over the whole 3-D view but owns only its buttons and switches shown:
// everywhere else the pointer reaches what lies beneath it, the view and the
// view-direction bar over the view, whose buttons it would otherwise swallow.
void ApproveSchemeCompareView::UpdateMask()
{
    QRegion owned;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisibleTo(this))
            owned += child->geometry();
    setMask(owned);
    emit controlsChanged();
}

QRect ApproveSchemeCompareView::controlsRect() const
{
    return isVisible() ? mask().boundingRect() : QRect();
}

void ApproveSchemeCompareView::view(RVSwitchView* view, qint32 selectIndex)
{
    m_model.select(view == m_leftSwitchView ? 0 : 1, selectIndex);
    Sync();
}

void ApproveSchemeCompareView::clear()
{
    m_model.clear();
    Sync();
}

void ApproveSchemeCompareView::changeHiddenStatus(bool comparing)
{
    m_model.changeHiddenStatus(comparing);
    Sync();
}

void ApproveSchemeCompareView::recoverSwitchView()
{
    m_model.recoverSwitchView();
    Sync();
}

void ApproveSchemeCompareView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Place();
}

bool ApproveSchemeCompareView::event(QEvent* event)
{
    const bool taken = QWidget::event(event);
    if (event->type() == QEvent::ContentsRectChange)
        Place();
    return taken;
}

void ApproveSchemeCompareView::Place()
{
    const QRect box = contentsRect();
    if (!PlaceAsDrawn(box))
        PlaceInRows(box);
    UpdateMask();
}

namespace {

// The shown controls, top row first and left to right.
QList<QWidget*> Shown(const QList<QWidget*>& controls)
{
    QList<QWidget*> shown;
    for (QWidget* control : controls)
        if (!control->isHidden())
            shown.append(control);
    return shown;
}

} // namespace

// The middle pair sits at the bottom, the reset button 20 above the lower edge; everything
// else is placed relative to it. True when the shown controls lie apart in the box and
// take no more than a third of its height: in a shorter box the plan's stacked places
// would leave the teeth a strip, and rows take less.
bool ApproveSchemeCompareView::PlaceAsDrawn(const QRect& box)
{
    const double cx = box.left() + box.width() / 2.0;
    const int resetTop = box.bottom() + 1 - 20 - 30;
    const int undoTop = resetTop - 10 - 30;
    const int undoLeft = int(cx + 45 - 40);
    m_undoBtn->setGeometry(undoLeft, undoTop, 80, 30);
    m_resetBtn->setGeometry(undoLeft, resetTop, 80, 30);
    m_startCompareBtn->setGeometry(int(cx - 70), undoTop, 140, 30);
    // The left pair stands 20 above the middle pair rather than 10 below it: lower, its
    // reset button would cover the 3-D view's disclaimer line along the bottom edge.
    m_leftUndoBtn->setGeometry(box.left() + 10, undoTop - 20, 80, 30);
    m_leftResetBtn->setGeometry(box.left() + 10, undoTop + 20, 80, 30);
    const int switchTop = undoTop - 30 - 30;
    m_rightSwitchView->setGeometry(int(cx + 0.5 * (cx - box.left()) - 140), switchTop, 280, 30);
    m_leftSwitchView->setGeometry(int(cx - 0.5 * (cx - box.left()) - 140), switchTop, 280, 30);
    m_backBtn->setGeometry(int(cx + 0.5 * (cx - box.left()) - 40), switchTop + 30 + 30, 80, 30);
    const QList<QWidget*> shown = Shown(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    int top = box.bottom() + 1;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (!box.contains(shown[i]->geometry()))
            return false;
        top = std::min(top, shown[i]->y());
        for (qsizetype j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                return false;
    }
    return 3 * (box.bottom() + 1 - top) <= box.height();
}

// Rows from the bottom, 10 apart (closer where the box is short), each filled from the
// left with the controls that fit.
void ApproveSchemeCompareView::PlaceInRows(const QRect& box)
{
    constexpr int kGap = 10, kHeight = 30;
    const QList<QWidget*> shown =
        Shown({m_leftSwitchView, m_rightSwitchView, m_startCompareBtn, m_leftUndoBtn, m_leftResetBtn, m_undoBtn,
               m_resetBtn, m_backBtn});
    const int room = std::max(1, box.width() - 2 * kGap);
    QList<QList<std::pair<QWidget*, int>>> rows(1);
    int x = 0;
    for (QWidget* control : shown) {
        int width = std::min(room, control->width());
        if (auto* button = qobject_cast<QPushButton*>(control))
            width = std::min(width, button->fontMetrics().horizontalAdvance(button->text()) + 24);
        if (!rows.last().isEmpty() && x + width > room) {
            rows.append(QList<std::pair<QWidget*, int>>());
            x = 0;
        }
        rows.last().append({control, width});
        x += width + kGap;
    }
    const int count = int(rows.size());
    const int gap = std::clamp((box.height() - count * kHeight) / (count + 1), 2, kGap);
    int top = box.bottom() + 1 - count * (kHeight + gap);
    for (const auto& row : rows) {
        int left = box.left() + kGap;
        for (const auto& [control, width] : row) {
            control->setGeometry(left, top, width, kHeight);
            left += width + kGap;
        }
        top += kHeight + gap;
    }
}
