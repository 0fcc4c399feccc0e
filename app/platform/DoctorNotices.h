// SPDX-License-Identifier: GPL-3.0-or-later
// What work that outlived its session has to tell the doctor who started it. Signing out
// is local (the service's session stands), so such work goes on under its own session
// and may answer while the next doctor is at the screen: what it says waits for the
// doctor who started it (the account on its login host) and is shown when that doctor is
// signed in, at once when they are signed in again already, never to another doctor.
// A doctor is the identity the login service returned (its user id on that login host),
// never the text typed into the login field: one account may be typed by name or by
// number. Only a login that names no user id makes the typed account the doctor, in a
// key space of its own, so that no typed text is ever a user id's doctor; a login with
// neither signs nobody in, and nothing is held for it. Held notices live as long as the
// program. GUI thread.
#pragma once

#include <QString>

#include <optional>

namespace platform {

enum class NoticeKind { Message, Error };

// The doctor of a signed-in session: the user id the login service returned, on its host.
QString DoctorOf(const QString& userId, const QString& loginHost);
// The doctor of a session whose login named no user id: the account as typed, on its
// host. Never equal to any DoctorOf, whatever the texts.
QString DoctorOfTypedAccount(const QString& account, const QString& loginHost);
// The doctor signed in now, as work notes it when it starts; none between a sign-out and
// the next sign-in.
std::optional<QString> SignedInDoctor();

// The main window's sign-in: what waits for this doctor is shown now, in the order told.
void DoctorSignedIn(const QString& doctor);
// Sign-out: nobody is at the screen until the next sign-in.
void DoctorSignedOut();

// What work tells its doctor after its session ended: shown at once when the doctor is
// signed in now, else held for their next sign-in; nobody's (an empty doctor) is neither.
// about names what it is about (a case) and comes before the text either way: the
// session that knew the case has ended, and a doctor with several pieces of work out
// could not tell them apart.
void TellDoctor(const QString& doctor, NoticeKind kind, const QString& text, const QString& about = {});

// Tests: nobody signed in, nothing held.
void ResetDoctorNoticesForTests();

} // namespace platform
