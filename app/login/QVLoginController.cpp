// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/login/QVLoginController.h"

#include "app/login/QVAPIManager.h"
#include "app/login/QVLoginService.h"
#include "app/login/QVUserInfoManager.h"
#include "app/login/QVUserSelectInfoModel.h"
#include "app/platform/Alerts.h"
#include "app/platform/Dispatch.h"
#include "app/platform/Folders.h"
#include "app/platform/PictureBytes.h"
#include "app/platform/PlainText.h"
#include "app/platform/UserDefaults.h"
#include "app/platform/WindowCentre.h"
#include "app/service/QVNetworkAgent.h"

#include <QCloseEvent>
#include <QDebug>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>

namespace {

// Runs the login window: a card with an account stage and a hospital stage, inside a frameless
// window that draws its own shadow. sureEvent() starts the request of the current stage; its
// result returns to the GUI thread and leads to the hospital stage, to an error sheet, or to
// saving the account and ending the modal run. One drop-down list serves accounts, hospitals and
// offices, and m_type tells whose rows it holds. m_busy counts the sign-in requests under way,
// while a round number drops late captcha replies.
constexpr int kMargin = 10; // room for the window's shadow

QFont SystemFont(int size)
{
    QFont font;
    font.setPixelSize(size);
    return font;
}

// The list is stored as one text and so replaces the stored one as a whole: the caller passes all
// accounts that are to stay. A failed write is logged and does not stop the login.
void WriteStored(const QVUserSelectInfoModel& model)
{
    auto& defaults = platform::UserDefaults::Standard();
    defaults.SetValue(platform::defaults::kAllLoginAccountList, model.toText());
    if (!defaults.Sync())
        qWarning().noquote() << "the remembered accounts could not be written";
}

} // namespace

// Builds the widgets of both stages at once and hides those of the hospital stage, so that a
// change of stage only shows, hides and places them. loadDefaultData() comes last because it fills
// fields, box and list that must exist by then.
QVLoginController::QVLoginController(QWidget* parent)
    : QWidget(parent), m_userListModel(std::make_shared<QVUserSelectInfoModel>()),
      m_loginService(std::make_unique<QVLoginService>())
{
    setFixedSize(kWidth, kHeight);
    bgImage = new QVLoginImageView(this);
    bgImage->setPixmap(QVLoginImage(QStringLiteral("login_bg")));
    waveImage = new QVLoginImageView(this);
    waveImage->setPixmap(QVLoginImage(QStringLiteral("login_wave")));
    logoImage = new QLabel(this);
    logoImage->setPixmap(QVLoginImage(QStringLiteral("login_logo")));
    logoImage->setScaledContents(true);
    accountV = new QVLoginAccountView(this);
    accountV->delegate = this;
    accountV->setNeedCode(false);
    hospitalV = new QVLoginHospitalView(this);
    hospitalV->delegate = this;
    hospitalV->hide();

    remberBtn = new QVLoginCheckBox(QStringLiteral("记住密码"), this);
    QIcon box;
    box.addPixmap(QVLoginImage(QStringLiteral("login_rember_Nor")), QIcon::Normal, QIcon::Off);
    box.addPixmap(QVLoginImage(QStringLiteral("login_rember_Sel")), QIcon::Normal, QIcon::On);
    remberBtn->setIcon(box);
    remberBtn->setIconSize(QSize(12, 12));
    remberBtn->setFont(SystemFont(12));
    QPalette title = remberBtn->palette();
    title.setColor(QPalette::ButtonText, QColor(0x33, 0x33, 0x33));
    remberBtn->setPalette(title);
    connect(remberBtn, &QToolButton::clicked, this, [this] { remberEvent(); });
    secretNote = platform::PlainLabel({}, this);
    secretNote->setFont(SystemFont(12));
    secretNote->setStyleSheet(QStringLiteral("QLabel{color:#FA8C16;background:transparent;}"));
    secretNote->hide();

    sureBtn = new QPushButton(QStringLiteral("登录"), this);
    sureBtn->setFont(SystemFont(14));
    // The button's face is its picture, stretched over the whole button, with the title
    // drawn over it; a pill of the picture's colour stands in when it is missing.
    const auto face = [](const char* name, const char* colour) {
        const QString path = platform::PathForResource(QString::fromLatin1(name), QStringLiteral("png"));
        if (path.isEmpty())
            return QStringLiteral("border-radius:20px;background:%1;").arg(QLatin1String(colour));
        return QStringLiteral("background:transparent;border-image:url(\"%1\") 0 0 0 0 stretch stretch;").arg(path);
    };
    // Both texts go in with one arg() call, which fills %1 and %2 in a single pass, so a "%" in a
    // picture's path is not taken for a place marker.
    sureBtn->setStyleSheet(QStringLiteral("QPushButton{border:none;color:#FFFFFF;%1}QPushButton:disabled{%2}")
                               .arg(face("login_btn_sle", "#1890FF"), face("login_btn_sle_disable", "#8CC8FF")));
    sureBtn->setEnabled(false);
    connect(sureBtn, &QPushButton::clicked, this, [this] { sureEvent(); });

    cancelBtn = new QPushButton(QStringLiteral("取消"), this);
    cancelBtn->setFont(SystemFont(14));
    cancelBtn->setStyleSheet(QStringLiteral("QPushButton{border:1px solid #999999;border-radius:20px;"
                                            "background:transparent;color:#999999;}"));
    cancelBtn->hide();
    connect(cancelBtn, &QPushButton::clicked, this, [this] { cancelEvent(); });

    scrollView = new QScrollArea(this);
    scrollView->setFrameShape(QFrame::NoFrame);
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    scrollView->viewport()->setAutoFillBackground(false);
    // Made without a parent, because setWidget() below gives it one and takes over its ownership.
    moreV = new QVLoginMoreView;
    moreV->delegate = this;
    scrollView->setWidget(moreV);
    scrollView->setWidgetResizable(false);
    scrollView->hide();

    accountV->textChangeBlock = [this](bool enabled) { sureBtn->setEnabled(enabled); };
    // relayout() measures the rows below from this view's height, so they have to be placed again
    // when it changes.
    accountV->heightChanged = [this] { relayout(); };
    m_type = 0;
    relayout();
    loadDefaultData();
}

QVLoginController::~QVLoginController() = default;

void QVLoginController::relayout()
{
    bgImage->setGeometry(0, 0, kWidth, 180);
    waveImage->setGeometry(0, 120, kWidth, 60);
    logoImage->setGeometry((kWidth - 100) / 2, 60, 100, 100);
    accountV->setGeometry(50, 190, kWidth - 100, accountV->height());
    hospitalV->setGeometry(50, 190, kWidth - 100, 80);
    // QRect::bottom() is the last row inside, hence the + 1. With a height of 80 the view ends
    // before 270 and the box starts at 290. The account view is measured even while it is hidden
    // in the hospital stage.
    const int remberTop = accountV->geometry().bottom() + 1 + 20;
    remberBtn->setGeometry(50, remberTop, 70, 17);
    secretNote->setGeometry(125, remberTop, kWidth - 175, 17);
    // With the box at 290 the button starts at 347 in the account stage and at 310 in the hospital
    // stage, where the box is hidden and needs no space below it.
    const int sureTop = remberTop + 17 + (atHospitalStage() ? 3 : 40);
    sureBtn->setGeometry(50, sureTop, 200, 40);
    cancelBtn->setGeometry(50, sureTop + 60, 200, 40);
}

void QVLoginController::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Qt::white);
}

void QVLoginController::mousePressEvent(QMouseEvent* event)
{
    // Keeps the distance from the window's corner to the pointer, so that mouseMoveEvent() can
    // move the window without a jump at the start of the drag.
    m_grab = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
}

void QVLoginController::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        window()->move(event->globalPosition().toPoint() - m_grab);
}

void QVLoginController::loadDefaultData()
{
    const auto stored = QVUserSelectInfoModel::Stored();
    // Runs before the items are shared with m_userListModel, so that they already carry their
    // passwords when the fields are filled below.
    stored->loadPasswords();
    m_userListModel->secretsUnavailable = stored->secretsUnavailable;
    if (!stored->list.empty()) {
        m_userListModel->list = stored->list;
        sizeList(m_userListModel->list.size());
        moreV->setUserList(m_userListModel->list);
    }
    for (const auto& item : m_userListModel->list) {
        if (!item || !item->isSelected)
            continue;
        m_userModel = item;
        accountV->accountField->setText(item->account);
        accountV->psdSecureField->setText(item->psdStr);
        if (!item->account.isEmpty() && !item->psdStr.isEmpty())
            sureBtn->setEnabled(true);
        // The constructor is still running and the window not yet on show, so the focus is cleared
        // a moment later. With this as the context, the timer does nothing if the controller is
        // gone by then.
        QTimer::singleShot(100, this, [this] {
            if (QWidget* focus = focusWidget())
                focus->clearFocus();
        });
        break;
    }
    remberBtn->setChecked(QVLoginSwitches::shouldSaveLocalPassword());
    // With an empty list there is no password lookup to learn from, so the secret store is asked
    // directly; otherwise the flag left by the stored list answers.
    if (remberBtn->isChecked())
        noteWhereSecretsGo(stored->list.empty() ? !QVUserSelectInfoModel::secretStoreAnswers()
                                                : stored->secretsUnavailable);
}

void QVLoginController::remberEvent()
{
    QVLoginSwitches::setShouldSaveLocalPassword(remberBtn->isChecked());
    // The tests run from cheap to costly: the secret store is asked only when the note has not
    // been given and the flag does not already say that the store is unavailable.
    if (remberBtn->isChecked() && !m_secretNoted)
        noteWhereSecretsGo(m_userListModel->secretsUnavailable || !QVUserSelectInfoModel::secretStoreAnswers());
}

void QVLoginController::noteWhereSecretsGo(bool unavailable)
{
    // Said once: the doctor learns it when the box is on, not at every click.
    if (!unavailable || m_secretNoted)
        return;
    m_secretNoted = true;
    secretNote->setText(QStringLiteral("仅记住账号，不记密码"));
    secretNote->setToolTip(QStringLiteral("系统密钥环不可用，密码不会保存"));
    // In the hospital stage the note stays hidden but counts as given; cancelEvent() shows it on
    // the way back because m_secretNoted is set.
    secretNote->setVisible(!atHospitalStage());
}

void QVLoginController::sureEvent()
{
    if (requestIng())
        return;
    if (atHospitalStage())
        loginAfterSelectHospitalRequest();
    else
        loginInRequest();
}

void QVLoginController::loginInRequest()
{
    hideList();
    auto& user = QVUserInfoManager::sharedInstance();
    // The request below takes neither name nor password as an argument, so both must be in the
    // shared user info before it starts.
    user.setUsername(accountV->accountField->text());
    user.setPassword(accountV->psdSecureField->text());
    // Lowered again by the last line of handleFirstStage(). That method has no early return, and
    // one added there would leave the count raised.
    ++m_busy;
    // A QPointer turns null when the widget is destroyed, so a late result is dropped. It is
    // tested inside RunOnGui because the widget lives and dies on the GUI thread.
    QPointer<QVLoginController> self(this);
    m_loginService->startLoginWithCaptchId(m_captchId, accountV->codeField->text(), remberBtn->isChecked(), true,
                                           [self](const std::shared_ptr<QVLoginResult>& result) {
                                               platform::RunOnGui([self, result] {
                                                   if (self)
                                                       self->handleFirstStage(result);
                                               });
                                           });
}

void QVLoginController::handleFirstStage(const std::shared_ptr<QVLoginResult>& result)
{
    // Type 2 asks for a hospital, type 1 completes the login, and any other type shows its error.
    // A null result only lowers the count.
    if (result && result->resultType == 2) {
        m_accountId = result->accountID;
        if (QVLoginSwitches::shouldAutoLoginIn()) {
            // Without a remembered account an empty item stands in. Choices that are null here do
            // no harm, as selectHospital() and selectOffice() put empty items in their place.
            const auto& model = m_userModel ? m_userModel : std::make_shared<QVUserSelectInfoItem>();
            m_selectHospital = model->loginHospital;
            m_selectOffice = model->loginOffice;
            loginAfterSelectHospitalRequest();
        } else {
            // The order matters: this disables the button, and configHospitalArray() enables it
            // again when the remembered hospital and office fill both fields.
            showHospitalStage();
            configHospitalArray(result->hospitalArray, result->accountID);
        }
    } else if (result && result->resultType == 1) {
        m_accountId = result->accountID;
        // m_accountId has to be set before this, since the account is saved under it.
        saveUserList();
        stopRun();
    } else if (result) {
        if (result->isNeedCode()) {
            // Set before the sheet is shown, because the sheet's handler fetches the first captcha
            // only when a code is needed.
            accountV->setNeedCode(true);
            sureBtn->setEnabled(false);
        }
        showAlterView(result->error_message);
    }
    // Lowered after a possible automatic second request has raised it, so the count goes 1, 2, 1,
    // 0 and does not touch zero between the two stages.
    --m_busy;
}

void QVLoginController::showHospitalStage()
{
    hideList();
    accountV->setNeedCode(false);
    accountV->hide();
    remberBtn->hide();
    secretNote->hide();
    hospitalV->show();
    sureBtn->setText(QStringLiteral("确定"));
    sureBtn->setEnabled(false);
    cancelBtn->show();
    // Comes after the changes above, as the row of the two buttons depends on the stage.
    relayout();
}

// Fills the hospital stage and preselects what the account chose last. Null hospitals and offices
// are left out here, which is why selectedMsg() can use the entries of both lists without a null
// test.
void QVLoginController::configHospitalArray(const std::vector<std::shared_ptr<QVHospitalItem>>& hospitals,
                                            const QString& accountID)
{
    // The account may have been typed and not picked from the list, so its remembered entry is
    // looked up by the account id of the reply.
    for (const auto& item : m_userListModel->list) {
        if (item && item->accountID == accountID) {
            m_userModel = item;
            break;
        }
    }
    m_hospitalArray.clear();
    m_officeArray.clear();
    const auto remembered = m_userModel ? m_userModel->loginHospital : nullptr;
    const auto rememberedOffice = m_userModel ? m_userModel->loginOffice : nullptr;
    std::shared_ptr<QVHospitalItem> matched;
    for (const auto& hospital : hospitals) {
        if (!hospital)
            continue;
        m_hospitalArray.push_back(hospital);
        hospital->isSelected = false;
        // The test for an empty id keeps an entry without one from matching a hospital without
        // one. The loop does not stop at a match, since it also copies the list and resets the
        // marks; of two equal ids the last one wins.
        if (remembered && !remembered->hospitalId.isEmpty() && hospital->hospitalId == remembered->hospitalId)
            matched = hospital;
    }
    if (matched) {
        matched->isSelected = true;
        m_selectHospital = matched;
        hospitalV->hospitalField->setText(remembered->hospitalName);
        // Offices are listed only for a matched hospital; without a match the office list stays
        // empty until selectedMsg() takes a hospital.
        for (const auto& office : matched->offices) {
            if (!office)
                continue;
            m_officeArray.push_back(office);
            office->isSelected = rememberedOffice && !rememberedOffice->officeId.isEmpty() &&
                                 office->officeId == rememberedOffice->officeId;
            if (office->isSelected) {
                m_selectOffice = office;
                hospitalV->officeField->setText(rememberedOffice->officeName);
            }
        }
    }
    // If the hospital is found but its remembered office is no longer in the reply, the office
    // field is still empty and the button stays disabled.
    updateSureForHospital();
}

void QVLoginController::updateSureForHospital()
{
    sureBtn->setEnabled(!hospitalV->hospitalField->text().isEmpty() && !hospitalV->officeField->text().isEmpty());
}

// The result is not null, so callers can pass it straight on. Before a choice it is a new empty
// item, which is not kept in m_selectHospital.
std::shared_ptr<QVHospitalItem> QVLoginController::selectHospital()
{
    return m_selectHospital ? m_selectHospital : std::make_shared<QVHospitalItem>();
}

std::shared_ptr<QVOfficeItem> QVLoginController::selectOffice()
{
    return m_selectOffice ? m_selectOffice : std::make_shared<QVOfficeItem>();
}

void QVLoginController::loginAfterSelectHospitalRequest()
{
    hideList();
    ++m_busy;
    QPointer<QVLoginController> self(this);
    m_loginService->loginAfterSelectedHospital(
        selectHospital(), selectOffice(), [self](const std::shared_ptr<QVLoginResult>& result) {
            platform::RunOnGui([self, result] {
                if (!self)
                    return;
                // Type 1 completes the login as in the first stage and type 0 shows the error; any
                // other outcome only lowers the count below.
                if (result && result->resultType == 1) {
                    self->m_accountId = result->accountID;
                    self->saveUserList();
                    self->stopRun();
                } else if (result && result->resultType == 0) {
                    self->showAlterView(result->error_message);
                }
                --self->m_busy;
            });
        });
}

void QVLoginController::saveUserList()
{
    const QString password = accountV->psdSecureField->text();
    if (!QVLoginSwitches::shouldSaveLocalPassword()) {
        // The box is off: nothing new is remembered, and a password kept earlier goes.
        const auto stored = QVUserSelectInfoModel::Stored();
        // The entry is found by account id, but the password is filed under the account name, so
        // the name is taken from the stored entry and not from the text field.
        for (const auto& item : stored->list)
            if (item && item->accountID == m_accountId && !item->account.isEmpty() &&
                !QVUserSelectInfoModel::forgetPassword(item->account))
                qWarning("the remembered password could not be removed from the secret store");
        return;
    }
    (void)m_userListModel->saveSignIn(m_accountId, accountV->accountField->text(), password,
                                      QVUserInfoManager::sharedInstance().udcHost(), selectHospital(), selectOffice());
}

void QVLoginController::stopRun()
{
    // Ends the modal run with the "continue" code. Closing the window ends it with the "stop"
    // code, so the two endings can be told apart.
    platform::StopModal(window(), platform::kModalResponseContinue);
}

// Closes the list and undoes what opening it left behind: the checked arrow buttons and the
// read-only password field. It runs before a request starts and at a change of stage.
void QVLoginController::hideList()
{
    scrollView->hide();
    accountV->moreBtn->setChecked(false);
    accountV->psdSecureField->setReadOnly(false);
    hospitalV->moreHospital->setChecked(false);
    hospitalV->moreOffice->setChecked(false);
}

void QVLoginController::sizeList(std::size_t rows)
{
    // The list opens under the field it belongs to: at 230 below the first field, or at 270 below
    // the second one, which is the office.
    const int top = 190 + (m_type == 2 ? 80 : 40);
    // At most six rows show at a time: 4 rows make the list 160 high, while 9 rows make it 240
    // high over content of 360.
    scrollView->setGeometry(50, top, kWidth - 100, int(40 * std::min<std::size_t>(rows, 6)));
    // Beyond six rows the content is narrowed by the scroll bar's width, so that the bar does not
    // cover the row ends.
    moreV->resize(kWidth - 100 - (rows > 6 ? scrollView->verticalScrollBar()->sizeHint().width() : 0),
                  int(40 * rows));
}

void QVLoginController::openList(quint64 type, bool open)
{
    if (open) {
        // Rebuilt at every opening, so that a row's position always indexes the list shown.
        m_type = type;
        std::size_t rows = 0;
        if (type == 0)
            rows = m_userListModel->list.size();
        else if (type == 1)
            rows = m_hospitalArray.size();
        else
            rows = m_officeArray.size();
        // Reads m_type for the position, so the type has to be stored before this call.
        sizeList(rows);
        if (type == 0)
            moreV->setUserList(m_userListModel->list);
        else if (type == 1)
            moreV->setHospitalList(m_hospitalArray);
        else
            moreV->setOfficeList(m_officeArray);
        // The list overlaps sibling widgets such as the box and the login button; raising it puts
        // it above them for drawing and for clicks.
        scrollView->raise();
        scrollView->show();
    } else {
        scrollView->hide();
    }
}

void QVLoginController::selectedAccount(bool open)
{
    if (requestIng() || m_userListModel->list.empty())
        return;
    if (open) {
        if (!accountV->isHidden())
            if (QWidget* focus = focusWidget())
                focus->clearFocus();
        // Together with the cleared focus this keeps the password from being typed over while the
        // list is open. The close branch, selectedMsg() and hideList() lift it again.
        accountV->psdSecureField->setReadOnly(true);
    } else {
        accountV->psdSecureField->setReadOnly(false);
    }
    openList(0, open);
}

void QVLoginController::selectedHospital(bool open)
{
    if (requestIng())
        return;
    // Hospitals and offices share one list widget, so the other arrow must not stay checked once
    // the rows change.
    if (open)
        hospitalV->moreOffice->setChecked(false);
    openList(1, open);
}

void QVLoginController::selectedOffice(bool open)
{
    if (requestIng())
        return;
    if (open)
        hospitalV->moreHospital->setChecked(false);
    openList(2, open);
}

void QVLoginController::selectedMsg(qint64 tag)
{
    scrollView->hide();
    // A row's tag is its position plus 1000, so tag 1002 means index 2, the third row. The index
    // is checked against the list in use before each access.
    const qint64 index = tag - 1000;
    if (atHospitalStage()) {
        if (m_type == 1) {
            hospitalV->moreHospital->setChecked(false);
            if (index < 0 || std::size_t(index) >= m_hospitalArray.size())
                return;
            const auto hospital = m_hospitalArray[std::size_t(index)];
            // Picking the chosen hospital again must leave the chosen office alone, which the
            // steps below would clear.
            if (m_selectHospital && hospital->hospitalId == m_selectHospital->hospitalId)
                return;
            // Pointers are compared here, so just the picked item is marked even if another one
            // has the same id.
            for (const auto& h : m_hospitalArray)
                h->isSelected = h == hospital;
            m_selectHospital = hospital;
            // An office belongs to its hospital, so the old choice goes, its field is emptied and
            // the list is rebuilt from the new hospital. The button is then disabled until an
            // office is picked.
            m_selectOffice.reset();
            hospitalV->hospitalField->setText(hospital->hospitalName);
            hospitalV->officeField->clear();
            m_officeArray.clear();
            for (const auto& office : hospital->offices) {
                if (!office)
                    continue;
                office->isSelected = false;
                m_officeArray.push_back(office);
            }
            updateSureForHospital();
        } else if (m_type == 2) {
            hospitalV->moreOffice->setChecked(false);
            if (index < 0 || std::size_t(index) >= m_officeArray.size())
                return;
            const auto office = m_officeArray[std::size_t(index)];
            if (m_selectOffice && office->officeId == m_selectOffice->officeId)
                return;
            for (const auto& o : m_officeArray)
                o->isSelected = o == office;
            m_selectOffice = office;
            hospitalV->officeField->setText(office->officeName);
            updateSureForHospital();
        }
        return;
    }
    // Done before the returns below, so that the password field and the arrow recover even when
    // the row is out of range or already chosen.
    accountV->psdSecureField->setReadOnly(false);
    accountV->moreBtn->setChecked(false);
    if (index < 0 || std::size_t(index) >= m_userListModel->list.size())
        return;
    const auto account = m_userListModel->list[std::size_t(index)];
    // Picking the current account again changes nothing, so text typed into the fields since then
    // is kept.
    if (!account || (m_userModel && account->accountID == m_userModel->accountID))
        return;
    for (const auto& item : m_userListModel->list)
        if (item)
            item->isSelected = item == account;
    m_userModel = account;
    accountV->accountField->setText(account->account);
    accountV->psdSecureField->setText(account->psdStr);
    // Set after both texts, so that this result stands whatever the text changes reported. An
    // account without a remembered password leaves the button disabled until one is typed.
    sureBtn->setEnabled(!account->account.isEmpty() && !account->psdStr.isEmpty());
}

void QVLoginController::deleteMsg(qint64 index)
{
    if (atHospitalStage() || index < 0 || std::size_t(index) >= m_userListModel->list.size())
        return;
    // The shared pointer keeps the item alive after it is erased, as its id and account name are
    // still needed below.
    const auto removed = m_userListModel->list[std::size_t(index)];
    m_userListModel->list.erase(m_userListModel->list.begin() + index);
    sizeList(m_userListModel->list.size());
    moreV->setUserList(m_userListModel->list);
    // What the doctor removes stays removed, whatever the remember box says.
    const auto stored = QVUserSelectInfoModel::Stored();
    // The stored list is read afresh and loses only this account, so marks changed on the shown
    // list are not written along with it. Comparing the sizes saves a write when the account was
    // not stored.
    const auto before = stored->list.size();
    if (removed) {
        stored->removeAccount(removed->accountID);
        if (!removed->account.isEmpty() && !QVUserSelectInfoModel::forgetPassword(removed->account))
            qWarning("the remembered password could not be removed from the secret store");
    }
    if (stored->list.size() != before)
        WriteStored(*stored);
}

void QVLoginController::cancelEvent()
{
    if (requestIng())
        return;
    hideList();
    accountV->show();
    hospitalV->hide();
    remberBtn->show();
    secretNote->setVisible(m_secretNoted);
    sureBtn->setText(QStringLiteral("登录"));
    // Enabled without a test, because the fields still hold the account and password that led to
    // the hospital stage.
    sureBtn->setEnabled(true);
    // configHospitalArray() sets these only on a match, so a choice left here would pass to the
    // next account that signs in and be saved with it.
    m_selectHospital.reset();
    m_selectOffice.reset();
    hospitalV->hospitalField->clear();
    hospitalV->officeField->clear();
    cancelBtn->hide();
    relayout();
}

void QVLoginController::changeCodeImg()
{
    // A click on the picture always asks for a new one, even while a sign-in runs. Only
    // the last one asked for counts, whatever order the replies come back in: the
    // picture on show and the id sent with the sign-in must be the same captcha's. The
    // engine drops an older captcha request still unanswered without a word, so the busy
    // state of a round ends with the last round, not with each request's reply.
    const quint64 round = ++m_captchaRound;
    m_captchaPending = true;
    QPointer<QVLoginController> self(this);
    m_loginService->updateCodeImage([self, round](const QString& captchId, const QString& imageUrl) {
        if (!self || round != self->m_captchaRound)
            return;
        if (captchId.isEmpty())
            self->showAlterView(QStringLiteral("获取验证码失败"));
        // Also called after an empty id: loadCaptcha() then keeps the old id, shows a picture or
        // the placeholder, and ends the pending state.
        self->loadCaptcha(round, captchId, imageUrl);
    });
}

void QVLoginController::autoEvent()
{
    (void)requestIng();
}

void QVLoginController::test()
{
    qInfo().noquote() << QStringLiteral("图片点击效果是什么");
}

void QVLoginController::loadImgRequest(const QString& address)
{
    // Joins the current round instead of starting one, and the empty id leaves m_captchId as it
    // is.
    loadCaptcha(m_captchaRound, QString(), address);
}

void QVLoginController::loadCaptcha(quint64 round, const QString& captchId, const QString& address)
{
    // The id is taken together with its picture (or the placeholder that replaces it),
    // so that a sign-in meanwhile still sends the id of the picture on show.
    const auto shown = [this, captchId](const QPixmap& picture) {
        if (!captchId.isEmpty())
            m_captchId = captchId;
        accountV->setCodeImage(picture);
        m_captchaPending = false;
    };
    // Without an address the placeholder is shown at once, which also ends the pending state.
    if (address.isEmpty()) {
        shown(QVLoginImage(QStringLiteral("login_gray")));
        return;
    }
    m_captchaPending = true;
    // The shown lambda holds a plain this, so the delayed handlers below must test self before
    // they call it or failed.
    QPointer<QVLoginController> self(this);
    const auto failed = [self, shown] {
        shown(QVLoginImage(QStringLiteral("login_gray")));
        self->showAlterView(QStringLiteral("获取验证码失败"));
    };
    // Shown only while it is still the last captcha asked for, in a window still open.
    const auto show = [self, round, shown, failed](const QImage& image) {
        if (!self || round != self->m_captchaRound)
            return;
        if (!image.isNull()) {
            // A code typed so far belongs to the picture that is now being replaced.
            self->accountV->codeField->clear();
            shown(QPixmap::fromImage(image));
        } else {
            failed();
        }
    };
    QVNetworkAgent::sharedInstance().requestDataWithURLString(
        address, 0, {}, false,
        [self, round, show](const QVTaskPtr&, const QByteArray& body) {
            platform::AsyncOnGui([self, round, show, body] {
                // Tested here to spare the decoding of an outdated picture, and again in show(),
                // since a new round can begin while the worker decodes.
                if (!self || round != self->m_captchaRound)
                    return;
                // Decoded as every picture from outside is, within what its decode reserved,
                // and on a worker: the decode waits while other decodes hold the budget, and
                // the window keeps its own picture and answers meanwhile.
                platform::AsyncGlobal([show, body] {
                    // The worker produces only a QImage. QPixmap and the widgets belong to the GUI
                    // thread, so show() is sent back there.
                    const QImage image = platform::WholePicture(body);
                    platform::AsyncOnGui([show, image] { show(image); });
                });
            });
        },
        [self, round, failed](const QVTaskPtr&, const QVErrorOpt&) {
            platform::AsyncOnGui([self, round, failed] {
                if (self && round == self->m_captchaRound)
                    failed();
            });
        });
}

void QVLoginController::showAlterView(const QString& text)
{
    QPointer<QVLoginController> self(this);
    platform::ShowSheet(window(), text, {QStringLiteral("确定")}, [self](int index) {
        // The first captcha is fetched once the error sheet is confirmed. When an id is already
        // held, the picture on show stays until it is clicked.
        if (self && index == 0 && self->accountV->needCode() && self->m_captchId.isEmpty())
            self->changeCodeImg();
    });
}

QVLoginWindow::QVLoginWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // The margin around the card has to be see-through, as only the shadow from paintEvent() is
    // drawn there.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(QStringLiteral("登录"));
    // The card keeps its size; on a screen shorter than it, it scrolls inside the window.
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidgetResizable(false);
    m_controller = new QVLoginController;
    m_scroll->setWidget(m_controller);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(m_controller->rect()), 3, 3);
    // Clips the card to corners of radius 3. Set once, which is enough because the controller has
    // a fixed size.
    m_controller->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    // Made anew for every run of the login, at start-up and after a change of account.
    fitToScreen();
}

void QVLoginWindow::fitToScreen()
{
    const QSize whole(QVLoginController::kWidth + 2 * kMargin, QVLoginController::kHeight + 2 * kMargin);
    const QRect room = platform::RoomOnScreen(this);
    // An empty rectangle means that no screen space is known, and the full height is used. With
    // 400 available for a whole height of 500, the window becomes 400 high and the card scrolls
    // within 380.
    const int high = room.isEmpty() ? whole.height() : std::min(whole.height(), room.height());
    // A card that scrolls has its bar beside it, not over it.
    const int bar = high < whole.height() ? m_scroll->verticalScrollBar()->sizeHint().width() : 0;
    setFixedSize(whole.width() + bar, high);
    platform::CentreOnScreen(this);
}

void QVLoginWindow::showEvent(QShowEvent* event)
{
    fitToScreen(); // the screen it shows on
    QWidget::showEvent(event);
}

void QVLoginWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape is the card's 取消 where it shows one (the hospital's choice).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_controller->cancelBtn->isVisible()) {
        // Goes through the button, so Escape takes the same path as a mouse click, including the
        // requestIng() test in cancelEvent().
        m_controller->cancelBtn->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QVLoginWindow::resizeEvent(QResizeEvent*)
{
    // Leaves kMargin free on each side for the shadow; paintEvent() takes its position and height
    // from this geometry.
    m_scroll->setGeometry(kMargin, kMargin, width() - 2 * kMargin, height() - 2 * kMargin);
}

void QVLoginWindow::closeEvent(QCloseEvent* event)
{
    // Only a close during the run ends it; the shell closes the window again afterwards.
    if (windowModality() == Qt::ApplicationModal)
        platform::StopModal(this, platform::kModalResponseStop);
    event->accept();
}

void QVLoginWindow::paintEvent(QPaintEvent*)
{
    // A soft shadow around the rounded content, on the clear background.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The height is that of the visible area, not of the whole card, so the shadow also fits a
    // card that scrolls.
    const QRectF content(QRect(m_scroll->pos(), QSize(QVLoginController::kWidth, m_scroll->height())));
    // Ten almost clear shapes lie on top of each other, from the largest to the smallest. Beside
    // the card all of them overlap and at the outer edge just one is left, which gives the soft
    // fade. For i = 10 the shape reaches 10 out at the sides, 8 at the top and 12 at the bottom,
    // which lowers the shadow by 2.
    for (int i = kMargin; i > 0; --i) {
        painter.setBrush(QColor(0, 0, 0, 6));
        painter.drawRoundedRect(content.adjusted(-i, -i + 2, i, i + 2), 3 + i, 3 + i);
    }
}
