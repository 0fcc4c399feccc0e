// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/RVCaseInfo.h"
#include "app/shell/widgets/RVButton.h"
#include "app/shell/widgets/RVLabel.h"
#include "app/shell/widgets/RVToolBar.h"
#include "app/shell/widgets/tests/WidgetFixtures.h"
#include "testing/QtHangBound.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

TEST(RVLabel, DefaultsAndTheCentredBand)
{
    RVLabel label;
    EXPECT_EQ(label.font().pixelSize(), 14);
    EXPECT_EQ(label.textColor(), QColor(Qt::black));
    EXPECT_TRUE(label.string().isNull());
    EXPECT_EQ(label.numberOfLines(), 1);
    EXPECT_EQ(label.drawnAlignment(), Qt::AlignLeft);
    label.setTextColor(QColor());
    EXPECT_EQ(label.textColor(), QColor(Qt::black));

    const QFontMetricsF metrics(label.font());
    const double line = metrics.ascent() + metrics.descent();
    label.setString("Rivela 方案");
    label.resize(200, 60);
    EXPECT_DOUBLE_EQ(label.textHeight(), 0) << "no constraint pass yet";
    label.updateConstraints(); // placed by its geometry: a one-line band on every pass
    EXPECT_DOUBLE_EQ(label.textHeight(), line + 2);
    EXPECT_TRUE(label.constraints().isEmpty());
    EXPECT_EQ(label.textBand(), QRectF(0, (60 - (line + 2)) / 2, 200, line + 2));
    label.resize(200, 20);
    EXPECT_DOUBLE_EQ(label.textBand().y(), (20 - (line + 2)) / 2);

    for (qint64 lines : {0, 2, 1}) {
        label.setNumberOfLines(lines);
        EXPECT_EQ(label.wraps(), lines != 1) << lines;
    }
}

// Between two lines of a set text lies the font's line height less the top of its
// bounding box (2106 of 2048 units for DejaVu Sans Mono, 2524 for DejaVu Sans, whose
// glyphs reach above the line: no spacing), in the height a label between two edges
// takes and in the drawing.
TEST(RVLabel, LineSpacingFromTheFontsBoundingBox)
{
    const struct Case {
        const char* family;
        double yMax;
        bool spaced;
    } cases[] = {{"DejaVu Sans Mono", 2106, true}, {"DejaVu Sans", 2524, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        QFont font(QString::fromLatin1(c.family));
        font.setPixelSize(20);
        if (QFontInfo(font).family() != QLatin1String(c.family))
            GTEST_SKIP() << c.family << " is not installed";
        const auto label = [&font](const QString& text) {
            auto made = std::make_unique<RVLabel>();
            made->setFont(font);
            made->setString(text);
            return made;
        };
        const double spacing = std::max(0.0, label({})->lineHeight() - c.yMax * 20 / 2048);
        EXPECT_EQ(spacing > 1, c.spaced);
        EXPECT_NEAR(label({})->lineSpacing(), spacing, 0.01);

        // Between two edges: h(n) = n lines + (n - 1) spacings - 4.
        const auto height = [&](const QString& text) {
            const std::unique_ptr<RVLabel> l = label(text);
            l->resize(300, 40);
            l->setTranslatesAutoresizingMaskIntoConstraints(false);
            l->addConstraint(RVLayoutConstraint::Left, 0);
            l->addConstraint(RVLayoutConstraint::Right, 0);
            l->updateConstraints();
            return l->customConstraint().value(0) ? l->customConstraint()[0]->constant : -1.0;
        };
        const double one = height("MM"), two = height("MM\nMM");
        EXPECT_NEAR(two - 2 * one - 4, spacing, 0.01);

        // Drawn: the second line's ink starts one line and one spacing below the first's.
        const std::unique_ptr<RVLabel> drawn = label("MM\nMM");
        drawn->setBackgroundColor(Qt::white);
        drawn->resize(120, 120);
        drawn->updateConstraints();
        const QImage image = drawn->grab().toImage();
        QList<int> starts;
        bool before = false;
        for (int y = 0; y < image.height(); ++y) {
            bool ink = false;
            for (int x = 0; x < image.width() && !ink; ++x)
                ink = qGray(image.pixel(x, y)) < 128;
            if (ink && !before)
                starts << y;
            before = ink;
        }
        ASSERT_EQ(starts.size(), 2);
        EXPECT_NEAR(starts[1] - starts[0], one + 4 + spacing, 1.0);
    }
}

TEST(RVLabel, AlignmentCodes)
{
    struct Case {
        qint64 code;
        Qt::Alignment drawn;
    } cases[] = {{2, Qt::AlignHCenter}, {1, Qt::AlignRight}, {3, Qt::AlignJustify}, {4, Qt::AlignLeading},
                 {7, Qt::AlignLeading}, {-1, Qt::AlignLeading}, {0, Qt::AlignLeft}};
    RVLabel label;
    for (const Case& c : cases) {
        label.setAlignment(c.code);
        EXPECT_EQ(label.alignment(), c.code);
        EXPECT_EQ(label.drawnAlignment(), c.drawn) << c.code; // unknown codes keep the last one
    }
}

enum class Given { None, Other, Own };

// Independent measures of lines of 'x' in the label's font: wrapped text takes
// whole laid-out lines; one line's band is ascent + descent.
struct Measures {
    QFont font;
    double line = 0;    // ascent + descent
    double laidOut = 0; // a laid-out line
    double oneLine = 0; // the whole text on one line
    double width = 0;   // two words fit, less 20 only one
    explicit Measures(const QString& text)
    {
        RVLabel probe;
        font = probe.font();
        const QFontMetricsF metrics(font);
        line = metrics.ascent() + metrics.descent();
        QTextLayout layout("x", font);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(1000);
        laidOut = first.height();
        layout.endLayout();
        oneLine = metrics.horizontalAdvance(text);
        width = std::ceil(metrics.horizontalAdvance("xxxx xxxx")) + 5;
    }
};

// Every placement of the label against the constraint its pass sets, on
// "xxxx xxxx xxxx xxxx" in a width where two words fit a line and, 20 inside it, one.
TEST(RVLabel, SizingByItsConstraints)
{
    const QString text = "xxxx xxxx xxxx xxxx";
    const Measures m(text);
    ASSERT_LT(std::ceil(m.width) - 20, QFontMetricsF(m.font).horizontalAdvance("xxxx xxxx"));
    const double unchanged = -1; // the text height a pass leaves alone
    const double given = 7;      // the constant of a height someone else made
    const struct Case {
        const char* name;
        bool autoresizing;
        Given width, height;
        bool left, right;
        double textHeight;             // unchanged: as before the pass
        double widthAfter, heightAfter; // the constants of Wc and Hc after it; 0: none
        int made;                      // constraints the label made
    } cases[] = {
        {"placed by its geometry", true, Given::None, Given::None, true, true, m.line + 2, 0, 0, 0},
        {"width and height its own", false, Given::Own, Given::Own, true, true, m.line + 2, m.width, given, 0},
        {"both edges, its own height", false, Given::None, Given::Own, true, true, unchanged, 0, given, 0},
        {"both edges, no height", false, Given::None, Given::None, true, true, 2 * m.laidOut - 2, 0, 2 * m.laidOut - 4, 1},
        {"both edges, another's height", false, Given::None, Given::Other, true, true, 2 * m.laidOut - 2, 0,
         2 * m.laidOut - 4, 0},
        {"left edge only, another's width", false, Given::Other, Given::None, true, false, m.line + 2, m.oneLine, 0,
         0},
        {"right edge only", false, Given::None, Given::Other, false, true, m.line + 2, m.oneLine, given, 1},
        {"no edge, another's height", false, Given::None, Given::Other, false, false, m.line + 2, m.oneLine, given,
         1},
        {"no edge, another's width and height", false, Given::Other, Given::Other, false, false, m.line + 2,
         m.oneLine, given, 0},
        {"no edge, its own height", false, Given::None, Given::Own, false, false, unchanged, 0, given, 0},
        {"no edge, no height: wraps 20 inside", false, Given::None, Given::None, false, false, 4 * m.laidOut + 2, 0,
         4 * m.laidOut, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RVLabel label;
        label.setString(text);
        label.resize(int(m.width), 40);
        label.setTranslatesAutoresizingMaskIntoConstraints(c.autoresizing);
        QList<RVLayoutConstraintRef> own;
        auto make = [&](Given g, RVLayoutConstraint::Attribute attribute, double constant) {
            if (g == Given::None)
                return;
            RVLayoutConstraintRef made = label.addConstraint(attribute, constant);
            if (g == Given::Own)
                own.append(made);
        };
        make(c.width, RVLayoutConstraint::Width, m.width);
        make(c.height, RVLayoutConstraint::Height, given);
        if (c.left)
            label.addConstraint(RVLayoutConstraint::Left, 0);
        if (c.right)
            label.addConstraint(RVLayoutConstraint::Right, 0);
        label.setCustomConstraint(own);
        ASSERT_EQ(label.width(), int(m.width));

        label.updateConstraints();
        EXPECT_NEAR(label.textHeight(), c.textHeight == unchanged ? 0 : c.textHeight, 0.05);
        EXPECT_EQ(label.customConstraint().size(), own.size() + c.made);
        RVLayoutConstraintRef width, height;
        for (const RVLayoutConstraintRef& k : label.constraints())
            (k->firstAttribute == RVLayoutConstraint::Width ? width : height) = k;
        EXPECT_EQ(width != nullptr, c.widthAfter != 0);
        EXPECT_EQ(height != nullptr, c.heightAfter != 0);
        if (width) {
            EXPECT_NEAR(width->constant, c.widthAfter, 0.05);
            EXPECT_EQ(label.width(), int(std::ceil(width->constant))) << "the widget follows its width";
        }
        if (height) {
            EXPECT_NEAR(height->constant, c.heightAfter, 0.05);
            EXPECT_EQ(label.height(), int(std::ceil(height->constant))) << "the widget follows its height";
        }
        for (const RVLayoutConstraintRef& k : label.customConstraint())
            EXPECT_TRUE(label.constraints().contains(k));
    }
}

// Which sizes follow the text on later passes and which are settled by the first.
TEST(RVLabel, LaterPassesAndTheirText)
{
    const Measures m("xxxx xxxx xxxx xxxx");
    const QFontMetricsF metrics(m.font);

    // Between two edges: the height is made once and kept, whatever the text becomes.
    RVLabel held;
    held.setTranslatesAutoresizingMaskIntoConstraints(false);
    held.addConstraint(RVLayoutConstraint::Left, 12);
    held.addConstraint(RVLayoutConstraint::Right, 12);
    held.resize(int(m.width), 10);
    held.setString("xxxx");
    held.updateConstraints();
    ASSERT_EQ(held.customConstraint().size(), 1);
    EXPECT_NEAR(held.customConstraint()[0]->constant, m.laidOut - 4, 0.05);
    held.setString("xxxx xxxx xxxx xxxx xxxx xxxx");
    held.updateConstraints();
    EXPECT_EQ(held.customConstraint().size(), 1);
    EXPECT_NEAR(held.customConstraint()[0]->constant, m.laidOut - 4, 0.05);
    EXPECT_NEAR(held.textHeight(), m.laidOut - 2, 0.05);

    // Another's height between two edges follows the text at every width.
    RVLabel legend;
    legend.setTranslatesAutoresizingMaskIntoConstraints(false);
    legend.addConstraint(RVLayoutConstraint::Left, 0);
    legend.addConstraint(RVLayoutConstraint::Right, 0);
    const RVLayoutConstraintRef height = legend.addConstraint(RVLayoutConstraint::Height, 1);
    legend.setString("xxxx xxxx\nxxxx");
    legend.resize(1000, 1);
    legend.updateConstraints();
    EXPECT_NEAR(height->constant, 2 * m.laidOut - 4, 0.05) << "a line break starts a line";
    legend.resize(int(m.width), legend.height());
    legend.updateConstraints();
    EXPECT_NEAR(height->constant, 2 * m.laidOut - 4, 0.05);
    legend.resize(int(metrics.horizontalAdvance("xxxx")) + 2, legend.height());
    legend.updateConstraints();
    EXPECT_NEAR(height->constant, 3 * m.laidOut - 4, 0.05);
    EXPECT_TRUE(legend.customConstraint().isEmpty());

    // One edge: the same width constraint takes each new text's first line.
    RVLabel free;
    free.setTranslatesAutoresizingMaskIntoConstraints(false);
    free.addConstraint(RVLayoutConstraint::Left, 20);
    free.setString("修订记录");
    free.updateConstraints();
    ASSERT_EQ(free.constraints().size(), 1);
    const RVLayoutConstraintRef width = free.constraints()[0];
    EXPECT_NEAR(width->constant, metrics.horizontalAdvance("修订记录"), 0.05);
    free.setString("xx\nxxxx xxxx xxxx");
    free.updateConstraints();
    EXPECT_EQ(free.constraints(), QList<RVLayoutConstraintRef>{width});
    EXPECT_NEAR(width->constant, metrics.horizontalAdvance("xx"), 0.05) << "one line's width, not the text's";
}

// No text sizes as nothing; an empty text between two edges never gets a negative height.
TEST(RVLabel, SizingWithoutText)
{
    const double line = Measures("").line;
    const struct {
        const char* name;
        QString text;
        bool left, right;
        RVLayoutConstraint::Attribute made;
        double constant;
    } cases[] = {
        {"no text, both edges: one line", QString(), true, true, RVLayoutConstraint::Height, line},
        {"empty text, both edges", QString(""), true, true, RVLayoutConstraint::Height, 0},
        {"no text, one edge", QString(), true, false, RVLayoutConstraint::Width, 0},
        {"no text, no edge", QString(), false, false, RVLayoutConstraint::Height, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RVLabel label;
        label.setString(c.text);
        label.resize(200, 30);
        label.setTranslatesAutoresizingMaskIntoConstraints(false);
        if (c.left)
            label.addConstraint(RVLayoutConstraint::Left, 0);
        if (c.right)
            label.addConstraint(RVLayoutConstraint::Right, 0);
        label.updateConstraints();
        ASSERT_EQ(label.customConstraint().size(), 1);
        EXPECT_EQ(label.customConstraint()[0]->firstAttribute, c.made);
        EXPECT_NEAR(label.customConstraint()[0]->constant, c.constant, 0.05);
    }
}

// The pass runs once the label is shown, and again on the next turn after a request.
TEST(RVLabel, PassesRunWhenShownAndWhenAskedFor)
{
    QWidget parent;
    parent.resize(300, 200);
    auto* label = new RVLabel(&parent);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    const RVLayoutConstraintRef height = label->addConstraint(RVLayoutConstraint::Height, 1);
    label->addConstraint(RVLayoutConstraint::Left, 0);
    label->addConstraint(RVLayoutConstraint::Right, 0);
    label->setGeometry(0, 0, 300, 1);
    label->setString("xxxx");
    EXPECT_TRUE(label->needsUpdateConstraints());
    QApplication::processEvents();
    EXPECT_EQ(height->constant, 1) << "not while hidden";
    parent.show();
    EXPECT_FALSE(label->needsUpdateConstraints());
    const double one = height->constant;
    EXPECT_GT(one, 1);

    label->setString("xxxx\nxxxx");
    QApplication::processEvents();
    EXPECT_EQ(height->constant, one) << "a new text alone asks for no pass";
    label->invalidateIntrinsicContentSize();
    EXPECT_TRUE(label->needsUpdateConstraints());
    QApplication::processEvents();
    EXPECT_FALSE(label->needsUpdateConstraints());
    EXPECT_GT(height->constant, one);
    EXPECT_EQ(label->height(), int(std::ceil(height->constant)));
}

TEST(NSLabel, CentredTextAndClicksThroughWhenDisabled)
{
    QWidget below;
    below.resize(200, 80);
    auto* label = new NSLabel(&below);
    label->setGeometry(0, 0, 200, 80);
    QFont font;
    font.setPixelSize(15);
    label->setText("方案内容", font, 2);
    EXPECT_EQ(label->textAlignment(), 2);
    EXPECT_EQ(label->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(label->font().pixelSize(), 15);
    label->setText("x", font, 9); // unknown codes draw left
    EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);

    EXPECT_EQ(below.childAt(100, 40), label);
    label->setEnabled(false);
    EXPECT_EQ(below.childAt(100, 40), nullptr); // the click reaches the view below
    label->setEnabled(true);
    EXPECT_EQ(below.childAt(100, 40), label);
}

// Names from the service a million characters long, with no break opportunity (Qt would
// lay such a line out in minutes): each label and the case's tab show them within the
// bound, cut with "…".
TEST(NSLabel, NamesOfAMillionLettersAreShownCut)
{
    const QString name(1'000'000, QLatin1Char('C'));
    QWidget window;
    window.resize(900, 200);
    auto* plain = new NSLabel(&window);
    plain->setGeometry(0, 0, 300, 40);
    auto* wrapping = new RVLabel(&window);
    wrapping->setGeometry(0, 40, 300, 100);
    wrapping->setNumberOfLines(0);
    auto* bar = new RVToolBar(&window);
    bar->setGeometry(0, 140, 900, RVToolBar::kHeight);
    RVCaseInfo info;
    info.patientName = name;
    const struct {
        const char* name;
        std::function<QString()> show; // answers the text shown
    } rows[] = {
        {"a plan's title",
         [&] {
             plain->setText(name, QFont(), 0);
             return plain->text();
         }},
        {"a wrapping label",
         [&] {
             wrapping->setString(name);
             return wrapping->string();
         }},
        {"the case's tab",
         [&] {
             bar->clickItem(2);
             bar->setCaseTitle(&info);
             return bar->button(2)->currentTitle();
         }},
    };
    window.show();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const qtwait::HangBound bound(std::string("showing ") + row.name + " of 1,000,000 letters");
        const QString shown = row.show();
        (void)window.grab();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("CCC")) && shown.endsWith(QChar(0x2026))) << shown.size();
    }
}

} // namespace
