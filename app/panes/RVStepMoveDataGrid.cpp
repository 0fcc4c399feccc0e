// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/RVStepMoveDataGrid.h"

#include "app/foundation/StringExtensions.h"
#include "core/measure/QvToothMovement.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"

#include <algorithm>

// Builds the movement table's texts for one jaw at a time from the model and scheme handed to each
// call, keeping neither of them. initGrid fixes both tooth lists; the switches change the step,
// jaw or reference point and then refill the columns. Column c stands for entry c - 1 of the shown
// jaw's list, because resetData writes row 0 from that list and updateGridDataWithCol reads the
// tooth number back from there. A change of jaw or list therefore needs resetData before the
// columns are filled.
const std::array<int, 26> RVStepMoveDataGrid::kUpperOrder = {18, 17, 16, 15, 55, 14, 54, 13, 53, 12, 52, 11, 51,
                                                             21, 61, 22, 62, 23, 63, 24, 64, 25, 65, 26, 27, 28};
const std::array<int, 26> RVStepMoveDataGrid::kLowerOrder = {48, 47, 46, 45, 85, 44, 84, 43, 83, 42, 82, 41, 81,
                                                             31, 71, 32, 72, 33, 73, 34, 74, 35, 75, 36, 37, 38};
const std::array<QString, 7> RVStepMoveDataGrid::kCaptions = {
    QString(),
    QStringLiteral("压低(I) / 升高(E)"),
    QStringLiteral("颊向(B) / 舌向(L)"),
    QStringLiteral("近中(M) / 远中(D)"),
    QStringLiteral("扭转(M) / 远中(D)"),
    QStringLiteral("轴倾(M) / 远中(D)"),
    QStringLiteral("转矩(B) / 舌侧(L)"),
};

void RVStepMoveDataGrid::initGrid(const QvModel* model, const QvScheme* scheme)
{
    m_curStep = 0;
    m_bUpper = true;
    m_centerType = 0;
    for (auto& teeth : m_toothFdiVec)
        teeth.clear();
    if (model) {
        // Walking the fixed order, not the model, makes the columns run in table order; a number
        // missing from the order gets no column.
        for (int fdi : kUpperOrder)
            if (model->FindTooth(fdi))
                m_toothFdiVec[0].push_back(fdi);
        for (int fdi : kLowerOrder)
            if (model->FindTooth(fdi))
                m_toothFdiVec[1].push_back(fdi);
    }
    resetData();
    gridDataUpdate(model, scheme);
}

void RVStepMoveDataGrid::resetData()
{
    for (std::size_t r = 0; r < data.size(); ++r)
        data[r] = QStringList{kCaptions[r]};
    for (int fdi : shownTeeth()) {
        data[0].append(QString::number(fdi));
        for (std::size_t r = 1; r < data.size(); ++r)
            data[r].append(QStringLiteral("--"));
    }
}

void RVStepMoveDataGrid::gridDataUpdate(const QvModel* model, const QvScheme* scheme)
{
    for (int col = 1; col <= toothCount(); ++col)
        (void)updateGridDataWithCol(col, model, scheme);
}

bool RVStepMoveDataGrid::updateGridDataWithCol(int col, const QvModel* model, const QvScheme* scheme)
{
    // Checking row 0 covers the value rows too, since resetData appends one text per tooth to each
    // row. Before the first resetData the rows are empty and every column is refused.
    if (!model || !scheme || col < 1 || col >= data[0].size() || data[0][col].isEmpty())
        return false;
    const int fdi = data[0][col].toInt();
    const QvTooth* tooth = model->FindTooth(fdi);
    if (!tooth)
        return false;
    QvToothMovement movement;
    if (!QvToothMovementAtStep(*scheme, *tooth, m_curStep, m_centerType, movement)) {
        // An extracted or hidden tooth has no movement: what the column held was another
        // step's or the tooth's before it went.
        for (std::size_t r = 1; r < data.size(); ++r)
            data[r][col] = QStringLiteral("--");
        // The column was rewritten, so the caller must redraw just as after a computed movement.
        return true;
    }
    const std::array<std::string, 6> texts = QvMovementTexts(fdi, movement);
    for (std::size_t r = 0; r < texts.size(); ++r)
        data[r + 1][col] = foundation::StringFromCore(texts[r]);
    return true;
}

bool RVStepMoveDataGrid::updateToothGridDataWithFdi(int fdi, const QvModel* model, const QvScheme* scheme)
{
    const bool upper = FdiIsUpper(fdi);
    if (upper != m_bUpper)
        return false;
    const std::vector<int>& teeth = m_toothFdiVec[upper ? 0 : 1];
    const auto at = std::find(teeth.begin(), teeth.end(), fdi);
    if (at == teeth.end())
        return false;
    // The caption takes column 0: if the list starts 17, 16, 15, tooth 16 has index 1 and column
    // 2.
    return updateGridDataWithCol(int(at - teeth.begin()) + 1, model, scheme);
}

void RVStepMoveDataGrid::switchStep(int step, const QvModel* model, const QvScheme* scheme)
{
    m_curStep = step;
    // The columns do not depend on the step, so the grid is refilled without a reset.
    gridDataUpdate(model, scheme);
}

void RVStepMoveDataGrid::switchJaw(const QvModel* model, const QvScheme* scheme)
{
    m_bUpper = !m_bUpper;
    resetData();
    gridDataUpdate(model, scheme);
}

void RVStepMoveDataGrid::switchCenterType(int tag, const QvModel* model, const QvScheme* scheme)
{
    m_centerType = tag - 100;
    resetData();
    gridDataUpdate(model, scheme);
}

// 14 teeth give 50 * 14 + 160 = 860; 16 reach 960 exactly, and more are capped there.
int RVStepMoveDataGrid::windowWidth() const { return std::min(kColumnWidth * toothCount() + kCaptionWidth, kMaxWidth); }

QString RVStepMoveDataGrid::text(int row, int col) const
{
    // An unfilled grid answers with empty texts, which the view relies on when it first loads.
    if (row < 0 || row >= int(data.size()) || col < 0 || col >= data[std::size_t(row)].size())
        return QString();
    return data[std::size_t(row)][col];
}
