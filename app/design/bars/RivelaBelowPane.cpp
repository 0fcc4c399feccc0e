// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design/bars/RivelaBelowPane.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

// Draws the step scale and its marker and hands all input on to the step model. Icon clicks and
// marker drags go into m_model, which answers through iconsChanged and showStep; those two
// callbacks refresh the icon bar, the marker and the painted scale. Painting reads the step counts
// back from the model, but also lets it rewrite them for the one-step display. The step texts have
// to be set before createAuxPane, which loads them first and then builds the icon bar once.
void NSStepButton::setCurrentIndex(qint64 index)
{
    m_currentIndex = index;
    update();
}

void NSStepButton::setTotalStep(qint64 total)
{
    m_totalStep = total;
    update();
}

void NSStepButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    // The digits are centred by estimate, 12 / 1.8 = 6.67 points each: in a marker 18 wide, "7"
    // starts at x = 5.67 and "12" at 2.33.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kColour);
    painter.drawEllipse(QPointF(w / 2, w / 2), w / 2, w / 2);
    const QString text = QString::number(m_currentIndex);
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const double x = (w - double(text.size()) * 12 / 1.8) / 2;
    painter.drawText(QRectF(x, 0, w, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void NSStepButton::mouseMoveEvent(QMouseEvent* event)
{
    // Qt keeps sending moves to the pressed widget after the pointer has left it, so x and y may
    // be negative or larger than the marker. The y axis is flipped here because the model counts
    // from the bottom.
    if (!(event->buttons() & Qt::LeftButton) || !stepMoveLocation)
        return;
    stepMoveLocation(QPointF(event->position().x(), height() - event->position().y()));
}

RivelaBelowPane::RivelaBelowPane(QWidget* parent) : RivelaAuxPane(parent)
{
    m_model.iconsChanged = [this] { applyIcons(); };
    m_model.showStep = [this](bool createMarker) { showStep(createMarker); };
}

RivelaBelowPane::~RivelaBelowPane()
{
    // The model is a member and outlives this body, while both callbacks capture the pane; once
    // cleared, they cannot call into a pane that is half taken down.
    m_model.iconsChanged = nullptr;
    m_model.showStep = nullptr;
}

void RivelaBelowPane::setStepDelegate(RivelaStepPlayDelegate* delegate)
{
    // Dropped first, or the end of the former delegate would clear the pointer to the new one.
    disconnect(m_stepDelegateGone);
    stepDelegate = delegate;
    // The view may go before the bar: no pointer to it may stay behind.
    if (auto* object = dynamic_cast<QObject*>(delegate))
        m_stepDelegateGone = connect(object, &QObject::destroyed, this, [this] { stepDelegate = nullptr; });
}

void RivelaBelowPane::createAuxPane()
{
    m_model.initBelowData();
    CreateStepBar();
    update();
}

MenuBar* RivelaBelowPane::CreateStepBar()
{
    // A reload for another case keeps the bar; its icons were already refreshed by initBelowData
    // through iconsChanged.
    if (m_pStepBar)
        return m_pStepBar;
    m_pStepBar = new MenuBar(this);
    m_pStepBar->setGeometry(RivelaStepBarModel::getStepFrame(height()).toRect());
    m_pStepBar->setDelegate(this);
    m_pStepBar->setConsiderSelected(false);
    // Must follow the assignment of m_pStepBar, since applyIcons does nothing while that is null.
    m_model.stepConfigureArrItems();
    m_pStepBar->show();
    return m_pStepBar;
}

void RivelaBelowPane::RemoveAuxView()
{
    // Without a parent the pane is hidden and no longer deleted by Qt along with one, so somebody
    // else has to own it from here on.
    setParent(nullptr);
}

// The replace list may be left from an earlier state; considerSelected tells whether it counts,
// and goes last so that the model's value is the one that stands.
void RivelaBelowPane::applyIcons()
{
    if (!m_pStepBar)
        return;
    const RivelaStepIcons& icons = m_model.icons();
    m_pStepBar->configureIconItems(icons.items);
    m_pStepBar->updateIconItems(icons.replaceItems);
    m_pStepBar->setConsiderSelected(icons.considerSelected);
}

void RivelaBelowPane::menuBarDidSelectIconAtIndex(MenuBar&, qint64 index)
{
    m_model.menuBarDidSelectIconAtIndex(index);
}

QSizeF RivelaBelowPane::markerSize() const
{
    return m_btnCurStep ? QSizeF(m_btnCurStep->size())
                        : QSizeF(RivelaStepBarModel::kMarkerSize, RivelaStepBarModel::kMarkerSize);
}

NSStepButton* RivelaBelowPane::drawCrtStepButton()
{
    if (!m_btnCurStep) {
        m_btnCurStep = new NSStepButton(this);
        const int size = int(RivelaStepBarModel::kMarkerSize);
        // The x is only as good as the model's step width, so callers set the pane width before
        // this or move the marker afterwards, as showStep does.
        m_btnCurStep->setGeometry(int(std::lround(m_model.getMoveButtonOriginX(size))), 10, size, size);
        m_btnCurStep->stepMoveLocation = [this](const QPointF& point) { stepMoveLocation(point); };
        m_btnCurStep->setCurrentIndex(m_model.m_nCurrentStep);
        // A child added to a parent that is already visible stays hidden until it is shown.
        m_btnCurStep->show();
    }
    return m_btnCurStep;
}

void RivelaBelowPane::showStep(bool createMarker)
{
    if (createMarker)
        drawCrtStepButton();
    if (m_btnCurStep)
        m_btnCurStep->setCurrentIndex(m_model.m_nCurrentStep);
    updateMoveButtonSize();
    update();
}

void RivelaBelowPane::updateMoveButtonSize()
{
    // The step width depends on the pane width and the step count, either of which may have
    // changed since the last call, so it is renewed before the marker is placed.
    m_model.setPaneWidth(width());
    if (m_btnCurStep)
        m_btnCurStep->move(int(std::lround(m_model.getMoveButtonOriginX(m_btnCurStep->width()))), m_btnCurStep->y());
}

void RivelaBelowPane::resizeEvent(QResizeEvent* event)
{
    RivelaAuxPane::resizeEvent(event);
    if (m_pStepBar)
        m_pStepBar->move(RivelaStepBarModel::getStepFrame(height()).topLeft().toPoint());
    updateMoveButtonSize();
}

void RivelaBelowPane::paintEvent(QPaintEvent*)
{
    // Comes before setPaneWidth because it may set m_nMaxStep to 1, and the step width is worked
    // out from that count.
    m_model.applySchemeDisplay();
    m_model.setPaneWidth(width());
    QPainter painter(this);
    drawStepText(painter);
    drawLines(painter);
    if (!m_model.isNullStep())
        drawCrtStepButton();
}

void RivelaBelowPane::drawStepText(QPainter& painter)
{
    const double h = height();
    const double tx = RivelaStepBarModel::kTextX;
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(kTextColour);
    const QString up = m_model.m_nUpStep.isNull() ? QStringLiteral("0") : m_model.m_nUpStep;
    const QString down = m_model.m_nDownStep.isNull() ? QStringLiteral("0") : m_model.m_nDownStep;
    // The upper number stands on a line 4 points above the middle, the lower one
    // hangs from a line 4 points below it.
    painter.drawText(QRectF(tx, 0, 40, h / 2 - 4), Qt::AlignLeft | Qt::AlignBottom, up);
    painter.drawText(QRectF(tx, h / 2 + 4, 40, 18), Qt::AlignLeft | Qt::AlignTop, down);
    painter.fillRect(QRectF(tx, (h - 2) / 2, 14, 2), kTextColour);
}

void RivelaBelowPane::drawLines(QPainter& painter)
{
    if (m_model.m_nMaxStep <= 0)
        return;
    const qint64 up = m_model.m_nUpStep.toLongLong();
    const qint64 down = m_model.m_nDownStep.toLongLong();
    setDrawLineRef(painter, upperRowY(), up);
    setDrawLineRef(painter, lowerRowY(), down);
}

// Draws one row, a segment per step. With max 10, lastStep 8 and current step 3, segments 0 to 2
// get the past colour, 3 to 7 the coming colour, and 8 and 9 the ended colour. In the model
// display of file type 2 the ended segments are left out.
void RivelaBelowPane::setDrawLineRef(QPainter& painter, double y, qint64 lastStep)
{
    const double x0 = RivelaStepBarModel::kScaleX;
    const double sw = m_model.stepWidth();
    const qint64 max = m_model.m_nMaxStep;
    const bool modelDisplay = m_model.IsSchemeType() == 2 && m_model.m_bStepModel;
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The flat cap ends a line exactly at its end point; a square or round one would run into the
    // neighbouring segment.
    auto stroke = [&](double from, double to, const QColor& colour) {
        painter.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(QPointF(from, y), QPointF(to, y));
    };
    for (qint64 i = 0; i < max; ++i) {
        QColor colour;
        if (i < lastStep)
            colour = i < m_model.m_nCurrentStep ? kPastColour : kComingColour;
        else if (modelDisplay)
            continue;
        else
            colour = kEndedColour;
        stroke(x0 + double(i) * sw, x0 + double(i + 1) * sw, colour);
    }
    // The over-correction steps.
    for (qint64 i = std::max<qint64>(0, m_model.m_nTotalStep); i < max; ++i)
        stroke(x0 + double(i) * sw, x0 + double(i + 1) * sw, Qt::black);
    // The gaps between steps are painted last, over the coloured segments, which would otherwise
    // cover them.
    for (qint64 j = 1; j < max; ++j)
        stroke(x0 + double(j) * sw, x0 + double(j) * sw + 2, Qt::white);
}
