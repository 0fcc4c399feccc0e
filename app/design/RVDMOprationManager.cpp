// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/RVDMOprationManager.h"

#include "app/design/RVDMDrawStatus.h"

// Sends tool bar and step messages to the registered delegates through one template, Broadcast,
// which each message method calls with the delegate method to run and a redraw flag. The other
// methods read or write the two tool bars, which are held weakly and locked anew at each use.
// Where a bar's state and a message belong together, the state is set first.
RVDMOprationManager& RVDMOprationManager::shared()
{
    static RVDMOprationManager manager;
    return manager;
}

// The method pointer names a virtual of RV3DOprationDelegate, so a receiver that does not override
// it runs the empty default. The arguments are held by value and passed to each receiver in turn.
template <typename Method, typename... Args>
void RVDMOprationManager::Broadcast(bool redraw, Method method, Args... args)
{
    // A shared pointer holds each receiver while its method runs.
    for (const std::shared_ptr<RV3DOprationDelegate>& receiver : m_delegates.snapshot())
        ((*receiver).*method)(args...);
    // Drawn after the loop, so the picture includes what the last receiver changed.
    if (redraw)
        RVDMDrawStatus::shared().display();
}

void RVDMOprationManager::toolBarShowFDI(RVDMToolBarState* bar, bool on)
{
    Broadcast(true, &RV3DOprationDelegate::toolBarShowFDI, bar, on);
}

void RVDMOprationManager::toolBarShowSection(RVDMToolBarState* bar, bool on)
{
    Broadcast(true, &RV3DOprationDelegate::toolBarShowSection, bar, on);
}

void RVDMOprationManager::toolBarShowCollision(RVDMToolBarState* bar, bool on)
{
    Broadcast(true, &RV3DOprationDelegate::toolBarShowCollision, bar, on);
}

void RVDMOprationManager::toolBarShowIPR(RVDMToolBarState* bar, bool on)
{
    Broadcast(true, &RV3DOprationDelegate::toolBarShowIPR, bar, on);
}

void RVDMOprationManager::toolBarShowAtt(RVDMToolBarState* bar, bool on)
{
    Broadcast(true, &RV3DOprationDelegate::toolBarShowAtt, bar, on);
}

void RVDMOprationManager::toolBarShowGap(RVDMToolBarState* bar, bool on)
{
    Broadcast(true, &RV3DOprationDelegate::toolBarShowGap, bar, on);
}

void RVDMOprationManager::toolBarShowCompare(RVDMToolBarState* bar, bool on)
{
    Broadcast(true, &RV3DOprationDelegate::toolBarShowCompare, bar, on);
}

void RVDMOprationManager::toolBarShowGrid(RVDMToolBarState* bar, bool on)
{
    Broadcast(true, &RV3DOprationDelegate::toolBarShowGrid, bar, on);
}

void RVDMOprationManager::toolBarShowDistMeasure(RVDMToolBarState* bar, bool on)
{
    Broadcast(true, &RV3DOprationDelegate::toolBarShowDistMeasure, bar, on);
}

void RVDMOprationManager::toolBarShowTargetDesign(RVDMToolBarState* bar, bool on)
{
    Broadcast(true, &RV3DOprationDelegate::toolBarShowTargetDesign, bar, on);
}

void RVDMOprationManager::toolBarShowMoveData(RVDMToolBarState* bar, bool on)
{
    Broadcast(false, &RV3DOprationDelegate::toolBarShowMoveData, bar, on);
}

void RVDMOprationManager::toolBarShowBracket(RVDMToolBarState* bar, bool on)
{
    Broadcast(true, &RV3DOprationDelegate::toolBarShowBracket, bar, on);
}

void RVDMOprationManager::subToolBarShowView(RVDMSubToolBarState* bar, RVViewDirection direction, bool on)
{
    Broadcast(true, &RV3DOprationDelegate::subToolBarShowView, bar, direction, on);
}

void RVDMOprationManager::subToolBarShowGum(RVDMSubToolBarState* bar, bool on)
{
    Broadcast(true, &RV3DOprationDelegate::subToolBarShowGum, bar, on);
}

void RVDMOprationManager::subToolBarShowRoot(RVDMSubToolBarState* bar, bool on)
{
    Broadcast(true, &RV3DOprationDelegate::subToolBarShowRoot, bar, on);
}

void RVDMOprationManager::subToolBarShowJawBone(RVDMSubToolBarState* bar, bool on)
{
    Broadcast(true, &RV3DOprationDelegate::subToolBarShowJawBone, bar, on);
}

void RVDMOprationManager::subToolBarShowMultiView(RVDMSubToolBarState* bar, bool on)
{
    Broadcast(true, &RV3DOprationDelegate::subToolBarShowMultiView, bar, on);
}

// Scheme and view go out as given, null included: the layout changes in RVDMViewHandle pass null
// for both, so a receiver must be ready for that.
void RVDMOprationManager::switchStep(int step, QvScheme* scheme, QvView* view)
{
    Broadcast(true, &RV3DOprationDelegate::switchStep, step, scheme, view);
}

void RVDMOprationManager::openRotateView() { Broadcast(false, &RV3DOprationDelegate::openRotateView); }

// Sent without a redraw because toOneCompView is then still in the middle of its layout change;
// its closing switchStep redraws.
void RVDMOprationManager::compareViewsWillEnd() { Broadcast(false, &RV3DOprationDelegate::compareViewsWillEnd); }

// Without a bar the message still goes out, with a null bar and off, so receivers must not rely on
// the pointer.
void RVDMOprationManager::updateAttachment()
{
    // Held in a local so that the raw pointer handed to the receivers stays valid for the whole
    // broadcast.
    const std::shared_ptr<RVDMToolBarState> bar = toolBar();
    toolBarShowAtt(bar.get(), bar && bar->isAttachmentChecked());
}

// The temporary shared pointer lives to the end of the statement, so the raw pointer outlasts the
// broadcast.
void RVDMOprationManager::showFront() { subToolBarShowView(subToolBar().get(), RVViewDirection::Front, true); }

void RVDMOprationManager::showGum(bool on)
{
    // The bar is set before the broadcast because the jaw buttons read the gum state back through
    // showGum() const. Without a bar the message still carries the value, but that getter goes on
    // returning false.
    const std::shared_ptr<RVDMSubToolBarState> bar = subToolBar();
    if (bar)
        bar->setGumState(on);
    subToolBarShowGum(bar.get(), on);
}

void RVDMOprationManager::resetGumStatus()
{
    if (const std::shared_ptr<RVDMSubToolBarState> bar = subToolBar())
        bar->setGumState(true);
}

void RVDMOprationManager::resetCollisionAndGapStatus()
{
    if (const std::shared_ptr<RVDMToolBarState> bar = toolBar())
        bar->uncheckCollisionAndGap();
}

void RVDMOprationManager::setEnableTwoCompView(bool on)
{
    // Kept even when no bar is registered. The getter asks the bar, so after setting true without
    // one it still returns false.
    m_enableTwoCompView = on;
    if (const std::shared_ptr<RVDMSubToolBarState> bar = subToolBar())
        bar->setEnableTwoCompView(on);
}

bool RVDMOprationManager::enableTwoCompView() const
{
    const std::shared_ptr<RVDMSubToolBarState> bar = subToolBar();
    return bar && bar->enableTwoCompView();
}

bool RVDMOprationManager::showAttachment() const
{
    const std::shared_ptr<RVDMToolBarState> bar = toolBar();
    return bar && bar->isAttachmentChecked();
}

bool RVDMOprationManager::showCompare() const
{
    const std::shared_ptr<RVDMToolBarState> bar = toolBar();
    return bar && bar->isCompareChecked();
}

bool RVDMOprationManager::showGum() const
{
    const std::shared_ptr<RVDMSubToolBarState> bar = subToolBar();
    return bar && bar->gumState();
}

// The instance is static and lives as long as the process, so its state would carry over from one
// test to the next. The bars are only forgotten, not changed.
void RVDMOprationManager::ResetForTests()
{
    m_delegates.clear();
    m_toolBar.reset();
    m_subToolBar.reset();
    m_enableTwoCompView = false;
}
