// SPDX-License-Identifier: GPL-3.0-or-later
// Labels. RVLabel draws its text in a band of height textHeight, centred vertically
// in the widget. Laid out by constraints, it sizes itself in its constraint pass: it
// sets or adds a width or a height constraint of its own computed from its text (the
// cases are in RVLabel.cpp); a constraint's constant becomes the widget's fixed width
// or height. Placed by its geometry it only keeps a one-line band.
// NSLabel is a plain read-only label whose text is centred vertically and shown as plain
// text, never HTML; while disabled it lets clicks through to the widget below. GUI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

namespace widgets {
// The text-alignment codes of the labels: 0 left, 1 right, 2 centre, 3 justified,
// 4 natural. None for any other code.
std::optional<Qt::Alignment> HorizontalAlignment(qint64 code);
} // namespace widgets

// What a label reads of its layout: its own width or height, or its left or right
// edge held by its parent (constant = the inset). Shared, so that whoever made a
// constraint and the label that changes its constant see the same one.
struct RVLayoutConstraint {
    enum Attribute { Left, Right, Width, Height };
    Attribute firstAttribute = Width;
    double constant = 0;
};
using RVLayoutConstraintRef = std::shared_ptr<RVLayoutConstraint>;

class RVLabel : public QWidget {
    Q_OBJECT
public:
    explicit RVLabel(QWidget* parent = nullptr);

    // The 14-pixel system font and black until set.
    QFont font() const;
    void setFont(const QFont& font);
    QColor textColor() const;
    void setTextColor(const QColor& colour); // an invalid colour means black
    QString string() const { return m_string; }
    void setString(const QString& text);     // a null text shows as ""; bounded (platform::ShownText)
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& colour);
    qint64 numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(qint64 count);     // wraps at any character unless 1
    qint64 alignment() const { return m_alignment; }
    void setAlignment(qint64 code);          // other codes keep the drawn alignment
    double textHeight() const { return m_textHeight; }
    // The band the text is drawn in: full width, textHeight high, centred.
    QRectF textBand() const;
    Qt::Alignment drawnAlignment() const { return m_drawnAlignment; }
    bool wraps() const { return m_numberOfLines != 1; }

    // Line height of the font (ascent + descent).
    double lineHeight() const;
    // Between two lines of a text that is set: the line height less the top of the
    // font's bounding box, 0 when that is negative. In the drawing and in the height a
    // label between two edges takes.
    double lineSpacing() const;

    // Placed by its geometry (as made) or by constraints.
    bool translatesAutoresizingMaskIntoConstraints() const { return m_translatesAutoresizingMask; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool on) { m_translatesAutoresizingMask = on; }
    // A constraint made by whoever lays the label out: Width and Height are the
    // label's (and fix its size at once), Left and Right its parent's.
    RVLayoutConstraintRef addConstraint(RVLayoutConstraint::Attribute attribute, double constant);
    const QList<RVLayoutConstraintRef>& constraints() const { return m_constraints; }
    const QList<RVLayoutConstraintRef>& superviewConstraints() const { return m_superviewConstraints; }
    // The constraints the label made itself; it never removes them.
    const QList<RVLayoutConstraintRef>& customConstraint() const { return m_customConstraint; }
    void setCustomConstraint(const QList<RVLayoutConstraintRef>& list) { m_customConstraint = list; }

    // The sizing pass. It runs when shown and after setNeedsUpdateConstraints while
    // shown, once for each request; updateConstraintsIfNeeded runs a requested pass now.
    void updateConstraints();
    void setNeedsUpdateConstraints();
    bool needsUpdateConstraints() const { return m_needsUpdateConstraints; }
    void updateConstraintsIfNeeded();
    void invalidateIntrinsicContentSize() { setNeedsUpdateConstraints(); }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The widget's fixed width and height follow the last width and height constraints.
    void applyConstraints();
    void setOwnConstraint(RVLayoutConstraintRef& found, RVLayoutConstraint::Attribute attribute, double constant);

    double m_textHeight = 0;
    mutable QFont m_font;
    mutable bool m_hasFont = false;
    QColor m_textColor;
    QString m_string;
    QColor m_backgroundColor;
    qint64 m_numberOfLines = 1;
    qint64 m_alignment = 0;
    Qt::Alignment m_drawnAlignment = Qt::AlignLeft;
    bool m_translatesAutoresizingMask = true;
    bool m_needsUpdateConstraints = true;
    QList<RVLayoutConstraintRef> m_constraints;
    QList<RVLayoutConstraintRef> m_superviewConstraints;
    QList<RVLayoutConstraintRef> m_customConstraint;
};

class NSLabel : public QLabel {
    Q_OBJECT
public:
    explicit NSLabel(QWidget* parent = nullptr);

    // Text, font and alignment code (see HorizontalAlignment) at once; the text is
    // centred vertically, bounded as platform::ShownText bounds it.
    void setText(const QString& text, const QFont& font, qint64 textAlignment);
    qint64 textAlignment() const { return m_textAlignment; }

protected:
    void changeEvent(QEvent* event) override;

private:
    qint64 m_textAlignment = 0;
};
