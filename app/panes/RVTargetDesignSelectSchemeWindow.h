// SPDX-License-Identifier: GPL-3.0-or-later
// The small modal window in which the doctor picks the treatment plan a target design
// is submitted to: one combo box item "方案-NAME" per plan and "确认". It neither
// fetches plans nor submits anything. How the target design uses it:
//   window->setProperty("identifier", "child window"); the main window "main window";
//   window->setSchemeNames(plans);
//   const int response = platform::RunModal(window); window->hide();
//   response == 1 ? plans[window->currentIndex()].planId : give up
// "确认" answers 1 (off while there is no plan), the close button -1000. Either hides
// the window while its run is still modal: a window hidden after its run ended would
// stay on Qt's list of modal windows. GUI thread only.
#pragma once

#include "app/service/RVFileModel.h"

#include <QList>
#include <QWidget>

class QComboBox;
class RVButton;

class RVTargetDesignSelectSchemeWindow : public QWidget {
    Q_OBJECT
public:
    // The content rectangle's size; title "选择方案".
    explicit RVTargetDesignSelectSchemeWindow(const QSize& contentSize = QSize(300, 80));

    // Stores the plans, chooses the first (index 0 also for none) and fills the box.
    void setSchemeNames(const QList<RVPlanModel>& plans);
    const QList<RVPlanModel>& schemeNames() const { return m_schemeNames; }
    int currentIndex() const { return m_currentIndex; }

    void sureAction();
    // The close button's work: ends the modal run with -1000.
    void cancel();

    QComboBox* schemeNameBox() const { return m_schemeNameBox; }
    RVButton* sureBtn() const { return m_sureBtn; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<RVPlanModel> m_schemeNames;
    int m_currentIndex = 0;
    QComboBox* m_schemeNameBox;
    RVButton* m_sureBtn;
};
