// SPDX-License-Identifier: GPL-3.0-or-later
// One chart of the clinical sheet: both arches in FDI order as rows of tooth pictures
// with the numbers between them, and over them either the attachments of each tooth
// (bonding and removal steps) or the reductions between neighbours (amount and step).
// Teeth missing from the scheme get the "absent" strip. ClinicalChartLayout computes
// every picture, line and text (y down, origin top left); the widget only draws it and
// fixes its own height. GUI thread only.
#pragma once

#include "app/panes/ClinicalInfoGathering.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <optional>

// The 32 chart positions, upper row then lower row, left to right.
extern const std::array<int, 32> kClinicalChartOrder;
// Picture strip of an attachment kind code plus its flag; 0 for an unknown code.
// Strips: 0 tooth, 1 absent, 2 standard, 3 pressure zone, 4 pressure spot, 5 lingual
// button, 6 towing hook, 7 cut instruction, 8 cut instruction (flag), 9 lower device,
// 10 towing hook (flag).
int ClinicalChartStrip(int kindPlusFlag);
inline constexpr int kClinicalChartStrips = 11;
// A deciduous number (51 and above) at its permanent position.
int ClinicalChartFold(int fdi);
// The marker line of a position is long or short, alternating along each row from a
// short one at the leftmost position.
bool ClinicalChartLongLine(int fdi);

struct ClinicalChartMetrics {
    double labelHeight = 0;                   // t: ascender - descender of the label font (6r)
    double markHeight = 0;                    // tt: the same of the mark font (7r)
    double sideHeight = 0;                    // of the 13-point side words
    std::function<QSizeF(const QString&)> markSize; // bounding size of a mark text
};

struct ClinicalChartPicture {
    int fdi = 0;
    int strip = 0;
    QRectF rect;
};
struct ClinicalChartLine {
    QPointF from, to;
    bool ipr = false; // red; otherwise the attachment blue
};
struct ClinicalChartText {
    enum Font { Label, Mark, Side };
    QString text;
    QRectF rect;
    Font font = Label;
};
// One element in the order the chart paints it: the list it is in and its place there.
struct ClinicalChartStep {
    enum Kind { Picture, Line, Text };
    Kind kind = Picture;
    std::size_t index = 0;
    bool operator==(const ClinicalChartStep&) const = default;
};

struct ClinicalChartLayout {
    double rate = 0;     // r = (width - 50) / 410
    double itemWidth = 0;
    int shortLine = 11;
    int longLine = 32;
    int spaceBetweenAttInfo = 5;
    int upAttHeight = 0;
    int lowerAttHeight = 0;
    int centreY = 0;
    int contentHeight = 0; // H; the view wants H + 44
    std::map<int, QRectF> frames; // permanent FDI -> its picture rectangle
    std::vector<ClinicalChartPicture> pictures;
    std::vector<ClinicalChartLine> lines;
    std::vector<ClinicalChartText> texts;
    // Teeth and numbers, then each tooth's marks, then the absent teeth over both (so a
    // tooth left out of the scheme shows as absent whatever is marked on it), then the
    // side words.
    std::vector<ClinicalChartStep> order;
};

struct ClinicalChartInput {
    double width = 0;
    // Picture height over width of each permanent FDI number (0 when it has none).
    std::function<double(int fdi)> aspect;
    AttachInfoMap attachInfos;
    IprInfoMap iprInfos;
    std::vector<int> validFdi;
};

// The y of the centre line before the top margin; sets the two reserved heights.
double ClinicalChartCentre(const ClinicalChartInput& in, const ClinicalChartMetrics& m, ClinicalChartLayout& out);
ClinicalChartLayout LayoutClinicalChart(const ClinicalChartInput& in, const ClinicalChartMetrics& m);
// The view height to fix, or none while the current one lies within H + 40 .. H + 50.
std::optional<int> ClinicalChartHeight(int currentHeight, int contentHeight);

class ClinicalInfoFDIView : public QWidget {
    Q_OBJECT
public:
    explicit ClinicalInfoFDIView(QWidget* parent = nullptr);

    // Each replaces its record and redraws.
    void setAttachInfos(AttachInfoMap infos);
    void setIprInfos(IprInfoMap infos);
    void setValidFdi(std::vector<int> fdis);
    const AttachInfoMap& attachInfos() const { return m_input.attachInfos; }
    const IprInfoMap& iprInfos() const { return m_input.iprInfos; }
    const std::vector<int>& validFdi() const { return m_input.validFdi; }
    bool showAttInfocommView = false; // the free-attachment chart; drawing ignores it
    // Offered to callers; the chart sizes its teeth from its own width and never reads it.
    double toothWidth() const { return m_toothWidth; }
    void setToothWidth(double width) { m_toothWidth = width; }

    // The layout for a width (the current one: what the next paint draws).
    ClinicalChartLayout layoutFor(double width) const;
    ClinicalChartLayout layoutNow() const { return layoutFor(width()); }
    // The height the view takes at that width: H + 44 unless the current height is
    // within H + 40 .. H + 50. The pane lays the view out with it.
    int fittedHeight(int width) const;
    // The view's fonts at rate r.
    static QFont labelFont(double rate);
    static QFont markFont(double rate);
    static QFont sideFont();
    static ClinicalChartMetrics metrics(double rate);
    // The 11 strips of each of the 32 permanent numbers, loaded once per view.
    const std::map<int, QList<QImage>>& toothDictionary() const;

signals:
    // The data changed: the view may want another height.
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ClinicalChartInput m_input;
    double m_toothWidth = 0;
    mutable std::map<int, QList<QImage>> m_toothDictionary;
};
