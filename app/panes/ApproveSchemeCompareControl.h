// SPDX-License-Identifier: GPL-3.0-or-later
// The compare mediator between the revision's compare bar over the 3-D view and
// whatever edits the compared schemes (the doctor's revision view). The bar sends
// every button and switch event here; the editor registers itself as the delegate.
// The mediator keeps nothing but the weak delegate: with none (never set or already
// gone) every message is dropped. GUI thread only.
#pragma once

#include <memory>

// Every message is optional: an editor overrides those it answers.
class ApproveSchemeCompareDelegate {
public:
    virtual ~ApproveSchemeCompareDelegate() = default;
    // True when the comparison is on (started now or already).
    virtual bool startSchemeCompare() { return false; }
    virtual void quitSchemeCompare() {}
    // section 0 the left half, 1 the right; col the index chosen on that half's switch.
    virtual void compareClickSection(int /*section*/, int /*col*/) {}
    // 0 undo, 1 redo, 2 reset.
    virtual void approveSchemeEditType(unsigned /*type*/) {}
};

class ApproveSchemeCompareControl {
public:
    // The process-wide mediator, made on first use.
    static ApproveSchemeCompareControl& shared();

    // A newer delegate replaces the older one; the mediator never keeps it alive.
    void setDelegate(std::weak_ptr<ApproveSchemeCompareDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<ApproveSchemeCompareDelegate> delegate() const { return m_delegate.lock(); }

    // False without a delegate or when it refused.
    bool startSchemeCompare();
    void quitSchemeCompare();
    void compareClickSection(int section, int col);
    void approveSchemeEditType(unsigned type);
    // Forwards nothing.
    void clear() {}

private:
    std::weak_ptr<ApproveSchemeCompareDelegate> m_delegate;
};
