// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/RVDMLayout.h"

#include "app/design/RVDesignBarPorts.h"
#include "app/platform/Folders.h"
#include "app/shell/widgets/NSButtonEx.h"

#include <QVariant>

namespace {

// The name travels on the button itself as a dynamic property, so buttonImage can tell it back
// without the layout keeping a table.
const char* const kImageProperty = "rvImageName";

void Show(NSButtonEx* button, bool shown)
{
    if (button)
        button->setHidden(!shown);
}

// The split button's face: ▶ folds the side-pane column away, ◀ brings it back. Its
// tooltip says which, so it is not read as the tool bar's page button beside it.
void SetSplitFace(NSButtonEx* button, bool columnShown)
{
    RVDMLayout::setButtonImage(button, columnShown ? QStringLiteral("右") : QStringLiteral("左"));
    if (button)
        button->setToolTip(columnShown ? QStringLiteral("隐藏侧栏") : QStringLiteral("显示侧栏"));
}

// The full-screen button's face: 大2 gives the side pane the whole window, 小2 gives the
// 3-D view back. Its tooltip says which, as the split button's does.
void SetFullScreenFace(NSButtonEx* button, bool fullScreen)
{
    RVDMLayout::setButtonImage(button, fullScreen ? QStringLiteral("小2") : QStringLiteral("大2"));
    if (button)
        button->setToolTip(fullScreen ? QStringLiteral("退出全屏") : QStringLiteral("侧栏全屏"));
}

} // namespace

QString RVDMLayout::buttonImage(const NSButtonEx* button)
{
    return button ? button->property(kImageProperty).toString() : QString();
}

void RVDMLayout::setButtonImage(NSButtonEx* button, const QString& name)
{
    if (!button)
        return;
    button->setImage(platform::PathForResource(name, QStringLiteral("png")));
    button->setProperty(kImageProperty, name);
}

// The offsets and shown flags keep their earlier values until updateCustomConstraints next runs,
// so geometry does not follow this call by itself.
void RVDMLayout::resetState(std::uint64_t style, bool split, bool fullScreen)
{
    m_spaceStyle = style;
    m_splitState = split;
    m_isFullScreen = fullScreen;
}

void RVDMLayout::setSpace(std::uint64_t style)
{
    m_spaceStyle = style;
    updateCustomConstraints();
}

void RVDMLayout::showSpace(std::uint64_t style)
{
    m_spaceStyle |= style;
    updateCustomConstraints();
}

void RVDMLayout::hideSpace(std::uint64_t style)
{
    // Bits outside the four spaces are ignored. Hiding kLeft from 15 leaves 13.
    for (std::uint64_t bit : {kTop, kLeft, kRight, kBottom})
        if ((style & bit) && (m_spaceStyle & bit))
            m_spaceStyle &= ~bit;
    updateCustomConstraints();
}

void RVDMLayout::updateCustomConstraints()
{
    // With the 3-D view shown, the column starts 400 left of the right edge, or exactly at that
    // edge when folded, which puts it out of sight. With only the column shown, it takes the whole
    // width. With neither shown, the previous offsets stay in force.
    if (m_spaceStyle & kLeft) {
        m_leftOffset = 0;
        m_columnFull = false;
        m_columnOffset = (m_spaceStyle & kRight) ? -kColumnWidth : 0;
    } else if (m_spaceStyle & kRight) {
        // In geometry this gives the 3-D view box x = -1 and a width of 1, just outside the left
        // edge.
        m_leftOffset = -1;
        m_columnFull = true;
        m_columnOffset = 0;
    }
    m_topShown = m_spaceStyle & kTop;
    m_bottomShown = m_spaceStyle & kBottom;
    m_leftShown = m_spaceStyle & kLeft;
    m_rightShown = m_spaceStyle & kRight;
    // The host is told once all the fields geometry reads are set; the buttons follow after it.
    m_host.layoutChanged();
    setSplitViewDidPosition();
}

void RVDMLayout::setSplitViewDidPosition()
{
    // The position stands for the state rather than a measured splitter: the column width when
    // both spaces show, otherwise the root's width. splitViewDidPosition can therefore compare it
    // exactly.
    splitViewDidPosition(isExist(kLeft | kRight) ? double(kColumnWidth) : m_host.layoutRootWidth());
}

void RVDMLayout::splitViewDidPosition(double position)
{
    RVDesignToolBarPort* bar = m_host.layoutToolBar();
    NSButtonEx* right = bar ? bar->menuRightBtn() : nullptr;
    NSButtonEx* left = bar ? bar->menuLeftBtn() : nullptr;
    const int id = m_host.layoutActivePaneId();
    const bool atColumn = position == double(kColumnWidth);
    SetSplitFace(right, atColumn);
    if (id == 7 || id == 8) {
        if (atColumn) {
            Show(left, true);
            Show(right, true);
        } else {
            // Without the side-by-side arrangement one button remains: the full-screen one to
            // leave full screen, or the split one to bring back a folded column.
            Show(left, m_isFullScreen);
            Show(right, !m_isFullScreen);
        }
    } else {
        // Other panes get no full-screen button. The split button is only ever shown here, not
        // hidden, so otherwise it keeps its earlier visibility.
        Show(left, false);
        if (atColumn && !m_isFullScreen)
            Show(right, true);
    }
}

void RVDMLayout::OnBnClickedShowSplite()
{
    RVDesignToolBarPort* bar = m_host.layoutToolBar();
    NSButtonEx* right = bar ? bar->menuRightBtn() : nullptr;
    NSButtonEx* left = bar ? bar->menuLeftBtn() : nullptr;
    // From 15 this folds the column and leaves 11; from anything less it restores 15. setSpace
    // ends in splitViewDidPosition, which runs after the faces and visibility set here and has the
    // last word on them.
    if (isExist(kLeft | kRight)) {
        SetSplitFace(right, true);
        Show(right, true);
        Show(left, true);
        setSpace(kTop | kLeft | kBottom);
    } else {
        SetSplitFace(right, false);
        Show(right, true);
        Show(left, false);
        setSpace(kTop | kLeft | kRight | kBottom);
    }
    updateHidePane();
}

void RVDMLayout::OnBnClickedFullScreen()
{
    RVDesignToolBarPort* bar = m_host.layoutToolBar();
    NSButtonEx* right = bar ? bar->menuRightBtn() : nullptr;
    NSButtonEx* left = bar ? bar->menuLeftBtn() : nullptr;
    // Read before the style changes, since it picks the direction: both spaces showing means
    // entering full screen, anything else returns to both.
    const bool split = isExist(kLeft | kRight);
    SetFullScreenFace(left, split);
    SetSplitFace(right, true);
    // Must be set before hideSpace or showSpace, because both reach splitViewDidPosition, which
    // reads the flag to choose the buttons.
    m_isFullScreen = split;
    if (split)
        hideSpace(kLeft);
    else
        showSpace(kLeft | kRight | kBottom);
    updateFullScreen(m_isFullScreen);
}

void RVDMLayout::updateHidePane()
{
    // Derived from the current style, so it has to run after setSpace. The full-screen switch does
    // not come through here and leaves the split state as it was.
    m_splitState = isExist(kLeft | kRight);
    m_host.layoutSetRenderSplit(m_splitState);
}

void RVDMLayout::updateFullScreen(bool fullScreen)
{
    if (m_host.layoutActivePaneId() == 8)
        m_host.layoutUpdatePaneFullScreen(fullScreen);
}

RVDMLayoutGeometry RVDMLayout::geometry(QSize root) const
{
    // Works from the fields of the last updateCustomConstraints, not from the style itself. For a
    // 1200 by 800 root with both bars, the centre is 672 high at y 64 and the bottom bar sits at
    // 736.
    RVDMLayoutGeometry g;
    g.topShown = m_topShown;
    g.bottomShown = m_bottomShown;
    g.leftShown = m_leftShown;
    g.rightShown = m_rightShown;
    // The stack closes up around hidden bars.
    const int topHeight = m_topShown ? kBarHeight : 0;
    const int bottomHeight = m_bottomShown ? kBarHeight : 0;
    const int width = root.width();
    const int centreHeight = std::max(0, root.height() - topHeight - bottomHeight);
    g.top = QRect(0, 0, width, topHeight);
    g.centre = QRect(0, topHeight, width, centreHeight);
    g.bottom = QRect(0, topHeight + centreHeight, width, bottomHeight);
    // At 1200 wide the shown column begins at 800 and a folded one at 1200. In a root narrower
    // than 400 its x turns negative, and the clamp below holds the 3-D view box at width 0.
    if (m_columnFull)
        g.right = QRect(0, 0, width, centreHeight);
    else
        g.right = QRect(width + m_columnOffset, 0, kColumnWidth, centreHeight);
    // The 3-D view box ends where the column begins.
    g.left = QRect(m_leftOffset, 0, std::max(0, g.right.x() - m_leftOffset), centreHeight);
    // These two are relative to the column, so both start at x 0 whatever its place. A centre 672
    // high leaves the pane 582 under the tab.
    g.rightTab = QRect(0, 0, g.right.width(), kTabHeight);
    g.rightPane = QRect(0, kTabHeight, g.right.width(), std::max(0, centreHeight - kTabHeight));
    return g;
}
