// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/ClinicalOtherInfoView.h"

#include "core/base/QvLog.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

// Lays out the remarks table as plain geometry and text, then paints it. LayoutClinicalRemarks
// walks down the sections with a running y and pushes lines and cells into one result; paintEvent
// draws that result and fittedHeight reads its height, so both follow the same rules. Widths scale
// with the given width while rows stay 24 high, so the height depends on the number of adjustment
// and traction rows alone. New content is signalled, but the view does not resize itself to the
// table. The eight widths here add up to the design width of 410.
constexpr double kColumns[8] = {70, 90, 40, 25, 40, 25, 60, 60};
constexpr double kCell = 24;

QFont TableFont()
{
    QFont font;
    font.setPixelSize(12);
    return font;
}

} // namespace

// Indices outside the eight columns add nothing, so a range may run past the end: (0, 3) gives 70
// + 90 + 40 = 200 and (6, 5) gives 60 + 60 = 120. LayoutClinicalRemarks uses (0, k) as the left
// edge of column k.
float GetColumnsWidth(int first, int count)
{
    double sum = 0;
    for (int k = first; k < first + count; ++k)
        if (k >= 0 && k < 8)
            sum += kColumns[k];
    return count <= 0 ? 0.0f : float(sum);
}

ClinicalRemarksLayout LayoutClinicalRemarks(const ClinicalRemarks& datas, double W)
{
    ClinicalRemarksLayout out;
    const double u = W / 410, c = kCell;
    out.unit = u;
    auto line = [&](double x1, double y1, double x2, double y2) { out.lines.emplace_back(x1, y1, x2, y2); };
    auto cell = [&](const QString& text, double x, double y, double w, double h,
                    ClinicalRemarksCell::Style style = ClinicalRemarksCell::Centred) {
        out.cells.push_back({text, QRectF(x, y, w, h), style});
    };
    double y = 0;

    // Over-correction: three rows.
    cell(QStringLiteral("过矫正说明"), 0, y, 70 * u, 3 * c);
    line(70 * u, y, 70 * u, y + 3 * c);
    cell(QStringLiteral("过矫正步数"), 70 * u, y, 130 * u, c);
    cell(datas.overcorrectSteps.value_or(QString()), 200 * u, y, 210 * u, c);
    line(70 * u, y + c, 410 * u, y + c);
    cell(QStringLiteral("注意事项"), 70 * u, y + c, 130 * u, 2 * c);
    line(200 * u, y, 200 * u, y + 3 * c);
    // One sentence is split by hand over two single-line cells, because paintEvent elides Left
    // cells and does not wrap them.
    cell(QStringLiteral("  临床需要根据矫治器的类型调整复诊频率，若患者正在佩戴橙色标签的[过矫正矫治器]；"), 200 * u,
         y + c, 210 * u, c, ClinicalRemarksCell::Left);
    line(200 * u, y + 2 * c, 410 * u, y + 2 * c);
    cell(QStringLiteral("  则需要提高复诊频率，建议一副一次或者两副一次，以防止重新产生牙列拥挤"), 200 * u, y + 2 * c,
         210 * u, c, ClinicalRemarksCell::Left);
    line(0, y + 3 * c, W, y + 3 * c);
    y += 3 * c;

    // Extraction: one row.
    cell(QStringLiteral("拔牙说明"), 0, y, 70 * u, c);
    line(70 * u, y, 70 * u, y + c);
    cell(QStringLiteral("拔牙位置"), 70 * u, y, 130 * u, c);
    line(200 * u, y, 200 * u, y + c);
    cell(datas.extractedTeeth, 200 * u, y, 210 * u, c);
    line(0, y + c, W, y + c);
    y += c;

    // Occlusal adjustment: a header row and one row per step.
    const double n = double(datas.reconcile.size());
    // The header takes row 0, so the label spans n + 1 rows: two steps make it 72 high, and no
    // steps leave just the header row.
    out.reconcileLabel = QRectF(0, y, 70 * u, (n + 1) * c);
    cell(QStringLiteral("调和说明"), 0, y, 70 * u, (n + 1) * c, ClinicalRemarksCell::Wrapped);
    line(70 * u, y, 70 * u, y + (n + 1) * c);
    cell(QStringLiteral("调合量"), 70 * u, y, 280 * u, c);
    line(350 * u, y, 350 * u, y + c);
    cell(QStringLiteral("调合时间"), 350 * u, y, 60 * u, c);
    for (std::size_t i = 1; i <= datas.reconcile.size(); ++i) {
        const double yi = y + double(i) * c;
        const ClinicalReconcileContent& row = datas.reconcile[i - 1];
        line(70 * u, yi, 410 * u, yi);
        cell(QString::number(i), 70 * u, yi, 90 * u, c);
        cell(row.value, 160 * u, yi, 190 * u, c);
        cell(row.time, 350 * u, yi, 60 * u, c);
    }
    // Starts below the header because the header's cell runs from 70 to 350; with no steps both
    // lines have zero length.
    line(160 * u, y + c, 160 * u, y + (n + 1) * c);
    line(350 * u, y + c, 350 * u, y + (n + 1) * c);
    line(0, y + (n + 1) * c, W, y + (n + 1) * c);
    y += (n + 1) * c;

    y += 5;
    line(0, y, W, y);

    // Traction: a title row and one row per traction.
    const double m = double(datas.traction.size());
    const QString titles[8] = {QStringLiteral("牵引说明"), QStringLiteral("牵引类型"), QStringLiteral("牙位1"), QString(),
                               QStringLiteral("牙位2"),    QString(),                  QStringLiteral("开始步骤"),
                               QStringLiteral("结束步骤")};
    cell(titles[0], 0, y, 70 * u, (m + 1) * c, ClinicalRemarksCell::Wrapped);
    // Column 0 is the label over the whole section, so titles and dividers start at 1, and the row
    // texts below are read at k - 1.
    for (int k = 1; k < 8; ++k) {
        const double x = u * GetColumnsWidth(0, k);
        cell(titles[k], x, y, u * kColumns[k], c);
        line(x, y, x, y + (m + 1) * c);
    }
    for (std::size_t r = 0; r < datas.traction.size(); ++r) {
        const double yr = y + double(r + 1) * c;
        const ClinicalTractionExplain& t = datas.traction[r];
        const QString texts[7] = {t.info, t.fdi1, t.type1, t.fdi2, t.type2, t.startStep, t.endStep};
        for (int k = 1; k < 8; ++k)
            cell(texts[k - 1], u * GetColumnsWidth(0, k), yr, u * kColumns[k], c);
        line(70 * u, yr, W, yr);
    }
    line(0, y + (m + 1) * c, W, y + (m + 1) * c);
    y += (m + 1) * c;

    // Remark row.
    cell(QStringLiteral("备注"), 0, y, 70 * u, 24, ClinicalRemarksCell::TopCentred);
    line(70 * u, y, 70 * u, y + 24);
    cell(datas.remark, 70 * u, y, 340 * u, 24);
    // No closing line is added; at the fitted height the frame drawn in paintEvent ends the table.
    // With two steps and one traction the total is 24 * 10 + 5 = 245.
    y += 24;
    out.height = y;
    return out;
}

std::optional<double> ClinicalRemarksHeight(double currentHeight, double tableHeight)
{
    // A current height that is just the table height rounded down or up is left alone: a table of
    // 245.5 accepts 245 to 246, while 244 or 247 gives 245.5 back.
    if (std::floor(tableHeight) > currentHeight || currentHeight > std::ceil(tableHeight))
        return tableHeight;
    return std::nullopt;
}

ClinicalOtherInfoView::ClinicalOtherInfoView(QWidget* parent) : QWidget(parent)
{
    // With this attribute Qt does not clear the background, so paintEvent has to fill the whole
    // rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // One pixel is below the height of even a table without rows (173), so a first fittedHeight
    // returns the table's height.
    resize(width(), 1);
}

void ClinicalOtherInfoView::setDatas(ClinicalRemarks datas)
{
    m_datas = std::move(datas);
    for (const ClinicalReconcileContent& row : m_datas.reconcile)
        QvLog::Instance().Write(QvLog::INFO, (row.value + QStringLiteral(" - ") + row.time).toUtf8().constData(),
                                "setDatas", __LINE__);
    // m_datas is already replaced here, so a slot that calls fittedHeight measures the new rows.
    emit contentChanged();
    update();
}

int ClinicalOtherInfoView::fittedHeight(int width) const
{
    const std::optional<double> h = ClinicalRemarksHeight(height(), LayoutClinicalRemarks(m_datas, width).height);
    return h ? int(std::ceil(*h)) : height();
}

void ClinicalOtherInfoView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const ClinicalRemarksLayout layout = layoutNow();
    painter.setPen(QPen(QColor(0, 0, 255), 1));
    // Half a pixel inward puts the 1-pixel pen on pixel centres, so the frame is not cut off at
    // the widget's edge.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(QPen(QColor(0, 0, 255), 0.5));
    for (const QLineF& l : layout.lines)
        painter.drawLine(l);
    painter.setFont(TableFont());
    painter.setPen(QColor(51, 51, 51));
    const QFontMetricsF metrics(painter.font());
    for (const ClinicalRemarksCell& c : layout.cells) {
        if (c.text.isEmpty())
            continue;
        switch (c.style) {
        case ClinicalRemarksCell::Centred:
            painter.drawText(c.rect, Qt::AlignCenter, metrics.elidedText(c.text, Qt::ElideRight, c.rect.width()));
            break;
        case ClinicalRemarksCell::Left:
            painter.drawText(c.rect, int(Qt::AlignLeft | Qt::AlignVCenter),
                             metrics.elidedText(c.text, Qt::ElideRight, c.rect.width()));
            break;
        case ClinicalRemarksCell::Wrapped:
            painter.drawText(c.rect, int(Qt::AlignCenter) | int(Qt::TextWrapAnywhere), c.text);
            break;
        case ClinicalRemarksCell::TopCentred:
            painter.drawText(c.rect, int(Qt::AlignHCenter | Qt::AlignTop), c.text);
            break;
        }
    }
}
