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

} // namespace

QString DoctorOf(const QString& userId, const QString& loginHost)
{
    return userId + QLatin1Char('@') + loginHost;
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
    if (g_signedIn == doctor) {
        Show({doctor, kind, text});
        return;
    }
    g_held << Notice{doctor, kind, about.isEmpty() ? text : about + QStringLiteral("：") + text};
}

void ResetDoctorNoticesForTests()
{
    g_signedIn.reset();
    g_held.clear();
}

} // namespace platform
