// SPDX-License-Identifier: GPL-3.0-or-later
// The login window against the stand-in: both stages, captchas, the remembered
// accounts, and its passive views on their own.
#include "app/login/QVLoginController.h"
#include "app/login/QVUserSelectInfoModel.h"
#include "app/login/tests/LoginTestSupport.h"
#include "app/platform/Alerts.h"
#include "app/platform/Folders.h"
#include "app/platform/SecretStore.h"
#include "app/platform/DecodeBudget.h"
#include "app/platform/Dispatch.h"
#include "testing/HeapMark.h"
#include "testing/QtBudgetHold.h"
#include "testing/QtPictures.h"
#include "testing/QtScreens.h"
#include "testing/QtSmallScreen.h"
#include "testing/QtWait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace logintest;

struct Recorder : QVLoginAccountDelegate, QVLoginMoreDelegate, QVLoginHospitalDelegate {
    std::vector<std::string> calls;
    void selectedAccount(bool open) override { calls.push_back(open ? "account YES" : "account NO"); }
    void changeCodeImg() override { calls.push_back("code"); }
    void selectedMsg(qint64 tag) override { calls.push_back("selected " + std::to_string(tag)); }
    void deleteMsg(qint64 index) override { calls.push_back("delete " + std::to_string(index)); }
    void selectedHospital(bool open) override { calls.push_back(open ? "hospital YES" : "hospital NO"); }
    void selectedOffice(bool open) override { calls.push_back(open ? "office YES" : "office NO"); }
};

std::vector<std::shared_ptr<QVUserSelectInfoItem>> Accounts(std::initializer_list<const char*> names)
{
    std::vector<std::shared_ptr<QVUserSelectInfoItem>> list;
    for (const char* name : names) {
        auto item = std::make_shared<QVUserSelectInfoItem>();
        item->account = QString::fromUtf8(name);
        item->accountID = QString::fromUtf8(name);
        list.push_back(item);
    }
    return list;
}

TEST(LoginViews, ButtonsAndRowsReportToTheirDelegate)
{
    Recorder recorder;
    QVLoginAccountView account;
    account.resize(200, 80);
    account.delegate = &recorder;
    account.moreBtn->click();
    account.moreBtn->click();
    account.codeImg->click();

    QVLoginHospitalView hospital;
    hospital.resize(200, 80);
    hospital.delegate = &recorder;
    hospital.moreHospital->click();
    hospital.moreOffice->click();
    hospital.moreOffice->click();

    QVLoginMoreView more;
    more.resize(200, 120);
    more.delegate = &recorder;
    more.setUserList(Accounts({"a", "b", "c"}));
    more.allBtn[1]->accountBtn->click();
    for (std::size_t i = 0; i < more.allBtn.size(); ++i)
        EXPECT_EQ(more.allBtn[i]->isSelected(), i == 1) << i;
    EXPECT_TRUE(more.allBtn[2]->line->isHidden());
    EXPECT_FALSE(more.allBtn[0]->line->isHidden());
    more.allBtn[0]->deleteBtn->click();
    EXPECT_EQ(more.allBtn.size(), 2u);
    more.setUserList(Accounts({"b", "c"}));
    ASSERT_EQ(more.allBtn.size(), 2u);
    EXPECT_EQ(QVLoginTag(more.allBtn[0]->accountBtn), 1000);
    EXPECT_EQ(QVLoginTag(more.allBtn[1]->accountBtn), 1001);
    EXPECT_EQ(QVLoginTag(more.allBtn[0]->deleteBtn), 2000);
    EXPECT_EQ(QVLoginTag(more.allBtn[1]->deleteBtn), 2001);

    auto office = std::make_shared<QVOfficeItem>();
    office->officeName = QStringLiteral("正畸科");
    more.setOfficeList({office});
    EXPECT_TRUE(more.allBtn[0]->deleteBtn->isHidden());
    more.setOfficeList({});
    EXPECT_TRUE(more.allBtn.empty());

    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"account YES", "account NO", "code", "hospital YES",
                                                         "office YES", "office NO", "selected 1001", "delete 0"}));
}

TEST(LoginViews, CaptchaRowAndCompleteness)
{
    QVLoginAccountView view;
    std::vector<bool> seen;
    view.textChangeBlock = [&](bool complete) { seen.push_back(complete); };
    view.setNeedCode(false);
    view.accountField->setText(QStringLiteral("doctor"));
    view.psdSecureField->setText(QStringLiteral("x"));
    view.controlTextDidChange();
    view.codeField->setText(QStringLiteral("abcd"));
    view.setNeedCode(false);
    EXPECT_EQ(view.codeField->text(), QStringLiteral("abcd"));
    view.setNeedCode(true);
    EXPECT_TRUE(view.codeField->text().isEmpty());
    EXPECT_EQ(view.height(), 120);
    view.controlTextDidChange();
    view.codeField->setText(QStringLiteral("7xk2"));
    view.controlTextDidChange();
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

// The captcha picture fills the whole button whatever its own size: a smaller one is
// not framed by a band, a wider one not letterboxed.
TEST(LoginViews, CaptchaPictureFillsItsButton)
{
    QVLoginAccountView view;
    view.resize(200, 120);
    view.setNeedCode(true);
    view.show();
    for (const QSize size : {QSize(64, 24), QSize(120, 40), QSize(70, 30)}) {
        QImage picture(size, QImage::Format_ARGB32);
        picture.fill(QColor(200, 30, 40));
        view.setCodeImage(QPixmap::fromImage(picture));
        const QImage shown = view.codeImg->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(shown.size(), QSize(70, 30) * shown.devicePixelRatio());
        int other = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                other += shown.pixel(x, y) != qRgb(200, 30, 40);
        EXPECT_EQ(other, 0) << size.width() << "x" << size.height();
    }
}

// The caret is drawn over the field in its half-transparent colour, only while the
// field holds the focus and can be edited.
TEST(LoginViews, AccountAndPasswordCaret)
{
    QVLoginAccountView view;
    view.resize(300, 80);
    view.show();
    for (QVLoginField* field : {view.accountField, view.psdSecureField}) {
        field->setText(QStringLiteral("doctor"));
        EXPECT_FALSE(field->insertionPointColor().isValid());
        const QImage before = field->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(field, &in);
        EXPECT_EQ(field->insertionPointColor(), QVLoginField::kInsertionPointColor);
        ASSERT_TRUE(field->caretShown());
        const QImage focused = field->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(focused.size(), before.size());
        const QRect caret = field->caretRect();
        ASSERT_FALSE(caret.isEmpty());
        int drawn = 0, elsewhere = 0;
        for (int y = 0; y < focused.height(); ++y)
            for (int x = 0; x < focused.width(); ++x) {
                const QColor was = before.pixelColor(x, y), now = focused.pixelColor(x, y);
                if (!caret.contains(x, y)) {
                    elsewhere += was != now;
                    continue;
                }
                // Source-over of the caret colour on what was there.
                const QColor c = QVLoginField::kInsertionPointColor;
                const double a = c.alphaF(), b = was.alphaF(), out = a + b * (1 - a);
                const auto blend = [&](double s, double d) { return (s * a + d * b * (1 - a)) / out; };
                EXPECT_NEAR(now.alphaF(), out, 0.01) << x << ", " << y;
                EXPECT_NEAR(now.redF(), blend(c.redF(), was.redF()), 0.02) << x << ", " << y;
                EXPECT_NEAR(now.blueF(), blend(c.blueF(), was.blueF()), 0.02) << x << ", " << y;
                ++drawn;
            }
        EXPECT_EQ(drawn, caret.width() * caret.height());
        EXPECT_EQ(elsewhere, 0) << "only the caret changes";

        field->setReadOnly(true);
        EXPECT_FALSE(field->caretShown());
        field->setReadOnly(false);
        field->selectAll();
        EXPECT_FALSE(field->caretShown());
        field->deselect();
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(field, &out);
        EXPECT_FALSE(field->caretShown());
        EXPECT_EQ(field->grab().toImage().convertToFormat(QImage::Format_ARGB32), before);
    }
}

class LoginWindowTest : public LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        platform::SetAlertResponder([this](QMessageBox& box) {
            alerts.push_back(box.text());
            const auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            alertLabels.push_back({label ? label->textFormat() : Qt::AutoText, label ? label->text() : QString()});
            if (screenshotAlert)
                screens::Save(*box.window(), QStringLiteral("login_alert"));
            return 0;
        });
    }
    void TearDown() override
    {
        platform::SetAlertResponder({});
        LoginTest::TearDown();
    }
    static void Type(QVLoginController& c, const QString& user, const QString& password = kPassword)
    {
        c.accountV->accountField->setText(user);
        c.accountV->psdSecureField->setText(password);
        c.accountV->controlTextDidChange();
    }
    // Signs in as the account of two offices, its button clicked: the window asks for the hospital.
    static void ToHospitals(QVLoginController& c)
    {
        Type(c, QStringLiteral("twooffices"));
        c.sureBtn->click();
        ASSERT_TRUE(WaitFor([&] { return c.atHospitalStage() && !c.requestIng(); }));
    }
    // Shows the window and signs in as far as its first captcha, the service asking for one.
    void ToTheCaptcha(QVLoginWindow& window)
    {
        primary->Login().SetCaptchaDue(true);
        window.show();
        auto& c = *window.controller();
        Type(c, QStringLiteral("doctor"));
        c.sureBtn->click();
        ASSERT_TRUE(WaitFor([&] { return !c.captchId().isEmpty() && !c.requestIng(); }));
    }
    // The service's next captcha is the picture given.
    void NextCaptchaIs(const QByteArray& picture)
    {
        standin::Fault body;
        body.replaceBody = true;
        body.body = picture.toStdString();
        body.contentType = "image/png";
        body.times = 2; // the id's reply and the picture's
        primary->SetFault("/rs/captcha/", body);
    }
    // Runs the window modally; the script runs once the run has started.
    static int Run(QVLoginWindow& window, std::function<void()> script)
    {
        QTimer::singleShot(0, &window, std::move(script));
        return platform::RunModal(&window);
    }
    // Whether the window's centre is that of the primary screen's available area.
    static bool Centred(const QWidget& window)
    {
        const QPoint offset = window.frameGeometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
        return std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1;
    }
    // The service answers the next request for the account's hospitals, once, with the reply.
    void AnswerHospitals(const QJsonObject& reply)
    {
        standin::Fault answer;
        answer.replaceBody = true;
        answer.body = QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
        answer.contentType = "application/json;charset=UTF-8";
        answer.times = 1;
        primary->SetFault("/client/infosBeforSelectHospital.do", answer);
    }
    QStringList alerts;
    // How each alert's label lays its text out, and the text it holds.
    std::vector<std::pair<Qt::TextFormat, QString>> alertLabels;
    bool screenshotAlert = false;
};

TEST_F(LoginWindowTest, SignsInAndRemembersTheAccount)
{
    QVLoginSwitches::setShouldSaveLocalPassword(true);
    QVLoginWindow window;
    auto& c = *window.controller();
    EXPECT_TRUE(c.remberBtn->isChecked());
    EXPECT_TRUE(c.secretNote->isHidden()); // the secret store answers
    EXPECT_FALSE(c.sureBtn->isEnabled());
    const int code = Run(window, [&] {
        EXPECT_TRUE(Centred(window)) << window.x() << "," << window.y();
        Type(c, QStringLiteral("doctor"));
        screens::Save(window, QStringLiteral("login_account_stage"));
        c.sureBtn->click();
        c.sureBtn->click(); // busy: the second click sends nothing
    });
    EXPECT_EQ(code, platform::kModalResponseContinue);
    EXPECT_EQ(Count(primary, "POST /v1/tickets "), 1);
    const auto stored = QVUserSelectInfoModel::Stored();
    ASSERT_FALSE(stored->list.empty());
    EXPECT_EQ(stored->list[0]->account, QStringLiteral("doctor"));
    EXPECT_TRUE(stored->list[0]->isSelected);
    EXPECT_FALSE(DefaultsFile().contains(kPassword.toUtf8()));

    // The next run starts with the remembered account and its password filled in.
    QVLoginWindow again;
    EXPECT_EQ(again.controller()->accountV->accountField->text(), QStringLiteral("doctor"));
    EXPECT_EQ(again.controller()->accountV->psdSecureField->text(), kPassword);
    EXPECT_TRUE(again.controller()->sureBtn->isEnabled());
}

// A desktop without a secret service: the doctor signs in as ever, the account is
// remembered without its password, and the window says so once beside the box.
TEST_F(LoginWindowTest, WithoutSecretServiceTheAccountOnly)
{
    QVLoginSwitches::setShouldSaveLocalPassword(true);
    {
        QVLoginWindow window;
        window.show();
        auto& c = *window.controller();
        EXPECT_TRUE(c.secretNote->isVisible());
        EXPECT_EQ(c.secretNote->text(), QStringLiteral("仅记住账号，不记密码"));
        screens::Save(window, QStringLiteral("login_without_secret_service"));
        c.remberBtn->click();
        c.remberBtn->click(); // on again: still the one note
        EXPECT_TRUE(c.remberBtn->isChecked());
        EXPECT_TRUE(c.secretNote->isVisible());
        EXPECT_EQ(Run(window, [&] {
                      Type(c, QStringLiteral("doctor"));
                      c.sureBtn->click();
                  }),
                  platform::kModalResponseContinue);
    }
    EXPECT_FALSE(DefaultsFile().contains(kPassword.toUtf8()));
    QVLoginWindow next;
    next.show();
    auto& c = *next.controller();
    EXPECT_EQ(c.accountV->accountField->text(), QStringLiteral("doctor"));
    EXPECT_TRUE(c.accountV->psdSecureField->text().isEmpty());
    EXPECT_FALSE(c.sureBtn->isEnabled());
    EXPECT_TRUE(c.secretNote->isVisible());
    EXPECT_TRUE(alerts.isEmpty());
}

// A secret service that never answers (the test "rivela_login_silent_secret_service"):
// opening the window waits for it once, while an older record's passwords move out of
// the file; signing in with the box on and opening the window again wait no more. A
// call waits only when it asks the store: the store's count of asks says how many did.
class SilentSecretServiceTest : public LoginWindowTest {
protected:
    static constexpr std::chrono::milliseconds kWait{8000};
    void SetUp() override
    {
        platform::SetSecretStoreTimingForTesting(kWait);
        LoginWindowTest::SetUp();
        platform::SetSecretStoreTimingForTesting(kWait); // forgets the silence SetUp met
    }
    void TearDown() override
    {
        LoginWindowTest::TearDown();
        platform::SetSecretStoreTimingForTesting({});
    }
};

TEST_F(SilentSecretServiceTest, OpeningTheWindowWaitsOnceAndNothingElseDoes)
{
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    QVLoginSwitches::setShouldSaveLocalPassword(true);
    platform::UserDefaults::Standard().SetValue(
        platform::defaults::kAllLoginAccountList,
        QStringLiteral(R"({"list":[{"account":"doctor","accountID":"1001","psdStr":"old-1","isSelected":true},)"
                       R"({"account":"other","accountID":"2","psdStr":"old-2"}]})"));
    {
        const auto start = Clock::now();
        QVLoginWindow window;
        const auto opening = Clock::now() - start;
        EXPECT_GE(opening, kWait - 100ms);
        EXPECT_EQ(platform::SecretStoreAskedForTesting(), 1) << "the window waited more than once";
        window.show();
        auto& c = *window.controller();
        EXPECT_TRUE(c.secretNote->isVisible());
        EXPECT_EQ(c.accountV->psdSecureField->text(), QStringLiteral("old-1")); // for this run
        EXPECT_EQ(Run(window, [&] {
                      Type(c, QStringLiteral("doctor"));
                      c.sureBtn->click();
                  }),
                  platform::kModalResponseContinue);
        EXPECT_EQ(platform::SecretStoreAskedForTesting(), 1) << "signing in waited for the store";
    }
    EXPECT_FALSE(DefaultsFile().contains("old-"));
    EXPECT_FALSE(DefaultsFile().contains(kPassword.toUtf8()));

    QVLoginWindow next;
    EXPECT_EQ(platform::SecretStoreAskedForTesting(), 1) << "the next window waited for the store";
    EXPECT_EQ(next.controller()->accountV->accountField->text(), QStringLiteral("doctor"));
    EXPECT_TRUE(next.controller()->accountV->psdSecureField->text().isEmpty());
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(LoginWindowTest, ClosingEndsTheRunWithStop)
{
    QVLoginWindow window;
    EXPECT_EQ(Run(window, [&] { window.close(); }), platform::kModalResponseStop);
    window.close(); // after the run: nothing to stop
}

TEST_F(LoginWindowTest, HospitalStage)
{
    QVLoginWindow window;
    window.show();
    auto& c = *window.controller();
    ASSERT_NO_FATAL_FAILURE(ToHospitals(c));
    EXPECT_EQ(c.sureBtn->text(), QStringLiteral("确定"));
    EXPECT_FALSE(c.sureBtn->isEnabled());

    c.hospitalV->moreHospital->click();
    ASSERT_TRUE(c.scrollView->isVisible());
    ASSERT_GE(c.moreV->allBtn.size(), 2u);
    c.moreV->allBtn[0]->accountBtn->click();
    c.hospitalV->moreOffice->click();
    ASSERT_EQ(c.moreV->allBtn.size(), 2u);
    EXPECT_EQ(c.scrollView->height(), 80);
    screens::Save(window, QStringLiteral("login_office_list"));
    c.moreV->allBtn[1]->accountBtn->click();
    EXPECT_EQ(c.hospitalV->officeField->text(), QStringLiteral("修复科"));
    EXPECT_TRUE(c.sureBtn->isEnabled());

    // Another hospital empties the office and disables the button.
    c.hospitalV->moreHospital->click();
    c.moreV->allBtn[1]->accountBtn->click();
    EXPECT_TRUE(c.hospitalV->officeField->text().isEmpty());
    EXPECT_FALSE(c.sureBtn->isEnabled());

    // Back: the choices and their texts are forgotten.
    c.cancelBtn->click();
    EXPECT_FALSE(c.atHospitalStage());
    EXPECT_TRUE(c.hospitalV->hospitalField->text().isEmpty());
    EXPECT_FALSE(c.scrollView->isVisible());
}

TEST_F(LoginWindowTest, CaptchaAfterRefusal)
{
    primary->Login().SetCaptchaDue(true);
    QVLoginWindow window;
    window.show();
    auto& c = *window.controller();
    Type(c, QStringLiteral("doctor"));
    screenshotAlert = true;
    c.sureBtn->click();
    ASSERT_TRUE(WaitFor([&] { return !alerts.isEmpty() && !c.captchId().isEmpty() && !c.requestIng(); }));
    screenshotAlert = false;
    EXPECT_TRUE(c.accountV->needCode());
    EXPECT_FALSE(c.sureBtn->isEnabled());
    EXPECT_EQ(Count(primary, "GET /rs/captcha/"), 1);
    screens::Save(window, QStringLiteral("login_captcha_row"));

    c.accountV->codeField->setText(QString::fromUtf8(standin::LoginSide::kCaptchaAnswer));
    c.accountV->controlTextDidChange();
    EXPECT_TRUE(c.sureBtn->isEnabled());
    const int code = Run(window, [&] { c.sureBtn->click(); });
    EXPECT_EQ(code, platform::kModalResponseContinue);
}

// The login service's refusal is shown as the characters it sent, through the real
// window: a tag stays a tag, and a picture it names is neither read nor decoded (laid out
// as HTML, Qt decoded a data address's picture itself, a GB for one refusal, and read
// "/dev/zero" until the program ended). The pictures named would take 64 MB decoded.
TEST_F(LoginWindowTest, ARefusalShowsItsTextAsTyped)
{
    const QImage big = [] {
        QImage image(4096, 4096, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 200));
        return image;
    }();
    const QByteArray png = qtpictures::Encoded(big, "PNG");
    const QString file = folder.filePath(QStringLiteral("big.png"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(png) == png.size());
    }
    const QString texts[] = {
        QStringLiteral("<b>账号</b>已停用"),
        QStringLiteral("<img src=\"data:image/png;base64,%1\"> 账号已停用").arg(QString::fromLatin1(png.toBase64())),
        QStringLiteral("<img src=\"%1\"> 账号已停用").arg(file),
        QStringLiteral("a < b & <c>\n第二行"),
        QStringLiteral("<img src=\"/dev/zero\"> 账号已停用"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.left(60).toStdString());
        alerts.clear();
        alertLabels.clear();
        AnswerHospitals(
            QJsonObject{{QStringLiteral("ERROR"), QStringLiteral("TRUE")}, {QStringLiteral("ERRORMSG"), text}});
        QVLoginWindow window;
        window.show();
        auto& c = *window.controller();
        Type(c, QStringLiteral("doctor"));
#ifdef RIVELA_HEAP_HOOKS
        const heapmark::HeapMark mark;
#endif
        c.sureBtn->click();
        ASSERT_TRUE(WaitFor([&] { return !alerts.isEmpty() && !c.requestIng(); }));
        ASSERT_EQ(alertLabels.size(), 1u);
        EXPECT_EQ(alertLabels[0].first, Qt::PlainText);
        // As typed, as much of it as the box shows (the picture's text is long: broken and cut).
        QString shown = alertLabels[0].second;
        shown.remove(QChar(0x200B));
        if (shown.endsWith(QChar(0x2026)))
            shown.chop(1);
        EXPECT_TRUE(text.startsWith(shown)) << shown.toStdString();
        EXPECT_GE(shown.size(), std::min<qsizetype>(text.size(), 200)) << shown.toStdString();
        EXPECT_FALSE(c.atHospitalStage());
#ifdef RIVELA_HEAP_HOOKS
        EXPECT_LT(mark.MostAbove(), 24 << 20) << "the picture the refusal names was decoded";
#endif
    }
}

// The rows of hospitals and offices show the service's names as written, their
// tooltips too.
TEST_F(LoginWindowTest, HospitalAndOfficeNamesShowAsWritten)
{
    const QString hospital = QStringLiteral("<b>演示</b>口腔医院 <br>");
    const QString office = QStringLiteral("正畸科 <i>& 修复</i>");
    AnswerHospitals(QJsonObject{
        {QStringLiteral("workingHospitals"),
         QJsonArray{QJsonObject{{QStringLiteral("hospitalId"), QStringLiteral("11")},
                                {QStringLiteral("hospitalName"), hospital},
                                {QStringLiteral("parentHospitalId"), QStringLiteral("10")}},
                    QJsonObject{{QStringLiteral("hospitalId"), QStringLiteral("12")},
                                {QStringLiteral("hospitalName"), QStringLiteral("分院")},
                                {QStringLiteral("parentHospitalId"), QStringLiteral("10")}}}},
        {QStringLiteral("workingOffices"),
         QJsonArray{QJsonObject{{QStringLiteral("hospitalId"), QStringLiteral("11")},
                                {QStringLiteral("officeId"), QStringLiteral("111")},
                                {QStringLiteral("officeName"), office}}}}});
    QVLoginWindow window;
    window.show();
    auto& c = *window.controller();
    ASSERT_NO_FATAL_FAILURE(ToHospitals(c));
    const auto shows = [](const QString& tip, const QString& text) {
        if (!Qt::mightBeRichText(tip))
            return tip == text;
        QTextDocument document;
        document.setHtml(tip);
        return document.toPlainText().replace(QChar::Nbsp, QLatin1Char(' ')) == text;
    };
    c.hospitalV->moreHospital->click();
    ASSERT_GE(c.moreV->allBtn.size(), 1u);
    EXPECT_TRUE(shows(c.moreV->allBtn[0]->accountBtn->toolTip(), hospital)) << c.moreV->allBtn[0]->accountBtn->toolTip().toStdString();
    c.moreV->allBtn[0]->accountBtn->click();
    EXPECT_EQ(c.hospitalV->hospitalField->text(), hospital);
    c.hospitalV->moreOffice->click();
    ASSERT_EQ(c.moreV->allBtn.size(), 1u);
    EXPECT_TRUE(shows(c.moreV->allBtn[0]->accountBtn->toolTip(), office)) << c.moreV->allBtn[0]->accountBtn->toolTip().toStdString();
    c.moreV->allBtn[0]->accountBtn->click();
    EXPECT_EQ(c.hospitalV->officeField->text(), office);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('|').toStdString();
}

// The remember box: its picture at the left edge, its title ending at the right edge.
TEST_F(LoginWindowTest, RememberTitleAgainstTheRightEdge)
{
    QVLoginController controller;
    controller.show();
    QToolButton& box = *controller.remberBtn;
    ASSERT_EQ(box.size(), QSize(70, 17));
    const QImage shot = box.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal ratio = shot.devicePixelRatio();
    // Columns with the title's dark ink, right of the picture.
    int first = -1, last = -1;
    for (int x = int(16 * ratio); x < shot.width(); ++x)
        for (int y = 0; y < shot.height(); ++y) {
            const QRgb p = shot.pixel(x, y);
            if (qAlpha(p) > 128 && qGray(p) < 150) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    ASSERT_GE(last, 0) << "no title drawn";
    EXPECT_GE(last / ratio, 70 - 2) << "the title ends short of the right edge";
    EXPECT_GT(first / ratio, 12) << "the title runs into the picture";
    // The picture stays at the left edge.
    int picture = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < int(12 * ratio); ++x)
            picture += qAlpha(shot.pixel(x, y)) > 128;
    EXPECT_GT(picture, 0);
    screens::Save(controller, QStringLiteral("login_remember_box"));
}

// The sign-in button's face is its picture, the disabled one while it waits, with the
// title drawn over it.
TEST_F(LoginWindowTest, SignInButtonShowsItsPictureUnderTheTitle)
{
    QTemporaryDir resources;
    ASSERT_TRUE(resources.isValid());
    const std::pair<const char*, QColor> faces[] = {{"login_btn_sle", QColor(0, 160, 0)},
                                                    {"login_btn_sle_disable", QColor(160, 0, 0)}};
    for (const auto& [name, colour] : faces) {
        QImage face(400, 80, QImage::Format_ARGB32);
        face.fill(colour);
        ASSERT_TRUE(face.save(resources.filePath(QString::fromLatin1(name) + QStringLiteral(".png"))));
    }
    platform::SetResourceFolder(resources.path());
    struct Restore {
        ~Restore() { platform::SetResourceFolder({}); }
    } restore;

    QVLoginController controller;
    controller.show();
    QPushButton& button = *controller.sureBtn;
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        button.setEnabled(enabled);
        const QImage shot = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal ratio = shot.devicePixelRatio();
        const QColor expected = faces[enabled ? 0 : 1].second;
        // Corners and edges too: the picture covers the whole button.
        for (const QPoint at : {QPoint(1, 1), QPoint(198, 38), QPoint(10, 20), QPoint(190, 20)})
            EXPECT_EQ(shot.pixelColor(at * ratio), expected) << at.x() << "," << at.y();
        int title = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                title += qGray(shot.pixel(x, y)) > 200;
        EXPECT_GT(title, 20) << "the white title over the picture";
    }
}

// The ids of the captcha pictures fetched, in order.
std::vector<std::string> CaptchaPictures(const standin::Server& server)
{
    const std::string get = "GET /rs/captcha/";
    std::vector<std::string> ids;
    for (const std::string& line : server.Log())
        if (line.rfind(get, 0) == 0)
            ids.push_back(line.substr(get.size()));
    return ids;
}

// A captcha is decoded within what its decode reserved, whatever its file carries: a
// PNG's compressed texts (Qt inflated them all, 529 MB for a 100 KB captcha on the
// window's own thread) or a GIF's screen far larger than its frame. The heap a fresh
// captcha takes is measured beside that of the service's own; each is shown, none
// refused. The texts are 8 MB inflated, 1 MB as they are.
TEST_F(LoginWindowTest, ACaptchaHoldsNoMoreThanItsDecodeReserved)
{
#ifndef RIVELA_HEAP_HOOKS
    GTEST_SKIP() << "the heap is counted by the address sanitizer's hooks";
#else
    QVLoginWindow window;
    ASSERT_NO_FATAL_FAILURE(ToTheCaptcha(window));
    auto& c = *window.controller();
    const qsizetype refused = alerts.size();
    // A fresh captcha asked for, its picture the bytes given (none: the service's own):
    // the most the heap held above the start, and the most the decodes reserved.
    const auto fresh = [&](const QByteArray& picture) {
        if (!picture.isEmpty())
            NextCaptchaIs(picture);
        const std::size_t before = CaptchaPictures(*primary).size();
        (void)platform::MostDecodeBytesHeld();
        const heapmark::HeapMark mark;
        c.accountV->codeImg->click();
        EXPECT_TRUE(WaitFor([&] { return CaptchaPictures(*primary).size() == before + 1 && !c.requestIng(); }));
        const std::pair<std::int64_t, std::int64_t> measured{mark.MostAbove(),
                                                             std::int64_t(platform::MostDecodeBytesHeld())};
        return measured;
    };
    const std::int64_t own = fresh({}).first;
    const QByteArray png = qtpictures::Encoded(qtpictures::Noise(3, 2), "PNG");
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"zTXt before the picture's data, one keyword", qtpictures::PngWithText(png, "zTXt", 4, true, true, 2'000'000)},
        {"iTXt after the picture's data, a keyword each", qtpictures::PngWithText(png, "iTXt", 4, false, false, 2'000'000)},
        {"tEXt before the picture's data, a keyword each", qtpictures::PngWithText(png, "tEXt", 4, true, false, 250'000)},
        {"a GIF of a 5000 x 5000 screen around a 1 x 1 frame", qtpictures::ScreenGif(5000, 5000, 0, 0, 1, 1)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto [held, reserved] = fresh(row.bytes);
        // Beside the decode: what the service's own captcha takes, and the reply's copies of
        // the bytes on their way.
        EXPECT_LE(held, reserved + own + 4 * row.bytes.size() + (1 << 20))
            << "held " << held << " bytes, reserved " << reserved << ", the service's own captcha " << own;
        EXPECT_EQ(alerts.size(), refused) << alerts.join('|').toStdString();
    }
#endif
}

// A captcha in a format the program does not read is not shown, whatever Qt reads: the
// placeholder and "获取验证码失败", as for any captcha that does not decode. As an XPM of
// 800,000 colours (14 MB) it was shown, holding 43 MB against 72 bytes reserved.
TEST_F(LoginWindowTest, ACaptchaInAFormatTheProgramDoesNotReadIsNotShown)
{
#ifndef RIVELA_HEAP_HOOKS
    GTEST_SKIP() << "the heap is counted by the address sanitizer's hooks";
#else
    QVLoginWindow window;
    ASSERT_NO_FATAL_FAILURE(ToTheCaptcha(window));
    auto& c = *window.controller();
    const struct {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"an XPM of 800,000 colours", qtpictures::ManyColourXpm(800'000)},
        {"an ICO of a PNG", qtpictures::Icon(1, 0, 0, qtpictures::Encoded(qtpictures::Noise(300, 200), "PNG"))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(QImage::fromData(row.bytes).isNull()) << "Qt reads it by its content";
        NextCaptchaIs(row.bytes);
        alerts.clear();
        (void)platform::MostDecodeBytesHeld();
        const heapmark::HeapMark mark;
        c.accountV->codeImg->click();
        EXPECT_TRUE(WaitFor([&] { return !alerts.isEmpty() && !c.requestIng(); })) << "the captcha's refusal";
        const std::int64_t held = mark.MostAbove();
        const auto reserved = std::int64_t(platform::MostDecodeBytesHeld());
        EXPECT_EQ(alerts.join('|'), QStringLiteral("获取验证码失败"));
        // Beside the decode: the reply's copies of the bytes on their way.
        EXPECT_LE(held, reserved + 4 * row.bytes.size() + (1 << 20)) << "held " << held << " bytes, reserved " << reserved;
    }
#endif
}

// The captcha's decode waits while other decodes hold the budget, and the window goes on
// answering meanwhile (decoded on its thread, it froze for as long as the others held
// it), keeping the picture it shows until the new one can be decoded. Neither a newer
// captcha asked for meanwhile nor the window closed meanwhile is met by the late picture.
TEST_F(LoginWindowTest, TheWindowAnswersWhileItsCaptchaWaitsForTheDecodeBudget)
{
    platform::SetDecodeBudgetBytes(std::uint64_t(64) << 20);
    struct Restore {
        ~Restore() { platform::SetDecodeBudgetBytes(0); }
    } restore;
    primary->Login().SetCaptchaDue(true);
    auto window = std::make_unique<QVLoginWindow>();
    window->show();
    auto& c = *window->controller();
    Type(c, QStringLiteral("doctor"));
    c.sureBtn->click();
    ASSERT_TRUE(WaitFor([&] { return !c.captchId().isEmpty() && !c.requestIng(); }));
    const auto latest = [&] { return QString::fromStdString(CaptchaPictures(*primary).back()); };
    {
        SCOPED_TRACE("a captcha behind the held budget");
        const QString shownId = c.captchId();
        const qint64 shownPicture = c.accountV->codeImg->icon().cacheKey();
        const std::size_t before = CaptchaPictures(*primary).size();
        auto hold = std::make_unique<qtbudget::BudgetHold>();
        c.accountV->codeImg->click();
        ASSERT_TRUE(WaitFor([&] { return hold->Answered() || hold->GaveUp(); }))
            << "no decode waited behind the held budget";
        ASSERT_TRUE(hold->Answered()) << "the window's thread ran no zero-timer in "
                                      << qtbudget::BudgetHold::kAnswerBound.count() << " s while its captcha waited";
        EXPECT_EQ(CaptchaPictures(*primary).size(), before + 1);
        EXPECT_EQ(c.captchId(), shownId);
        EXPECT_EQ(c.accountV->codeImg->icon().cacheKey(), shownPicture) << "the window's picture stays meanwhile";
        hold->Release();
        ASSERT_TRUE(WaitFor([&] { return c.captchId() == latest() && !c.requestIng(); }))
            << "the captcha was not shown once the budget was free";
        EXPECT_NE(c.accountV->codeImg->icon().cacheKey(), shownPicture);
    }
    {
        SCOPED_TRACE("a newer captcha asked for while the first waits");
        auto hold = std::make_unique<qtbudget::BudgetHold>();
        c.accountV->codeImg->click();
        ASSERT_TRUE(WaitFor([&] { return platform::DecodesWaiting() == 1; }));
        const std::size_t before = CaptchaPictures(*primary).size();
        c.accountV->codeImg->click();
        ASSERT_TRUE(WaitFor([&] { return platform::DecodesWaiting() == 2; }));
        EXPECT_EQ(CaptchaPictures(*primary).size(), before + 1);
        const QString newer = latest();
        hold.reset();
        ASSERT_TRUE(qtbudget::WaitForDecodes());
        ASSERT_TRUE(WaitFor([&] { return c.captchId() == newer && !c.requestIng(); }));
        Settle(); // the older picture's answer, had it been shown last
        EXPECT_EQ(c.captchId(), newer);
    }
    {
        SCOPED_TRACE("the window closed while its captcha waits");
        auto hold = std::make_unique<qtbudget::BudgetHold>();
        c.accountV->codeImg->click();
        ASSERT_TRUE(WaitFor([&] { return platform::DecodesWaiting() == 1; }));
        window.reset();
        hold.reset();
        ASSERT_TRUE(qtbudget::WaitForDecodes());
        Settle(); // the late picture's answer, had it met the closed window
    }
    EXPECT_EQ(alerts.size(), 1) << alerts.join('|').toStdString(); // the first refusal's
}

// Two quick clicks on the captcha, the first one's reply held at the service: only the
// later captcha is shown and sent, the window does not stay busy, and the picture fills
// its button. Held are the captcha's id (the engine then drops the older request
// unanswered) or its picture (which then arrives after the later one's).
TEST_F(LoginWindowTest, OnlyTheLastCaptchaAskedForCounts)
{
    struct Row {
        const char* held;
        int faultReplies; // the first click's replies the fault holds: its id, and its picture
    };
    for (const Row row : {Row{"id", 1}, Row{"picture", 2}}) {
        SCOPED_TRACE(row.held);
        primary->Reset();
        alerts.clear();
        primary->Login().SetCaptchaDue(true);
        QVLoginWindow window;
        window.show();
        auto& c = *window.controller();
        Type(c, QStringLiteral("doctor"));
        c.sureBtn->click();
        // The refusal's alert fetches the first captcha.
        ASSERT_TRUE(WaitFor([&] { return !c.captchId().isEmpty() && !c.requestIng(); }));

        standin::Fault slow;
        slow.delayMs = 1500;
        slow.times = row.faultReplies;
        primary->SetFault("/rs/captcha/", slow);
        const std::size_t posts = std::size_t(Count(primary, "POST /rs/captcha/"));
        const std::size_t pictures = CaptchaPictures(*primary).size();
        c.accountV->codeImg->click();
        ASSERT_TRUE(WaitFor([&] {
            return row.faultReplies == 1 ? std::size_t(Count(primary, "POST /rs/captcha/")) == posts + 1
                                         : CaptchaPictures(*primary).size() == pictures + 1;
        }));
        const std::size_t before = CaptchaPictures(*primary).size();
        c.accountV->codeImg->click();
        ASSERT_TRUE(WaitFor([&] { return CaptchaPictures(*primary).size() == before + 1; }));
        const QString later = QString::fromStdString(CaptchaPictures(*primary).back());
        // The id is taken with its picture: the round ends with both on show.
        ASSERT_TRUE(WaitFor([&] { return c.captchId() == later && !c.requestIng(); }))
            << c.captchId().toStdString() << " against " << later.toStdString();

        // The doctor types the answer at once; the earlier captcha's late reply changes nothing.
        c.accountV->codeField->setText(QString::fromUtf8(standin::LoginSide::kCaptchaAnswer));
        c.accountV->controlTextDidChange();
        const qint64 picture = c.accountV->codeImg->icon().cacheKey();
        const QElapsedTimer since = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        ASSERT_TRUE(WaitFor([&] { return since.elapsed() > 2000 && !c.requestIng(); }));
        EXPECT_EQ(c.captchId(), later);
        EXPECT_EQ(c.accountV->codeImg->icon().cacheKey(), picture) << "another captcha's picture replaced it";
        EXPECT_EQ(c.accountV->codeField->text(), QString::fromUtf8(standin::LoginSide::kCaptchaAnswer));
        EXPECT_EQ(alerts.size(), 1) << alerts.join('|').toStdString();
        EXPECT_EQ(c.accountV->codeImg->icon().pixmap(QSize(70, 30)).deviceIndependentSize().toSize(), QSize(70, 30));

        const int code = Run(window, [&] {
            c.sureBtn->click();
            // A refused sign-in would keep the window open: it is closed instead.
            QTimer::singleShot(qtwait::kHangMs, &window, [&] { window.close(); });
        });
        EXPECT_EQ(code, platform::kModalResponseContinue);
        EXPECT_EQ(Count(primary, "POST /v1/tickets form=captchaAnswer=7xk2&captchaId=" + later.toStdString()), 1);
    }
}

// While a sign-in runs, the login and back buttons and the drop-down buttons wait;
// a chosen row and a click on the captcha picture act at once.
TEST_F(LoginWindowTest, WhatWaitsForARequest)
{
    QVUserSelectInfoModel model;
    model.list = Accounts({"doctor", "other"});
    platform::UserDefaults::Standard().SetValue(platform::defaults::kAllLoginAccountList, model.toText());
    QVLoginWindow window;
    window.show();
    auto& c = *window.controller();
    Type(c, QStringLiteral("doctor"), QStringLiteral("wrong"));
    // A first refusal: the login host is known from now on.
    c.sureBtn->click();
    ASSERT_TRUE(WaitFor([&] { return alerts.size() == 1 && !c.requestIng(); }));

    c.sureBtn->click();
    ASSERT_TRUE(c.requestIng());
    c.selectedAccount(true);
    EXPECT_FALSE(c.scrollView->isVisible());
    EXPECT_FALSE(c.accountV->psdSecureField->isReadOnly());
    c.selectedHospital(true);
    c.selectedOffice(true);
    EXPECT_FALSE(c.scrollView->isVisible());
    EXPECT_EQ(c.type(), 0u);
    c.sureEvent();

    c.accountV->moreBtn->setChecked(true);
    c.selectedMsg(1001);
    EXPECT_EQ(c.accountV->accountField->text(), QStringLiteral("other"));
    EXPECT_FALSE(c.accountV->moreBtn->isChecked());
    c.changeCodeImg();
    ASSERT_TRUE(WaitFor([&] { return alerts.size() >= 2 && !c.captchId().isEmpty() && !c.requestIng(); }))
        << alerts.join('|').toStdString();
    EXPECT_EQ(Count(primary, "GET /rs/captcha/"), 1);
    EXPECT_EQ(alerts.size(), 2) << "the press while busy came to nothing: " << alerts.join('|').toStdString();

    // The two members nothing calls.
    c.autoEvent();
    EXPECT_FALSE(c.requestIng());
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { lines << text; });
    c.test();
    qInstallMessageHandler(previous);
    EXPECT_EQ(lines, QStringList{QStringLiteral("图片点击效果是什么")});
}

TEST_F(LoginWindowTest, WhatTheDoctorRemovesStaysRemoved)
{
    QVUserSelectInfoModel model;
    model.list = Accounts({"doctor", "other", "third"});
    model.list[0]->accountID = QStringLiteral("1001");
    model.list[0]->isSelected = true;
    platform::UserDefaults::Standard().SetValue(platform::defaults::kAllLoginAccountList, model.toText());
    for (const char* account : {"doctor", "other"})
        ASSERT_EQ(platform::WriteSecret(QStringLiteral("Rivela"), QString::fromLatin1(account), kPassword),
                  platform::SecretAnswer::Done);
    QVLoginSwitches::setShouldSaveLocalPassword(false);
    {
        QVLoginWindow window;
        window.show();
        auto& c = *window.controller();
        EXPECT_FALSE(c.remberBtn->isChecked());
        EXPECT_EQ(c.accountV->psdSecureField->text(), kPassword);
        c.accountV->moreBtn->click();
        ASSERT_EQ(c.moreV->allBtn.size(), 3u);
        screens::Save(window, QStringLiteral("login_account_list"));
        c.moreV->allBtn[1]->deleteBtn->click();
        EXPECT_EQ(c.moreV->allBtn.size(), 2u);
        EXPECT_EQ(Run(window, [&] { c.sureBtn->click(); }), platform::kModalResponseContinue);
    }
    const auto stored = QVUserSelectInfoModel::Stored();
    ASSERT_EQ(stored->list.size(), 2u);
    EXPECT_EQ(stored->list[0]->account, QStringLiteral("doctor"));
    EXPECT_EQ(stored->list[1]->account, QStringLiteral("third"));
    // Both passwords forgotten: the one signed in with the box off, the removed one.
    QString kept;
    for (const char* account : {"doctor", "other"})
        EXPECT_EQ(platform::ReadSecret(QStringLiteral("Rivela"), QString::fromLatin1(account), &kept),
                  platform::SecretAnswer::NotFound)
            << account;

    // The next run: the account without its password, the deleted one not offered.
    QVLoginWindow next;
    auto& c = *next.controller();
    EXPECT_EQ(c.accountV->accountField->text(), QStringLiteral("doctor"));
    EXPECT_TRUE(c.accountV->psdSecureField->text().isEmpty());
    EXPECT_FALSE(c.sureBtn->isEnabled());
    ASSERT_EQ(c.userListModel()->list.size(), 2u);
    EXPECT_EQ(c.userListModel()->list[1]->account, QStringLiteral("third"));
}

// Run on a real X server only (the test "rivela_login_xvfb"): the frameless,
// translucent window shown as on a desktop, and a sign-in through it.
TEST_F(LoginWindowTest, OnScreenUnderX)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    QVLoginSwitches::setShouldSaveLocalPassword(true);
    QVLoginWindow window;
    auto& c = *window.controller();
    QImage shot;
    const int code = Run(window, [&] {
        EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(WaitFor([&] { return Centred(window); })) << window.x() << "," << window.y();
        Type(c, QStringLiteral("doctor"));
        shot = screens::Save(window, QStringLiteral("login_window_xcb"));
        c.sureBtn->click();
    });
    EXPECT_EQ(code, platform::kModalResponseContinue);
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.hasAlphaChannel());
    // The corner outside the rounded content is clear; the content is opaque.
    EXPECT_LT(qAlpha(shot.pixel(0, 0)), 40);
    const QPoint middle = c.geometry().center() * shot.devicePixelRatio();
    EXPECT_EQ(qAlpha(shot.pixel(middle)), 255);
    EXPECT_EQ(QVUserSelectInfoModel::Stored()->list.at(0)->account, QStringLiteral("doctor"));
}

} // namespace

namespace {

// The login window on a small screen (the program's small-screen runs).
class LoginWindowSmallScreen : public LoginWindowTest {};

} // namespace

// The card scrolls inside a window no taller than the screen: 登录 and the hospital
// stage's 取消 are reached, whole on the screen, and answer a click there; Escape is 取消.
TEST_F(LoginWindowSmallScreen, EveryControlIsReachedAndAnswers)
{
    RIVELA_SMALL_SCREEN_OR_SKIP(screen);
    QVLoginWindow window;
    auto& c = *window.controller();
    bool checked = false;
    const int code = Run(window, [&] {
        QTimer::singleShot(qtwait::kHangMs, &window, [&window] {
            ADD_FAILURE() << "the login's run never ended";
            platform::StopModal(&window, -1);
        });
        ASSERT_TRUE(smallscreen::Shown(window));
        EXPECT_TRUE(smallscreen::FrameInside(window, *screen));
        EXPECT_TRUE(Centred(window));
        Type(c, QStringLiteral("twooffices"));
        smallscreen::ScrollTo(*c.sureBtn);
        EXPECT_TRUE(smallscreen::WholeOnScreen(*c.sureBtn, *screen)) << "登录";
        smallscreen::Shot(*screen, QStringLiteral("login-account-stage"));
        smallscreen::ClickAt(*c.sureBtn);
        ASSERT_TRUE(WaitFor([&] { return c.atHospitalStage() && !c.requestIng(); }));
        smallscreen::ScrollTo(*c.cancelBtn);
        EXPECT_TRUE(smallscreen::WholeOnScreen(*c.cancelBtn, *screen)) << "取消";
        smallscreen::Shot(*screen, QStringLiteral("login-hospital-stage"));
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        EXPECT_FALSE(c.atHospitalStage());
        Type(c, QStringLiteral("doctor"));
        smallscreen::ScrollTo(*c.sureBtn);
        EXPECT_TRUE(smallscreen::WholeOnScreen(*c.sureBtn, *screen)) << "登录 again";
        checked = true;
        smallscreen::ClickAt(*c.sureBtn);
    });
    EXPECT_TRUE(checked);
    EXPECT_EQ(code, platform::kModalResponseContinue);
}
