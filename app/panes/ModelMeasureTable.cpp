// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/ModelMeasureTable.h"

#include "core/measure/QvDentalMeasure.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/scheme/QvScheme.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// Turns a dental measure into the UTF-8 cell texts of five grids. MeasureModelAtStepZero is the
// main path: it sets the fixed labels, runs the computations on a new measure, has
// FillModelMeasureTexts write the value cells and hands the measure to the scheme's store. The
// crown labels are input as well as display: the fill parses each label back into tooth numbers to
// look up the widths, so ModelMeasureLabels must have run before it. The Bolton cells also depend
// on which teeth the model and scheme still count.
const char* const kMissing = "/";

// Every row gets all its columns at once, as empty strings, so the code below can assign cells by
// index without growing anything.
MeasureGridTexts Grid(int rows, int cols)
{
    return MeasureGridTexts(std::size_t(rows), std::vector<std::string>(std::size_t(cols)));
}

std::string Label(int permanent, int deciduous)
{
    std::string text = std::to_string(permanent);
    if (deciduous > 0)
        text += "/" + std::to_string(deciduous);
    return text;
}

const char* MidlineSideWord(int side)
{
    // Any side other than 2 or 3 reads as "正常", whereas the two kind words below give an empty
    // text for a value they don't know.
    return side == 2 ? "右偏" : side == 3 ? "左偏" : "正常";
}

const char* SpeeKindWord(int kind)
{
    // An unknown kind leaves the cell empty; "/" is kept for an entry absent from the measure.
    return kind == 1 ? "正常" : kind == 2 ? "深" : kind == 3 ? "反" : "";
}

const char* BoltonKindWord(int kind)
{
    return kind == 1 ? "正常" : kind == 2 ? "偏小" : kind == 3 ? "偏大" : "";
}

bool CountsForBolton(const QvModel& model, const QvScheme* scheme, int fdi)
{
    const QvTooth* tooth = model.FindTooth(fdi);
    if (!tooth || tooth->GetState() == 4 || tooth->GetState() == 5)
        return false;
    // Without a scheme no tooth counts as extracted, so only the model decides.
    return !(scheme && scheme->IsExtracted(tooth));
}

} // namespace

const std::array<std::string, kModelMeasureGrids>& ModelMeasureTitles()
{
    // Built on the first call and shared afterwards. The order must follow ModelMeasureGrid, since
    // the titles are indexed by it.
    static const std::array<std::string, kModelMeasureGrids> titles = {"牙齿宽度", "Bolton指数", "牙弓宽度",
                                                                       "SPEE曲线深度", "中线偏离度"};
    return titles;
}

bool IsShadedCrownRow(int row) { return row == 0 || row == 9; }

ModelMeasureTexts ModelMeasureLabels()
{
    ModelMeasureTexts t;
    t.crown = Grid(18, 4);
    t.crown[0] = {"牙位", "冠宽", "牙位", "冠宽"};
    // Upper teeth fill rows 1 to 8, lower teeth rows 10 to 17, and row 9 stays empty between them.
    // k = 1 gives "11/51" and "21/61" in row 1, "41/81" and "31/71" in row 10; k = 6 gives plain
    // "16" and "26" in row 6, as a quadrant has only five deciduous teeth.
    for (int k = 1; k <= 8; ++k) {
        const bool deciduous = k <= 5;
        t.crown[std::size_t(k)][0] = Label(10 + k, deciduous ? 50 + k : 0);
        t.crown[std::size_t(k)][2] = Label(20 + k, deciduous ? 60 + k : 0);
        t.crown[std::size_t(9 + k)][0] = Label(40 + k, deciduous ? 80 + k : 0);
        t.crown[std::size_t(9 + k)][2] = Label(30 + k, deciduous ? 70 + k : 0);
    }
    t.bolton = Grid(3, 4);
    t.bolton[0][2] = "Bolton指数";
    t.bolton[0][3] = "结果提示";
    t.bolton[1][0] = "前牙";
    t.bolton[2][0] = "全牙";
    t.width = Grid(3, 3);
    t.width[0][1] = "前段";
    t.width[0][2] = "后段";
    t.width[1][0] = "上颌";
    t.width[2][0] = "下颌";
    t.spee = Grid(2, 3);
    t.spee[0][0] = "右侧";
    t.spee[1][0] = "左侧";
    t.midline = Grid(2, 3);
    t.midline[0][0] = "上颌";
    t.midline[1][0] = "下颌";
    return t;
}

std::string MeasureNumber(double value)
{
    char buffer[64];
    // to_chars ignores the locale and writes no terminating zero, so the string is cut at
    // result.ptr. A number too long for the buffer sets ec and reads "nan".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (result.ec != std::errc())
        return "nan";
    return std::string(buffer, result.ptr);
}

double BoltonDisplayRatio(const QvBoltonRatio& ratio)
{
    const double upper = ratio.m_dUpperSum;
    const double lower = ratio.m_dLowerSum;
    if (upper == 0.0)
        return 0.0;
    double value = lower / upper;
    // Only kind 1 is clamped, so a normal entry never shows a ratio outside its band. Overall sums
    // of 94 over 100 give 0.94, which is 0.025 from the centre and beyond 0.0151, so 0.9301 is
    // returned.
    if (ratio.m_nKind == 1) {
        const double centre = ratio.m_bOverall ? 0.915 : 0.788;
        const double half = ratio.m_bOverall ? 0.0151 : 0.0178;
        const double high = ratio.m_bOverall ? 0.9301 : 0.8058;
        const double low = ratio.m_bOverall ? 0.8999 : 0.7702;
        if (std::fabs(value - centre) > half)
            value = value > centre ? high : low;
    }
    return value;
}

double BoltonDiscrepancy(const QvBoltonRatio& ratio)
{
    const double upper = ratio.m_dUpperSum;
    const double lower = ratio.m_dLowerSum;
    // The factors are the low and high limits of BoltonDisplayRatio and must change with them.
    // Anterior, kind 2, upper 50 and lower 38: 50 * 0.7702 - 38 = 0.51. The kind alone picks the
    // formula; the sums are not checked against it.
    if (ratio.m_nKind == 2)
        return upper * (ratio.m_bOverall ? 0.8999 : 0.7702) - lower;
    if (ratio.m_nKind == 3)
        return lower - upper * (ratio.m_bOverall ? 0.9301 : 0.8058);
    return 0.0;
}

int BoltonJawToothCount(const QvModel& model, const QvScheme* scheme, bool overall, bool upper)
{
    // Indexed by the bool upper: false picks the lower jaw's row, true the upper's.
    static const int kAnterior[2][6] = {{33, 32, 31, 41, 42, 43}, {13, 12, 11, 21, 22, 23}};
    static const int kPosterior[2][6] = {{36, 35, 34, 44, 45, 46}, {16, 15, 14, 24, 25, 26}};
    int count = 0;
    for (int fdi : kAnterior[upper])
        count += CountsForBolton(model, scheme, fdi);
    if (overall)
        for (int fdi : kPosterior[upper])
            count += CountsForBolton(model, scheme, fdi);
    return count;
}

int BoltonToothCount(const QvModel& model, const QvScheme* scheme, bool overall)
{
    return BoltonJawToothCount(model, scheme, overall, true) + BoltonJawToothCount(model, scheme, overall, false);
}

void ParseCrownLabel(const std::string& label, int& permanent, int& deciduous)
{
    // Without a slash, find gives npos and substr takes the whole label. An empty label gives 0
    // and 0.
    const std::size_t slash = label.find('/');
    permanent = std::atoi(label.substr(0, slash).c_str());
    deciduous = slash == std::string::npos ? 0 : std::atoi(label.substr(slash + 1).c_str());
}

std::string CrownWidthText(const std::map<int, QvToothMeasure>& measures, int permanent, int deciduous)
{
    if (measures.empty())
        return "-";
    const auto a = measures.find(permanent);
    std::string text = a != measures.end() ? MeasureNumber(a->second.m_dCrownWidth) : "-";
    // For "11/51" with widths 8.5 and 6.2 the text is "8.50/6.20"; with 51 alone "-/6.20", with 11
    // alone "8.50/-", with neither a single "-".
    if (deciduous > 0) {
        const auto b = measures.find(deciduous);
        if (b != measures.end())
            text += "/" + MeasureNumber(b->second.m_dCrownWidth);
        else if (a != measures.end())
            text += "/-";
    }
    return text;
}

void FillModelMeasureTexts(const QvDentalMeasure& measure, const QvModel& model, const QvScheme* scheme,
                           ModelMeasureTexts& t)
{
    // The map key is also the grid row: 0 is the upper jaw, 1 the lower. The number is shown
    // without its sign; the word beside it tells the side.
    for (int r = 0; r < 2; ++r) {
        const auto it = measure.GetMidlines().find(r);
        auto& row = t.midline[std::size_t(r)];
        row[1] = it != measure.GetMidlines().end() ? MidlineSideWord(it->second.m_nSide) : kMissing;
        row[2] = it != measure.GetMidlines().end() ? MeasureNumber(std::fabs(it->second.m_dDeviation)) : kMissing;
    }
    for (int r = 0; r < 2; ++r) {
        const auto it = measure.GetSpeeCurves().find(r);
        auto& row = t.spee[std::size_t(r)];
        row[1] = it != measure.GetSpeeCurves().end() ? SpeeKindWord(it->second.m_nKind) : kMissing;
        row[2] = it != measure.GetSpeeCurves().end() ? MeasureNumber(std::fabs(it->second.m_dDepth)) : kMissing;
    }
    // Keys run row by row past the label row and column: key 1 lands in [1][2], upper jaw rear,
    // and key 2 in [2][1], lower jaw front.
    for (int key = 0; key < 4; ++key) {
        const auto it = measure.GetArchWidths().find(key);
        t.width[std::size_t(1 + key / 2)][std::size_t(1 + key % 2)] =
            it != measure.GetArchWidths().end() ? MeasureNumber(it->second.m_dWidth) : kMissing;
    }
    for (int key = 0; key < 2; ++key) {
        auto& row = t.bolton[std::size_t(1 + key)];
        const auto it = measure.GetBoltonRatios().find(key);
        // A ratio of one jaw against a jaw with none of the row's teeth measures nothing.
        if (it == measure.GetBoltonRatios().end() || BoltonJawToothCount(model, scheme, key == 1, true) == 0 ||
            BoltonJawToothCount(model, scheme, key == 1, false) == 0) {
            // All three cells are written here too, so filling the same texts again leaves nothing
            // from an earlier measure.
            row[1] = row[2] = row[3] = kMissing;
            continue;
        }
        const QvBoltonRatio& ratio = it->second;
        row[1] = BoltonKindWord(ratio.m_nKind);
        row[2] = MeasureNumber(100.0 * BoltonDisplayRatio(ratio)) + "%";
        if (ratio.m_nKind == 2)
            row[3] = "上颌偏大 " + MeasureNumber(BoltonDiscrepancy(ratio));
        else if (ratio.m_nKind == 3)
            row[3] = "下颌偏大 " + MeasureNumber(BoltonDiscrepancy(ratio));
        else
            row[3] = kMissing;
    }
    // Rows 0 and 9 hold no tooth labels and are left as they are.
    for (int row = 1; row <= 17; ++row) {
        if (row == 9)
            continue;
        for (int col : {1, 3}) {
            int a = 0;
            int b = 0;
            ParseCrownLabel(t.crown[std::size_t(row)][std::size_t(col - 1)], a, b);
            t.crown[std::size_t(row)][std::size_t(col)] = CrownWidthText(measure.GetToothMeasures(), a, b);
        }
    }
}

QvDentalMeasure* MeasureModelAtStepZero(QvModel& model, QvScheme* scheme, ModelMeasureTexts& texts)
{
    // Set before the scheme is looked at, so the early return still leaves a complete grid of
    // labels.
    texts = ModelMeasureLabels();
    if (!scheme)
        return nullptr;
    QvDentalMeasureMgr& store = QvGetDentalMeasureMgr(*scheme);
    store.RemoveMeasure(0);
    auto* measure = new QvDentalMeasure(&model, 0);
    measure->m_bInitial = false;
    measure->Reset();
    measure->ComputeMidlines();
    measure->ComputeSpeeCurves();
    measure->ComputeBoltonRatios();
    measure->ComputeArchWidths();
    measure->ComputeCrownSizes(0);
    // Reads the results of all the computations above, so it has to follow them.
    FillModelMeasureTexts(*measure, model, scheme, texts);
    store.SetMeasure(0, measure);
    // The store owns the measure by now: the caller must not delete it, and the next call for this
    // scheme replaces it.
    return measure;
}

ModelMeasureLayout LayoutModelMeasure(int paneHeight, const std::array<int, kModelMeasureGrids>& heights)
{
    ModelMeasureLayout layout;
    int y = 0;
    // Heights 300, 90, 90, 60, 60 give tops 0, 300, 390, 480, 540 and a sum of 600; a pane 500
    // high gets content of 600, one 800 high gets 800.
    for (int i = 0; i < kModelMeasureGrids; ++i) {
        layout.top[std::size_t(i)] = y;
        y += heights[std::size_t(i)];
    }
    layout.contentHeight = std::max(paneHeight, y);
    return layout;
}
