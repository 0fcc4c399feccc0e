// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/window/ShellSubsystems.h"

#include "app/platform/CookieStorage.h"
#include "app/platform/Dispatch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

namespace {

// An empty content area until the subsystem has registered.
template <class Base>
class Placeholder : public Base {
public:
    // The view may already have been destroyed by a parent widget; the QPointer is then null and
    // the delete does nothing, so the view is not freed twice.
    ~Placeholder() override { delete m_view.data(); }
    QWidget* view() override
    {
        // Made on first request, and made again if the earlier widget has been destroyed in the
        // meantime.
        if (!m_view)
            m_view = new QWidget;
        return m_view;
    }

private:
    QPointer<QWidget> m_view;
};

class PlaceholderCaseList : public Placeholder<RVCaseListViewController> {
public:
    void setWebUrl(const QUrl&) override {}
};

// One value per subsystem type, constructed at the first call, so a registration does not depend
// on the order in which static objects are initialised.
template <class T>
T& Slot()
{
    static T value;
    return value;
}

// Fills only the functions left empty and keeps the registered ones. The order matters: clearData
// and urlPrefix copy other members, so those must be filled first. The two window factories get no
// default here, so callers test them before use.
RVLoginSubsystem WithDefaults(RVLoginSubsystem login)
{
    if (!login.clearHTTPCookie)
        login.clearHTTPCookie = [] { platform::CookieStorage::Shared().DeleteAll(); };
    // Copies whichever cookie clearing is in force by now, the registered one or the default
    // above.
    if (!login.clearData)
        login.clearData = login.clearHTTPCookie;
    if (!login.username)
        login.username = [] { return std::optional<QString>(); };
    if (!login.userId)
        login.userId = [] { return QString(); };
    if (!login.password)
        login.password = [] { return QString(); };
    if (!login.udcHost)
        login.udcHost = [] { return QString(); };
    if (!login.roles)
        login.roles = [] { return QStringList(); };
    if (!login.APIType)
        login.APIType = [] { return 1; };
    if (!login.urlPrefix)
        login.urlPrefix = [api = login.APIType] {
            return api() == 4 ? QStringLiteral("http://") : QStringLiteral("https://");
        };
    if (!login.domainModelFromJson)
        login.domainModelFromJson = &ShellSubsystems::DomainListFromJson;
    if (!login.loginToUrl)
        login.loginToUrl = [](const QString&, const QString&, std::function<void()> complete) {
            // No sign-in takes place; the completion is handed to the GUI queue so that the
            // caller's next step still runs.
            platform::AsyncOnGui(std::move(complete));
        };
    return login;
}

RVCaseListSubsystem WithDefaults(RVCaseListSubsystem caseList)
{
    if (!caseList.create)
        caseList.create = [] { return std::make_unique<PlaceholderCaseList>(); };
    if (!caseList.clearWebImageCache)
        caseList.clearWebImageCache = [] {};
    if (!caseList.updateFileDirectory)
        caseList.updateFileDirectory = [] {};
    return caseList;
}

RVDesignSubsystem WithDefaults(RVDesignSubsystem design)
{
    if (!design.create)
        design.create = [] { return std::make_unique<Placeholder<RVDMViewController>>(); };
    if (!design.clearDocument)
        design.clearDocument = [] {};
    return design;
}

RVImageSubsystem WithDefaults(RVImageSubsystem image)
{
    if (!image.create)
        image.create = [] { return std::make_unique<Placeholder<RVScreenageDataViewController>>(); };
    return image;
}

// Covers a subsystem read before anything registered it, whose slot still holds empty functions.
// After a registration the one pass changes nothing, since defaults go only into empty members.
template <class T>
const T& Filled()
{
    static bool made = false;
    if (!made) {
        Slot<T>() = WithDefaults(Slot<T>());
        made = true;
    }
    return Slot<T>();
}

} // namespace

// Replaces the whole slot: a function missing from the new set gets its default, not the one
// registered earlier. References handed out by Login() stay valid but show the new functions.
void ShellSubsystems::RegisterLogin(RVLoginSubsystem login)
{
    Slot<RVLoginSubsystem>() = WithDefaults(std::move(login));
}

void ShellSubsystems::RegisterCaseList(RVCaseListSubsystem caseList)
{
    Slot<RVCaseListSubsystem>() = WithDefaults(std::move(caseList));
}

void ShellSubsystems::RegisterDesign(RVDesignSubsystem design)
{
    Slot<RVDesignSubsystem>() = WithDefaults(std::move(design));
}

void ShellSubsystems::RegisterImage(RVImageSubsystem image)
{
    Slot<RVImageSubsystem>() = WithDefaults(std::move(image));
}

// Registering empty sets puts every default back.
void ShellSubsystems::Reset()
{
    RegisterLogin({});
    RegisterCaseList({});
    RegisterDesign({});
    RegisterImage({});
}

const RVLoginSubsystem& ShellSubsystems::Login()
{
    return Filled<RVLoginSubsystem>();
}

const RVCaseListSubsystem& ShellSubsystems::CaseList()
{
    return Filled<RVCaseListSubsystem>();
}

const RVDesignSubsystem& ShellSubsystems::Design()
{
    return Filled<RVDesignSubsystem>();
}

const RVImageSubsystem& ShellSubsystems::Image()
{
    return Filled<RVImageSubsystem>();
}

// Blank text gives an empty list, while malformed JSON, a root that is not an object or a list of
// the wrong type gives nullopt, so callers can tell "no services" from "unreadable".
std::optional<QList<RVDomainEntry>> ShellSubsystems::DomainListFromJson(const QString& json)
{
    if (json.trimmed().isEmpty())
        return QList<RVDomainEntry>();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // The presence of "currList" decides, not its content: {"currList": null, "list": [...]}
    // yields an empty list.
    const QJsonValue list = object.contains(QStringLiteral("currList")) ? object.value(QStringLiteral("currList"))
                                                                        : object.value(QStringLiteral("list"));
    if (!list.isArray() && !list.isUndefined() && !list.isNull())
        return std::nullopt;
    QList<RVDomainEntry> items;
    for (const QJsonValue& value : list.toArray()) {
        // Entries that are not objects are skipped without failing the rest; a missing or
        // non-string field becomes an empty string.
        if (!value.isObject())
            continue;
        const QJsonObject entry = value.toObject();
        items.append({entry.value(QStringLiteral("serviceName")).toString(), entry.value(QStringLiteral("url")).toString(),
                      entry.value(QStringLiteral("ssoUrl")).toString()});
    }
    return items;
}
