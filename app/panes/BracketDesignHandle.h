// SPDX-License-Identifier: GPL-3.0-or-later
// The bracket design handle as the bracket design pane (id 10) drives it: all bracket
// logic (picking, dragging, automatic placement, per-scheme working copies, undo and
// the commit) lives behind this interface; the pane only shows the handle's table,
// forwards the 3-D view's callbacks (all but mouse moves), its drawing hook and its
// buttons, and answers the delegate. The bracket subsystem registers the maker of its
// handle; until it does, no bracket pane is made. GUI thread only.
#pragma once

#include "core/geometry/QvGDI.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// One tooth's row of the bracket table.
struct BracketInfo {
    int fdi = 0;
    QString crownHeight;   // "%.2f", or "/" when none can be computed
    QString bracketHeight; // likewise
    // Field 0 the FDI number as decimal text, 1 the crown height, any other the bracket
    // height.
    QString textOfField(int field) const;
};

// What the handle calls on its pane, always on the GUI thread.
class BracketDesignHandleDelegate {
public:
    virtual ~BracketDesignHandleDelegate() = default;
    // Redraws the active 3-D view at once.
    virtual void InvalidateView() = 0;
    // Enables or disables undo and reset together.
    virtual void enableUndo(bool enable) = 0;
    // The heights changed: the table is drawn again from datas().
    virtual void reloadData() = 0;
    // The schemes a bracket commit produced (last first) and the one shown; the pane
    // then shows bracketBrandInfo() again.
    virtual void updateSchemeNames(const QStringList& names, int curIndex) = 0;
    // A commit is under way (false) or over (true): the commit button follows, a demo
    // case's stays off.
    virtual void enableCommit(bool) {}
};

class BracketDesignHandle {
public:
    virtual ~BracketDesignHandle() = default;

    // Held weakly: the pane outlives neither its handle nor its calls.
    void setDelegate(BracketDesignHandleDelegate* delegate) { m_delegate = delegate; }
    BracketDesignHandleDelegate* delegate() const { return m_delegate; }

    // Starts bracket design on the open case; always true.
    virtual bool Initialize() = 0;
    // Ends it (overlays, working copies, layout, step bar); a second call does nothing more.
    virtual void clear() = 0;
    virtual void setCurSchemeName(const QString& name) = 0;
    // 32 records, FDI 11 to 18, 21 to 28, 31 to 38, 41 to 48; none without a bracket series.
    virtual std::vector<BracketInfo> datas() const = 0;
    // "品牌：..." and on a new line "型号：...".
    virtual QString bracketBrandInfo() const = 0;
    // Moves the tooth's bracket to the height along its axis curve, with an undo step,
    // and answers true; false and nothing changed when the tooth has no record, bracket
    // or axis curve, the height misses the crown, or there is no working copy to edit.
    virtual bool editBracketHeightFromFDI(int fdi, double height) = 0;
    virtual void undoAction() = 0;
    virtual void resetAction() = 0;
    // Every question and message of the commit is the handle's.
    virtual void commitAction() = 0;

    virtual void LButtonDownCallback(const QvGDIPoint&) {}
    virtual void DragingCallback(const QvGDIPoint&) {}
    virtual void LButtonUpCallback(const QvGDIPoint&) {}
    virtual void OnLButtonDblClkCallback(const QvGDIPoint&) {}
    virtual void rightMouseDownCallback(const QvGDIPoint&) {}
    virtual void rightMouseUpCallback(const QvGDIPoint&) {}
    // Draws the tooth-axis curves inside the 3-D view's draw pass.
    virtual void Draw() {}

    using Maker = std::function<std::unique_ptr<BracketDesignHandle>()>;
    // The bracket subsystem's maker; an empty one withdraws it.
    static void SetMaker(Maker maker);
    static bool HasMaker();
    // A new handle, or null without a maker.
    static std::unique_ptr<BracketDesignHandle> Make();

private:
    BracketDesignHandleDelegate* m_delegate = nullptr;
};
