// SPDX-License-Identifier: GPL-3.0-or-later
// The one place where the user-interface layer edits what the 3-D views show: per-view
// placements, hidden sets and gums of a step, the per-view overlay caches, the shown
// bits and displayed attachments of the case model, the layouts, and the navigation
// of the views (RVDMViewNavigation.cpp). Class operations only; GUI thread only.
//
// Conventions: a null view is the active view (nothing happens without one); a null
// scheme is the scheme the draw state binds to the view's id; a step at or beyond the
// scheme's step count is its last step. Redrawing is left to the caller. Nothing
// happens without an open document where the model is needed.
#pragma once

#include <memory>

#include "core/geometry/QvBBox.h"
#include "core/geometry/QvFrame.h"
#include "core/geometry/QvGDI.h"
#include "core/render/QvViewOrient.h"

class QvModel;
class QvScheme;
class QvView;
class RivelaDoc;
enum class RVViewDirection;

// The navigation's rotate types (viewRotate).
enum RVRotateType : int {
    kRVRotateFree = 0,
    kRVRotateAboutVertical = 1,   // about the screen's vertical axis
    kRVRotateAboutHorizontal = 2, // about its horizontal axis
};

class RVDMViewHandle {
public:
    RVDMViewHandle() = delete;

    // ---- Visibility
    static void viewShowJaw(QvView* view, bool show, bool isUp, bool setJaw);
    // Showing keeps a jaw's gum hidden while none of its teeth is visible in the view.
    static void viewShowGum(QvView* view, bool show, bool isUp);
    static void viewShowGum(QvView* view, bool show);
    static void showRealRoot(bool show);
    static void showJawBone(bool show);
    static void hideExtractedTeeth();

    // ---- Jaw buttons (the flag is not used)
    static void viewShowUpperJaw(QvView* view, bool);
    static void viewShowLowerJaw(QvView* view, bool);
    static void viewShowFaceUpperJaw(QvView* view, bool);
    static void viewShowFaceUpperJaw(QvView* view, bool, int step);
    static void viewShowFaceLowerJaw(QvView* view, bool);
    // Both jaws, gums as the gum button, the orientation with the two sides exchanged
    // (kQvOrientLeftSide turns to the right side's frame and the reverse).
    static void viewShowModelOrient(QvView* view, int orientation);
    // What a view button shows in the view (null: the active one): the jaw views above,
    // the sides as their model orientations (the right side's frame for the right button).
    static void viewShow(QvView* view, RVViewDirection direction, bool on);

    // ---- Layouts
    // Every way of ending the views but the main one goes here: whoever draws a
    // comparison in them hears first (RV3DOprationDelegate::compareViewsWillEnd) and may
    // end its comparison with them, in its own way (endExtraViews); otherwise they end
    // here, back to one view at the current step.
    static void toOneCompView();
    // Only the main view left, whole window, active; the contact, gap and IPR marks of
    // the views that end leave the renderer with them.
    static void endExtraViews();
    static void toTwoCompView();
    static void toBracketView();

    // ---- A step (a null view in updateView: every view)
    static void updateView(QvView* view, QvScheme* scheme, int step);
    static void updateJawBone(QvView* view, QvScheme* scheme, int step);
    static void updateVirtualTeeth(QvView* view, QvScheme* scheme, int step);
    static void updateAuxLine(QvView* view, QvScheme* scheme, int step);

    // ---- Overlays
    static void showOcclusion(bool show, QvView* view, QvScheme* scheme, int step);
    // Clamped to the treatment steps: over-correction steps show the last treatment step's marks.
    static void showAdjacent(bool show, QvView* view, QvScheme* scheme, int step);
    static void showIPR(bool show, QvView* view, QvScheme* scheme, int step);
    static void showCompareShow(bool show, QvView* view, QvScheme* scheme);

    // ---- Attachments (removed from the model, never deleted: the schemes own them)
    static void hideAllAttachMent();
    static void clearAllAttachment();
    static void hideAllAttachMentWithScheme(QvScheme* scheme);
    static void updateAttachment(QvView* view, QvScheme* scheme, int step);
    static void updateAttachmentAndMultiView(QvScheme* scheme, int step);

    // ---- Access
    static std::shared_ptr<RivelaDoc> currentDocument();
    static QvModel* getModel();

    // ---- Navigation (RVDMViewNavigation.cpp)
    // By the rotate type (RVRotateType); any other type does nothing.
    static void viewRotate(QvView* view, const QvGDIPoint& point);
    static void viewRotateNormal(QvView* view, const QvGDIPoint& point);
    static void viewRotateHorizontal(QvView* view, const QvGDIPoint& point);
    static void viewRotateVertical(QvView* view, const QvGDIPoint& point);
    static void viewTranslate(QvView* view, const QvGDIPoint& point);
    // 5 % per unit, only within the document's zoom limits.
    static void scaleView(QvView* view, double delta);
    static void viewShowOrient(QvView* view, int orientation);
    // The frame of an orientation 0 to 7 (QvViewOrientation); null without a model,
    // an upper jaw, or for any other orientation.
    static std::unique_ptr<QvFrame> getViewFrame(int orientation, bool horizontal);
    static QvBBox calRotateBox(QvView* view);
    // Every view at the zoom and centre that frame what the model shows (its rotation as
    // it is): 2.25 units across the shown entities' box in one view, 1.75 in several; with
    // four views the side views take the chosen tooth.
    static void viewZoomFit();
    // The view's transform as viewZoomFit would leave it; false (out the view's own) where
    // it would leave the view as it is (nothing shown; no model: out untouched).
    static bool fitTransform(const QvView& view, QvTransform& out);
    // How many fits so far: what a view shows may have turned or changed since a count seen.
    static unsigned fitCount();
    static void setViewOrient(int orientation);
    static int viewOrient();
    static void setViewRotateType(int type);
    static int viewRotateType();
};
