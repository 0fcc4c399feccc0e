// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/images/CaseImageSlots.h"

#include "app/foundation/QvUtilityObj.h"
#include "app/platform/UrlPolicy.h"
#include "app/service/RVJsonValues.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

// Builds the sections of photo slots from a JSON template and then fills them from the service's
// file list. LoadTemplate reads the resource file and passes it to ReadTemplate, which makes each
// slot with fromJson. ApplyFileList changes those slots in place: it finds a slot through its
// kind's key in MapList, or in the others section through a sort number, and takes an address only
// if ListedAddress returns one. The order of the sections carries meaning, since the others
// section and the titles are chosen by index.
RVUploadCaseImageItemModel RVUploadCaseImageItemModel::fromJson(const QJsonObject& o)
{
    // uploadedHere is not read from the JSON and keeps its default, so a slot fresh from the
    // template is open to the file list.
    RVUploadCaseImageItemModel m;
    m.uploading = o.value("uploading").toBool();
    m.bizId = rvjson::Integer(o.value("bizId")).value_or(0);
    m.fileName = rvjson::Text(o.value("fileName")).value_or(QString());
    m.smallFileName = rvjson::Text(o.value("smallFileName")).value_or(QString());
    m.title = rvjson::Text(o.value("title")).value_or(QString());
    if (o.value("fileUrl").isString())
        m.fileUrl = QUrl(o.value("fileUrl").toString());
    m.placeholderImageName = rvjson::Text(o.value("placeholderImageName")).value_or(QString());
    m.fileType = rvjson::Integer(o.value("fileType")).value_or(0);
    m.updateBusiId = rvjson::Text(o.value("updateBusiId")).value_or(QString());
    m.resourceFileId = rvjson::Text(o.value("resourceFileId")).value_or(QString());
    return m;
}

namespace caseimageslots {

const QMap<qint64, QString>& MapList()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QMap<qint64, QString> map{
        {1002, "picProfile"},       {1003, "picProfileSmile"}, {1004, "picFrontalRepose"},
        {1005, "picFrontalSmile"},  {1006, "picUpper"},        {1007, "picLower"},
        {1008, "picAnteriorUp45"},  {1009, "picRight"},        {1010, "picAnterior"},
        {1011, "picLeft"},          {1012, "picXrayTotal"},    {1013, "picXrayProfile"},
        {1014, "picXrayAnterior"},  {1015, "picXrayTeeth"},    {1016, "picOthers"}};
    return map;
}

RVCaseImageSections ReadTemplate(const QByteArray& json)
{
    RVCaseImageSections sections;
    const QJsonDocument document = QJsonDocument::fromJson(json);
    // Text that fails to parse gives a null document, which leaves by this same exit.
    if (!document.isArray())
        return sections;
    for (const QJsonValue& section : document.array()) {
        QList<RVUploadCaseImageItemModel> items;
        for (const QJsonValue& slot : section.toArray())
            if (slot.isObject())
                items.append(RVUploadCaseImageItemModel::fromJson(slot.toObject()));
        // A section that is not an array is still added, as an empty one; dropping it would shift
        // the later sections away from their fixed indexes.
        sections.append(items);
    }
    return sections;
}

RVCaseImageSections LoadTemplate()
{
    QFile file(QDir(QvUtilityObj::getResourcePath()).filePath(QStringLiteral("RVCaseImageListTemplate.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ReadTemplate(file.readAll());
}

QString PlaceholderPath(const QString& name)
{
    // Without this check an empty name would yield the path of the picture folder itself.
    if (name.isEmpty())
        return {};
    return QDir(QvUtilityObj::getResourcePath()).filePath(QStringLiteral("RvmImageUpload/img/") + name);
}

namespace {

// The list's address for a slot, when the list may name it; a slot that shows the
// doctor's upload keeps it, as the list may have been asked for before the upload.
std::optional<QUrl> ListedAddress(const RVUploadCaseImageItemModel& slot, const QJsonValue& value)
{
    // No value means "leave the slot as it is", which differs from returning an empty address.
    if (slot.uploadedHere || !value.isString())
        return std::nullopt;
    const QUrl url(value.toString());
    if (!platform::AllowNamedAddress(url))
        return std::nullopt;
    return url;
}

} // namespace

void ApplyFileList(RVCaseImageSections& sections, const QJsonValue& dataValue)
{
    // Any other shape turns into an empty object, so the lookups below find nothing and no slot
    // changes.
    const QJsonObject data = dataValue.toObject();
    for (int i = 0; i < sections.size(); ++i) {
        if (i != kOthersSection) {
            for (RVUploadCaseImageItemModel& slot : sections[i]) {
                const QString key = MapList().value(slot.fileType);
                if (key.isEmpty())
                    continue;
                const auto url = ListedAddress(slot, data.value(key));
                if (!url)
                    continue;
                slot.fileUrl = *url;
                // The id is replaced only together with the address and falls to 0 when absent, so
                // an old id never stays beside a new picture. For kind 1006 the members are
                // picUpper and picUpperId.
                slot.bizId = rvjson::Integer(data.value(key + QStringLiteral("Id"))).value_or(0);
            }
            continue;
        }
        const QString key = MapList().value(kOthersKind);
        const QJsonValue urls = data.value(key);
        const QJsonValue sortNums = data.value(key + QStringLiteral("SortNums"));
        if (!urls.isArray() || !sortNums.isArray())
            continue;
        const QJsonArray u = urls.toArray();
        const QJsonArray s = sortNums.toArray();
        // Addresses and sort numbers pair up by position; what the longer array has beyond the
        // shorter is ignored.
        for (qsizetype j = 0; j < u.size() && j < s.size(); ++j) {
            const auto sortNum = rvjson::Integer(s.at(j));
            // The range is checked on the 64-bit number, before the cast to int below could cut it
            // short.
            if (!sortNum || *sortNum < 1 || *sortNum > sections[i].size())
                continue;
            // Sort numbers start at 1: with the numbers [3, 1] the first address goes to index 2
            // and the second to index 0. If a number repeats, the later accepted address wins. The
            // business id is not touched here.
            RVUploadCaseImageItemModel& slot = sections[i][int(*sortNum - 1)];
            if (const auto url = ListedAddress(slot, u.at(j)))
                slot.fileUrl = *url;
        }
    }
}

qint64 SortNum(const RVUploadCaseImageItemModel& slot, int position)
{
    // The counterpart of the lookup in ApplyFileList: position 2 is sent as 3, and a listed 3
    // leads back to index 2.
    return slot.fileType == kOthersKind ? position + 1 : 1;
}

QString UploadAddress(const QString& urlServerHost)
{
    QString host = urlServerHost;
    // Takes off however many slashes the host ends with; an empty host ends the loop at once.
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + QStringLiteral("/resourceFile/uploadFile.htm");
}

QSizeF ItemSize(double gridWidth)
{
    // A grid 465 wide gives slots of 100 by 130. The grid must be wider than 65 for the width to
    // be positive.
    const double width = (gridWidth - 45 - 20) * 0.25;
    return {width, width + 30};
}

QString SectionTitle(int section)
{
    switch (section) {
    case 0:
        return QStringLiteral("照片");
    case 1:
        return QStringLiteral("X光片");
    case 2:
        return QStringLiteral("其他照片");
    default:
        return {};
    }
}

} // namespace caseimageslots
