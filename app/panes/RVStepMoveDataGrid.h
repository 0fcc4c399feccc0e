// SPDX-License-Identifier: GPL-3.0-or-later
// The step-movement table without a window: the teeth of each jaw in table order, the
// shown jaw, reference point and step, the seven grid rows (FDI numbers, then the six
// movement values of each tooth, "--" until computed) and the window width. The
// movement table's view only shows this grid. GUI thread or any: no shared state.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class QvModel;
class QvScheme;

class RVStepMoveDataGrid {
public:
    static const std::array<int, 26> kUpperOrder;
    static const std::array<int, 26> kLowerOrder;
    // Captions of rows 0..6 (row 0 has none).
    static const std::array<QString, 7> kCaptions;
    static constexpr int kCaptionWidth = 160;
    static constexpr int kColumnWidth = 50;
    static constexpr int kMaxWidth = 960;
    // Every cell but the jaw switch, in pixels.
    static constexpr int kCellFontSize = 15;

    bool m_bUpper = true;
    int m_centerType = 0;
    int m_curStep = 0;
    std::array<std::vector<int>, 2> m_toothFdiVec; // [0] upper, [1] lower
    std::array<QStringList, 7> data;                // row r: caption, then one text per tooth

    // Step 0, upper jaw, crown centre; both tooth lists from the model; a fresh grid
    // filled for the scheme.
    void initGrid(const QvModel* model, const QvScheme* scheme);
    // The shown jaw's grid with "--" in every value cell.
    void resetData();
    // Every column of the shown jaw for the step ("--" for a tooth the scheme has
    // extracted or hides).
    void gridDataUpdate(const QvModel* model, const QvScheme* scheme);
    // Column col (1..n) from its tooth; false when it was left alone.
    bool updateGridDataWithCol(int col, const QvModel* model, const QvScheme* scheme);
    // The column of the tooth with that number, when it belongs to the shown jaw;
    // false (nothing changed) for a number not listed or of the other jaw.
    bool updateToothGridDataWithFdi(int fdi, const QvModel* model, const QvScheme* scheme);

    void switchStep(int step, const QvModel* model, const QvScheme* scheme);
    void switchJaw(const QvModel* model, const QvScheme* scheme);
    // Tags 100..102 choose the reference point.
    void switchCenterType(int tag, const QvModel* model, const QvScheme* scheme);

    const std::vector<int>& shownTeeth() const { return m_toothFdiVec[m_bUpper ? 0 : 1]; }
    int toothCount() const { return int(shownTeeth().size()); }
    // min(50 n + 160, 960).
    int windowWidth() const;
    // The caption column and one column per tooth.
    int tableWidth() const { return kCaptionWidth + kColumnWidth * toothCount(); }
    QString text(int row, int col) const;
};
