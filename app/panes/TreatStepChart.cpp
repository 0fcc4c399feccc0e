// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/TreatStepChart.h"

#include "core/design/QvAttachGeo.h"
#include "core/design/QvAttachStepList.h"
#include "core/design/QvAttachment.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/scheme/QvScheme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

// Turns a scheme into lists of marks, does the arithmetic that places them on the chart, and maps
// a click back to a step and a row. BuildTreatStepChart records each mark by its index into this
// table, and the geometry turns step and row into coordinates with y up. The tests against 26 and
// 27 further down rely on the table's split after its first 26 entries. The hit tests and the
// select rectangles count the gap between the jaws as a row, so their lower-jaw rows are one
// higher than the table's.
const std::array<int, 52> kTreatStepChartRows = {
    18, 17, 16, 15, 55, 14, 54, 13, 53, 12, 52, 11, 51, 21, 61, 22, 62, 23, 63, 24, 64, 25, 65, 26, 27, 28,
    38, 37, 36, 35, 75, 34, 74, 33, 73, 32, 72, 31, 71, 41, 81, 42, 82, 43, 83, 44, 84, 45, 85, 46, 47, 48,
};

namespace {

bool Marked(const QvAttachment& attachment)
{
    const QvAttachGeo* geo = attachment.GetGeometry();
    if (!geo)
        return false;
    const int category = geo->GetCategory();
    return category < 3 || category == 8;
}

} // namespace

int TreatStepTotalStep(const QvScheme* scheme) { return scheme ? std::max(scheme->GetStepCount() - 1, 0) : 0; }

TreatStepChartData BuildTreatStepChart(const QvModel* model, const QvScheme* scheme)
{
    TreatStepChartData data;
    if (!model || !scheme)
        return data;
    data.totalStep = TreatStepTotalStep(scheme);
    // The map is walked by FDI number, not by row: 11 comes first with row 11, while 18 comes
    // later with row 0.
    std::map<int, int> rows;
    for (std::size_t r = 0; r < kTreatStepChartRows.size(); ++r)
        rows[kTreatStepChartRows[r]] = int(r);
    const int stepCount = scheme->GetStepCount();
    const int treatCount = scheme->GetTreatStepCount();
    std::vector<QvToothBase*> present;
    scheme->GetTeeth(present);
    for (const auto& [fdi, row] : rows) {
        QvTooth* tooth = model->FindTooth(fdi);
        const bool inScheme = tooth && std::find(present.begin(), present.end(), tooth) != present.end();
        qInfo("%d, %d, %d", fdi, inScheme ? tooth->GetFdi() : 0, inScheme ? 0 : 1);
        if (!inScheme)
            data.lost.push_back(row);
        // A tooth that is in the model but not in the scheme is already listed as lost, yet its
        // steps and attachments are still read.
        if (!tooth)
            continue;
        for (int i = 1; i < stepCount; ++i) {
            const QvTreatStep* step = scheme->GetTreatStep(i, tooth);
            if (!step || step->GetType() == 0)
                continue;
            const int type = step->GetType();
            // With 10 steps of which 8 are treatment steps, steps 8 and 9 go to exceed whatever
            // their non-zero type.
            if (i >= treatCount)
                data.exceed.push_back({i, i, row});
            else if (type == kQvStepMoving || type == kQvStepKey || type == kQvStepFinal)
                data.moving.push_back({i, i, row});
        }
        if (const QvAttachStepList* list = scheme->GetAttachStepList(tooth)) {
            for (const QvAttachment* attachment : list->GetAttachments()) {
                if (!attachment || !Marked(*attachment))
                    continue;
                data.paste.push_back({attachment->m_nFirstStep, -1, row});
                // An attachment whose first and last step are equal gets a paste mark only.
                if (attachment->m_nLastStep != attachment->m_nFirstStep)
                    data.abrade.push_back({-1, attachment->m_nLastStep, row});
            }
        }
    }
    return data;
}

bool TreatStepRowInvalid(const std::vector<TreatStepRecord>& records, int row)
{
    // A row without records gives true as well; DrawInfoPane::Draw asks only about rows taken from
    // the records themselves.
    return std::count_if(records.begin(), records.end(), [row](const TreatStepRecord& r) { return r.row == row; }) != 1;
}

int TreatStepChartGeometry::cellWidthFor(double paneWidth, int totalStep, bool fullScreen)
{
    const double raw = std::trunc((paneWidth - 25.0) / (std::max(totalStep, 0) + 1));
    // Capped before the cast, since converting a double beyond int's range is undefined. A pane
    // 1000 wide with N = 19 gives 975 / 20 = 48.75, so 48.
    const int width = raw > 1e6 ? 1000000 : int(raw);
    return std::max(width, fullScreen ? 1 : kMinCellWidth);
}

double TreatStepChartGeometry::baseLine(int row) const
{
    // Row 25 lies at 486 and row 26 at 447: one row height plus 21 for the gap between the jaws.
    return row < 26 ? kHeight - 66 - 18.0 * row : kHeight - 87 - 18.0 * row;
}

QRectF TreatStepChartGeometry::missingRow(int row) const
{
    return {kLeft, baseLine(row), double((m_total + 1) * m_width), kRowHeight};
}

QRectF TreatStepChartGeometry::barRect(int step, int row) const
{
    return {columnX(step), baseLine(row) + 7, double(m_width), 4};
}

QPointF TreatStepChartGeometry::lostIcon(int row) const { return {kLeft + iconOffset(), baseLine(row) + 3}; }

QPointF TreatStepChartGeometry::pasteIcon(int step, int row) const
{
    return {columnX(step) + iconOffset(), baseLine(row) + 3};
}

QPointF TreatStepChartGeometry::abradeIcon(int step, int row) const
{
    return {columnX(step) + iconOffset(), baseLine(row) + 6};
}

std::vector<int> TreatStepChartGeometry::labelledSteps() const
{
    std::vector<int> steps;
    for (int s = 0; s <= m_total; s += 5)
        steps.push_back(s);
    // N = 12 gives 0, 5, 10, 12; N = 10 is already in the list and must not be added twice.
    if (m_total % 5 != 0)
        steps.push_back(m_total);
    return steps;
}

QRectF TreatStepChartGeometry::headerLabel(int step, int index) const
{
    const double shift = index < 2 ? 3.75 : 0.0;
    // Without the shift the box is centred on the column's line: step 10 at width 18 starts at
    // 196.5, and its middle is 204.
    return {step * m_width + m_width / 2 + 7.5 + shift, kHeight - 45.5, 15, 13};
}

QRectF TreatStepChartGeometry::rowNumber(int row) const
{
    return {0, baseLine(row) + (row < 26 ? 2.5 : 3.0), 15, 13};
}

int TreatStepChartGeometry::hitStep(double x, double viewWidth) const
{
    if ((x > 0 && x < kLeft - m_width / 2) || x > viewWidth - 10)
        return -1;
    // There is no upper limit here, so the caller compares the result with N. At width 18, x = 60
    // gives 45 / 18 = 2.5, so step 2.
    return int(std::trunc((x - kLeft) / m_width));
}

int TreatStepChartGeometry::hitRow(double y, const std::vector<int>& lost) const
{
    const double t = top();
    if ((y > t && y < kHeight) || (y > t - 486 && y < t - 468) || y >= kHeight || y < 0)
        return 0;
    const int row = int(std::trunc((t - y) / kRowHeight));
    if (row > 52)
        return 0; // the chart's bottom edge: no row below the last
    // The lost rows are table rows, so those of the lower jaw move up by one before comparing.
    // This runs ahead of the first-row test: a missing tooth there gives 0, not -1.
    for (int m : lost)
        if ((m > 25 ? m + 1 : m) == row)
            return 0;
    if (y >= t - kRowHeight && y <= t)
        return -1;
    return row;
}

int TreatStepChartGeometry::fdiOfIndex(int row)
{
    if (row < 0)
        row = 0;
    // Takes the jaw gap out again: 27 becomes table row 26, which is FDI 38.
    if (row >= 27)
        row -= 1;
    return row < int(kTreatStepChartRows.size()) ? kTreatStepChartRows[std::size_t(row)] : 0;
}

QRectF TreatStepChartGeometry::selectColumn(int step) const
{
    // From the header's bottom down to the chart's bottom (a negative height upwards).
    return QRectF(columnX(step), top(), m_width, -954).normalized();
}

QRectF TreatStepChartGeometry::selectCell(int step, int row) const
{
    const int c = row < 0 ? 0 : row;
    const double d = c >= 26 ? 2.5 : 0.0;
    // The gap is already counted in c: row 27 gives 954 - 504 - 2.5 = 447.5, beside baseLine(26) =
    // 447.
    return {columnX(step), top() - kRowHeight * (c + 1) - d, double(m_width), kRowHeight};
}

QRectF TreatStepChartGeometry::selectNumber(int row) const
{
    const int c = row < 0 ? 0 : row;
    // Lands on the same spot as rowNumber, so the highlight covers the plain number: row 27 here
    // and table row 26 there both give 450.
    return {0, top() - kRowHeight * (c + 1) + (c < 26 ? 2.5 : 0.0), 15, 13};
}

std::optional<QRectF> TreatStepChartGeometry::selectStepLabel(int step) const
{
    if (step % 5 == 0 || step == m_total)
        return std::nullopt;
    const double shift = step < 10 ? 3.75 : 0.0;
    return QRectF(step * m_width + m_width / 2 + 7.5 + shift, kHeight - 45.5, 15, 13);
}
