// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/DoctorNotices.h"

#include "app/platform/Alerts.h"

#include <QList>

#include <optional>
#include <utility>

namespace platform {
namespace {

struct Notice {
    QString doctor;
    NoticeKind kind;
    QString text;
};

std::optional<QString> g_signedIn;
QList<Notice> g_held;

void Show(const Notice& notice)
{
    if (notice.kind == NoticeKind::Error)
        ShowError(notice.text);
    else
        ShowMessage(notice.text);
}

// A typed account's doctor begins with the mark and a colon; a user id that begins with
// the mark has it doubled, so no user id's doctor begins like a typed account's. Every
// other user id keeps the doctor (and the records under it) it always had.
constexpr QChar kTypedMark(0x1);

} // namespace

QString DoctorOf(const QString& userId, const QString& loginHost)
{
    const QString id = userId.startsWith(kTypedMark) ? kTypedMark + userId : userId;
    return id + QLatin1Char('@') + loginHost;
}

QString DoctorOfTypedAccount(const QString& account, const QString& loginHost)
{
    return kTypedMark + QLatin1Char(':') + account + QLatin1Char('@') + loginHost;
}

std::optional<QString> SignedInDoctor()
{
    return g_signedIn;
}

void DoctorSignedIn(const QString& doctor)
{
    g_signedIn = doctor;
    QList<Notice> now;
    for (qsizetype i = 0; i < g_held.size();) {
        if (g_held[i].doctor == doctor)
            now << g_held.takeAt(i);
        else
            ++i;
    }
    // Each alert is modal: the doctor may sign out under one, so each is checked again.
    for (const Notice& notice : std::as_const(now)) {
        if (g_signedIn != doctor) {
            g_held << notice;
            continue;
        }
        Show(notice);
    }
}

void DoctorSignedOut()
{
    g_signedIn.reset();
}

void TellDoctor(const QString& doctor, NoticeKind kind, const QString& text, const QString& about)
{
    if (doctor.isEmpty())
        return; // a session nobody was signed in to: no later sign-in is its doctor's
    const Notice notice{doctor, kind, about.isEmpty() ? text : about + QStringLiteral("：") + text};
    if (g_signedIn == doctor) {
        Show(notice);
        return;
    }
    g_held << notice;
}

void ResetDoctorNoticesForTests()
{
    g_signedIn.reset();
    g_held.clear();
}

} // namespace platform
