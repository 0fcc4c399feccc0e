// SPDX-License-Identifier: GPL-3.0-or-later
// The revision panel's layout: its buttons, texts and extracted-teeth buttons, and the
// movement table drawn under them.
#include "app/panes/DoctorRevisionView.h"

#include "app/panes/RVStepMoveDataView.h"
#include "app/panes/StepPaneServices.h"
#include "app/platform/Folders.h"
#include "app/platform/PlainText.h"
#include "app/platform/SystemColours.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "app/shell/widgets/RVButton.h"
#include "core/model/QvTooth.h"
#include "core/scheme/QvTreatStep.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextEdit>

#include <algorithm>

namespace {

// Builds the revision panel's child widgets once, keeps them fitted to its width, and paints the
// movement table directly on the panel between the fixed rows. setupSubviews creates the widgets
// at the coordinates of a 400-wide panel, and layoutPanel then moves or stretches them
// horizontally while their y stays. The extracted-teeth buttons are the changing part: they are
// thrown away and rebuilt from m_revision. updateMoveData stores the table and its height and asks
// for a repaint, and paintEvent reads both. This constant is the table's top edge.
constexpr double kTableTop = 200.0;

QLabel* MakeLabel(const QString& text, const QRect& frame, QWidget* parent)
{
    QLabel* label = platform::PlainLabel(text, parent);
    label->setGeometry(frame);
    QFont font = label->font();
    font.setPixelSize(20);
    label->setFont(font);
    return label;
}

QWidget* MakeLine(const QRect& frame, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setGeometry(frame);
    // A plain QWidget does not paint its palette's Window colour without this, and the line would
    // be invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(182, 182, 182));
    line->setPalette(palette);
    return line;
}

// The text box wraps at its own width, which follows the panel's.
QTextEdit* MakeTextView(const QRect& frame, QWidget* parent, const QString& name, QWidget** box)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setGeometry(frame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* text = new QTextEdit;
    text->setObjectName(name);
    text->setMinimumHeight(100);
    text->setLineWrapMode(QTextEdit::WidgetWidth);
    // The scroll area takes ownership of the text box. The caller gets both: the text box to read,
    // and the scroll area through box, because that is what has to be placed and resized.
    scroll->setWidget(text);
    *box = scroll;
    return text;
}

RVButton* MakeTextButton(const QString& title, const QRect& frame, QWidget* parent)
{
    auto* button = new RVButton(parent);
    button->setTitle(title);
    button->setBackgroundColor(QColor(210, 210, 210), RVButton::Normal);
    button->setGeometry(frame);
    button->setBorder(platform::kSystemGrey, 0.5);
    return button;
}

} // namespace

void DoctorRevisionView::setIsDemoCase(bool demo)
{
    CreateNewSchemeView::setIsDemoCase(demo);
    // The button does not exist before setupSubviews, which reads the flag itself, so the two
    // calls may come in either order.
    if (m_submitBtn)
        m_submitBtn->setEnabled(!demo);
}

void DoctorRevisionView::setupSubviews()
{
    // A second call would create a second set of widgets over the first.
    if (m_built)
        return;
    m_built = true;
    auto imageButton = [this](const QString& image, const QString& tip, const QRect& frame) {
        auto* button = new NSButtonEx(this);
        button->setImage(platform::PathForResource(image, QStringLiteral("png")));
        button->setToolTip(tip);
        button->setGeometry(frame);
        return button;
    };
    // Drawn for a panel 400 wide; layoutPanel moves them with the panel's width.
    m_undoButton = imageButton(QStringLiteral("target_pane_reset"), QStringLiteral("撤销"), QRect(345, 10, 45, 45));
    m_undoButton->setObjectName(QStringLiteral("revisionUndo"));
    m_undoButton->setTarget([this](NSButtonEx*) { undoAction(); });
    m_extractToothButton =
        imageButton(QStringLiteral("target_pane_extract"), QStringLiteral("拔牙"), QRect(290, 10, 45, 45));
    m_extractToothButton->setObjectName(QStringLiteral("revisionExtract"));
    m_extractToothButton->setTarget([this](NSButtonEx*) { OnBtnClickExtract(); });
    // m_rows collects what stretches with the panel: lines, captions and the two text boxes. The
    // four action buttons stay out of it because they keep their size and follow the right edge.
    m_rows.emplace_back(MakeLine(QRect(10, 65, 380, 1), this));
    m_rows.emplace_back(MakeLabel(QStringLiteral("拔牙"), QRect(10, 76, 380, 22), this));
    m_rows.emplace_back(MakeLine(QRect(10, 156, 380, 1), this));
    m_rows.emplace_back(MakeLabel(QStringLiteral("移动量"), QRect(10, 167, 380, 22), this));
    m_rows.emplace_back(MakeLine(QRect(10, 370, 380, 1), this));
    m_rows.emplace_back(MakeLabel(QStringLiteral("新的方案"), QRect(10, 391, 380, 22), this));
    QWidget* box = nullptr;
    m_schemeTextView = MakeTextView(QRect(10, 433, 380, 100), this, QStringLiteral("schemeText"), &box);
    // The scroll area goes in, not the text box, whose geometry the scroll area controls.
    m_rows.emplace_back(box);
    m_rows.emplace_back(MakeLine(QRect(10, 553, 380, 1), this));
    m_rows.emplace_back(MakeLabel(QStringLiteral("给后台技师留言"), QRect(10, 574, 380, 22), this));
    m_suggestTextView = MakeTextView(QRect(10, 616, 380, 100), this, QStringLiteral("suggestText"), &box);
    m_rows.emplace_back(box);
    m_submitBtn = MakeTextButton(QStringLiteral("提交"), QRect(310, 746, 80, 30), this);
    m_submitBtn->setObjectName(QStringLiteral("revisionSubmit"));
    connect(m_submitBtn, &QAbstractButton::clicked, this, [this] { submitAction(); });
    m_submitBtn->setEnabled(!isDemoCase());
    m_cancelBtn = MakeTextButton(QStringLiteral("放弃"), QRect(220, 746, 80, 30), this);
    m_cancelBtn->setObjectName(QStringLiteral("revisionCancel"));
    connect(m_cancelBtn, &QAbstractButton::clicked, this, [this] { cancelAction(); });
    // The bottom buttons end at 746 + 30 = 776, which leaves a margin of 30.
    setMinimumHeight(806);
    // Must come after the four buttons are made: a resize can reach layoutPanel through
    // resizeEvent, and that uses them without a null check because m_built is already true.
    resize(width(), 806);
    layoutPanel();
    rebuildFDIButtons();
    // Qt leaves children added to an already visible parent hidden until they are shown.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->show();
    listenToMouse();
}

void DoctorRevisionView::layoutPanel()
{
    // Resize events can arrive before setupSubviews, when there is nothing to place.
    if (!m_built)
        return;
    // The rows span the panel within 10 of each edge; the buttons keep to its right edge.
    const int w = width();
    // For a panel 500 wide the rows become 480 wide, undo goes to x = 445, extract to 390, submit
    // to 410 and cancel to 320. The max keeps the width from going negative on a panel narrower
    // than 20.
    for (const QPointer<QWidget>& row : m_rows)
        if (row)
            row->setGeometry(10, row->y(), std::max(0, w - 20), row->height());
    m_undoButton->move(w - 55, m_undoButton->y());
    m_extractToothButton->move(w - 110, m_extractToothButton->y());
    m_submitBtn->move(w - 90, m_submitBtn->y());
    m_cancelBtn->move(w - 180, m_cancelBtn->y());
}

void DoctorRevisionView::resizeEvent(QResizeEvent* event)
{
    CreateNewSchemeView::resizeEvent(event);
    layoutPanel();
}

void DoctorRevisionView::rebuildFDIButtons()
{
    // A button already destroyed elsewhere leaves a null QPointer, and deleting null does nothing.
    for (const QPointer<RVButton>& button : m_fdiButtons)
        delete button.data();
    m_fdiButtons.clear();
    if (!m_built)
        return;
    for (int fdi : m_revision.ExtractedButtons())
        addFDIButton(fdi);
    layoutExtractToothBtn();
}

// Gives the button no geometry; layoutExtractToothBtn has to run after the last one is added. The
// number is captured by value, so the click handler does not depend on the button's position in
// the list.
void DoctorRevisionView::addFDIButton(int fdi)
{
    auto* button = new RVButton(this);
    button->setTitle(QString::number(fdi));
    button->setObjectName(QStringLiteral("extracted%1").arg(fdi));
    button->setBackgroundColor(QColor(230, 230, 230), RVButton::Normal);
    connect(button, &QAbstractButton::clicked, this, [this, fdi] { OnBtnClickFDI(fdi); });
    button->show();
    m_fdiButtons.emplace_back(button);
}

void DoctorRevisionView::layoutExtractToothBtn()
{
    int i = 0;
    // i advances just for living buttons, so a destroyed one leaves no gap. They sit 32 apart, the
    // third at x = 10 + 64 = 74.
    for (const QPointer<RVButton>& button : m_fdiButtons)
        if (button)
            button->setGeometry(10 + 32 * i++, 115, 30, 30);
}

// ---- Movement table

void DoctorRevisionView::updateMoveData(const QvTreatStep* step, const QvScheme* scheme)
{
    m_dataArray = scheme && step ? QvRevisionMovementTableOf(*scheme, step)
                                 : QvRevisionMovementTable(QvVector(0, 0, 0), QvVector(0, 0, 0), 0);
    // The third column's entry count sets the height at 25 per entry. Six entries give 150, so the
    // table ends at 350, above the line at 370.
    m_tableHeight = 25.0 * static_cast<double>(m_dataArray[2].size());
    update();
}

void DoctorRevisionView::updateStepMoveData(QvToothBase* tooth)
{
    RVStepMoveDataViewManager& manager = StepPanes().moveDataTable();
    if (!manager.isShowing() || !m_revision.Selected())
        return;
    // A null tooth stands for the selected one, which the check above guarantees to exist.
    if (!tooth)
        tooth = m_revision.Selected()->m_pTooth;
    // The type test comes first because other kinds of QvToothBase are passed over without asking
    // for a position.
    if (tooth && tooth->IsKindOf(kQvTypeTooth))
        manager.updateToothGridDataWithFdi(tooth->GetPositionFdi());
}

void DoctorRevisionView::paintEvent(QPaintEvent* event)
{
    CreateNewSchemeView::paintEvent(event);
    // Before the first table arrives, or when its third column is empty, nothing is drawn beyond
    // the base class's painting.
    if (m_tableHeight <= 0.0)
        return;
    QPainter painter(this);
    const double h = m_tableHeight;
    painter.fillRect(QRectF(0, kTableTop, width(), h), QColor(248, 248, 248));
    const double w = width() - 20.0;
    const int columns = static_cast<int>(m_dataArray.size());
    const double cw = w / columns;
    QPen pen(Qt::black);
    pen.setWidthF(0.3);
    painter.setPen(pen);
    // The middle line crosses the full width and splits the first column into two halves.
    for (const double y : {kTableTop, kTableTop + h / 2, kTableTop + h})
        painter.drawLine(QPointF(10, y), QPointF(10 + w, y));
    for (int i = 0; i <= columns; ++i)
        painter.drawLine(QPointF(10 + i * cw, kTableTop), QPointF(10 + i * cw, kTableTop + h));
    // The finer sixths start at the second column, leaving the first with its two tall cells; i =
    // 3 falls on the middle line again.
    for (int i = 1; i <= 5; ++i)
        painter.drawLine(QPointF(10 + cw, kTableTop + i * h / 6), QPointF(10 + w, kTableTop + i * h / 6));
    QFont font = painter.font();
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < columns; ++i) {
        const auto& entries = m_dataArray[static_cast<std::size_t>(i)];
        if (entries.empty())
            continue;
        // Row height comes from the column's own entry count, so at a height of 150 a column of
        // two gets cells of 75 and a column of six gets cells of 25. Empty columns are skipped
        // above, which also avoids dividing by zero.
        const double rh = h / static_cast<double>(entries.size());
        for (std::size_t j = 0; j < entries.size(); ++j)
            painter.drawText(QRectF(10 + i * cw, kTableTop + static_cast<double>(j) * rh, cw, rh), Qt::AlignCenter,
                             QString::fromStdString(entries[j]));
    }
}
