// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/OutsideToolTips.h"

#include "testing/QtWait.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A tooltip from outside is cut to its bound: no more lines than it holds, each line
// within its width, "…" where something was cut, a character never split in two; a text
// within the bound is shown whole, U+009C (where Qt's measures stop) included.
TEST(OutsideToolTips, ATextIsCutToTheBound)
{
    const QFont font = QToolTip::font();
    const QFontMetrics metrics(font);
    const QString emoji = QString::fromUtf8("😀");
    const struct Row {
        const char* name;
        QString text;
        bool whole;
    } rows[] = {
        {"a short text with tags", QStringLiteral("<b>张三</b> & 李四\n第二行"), true},
        {"a separator of length variants", QStringLiteral("病例\u009c张三 <i>复诊</i>"), true},
        {"one line without a break", QString(1000000, u'C'), false},
        {"a separator in a long line", QStringLiteral("a\u009c") + QString(3000, u'W'), false},
        {"many lines", QStringLiteral("第一行") + QString(5000, u'\n') + QStringLiteral("末行"), false},
        {"pictures past the characters", emoji.repeated(3000), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString cut = platform::BoundedToolTipText(row.text, font);
        if (row.whole) {
            EXPECT_EQ(cut.toStdString(), row.text.toStdString());
            continue;
        }
        EXPECT_TRUE(cut.endsWith(QStringLiteral("…")));
        const QStringList lines = cut.split(u'\n');
        EXPECT_LE(lines.size(), platform::kToolTipLines);
        for (QString line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line.replace(QChar(0x9c), QChar::ReplacementCharacter)),
                      platform::kToolTipLineWidth);
        for (qsizetype i = 0; i < cut.size(); ++i)
            EXPECT_EQ(cut[i].isHighSurrogate(), i + 1 < cut.size() && cut[i + 1].isLowSurrogate()) << i;
        EXPECT_TRUE(row.text.startsWith(lines[0].chopped(lines.size() == 1 ? 1 : 0)));
    }
}

// The widget's tooltip, set by someone else, shows its characters when the mouse rests,
// spaces and all.
TEST(OutsideToolTips, TheWidgetsToolTipShowsAsPlainText)
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    platform::ShowToolTipsAsPlainText(window);
    const QString text = QStringLiteral("<b>张三</b>  <img src=\"no-such-picture.png\">\n\t第二行 ");
    window.setToolTip(text);
    QHelpEvent rest(QEvent::ToolTip, QPoint(10, 10), window.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&window, &rest);
    ASSERT_TRUE(qtwait::WaitFor([] { return QToolTip::isVisible(); }));
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText().toStdString(), text.toStdString());
    QToolTip::hideText();
}

} // namespace
