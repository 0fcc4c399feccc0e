// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/bars/RVDesignBarAdapters.h"

#include "app/design/RVDesignBarPorts.h"
#include "app/design/bars/RVDMSubToolBar.h"
#include "app/design/bars/RivelaAbovePane.h"
#include "app/design/bars/RivelaBelowPane.h"

#include <QObject>

namespace {

// Each port is a child object of its bar, so it lives exactly as long as the widget
// the window places (and the window drops the port with it).

// Lays the bar's buttons out again when the 3-D view asks.
class AboveDelegate final : public RivelaAboveDelegate {
public:
    // The bar pointer is borrowed. The port below keeps this delegate in a shared_ptr and gives
    // out only weak ones, so after the bar has deleted its port a lock() yields null, unless a
    // caller kept the locked pointer.
    explicit AboveDelegate(RivelaAbovePane* bar) : m_bar(bar) {}
    void reposAboveBtns() override { m_bar->reposAboveBtns(); }

private:
    RivelaAbovePane* m_bar;
};

// Deriving from QObject is what ties the port to the bar's lifetime; the other base is the
// interface the window calls. Calls pass straight to the bar, so the port keeps no display state
// of its own that could drift from it.
class AbovePanePort final : public QObject, public RVDesignToolBarPort {
public:
    // Passing the bar as QObject parent makes the bar delete this port, and the port's delegate
    // with it.
    explicit AbovePanePort(RivelaAbovePane* bar)
        : QObject(bar), m_bar(bar), m_aboveDelegate(std::make_shared<AboveDelegate>(bar))
    {
    }
    QWidget* widget() override { return m_bar; }
    void setMenuDelegate(RivelaMenuBarDelegate* delegate) override { m_bar->setMenuDelegate(delegate); }
    void setTabDelegate(RivelaTabBarDelegate* delegate) override { m_bar->setTabDelegate(delegate); }
    // The shared_ptr turns into a weak one here, so the receiver has to lock it for each use and
    // cope with null.
    std::weak_ptr<RivelaAboveDelegate> aboveDelegate() override { return m_aboveDelegate; }
    void setUpdateSplitViewHandler(std::function<void()> handler) override
    {
        m_bar->setUpdateSplitViewHandler(std::move(handler));
    }
    void showMenuBar() override { m_bar->showMenuBar(); }
    void createAuxPane() override { m_bar->createAuxPane(); }
    void removeAuxPane() override { m_bar->removeAuxPane(); }
    void reset() override { m_bar->reset(); }
    void setAttachBtnEnable(bool attachEnable, bool bracketBtnEnable) override
    {
        m_bar->setAttachBtnEnable(attachEnable, bracketBtnEnable);
    }
    void setIsApproveSchemeStep(bool approve) override { m_bar->setIsApproveSchemeStep(approve); }
    // Reads the model and not the check box, so the answer also holds while the box is hidden on
    // another page of the row or at the approval step.
    bool isTargetDesignChecked() const override
    {
        return m_bar->model()->isChecked(RivelaAboveModel::TargetDesign);
    }
    // The two menu buttons are created by the first showMenuBar(), so fetch them after that call.
    // The rotate button exists as soon as the bar is constructed.
    NSButtonEx* menuRightBtn() override { return m_bar->menuRightBtn; }
    NSButtonEx* menuLeftBtn() override { return m_bar->menuLeftBtn; }
    NSButtonEx* rotateTypeBtn() override { return m_bar->rotateTypeBtn; }

private:
    RivelaAbovePane* m_bar;
    std::shared_ptr<AboveDelegate> m_aboveDelegate;
};

// Has the same ownership as the tool bar's port: a child of its bar, holding a plain pointer back
// to it.
class BelowPanePort final : public QObject, public RVStepBarPort {
public:
    explicit BelowPanePort(RivelaBelowPane* bar) : QObject(bar), m_bar(bar) {}
    QWidget* widget() override { return m_bar; }
    void setUpStep(const QString& text) override { m_bar->setUpStep(text); }
    void setDownStep(const QString& text) override { m_bar->setDownStep(text); }
    void setUpExceedStep(const QString& text) override { m_bar->setUpExceedStep(text); }
    void setDownExceedStep(const QString& text) override { m_bar->setDownExceedStep(text); }
    void createAuxPane() override { m_bar->createAuxPane(); }
    void SetTargetStep(bool on) override { m_bar->SetTargetStep(on); }
    bool didSelectStep(int step, bool play) override { return m_bar->didSelectStep(step, play); }
    void setStepPaneUpdater(std::function<void(int)> updater) override { m_bar->setStepPaneUpdater(std::move(updater)); }
    void disableStepBar() override { m_bar->disableStepBar(); }
    void switchStepBegin(bool first) override { m_bar->switchStepBegin(first); }
    void setStepDelegate(RivelaStepPlayDelegate* delegate) override { m_bar->setStepDelegate(delegate); }

private:
    RivelaBelowPane* m_bar;
};

class SubToolBarPort final : public QObject, public RVSubToolBarPort {
public:
    explicit SubToolBarPort(RVDMSubToolBar* bar) : QObject(bar), m_bar(bar) {}
    QWidget* widget() override { return m_bar; }
    void quitTwoCompView() override { m_bar->quitTwoCompView(); }
    // Ends in the model's m_enableTwoCompView, the same flag that enableTwoCompView() reports to
    // whoever holds the model as RVDMSubToolBarState.
    void setEnableTwoCompView(bool enable) override { m_bar->setEnableTwoCompView(enable); }

private:
    RVDMSubToolBar* m_bar;
};

} // namespace

// Hands over three factories and builds no widget itself. Each call of a maker creates a fresh bar
// with its own port.
void RegisterRealDesignBars()
{
    RVDesignBarMakers makers;
    // The bar is born without a parent and only the port is returned. Whoever calls the maker must
    // take the bar through widget() and place it or delete it; deleting the bar frees the port
    // too, so the port must not be used after that.
    makers.aboveBar = []() -> RVDesignToolBarPort* { return new AbovePanePort(new RivelaAbovePane); };
    makers.belowBar = []() -> RVStepBarPort* { return new BelowPanePort(new RivelaBelowPane); };
    makers.subToolBar = []() -> RVSubToolBarPort* { return new SubToolBarPort(new RVDMSubToolBar); };
    RegisterDesignBars(std::move(makers));
}
