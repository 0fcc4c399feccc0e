// SPDX-License-Identifier: GPL-3.0-or-later
// The bracket table's cells and the check of an edited bracket height, without a
// window. 18 rows x 6 columns: row 0 the header, row 9 an empty separator; rows 1 to 8
// the upper teeth (11-18 right, 21-28 left), rows 10 to 17 the lower (41-48 right,
// 31-38 left); column c shows field c mod 3 of a record, columns 0-2 the patient's
// right side and 3-5 the left.
#pragma once

#include "app/panes/BracketDesignHandle.h"

#include <QString>

#include <optional>
#include <vector>

namespace bracketgrid {

inline constexpr int kRows = 18;
inline constexpr int kColumns = 6;
inline constexpr int kRowHeight = 27;
inline constexpr int kColumnWidth = 63;

// 18 when there are records, else 0 (no header either).
int RowCount(const std::vector<BracketInfo>& datas);
// The record a cell shows, or -1 for the header, the separator and cells outside.
int RecordIndex(int row, int column);

struct Cell {
    QString text;
    bool editable = false; // the bracket-height columns of tooth rows
    int recordIndex = -1;
    bool banded = false;   // header and separator rows
};
Cell CellAt(const std::vector<BracketInfo>& datas, int row, int column);

// The pane's judgement of a changed bracket height (the cell has formatted a number
// "%.2f"): the value, read as a single-precision number, when it lies within 0 and the
// crown height; none (the alert is shown and the old text stays) for a text that is no
// finite number, a value below 0 or above the crown height, or any value when the crown
// height is not a number.
std::optional<double> EvaluateEdit(const QString& text, const QString& crownHeight);

inline const QString kRangeAlert = QStringLiteral("托槽高度不能大于冠高或小于0，请重新输入！");

} // namespace bracketgrid
