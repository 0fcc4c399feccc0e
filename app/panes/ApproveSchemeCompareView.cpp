// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/ApproveSchemeCompareView.h"

#include <QEvent>
#include <QFont>
#include <QRegion>

#include <algorithm>
#include <climits>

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

void ApproveSchemeCompareView::setSpareRoom(const QList<QRect>& room)
{
    if (room == m_spareRoom)
        return;
    m_spareRoom = room;
    Place();
}

void ApproveSchemeCompareView::setStrip(int minWidth)
{
    minWidth = std::max(0, minWidth);
    if (minWidth == m_stripMinWidth)
        return;
    m_stripMinWidth = minWidth;
    Place();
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
    m_stripPlace = QRect();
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
// else is placed relative to it. True when the shown controls (and the strip above them)
// lie apart in the box and take no more than a third of its height: in a shorter box the
// plan's stacked places would leave the teeth a strip, and rows take less.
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
    QRect laid;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (!box.contains(shown[i]->geometry()))
            return false;
        top = std::min(top, shown[i]->y());
        laid |= shown[i]->geometry();
        for (qsizetype j = i + 1; j < shown.size(); ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                return false;
    }
    // The strip 40 px above the view's bottom edge, 0.6 of its width and centred; 10 px
    // above the controls where they reach it.
    QRect strip;
    if (m_stripMinWidth > 0) {
        strip = QRect(int(0.2 * width()), height() - 40 - kStripHeight, std::max(m_stripMinWidth, int(0.6 * width())),
                      kStripHeight);
        if (laid.isValid() && laid.bottom() >= strip.top())
            strip.moveBottom(std::min(strip.bottom(), laid.top() - 10 - 1));
        if (!box.contains(strip))
            return false;
        top = std::min(top, strip.top());
    }
    if (3 * (box.bottom() + 1 - top) > box.height())
        return false;
    m_stripPlace = strip;
    return true;
}

// The controls packed where they leave the most of the view: the spare room first, then
// the fewest rows of the box from its bottom up, then the fewest places. Every way of
// placing them in as many rows as that is tried (eight controls at most, five shown, and
// the strip), so a row never goes to what a spare place could hold. The strip takes what
// its place leaves beside the controls there, up to 0.6 of the view's width.
void ApproveSchemeCompareView::PlaceInRows(const QRect& box)
{
    constexpr int kGap = 6, kHeight = 30;
    // The strip stands among them as a null control, before the right view's switch, which
    // keeps the right end of its place.
    QList<QWidget*> shown =
        Shown({m_leftSwitchView, m_startCompareBtn, m_leftUndoBtn, m_leftResetBtn, m_undoBtn, m_resetBtn, m_backBtn});
    if (m_stripMinWidth > 0)
        shown << nullptr;
    if (!m_rightSwitchView->isHidden())
        shown << m_rightSwitchView;
    const int count = int(shown.size());
    if (count == 0)
        return;
    const int room = std::max(1, box.width() - 2 * kGap);
    QList<int> widths;
    for (QWidget* control : shown) {
        int width = control ? control->width() : m_stripMinWidth;
        if (auto* button = qobject_cast<QPushButton*>(control))
            width = button->fontMetrics().horizontalAdvance(button->text()) + 18;
        else if (auto* toggle = qobject_cast<RVSwitchView*>(control))
            width = toggle->narrowestWidth();
        widths << std::min(room, width);
    }
    // The places: each spare one a control fits in, then as many rows as controls.
    QList<QRect> places;
    for (const QRect& spare : m_spareRoom)
        if (spare.height() >= kHeight && spare.width() > 2 * kGap)
            places << QRect(spare.left() + kGap, spare.bottom() + 1 - kHeight, spare.width() - 2 * kGap, kHeight);
    const int spares = int(places.size());
    for (int row = 0; row < count; ++row)
        places << QRect(box.left() + kGap, 0, room, kHeight);

    // The fewest rows first: with that many, every one of them is taken.
    QList<int> best, used;
    int bestRows = 0;
    for (int rows = 0; rows <= count && best.isEmpty(); ++rows) {
        const int choices = spares + rows;
        if (choices == 0)
            continue;
        QList<int> at(count, 0);
        int bestPlaces = INT_MAX;
        for (;;) {
            QList<int> load(choices, -kGap);
            bool fits = true;
            for (int i = 0; i < count && fits; ++i) {
                load[at[i]] += kGap + widths[i];
                fits = load[at[i]] <= places[at[i]].width();
            }
            int taken = 0;
            for (int p = 0; p < choices && fits; ++p) {
                const bool isUsed = load[p] > -kGap;
                taken += isUsed;
                fits = isUsed || p < spares;
            }
            if (fits && taken < bestPlaces) {
                best = at;
                used = load;
                bestPlaces = taken;
            }
            int i = 0;
            while (i < count && ++at[i] == choices)
                at[i++] = 0;
            if (i == count)
                break;
        }
        bestRows = rows;
    }
    if (best.isEmpty())
        return;

    // The rows from the bottom, 10 apart where they take no more than a third of the box,
    // else 4 (what the teeth keep above them is what counts), never above it.
    const int gap = 3 * bestRows * (kHeight + 10) <= box.height()
                        ? 10
                        : std::clamp((box.height() - bestRows * kHeight) / (bestRows + 1), 0, 4);
    for (int row = 0; row < bestRows; ++row)
        places[spares + row].moveTop(std::max(box.top() + (bestRows - 1 - row) * kHeight,
                                              box.bottom() + 1 - (row + 1) * (kHeight + gap)));
    // In each place from its left, in the order shown; the right view's switch at its right.
    const int choices = spares + bestRows;
    QList<int> left(choices);
    for (int p = 0; p < choices; ++p)
        left[p] = places[p].left();
    for (int i = 0; i < count; ++i) {
        const QRect& place = places[best[i]];
        if (!shown[i]) {
            // What its place leaves, up to the width it has without the controls.
            const int width = std::max(widths[i], std::min(widths[i] + place.width() - used[best[i]],
                                                           int(0.6 * this->width())));
            m_stripPlace = QRect(left[best[i]], place.top() + (kHeight - kStripHeight) / 2, width, kStripHeight);
            left[best[i]] += width + kGap;
            continue;
        }
        const int x = shown[i] == m_rightSwitchView ? place.right() + 1 - widths[i] : left[best[i]];
        shown[i]->setGeometry(x, place.top(), widths[i], kHeight);
        left[best[i]] += widths[i] + kGap;
    }
}
