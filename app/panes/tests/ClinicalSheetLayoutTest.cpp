// SPDX-License-Identifier: GPL-3.0-or-later
// Geometry of the clinical sheet's chart and remarks table, computed without a window.
#include "app/panes/ClinicalInfoFDIView.h"
#include "app/panes/ClinicalOtherInfoView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include <algorithm>

namespace {

// Text sizes of fixed fonts, so that the geometry is exact.
ClinicalChartMetrics FixedMetrics()
{
    // Round numbers that return in the expected sums of the tests below: 8 for a label, 9 for a
    // line of a mark.
    ClinicalChartMetrics m;
    m.labelHeight = 8;
    m.markHeight = 9;
    m.sideHeight = 16;
    // The width counts the first line alone, at 5 a character, and the height counts all the
    // lines. For "0.3mm\n(13)" that gives 25 by 18, the 18 that the reductions test subtracts.
    m.markSize = [](const QString& text) {
        const int lines = int(text.count(u'\n')) + 1;
        return QSizeF(5.0 * double(text.section(u'\n', 0, 0).size()), 9.0 * lines);
    };
    return m;
}

// At the default width the rate is 1, so the sums in the tests need no scaling. The two aspects
// make upper pictures taller than lower ones, 51 against 38 at a position width of 25.625, so
// mixing up the rows changes the result.
ClinicalChartInput Chart(double width = 460)
{
    ClinicalChartInput in;
    in.width = width;
    in.aspect = [](int fdi) { return fdi < 30 ? 2.0 : 1.5; };
    return in;
}

// Finds the first picture of a tooth with the given strip, or null. In these tests strip 0 is the
// tooth itself, 1 its absent picture, and the higher ones are marks. The pointer leads into the
// layout and is good as long as that lives.
const ClinicalChartPicture* Picture(const ClinicalChartLayout& l, int fdi, int strip)
{
    const auto p = std::find_if(l.pictures.begin(), l.pictures.end(),
                                [&](const ClinicalChartPicture& x) { return x.fdi == fdi && x.strip == strip; });
    return p == l.pictures.end() ? nullptr : &*p;
}

// Collects the texts equal to the given one in the layout's own order. Two teeth with the same
// mark give two results, so a caller that needs a certain tooth has to tell them apart by
// position.
std::vector<const ClinicalChartText*> Texts(const ClinicalChartLayout& l, const QString& text)
{
    std::vector<const ClinicalChartText*> out;
    for (const ClinicalChartText& t : l.texts)
        if (t.text == text)
            out.push_back(&t);
    return out;
}

TEST(ClinicalChart, LinesAndReservedHeightsAtRateOne)
{
    const ClinicalChartLayout l = LayoutClinicalChart(Chart(), FixedMetrics());
    EXPECT_DOUBLE_EQ(l.rate, 1.0);
    EXPECT_EQ(l.shortLine, 27);
    EXPECT_EQ(l.longLine, 65);
    for (int fdi : {18, 21})
        EXPECT_FALSE(ClinicalChartLongLine(fdi)) << fdi;
    for (int fdi : {17, 11})
        EXPECT_TRUE(ClinicalChartLongLine(fdi)) << fdi;
    // Along each row: short, long, short, ... from the leftmost position.
    for (std::size_t i = 0; i < kClinicalChartOrder.size(); ++i)
        EXPECT_EQ(ClinicalChartLongLine(kClinicalChartOrder[i]), i % 2 == 1) << kClinicalChartOrder[i];

    // No marks: the tallest picture, two label heights and 5 (t = 8, w = 25.625).
    EXPECT_EQ(l.upAttHeight, 51 + 16 + 5);
    // 25.625 times 1.5 is 38.4, cut to 38, which makes 59; the upper row makes 72 the same way. So
    // the centre line is at 5 + 72 + 20 = 97 and the content is 10 + 72 + 59 = 141 high.
    EXPECT_EQ(l.lowerAttHeight, 38 + 16 + 5);
    EXPECT_EQ(l.centreY, 5 + l.upAttHeight + 20);
    EXPECT_EQ(l.contentHeight, 10 + l.upAttHeight + l.lowerAttHeight);
    // 32 positions, every picture inside the view and the rows on either side of the centre line.
    ASSERT_EQ(l.frames.size(), 32u);
    for (const auto& [fdi, r] : l.frames) {
        EXPECT_GE(r.top(), 0) << fdi;
        EXPECT_LE(r.bottom(), l.contentHeight + 44) << fdi;
        EXPECT_EQ(r.bottom() < l.centreY, fdi < 30) << fdi;
    }
    // The row runs from 25 to 435, 410 in all, and sixteen positions share it: 410 / 16 = 25.625.
    EXPECT_DOUBLE_EQ(l.frames.at(18).x(), 25);
    EXPECT_DOUBLE_EQ(l.frames.at(28).right(), 435);
    EXPECT_TRUE(l.lines.empty());
    // Deciduous numbers under (over) positions 1 to 5 only; the side words.
    EXPECT_EQ(Texts(l, "55").size(), 1u);
    EXPECT_EQ(Texts(l, "56").size(), 0u);
    EXPECT_EQ(Texts(l, "85").size(), 1u);
    ASSERT_EQ(Texts(l, QStringLiteral("左")).size(), 1u);
    EXPECT_DOUBLE_EQ(Texts(l, QStringLiteral("右"))[0]->rect.x(), 435);
}

TEST(ClinicalChart, AttachmentMarks)
{
    ClinicalChartInput in = Chart();
    const AttachInfo std1{1, 26, 0x10000001, 0};
    // Flag 1 changes the strip: kind 0x10000010 moves from 6 to 10 and 0x10000020 from 7 to 8, the
    // strips that 0x10000011 and 0x10000021 have in HeightRuleAndStrips.
    in.attachInfos[13] = {std1, {2, 14, 0x10000010, 1}, {3, 9, 0x10000020, 1}};
    in.attachInfos[46] = {{1, 24, 0x10000001, 0}, {5, 6, 0x10000004, 0}};
    in.attachInfos[63] = {std1};      // deciduous: position 23
    in.attachInfos[19] = {std1};      // no position: nothing
    // Three marks on tooth 13 set the height of the whole upper row: 8 + 65 + 3 * 13 = 112, and
    // with 51 + 8 + 5 that makes 176, against 72 without marks.
    const ClinicalChartLayout l = LayoutClinicalChart(in, FixedMetrics());
    // Three attachments on one tooth: upper heights reserved for them.
    EXPECT_EQ(l.upAttHeight, int(int(8 + 65 + (5 + 8) * 3.0) + 51 + 8 + 5));

    const QRectF r13 = l.frames.at(13);
    ASSERT_NE(Picture(l, 13, 2), nullptr);
    ASSERT_NE(Picture(l, 13, 10), nullptr); // flagged towing hook
    ASSERT_NE(Picture(l, 13, 8), nullptr);  // flagged cut instruction
    ASSERT_NE(Picture(l, 23, 2), nullptr);
    // A strip is laid over the whole tooth picture, not beside it, so the two rectangles are the
    // same.
    EXPECT_EQ(Picture(l, 23, 2)->rect, l.frames.at(23));
    ASSERT_NE(Picture(l, 46, 4), nullptr);
    // One line for each marked position, 13, 23 and 46, however many attachments it carries; tooth
    // 19 has no position and adds none.
    ASSERT_EQ(l.lines.size(), 3u);

    // Upper: the line above the tooth (13 is long), texts stacked upwards from it.
    const auto up = Texts(l, "1(+)/26(-)");
    ASSERT_EQ(up.size(), 2u); // 13 and 23
    // Teeth 13 and 23 carry the same text, so the one for 13 is told by position: its centre lies
    // left of that tooth's right edge.
    const ClinicalChartText* first13 = up[0]->rect.center().x() < r13.right() ? up[0] : up[1];
    EXPECT_DOUBLE_EQ(first13->rect.center().x(), r13.center().x());
    EXPECT_DOUBLE_EQ(first13->rect.bottom(), r13.top() - 65 - 5);
    const auto second = Texts(l, "2(+)/14(-)"), third = Texts(l, "3(+)/9(-)");
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(third.size(), 1u);
    // Each further text moves up by its own height of 9 and a gap of 5, so the three stand 14
    // apart.
    EXPECT_DOUBLE_EQ(second[0]->rect.y(), first13->rect.y() - 9 - 5);
    EXPECT_DOUBLE_EQ(third[0]->rect.y(), second[0]->rect.y() - 9 - 5);
    // Lower (46 is short): below the tooth, stacked downwards.
    const QRectF r46 = l.frames.at(46);
    const auto low1 = Texts(l, "1(+)/24(-)"), low2 = Texts(l, "5(+)/6(-)");
    ASSERT_EQ(low1.size(), 1u);
    EXPECT_DOUBLE_EQ(low1[0]->rect.y(), r46.bottom() + 27 + 5);
    // The lower row mirrors the upper one: the next text is 14 further down, away from the tooth.
    EXPECT_DOUBLE_EQ(low2[0]->rect.y(), low1[0]->rect.y() + 9 + 5);
}

TEST(ClinicalChart, ReductionsOnTheSharedEdge)
{
    ClinicalChartInput in = Chart();
    // The last two entries name the same pair of teeth in opposite order, and both must land on
    // one edge. The entry 11, 21 crosses the midline, where the two numbers do not follow each
    // other.
    in.iprInfos[13] = {{11, 21, 13, 0.3}, {12, 13, 13, 0.2}, {13, 12, 13, 0.4}};
    in.iprInfos[5] = {{41, 31, 5, 0.5}};
    in.attachInfos[13] = {{1, 26, 0x10000001, 0}}; // both given: heights for the reductions
    const ClinicalChartLayout l = LayoutClinicalChart(in, FixedMetrics());
    // 4 + 5 + 16 + 65 = 90, so each row reserves 90 + 8 + 8 + 5 = 111. The picture height is not
    // part of this sum, which is why the two rows come out equal in spite of their different
    // aspects.
    const int mark = int(4 + 5 + 16 + 65);
    EXPECT_EQ(l.upAttHeight, int(int(mark + 8) + 8 + 5));
    EXPECT_EQ(l.lowerAttHeight, l.upAttHeight);

    // Counts the reduction lines that start at the given x on the wanted side of the centre line.
    // The ipr test leaves out the line of tooth 13's attachment, and the side matters because both
    // rows use the same x positions.
    auto lineAt = [&](double x, bool upper) {
        return std::count_if(l.lines.begin(), l.lines.end(), [&](const ClinicalChartLine& k) {
            return k.ipr && std::abs(k.from.x() - x) < 1e-9 && (k.from.y() < l.centreY) == upper;
        });
    };
    EXPECT_EQ(lineAt(l.frames.at(11).right(), true), 1);               // 11|21
    EXPECT_DOUBLE_EQ(l.frames.at(12).left(), l.frames.at(13).right());
    EXPECT_EQ(lineAt(l.frames.at(12).left(), true), 2);                // 12|13 either way round
    EXPECT_EQ(lineAt(l.frames.at(41).right(), false), 1);              // 41|31
    const auto text = Texts(l, "0.3mm\n(13)");
    ASSERT_EQ(text.size(), 1u);
    EXPECT_DOUBLE_EQ(text[0]->rect.center().x(), l.frames.at(11).right());
    // Upper: above the red line; lower: below it.
    const QRectF r11 = l.frames.at(11);
    // From the tooth's lower edge up: 4 into the picture, the long line of 65, a gap of 5, and the
    // two-line text of 18, so the text starts 92 above the edge.
    EXPECT_DOUBLE_EQ(text[0]->rect.y(), r11.bottom() - 4 - 65 - 5 - 18);
    const auto lower = Texts(l, "0.5mm\n(5)");
    ASSERT_EQ(lower.size(), 1u);
    // No text height is taken off here, since the rectangle's y is already the edge nearest the
    // line: 4 + 65 + 5 = 74 below the tooth's top.
    EXPECT_DOUBLE_EQ(lower[0]->rect.y(), l.frames.at(41).top() + 4 + 65 + 5);
}

TEST(ClinicalChart, AbsentTeeth)
{
    struct Case {
        std::vector<int> valid;
        std::vector<int> absent;
    };
    std::vector<int> all(kClinicalChartOrder.begin(), kClinicalChartOrder.end());
    std::vector<int> no36 = all;
    no36.erase(std::find(no36.begin(), no36.end(), 36));
    std::vector<int> baby15 = all;
    *std::find(baby15.begin(), baby15.end(), 15) = 55;
    // An empty list of valid teeth marks none as absent, rather than all of them. In baby15 tooth
    // 55 takes the place of 15 and fills its position. The last case would need thirty numbers, so
    // the loop checks their count instead: 32 - 2.
    const Case cases[] = {{{}, {}}, {all, {}}, {no36, {36}}, {baby15, {}}, {{11, 21}, {}}};
    for (const Case& c : cases) {
        ClinicalChartInput in = Chart();
        in.validFdi = c.valid;
        const ClinicalChartLayout l = LayoutClinicalChart(in, FixedMetrics());
        std::vector<int> absent;
        for (const ClinicalChartPicture& p : l.pictures)
            if (p.strip == 1)
                absent.push_back(p.fdi);
        if (c.valid.size() == 2)
            EXPECT_EQ(absent.size(), 30u);
        else
            EXPECT_EQ(absent, c.absent);
    }
}

TEST(ClinicalChart, AbsentTeethArePaintedOverTheirMarks)
{
    ClinicalChartInput in = Chart();
    // Tooth 36 is absent yet has attachments, and 11 is absent yet has a reduction on its edge, so
    // both have marks that the absent picture must come after.
    in.attachInfos[36] = {{1, 24, 0x10000001, 0}, {5, 6, 0x10000004, 0}};
    in.attachInfos[13] = {{2, 14, 0x10000010, 1}};
    in.iprInfos[13] = {{11, 21, 13, 0.3}};
    in.validFdi.assign(kClinicalChartOrder.begin(), kClinicalChartOrder.end());
    for (int gone : {36, 11})
        in.validFdi.erase(std::find(in.validFdi.begin(), in.validFdi.end(), gone));
    const ClinicalChartLayout l = LayoutClinicalChart(in, FixedMetrics());

    // Every element is painted exactly once.
    ASSERT_EQ(l.order.size(), l.pictures.size() + l.lines.size() + l.texts.size());
    // A sorted copy puts equal steps side by side. With the sizes equal and no step twice, each
    // element is painted once; l.order itself stays untouched, as its sequence is what the rest of
    // the test examines.
    std::vector<ClinicalChartStep> seen = l.order;
    auto key = [](const ClinicalChartStep& s) { return std::pair(int(s.kind), s.index); };
    std::sort(seen.begin(), seen.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());

    // The enumerators stand in painting order, and the is_sorted check below compares them as
    // numbers, so reordering them changes what the test demands.
    enum Layer { Teeth, Marks, Absent, Sides };
    auto layer = [&](const ClinicalChartStep& s) {
        switch (s.kind) {
        case ClinicalChartStep::Picture:
            return l.pictures[s.index].strip == 0 ? Teeth : l.pictures[s.index].strip == 1 ? Absent : Marks;
        case ClinicalChartStep::Line:
            return Marks;
        case ClinicalChartStep::Text:
            // The tooth numbers are painted with the teeth, the mark texts with the marks, and
            // texts in any other font count as the side words that come last.
            return l.texts[s.index].font == ClinicalChartText::Label ? Teeth
                   : l.texts[s.index].font == ClinicalChartText::Mark ? Marks
                                                                        : Sides;
        }
        return Sides;
    };
    std::vector<Layer> layers;
    for (const ClinicalChartStep& s : l.order)
        layers.push_back(layer(s));
    EXPECT_TRUE(std::is_sorted(layers.begin(), layers.end()));
    // Three strips, their three texts and two lines; the reduction's line and text.
    EXPECT_EQ(std::count(layers.begin(), layers.end(), Marks), 3 + 3 + 2 + 2);
    EXPECT_EQ(std::count(layers.begin(), layers.end(), Absent), 2);
    EXPECT_EQ(std::count(layers.begin(), layers.end(), Sides), 2);
    // The marks of one tooth: its line, then each strip with its text.
    const auto first36 = std::find_if(l.order.begin(), l.order.end(), [&](const ClinicalChartStep& s) {
        return s.kind == ClinicalChartStep::Picture && l.pictures[s.index].fdi == 36 && l.pictures[s.index].strip == 2;
    });
    ASSERT_NE(first36, l.order.end());
    // Guards the two neighbours looked up next: std::prev of the first step would lie before the
    // list.
    ASSERT_GT(first36 - l.order.begin(), 0);
    EXPECT_EQ(std::prev(first36)->kind, ClinicalChartStep::Line);
    ASSERT_EQ(std::next(first36)->kind, ClinicalChartStep::Text);
    EXPECT_EQ(l.texts[std::next(first36)->index].text, "1(+)/24(-)");
}

TEST(ClinicalChart, HeightRuleAndStrips)
{
    // With a content height of 100 the target is 144, but a current height from 140 to 150 is left
    // as it is. The target lies inside that band, so applying the rule a second time changes
    // nothing.
    EXPECT_EQ(ClinicalChartHeight(1, 100), 144);
    EXPECT_EQ(ClinicalChartHeight(139, 100), 144);
    EXPECT_EQ(ClinicalChartHeight(140, 100), std::nullopt);
    EXPECT_EQ(ClinicalChartHeight(150, 100), std::nullopt);
    EXPECT_EQ(ClinicalChartHeight(151, 100), 144);
    // Kinds 0x10000001 and 0x10000080 share strip 2, and a kind without a strip of its own gives
    // 0.
    const std::pair<int, int> strips[] = {{0x10000001, 2}, {0x10000080, 2}, {0x10000002, 3}, {0x10000004, 4},
                                          {0x10000008, 5}, {0x10000010, 6}, {0x10000020, 7}, {0x10000021, 8},
                                          {0x10000040, 9}, {0x10000011, 10}, {0x10000003, 0}, {0, 0}};
    for (auto [kind, strip] : strips)
        EXPECT_EQ(ClinicalChartStrip(kind), strip) << std::hex << kind;
    // Deciduous quadrants 5 to 8 fold onto 1 to 4 by taking off 40, so 85 becomes 45; a permanent
    // number such as 48 stays.
    EXPECT_EQ(ClinicalChartFold(55), 15);
    EXPECT_EQ(ClinicalChartFold(85), 45);
    EXPECT_EQ(ClinicalChartFold(48), 48);
}

TEST(ClinicalRemarksTable, RowsColumnsAndHeight)
{
    ClinicalRemarks empty;
    // At 410 the unit is 1. The 173 is the height without reconcile or traction rows; the later
    // cases add 24 for each such row.
    const ClinicalRemarksLayout e = LayoutClinicalRemarks(empty, 410);
    EXPECT_DOUBLE_EQ(e.height, 173);
    EXPECT_DOUBLE_EQ(e.reconcileLabel.height(), 24);
    // A missing over-correction value is an empty cell; a missing remark draws nothing.
    const auto value = std::find_if(e.cells.begin(), e.cells.end(), [](const ClinicalRemarksCell& c) {
        return c.rect == QRectF(200, 0, 210, 24);
    });
    ASSERT_NE(value, e.cells.end());
    EXPECT_TRUE(value->text.isEmpty());

    ClinicalRemarks three;
    three.overcorrectSteps = QStringLiteral("27-29");
    for (const char* v : {"11-21(0.3)", "12-22(0.2)", "31-41(0.1)"})
        three.reconcile.push_back({QString::fromUtf8(v), QString()});
    // Twice the width doubles the unit, and with it the columns: the label goes from 70 to 140.
    // Heights do not scale: 173 + 3 * 24 = 245, and the label spans its header and three rows, 4 *
    // 24 = 96.
    const ClinicalRemarksLayout t = LayoutClinicalRemarks(three, 820);
    EXPECT_DOUBLE_EQ(t.unit, 2.0);
    EXPECT_DOUBLE_EQ(t.height, 245);
    EXPECT_DOUBLE_EQ(t.reconcileLabel.height(), 96);
    EXPECT_DOUBLE_EQ(t.reconcileLabel.width(), 140);
    for (int i = 1; i <= 3; ++i) {
        const auto number = std::find_if(t.cells.begin(), t.cells.end(), [&](const ClinicalRemarksCell& c) {
            // The column is part of the match, so a cell elsewhere with the same digit is not
            // taken for the row number.
            return c.text == QString::number(i) && c.rect.x() == 140;
        });
        ASSERT_NE(number, t.cells.end()) << i;
        EXPECT_DOUBLE_EQ(number->rect.y(), 72 + 24 + 24 * i); // under the header row
        EXPECT_DOUBLE_EQ(number->rect.height(), 24);
    }
    // Every line within the table and the width.
    for (const QLineF& l : t.lines) {
        EXPECT_LE(std::max(l.x1(), l.x2()), 820.0);
        EXPECT_LE(std::max(l.y1(), l.y2()), t.height);
    }

    ClinicalRemarks traction;
    traction.traction.push_back({QStringLiteral("颌内牵引"), "13", "Q", "16*", "", "1", "26"});
    traction.remark = QStringLiteral("note");
    const ClinicalRemarksLayout r = LayoutClinicalRemarks(traction, 410);
    EXPECT_DOUBLE_EQ(r.height, 197);
    const auto q = std::find_if(r.cells.begin(), r.cells.end(), [](const ClinicalRemarksCell& c) { return c.text == "Q"; });
    ASSERT_NE(q, r.cells.end());
    // 72 + 24 + 24 + 5 + 24 puts the traction row at 149. It is 24 high, so the remark starts at
    // 173 and ends at 197, the height of the table.
    EXPECT_EQ(q->rect, QRectF(200, 72 + 24 + 24 + 5 + 24, 25, 24));
    const auto note = std::find_if(r.cells.begin(), r.cells.end(), [](const ClinicalRemarksCell& c) { return c.text == "note"; });
    ASSERT_NE(note, r.cells.end());
    EXPECT_EQ(note->rect, QRectF(70, 173, 340, 24));

    EXPECT_FLOAT_EQ(GetColumnsWidth(0, 8), 410.0f);
    // The arguments are the first column and a count, not a last column. All eight columns make
    // the 410 of one unit, and a count of zero or less gives no width.
    EXPECT_FLOAT_EQ(GetColumnsWidth(2, 2), 65.0f);
    EXPECT_FLOAT_EQ(GetColumnsWidth(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(GetColumnsWidth(3, -1), 0.0f);
    EXPECT_EQ(ClinicalRemarksHeight(1, 173), 173.0);
    EXPECT_EQ(ClinicalRemarksHeight(173, 173), std::nullopt);
    // A height half a unit off the wanted 173.5 is accepted, since a whole number cannot meet it;
    // 175 is 1.5 off and gives the new height.
    EXPECT_EQ(ClinicalRemarksHeight(174, 173.5), std::nullopt);
    EXPECT_EQ(ClinicalRemarksHeight(175, 173.5), 173.5);
}

} // namespace
