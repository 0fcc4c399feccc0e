// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/widgets/RVTreatmentPlanListCell.h"

#include "app/foundation/ColorFontExtensions.h"
#include "app/foundation/DateExtensions.h"
#include "app/foundation/StringExtensions.h"
#include "app/platform/PlainText.h"
#include "app/shell/widgets/RVLabel.h"

#include <QBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace {

// Shows one treatment plan as a card: a title band, a header row with the creation time, and the
// plan's text at full height. The constructor builds the widgets once; setModel then fills them
// and can be called again for another plan. The text's height is measured in a separate document
// and fixed on the text view, and an event filter measures again when the view's width changes.
// The functions in the widgets namespace stand apart from the card and draw numbers as text.
QFont SystemFont(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

QString RgbStyle(quint32 rgb)
{
    return foundation::qvui_colorWithRGBValue(rgb).name();
}

// An empty widget that takes the spare width, pushing what follows it in the row to the right.
QWidget* Spacer(QWidget* parent)
{
    auto* spacer = new QWidget(parent);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return spacer;
}

constexpr double kContentWidth = 350;
constexpr double kMinContentHeight = 60;

} // namespace

RVTreatmentPlanListCell::RVTreatmentPlanListCell(QWidget* parent)
    : QWidget(parent), m_titleLabel(new NSLabel), m_timeLabel(new NSLabel), m_contentLabel(new QTextEdit)
{
    QPalette palette = m_timeLabel->palette();
    palette.setColor(QPalette::WindowText, foundation::qvui_colorWithRGBValue(0x9C9C9C));
    m_timeLabel->setPalette(palette);
    m_contentLabel->setReadOnly(true);
    m_contentLabel->setFont(SystemFont(15));
    m_contentLabel->setFrameShape(QFrame::NoFrame);
    m_contentLabel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_contentLabel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // contentHeightFor measures with the same zero margin; if the two differed, the fixed height
    // would not fit the text.
    m_contentLabel->document()->setDocumentMargin(0);
    m_contentLabel->installEventFilter(this);
    setupSubviews();
}

void RVTreatmentPlanListCell::setupSubviews()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* container = new QFrame(this);
    // The style sheet selects by this name, so the border applies to the card and not to the
    // frames inside it.
    container->setObjectName(QStringLiteral("planCard"));
    container->setStyleSheet(QStringLiteral("QFrame#planCard { background: white; border: 1px solid %1; }")
                                 .arg(RgbStyle(0xDDDDDD)));
    outer->addWidget(container);

    auto* stack = new QVBoxLayout(container);
    stack->setContentsMargins(1, 1, 1, 1); // inside the border
    stack->setSpacing(0);

    auto* titleRow = new QWidget(container);
    titleRow->setAutoFillBackground(true);
    QPalette band = titleRow->palette();
    band.setColor(QPalette::Window, foundation::qvui_colorWithRGBValue(0xF2F2F2));
    titleRow->setPalette(band);
    m_titleLabel->setPalette(band);
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(15, 0, 0, 0);
    m_titleLabel->setFixedHeight(40);
    // A long plan name is cut at the card's edge instead of widening the card past the list.
    m_titleLabel->setMinimumWidth(1);
    titleLayout->addWidget(m_titleLabel);
    titleLayout->addWidget(Spacer(titleRow));
    stack->addWidget(titleRow);

    auto* headerRow = new QWidget(container);
    auto* headerLayout = new QHBoxLayout(headerRow);
    headerLayout->setContentsMargins(15, 0, 15, 0);
    headerRow->setFixedHeight(40);
    auto* header = new NSLabel(headerRow);
    header->setText(QStringLiteral("方案内容"), SystemFont(15), 0);
    headerLayout->addWidget(header);
    headerLayout->addWidget(Spacer(headerRow));
    headerLayout->addWidget(m_timeLabel);
    for (NSLabel* label : {header, m_timeLabel}) {
        // Starts from the label's own palette and replaces only the background, so the grey text
        // the constructor gave m_timeLabel survives.
        QPalette white = label->palette();
        white.setColor(QPalette::Window, Qt::white);
        label->setPalette(white);
    }
    stack->addWidget(headerRow);

    auto* separator = new QWidget(container);
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    QPalette line = separator->palette();
    line.setColor(QPalette::Window, foundation::qvui_colorWithRGBValue(0xF8F8F8));
    separator->setPalette(line);
    stack->addWidget(separator);

    auto* contentRow = new QHBoxLayout;
    contentRow->setContentsMargins(15, 0, 15, 0);
    // A starting height only; setModel replaces it with the measured one.
    m_contentLabel->setFixedHeight(static_cast<int>(kMinContentHeight));
    contentRow->addWidget(m_contentLabel);
    stack->addLayout(contentRow);
    stack->addSpacing(5);
}

QString RVTreatmentPlanListCell::titleOf(const RVPlanModel& model)
{
    // A type other than "2" or "3", including an empty one, counts as a doctor's plan.
    QString title = model.planType == QLatin1String("2")   ? QStringLiteral("后台建议")
                    : model.planType == QLatin1String("3") ? QStringLiteral("后台专家方案")
                                                           : QStringLiteral("医生方案");
    // The service names a plan by its number; a name that already opens with its kind
    // is shown once, not as "医生方案医生方案".
    if (!model.planName.isNull())
        title = model.planName.startsWith(title) ? model.planName : title + model.planName;
    // The prefix is added last, so that the startsWith test above compares the name with the bare
    // kind. Type "2" with the name "1" gives "后台建议1", and the name "后台建议1" gives the same.
    return (model.isBelvistaCase ? QStringLiteral("【Belvista】") : QString()) + title;
}

QString RVTreatmentPlanListCell::timeTextOf(const QString& createTime)
{
    if (createTime.isEmpty())
        return QStringLiteral("");
    // The text is a count of milliseconds since the epoch: "1700000000999" becomes 1700000000
    // seconds. Text that is not a number converts to 0 and shows the epoch itself.
    const qint64 seconds = createTime.toLongLong() / 1000; // truncates towards zero
    return foundation::qvui_stringWithFormatter(QDateTime::fromSecsSinceEpoch(seconds),
                                                QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

double RVTreatmentPlanListCell::contentHeightFor(const QString& content, const QFont& font, double width)
{
    // Lays the text out in a throwaway document with the font, margin and ShownText conversion the
    // text view uses, so lines break alike in both. Short or empty text still gets a height of 60.
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    document.setPlainText(platform::ShownText(content));
    document.setTextWidth(width);
    return std::max(document.size().height(), kMinContentHeight);
}

void RVTreatmentPlanListCell::setModel(const RVPlanModel& model)
{
    // Stored before fitContentHeight, which reads the content from m_model, now and on later width
    // changes.
    m_model = model;
    m_titleLabel->setText(titleOf(model), SystemFont(15), 0);
    m_timeLabel->setText(timeTextOf(model.createTime), SystemFont(13), 1);
    m_contentLabel->setPlainText(platform::ShownText(model.content));
    fitContentHeight();
}

// The text view neither scrolls nor grows by itself: a list narrower than 350 (beside the
// pane's scroll bar) wraps the text into more lines, which the card must still show.
void RVTreatmentPlanListCell::fitContentHeight()
{
    double height = contentHeightFor(m_model.content, m_contentLabel->font());
    // Only a view narrower than 350 is measured again at its real width, and the taller result
    // wins: 100 at the default width and 120 at 300 give 120. A width of 0 is no usable measure
    // and is skipped.
    if (m_contentLabel->width() > 0 && m_contentLabel->width() < kContentWidth)
        height = std::max(height, contentHeightFor(m_model.content, m_contentLabel->font(), m_contentLabel->width()));
    // Rounded up, since cutting 100.4 to 100 could clip the last line.
    const int fixed = static_cast<int>(std::ceil(height));
    // Setting an unchanged height is skipped, which spares a needless layout pass. The minimum is
    // checked too, because the current height alone does not show that it is fixed.
    if (m_contentLabel->height() != fixed || m_contentLabel->minimumHeight() != fixed)
        m_contentLabel->setFixedHeight(fixed);
}

bool RVTreatmentPlanListCell::eventFilter(QObject* watched, QEvent* event)
{
    // Only a change of width can rewrap the text. fitContentHeight itself causes resizes that
    // change just the height, and these must not start another measurement.
    if (watched == m_contentLabel && event->type() == QEvent::Resize &&
        static_cast<QResizeEvent*>(event)->size().width() != static_cast<QResizeEvent*>(event)->oldSize().width())
        fitContentHeight();
    return QWidget::eventFilter(watched, event);
}

namespace widgets {

QString NumberText(double number)
{
    // The 'g' format drops trailing zeros, so 3.0 reads "3", and turns to an exponent for large
    // values: 1e15 reads "1e+15".
    return QString::number(number, 'g', 15); // 15 digits: 0.1 reads "0.1", not its binary tail
}

void drawWithRect(QPainter& painter, double number, const QRectF& rect, int flags, const QFont& font)
{
    // Save and restore keep the font change from reaching the caller's later drawing.
    painter.save();
    painter.setFont(font);
    painter.drawText(rect, flags, NumberText(number));
    painter.restore();
}

void drawVerticalCenterWithRect(QPainter& painter, double number, const QRectF& rect, int flags,
                                const QFont& font, int lineNum)
{
    foundation::DrawVerticalCenter(painter, NumberText(number), rect, flags, font, lineNum);
}

} // namespace widgets
