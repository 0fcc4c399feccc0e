// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/panes/BracketDesignPane.h"

#include "app/design/RVDMOprationManager.h"
#include "app/panes/BracketDesignGrid.h"
#include "app/panes/StepPaneServices.h"
#include "app/platform/Alerts.h"
#include "app/platform/PlainText.h"
#include "app/platform/SystemColours.h"
#include "app/shell/widgets/RVButton.h"
#include "app/shell/widgets/RVLabel.h"
#include "app/shell/widgets/RVTableView.h"

#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <cmath>

namespace {

QFont PixelFont(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

RVButton* MakeButton(const QString& title, QWidget* parent)
{
    auto* button = new RVButton(parent);
    button->setTitle(title);
    button->setTitleColor(Qt::black, RVButton::Normal);
    button->setTitleColor(QColor(150, 150, 150), RVButton::Disabled);
    button->setBackgroundColor(QColor(210, 210, 210), RVButton::Normal);
    button->setBackgroundColor(QColor(240, 255, 255), RVButton::Highlighted);
    button->setBorder(platform::kSystemGrey, 0.5);
    button->setFixedSize(80, 25);
    return button;
}

QFrame* Line(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgb(180,180,180);"));
    return line;
}

QLabel* Heading(const QString& text, int height, QWidget* parent)
{
    QLabel* label = platform::PlainLabel(text, parent);
    label->setFont(PixelFont(26));
    label->setFixedHeight(height);
    return label;
}

} // namespace

// ---- Cell

namespace {

QLabel* CellLabel()
{
    QLabel* label = platform::PlainLabel();
    label->setAlignment(Qt::AlignCenter);
    label->setFont(PixelFont(13));
    return label;
}

QLineEdit* CellField()
{
    auto* field = new QLineEdit;
    field->setFrame(false);
    field->setAlignment(Qt::AlignCenter);
    field->setFont(PixelFont(13));
    return field;
}

// Puts the new widget in the cell where the old one was, showing as the old did.
template <typename Widget>
void Replace(QWidget* cell, Widget*& slot, Widget* widget)
{
    // Putting the current widget in again must stop here: the steps below would delete it and
    // leave the slot pointing at freed memory.
    if (widget == slot)
        return;
    // isHidden reads the widget's own hide flag, while isVisible would also be false for a label
    // whose cell is not on screen yet, and the replacement would then stay hidden for good.
    const bool hidden = slot->isHidden();
    widget->setParent(cell);
    widget->setGeometry(cell->rect());
    widget->setVisible(!hidden);
    delete slot;
    slot = widget;
}

} // namespace

BracketDesignInfoCell::BracketDesignInfoCell(QWidget* parent)
    : QWidget(parent), m_label(CellLabel()), m_field(CellField())
{
    // The label and the field were made without a parent in the initialiser list; from here the
    // cell owns both and they are deleted with it.
    m_label->setParent(this);
    m_field->setParent(this);
    m_field->hide();
}

void BracketDesignInfoCell::setTextLabel(QLabel* label)
{
    QLabel* next = label ? label : CellLabel();
    // The text moves over before Replace deletes the old label, since it cannot be read
    // afterwards.
    if (next != m_label)
        next->setText(m_label->text());
    Replace<QLabel>(this, m_label, next);
}

void BracketDesignInfoCell::setTextField(QLineEdit* field)
{
    QLineEdit* next = field ? field : CellField();
    if (next != m_field)
        next->setText(m_field->text());
    Replace<QLineEdit>(this, m_field, next);
}

void BracketDesignInfoCell::setText(const QString& text) { m_label->setText(text); }

void BracketDesignInfoCell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_label->setGeometry(rect());
    m_field->setGeometry(rect());
}

// Swaps label and field, and on the way out decides whether the typed text replaces the shown one.
// Going in, the field is filled from the label, so an untouched field compares equal on leaving
// and reports nothing.
void BracketDesignInfoCell::setEditing(bool editing)
{
    if (editing == m_editing)
        return;
    // The flag changes before the change block runs. The block may show a message, and a Leave
    // event delivered meanwhile finds the cell no longer editing, so the same text is not reported
    // twice.
    m_editing = editing;
    m_label->setHidden(editing);
    m_field->setHidden(!editing);
    update();
    if (editing) {
        m_field->setText(m_label->text());
        return;
    }
    const QString typed = m_field->text();
    const QString shown = m_label->text();
    // A cell showing "/" can still be opened, but whatever is typed there is dropped, as no height
    // could be computed for that tooth.
    if (typed == shown || shown == QStringLiteral("/") || !m_change)
        return;
    bool ok = false;
    // Rounding comes before the range check: " 4.256 " reaches the block as "4.26", and 8.504
    // against a crown height of "8.50" arrives as "8.50" and passes. Text such as "abc" or "inf"
    // goes on as typed, so that the block refuses it with its alert.
    const float number = typed.trimmed().toFloat(&ok);
    const QString text = ok && std::isfinite(number) ? QString::asprintf("%.2f", double(number)) : typed;
    // The label changes only after the block has agreed, so a refused value leaves the old height
    // showing.
    if (m_change(text))
        m_label->setText(text);
}

void BracketDesignInfoCell::doubleAction()
{
    if (!m_enableEdit)
        return;
    // The field has to be visible before it can take the focus. With its text selected, the first
    // key typed replaces the old height. A second call while editing keeps what was typed, because
    // setEditing returns at once.
    setEditing(true);
    m_field->setFocus();
    m_field->selectAll();
}

void BracketDesignInfoCell::mouseExited()
{
    qInfo("mouse exited action.");
    if (m_editing)
        setEditing(false);
}

void BracketDesignInfoCell::mouseDoubleClickEvent(QMouseEvent* event)
{
    doubleAction();
    // Accepting the event keeps the double click from travelling on to the table behind the cell.
    event->accept();
}

bool BracketDesignInfoCell::event(QEvent* event)
{
    // The table tells the cell the mouse has moved on.
    if (event->type() == QEvent::Leave)
        mouseExited();
    return QWidget::event(event);
}

// ---- Pane

BracketDesignPane::BracketDesignPane(QWidget* parent) : QvPane(parent)
{
    setObjectName(QStringLiteral("bracketDesignPane"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setWidgetResizable(true);
    outer->addWidget(m_scrollView);

    m_contentView = new QWidget;
    m_contentView->setObjectName(QStringLiteral("bracketDesignContent"));
    // A plain widget paints its palette's Window colour only with this switched on; without it the
    // grey set below would not show.
    m_contentView->setAutoFillBackground(true);
    QPalette palette = m_contentView->palette();
    palette.setColor(QPalette::Window, QColor(248, 248, 248));
    m_contentView->setPalette(palette);
    m_scrollView->setWidget(m_contentView);

    auto* column = new QVBoxLayout(m_contentView);
    column->setContentsMargins(0, 30, 0, 10);
    column->setSpacing(0);

    auto* history = new QHBoxLayout;
    history->setContentsMargins(20, 0, 20, 0);
    auto* historyLabel = new RVLabel(m_contentView);
    historyLabel->setString(QStringLiteral("修订记录"));
    // Left 20, 80 x 30: the label narrows itself to its text.
    historyLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    historyLabel->addConstraint(RVLayoutConstraint::Left, 20);
    historyLabel->addConstraint(RVLayoutConstraint::Width, 80);
    historyLabel->addConstraint(RVLayoutConstraint::Height, 30);
    m_editHistoryBox = new QComboBox(m_contentView);
    m_editHistoryBox->setEditable(false);
    m_editHistoryBox->setFixedWidth(200);
    history->addWidget(historyLabel);
    history->addSpacing(5);
    history->addWidget(m_editHistoryBox);
    history->addStretch(1);
    column->addLayout(history);
    column->addSpacing(30);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 0, 40, 0);
    m_undoBtn = MakeButton(QStringLiteral("撤销"), m_contentView);
    m_resetBtn = MakeButton(QStringLiteral("重置"), m_contentView);
    m_commitBtn = MakeButton(QStringLiteral("提交"), m_contentView);
    // No hover veil over the two that start disabled.
    m_undoBtn->setMaskColor(Qt::transparent);
    m_resetBtn->setMaskColor(Qt::transparent);
    // Both stay off until the handle calls enableUndo(true).
    m_undoBtn->setEnabled(false);
    m_resetBtn->setEnabled(false);
    buttons->addWidget(m_undoBtn);
    buttons->addStretch(1);
    buttons->addWidget(m_resetBtn);
    buttons->addStretch(1);
    buttons->addWidget(m_commitBtn);
    column->addLayout(buttons);
    column->addSpacing(40);

    auto* line1 = new QHBoxLayout;
    line1->setContentsMargins(10, 0, 10, 0);
    line1->addWidget(Line(m_contentView));
    column->addLayout(line1);
    column->addSpacing(20);
    auto* infoHeading = new QHBoxLayout;
    infoHeading->setContentsMargins(12, 0, 12, 0);
    infoHeading->addWidget(Heading(QStringLiteral("托槽信息"), 30, m_contentView));
    column->addLayout(infoHeading);
    column->addSpacing(20);
    m_bracketKindLabel = new RVLabel(m_contentView);
    m_bracketKindLabel->setFont(PixelFont(12));
    m_bracketKindLabel->setNumberOfLines(0);
    // Inset 12 at both sides. The height constraint is the pane's, so that each pass of
    // the label measures its wrapped text again (one of its own would settle it).
    m_bracketKindLabel->setTranslatesAutoresizingMaskIntoConstraints(false);
    m_bracketKindLabel->addConstraint(RVLayoutConstraint::Left, 12);
    m_bracketKindLabel->addConstraint(RVLayoutConstraint::Right, 12);
    m_bracketKindLabel->addConstraint(RVLayoutConstraint::Height, 0);
    // The filter watches for width changes the layout makes, see eventFilter.
    m_bracketKindLabel->installEventFilter(this);
    auto* kind = new QHBoxLayout;
    kind->setContentsMargins(12, 0, 12, 0);
    kind->addWidget(m_bracketKindLabel);
    column->addLayout(kind);
    column->addSpacing(40);
    auto* line2 = new QHBoxLayout;
    line2->setContentsMargins(10, 0, 10, 0);
    line2->addWidget(Line(m_contentView));
    column->addLayout(line2);
    auto* crownHeading = new QHBoxLayout;
    crownHeading->setContentsMargins(12, 0, 12, 0);
    crownHeading->addWidget(Heading(QStringLiteral("冠高"), 50, m_contentView));
    column->addLayout(crownHeading);

    m_table = new RVTableView(m_contentView);
    m_table->setObjectName(QStringLiteral("bracketInfoList"));
    // The model holds no text; it only supplies rows and columns for the cell widgets BuildTable
    // places on them. The header is row 0 of that grid, which is why the table's own headers are
    // hidden.
    m_tableModel = new QStandardItemModel(0, bracketgrid::kColumns, m_table);
    m_table->setModel(m_tableModel);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(true);
    m_table->setGridStyle(Qt::SolidLine);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // The cells edit themselves through their own field, so the table's built-in editors must not
    // open over them.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    // BuildTable sizes the table to hold all its rows, so it never needs to scroll by itself; the
    // surrounding scroll area moves it with the rest of the column.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setStyleSheet(QStringLiteral("QTableView { border: 1px solid rgb(180,180,180); gridline-color: rgb(180,180,180);"
                                          " background: transparent; }"));
    // Without tracking, Qt reports mouse moves only while a button is held down.
    m_table->setMouseTracking(true);
    auto* tableBox = new QHBoxLayout;
    tableBox->setContentsMargins(10, 0, 10, 0);
    tableBox->addWidget(m_table);
    tableBox->addStretch(1);
    column->addLayout(tableBox);
    column->addStretch(1);

    connect(m_undoBtn, &QAbstractButton::clicked, this, [this] {
        // The buttons go through handle(), which makes the handle if there is none yet; without a
        // registered maker the click does nothing.
        if (BracketDesignHandle* h = handle())
            h->undoAction();
    });
    connect(m_resetBtn, &QAbstractButton::clicked, this, [this] {
        if (BracketDesignHandle* h = handle())
            h->resetAction();
    });
    connect(m_commitBtn, &QAbstractButton::clicked, this, [this] {
        if (BracketDesignHandle* h = handle())
            h->commitAction();
    });
    // Only a change of selection: picking the scheme already shown again would clear
    // the handle's selection and its undo steps for nothing. The box is refilled with
    // its signals blocked (updateSchemeNames), so only the doctor's choice gets here.
    connect(m_editHistoryBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means nothing is selected, so there is no scheme name to pass on.
        if (m_editHistoryBox->count() > 0 && index >= 0)
            if (BracketDesignHandle* h = handle())
                h->setCurSchemeName(m_editHistoryBox->itemText(index));
    });
}

// Ends a session that is still open while the handle and the child widgets exist, so calls the
// handle makes on its delegate during clear() still reach live members. After an earlier Clear
// this does nothing.
BracketDesignPane::~BracketDesignPane() { Clear(); }

// Only a change of width leads to a new measurement. Measuring can change the label's height,
// which sends another Resize, and reacting to that one too could go round in circles. The event is
// passed on in either case.
bool BracketDesignPane::eventFilter(QObject* watched, QEvent* event)
{
    // The layout gave the kind label a new width: its text wraps anew.
    if (watched == m_bracketKindLabel && event->type() == QEvent::Resize &&
        static_cast<QResizeEvent*>(event)->oldSize().width() != m_bracketKindLabel->width())
        measureKindLabel();
    return QvPane::eventFilter(watched, event);
}

void BracketDesignPane::measureKindLabel()
{
    // The remembered size must be dropped first, or the update below could reuse the height
    // measured for the old text or width.
    m_bracketKindLabel->invalidateIntrinsicContentSize();
    // Hidden, it is measured when shown, at the width it is shown with.
    if (m_bracketKindLabel->isVisible())
        m_bracketKindLabel->updateConstraintsIfNeeded();
}

BracketDesignHandle* BracketDesignPane::handle()
{
    // While no maker is registered the result stays null and each call tries again, so a maker
    // registered later is still picked up. The delegate is set at once, before the handle gets any
    // other call, so it can call the pane from its own Initialize.
    if (!m_handle) {
        m_handle = BracketDesignHandle::Make();
        if (m_handle)
            m_handle->setDelegate(this);
    }
    return m_handle.get();
}

bool BracketDesignPane::Initialize()
{
    // Opened again after a close: the next close ends this session too.
    m_cleared = false;
    // The handle is initialised before the table is filled, because the table reads the handle's
    // datas(). Two-component view is switched off even when this returns false, so Clear is needed
    // after a failed start as well.
    BracketDesignHandle* h = handle();
    const bool ok = h ? h->Initialize() : false;
    reloadData();
    StepPanes().operations().setEnableTwoCompView(false);
    return ok;
}

void BracketDesignPane::Clear()
{
    if (m_cleared)
        return;
    // Set before the handle is called, so a nested Clear returns at once. The handle itself is
    // kept, and a later Initialize uses the same one again.
    m_cleared = true;
    if (m_handle)
        m_handle->clear();
    StepPanes().operations().setEnableTwoCompView(true);
}

void BracketDesignPane::setCaseInfo(std::shared_ptr<RVCaseInfo> info)
{
    // The flag is read before the pointer is moved on to the base class, since info is empty after
    // the move. A null case counts as no demo.
    const bool demo = info && info->isDemoCase;
    QvPane::setCaseInfo(std::move(info));
    m_demo = demo;
    m_commitBtn->setEnabled(m_commitAllowed && !demo);
}

void BracketDesignPane::enableCommit(bool enable)
{
    // The handle's answer is remembered apart from the demo flag, because either can change while
    // the other holds: changing the case during an upload leaves the button off, and the end of an
    // upload does not switch it on for a demo case.
    m_commitAllowed = enable;
    m_commitBtn->setEnabled(enable && !m_demo);
}

void BracketDesignPane::LButtonDownCallback(const QvGDIPoint& p)
{
    // The view's callbacks and Draw test m_handle instead of calling handle(), so mouse input or a
    // redraw before Initialize never creates a handle.
    if (m_handle)
        m_handle->LButtonDownCallback(p);
}
void BracketDesignPane::DragingCallback(const QvGDIPoint& p)
{
    if (m_handle)
        m_handle->DragingCallback(p);
}
void BracketDesignPane::LButtonUpCallback(const QvGDIPoint& p)
{
    if (m_handle)
        m_handle->LButtonUpCallback(p);
}
void BracketDesignPane::OnLButtonDblClkCallback(const QvGDIPoint& p)
{
    if (m_handle)
        m_handle->OnLButtonDblClkCallback(p);
}
void BracketDesignPane::rightMouseDownCallback(const QvGDIPoint& p)
{
    if (m_handle)
        m_handle->rightMouseDownCallback(p);
}
void BracketDesignPane::rightMouseUpCallback(const QvGDIPoint& p)
{
    if (m_handle)
        m_handle->rightMouseUpCallback(p);
}
void BracketDesignPane::Draw()
{
    if (m_handle)
        m_handle->Draw();
}

// Answers the delegate's request with the pane's own redraw. The qualified name matters: an
// unqualified call would come back to this override and never end.
void BracketDesignPane::InvalidateView() { QvPane::InvalidateView(); }

void BracketDesignPane::enableUndo(bool enable)
{
    m_undoBtn->setEnabled(enable);
    m_resetBtn->setEnabled(enable);
}

void BracketDesignPane::reloadData() { BuildTable(); }

void BracketDesignPane::updateSchemeNames(const QStringList& names, int curIndex)
{
    // Clearing, filling and selecting would each emit currentIndexChanged, and the handle would be
    // told to switch schemes in the middle of its own update.
    const QSignalBlocker quiet(m_editHistoryBox);
    m_editHistoryBox->clear();
    if (!names.isEmpty()) {
        m_editHistoryBox->addItems(names);
        m_editHistoryBox->setCurrentIndex(curIndex);
    }
    // The brand text is refreshed even when the list of names is empty, and measured again right
    // after, as new text may wrap to another number of lines.
    m_bracketKindLabel->setString(m_handle ? m_handle->bracketBrandInfo() : QString());
    measureKindLabel();
}

BracketDesignInfoCell* BracketDesignPane::cellAt(int row, int column) const
{
    if (row < 0 || row >= m_tableModel->rowCount() || column < 0 || column >= m_tableModel->columnCount())
        return nullptr;
    return qobject_cast<BracketDesignInfoCell*>(m_table->indexWidget(m_tableModel->index(row, column)));
}

// Builds every cell anew from one snapshot of the handle's records, so widgets and model never mix
// old and new data. Pointers to cells obtained earlier through cellAt must not be kept across a
// call.
void BracketDesignPane::BuildTable()
{
    const std::vector<BracketInfo> datas = m_handle ? m_handle->datas() : std::vector<BracketInfo>();
    const int rows = bracketgrid::RowCount(datas);
    // Going through zero rows drops the old cell widgets with their rows; setting the same count
    // directly would change nothing in the model.
    m_tableModel->setRowCount(0);
    m_tableModel->setRowCount(rows);
    for (int c = 0; c < bracketgrid::kColumns; ++c)
        m_table->setColumnWidth(c, bracketgrid::kColumnWidth);
    for (int r = 0; r < rows; ++r) {
        m_table->setRowHeight(r, bracketgrid::kRowHeight);
        for (int c = 0; c < bracketgrid::kColumns; ++c) {
            const bracketgrid::Cell cell = bracketgrid::CellAt(datas, r, c);
            auto* view = new BracketDesignInfoCell;
            if (cell.banded) {
                // A QWidget subclass paints a style sheet background only with this attribute.
                view->setAttribute(Qt::WA_StyledBackground);
                view->setStyleSheet(QStringLiteral("background: rgb(220,220,220);"));
            }
            view->setText(cell.text);
            view->setEnableEdit(cell.editable);
            if (cell.editable) {
                // Copied because datas ends with this function, while the block lives as long as
                // its cell. The crown height checked later is therefore the one from this build,
                // until the next reloadData.
                const BracketInfo record = datas[size_t(cell.recordIndex)];
                view->setChangeValue([this, record](const QString& text) {
                    const std::optional<double> value = bracketgrid::EvaluateEdit(text, record.crownHeight);
                    if (!value) {
                        platform::ShowMessage(bracketgrid::kRangeAlert);
                        return false;
                    }
                    // A refusal by the handle returns false without an alert from the pane; the
                    // cell just keeps its old text.
                    return m_handle && m_handle->editBracketHeightFromFDI(record.fdi, *value);
                });
            }
            // The table takes ownership of the cell here, which is why it was made without a
            // parent.
            m_table->setIndexWidget(m_tableModel->index(r, c), view);
        }
    }
    // The extra 2 is the 1-pixel border on both sides: 6 x 63 + 2 = 380 wide and 18 x 27 + 2 = 488
    // high, or only 2 high without records.
    const int width = bracketgrid::kColumns * bracketgrid::kColumnWidth + 2;
    m_table->setFixedSize(width, rows * bracketgrid::kRowHeight + 2);
}
