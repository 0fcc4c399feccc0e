// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/widgets/RVButton.h"

#include "app/platform/PlainText.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

// The hover mask draws its colour over the button's face, blended: a clear colour draws
// nothing and a translucent one lets the face show through. A filled background would
// be drawn opaque, the face gone under it.
class HoverMask : public QWidget {
public:
    explicit HoverMask(QWidget* parent) : QWidget(parent)
    {
        // The mask covers the whole button and would otherwise take the clicks meant for it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (colour.isValid() && colour.alpha() > 0)
            QPainter(this).fillRect(rect(), colour);
    }
};

} // namespace

// Titles, colours and images are kept in one table per property, keyed by state. Nothing is copied
// when the state changes: each getter looks its value up through Resolve at the time it is needed.
// Being checkable, the button flips its selected state on a click.
RVButton::RVButton(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setAttribute(Qt::WA_Hover);
    // The selected look follows the checked state; toggled fires only on a change,
    // so setIsSelected and this settle after one pass.
    connect(this, &QAbstractButton::toggled, this, &RVButton::StateChanged);
}

// The button has no parent, so the caller has to give it one or delete it.
RVButton* RVButton::buttonWithTitle(const QString& title, QObject* target, const char* member)
{
    auto* button = new RVButton;
    button->setTitle(title, Normal);
    button->addTarget(target, member);
    return button;
}

RVButton* RVButton::buttonWithImage(const QPixmap& image, QObject* target, const char* member)
{
    auto* button = new RVButton;
    button->setImage(image, Normal);
    button->addTarget(target, member);
    return button;
}

// Connects by name, so member must be a SLOT() or SIGNAL() string, and a wrong one shows up at run
// time. With either argument null nothing is connected.
void RVButton::addTarget(QObject* target, const char* member)
{
    if (target && member)
        connect(this, SIGNAL(clicked()), target, member);
}

void RVButton::setTitle(const QString& title, unsigned state)
{
    m_titles[state] = platform::ShownText(title); // a tab's title names the patient
}
void RVButton::setTitleColor(const QColor& color, unsigned state)
{
    m_titleColors[state] = color;
}
void RVButton::setImage(const QPixmap& image, unsigned state)
{
    m_images[state] = image;
}
void RVButton::setBackgroundColor(const QColor& color, unsigned state)
{
    m_backgroundColors[state] = color;
}
void RVButton::setBackgroundImage(const QPixmap& image, unsigned state)
{
    m_backgroundImages[state] = image;
}

// Also sets the base class's text, which the version with a state leaves alone. The table takes
// the text as already prepared by ShownText.
void RVButton::setTitle(const QString& title)
{
    setText(platform::ShownText(title));
    m_titles[Normal] = text();
}

void RVButton::setImage(const QPixmap& image)
{
    setIcon(QIcon(image));
    m_images[Normal] = image;
}

// A null pixmap leaves the entry for its state as it was, so this can replace images but not
// remove them.
void RVButton::setNormalImage(const QPixmap& normal, const QPixmap& highLighted, const QPixmap& selected,
                              const QPixmap& disabled)
{
    const std::pair<unsigned, const QPixmap*> entries[] = {
        {Normal, &normal}, {Highlighted, &highLighted}, {Selected, &selected}, {Disabled, &disabled}};
    for (const auto& [state, image] : entries)
        if (!image->isNull())
            m_images[state] = *image;
}

void RVButton::setIsSelected(bool selected)
{
    m_isSelected = selected;
    setChecked(selected);
}

// Ends the hover as well, since hovering outranks selected in currentState and would hide the new
// look. The highlight returns when the pointer next enters.
void RVButton::StateChanged(bool checked)
{
    m_isSelected = checked;
    if (m_mouseHovering)
        EndHover();
    else
        update();
}

void RVButton::EndHover()
{
    m_mouseHovering = false;
    if (m_maskView)
        m_maskView->hide();
    update();
}

// Fixes the font at the first call; later changes to the widget's own font no longer reach the
// title.
QFont RVButton::titleFont()
{
    if (!m_titleFont)
        m_titleFont = drawnTitleFont();
    return *m_titleFont;
}

// Gives the same font without storing it, so that measuring in sizeHint does not fix it.
QFont RVButton::drawnTitleFont() const
{
    if (m_titleFont)
        return *m_titleFont;
    QFont font = QWidget::font();
    font.setPixelSize(15);
    return font;
}

void RVButton::setMaskColor(const QColor& color)
{
    m_maskColor = color;
    // The cast holds because maskView creates a HoverMask. An invalid colour set here makes the
    // mask draw nothing, whereas a mask that was never given one is half-clear grey.
    static_cast<HoverMask*>(maskView())->colour = color;
    m_maskView->update();
}

void RVButton::setBorder(const QColor& color, double width)
{
    m_borderColor = color;
    m_borderWidth = std::max(0.0, width);
    update();
}

QWidget* RVButton::maskView()
{
    if (!m_maskView) {
        auto* mask = new HoverMask(this);
        mask->colour = m_maskColor.isValid() ? m_maskColor : QColor::fromRgbF(0.5, 0.5, 0.5, 0.5);
        m_maskView = mask;
        m_maskView->setGeometry(rect());
        // Hidden explicitly, or a mask made before the button is first shown would appear along
        // with it.
        m_maskView->hide();
    }
    return m_maskView;
}

// Disabled wins over hovering, and hovering over selected. A selected button under the pointer
// therefore reports Highlighted, which is why Resolve has a separate step for Selected.
unsigned RVButton::currentState() const
{
    if (!isEnabled())
        return Disabled;
    if (m_mouseHovering)
        return Highlighted;
    return m_isSelected ? Selected : Normal;
}

// Tries the current state, then Selected if the button is selected, then Normal. With entries for
// Selected and Normal only, a selected button under the pointer gets the Selected one, an
// unselected one the Normal one. An empty result leaves the default to the getter.
template <class V>
std::optional<V> RVButton::Resolve(const std::map<unsigned, V>& table) const
{
    if (auto it = table.find(currentState()); it != table.end())
        return it->second;
    if (m_isSelected)
        if (auto it = table.find(Selected); it != table.end())
            return it->second;
    if (auto it = table.find(Normal); it != table.end())
        return it->second;
    return std::nullopt;
}

QString RVButton::currentTitle() const
{
    return Resolve(m_titles).value_or(QString());
}
QColor RVButton::currentTitleColor() const
{
    return Resolve(m_titleColors).value_or(QColor(0, 122, 255));
}
QPixmap RVButton::currentImage() const
{
    return Resolve(m_images).value_or(QPixmap());
}
QColor RVButton::backgroundColor() const
{
    return Resolve(m_backgroundColors).value_or(QColor(0, 0, 0, 0));
}
QPixmap RVButton::backgroundImage() const
{
    return Resolve(m_backgroundImages).value_or(QPixmap());
}

QSize RVButton::sizeHint() const
{
    // Measured with the font the title is drawn with.
    const QFontMetrics metrics(drawnTitleFont());
    const QSize image = currentImage().size();
    const int title = int(std::ceil(QFontMetricsF(drawnTitleFont()).horizontalAdvance(currentTitle())));
    // A title 80 wide and an image 20 wide need 110 without insets. The extra 10 is added even
    // when one of the two is absent.
    return QSize(title + image.width() + 10 + m_contentInsets.left() +
                     m_contentInsets.right(),
                 std::max(metrics.height(), image.height()) + m_contentInsets.top() + m_contentInsets.bottom());
}

void RVButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_mouseHovering = true;
    QWidget* mask = maskView();
    mask->setGeometry(rect());
    // Children added since the last hover would otherwise lie above the mask.
    mask->raise();
    mask->show();
    update();
}

void RVButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    EndHover();
}

void RVButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // No layout manages the mask, so it has to follow the button's size here.
    if (m_maskView)
        m_maskView->setGeometry(rect());
}

// Paints background, border and content in that order; the mask, being a child widget, comes on
// top afterwards.
void RVButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (m_topCornerRadius > 0) {
        QPainterPath clip;
        // The shape reaches one radius below the button, so its lower corners fall outside and
        // only the top ones look round. With radius 6 and height 30 it is 36 high, and the lower
        // curves lie between 30 and 36.
        clip.addRoundedRect(r.adjusted(0, 0, 0, m_topCornerRadius), m_topCornerRadius, m_topCornerRadius);
        painter.setClipPath(clip);
    }
    // The mouse over an unselected button shows the selected background when one is set.
    const bool hoverOverride = m_mouseHovering && !m_isSelected;
    QPixmap background = backgroundImage();
    if (!background.isNull()) {
        // Goes ahead of a Highlighted background too, if both are set.
        if (hoverOverride && m_backgroundImages.count(Selected))
            background = m_backgroundImages.at(Selected);
        painter.drawPixmap(r.toRect(), background);
    } else {
        QColor colour = backgroundColor();
        if (hoverOverride && m_backgroundColors.count(Selected))
            colour = m_backgroundColors.at(Selected);
        painter.fillRect(r, colour);
    }
    if (m_borderWidth > 0 && m_borderColor.isValid()) {
        // Inside the edge, as a layer's border lies within its bounds.
        const double half = m_borderWidth / 2;
        // The pen is centred on the rectangle's edge: with width 2 the rectangle moves in by 1,
        // and the stroke covers the outer 2 pixels.
        painter.setPen(QPen(m_borderColor, m_borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(half, half, -half, -half));
    }
    // The content is not cut by the rounded corners.
    painter.setClipping(false);

    const double x = r.x() + m_contentInsets.left();
    const double y = r.y() + m_contentInsets.top();
    const double w = r.width() - m_contentInsets.left() - m_contentInsets.right();
    const double h = r.height() - m_contentInsets.top() - m_contentInsets.bottom();
    const QString title = currentTitle();
    const QPixmap image = currentImage();
    if (!title.isEmpty() && !image.isNull()) {
        DrawTitleImage(painter, title, image, QRectF(x, y, w, h));
    } else if (!image.isNull()) {
        // Pixels to logical units: 40 pixels at ratio 2 take up 20.
        const double iw = image.width() / image.devicePixelRatio();
        QRectF box(x, y, w, h);
        // DrawImage centres in the box it is given, so a box exactly as wide as the image places
        // it. In an area 100 wide an image of 20 starts at 5 on the left or at 75 on the right.
        if (m_contentPosition == Left)
            box = QRectF(x + 5, y, iw, h);
        else if (m_contentPosition == Right)
            box = QRectF(x + w - iw - 5, y, iw, h);
        DrawImage(painter, image, box);
    } else if (!title.isEmpty()) {
        painter.setFont(titleFont());
        const double tw = QFontMetricsF(titleFont()).horizontalAdvance(title);
        QRectF box(x, y, w, h);
        if (m_contentPosition == Left)
            box = QRectF(x + 5, y, tw, h);
        else if (m_contentPosition == Right)
            box = QRectF(x + w - tw - 5, y, tw, h);
        DrawTitle(painter, title, box);
    }
}

// Draws at the image's own logical size, centred. It is not scaled to rect and sticks out when
// larger.
void RVButton::DrawImage(QPainter& painter, const QPixmap& image, const QRectF& rect)
{
    const QSizeF size = image.size() / image.devicePixelRatio();
    painter.drawPixmap(QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size), image,
                       QRectF(image.rect()));
}

// Centres a box of the measured text size in rect, so left alignment inside that box does not
// shift the title.
void RVButton::DrawTitle(QPainter& painter, const QString& title, const QRectF& rect)
{
    painter.setFont(titleFont());
    painter.setPen(currentTitleColor());
    const QFontMetricsF metrics(titleFont());
    const QSizeF size(metrics.horizontalAdvance(title), metrics.height());
    const QRectF box(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, title);
}

void RVButton::DrawTitleImage(QPainter& painter, const QString& title, const QPixmap& image, const QRectF& rect)
{
    if (m_imagePosition != ImageLeft)
        return;
    const QFontMetricsF metrics(titleFont());
    const QSizeF text(metrics.horizontalAdvance(title), metrics.height());
    const QSizeF picture = image.size() / image.devicePixelRatio();
    // Image and title move as one group with a gap of 5. An image of 20 and a title of 50 make 75:
    // in a width of 200 the group starts at 62.5 centred, 5 at the left or 120 at the right.
    const double group = picture.width() + 5 + text.width();
    double left = rect.x() + rect.width() / 2 - group / 2;
    if (m_contentPosition == Left)
        left = rect.x() + 5;
    else if (m_contentPosition == Right)
        left = rect.x() + rect.width() - 5 - group;
    const double cy = rect.y() + rect.height() / 2;
    // The taller of the two sets the height of the title's box, which is centred on the same
    // middle line as the image.
    const double height = std::max(text.height(), picture.height());
    painter.drawPixmap(QRectF(QPointF(left, cy - picture.height() / 2), picture), image, QRectF(image.rect()));
    DrawTitle(painter, title, QRectF(left + picture.width() + 5, cy - height / 2, text.width(), height));
}
