// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/BracketDesignGrid.h"

#include <cmath>

namespace bracketgrid {

namespace {
const char* const kHeaders[3] = {"牙位", "冠高", "托槽高度"};

std::optional<float> Number(const QString& text)
{
    bool ok = false;
    const float v = text.trimmed().toFloat(&ok);
    return ok && std::isfinite(v) ? std::optional<float>(v) : std::nullopt;
}
} // namespace

int RowCount(const std::vector<BracketInfo>& datas) { return datas.empty() ? 0 : kRows; }

int RecordIndex(int row, int column)
{
    // Cells outside the six columns are refused here, so g below is only 0 (columns 0-2) or 1
    // (columns 3-5).
    if (column < 0 || column >= kColumns)
        return -1;
    const int g = column / 3;
    if (row >= 1 && row <= 8)
        return row + 8 * g - 1;
    // The lower records store the left side first, so the halves swap: row 10 gives 24 (FDI 41) in
    // columns 0-2 but 16 (FDI 31) in columns 3-5.
    if (row >= 10 && row <= 17)
        return row - 8 * g + 14;
    return -1;
}

Cell CellAt(const std::vector<BracketInfo>& datas, int row, int column)
{
    Cell cell;
    if (row == 0 || row == 9)
        cell.banded = true;
    if (row == 0 && column >= 0 && column < kColumns) {
        cell.text = QString::fromUtf8(kHeaders[column % 3]);
        return cell;
    }
    const int index = RecordIndex(row, column);
    if (index < 0 || index >= int(datas.size()))
        return cell;
    cell.recordIndex = index;
    cell.text = datas[size_t(index)].textOfField(column % 3);
    cell.editable = column % 3 == 2;
    return cell;
}

std::optional<double> EvaluateEdit(const QString& text, const QString& crownHeight)
{
    const std::optional<float> v = Number(text);
    const std::optional<float> h = Number(crownHeight);
    // Both texts are parsed as float, so a height typed equal to the crown height passes: with
    // "8.50", 0 and 8.5 are taken and 8.51 is refused.
    if (!v || !h || *v < 0 || *v > *h)
        return std::nullopt;
    return double(*v);
}

} // namespace bracketgrid
