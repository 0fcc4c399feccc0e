// SPDX-License-Identifier: GPL-3.0-or-later
// What the compare bar shows and sends, without a window. Editing mode: the start
// button and the left undo and reset; comparing mode: two switches (left: 0 the
// initial state, 1 the service's final state; right: 0 the service's final state,
// 1 the doctor's), the middle undo and reset and "返回". The service's final state is
// never chosen on both halves at once. Every message goes to the shared mediator.
// GUI thread only.
#pragma once

class ApproveSchemeCompareModel {
public:
    bool areCompared() const { return m_comparing; }
    // The index each switch shows selected.
    int leftIndex() const { return m_left; }
    int rightIndex() const { return m_right; }

    // "与原始方案对比": comparing, switches as they were; then startSchemeCompare, and
    // back to editing when the comparison did not start.
    void startCompare();
    // "返回": editing, switches back to the first pairing; then quitSchemeCompare.
    void back();
    // Leaving the revision: like "返回" but sends nothing.
    void clear();
    // Both undo buttons send edit type 0, both reset buttons 2.
    void undo();
    void reset();
    // A click on a switch (section 0 left, 1 right) pairs the other half and sends
    // compareClickSection once, also when the index was already selected.
    void select(int section, int index);

    // YES comparing, NO editing (the switches then show their initial index 1).
    void changeHiddenStatus(bool comparing);
    void recoverSwitchView();

private:
    bool m_comparing = false;
    int m_left = 0;
    int m_right = 1;
};
