// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/RVCaseInfo.h"

#include "app/service/QvJsonDocument.h"
#include "app/service/RVJsonValues.h"

#include <QJsonDocument>

#include <QJsonArray>

#include <functional>

namespace {

// Fills and reads out a case descriptor. One table pairs names and JSON keys with setters, and
// both fromJson (by key) and setValueForKey (by name) go through it, so a value is checked the
// same way on either path. The file list is special: setting it also derives the addresses, the
// kind and its text, which parseSchemeInfo, identifier and the other readers then use. updateInfo
// bypasses the table and writes a few texts straight from a JSON text.
struct Property {
    const char* name;    // property name (key-value setting)
    const char* jsonKey; // member of the case's JSON form
    // Returns false, with the property untouched, when the value does not fit.
    std::function<bool(RVCaseInfo&, const QJsonValue&)> set;
};

// True when the value fits the property's kind (and the property was set).
bool Fits(const QJsonValue& v, bool fits)
{
    // A JSON null fits every kind, so the setters below receive it too and must cope with it.
    return v.isNull() || fits;
}

// The member pointer is a template argument, so each instantiation is a plain function that fits
// Property::set. The check comes before the write, which is what keeps the property unchanged on a
// false return.
template <QString RVCaseInfo::*M>
bool TextProperty(RVCaseInfo& c, const QJsonValue& v)
{
    if (!Fits(v, rvjson::Text(v).has_value()))
        return false;
    rvjson::SetText(c.*M, v);
    return true;
}

// T follows the field, so signed ids and the unsigned modelType share one setter; both pass the
// same integer check.
template <typename T, T RVCaseInfo::*M>
bool NumberProperty(RVCaseInfo& c, const QJsonValue& v)
{
    if (!Fits(v, rvjson::Integer(v).has_value()))
        return false;
    rvjson::SetNumber(c.*M, v);
    return true;
}

template <bool RVCaseInfo::*M>
bool FlagProperty(RVCaseInfo& c, const QJsonValue& v)
{
    if (!Fits(v, rvjson::Flag(v).has_value()))
        return false;
    rvjson::SetFlag(c.*M, v);
    return true;
}

// A null is treated as an empty list and still runs the derivation in setFileInfos; any other
// value that is not an array is refused.
bool FileInfosProperty(RVCaseInfo& c, const QJsonValue& v)
{
    if (v.isNull()) {
        c.setFileInfos({});
        return true;
    }
    if (!v.isArray())
        return false;
    c.setFileInfos(RVFileModel::listFromJson(v.toArray()));
    return true;
}

const std::vector<Property>& Properties()
{
    // Row order matters to fromJson, which applies the rows from top to bottom: "fileInfos" stands
    // after "fileType", "modelType", "dmURL" and "openURL", so what the list derives overrides
    // those members. Moved above them, it would be overwritten instead.
    static const std::vector<Property> properties = {
        {"caseId", "caseId", NumberProperty<qint64, &RVCaseInfo::caseId>},
        {"caseNo", "caseNo", TextProperty<&RVCaseInfo::caseNo>},
        {"casePhaseId", "casePhaseId", TextProperty<&RVCaseInfo::casePhaseId>},
        {"phaseNo", "phaseNo", TextProperty<&RVCaseInfo::phaseNo>},
        {"schemeId", "shcemeId", NumberProperty<qint64, &RVCaseInfo::schemeId>},
        {"taskId", "taskId", NumberProperty<qint64, &RVCaseInfo::taskId>},
        {"fileType", "fileType", TextProperty<&RVCaseInfo::fileType>},
        {"schemeName", "schemeName", TextProperty<&RVCaseInfo::schemeName>},
        {"schemeType", "schemeType",
         [](RVCaseInfo& c, const QJsonValue& v) {
             if (!TextProperty<&RVCaseInfo::schemeType>(c, v))
                 return false;
             // Keeps schemeType non-null, as its initial value is, even after a null was set.
             if (c.schemeType.isNull())
                 c.schemeType = QStringLiteral("");
             return true;
         }},
        {"doctorSelf", "doctorSelf", TextProperty<&RVCaseInfo::doctorSelf>},
        {"partnerName", "partnerName", TextProperty<&RVCaseInfo::partnerName>},
        {"deadline", "deadline", TextProperty<&RVCaseInfo::deadline>},
        {"maxPhase", "maxPhase", TextProperty<&RVCaseInfo::maxPhase>},
        {"minPhase", "minPhase", TextProperty<&RVCaseInfo::minPhase>},
        {"productType", "productType", TextProperty<&RVCaseInfo::productType>},
        {"serviceType", "serviceType", TextProperty<&RVCaseInfo::serviceType>},
        {"patientName", "patientName", TextProperty<&RVCaseInfo::patientName>},
        {"modelType", "modelType", NumberProperty<quint64, &RVCaseInfo::modelType>},
        {"dmURL", "dmURL", TextProperty<&RVCaseInfo::dmURL>},
        {"openURL", "openURL", TextProperty<&RVCaseInfo::openURL>},
        {"fileInfos", "fileInfos", FileInfosProperty},
        {"isDemoCase", "isDemoCase", FlagProperty<&RVCaseInfo::isDemoCase>},
        {"approveSchemeStep", "approveSchemeStep", FlagProperty<&RVCaseInfo::approveSchemeStep>},
    };
    return properties;
}

const char* KindSuffix(quint64 kind)
{
    switch (kind) {
    case kRVModelDigital: return "DM";
    case kRVModelSchemeBackEnd:
    case kRVModelSchemeSelf:
    case kRVModelSchemeBracket: return "RVS";
    case kRVModelStepAnimation: return "OS";
    default: return "";
    }
}

} // namespace

std::shared_ptr<RVCaseInfo> RVCaseInfo::fromJson(const QJsonObject& object)
{
    // An absent key leaves the default. The setter's result is ignored, so a value that does not
    // fit also leaves its property as it was and the remaining members are still read; the result
    // is never null.
    auto info = std::make_shared<RVCaseInfo>();
    for (const Property& p : Properties()) {
        const QJsonValue v = object.value(QLatin1String(p.jsonKey));
        if (!v.isUndefined())
            p.set(*info, v);
    }
    return info;
}

bool RVCaseInfo::setValueForKey(const QString& name, const QJsonValue& value)
{
    for (const Property& p : Properties())
        if (name == QLatin1String(p.name))
            return p.set(*this, value);
    return false;
}

void RVCaseInfo::setFileInfos(const QList<RVFileModel>& files)
{
    m_fileInfos = files;
    // No early exit, so among several files of one sort the last one wins.
    for (const RVFileModel& f : files) {
        if (f.fileType == kRVModelDigital) {
            dmURL = f.fileUrl;
        } else {
            openURL = f.fileUrl;
            modelType = f.fileType;
        }
    }
    // The text is written before the fallback below sets the kind.
    fileType = QString::number(static_cast<qint64>(modelType));
    // Tests for null, not empty: an openURL set earlier, by JSON or a previous list, stops the
    // fallback, and the kind then stays too. On a fresh descriptor with only a digital-model file,
    // fileType becomes "0" while modelType ends as kRVModelDigital.
    if (openURL.isNull()) {
        openURL = dmURL;
        modelType = kRVModelDigital;
    }
}

void RVCaseInfo::parseSchemeInfo()
{
    // Only a null name gets a default; an empty one is kept and goes into the titles below as it
    // is.
    if (schemeName.isNull()) {
        schemeName = QStringLiteral("数字模型");
        if (modelType == kRVModelSchemeBackEnd)
            schemeName = QStringLiteral("后台方案");
        else if (modelType == kRVModelSchemeSelf)
            schemeName = QStringLiteral("自主排牙");
        else if (modelType == kRVModelStepAnimation)
            schemeName = QStringLiteral("分步动画");
    }
    const QString n = schemeName;
    // Text that is not a number gives 0, which matches no plan type: the name then stays and the
    // code is 0.
    const int t = schemeType.trimmed().toInt();
    int code = 0;
    // With kind kRVModelSchemeSelf, name "2" and schemeType "1", the title becomes "方案2-自主" and
    // the code 2. Plan types 3 and 2 give the same title for both kinds; only type 1 tells them
    // apart, so its self-arranged test must come before the plain one.
    if (modelType == kRVModelSchemeBackEnd || modelType == kRVModelSchemeSelf) {
        if (t == 3) {
            schemeName = QStringLiteral("后台建议%1").arg(n);
            code = 4;
        } else if (t == 2) {
            schemeName = QStringLiteral("专家方案%1").arg(n);
            code = 3;
        } else if (t == 1 && modelType == kRVModelSchemeSelf) {
            schemeName = QStringLiteral("方案%1-自主").arg(n);
            code = 2;
        } else if (t == 1) {
            schemeName = QStringLiteral("方案%1-后台").arg(n);
            code = 1;
        }
    } else if (modelType == kRVModelSchemeBracket) {
        schemeName = QStringLiteral("定位记录-1");
        code = 6;
    } else if (modelType == kRVModelStepAnimation) {
        code = 5;
    } else if (modelType == kRVModelDigital) {
        schemeName = QStringLiteral("数字模型");
    }
    schemeType = QString::number(code);
}

QString RVCaseInfo::identifier() const
{
    // caseNo is joined outside the pattern and the other two are filled in by one arg call, so a
    // percent sign in any of them is not taken for a placeholder. Case "C1", phase "2" and a
    // digital model give "C1_2_DM".
    return caseNo + QStringLiteral("_%1_%2").arg(phaseNo, QLatin1String(KindSuffix(modelType)));
}

QVariantMap RVCaseInfo::imageParameters() const
{
    QVariantMap p{{"sizeType", 3}, {"isDynamic", 1}, {"itemCode", 0}, {"filePosition", 0}};
    // Null means absent here; an empty but non-null text is still sent.
    if (!caseNo.isNull())
        p.insert("caseNo", caseNo);
    if (!phaseNo.isNull())
        p.insert("phaseNo", phaseNo);
    if (!casePhaseId.isNull())
        p.insert("casePhaseId", casePhaseId);
    return p;
}

QList<quint64> RVCaseInfo::imageFileTypes()
{
    QList<quint64> codes;
    for (quint64 c = 1002; c <= 1016; ++c)
        codes.append(c);
    return codes;
}

void RVCaseInfo::clear()
{
    // Resets to null rather than to empty text, because setFileInfos, parseSchemeInfo and
    // imageParameters all test for null.
    for (QString* text : {&caseNo, &casePhaseId, &phaseNo, &fileType, &schemeName, &doctorSelf, &partnerName,
                          &deadline, &maxPhase, &serviceType, &patientName, &minPhase, &dmURL, &openURL})
        *text = QString();
    schemeType = QStringLiteral("");
    modelType = 0;
}

namespace {

// The document keeps string values as written; JSON's own parser decodes them.
QString DecodedText(const QvJsonNode& node)
{
    const std::string& raw = node.GetValue();
    if (node.GetType() != QvJsonNode::String)
        return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    // The node holds the string's body without its quotes, so they are put back, and the array
    // around them makes a complete document. A body Qt does not accept falls through to the raw
    // text.
    const QByteArray wrapped = "[\"" + QByteArray(raw.data(), qsizetype(raw.size())) + "\"]";
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped);
    if (doc.isArray() && doc.array().size() == 1 && doc.array().at(0).isString())
        return doc.array().at(0).toString();
    return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
}

} // namespace

void RVCaseInfo::updateInfo(const char* json)
{
    if (json == nullptr)
        return;
    QvJsonDocument document{std::string(json)};
    // A cut or malformed text would leave the descriptor half updated.
    const QvJsonNode* root = document.GetRoot();
    // An array root passes this test but has no members, so nothing is changed by it.
    if (root == nullptr || !document.IsValid())
        return;
    const std::pair<const char*, QString RVCaseInfo::*> fields[] = {
        {"fileUrl", &RVCaseInfo::openURL},         {"caseNo", &RVCaseInfo::caseNo},
        {"casePhaseId", &RVCaseInfo::casePhaseId}, {"phaseNo", &RVCaseInfo::phaseNo},
        {"patientName", &RVCaseInfo::patientName}, {"fileType", &RVCaseInfo::fileType},
        {"schemeName", &RVCaseInfo::schemeName},   {"schemeType", &RVCaseInfo::schemeType},
        {"doctorSelf", &RVCaseInfo::doctorSelf},
    };
    // Writes the texts only: a new fileType or openURL does not alter modelType.
    for (const auto& [key, member] : fields)
        if (const QvJsonNode* node = root->GetMember(key))
            this->*member = DecodedText(*node);
}
