// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/bars/RivelaAbovePane.h"

#include "app/platform/Folders.h"
#include "app/shell/widgets/NSButtonEx.h"

#include <QEvent>

#include <algorithm>

namespace {

// Takes the bare resource name; the png extension is supplied here.
QString strip(const QString& name)
{
    return platform::PathForResource(name, QStringLiteral("png"));
}

} // namespace

RivelaAbovePane::RivelaAbovePane(QWidget* parent)
    : RivelaAuxPane(parent), m_model(std::make_shared<RivelaAboveModel>())
{
    // The hub gets the model and not this widget, so whoever reads the tool bar's state through it
    // does not depend on the boxes being visible.
    RVDMOprationManager::shared().setToolBar(m_model);
    setupSubviews();
    // Hooked up only after the boxes exist. The model ticked IPR in its own constructor, before
    // anyone listened, so one explicit sync has to follow to bring the new widgets into line.
    m_model->changed = [this] { syncBoxes(); };
    syncBoxes();
}

// The box becomes a child of stackView, which must exist already. Registering it in m_boxes under
// its id is what lets syncBoxes() find it.
NSCheckBoxEx* RivelaAbovePane::addCheckBoxWithFrame(const QRect& frame, const QString& toolTip,
                                                    const QString& imageName, RivelaAboveModel::Box box)
{
    auto* check = new NSCheckBoxEx(stackView);
    check->setGeometry(frame);
    check->setImage(strip(imageName));
    check->setToolTip(toolTip);
    // The check box has flipped itself by the time this runs, so its new state goes to pressed().
    // Calling press() instead would flip the model by its own reckoning and ignore what the widget
    // shows.
    check->setTarget([this, box](NSButtonEx* sender) {
        m_model->pressed(box, static_cast<NSCheckBoxEx*>(sender)->isChecked());
    });
    m_boxes[box] = check;
    return check;
}

// Unlike the check boxes, these buttons are children of the pane itself, so their geometry is in
// the pane's coordinates.
NSButtonEx* RivelaAbovePane::addButtonWithFrame(const QRect& frame, const QString& toolTip, const QString& imageName,
                                                std::function<void()> action)
{
    auto* button = new NSButtonEx(this);
    button->setGeometry(frame);
    button->setImage(strip(imageName));
    button->setToolTip(toolTip);
    button->setTarget([action = std::move(action)](NSButtonEx*) { action(); });
    return button;
}

void RivelaAbovePane::setupSubviews()
{
    using B = RivelaAboveModel;
    // Has to come before the table is walked, since each check box is parented to it.
    stackView = new QWidget(this);

    struct Spec {
        NSCheckBoxEx** box;
        const char* toolTip;
        const char* image;
        B::Box id;
    };
    // The table order is the order on screen and so also the order in which boxes fall onto pages.
    // The first column points at the member to fill, and the id links the widget to its state in
    // the model.
    const Spec specs[] = {
        {&showFDIBtn, "牙位", "牙位", B::FDI},
        {&showSectionBtn, "截面", "截面", B::Section},
        {&showCollisionBtn, "咬合碰撞", "咬合碰撞", B::Collision},
        {&showGapBtn, "相邻碰撞", "相邻碰撞", B::Gap},
        {&showIPRBtn, "邻面去釉", "IPR", B::IPR},
        {&showAttBtn, "附件", "附件", B::Att},
        {&showCompareBtn, "矫治对比", "矫治对比", B::Compare},
        {&targetDesignBtn, "目标位模拟", "目标位", B::TargetDesign},
        {&bracketDesignBtn, "托槽", "bracket_design", B::BracketDesign},
        {&showGridBtn, "网格", "网格", B::Grid},
        {&distMeasureBtn, "测量", "测量", B::DistMeasure},
        {&showMoveDataBtn, "移动数据表", "移动数据表", B::MoveData},
    };
    for (const Spec& spec : specs) {
        *spec.box = addCheckBoxWithFrame(QRect(), QString::fromUtf8(spec.toolTip), QString::fromUtf8(spec.image),
                                         spec.id);
        m_row.append(*spec.box);
    }
    rotateTypeBtn = addButtonWithFrame(QRect(), QStringLiteral("自由旋转"), QStringLiteral("自由旋转"),
                                       [this] { m_model->OnBtnClickedRotateType(); });
    // Moved from the pane into the row, because layoutRow() positions it in stackView's
    // coordinates. Changing the parent hides a widget; layoutRow() decides its visibility again.
    rotateTypeBtn->setParent(stackView);
    m_row.append(rotateTypeBtn);
    saveSchemeBtn = addCheckBoxWithFrame(QRect(), QStringLiteral("保存方案"), QStringLiteral("save_scheme"),
                                         B::SaveScheme);
    m_row.append(saveSchemeBtn);
    // The size is fixed once here, so layoutRow() only has to move the controls.
    for (NSButtonEx* control : m_row)
        control->setFixedSize(kToolSize, kToolSize);
    // Remembers which face the page button wears, so that layoutRow() loads an image only when the
    // face changes.
    m_overflowImage = QStringLiteral("bar_more");
    overflowBtn = addButtonWithFrame(QRect(0, 0, kOverflowWidth, kToolSize), QStringLiteral("更多工具"), m_overflowImage,
                                     [this] { OnBnClickedOverflow(); });
    overflowBtn->hide();
    layoutRow();
}

// Works out the whole row afresh from the bar's width, the menu buttons and the approval flag; the
// only thing carried over is m_firstShown, the index of the first box shown. Call it again
// whenever one of those changes. Before stackView exists it does nothing.
void RivelaAbovePane::layoutRow()
{
    if (!stackView)
        return;
    // The boxes the bar offers now: target design is not one at the approval step.
    QList<NSButtonEx*> offered;
    for (NSButtonEx* control : m_row)
        if (control != targetDesignBtn || !m_model->isApproveSchemeStep())
            offered.append(control);
    // Each box brings a gap and the last gap is taken off again: with a tool size of 30 and a
    // spacing of 5, three boxes need 3 * 35 - 5 = 100. No boxes need 0, not -5.
    const auto rowWidth = [](qsizetype boxes) { return boxes ? int(boxes) * (kToolSize + kSpacing) - kSpacing : 0; };
    // The row ends before the menu buttons at the right edge, a gap as wide as theirs away.
    int limit = width();
    // Both buttons are null until initRightMenuBar() has run. isHidden() is used because it also
    // counts a button as present while the window itself is not on screen yet, which isVisible()
    // would not.
    for (const NSButtonEx* button : {menuRightBtn, menuLeftBtn})
        if (button && !button->isHidden())
            limit = std::min(limit, button->x() - 10);
    const qsizetype count = offered.size();
    qsizetype perPage = count;
    const bool paged = rowWidth(count) > limit;
    if (paged) {
        // Room for the page button and its gap is set aside first; adding one spacing back
        // accounts for the last box needing no gap. With size 30, spacing 5, a page button 20 wide
        // and a limit of 200, room is 175 and (175 + 5) / 35 gives 5 boxes. The lower bound of 1
        // keeps the division by perPage below valid in a very narrow bar.
        const int room = limit - kSpacing - kOverflowWidth;
        perPage = std::clamp<qsizetype>((room + kSpacing) / (kToolSize + kSpacing), 1, count);
    }
    // Pages hold the boxes in turn, each box on one page only: the last page shows what
    // the earlier ones left, never boxes of the first again. A new width keeps the page
    // that holds the box shown first.
    m_firstShown = paged ? std::min(m_firstShown, count - 1) / perPage * perPage : 0;
    // Kept for OnBnClickedOverflow(), which steps by it. Example of the rounding above: 14 boxes
    // at 5 per page start at 0, 5 and 10. If the bar widens to 7 per page while 10 is first, 10 /
    // 7 * 7 gives 7, the page of boxes 7 to 13, which still holds box 10.
    m_perPage = perPage;
    const qsizetype shown = std::min(perPage, count - m_firstShown);

    // Centred when it fits there, else as far right as the menu buttons let it. The page
    // button stays in one place on every page, after a full page's room.
    const int span = rowWidth(perPage) + (paged ? kSpacing + kOverflowWidth : 0);
    // The outer max keeps the row from starting left of the bar when even one box and the page
    // button do not fit.
    const int x = std::max(0, std::min((width() - span) / 2, limit - span));
    const int y = (height() - kToolSize) / 2;
    stackView->setGeometry(x, y, rowWidth(perPage), kToolSize);
    for (NSButtonEx* control : m_row) {
        // Position within the current page: negative for a box on an earlier page, and shown or
        // more for one on a later page. Both are hidden, as is a box that is not offered.
        const qsizetype at = offered.indexOf(control) - m_firstShown;
        const bool on = offered.contains(control) && at >= 0 && at < shown;
        if (on)
            control->move(int(at) * (kToolSize + kSpacing), 0);
        control->setVisible(on);
    }
    overflowBtn->setGeometry(x + rowWidth(perPage) + kSpacing, y, kOverflowWidth, kToolSize);
    // False on the last page, where the button changes to its back face because the next click
    // returns to the first page.
    const bool more = m_firstShown + shown < count;
    const QString image = more ? QStringLiteral("bar_more") : QStringLiteral("bar_back");
    if (image != m_overflowImage) {
        m_overflowImage = image;
        overflowBtn->setImage(strip(image));
    }
    const QString tip = more ? QStringLiteral("更多工具") : QStringLiteral("返回第一页工具");
    if (overflowBtn->toolTip() != tip)
        overflowBtn->setToolTip(tip);
    overflowBtn->setVisible(paged);
    // A box the row moved from under a pointer that rests elsewhere is lit no longer.
    for (NSButtonEx* control : m_row)
        control->dropStaleHover();
}

// Counts the offered boxes by the same rule as layoutRow(); the two must agree or the pages go
// wrong. With 14 boxes at 5 per page the clicks go 0, 5, 10 and then back to 0, since 10 + 5 is
// not below 14.
void RivelaAbovePane::OnBnClickedOverflow()
{
    qsizetype offered = 0;
    for (const NSButtonEx* control : m_row)
        offered += control != targetDesignBtn || !m_model->isApproveSchemeStep() ? 1 : 0;
    m_firstShown = m_firstShown + m_perPage < offered ? m_firstShown + m_perPage : 0;
    layoutRow();
}

void RivelaAbovePane::showMenuBar()
{
    initRightMenuBar();
}

// The buttons are created on the first call only. Later calls put them back to the starting state,
// right one shown and left one hidden, and place them again.
void RivelaAbovePane::initRightMenuBar()
{
    if (!menuRightBtn) {
        // The layout gives it its face and tooltip as the side-pane column comes and goes.
        menuRightBtn = addButtonWithFrame(QRect(0, 0, kMenuButtonSize, kMenuButtonSize), QStringLiteral("显示侧栏"),
                                          QStringLiteral("左"), [this] { OnBnClickedShowSplite(); });
        menuLeftBtn = addButtonWithFrame(QRect(0, 0, kMenuButtonSize, kMenuButtonSize), QStringLiteral("侧栏全屏"),
                                         QStringLiteral("大2"), [this] { OnBnClickedFullScreen(); });
        // The layout shows and hides them after the row was laid out (a side pane chosen).
        menuRightBtn->installEventFilter(this);
        // Without the filters the row would keep its old limit when one of these buttons appears
        // or goes, and could run beneath it.
        menuLeftBtn->installEventFilter(this);
    }
    menuRightBtn->show();
    menuLeftBtn->hide();
    reposMenuBar();
}

// The menu buttons must be moved before layoutRow(), which reads their x() for its limit. With a
// width of 400 and buttons of 24 they sit at 366 and 332, so the row ends at 322 when both show
// and at 356 when only the right one does. Raising them keeps them above the row.
void RivelaAbovePane::reposMenuBar()
{
    if (!menuRightBtn) {
        layoutRow();
        return;
    }
    const int y = (height() - kMenuButtonSize) / 2;
    const int rightX = width() - 10 - kMenuButtonSize;
    menuRightBtn->move(rightX, y);
    menuLeftBtn->move(rightX - 10 - kMenuButtonSize, y);
    menuRightBtn->raise();
    menuLeftBtn->raise();
    layoutRow();
}

// Reacts to the ToParent events because they report a button's own show or hide even while the
// pane is not visible, which matches the isHidden() test in layoutRow(). The event is then passed
// on to the base class.
bool RivelaAbovePane::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == menuRightBtn || watched == menuLeftBtn)
        && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
        layoutRow();
    return RivelaAuxPane::eventFilter(watched, event);
}

// The click is only forwarded; with no delegate set it does nothing.
void RivelaAbovePane::OnBnClickedShowSplite()
{
    if (menuDelegate)
        menuDelegate->OnBnClickedShowSplite();
}

void RivelaAbovePane::OnBnClickedFullScreen()
{
    if (menuDelegate)
        menuDelegate->OnBnClickedFullScreen();
}

// The model's change callback: copies state from model to widgets, never back. Ids without a
// widget are skipped, and a box that already agrees is left alone, as after a click, when the
// widget flipped first.
void RivelaAbovePane::syncBoxes()
{
    for (int i = 0; i < RivelaAboveModel::kBoxCount; ++i) {
        const auto b = RivelaAboveModel::Box(i);
        NSCheckBoxEx* check = m_boxes[b];
        if (!check)
            continue;
        if (check->isChecked() != m_model->isChecked(b) || check->isEnable() != m_model->isEnabled(b)) {
            check->setChecked(m_model->isChecked(b));
            check->setEnable(m_model->isEnabled(b));
        }
    }
    // Needed even when no box differed, since setIsApproveSchemeStep() reports through the same
    // callback and changes which boxes the row offers.
    layoutRow();
}
