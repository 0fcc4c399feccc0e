// SPDX-License-Identifier: GPL-3.0-or-later
// The cross-section pane (id 4): a slider strip over the 3-D view that moves a
// section plane along a guide curve over the upper arch. Each move cuts the teeth
// near the section point, shows their outlines (upper pink, lower green) and a pale
// plane, clips view 0 at the plane and turns that view onto it. The interface file
// "SectionPane" holds the one pane of the process; every start frees the previous
// curve and objects. Without a guide curve nothing is drawn and the slider is off.
// The geometry lives in SectionGeometry. GUI thread only.
#pragma once

#include "app/shell/panes/QvPane.h"
#include "core/geometry/QvFrame.h"

#include <QPointer>

#include <memory>
#include <vector>

class ApproveSchemeCompareView;
class QSlider;
class QvAuxObject;
class QvBSplineCurve;
class QvView;

class RVSectionPane : public SectionPane {
    Q_OBJECT
public:
    // Slider positions over the curve's parameter domain [0, 1].
    static constexpr int kSliderSteps = 1000;

    explicit RVSectionPane(QWidget* parent = nullptr);
    ~RVSectionPane() override;

    int GetID() const override { return 4; }
    bool IsDummy() const override { return true; }
    // A strip laid beside the compare bar's controls is never narrower.
    static constexpr int kStripMinWidth = 80;
    // The frame is not used: the strip lies 40 px above the view's bottom edge, 0.6 of
    // its width wide and centred; during a revision it is one of the compare bar's
    // controls, laid out with them (10 px above them where they are laid as the plan
    // draws them, else beside them or in a row of its own, clear of the view bar).
    Q_INVOKABLE void initStateWithFrame(QRect frame);
    void OnSizeCallback(const QRect& rect) override;
    // No clip plane, no section objects, off the view.
    void Clear() override;

    void sliderAction();
    void createGuideCurve();
    // The section frame at the slider; false without a guide curve.
    bool getSectionFrame(QvFrame& out) const;
    void updateSection();
    void clearSection();
    // Turns the view by the motion from g to the view's own frame (SectionViewLookAt).
    static void ViewLookAtWithQvView(QvView* view, const QvFrame& g);

    QSlider* slider() const { return m_slider; }
    const QvBSplineCurve* guideCurve() const { return pGuideCurve.get(); }
    const std::vector<QvAuxObject*>& auxObjects() const { return m_auxObjects; }
    // The curve parameter the slider stands at.
    double parameter() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FollowCompareBar();
    void Replace();

    QSlider* m_slider = nullptr;
    QPointer<QWidget> m_watchedView;
    // The compare bar that lays the strip out, told when it shows and goes.
    QPointer<ApproveSchemeCompareView> m_stripBar;
    std::unique_ptr<QvBSplineCurve> pGuideCurve;
    std::vector<QvAuxObject*> m_auxObjects;
};

// Registers the interface file "SectionPane" with the interface loader.
void RegisterSectionPaneXib();
