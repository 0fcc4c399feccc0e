// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/login/UpdatePasswordWindowController.h"

#include "app/login/LoginRequests.h"
#include "app/login/QVUserInfoManager.h"
#include "app/platform/Alerts.h"
#include "app/platform/PlainText.h"
#include "app/platform/SystemColours.h"
#include "app/platform/WindowCentre.h"
#include "app/foundation/IniFile.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/service/RVJsonValues.h"

#include <QCloseEvent>
#include <QJsonObject>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <optional>

namespace {

// Shows the account, hospital and office of the signed-in user, and lets the user change the
// password and switch GPU use for web pages. The constructor lays out a form of fixed size inside
// a scroll area, then styles it, fills it and fits the window to the screen. A password change
// runs from updateAction through changeOldPassword and sendRequestToURL to checkResult, with
// m_requesting holding off a second one until the answer is in. Every way of closing ends in
// closeEvent, which empties the password fields and stops the modal run.
constexpr int kWidth = 400;
constexpr int kHeight = 460;

// The frames' and buttons' edge: half a point of the system grey inside the bounds, as
// a layer's border lies (one device pixel on a doubled screen). Style sheets only know
// whole pixels, so the edge is painted over the widget.
constexpr qreal kEdgeWidth = 0.5;

// A pen is centred on its path, so the rectangle is moved in by half its width: with 0.5 the path
// lies at 0.25 and the line covers 0 to 0.5, wholly inside the widget.
void PaintEdge(QWidget* widget)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(platform::kSystemGrey, kEdgeWidth));
    painter.setBrush(Qt::NoBrush);
    const qreal half = kEdgeWidth / 2;
    painter.drawRect(QRectF(widget->rect()).adjusted(half, half, -half, -half));
}

// A frame or button with the half-point edge drawn over what it paints itself.
template <typename Base>
class Edged : public Base {
public:
    using Base::Base;

protected:
    // The base class paints first; in the other order its background would cover the edge.
    void paintEvent(QPaintEvent* event) override
    {
        Base::paintEvent(event);
        PaintEdge(this);
    }
};
using EdgedFrame = Edged<QFrame>;
using EdgedButton = Edged<QPushButton>;

// The account's names come from the login service: every caption shows plain text.
QLabel* Caption(QWidget* parent, const QString& text, const QRect& place)
{
    QLabel* label = platform::PlainLabel(text, parent);
    label->setGeometry(place);
    return label;
}

// The parent owns the field; the place is in the parent's coordinates.
QLineEdit* SecureField(QWidget* parent, const QRect& place)
{
    auto* field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setGeometry(place);
    return field;
}

} // namespace

// Every child must exist before the three calls at the end, which style and fill them. The account
// texts are read here, and showing the window again only refits its size.
UpdatePasswordWindowController::UpdatePasswordWindowController(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("账号与密码"));
    // The form keeps its size; on a screen shorter than it, it scrolls inside the window.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    // Made without a parent because setWidget hands it to the scroll area, which then owns it.
    auto* form = new QWidget;
    form->setFixedSize(kWidth, kHeight);
    m_scroll->setWidget(form);

    headerLabel = Caption(form, QStringLiteral("账号与密码"), QRect(0, 0, kWidth, 40));
    headerLabel->setAlignment(Qt::AlignCenter);

    basicInfoView = new EdgedFrame(form);
    basicInfoView->setGeometry(20, 60, kWidth - 40, 110);
    // The caption is centred on the frame's top line: 51 plus half of 18 is 60, the frame's y. The
    // second caption does the same with 186 + 9 = 195. Moving a frame means moving its caption
    // too.
    basicInfoLabel = Caption(form, QStringLiteral(" 基本信息 "), QRect(32, 51, 64, 18));
    accountLabel = Caption(form, QString(), QRect(40, 78, kWidth - 80, 22));
    hospitalLabel = Caption(form, QString(), QRect(40, 106, kWidth - 80, 22));
    departmentLabel = Caption(form, QString(), QRect(40, 134, kWidth - 80, 22));

    updatePasswordView = new EdgedFrame(form);
    updatePasswordView->setGeometry(20, 195, kWidth - 40, 190);
    updatePasswordLabel = Caption(form, QStringLiteral(" 修改密码 "), QRect(32, 186, 64, 18));
    oldPasswordLabel = Caption(form, QStringLiteral("原密码："), QRect(40, 215, 80, 26));
    freshPasswordLabel = Caption(form, QStringLiteral("新密码："), QRect(40, 255, 80, 26));
    confirmPasswordLabel = Caption(form, QStringLiteral("确认密码："), QRect(40, 295, 80, 26));
    oldPasswordTextField = SecureField(form, QRect(125, 215, 235, 26));
    freshPasswordTextField = SecureField(form, QRect(125, 255, 235, 26));
    confirmPasswordTextField = SecureField(form, QRect(125, 295, 235, 26));
    updateButton = new EdgedButton(QStringLiteral("修改"), form);
    updateButton->setGeometry(260, 340, 100, 28);
    connect(updateButton, &QPushButton::clicked, this, [this] { updateAction(); });

    cefGPUCheckbox = new QCheckBox(QStringLiteral("网页使用GPU加速（重启后生效）"), form);
    cefGPUCheckbox->setGeometry(20, 410, 250, 24);
    // The signal is clicked and not toggled, since setChecked in initWindowAppearence must not
    // write the setting or ask about a restart.
    connect(cefGPUCheckbox, &QCheckBox::clicked, this, [this] { changeCefGPU(); });
    closeButton = new EdgedButton(QStringLiteral("关闭"), form);
    closeButton->setGeometry(280, 408, 100, 28);
    connect(closeButton, &QPushButton::clicked, this, [this] { closeAction(); });

    // The stacking the captions need: each sits on its frame's line.
    basicInfoLabel->raise();
    updatePasswordLabel->raise();

    initWindowAppearence();
    initCtrlData();
    fitToScreen();
}

// Takes the smaller of the form's height and the room on the screen. With room for 400 the window
// is 400 high and wider by the scroll bar; with 460 or more, or when the room is unknown, it has
// the form's own size.
void UpdatePasswordWindowController::fitToScreen()
{
    const QRect room = platform::RoomOnScreen(this);
    const int high = room.isEmpty() ? kHeight : std::min(kHeight, room.height());
    // A form that scrolls has its bar beside it, not over it.
    const int bar = high < kHeight ? m_scroll->verticalScrollBar()->sizeHint().width() : 0;
    setFixedSize(kWidth + bar, high);
}

void UpdatePasswordWindowController::showEvent(QShowEvent* event)
{
    fitToScreen(); // the screen it shows on, its frame known
    QWidget::showEvent(event);
}

// The scroll area is in no layout, so it has to be fitted to the window by hand.
void UpdatePasswordWindowController::resizeEvent(QResizeEvent*)
{
    m_scroll->setGeometry(rect());
}

void UpdatePasswordWindowController::initWindowAppearence()
{
    setAutoFillBackground(true);
    const QString window = palette().color(QPalette::Window).name();
    headerLabel->setStyleSheet(QStringLiteral("QLabel{background:#AAAAAA;}"));
    const QString button = QStringLiteral("QPushButton{background:rgb(218,218,218);border:none;}"
                                          "QPushButton:pressed{background:rgb(190,190,190);}");
    updateButton->setStyleSheet(button);
    closeButton->setStyleSheet(button);
    // The style draws no border of its own, because Edged paints the line afterwards.
    const QString frame = QStringLiteral("QFrame{border:none;background:transparent;}");
    updatePasswordView->setStyleSheet(frame);
    basicInfoView->setStyleSheet(frame);
    // The captions get the window's own colour as an opaque background, so the frame's line is
    // interrupted behind the text.
    const QString caption = QStringLiteral("QLabel{background:%1;}").arg(window);
    updatePasswordLabel->setStyleSheet(caption);
    basicInfoLabel->setStyleSheet(caption);

    // A missing entry leaves the text empty and the box unchecked; only "1" checks it.
    std::string value;
    (void)IniFile::Instance().GetStringValue("General", "CEFGPU", &value);
    cefGPUCheckbox->setChecked(value == "1");
}

// Hospital and office may be null when none is selected; they then read like an empty name.
void UpdatePasswordWindowController::initCtrlData()
{
    // Names from the login service, shown bounded.
    const auto named = [](const QString& name) { return name.isEmpty() ? QStringLiteral("无") : platform::ShownText(name); };
    const auto& user = QVUserInfoManager::sharedInstance();
    accountLabel->setText(QStringLiteral("账号:  %1").arg(named(user.username())));
    const auto hospital = user.selectedHospital();
    hospitalLabel->setText(QStringLiteral("院区:  %1").arg(named(hospital ? hospital->hospitalName : QString())));
    const auto office = user.selectedOffice();
    departmentLabel->setText(QStringLiteral("科室:  %1").arg(named(office ? office->officeName : QString())));
}

// The checks run in order and the first that fails shows its alert and ends the attempt, so
// nothing is sent until all pass. The texts are taken as typed, without trimming.
void UpdatePasswordWindowController::updateAction()
{
    if (m_requesting)
        return; // one change at a time
    const QString oldPassword = oldPasswordTextField->text();
    const QString freshPassword = freshPasswordTextField->text();
    const QString confirmPassword = confirmPasswordTextField->text();
    if (oldPassword.isEmpty()) {
        QvUtilityObj::showAlertWithMessage(QStringLiteral("请输入原密码"));
        return;
    }
    if (freshPassword.isEmpty()) {
        QvUtilityObj::showAlertWithMessage(QStringLiteral("请输入新密码"));
        return;
    }
    if (confirmPassword.isEmpty() || confirmPassword != freshPassword) {
        QvUtilityObj::showAlertWithMessage(QStringLiteral("两次输入的密码不一致"));
        return;
    }
    changeOldPassword(oldPassword, freshPassword);
}

void UpdatePasswordWindowController::changeOldPassword(const QString& oldPassword, const QString& freshPassword)
{
    (void)sendRequestToURL(getURL(), mashallParametersWithOldPassword(oldPassword, freshPassword));
}

// Spaces in the configured address are removed wherever they stand, not just at its ends.
QString UpdatePasswordWindowController::getURL()
{
    QString url = QvUtilityObj::getURLWith(QStringLiteral("ChangePasswordUrl"));
    return url.remove(QLatin1Char(' '));
}

// The confirmation is not sent; it is only compared in updateAction.
QVariantMap UpdatePasswordWindowController::mashallParametersWithOldPassword(const QString& oldPassword,
                                                                             const QString& freshPassword)
{
    return {{QStringLiteral("prePassword"), oldPassword}, {QStringLiteral("newPassword1"), freshPassword}};
}

// The result only says that the request was handed over; the outcome arrives in the callback. The
// flag is set before Send, so that the callback is always what clears it last.
bool UpdatePasswordWindowController::sendRequestToURL(const QString& url, const QVariantMap& parameters)
{
    m_requesting = true;
    // The window can be destroyed while the request is out; the guarded pointer then turns null
    // and the answer is dropped.
    QPointer<UpdatePasswordWindowController> self(this);
    loginnet::Send(url, 1, parameters, [self](const loginnet::Reply& reply) {
        if (!self)
            return;
        // Released before the reply is judged, so the user can try again after any failure.
        self->m_requesting = false;
        QJsonParseError error{};
        const QJsonDocument json = QJsonDocument::fromJson(reply.body, &error);
        // A 2xx status is not enough: an empty body or one that is not JSON also counts as a
        // failed request.
        const bool accepted = reply.ok && reply.status >= 200 && reply.status < 300 && error.error == QJsonParseError::NoError;
        if (!accepted) {
            QvUtilityObj::showAlertWithMessage(QStringLiteral("发送请求失败"));
            return;
        }
        (void)self->checkResult(json);
    });
    return true;
}

// Only a whole-number status of 0 is success. A status of 1 with a non-empty "errorMsg" shows that
// text; without a usable status the general failure message appears, even if the reply carries a
// text.
bool UpdatePasswordWindowController::checkResult(const QJsonDocument& reply)
{
    const QJsonObject object = reply.object();
    const auto status = reply.isObject() ? rvjson::WholeNumber(object.value(QLatin1String("status"))) : std::nullopt;
    if (status && *status == 0) {
        QvUtilityObj::showAlertWithMessage(QStringLiteral("修改密码成功"));
        // Closing goes through closeEvent, which clears the typed passwords.
        close();
        return true;
    }
    const QJsonValue message = object.value(QLatin1String("errorMsg"));
    if (status && message.isString() && !message.toString().isEmpty())
        QvUtilityObj::showAlertWithMessage(message.toString());
    else
        QvUtilityObj::showAlertWithMessage(QStringLiteral("发送请求失败"));
    return false;
}

// The setting is written before the question is asked, so declining the restart keeps it for the
// next start.
void UpdatePasswordWindowController::changeCefGPU()
{
    IniFile::Instance().SetValue("General", "CEFGPU", cefGPUCheckbox->isChecked() ? "1" : "0", "");
    platform::ShowSheet(this, QStringLiteral("配置必须重新启动应用程序才能生效。立即重启？"),
                        {QStringLiteral("确定"), QStringLiteral("取消")},
                        [self = QPointer<UpdatePasswordWindowController>(this)](int index) {
                            // Index 0 is the first button, the confirming one. The window may be
                            // gone by the time of the answer, and the restart handler may not be
                            // set.
                            if (index == 0 && self && self->m_relaunch)
                                self->m_relaunch();
                        });
}

void UpdatePasswordWindowController::closeAction()
{
    close();
}

// A request still out is not cancelled here; its answer is handled as long as the window object
// exists.
void UpdatePasswordWindowController::closeEvent(QCloseEvent* event)
{
    // The typed passwords do not outlive the window.
    oldPasswordTextField->clear();
    freshPasswordTextField->clear();
    confirmPasswordTextField->clear();
    stopAction();
    event->accept();
}

// Reached through closeEvent, so the close button, a successful change and the window's own frame
// need no separate call.
void UpdatePasswordWindowController::stopAction()
{
    platform::StopModal(this, 0);
}
