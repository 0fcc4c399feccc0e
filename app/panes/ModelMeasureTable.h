// SPDX-License-Identifier: GPL-3.0-or-later
// What the model-measure pane shows: the texts of its five grids (crown widths,
// Bolton index, arch widths, curve of Spee, midline deviation) from the step-0
// measure of the current scheme, and where the grids stand in the pane. Plain
// functions, tested without a window; the pane only draws them.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

class QvDentalMeasure;
class QvModel;
class QvScheme;
struct QvBoltonRatio;
struct QvToothMeasure;

// Texts are UTF-8; [row][column], rows and columns from 0 (the header is no row).
using MeasureGridTexts = std::vector<std::vector<std::string>>;

struct ModelMeasureTexts {
    MeasureGridTexts crown;   // 18 x 4
    MeasureGridTexts bolton;  // 3 x 4
    MeasureGridTexts width;   // 3 x 3
    MeasureGridTexts spee;    // 2 x 3
    MeasureGridTexts midline; // 2 x 3
};

// Grid order, top to bottom.
enum ModelMeasureGrid { kCrownGrid, kBoltonGrid, kWidthGrid, kSpeeGrid, kMidlineGrid, kModelMeasureGrids };

// Titles of the grids' headers, in grid order.
const std::array<std::string, kModelMeasureGrids>& ModelMeasureTitles();
// The fixed labels; every value cell empty.
ModelMeasureTexts ModelMeasureLabels();
// Crown rows 0 and 9 are shaded, no other cell of any grid.
bool IsShadedCrownRow(int row);

// A new measure of the model at step 0, computed as the pane needs it, stored in
// the scheme's measure store in place of the step-0 one (the store owns it); the
// texts are filled from it. Without a scheme nothing is measured, the store is
// untouched, only the labels are set and null is answered.
QvDentalMeasure* MeasureModelAtStepZero(QvModel& model, QvScheme* scheme, ModelMeasureTexts& texts);

// The value cells from a measure whose jaw measures, Bolton ratios, arch widths and
// crown sizes were computed; scheme (may be null) decides which teeth count as
// extracted for the Bolton tooth counts.
void FillModelMeasureTexts(const QvDentalMeasure& measure, const QvModel& model, const QvScheme* scheme,
                           ModelMeasureTexts& texts);

// "%0.2lf" whatever the process locale.
std::string MeasureNumber(double value);
// Lower sum over upper sum, clamped to the norm band for a normal entry; 0 for an
// upper sum of 0.
double BoltonDisplayRatio(const QvBoltonRatio& ratio);
// How far the lower sum lies outside the band, in mm; 0 for a normal entry.
double BoltonDiscrepancy(const QvBoltonRatio& ratio);
// Teeth present for the Bolton anterior (overall false) or overall count: in the
// model, in neither state 4 nor 5, not extracted by the scheme. The overall count
// includes the anterior one.
int BoltonToothCount(const QvModel& model, const QvScheme* scheme, bool overall);
// The same count for the teeth of one jaw.
int BoltonJawToothCount(const QvModel& model, const QvScheme* scheme, bool overall, bool upper);
// "a/b" gives a and b (integers before and after the first "/"); "a" gives a and 0.
void ParseCrownLabel(const std::string& label, int& permanent, int& deciduous);
// wa, wa/wb, wa/-, -/wb or "-" (also for an empty map).
std::string CrownWidthText(const std::map<int, QvToothMeasure>& measures, int permanent, int deciduous);

// Where the grids stand in the scroll area's content (y down): the content's height
// and each grid's top, in grid order. The grids touch and stay at the top of a
// taller pane.
struct ModelMeasureLayout {
    int contentHeight = 0;
    std::array<int, kModelMeasureGrids> top{};
};
ModelMeasureLayout LayoutModelMeasure(int paneHeight, const std::array<int, kModelMeasureGrids>& heights);
