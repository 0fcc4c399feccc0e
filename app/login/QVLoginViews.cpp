// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/login/QVLoginViews.h"

#include "app/login/QVUserRecords.h"
#include "app/login/QVUserSelectInfoModel.h"
#include "app/platform/PlainText.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleHints>

#include <algorithm>

namespace {

// Builds the login window's widgets by hand: painted icons, a text field with its own caret, a
// check box, the account form, the hospital and office form, and the drop-down list of rows. The
// views keep no login logic. Clicks go to an optional delegate, and edits in the account form go
// to textChangeBlock. Buttons that share a handler are told apart by an integer tag, stored as a
// property by SetTag and read back by QVLoginTag. Positions are fixed pixel offsets in rows 40
// high, and only widths follow the size of the view, so a change to one row height has to be made
// in every layout method.
const QColor kText(0x33, 0x33, 0x33);
const QColor kPlaceholder(0x99, 0x99, 0x99);
const QColor kLine(0x33, 0x33, 0x33, 0x80);
const QColor kBlue(0x18, 0x90, 0xFF);

// The size is in pixels, not points, so the text keeps fitting the fixed 20-pixel fields whatever
// the screen's DPI.
QFont SystemFont(int size)
{
    QFont font;
    font.setPixelSize(size);
    return font;
}

// The property name must stay the same as the one QVLoginTag reads; a mismatch would compile and
// turn every tag into 0.
void SetTag(QObject* object, qint64 tag)
{
    object->setProperty("rvTag", tag);
}

QWidget* MakeLine(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background-color: rgba(51,51,51,128);"));
    return line;
}

// Field lets the same set-up serve a plain QLineEdit and QVLoginField, and the caller gets the
// concrete type back.
template <class Field = QLineEdit>
Field* MakeField(QWidget* parent, const QString& placeholder)
{
    auto* field = new Field(parent);
    field->setFrame(false);
    field->setFont(SystemFont(14));
    field->setPlaceholderText(placeholder);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, kText);
    palette.setColor(QPalette::PlaceholderText, kPlaceholder);
    // A transparent base lets whatever lies behind the field show through instead of the style's
    // usual field colour.
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    return field;
}

QToolButton* MakeImageButton(QWidget* parent, const QString& image, QSize size)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QVLoginImage(image));
    button->setIconSize(size);
    button->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;padding:0;}"));
    return button;
}

QLabel* MakeImage(QWidget* parent, const QString& image)
{
    auto* label = new QLabel(parent);
    label->setPixmap(QVLoginImage(image));
    label->setScaledContents(true);
    return label;
}

// The pixmap holds twice the pixels in each direction with a device pixel ratio of 2, so draw
// works in logical units and the result stays sharp on dense screens. Canvas(12, 12, ...) makes 24
// x 24 pixels that are painted with coordinates 0 to 12.
QPixmap Canvas(int w, int h, const std::function<void(QPainter&)>& draw)
{
    QPixmap pixmap(w * 2, h * 2);
    pixmap.setDevicePixelRatio(2);
    // A new pixmap's content is undefined, so it is cleared before shapes that leave parts of it
    // uncovered are drawn.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return pixmap;
}

} // namespace

// Null and untagged objects both give 0, which is why the tags in use start at 1000.
qint64 QVLoginTag(const QObject* button)
{
    return button ? button->property("rvTag").toLongLong() : 0;
}

// Pictures are painted anew on each call, chosen by exact name. An unknown name falls through
// every test and gives a null pixmap, so a misspelt name shows as a blank and not as an error.
QPixmap QVLoginImage(const QString& name)
{
    // Also clears the brush, so the shapes that follow are outlines unless a brush is set
    // afterwards.
    const auto pen = [](QPainter& p, QColor c, qreal w = 1.4) {
        p.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
    };
    if (name == QLatin1String("login_bg"))
        return Canvas(300, 180, [](QPainter& p) {
            QLinearGradient g(0, 0, 300, 180);
            g.setColorAt(0, QColor(0x1C, 0x6E, 0xD8));
            g.setColorAt(1, QColor(0x32, 0xB4, 0xF0));
            p.fillRect(QRect(0, 0, 300, 180), g);
        });
    if (name == QLatin1String("login_wave"))
        return Canvas(300, 60, [](QPainter& p) {
            // The curve runs from (0, 30) to (300, 20), and the path is then closed along the
            // bottom edge, so the white fill covers just the part below the wave.
            QPainterPath path(QPointF(0, 30));
            path.cubicTo(80, 0, 200, 60, 300, 20);
            path.lineTo(300, 60);
            path.lineTo(0, 60);
            path.closeSubpath();
            p.fillPath(path, Qt::white);
        });
    if (name == QLatin1String("login_logo"))
        return Canvas(100, 100, [](QPainter& p) {
            p.setBrush(Qt::white);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(0, 0, 100, 100));
            p.setBrush(kBlue);
            QPainterPath tooth;
            tooth.moveTo(30, 32);
            tooth.cubicTo(40, 22, 60, 22, 70, 32);
            tooth.cubicTo(74, 48, 66, 58, 64, 74);
            tooth.cubicTo(58, 78, 56, 60, 50, 58);
            tooth.cubicTo(44, 60, 42, 78, 36, 74);
            tooth.cubicTo(34, 58, 26, 48, 30, 32);
            p.drawPath(tooth);
        });
    if (name == QLatin1String("login_account"))
        return Canvas(20, 20, [&](QPainter& p) {
            pen(p, kText);
            p.drawEllipse(QRectF(6.5, 3, 7, 7));
            // Qt arcs count in sixteenths of a degree, anticlockwise from three o'clock: 0 to 180
            // * 16 is the upper half. The rectangle reaches y = 23, past the 20-unit canvas, but
            // the half that is drawn ends at its middle, y = 17.
            p.drawArc(QRectF(3, 11, 14, 12), 0, 180 * 16);
        });
    if (name == QLatin1String("login_psd"))
        return Canvas(20, 20, [&](QPainter& p) {
            pen(p, kText);
            p.drawRoundedRect(QRectF(4, 9, 12, 9), 1.5, 1.5);
            p.drawArc(QRectF(6.5, 3, 7, 10), 0, 180 * 16);
        });
    if (name == QLatin1String("login_psdClose"))
        return Canvas(12, 12, [&](QPainter& p) {
            pen(p, kPlaceholder, 1.1);
            // From 200 degrees through 140 more, this is the lower part of a circle around (6, 3):
            // a closed lid. The three strokes below it fan outwards, from x = 3 to 2.5, 6 to 6 and
            // 9 to 9.5.
            p.drawArc(QRectF(1, -2, 10, 10), 200 * 16, 140 * 16);
            for (int i = 0; i < 3; ++i)
                p.drawLine(QPointF(3 + 3 * i, 7.5), QPointF(2.5 + 3.5 * i, 10));
        });
    if (name == QLatin1String("down12x12"))
        return Canvas(12, 12, [&](QPainter& p) {
            pen(p, kText, 1.3);
            p.drawPolyline(QPolygonF({QPointF(2, 4), QPointF(6, 8), QPointF(10, 4)}));
        });
    if (name == QLatin1String("login_gray"))
        return Canvas(70, 30, [](QPainter& p) { p.fillRect(QRect(0, 0, 70, 30), QColor(0xDD, 0xDD, 0xDD)); });
    if (name == QLatin1String("login_delete") || name == QLatin1String("login_delete_white"))
        return Canvas(12, 12, [&](QPainter& p) {
            pen(p, name == QLatin1String("login_delete") ? kText : QColor(Qt::white), 1.3);
            p.drawLine(QPointF(2.5, 2.5), QPointF(9.5, 9.5));
            p.drawLine(QPointF(9.5, 2.5), QPointF(2.5, 9.5));
        });
    if (name == QLatin1String("login_rember_Nor") || name == QLatin1String("login_rember_Sel"))
        return Canvas(12, 12, [&](QPainter& p) {
            const bool on = name == QLatin1String("login_rember_Sel");
            p.setPen(QPen(on ? kBlue : kPlaceholder, 1));
            p.setBrush(on ? kBlue : QColor(Qt::white));
            // The half-unit inset keeps the 1-wide outline, which is centred on the rectangle's
            // edge, wholly inside the 12-unit canvas.
            p.drawRoundedRect(QRectF(0.5, 0.5, 11, 11), 2, 2);
            if (on) {
                pen(p, Qt::white, 1.4);
                p.drawPolyline(QPolygonF({QPointF(3, 6), QPointF(5.2, 8.2), QPointF(9, 3.8)}));
            }
        });
    return {};
}

namespace {

// Hides the line edit's own caret: it would be drawn inverted over the field's.
class NoCaretStyle : public QProxyStyle {
public:
    // A fresh copy of the application's style (the proxy owns its base).
    NoCaretStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    // Only the cursor width is overridden; the other metrics still come from the base style, so
    // the field otherwise looks native.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TextCursorWidth)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

const QColor QVLoginField::kInsertionPointColor = QColor::fromRgb(0x33, 0x33, 0x33, 0x80);

QVLoginField::QVLoginField(QWidget* parent) : QLineEdit(parent)
{
    auto* style = new NoCaretStyle;
    // QWidget::setStyle does not take ownership, so the field is made the parent and deletes the
    // style with itself.
    style->setParent(this);
    setStyle(style);
    connect(&m_blink, &QTimer::timeout, this, [this] {
        m_blinkOn = !m_blinkOn;
        update();
    });
    // Typing or moving the cursor restarts the cycle in its visible half, so the caret does not
    // vanish while the user is working.
    connect(this, &QLineEdit::cursorPositionChanged, this, [this] { restartBlink(); });
    connect(this, &QLineEdit::textChanged, this, [this] { restartBlink(); });
}

// A read-only field or one with a selection shows no caret, even while it has the focus and the
// blink is in its visible half.
bool QVLoginField::caretShown() const
{
    return m_focused && m_blinkOn && !isReadOnly() && !hasSelectedText() && m_insertionPointColor.isValid();
}

QRect QVLoginField::caretRect() const
{
    // The line edit's cursor rectangle reaches 5 pixels left of the caret and 4 right.
    const QRect around = cursorRect();
    // With a cursor rectangle at left 20 and height 18, the caret is 1 pixel wide at x = 25 and 17
    // high. The lower bound of 0 keeps an empty rectangle from giving a negative height.
    return {around.left() + 5, around.top(), 1, std::max(around.height() - 1, 0)};
}

// m_focused has to be set before restartBlink, which starts the timer only for a focused field.
void QVLoginField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    m_focused = true;
    m_insertionPointColor = kInsertionPointColor;
    restartBlink();
}

// The repaint removes a caret that was visible when the focus left; m_blinkOn can keep its value,
// as the next focus resets it.
void QVLoginField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    m_focused = false;
    m_blink.stop();
    update();
}

// The flash time covers a full on and off cycle, so the timer toggles at half of it: 1000 ms gives
// a change every 500 ms. A time of 0 or less means no blinking, and the caret then stays on.
// Without focus the timer is left alone, since text set by code also arrives here.
void QVLoginField::restartBlink()
{
    m_blinkOn = true;
    if (m_focused) {
        const int flash = QApplication::styleHints()->cursorFlashTime();
        if (flash > 0)
            m_blink.start(flash / 2);
        else
            m_blink.stop();
    }
    update();
}

void QVLoginField::paintEvent(QPaintEvent* event)
{
    // The base class paints first, so the caret lies on top of the text and the two painters are
    // never active on the widget at once.
    QLineEdit::paintEvent(event);
    if (!caretShown())
        return;
    QPainter painter(this);
    painter.fillRect(caretRect(), m_insertionPointColor);
}

QVLoginCheckBox::QVLoginCheckBox(const QString& title, QWidget* parent) : QToolButton(parent)
{
    setText(title);
    setCheckable(true);
}

// The base paintEvent is not called, so no button frame appears. The tick comes from the icon's On
// and Off pictures, which the icon therefore has to hold for the state to be visible.
void QVLoginCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QSize box = iconSize();
    icon().paint(&painter, QRect(QPoint(0, (height() - box.height()) / 2), box), Qt::AlignCenter,
                 isEnabled() ? QIcon::Normal : QIcon::Disabled, isChecked() ? QIcon::On : QIcon::Off);
    // The title takes what the icon leaves, after a gap of 4: in a button 80 wide with a 12-pixel
    // icon it starts at x = 16 and is elided to 64.
    const QRect title = rect().adjusted(box.width() + 4, 0, 0, 0);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(title, Qt::AlignRight | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, title.width()));
}

QVLoginImageView::QVLoginImageView(QWidget* parent) : QLabel(parent)
{
    setScaledContents(true);
}

// Pressing remembers where the pointer is relative to the window's frame, which lets
// mouseMoveEvent drag the whole window by this picture. With the window at (400, 250) and a press
// at (500, 300), m_grab is (100, 50); moving the pointer to (510, 300) puts the window at (410,
// 250).
void QVLoginImageView::mousePressEvent(QMouseEvent* event)
{
    m_grab = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void QVLoginImageView::mouseMoveEvent(QMouseEvent* event)
{
    // Move events carry the held buttons in buttons(); button() is empty for them. QWidget::move
    // places the frame, matching the frameGeometry used for m_grab, so the window does not jump by
    // the height of its title bar.
    if (event->buttons() & Qt::LeftButton)
        window()->move(event->globalPosition().toPoint() - m_grab);
}

QVLoginAccountView::QVLoginAccountView(QWidget* parent) : QWidget(parent)
{
    accountImg = MakeImage(this, QStringLiteral("login_account"));
    accountField = MakeField<QVLoginField>(this, QStringLiteral("账号"));
    moreBtn = MakeImageButton(this, QStringLiteral("down12x12"), QSize(12, 12));
    moreBtn->setCheckable(true);
    lineAccount = MakeLine(this);
    psdImg = MakeImage(this, QStringLiteral("login_psd"));
    psdSecureField = MakeField<QVLoginField>(this, QStringLiteral("密码"));
    psdSecureField->setEchoMode(QLineEdit::Password);
    eyesImg = MakeImage(this, QStringLiteral("login_psdClose"));
    linePsd = MakeLine(this);
    codeView = new QWidget(this);
    codeField = MakeField(codeView, QStringLiteral("验证码"));
    codeImg = MakeImageButton(codeView, QStringLiteral("login_gray"), QSize(70, 30));
    // Replaces the icon just set by MakeImageButton with one scaled to the button. It needs
    // codeImg and its icon size to exist already.
    setCodeImage(QVLoginImage(QStringLiteral("login_gray")));
    lineCode = MakeLine(codeView);
    m_needCode = true;
    connect(moreBtn, &QToolButton::clicked, this, [this] { moreEvent(); });
    connect(codeImg, &QToolButton::clicked, this, [this] { changeEvent(); });
    // textEdited reports the user's typing only. Text put in by setText or clear does not reach
    // textChangeBlock, so code that fills the fields has to update its own state.
    for (QLineEdit* field : std::initializer_list<QLineEdit*>{accountField, psdSecureField, codeField})
        connect(field, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    relayout();
}

// An old answer is cleared each time a code is required, even if the row was already shown.
// heightChanged runs after relayout, so its receiver reads the new height: 120 with the code row,
// 80 without.
void QVLoginAccountView::setNeedCode(bool needCode)
{
    m_needCode = needCode;
    if (needCode)
        codeField->clear();
    relayout();
    if (heightChanged)
        heightChanged();
}

void QVLoginAccountView::setCodeImage(const QPixmap& picture)
{
    // An icon never grows a smaller picture and keeps the proportions of a larger one:
    // it gets one of exactly the button's size.
    const qreal ratio = codeImg->devicePixelRatioF();
    const QSize size = codeImg->iconSize();
    // Works in device pixels: a 70 x 30 icon at ratio 2 needs 140 x 60. Setting the ratio
    // afterwards makes those pixels count as 70 x 30 again.
    QPixmap fitted = picture.scaled(QSize(qRound(size.width() * ratio), qRound(size.height() * ratio)),
                                    Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    codeImg->setIcon(fitted);
}

// The button is checkable and toggles before clicked is emitted, so the delegate gets the new
// state: true on the click that checks it.
void QVLoginAccountView::moreEvent()
{
    if (delegate)
        delegate->selectedAccount(moreBtn->isChecked());
}

// Takes no argument and so does not override QWidget::changeEvent(QEvent*); it runs when the
// captcha picture is clicked.
void QVLoginAccountView::changeEvent()
{
    if (delegate)
        delegate->changeCodeImg();
}

// Reports after every edit, not just when the answer changes. The code counts only while its row
// is required, and a field holding only spaces counts as filled.
void QVLoginAccountView::controlTextDidChange()
{
    if (!textChangeBlock)
        return;
    const bool complete = !accountField->text().isEmpty() && !psdSecureField->text().isEmpty() &&
                          (!m_needCode || !codeField->text().isEmpty());
    textChangeBlock(complete);
}

void QVLoginAccountView::resizeEvent(QResizeEvent*)
{
    relayout();
}

// With a width of 300 the account field spans x = 40 to 268 and the arrow 278 to 290. Children of
// codeView are placed relative to it, so their y values start again from 0.
void QVLoginAccountView::relayout()
{
    const int w = width();
    accountImg->setGeometry(10, 10, 20, 20);
    accountField->setGeometry(40, 10, w - 32 - 40, 20);
    moreBtn->setGeometry(w - 22, 14, 12, 12);
    lineAccount->setGeometry(0, 39, w, 1);
    psdImg->setGeometry(10, 50, 20, 20);
    psdSecureField->setGeometry(40, 50, w - 32 - 40, 20);
    eyesImg->setGeometry(w - 22, 54, 12, 12);
    linePsd->setGeometry(0, 79, w, 1);
    const int codeHeight = m_needCode ? 40 : 0;
    codeView->setGeometry(0, 80, w, codeHeight);
    codeView->setVisible(m_needCode);
    codeField->setGeometry(10, 10, w - 80 - 10, 20);
    codeImg->setGeometry(w - 70, 5, 70, 30);
    lineCode->setGeometry(0, 39, w, 1);
    // Changing the height can bring a resizeEvent and so a second relayout; that one sets the same
    // height, which ends the cycle.
    setFixedHeight(80 + codeHeight);
}

// Both fields are read-only and open their lists through the arrow buttons. The tags 1000 and 2000
// are what moreEvent uses to tell hospital from office, so they must change together with it.
QVLoginHospitalView::QVLoginHospitalView(QWidget* parent) : QWidget(parent)
{
    hospitalField = MakeField(this, QStringLiteral("请选择院区"));
    hospitalField->setReadOnly(true);
    moreHospital = MakeImageButton(this, QStringLiteral("down12x12"), QSize(12, 12));
    moreHospital->setCheckable(true);
    SetTag(moreHospital, 1000);
    lineHospital = MakeLine(this);
    officeField = MakeField(this, QStringLiteral("请选择科室"));
    officeField->setReadOnly(true);
    moreOffice = MakeImageButton(this, QStringLiteral("down12x12"), QSize(12, 12));
    moreOffice->setCheckable(true);
    SetTag(moreOffice, 2000);
    lineOffice = MakeLine(this);
    for (QToolButton* button : {moreHospital, moreOffice})
        connect(button, &QToolButton::clicked, this, [this, button] { moreEvent(button); });
    setFixedHeight(80);
}

void QVLoginHospitalView::moreEvent(QToolButton* sender)
{
    if (!delegate || !sender)
        return;
    if (QVLoginTag(sender) == 1000)
        delegate->selectedHospital(sender->isChecked());
    else if (QVLoginTag(sender) == 2000)
        delegate->selectedOffice(sender->isChecked());
}

void QVLoginHospitalView::resizeEvent(QResizeEvent*)
{
    const int w = width();
    hospitalField->setGeometry(10, 10, w - 32 - 10, 20);
    moreHospital->setGeometry(w - 22, 14, 12, 12);
    lineHospital->setGeometry(0, 39, w, 1);
    officeField->setGeometry(10, 50, w - 32 - 10, 20);
    moreOffice->setGeometry(w - 22, 54, 12, 12);
    lineOffice->setGeometry(0, 79, w, 1);
}

// The height of 40 must match the step QVLoginMoreView uses to place its rows. White is the
// unselected look, meant for that view's dark backdrop.
NSLoginBtnView::NSLoginBtnView(QWidget* parent) : QWidget(parent)
{
    accountBtn = new QPushButton(this);
    accountBtn->setFlat(true);
    accountBtn->setFont(SystemFont(12));
    deleteBtn = MakeImageButton(this, QStringLiteral("login_delete_white"), QSize(12, 12));
    line = new QWidget(this);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background-color: white;"));
    setFixedHeight(40);
}

// Also puts the text on the button, through retitle: setting accountStr alone changes nothing on
// screen until this or a resize runs.
void NSLoginBtnView::setIsSelected(bool selected)
{
    m_selected = selected;
    deleteBtn->setIcon(QVLoginImage(selected ? QStringLiteral("login_delete") : QStringLiteral("login_delete_white")));
    retitle();
    update();
}

void NSLoginBtnView::retitle()
{
    const QColor colour = m_selected ? kBlue : QColor(Qt::white);
    accountBtn->setStyleSheet(QStringLiteral("QPushButton{border:none;background:transparent;text-align:left;color:%1;}")
                                  .arg(colour.name()));
    const QFontMetrics metrics(accountBtn->font());
    // The name is shortened to the button's present width less 4 pixels, while the tool tip is
    // made from the whole name.
    accountBtn->setText(metrics.elidedText(platform::ShownText(accountStr), Qt::ElideRight, qMax(0, accountBtn->width() - 4)));
    accountBtn->setToolTip(platform::PlainToolTip(accountStr)); // an account, a hospital's or an office's name
}

void NSLoginBtnView::resizeEvent(QResizeEvent*)
{
    // In a row 200 wide the button spans x = 20 to 164 and the cross starts at 178. The new width
    // has to be set before retitle, which measures against it.
    accountBtn->setGeometry(20, 0, qMax(0, width() - 20 - 36), 40);
    deleteBtn->setGeometry(width() - 22, 14, 12, 12);
    line->setGeometry(0, 39, width(), 1);
    retitle();
}

// Unselected rows paint nothing, so the parent's translucent grey shows through them.
void NSLoginBtnView::paintEvent(QPaintEvent*)
{
    if (m_selected)
        QPainter(this).fillRect(rect(), Qt::white);
}

QVLoginMoreView::QVLoginMoreView(QWidget* parent) : QWidget(parent) {}

void QVLoginMoreView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QColor(0x33, 0x33, 0x33, 0x90));
}

// Row i sits at y = 40 * i. Rows below the view's bottom edge are clipped, so the view needs a
// height of 40 per row to show them all.
void QVLoginMoreView::resizeEvent(QResizeEvent*)
{
    for (std::size_t i = 0; i < allBtn.size(); ++i)
        allBtn[i]->setGeometry(0, int(40 * i), width(), 40);
}

void QVLoginMoreView::setUserList(const std::vector<std::shared_ptr<QVUserSelectInfoItem>>& list)
{
    std::vector<Row> rows;
    // A null item becomes a blank row and is not skipped, so row i still stands for list item i,
    // on which the tags and deleteMsg depend.
    for (const auto& item : list)
        rows.push_back({item ? item->account : QString(), item && item->isSelected});
    build(rows, true);
}

void QVLoginMoreView::setHospitalList(const std::vector<std::shared_ptr<QVHospitalItem>>& list)
{
    std::vector<Row> rows;
    for (const auto& item : list)
        rows.push_back({item ? item->hospitalName : QString(), item && item->isSelected});
    // Hospitals are built without delete buttons, and so are offices; only remembered accounts can
    // be removed from the list.
    build(rows, false);
}

void QVLoginMoreView::setOfficeList(const std::vector<std::shared_ptr<QVOfficeItem>>& list)
{
    std::vector<Row> rows;
    for (const auto& item : list)
        rows.push_back({item ? item->officeName : QString(), item && item->isSelected});
    build(rows, false);
}

// Old rows are destroyed at once, so this must not run while one of their buttons is still
// emitting its clicked signal.
void QVLoginMoreView::build(const std::vector<Row>& rows, bool deletable)
{
    for (NSLoginBtnView* row : allBtn)
        delete row;
    allBtn.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto* row = new NSLoginBtnView(this);
        row->setGeometry(0, int(40 * i), width(), 40);
        // The tag carries the row's index: the third row gets 1002 for choosing and, if deletable,
        // 2002 for removing.
        SetTag(row->accountBtn, 1000 + qint64(i));
        QPushButton* button = row->accountBtn;
        connect(button, &QPushButton::clicked, this, [this, button] { clickEvent(button); });
        if (deletable) {
            SetTag(row->deleteBtn, 2000 + qint64(i));
            QToolButton* remove = row->deleteBtn;
            connect(remove, &QToolButton::clicked, this, [this, remove] { deleteEvent(remove); });
        } else {
            row->deleteBtn->hide();
        }
        row->accountStr = rows[i].text;
        row->setIsSelected(rows[i].selected);
        row->setHiddenLine(i + 1 == rows.size());
        // Children added to a parent that is already visible stay hidden until they are shown.
        row->show();
        allBtn.push_back(row);
    }
}

// Restyles all rows by comparing tags, so one selection replaces another without a rebuild. The
// delegate gets the tag itself and has to subtract 1000 for the index.
void QVLoginMoreView::clickEvent(QPushButton* sender)
{
    const qint64 tag = QVLoginTag(sender);
    for (NSLoginBtnView* row : allBtn)
        row->setIsSelected(QVLoginTag(row->accountBtn) == tag);
    if (delegate)
        delegate->selectedMsg(tag);
}

// Finds the row by its button and passes on its current position, counted from 0, not the tag as
// clickEvent does.
void QVLoginMoreView::deleteEvent(QToolButton* sender)
{
    for (std::size_t i = 0; i < allBtn.size(); ++i) {
        if (allBtn[i]->deleteBtn != sender)
            continue;
        NSLoginBtnView* row = allBtn[i];
        // The row leaves allBtn before the delegate is told, so a rebuild from deleteMsg cannot
        // delete it a second time. deleteLater keeps its button alive until the click has been
        // handled. Returning straight after the call matters too, as the delegate may have
        // replaced the rows being looped over.
        allBtn.erase(allBtn.begin() + qint64(i));
        row->hide();
        row->deleteLater();
        if (delegate)
            delegate->deleteMsg(qint64(i));
        return;
    }
}
