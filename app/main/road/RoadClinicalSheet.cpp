// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main/road/RoadClinicalSheet.h"

#include "app/design/RVDesignViewController.h"
#include "app/panes/ClinicalInfoFDIView.h"
#include "app/panes/ClinicalInfoPane.h"
#include "app/panes/ClinicalOtherInfoView.h"
#include "app/shell/panes/QvMenuBar.h"

#include <QLabel>
#include <QPixmap>
#include <QTest>

#include <cmath>
#include <memory>

namespace road {
namespace {

// Builds the road's stage for the clinical information sheet: act clicks the pane's icon, reached
// waits for the sheet and hands back a picture of it, and verify compares the chart layouts and
// remarks with the demo's fixed values. The chart checks go by geometry, matching a text's centre
// against a tooth's frame, so a mark in the wrong place fails like a missing one. The request
// count stored by act is the baseline for verify's last check, so act has to run first.
ClinicalInfoPane* ShownSheet()
{
    RVDesignViewController* design = DesignWindow();
    auto* pane = design ? qobject_cast<ClinicalInfoPane*>(design->getActivePane()) : nullptr;
    // A pane that is visible but at most 100 pixels wide does not count as shown, so reached still
    // returns null for it.
    return pane && pane->isVisible() && pane->width() > 100 ? pane : nullptr;
}

// The mark texts of a chart whose centre lies on x (within half a pixel).
int TextsAt(const ClinicalChartLayout& layout, const QString& text, double x)
{
    int count = 0;
    for (const ClinicalChartText& t : layout.texts)
        if (t.text == text && std::abs(t.rect.center().x() - x) < 0.5)
            ++count;
    return count;
}

// Returns an empty string on success, otherwise a fault naming the first tooth without the text.
// The text must clear the frame entirely: y grows downwards, so "over" means its bottom is less
// than the frame's top. One match is enough; duplicates pass, unlike the exact counts made with
// TextsAt.
QString CheckAttachments(const ClinicalChartLayout& l, const QString& text, std::initializer_list<int> teeth, bool above)
{
    for (int fdi : teeth) {
        const QRectF r = l.frames.at(fdi);
        bool found = false;
        for (const ClinicalChartText& t : l.texts)
            if (t.text == text && std::abs(t.rect.center().x() - r.center().x()) < 0.5 &&
                (above ? t.rect.bottom() < r.top() : t.rect.top() > r.bottom()))
                found = true;
        if (!found)
            return QStringLiteral("no \"%1\" %2 %3").arg(text, above ? QStringLiteral("over") : QStringLiteral("under")).arg(fdi);
    }
    return {};
}

// Lives at namespace scope because the closures run after the function that made them has
// returned; -1 until act has run.
std::shared_ptr<int> g_requestsBefore = std::make_shared<int>(-1);

} // namespace

Stage ClinicalSheetShown(RoadContext& context)
{
    Stage stage;
    stage.name = QStringLiteral("06d-clinical-sheet");
    stage.act = [&context] {
        *g_requestsBefore = RequestCount(context);
        RVDesignViewController* design = DesignWindow();
        QvMenuBar* bar = design ? design->paneMenuBar() : nullptr;
        QvPane* pane = design ? design->rightHost().GetPaneByID(7) : nullptr;
        if (bar && pane)
            ClickMenuBarIcon(*bar, pane->m_segCtrlIndex);
    };
    stage.reached = []() -> QWidget* {
        ClinicalInfoPane* sheet = ShownSheet();
        if (!sheet)
            return nullptr;
        // The picture is the whole sheet as the doctor scrolls through it: the content
        // view drawn at its full height, shown by a label that stays off the screen
        // (the road photographs a hidden widget by drawing it).
        auto* whole = sheet->findChild<QLabel*>(QStringLiteral("road-whole-sheet"));
        // Found by object name, so a repeated call refreshes the same label instead of adding
        // another; the sheet owns it.
        if (!whole) {
            whole = new QLabel(sheet);
            whole->setObjectName(QStringLiteral("road-whole-sheet"));
            whole->hide();
        }
        const QPixmap picture = sheet->conView()->grab();
        whole->setPixmap(picture);
        whole->resize(picture.size());
        return whole;
    };
    stage.verify = [&context]() -> QString {
        ClinicalInfoPane* sheet = ShownSheet();
        if (!sheet)
            return QStringLiteral("the sheet is not shown");
        const ClinicalChartLayout attach = sheet->attachInfoView()->layoutNow();
        for (const QString& fault : {CheckAttachments(attach, QStringLiteral("1(+)/26(-)"), {13, 23}, true),
                                     CheckAttachments(attach, QStringLiteral("1(+)/24(-)"), {36, 46}, false),
                                     CheckAttachments(sheet->freeAttachInfoView()->layoutNow(),
                                                      QStringLiteral("2(+)/14(-)"), {14, 24}, true)})
            if (!fault.isEmpty())
                return fault;
        const ClinicalChartLayout ipr = sheet->iprInfoView()->layoutNow();
        // Tooth 11's right edge is the contact with 21, while 12's left edge is the contact with
        // 13. Requiring exactly one also rejects a mark drawn twice.
        if (TextsAt(ipr, QStringLiteral("0.3mm\n(13)"), ipr.frames.at(11).right()) != 1)
            return QStringLiteral("no 0.3 mm reduction at 11|21");
        if (TextsAt(ipr, QStringLiteral("0.2mm\n(13)"), ipr.frames.at(12).left()) != 1)
            return QStringLiteral("no 0.2 mm reduction at 12|13");
        for (int absent : {18, 28, 38, 48, 25}) {
            bool marked = false;
            for (const ClinicalChartPicture& p : attach.pictures)
                marked = marked || (p.fdi == absent && p.strip == 1);
            if (!marked)
                return QStringLiteral("%1 is not marked absent").arg(absent);
        }
        const ClinicalRemarks& r = sheet->otherInfoView()->datas();
        // An unset overcorrectSteps becomes an empty string here and fails the comparison. Tooth
        // 25 must agree with the absent marks checked above.
        if (sheet->otherInfoView()->isHidden() || r.overcorrectSteps.value_or(QString()) != QStringLiteral("27-29") ||
            r.extractedTeeth != QStringLiteral("25") || r.reconcile.size() != 1 || r.traction.size() != 1 ||
            r.remark.isEmpty())
            return QStringLiteral("the remarks table does not show the demo's remarks");
        return RequestsSentSince(context, *g_requestsBefore, QStringLiteral("the sheet"));
    };
    stage.check.minColours = 32;
    return stage;
}

} // namespace road
