// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/bars/RVDMSubToolBar.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/platform/Folders.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "core/render/QvViewManager.h"

#include <QLoggingCategory>

#include <algorithm>

namespace {

// Builds a bar of view and display buttons and passes their clicks on. A click runs a handler of
// the widget, which calls the model it shares with the operation manager; the model updates its
// own state or the shared draw status, then tells the manager. The model never calls back into the
// widget, so handlers that may change the view type copy its picture and tooltip to the button
// afterwards. Button positions come from frames, which serves both the height calculation and each
// resize.
Q_LOGGING_CATEGORY(barsLog, "rivela.bars", QtInfoMsg)

RVDMOprationManager& hub()
{
    return RVDMOprationManager::shared();
}

void setJawType(RVDrawJawType type)
{
    RVDMDrawStatus::shared().drawJawType = type;
}

} // namespace

// The count is a callable, so the view manager is asked at each use and not when the model is
// built.
RVDMSubToolBarModel::RVDMSubToolBarModel()
    : viewCount([] { return QvViewManager::Instance()->GetViewCount(); })
{
}

void RVDMSubToolBarModel::showView(RVViewDirection direction)
{
    switch (direction) {
    case RVViewDirection::UpperJaw: setJawType(kRVJawUpper); break;
    case RVViewDirection::LowerJaw: setJawType(kRVJawLower); break;
    case RVViewDirection::FaceUpperJaw: setJawType(kRVJawUpperOcclusal); break;
    case RVViewDirection::FaceLowerJaw: setJawType(kRVJawLowerOcclusal); break;
    // Right, front, left and back views land here and show the whole model.
    default: setJawType(kRVJawWholeModel); break;
    }
    // Comes after the jaw type is set, so whatever this call runs directly already reads the new
    // type.
    hub().subToolBarShowView(sender, direction, true);
}

void RVDMSubToolBarModel::OnBnClickedViewGum()
{
    // Flipped before the call, so the manager receives the new state, not the old one.
    showGum = !showGum;
    hub().subToolBarShowGum(sender, showGum);
}

void RVDMSubToolBarModel::OnBnClickedShowRoot()
{
    showRoot = !showRoot;
    hub().subToolBarShowRoot(sender, showRoot);
}

void RVDMSubToolBarModel::OnBnClickedShowJawBone()
{
    showJawBone = !showJawBone;
    hub().subToolBarShowJawBone(sender, showJawBone);
}

void RVDMSubToolBarModel::OnBtnClickedViewType()
{
    if (!m_enableTwoCompView)
        return;
    // The real number of views decides, not a flag kept here. Picture and tooltip name the mode
    // the next click leads to: with two views open, the click turns multi-view off and the button
    // then offers multi_view.
    if (viewCount() >= 2) {
        viewTypeImage = QStringLiteral("multi_view");
        viewTypeToolTip = QStringLiteral("双视图");
        hub().subToolBarShowMultiView(sender, false);
    } else {
        viewTypeImage = QStringLiteral("single_view");
        viewTypeToolTip = QStringLiteral("单视图");
        hub().subToolBarShowMultiView(sender, true);
    }
}

void RVDMSubToolBarModel::quitTwoCompView()
{
    // Does nothing with fewer than two views, so the jaw type is left alone then. Unlike the click
    // handler, this does not look at m_enableTwoCompView.
    if (viewCount() < 2)
        return;
    setJawType(kRVJawWholeModel);
    viewTypeImage = QStringLiteral("multi_view");
    viewTypeToolTip = QStringLiteral("双视图");
    hub().subToolBarShowMultiView(sender, false);
}

RVDMSubToolBar::RVDMSubToolBar(QWidget* parent)
    : QWidget(parent), m_model(std::make_shared<RVDMSubToolBarModel>())
{
    // The model already exists from the initializer list, so the manager and the buttons made next
    // work on the same object.
    hub().setSubToolBar(m_model);
    setupSubViews();
}

NSButtonEx* RVDMSubToolBar::addButtonWithFrame(const QRect& frame, const QString& toolTip, const QString& imageName,
                                               void (RVDMSubToolBar::*action)())
{
    auto* button = new NSButtonEx(this);
    button->setGeometry(frame);
    button->setToolTip(toolTip);
    button->setImage(platform::PathForResource(imageName, QStringLiteral("png")));
    // Capturing the bar by plain pointer holds because the button is its child and is destroyed
    // along with it.
    button->setTarget([this, action](NSButtonEx*) { (this->*action)(); });
    return button;
}

void RVDMSubToolBar::setupSubViews()
{
    struct Spec {
        NSButtonEx** button;
        const char* toolTip;
        const char* image;
        void (RVDMSubToolBar::*action)();
    };
    // Table order is the order on screen from left to right, and also the order of m_buttons,
    // which frames and resizeEvent rely on. Each entry holds the address of a member pointer,
    // filled in by the loop below.
    const Spec specs[] = {
        {&upJawBtn, "上颌", "upper_jaw", &RVDMSubToolBar::OnBnClickedUpperJaw},
        {&faceUpperJawBtn, "上颌面", "face_upper_jaw", &RVDMSubToolBar::OnBnClickedFaceUpperJaw},
        {&rightSideBtn, "右侧", "right_side", &RVDMSubToolBar::OnBnClickedRight},
        {&frontSideBtn, "正面", "front_side", &RVDMSubToolBar::OnBnClickedFront},
        {&backSideBtn, "舌侧", "back_side", &RVDMSubToolBar::OnBnClickedBack},
        {&leftSideBtn, "左侧", "left_side", &RVDMSubToolBar::OnBnClickedLeft},
        {&faceLowerJawBtn, "下颌面", "face_lower_jaw", &RVDMSubToolBar::OnBnClickedFaceLowerJaw},
        {&lowerJawBtn, "下颌", "lower_jaw", &RVDMSubToolBar::OnBnClickedLowerJaw},
        {&viewGumBtn, "牙龈", "view_gum", &RVDMSubToolBar::OnBnClickedViewGum},
        {&showRootBtn, "牙根", "real_root", &RVDMSubToolBar::OnBnClickedShowRoot},
        {&showJawBoneBtn, "颌骨", "jaw_bone", &RVDMSubToolBar::OnBnClickedShowJawBone},
        {&viewTypeBtn, "多视图", "multi_view", &RVDMSubToolBar::OnBtnClickedViewType},
    };
    // Starts one button width in, so twelve buttons make totalWidth 13 * kButtonWidth.
    int x = kButtonWidth;
    for (const Spec& spec : specs) {
        *spec.button = addButtonWithFrame(QRect(x, 0, kButtonWidth, kHeight), QString::fromUtf8(spec.toolTip),
                                          QString::fromUtf8(spec.image), spec.action);
        m_buttons.append(*spec.button);
        x += kButtonWidth;
    }
    // Must match the image the table gives viewTypeBtn, since syncViewTypeButton skips loading
    // when the names are equal.
    m_shownViewTypeImage = QStringLiteral("multi_view");
    totalWidth = x;
    qCDebug(barsLog).noquote() << QStringLiteral("totalWidth = %1").arg(totalWidth, 0, 'f', 6);
    updateGeometry();
}

QList<QRect> RVDMSubToolBar::frames(int width) const
{
    // One row after a leading gap as wide as the first button when it all fits; else
    // rows from the left edge, each taking the buttons that fit whole, so that a view
    // narrower than the bar still has every button on it.
    QList<QRect> out;
    if (m_buttons.isEmpty())
        return out;
    int oneRow = m_buttons.first()->width();
    for (const NSButtonEx* button : m_buttons)
        oneRow += button->width();
    // For twelve buttons 40 wide, oneRow is 40 + 480 = 520: a width of 520 keeps the gap and one
    // row, while 200 starts at 0 and gives three rows, of five, five and two.
    int x = oneRow <= width ? m_buttons.first()->width() : 0;
    int y = 0;
    int rowHeight = 0;
    for (const NSButtonEx* button : m_buttons) {
        // The x > 0 test lets a button wider than the whole bar stay at the start of its row
        // instead of leaving an empty row before it.
        if (x > 0 && x + button->width() > width) {
            x = 0;
            y += rowHeight;
            rowHeight = 0;
        }
        out.append(QRect(QPoint(x, y), button->size()));
        x += button->width();
        rowHeight = std::max(rowHeight, button->height());
    }
    return out;
}

int RVDMSubToolBar::heightForWidth(int width) const
{
    int bottom = kHeight;
    for (const QRect& frame : frames(width))
        bottom = std::max(bottom, frame.bottom() + 1);
    return bottom;
}

void RVDMSubToolBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QList<QRect> laid = frames(width());
    // frames returns one rectangle per button in the same order, so the index fits both lists. It
    // keeps each button's size, so repeated resizes only move them.
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setGeometry(laid[i]);
}

void RVDMSubToolBar::syncViewTypeButton()
{
    viewTypeBtn->setToolTip(m_model->viewTypeToolTip);
    // The image is loaded again only when its name changed; the tooltip is cheap and set every
    // time.
    if (m_shownViewTypeImage != m_model->viewTypeImage) {
        m_shownViewTypeImage = m_model->viewTypeImage;
        viewTypeBtn->setImage(platform::PathForResource(m_shownViewTypeImage, QStringLiteral("png")));
    }
}

// clang-format off
void RVDMSubToolBar::OnBnClickedUpperJaw() { m_model->showView(RVViewDirection::UpperJaw); }
void RVDMSubToolBar::OnBnClickedLowerJaw() { m_model->showView(RVViewDirection::LowerJaw); }
void RVDMSubToolBar::OnBnClickedFaceUpperJaw() { m_model->showView(RVViewDirection::FaceUpperJaw); }
void RVDMSubToolBar::OnBnClickedFaceLowerJaw() { m_model->showView(RVViewDirection::FaceLowerJaw); }
void RVDMSubToolBar::OnBnClickedRight() { m_model->showView(RVViewDirection::Right); }
void RVDMSubToolBar::OnBnClickedFront() { m_model->showView(RVViewDirection::Front); }
void RVDMSubToolBar::OnBnClickedLeft() { m_model->showView(RVViewDirection::Left); }
void RVDMSubToolBar::OnBnClickedBack() { m_model->showView(RVViewDirection::Back); }
void RVDMSubToolBar::OnBnClickedViewGum() { m_model->OnBnClickedViewGum(); }
void RVDMSubToolBar::OnBnClickedShowRoot() { m_model->OnBnClickedShowRoot(); }
void RVDMSubToolBar::OnBnClickedShowJawBone() { m_model->OnBnClickedShowJawBone(); }
// clang-format on

void RVDMSubToolBar::OnBtnClickedViewType()
{
    m_model->OnBtnClickedViewType();
    // Has to follow the model call, which is what changes the image name and tooltip read here.
    syncViewTypeButton();
}

void RVDMSubToolBar::quitTwoCompView()
{
    // Ends multi-view from code rather than by a click; when the model does nothing, the sync
    // merely sets the same values again.
    m_model->quitTwoCompView();
    syncViewTypeButton();
}
