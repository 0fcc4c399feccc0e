// SPDX-License-Identifier: GPL-3.0-or-later
// The passive views of the login window: the account rows (account, password,
// captcha), the hospital and office rows, the drop-down list and its rows, and the
// header images. They own no data beyond their widgets and report every action to a
// delegate. GUI thread only.
#pragma once

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QVHospitalItem;
class QVOfficeItem;
class QVUserSelectInfoItem;

// The images of the login window, drawn here rather than shipped as files.
QPixmap QVLoginImage(const QString& name);

class QVLoginAccountDelegate {
public:
    virtual ~QVLoginAccountDelegate() = default;
    virtual void selectedAccount(bool open) = 0;
    virtual void changeCodeImg() = 0;
};

class QVLoginMoreDelegate {
public:
    virtual ~QVLoginMoreDelegate() = default;
    virtual void selectedMsg(qint64 tag) = 0;
    virtual void deleteMsg(qint64 index) = 0;
};

class QVLoginHospitalDelegate {
public:
    virtual ~QVLoginHospitalDelegate() = default;
    virtual void selectedHospital(bool open) = 0;
    virtual void selectedOffice(bool open) = 0;
};

// The account and password fields: a half-transparent caret once the field takes the
// focus. Qt inverts whatever lies under its own caret, whatever the text colour, so
// the field hides that one and draws its own, blinking at the desktop's rate.
class QVLoginField : public QLineEdit {
public:
    static const QColor kInsertionPointColor; // RGBA 0x33333380

    explicit QVLoginField(QWidget* parent = nullptr);

    // Invalid until the field first takes the focus.
    QColor insertionPointColor() const { return m_insertionPointColor; }
    // Whether the caret is drawn now (focused, editable, nothing selected, blink phase on).
    bool caretShown() const;
    // Where the caret is drawn.
    QRect caretRect() const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restartBlink();

    QColor m_insertionPointColor;
    bool m_focused = false;
    bool m_blinkOn = true;
    QTimer m_blink;
};

// The login window's check box: its picture against the left edge, its title
// against the right edge (a tool button would set the title just after the picture).
class QVLoginCheckBox : public QToolButton {
public:
    explicit QVLoginCheckBox(const QString& title, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A header image; dragging on it moves the window.
class QVLoginImageView : public QLabel {
public:
    explicit QVLoginImageView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint m_grab;
};

class QVLoginAccountView : public QWidget {
public:
    explicit QVLoginAccountView(QWidget* parent = nullptr);

    QVLoginAccountDelegate* delegate = nullptr;
    // Called after every edit: whether the fields shown are complete.
    std::function<void(bool)> textChangeBlock;
    // Called when the captcha row appears or goes, so that the owner can move what lies below.
    std::function<void()> heightChanged;

    bool needCode() const { return m_needCode; }
    // YES shows the captcha row and empties its field; NO hides it and keeps the text.
    void setNeedCode(bool needCode);
    // Shows a captcha picture (or the grey placeholder) stretched on both axes to the
    // whole button, whatever its own size and proportions.
    void setCodeImage(const QPixmap& picture);

    QLabel* accountImg;
    QVLoginField* accountField;
    QToolButton* moreBtn;
    QWidget* lineAccount;
    QLabel* psdImg;
    QVLoginField* psdSecureField;
    QLabel* eyesImg;
    QWidget* linePsd;
    QWidget* codeView;
    QLineEdit* codeField;
    QToolButton* codeImg;
    QWidget* lineCode;

    void moreEvent();
    void changeEvent();
    void controlTextDidChange();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    bool m_needCode = false;
};

class QVLoginHospitalView : public QWidget {
public:
    explicit QVLoginHospitalView(QWidget* parent = nullptr);

    QVLoginHospitalDelegate* delegate = nullptr;
    QLineEdit* hospitalField;
    QToolButton* moreHospital; // tag 1000
    QWidget* lineHospital;
    QLineEdit* officeField;
    QToolButton* moreOffice; // tag 2000
    QWidget* lineOffice;

    void moreEvent(QToolButton* sender);

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// One row of the drop-down list, 40 high.
class NSLoginBtnView : public QWidget {
public:
    explicit NSLoginBtnView(QWidget* parent = nullptr);

    QPushButton* accountBtn;
    QToolButton* deleteBtn;
    QWidget* line;
    QString accountStr;

    bool isSelected() const { return m_selected; }
    void setIsSelected(bool selected);
    void setHiddenLine(bool hidden) { line->setHidden(hidden); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retitle();
    bool m_selected = false;
};

class QVLoginMoreView : public QWidget {
public:
    explicit QVLoginMoreView(QWidget* parent = nullptr);

    QVLoginMoreDelegate* delegate = nullptr;
    std::vector<NSLoginBtnView*> allBtn;

    void setUserList(const std::vector<std::shared_ptr<QVUserSelectInfoItem>>& list);
    void setHospitalList(const std::vector<std::shared_ptr<QVHospitalItem>>& list);
    void setOfficeList(const std::vector<std::shared_ptr<QVOfficeItem>>& list);

    void clickEvent(QPushButton* sender);
    void deleteEvent(QToolButton* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Row {
        QString text;
        bool selected;
    };
    void build(const std::vector<Row>& rows, bool deletable);
};

// The tag of a button (1000 + row and the like), kept as a property.
qint64 QVLoginTag(const QObject* button);
