// SPDX-License-Identifier: GPL-3.0-or-later
// The treatment-step chart without a window: its 52 rows of FDI numbers, the marks of
// each cell read from a scheme (moving, over-correction, missing teeth, attachments
// bonded and removed), the column width, the chart's geometry (origin bottom left,
// y up) and the hit tests of a click. The chart and selection views only draw what
// this answers. GUI thread or any: no shared state.
#pragma once

#include <QPointF>
#include <QRectF>

#include <array>
#include <optional>
#include <vector>

class QvModel;
class QvScheme;

// Row r holds the r-th FDI number: 0-25 the upper jaw, 26-51 the lower jaw, each
// deciduous tooth beside the permanent one of its place.
extern const std::array<int, 52> kTreatStepChartRows;

// One mark: a moving or over-correction cell has first == last; a paste record only
// the first step, a removal record only the last (the other is -1).
struct TreatStepRecord {
    int first = -1;
    int last = -1;
    int row = 0;
    bool operator==(const TreatStepRecord&) const = default;
};

struct TreatStepChartData {
    int totalStep = 0;     // N: the last step's index
    std::vector<int> lost; // rows of teeth missing from the scheme, ascending FDI order
    std::vector<TreatStepRecord> moving, exceed, paste, abrade;
};

// The marks of the scheme's chart; empty without a model or scheme. Steps from 1 on
// only: a step of type 2, 3 or 5 before the treatment-step count moves; any step at
// or after it is over-correction. Attachments of geometry category 0-2 and 8 only.
TreatStepChartData BuildTreatStepChart(const QvModel* model, const QvScheme* scheme);
// N of the scheme: its step count - 1; 0 without one.
int TreatStepTotalStep(const QvScheme* scheme);
// Whether the records hold a number of records for the row other than one (the chart
// draws a tooth's moving bars only when it moves in more than one step).
bool TreatStepRowInvalid(const std::vector<TreatStepRecord>& records, int row);

class TreatStepChartGeometry {
public:
    static constexpr double kHeight = 1002; // H
    static constexpr int kMinCellWidth = 18;
    static constexpr double kLeft = 15;     // the FDI column
    static constexpr double kRowHeight = 18;
    static constexpr double kHeaderHeight = 48;

    TreatStepChartGeometry(int totalStep = 0, int cellWidth = kMinCellWidth) : m_total(totalStep), m_width(cellWidth) {}

    int totalStep() const { return m_total; }
    int cellWidth() const { return m_width; }
    // The column width for a pane: (width - 25) / (N + 1), at least 18 unless in the
    // full-screen layout (where it is at least 1).
    static int cellWidthFor(double paneWidth, int totalStep, bool fullScreen);
    // (N + 1) W + 25.
    double contentWidth() const { return (m_total + 1) * m_width + 25.0; }
    double top() const { return kHeight - kHeaderHeight; }

    // Base line of the marks of row r (the lower jaw's is 3 lower than its grid row).
    double baseLine(int row) const;
    double columnX(int step) const { return kLeft + step * m_width; }
    // x offset of a 14-wide icon centred in a column.
    int iconOffset() const { return (m_width - 14) / 2; }
    QRectF missingRow(int row) const;
    QRectF barRect(int step, int row) const;
    QPointF lostIcon(int row) const;
    QPointF pasteIcon(int step, int row) const;
    QPointF abradeIcon(int step, int row) const;
    // Steps with a vertical line and a label: 0, 5, 10, ... up to N, then N.
    std::vector<int> labelledSteps() const;
    // The label's 15 x 13 rectangle (bottom-left corner); index: its place in
    // labelledSteps (the first two sit 3.75 further right).
    QRectF headerLabel(int step, int index) const;
    QRectF rowNumber(int row) const;

    // Hit tests in view coordinates (y up): the step, -1 for none; the row as the
    // selection keeps it (0..25 upper, 27..52 lower: row + 1), 0 for none (header,
    // jaw gap, a missing tooth, below the chart) and -1 for the first row.
    int hitStep(double x, double viewWidth) const;
    int hitRow(double y, const std::vector<int>& lost) const;
    // The FDI number of a row as hitRow answers it (-1 counts as 0).
    static int fdiOfIndex(int row);

    // The selection: column and cell highlights, the number rectangle and the extra
    // step label (none for multiples of 5 and N, which the header shows).
    QRectF selectColumn(int step) const;
    QRectF selectCell(int step, int row) const;
    QRectF selectNumber(int row) const;
    std::optional<QRectF> selectStepLabel(int step) const;
    QPointF legendOrigin() const { return {m_width / 2 + 7.5, kHeight - 20}; }

private:
    int m_total;
    int m_width;
};
