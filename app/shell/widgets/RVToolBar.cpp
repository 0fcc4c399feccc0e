// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/widgets/RVToolBar.h"

#include "app/platform/Folders.h"
#include "app/platform/PlainText.h"
#include "app/service/RVCaseInfo.h"
#include "app/shell/widgets/RVButton.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Lays out tabs and thin separators in one row, keeps one tab marked as current, and lets a
// delegate veto selecting or closing. The row holds a tab followed by its separator, so tabs sit
// at even indices and separators at odd ones; neighbours are found by index alone. m_allBtn maps a
// type to its tab, and the row itself gives the order. A click goes through btnAction to
// selectItem and then the delegate, a close through closeAction to the delegate and then
// removeItem. Changes to tabs, bar width or font end in FitTabs, which sets the widths.
const QColor kBarColour(211, 206, 212);

// A missing picture is a null pixmap: the button then draws no image.
QPixmap Picture(const QString& name)
{
    const QString path = platform::PathForResource(name, QStringLiteral("png"));
    return path.isEmpty() ? QPixmap() : QPixmap(path);
}

// A widget in the row that is not an RVButton counts as a separator; null does not.
bool IsSeparator(QWidget* widget)
{
    return widget && !qobject_cast<RVButton*>(widget);
}

// 200 wide, wider when its title needs more (a case's patient and number in a font with
// wide Latin letters): a title is shown whole.
int WholeWidth(const RVButton& tab)
{
    return std::max(200, tab.sizeHint().width());
}

} // namespace

RVToolBar::RVToolBar(QWidget* parent) : QWidget(parent), m_stack(new QHBoxLayout)
{
    setFixedHeight(kHeight);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(76, 5, 0, 0);
    outer->setSpacing(0);
    m_stack->setSpacing(0);
    m_stack->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(m_stack);
    // The stretch takes the spare width, which keeps the tabs packed at the left.
    outer->addStretch(1);
}

void RVToolBar::FitTabs()
{
    // The other widgets are summed first, because the case tab gets what they leave wherever it
    // stands in the row. With a bar 1000 wide, two other tabs of 200 and three separators, others
    // is 403 and the room is 1000 - 76 - 403 = 521.
    int others = 0;
    RVButton* caseTab = nullptr;
    for (int i = 0; i < m_stack->count(); ++i) {
        QWidget* widget = At(i);
        auto* tab = qobject_cast<RVButton*>(widget);
        if (tab && tab->type() == 2) {
            caseTab = tab;
        } else if (tab) {
            tab->setFixedWidth(WholeWidth(*tab));
            others += tab->width();
        } else if (widget) {
            others += widget->minimumWidth(); // a separator, shown or not
        }
    }
    if (caseTab) {
        // Whole where the row has room; else the room the tabs beside it leave, the title cut
        // with "…", so that its close box and the other tabs stay on the bar.
        const QString title = platform::ShownText(titleForItemType(2));
        // The full title goes back in before measuring: an earlier pass may have left a cut one,
        // and sizeHint would then report too small a width.
        caseTab->setTitle(title, RVButton::Normal);
        int width = WholeWidth(*caseTab);
        const int room = this->width() - layout()->contentsMargins().left() - others;
        const bool cut = width > room;
        if (cut) {
            const QFontMetricsF metrics(caseTab->drawnTitleFont());
            // What the button needs besides its text. With a size hint of 600 and a title 550 wide
            // this is 50, so a room of 521 leaves 471 for the elided title.
            const int chrome = caseTab->sizeHint().width() - int(std::ceil(metrics.horizontalAdvance(caseTab->currentTitle())));
            const QString ellipsis(QChar(0x2026));
            // The room can be tiny or even negative on a narrow bar; the tab still keeps enough
            // for its chrome and the ellipsis.
            width = std::max(room, chrome + int(std::ceil(metrics.horizontalAdvance(ellipsis))));
            caseTab->setTitle(metrics.elidedText(title, Qt::ElideRight, width - chrome),
                              RVButton::Normal);
        }
        caseTab->setToolTip(cut ? platform::PlainToolTip(title) : QString());
        caseTab->setFixedWidth(width);
        caseTab->update();
    }
    // Tab 1 has no close box and is skipped. A tab 200 wide and 33 high gets its box at x 185, y
    // 11.
    for (const auto& [type, tab] : m_allBtn)
        if (RVButton* close = closeButton(type))
            close->move(tab->width() - 15, (tab->height() - 10) / 2);
}

void RVToolBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FitTabs();
}

void RVToolBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitTabs();
}

QSize RVToolBar::sizeHint() const
{
    return QSize(QWidget::sizeHint().width(), kHeight);
}

QSize RVToolBar::minimumSizeHint() const
{
    // Zero width lets a surrounding layout make the bar narrower than its tabs; FitTabs then
    // shortens the case title.
    return QSize(0, kHeight);
}

void RVToolBar::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), kBarColour);
}

bool RVToolBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize)
        if (auto* tab = qobject_cast<RVButton*>(watched))
            if (RVButton* close = closeButton(quint64(tab->type())))
                close->move(tab->width() - 15, (tab->height() - 10) / 2);
    return QWidget::eventFilter(watched, event);
}

int RVToolBar::IndexOf(QWidget* widget) const
{
    return m_stack->indexOf(widget);
}

QWidget* RVToolBar::At(int index) const
{
    QLayoutItem* item = index >= 0 ? m_stack->itemAt(index) : nullptr;
    return item ? item->widget() : nullptr;
}

RVButton* RVToolBar::button(quint64 type) const
{
    const auto it = m_allBtn.find(type);
    return it == m_allBtn.end() ? nullptr : it->second;
}

// No pointer to the close box is kept: it is looked up as a direct RVButton child of the tab.
// Another RVButton placed directly under a tab could be returned instead.
RVButton* RVToolBar::closeButton(quint64 type) const
{
    RVButton* tab = button(type);
    return tab ? tab->findChild<RVButton*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QList<quint64> RVToolBar::rowTypes() const
{
    QList<quint64> types;
    for (int i = 0; i < m_stack->count(); ++i)
        if (auto* tab = qobject_cast<RVButton*>(At(i)))
            types << quint64(tab->type());
    return types;
}

bool RVToolBar::separatorVisible(quint64 type) const
{
    RVButton* tab = button(type);
    QWidget* next = tab ? At(IndexOf(tab) + 1) : nullptr;
    // isHidden asks about the separator's own flag, so the answer also holds while the bar itself
    // is not on screen.
    return IsSeparator(next) && !next->isHidden();
}

RVButton* RVToolBar::createBtnWithItemType(quint64 type)
{
    // Made without a parent; addItem's addWidget hands it to the bar. The close box is a child of
    // the tab and is destroyed with it.
    auto* tab = new RVButton;
    tab->setTitle(titleForItemType(type), RVButton::Normal);
    tab->setType(qint64(type));
    tab->setImage(Picture(QStringLiteral("tabbar_rivela_icon")), RVButton::Normal);
    tab->setMaskColor(Qt::transparent);
    tab->setTopCornerRadius(5);
    tab->setContentInsets(QMargins(5, 0, 15, 0));
    tab->setContentPosition(RVButton::Left);
    tab->setBackgroundColor(kBarColour, RVButton::Normal);
    tab->setBackgroundColor(Qt::white, RVButton::Selected);
    tab->setTitleColor(Qt::black, RVButton::Normal);
    tab->setFixedWidth(200);
    tab->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(tab, &QAbstractButton::clicked, this, [this, tab] { btnAction(tab); });
    if (type != 1) {
        auto* close = new RVButton(tab);
        close->setCheckable(false);
        close->setImage(Picture(QStringLiteral("close_6x6")), RVButton::Normal);
        close->setMaskColor(Qt::transparent);
        close->setFixedSize(10, 10);
        close->move(200 - 5 - 10, 0);
        // Kept vertically centred as the tab grows with the bar.
        tab->installEventFilter(this);
        connect(close, &QAbstractButton::clicked, this, [this, close] { closeAction(close); });
    }
    return tab;
}

RVButton* RVToolBar::addItem(quint64 type)
{
    if (RVButton* tab = button(type))
        return tab;
    RVButton* tab = createBtnWithItemType(type);
    m_allBtn[type] = tab;
    m_stack->addWidget(tab);
    auto* line = new QWidget;
    line->setFixedWidth(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(142, 142, 147));
    line->setPalette(palette);
    // The line sits in a column with 5 pixels of margin above and below, so it is shorter than the
    // tabs. The column is what the row holds and what selectItem shows or hides.
    auto* column = new QWidget;
    column->setFixedWidth(1);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 5, 0, 5);
    columnLayout->addWidget(line);
    m_stack->addWidget(column);
    FitTabs(); // in the bar's font
    return tab;
}

RVButton* RVToolBar::removeItem(quint64 type)
{
    RVButton* tab = button(type);
    if (!tab)
        return nullptr;
    // The separator is looked up through the tab's index, so it has to go before the tab leaves
    // the layout.
    if (QWidget* next = At(IndexOf(tab) + 1); IsSeparator(next)) {
        m_stack->removeWidget(next);
        next->deleteLater();
    }
    m_stack->removeWidget(tab);
    m_allBtn.erase(quint64(tab->type()));
    tab->hide();
    tab->setParent(nullptr);
    // Deletion is deferred because closeAction gets here from a click on the tab's own child. The
    // returned pointer is therefore valid only until the event loop carries out the deletion.
    tab->deleteLater();
    FitTabs();
    return tab;
}

void RVToolBar::selectItem(quint64 type)
{
    RVButton* selected = addItem(type);
    m_currentItemType = type;
    // First the separators behind the unselected tabs are shown, then the ones touching the
    // selected tab are hidden; the other order would bring the left one back. With tabs at 0, 2
    // and 4, selecting the middle one hides 1 and 3 and leaves 5 shown.
    for (const auto& [other, tab] : m_allBtn) {
        if (tab == selected)
            continue;
        tab->setIsSelected(false);
        if (QWidget* next = At(IndexOf(tab) + 1))
            next->show();
    }
    selected->setIsSelected(true);
    const int i = IndexOf(selected);
    if (QWidget* next = At(i + 1))
        next->hide();
    // The tab at index 0 has no separator on its left.
    if (i >= 2)
        if (QWidget* previous = At(i - 1))
            previous->hide();
}

void RVToolBar::clickItem(quint64 type)
{
    btnAction(addItem(type));
}

void RVToolBar::btnAction(RVButton* tab)
{
    const quint64 r = quint64(tab->type());
    // Read before selectItem overwrites it: this is the type to return to on a refusal. The new
    // tab is already marked when the delegate is asked, and a click on the current tab is not
    // reported.
    const quint64 s = m_currentItemType;
    selectItem(r);
    // setTitle only stores the text, so a click on the case tab also brings its shown title up to
    // date.
    if (r == 2)
        FitTabs();
    if (r != s && m_delegate && !m_delegate->toolBar(*this, r))
        selectItem(s);
}

void RVToolBar::closeAction(RVButton* close)
{
    auto* tab = qobject_cast<RVButton*>(close->parentWidget());
    if (!tab)
        return;
    const quint64 type = quint64(tab->type());
    // Without a delegate the tab simply closes.
    if (m_delegate && !m_delegate->toolBarClose(*this, type))
        return;
    removeItem(type);
}

void RVToolBar::setTitle(const QString& title, quint64 type)
{
    m_titles[type] = title;
}

void RVToolBar::setCaseTitle(const RVCaseInfo* info)
{
    if (info)
        m_titles[2] = info->patientName + QStringLiteral("/%1(%2)").arg(info->caseNo, info->phaseNo);
    else
        m_titles.erase(2);
    FitTabs();
}

QString RVToolBar::titleForItemType(quint64 type) const
{
    switch (type) {
    case 1:
        return QStringLiteral("我的病例");
    case 2: {
        const auto it = m_titles.find(2);
        return it != m_titles.end() ? it->second : QStringLiteral("数字模型");
    }
    case 3:
        return QStringLiteral("影像资料");
    default:
        return {};
    }
}

void RVToolBar::clear()
{
    // The types are collected first because removeItem erases from m_allBtn, which would
    // invalidate the iterator of a loop over it.
    QList<quint64> types;
    for (const auto& entry : m_allBtn)
        if (entry.first != 1)
            types << entry.first;
    for (quint64 type : types)
        removeItem(type);
}
