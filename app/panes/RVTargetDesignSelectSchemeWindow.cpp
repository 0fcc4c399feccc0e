// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/RVTargetDesignSelectSchemeWindow.h"

#include "app/platform/Alerts.h"
#include "app/platform/PlainText.h"
#include "app/platform/SystemColours.h"
#include "app/shell/widgets/RVButton.h"

#include <QCloseEvent>
#include <QComboBox>

// Lets the user pick one plan from a combo box and ends the modal run with the answer.
// setSchemeNames belongs before the run, as the confirm button stays disabled until there are
// plans. The box's signal keeps m_currentIndex up to date, and the caller reads it from the window
// after the run ends.
RVTargetDesignSelectSchemeWindow::RVTargetDesignSelectSchemeWindow(const QSize& contentSize)
    : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("targetDesignSelectScheme"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("选择方案"));
    resize(contentSize);
    m_schemeNameBox = new QComboBox(this);
    m_schemeNameBox->setEditable(false);
    m_sureBtn = new RVButton(this);
    m_sureBtn->setTitle(QStringLiteral("确认"));
    m_sureBtn->setTitleColor(Qt::black, RVButton::Normal);
    m_sureBtn->setTitleColor(QColor(150, 150, 150), RVButton::Disabled);
    m_sureBtn->setBackgroundColor(QColor(210, 210, 210), RVButton::Normal);
    m_sureBtn->setBorder(platform::kSystemGrey, 0.5);
    m_sureBtn->setEnabled(false);
    connect(m_schemeNameBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt reports -1 when the box has no current item; skipping it keeps m_currentIndex from
        // going negative.
        if (index >= 0)
            m_currentIndex = index;
    });
    connect(m_sureBtn, &QAbstractButton::clicked, this, [this] { sureAction(); });
}

void RVTargetDesignSelectSchemeWindow::setSchemeNames(const QList<RVPlanModel>& plans)
{
    m_schemeNames = plans;
    // Clearing and filling the box would otherwise fire the index handler midway; m_currentIndex
    // is set by hand below.
    const QSignalBlocker quiet(m_schemeNameBox);
    m_schemeNameBox->clear();
    // The service's names shown bounded; the chosen plan is the item's index in plans.
    for (const RVPlanModel& plan : plans)
        m_schemeNameBox->addItem(platform::ShownText(QStringLiteral("方案-") + plan.planName));
    if (!plans.isEmpty())
        m_schemeNameBox->setCurrentIndex(0);
    m_currentIndex = 0;
    // Nothing to confirm without a plan.
    m_sureBtn->setEnabled(!plans.isEmpty());
}

void RVTargetDesignSelectSchemeWindow::sureAction()
{
    if (m_schemeNames.isEmpty())
        return;
    hide();
    platform::StopModal(this, 1);
}

void RVTargetDesignSelectSchemeWindow::cancel()
{
    hide();
    platform::StopModal(this, platform::kModalResponseStop);
}

void RVTargetDesignSelectSchemeWindow::closeEvent(QCloseEvent* event)
{
    // The close is refused because cancel hides the window itself and must end the modal run.
    event->ignore();
    cancel();
}

void RVTargetDesignSelectSchemeWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QPoint c = rect().center();
    // At 300 by 80 the centre is (149, 39): the box starts at (49, 6) and the button at (169, 44),
    // so both end at x = 249.
    m_schemeNameBox->setGeometry(c.x() - 100, c.y() - 20 - 13, 200, 26);
    m_sureBtn->setGeometry(c.x() + 100 - 80, c.y() + 20 - 15, 80, 30);
}
