// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/RVCaseInfo.h"
#include "app/service/RVCaseManager.h"
#include "app/service/RVFileModel.h"
#include "app/service/RVJsonValues.h"

#include <QJsonDocument>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

// Text that doesn't parse, or whose root is not an object, gives an empty object and no error, so
// a typo in a test's JSON shows up as default values in the record.
QJsonObject Obj(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(FileModel, MembersByTheirKeys)
{
    const RVFileModel f = RVFileModel::fromJson(Obj(R"({"bizId": 9, "fileType": 1041, "fileUrl": "u"})"));
    EXPECT_EQ(f.fileId, 9);
    EXPECT_EQ(f.fileType, 1041u);
    EXPECT_EQ(f.fileUrl, "u");
    // The number is read from bizId; a key spelled like the member itself is not read, so fileId
    // keeps 0.
    EXPECT_EQ(RVFileModel::fromJson(Obj(R"({"fileId": 9})")).fileId, 0);

    // bizType alone is enough to fill fileType, which is also what bizType() reports.
    const RVFileModel biz = RVFileModel::fromJson(Obj(R"({"bizType": 1005})"));
    EXPECT_EQ(biz.bizType(), 1005);
    EXPECT_EQ(biz.fileType, 1005u);
    // bizType prevails over a differing fileType.
    EXPECT_EQ(RVFileModel::fromJson(Obj(R"({"fileType": 1041, "bizType": 1047})")).fileType, 1047u);

    // Values of the wrong JSON type are converted where they can be and otherwise leave the
    // default: "12" becomes 12, 77 becomes "77", "Yes" becomes true, while null and the list [1]
    // given for a number both leave 0.
    const RVFileModel odd = RVFileModel::fromJson(
        Obj(R"({"bizId": "12", "fileName": 77, "stage": null, "scanFile": "Yes", "fileExtension": [".zip", 3],
                "firstSaveTime": [1], "bizTypeName": "数字模型", "unknown": 1})"));
    EXPECT_EQ(odd.fileId, 12);
    EXPECT_EQ(odd.fileName, "77");
    EXPECT_EQ(odd.stage, 0);
    EXPECT_TRUE(odd.scanFile);
    // List elements are converted one by one, so the number 3 becomes text beside ".zip" and is
    // not dropped.
    EXPECT_EQ(odd.fileExtension, QStringList({".zip", "3"}));
    EXPECT_EQ(odd.firstSaveTime, 0);
    EXPECT_EQ(odd.fileTypeName, "数字模型");

    // An element that is not an object is skipped and yields no empty record: three elements give
    // two models.
    EXPECT_EQ(RVFileModel::listFromJson(QJsonDocument::fromJson(R"([{"bizId":1}, 5, {"bizId":2}])").array()).size(), 2);
}

TEST(PlanModel, NumbersBecomeText)
{
    const RVPlanModel p = RVPlanModel::fromJson(
        Obj(R"({"planId": 120, "planType": "1", "logs": [{"a":1}], "isBelvistaCase": 1, "createTime": null})"));
    EXPECT_EQ(p.planId, "120");
    // A plan holds its id as text and a case holds it as a number, so the two match only after the
    // number is written out; 120 must become "120", with no decimals or exponent.
    EXPECT_EQ(p.planId, QString::number(RVCaseInfo::fromJson(Obj(R"({"shcemeId": 120})"))->schemeId));
    EXPECT_EQ(p.planType, "1");
    EXPECT_EQ(p.logs.size(), 1);
    EXPECT_TRUE(p.isBelvistaCase);
    // A JSON null leaves a null string, which isNull() tells apart from an empty one.
    EXPECT_TRUE(p.createTime.isNull());
}

TEST(JsonValues, FlagsFromText)
{
    struct Row {
        const char* text;
        bool flag;
    };
    // Text counts as true when it is a yes or true word or its first letter, in either case, or a
    // number other than zero. Blanks, a sign and leading zeros don't matter: "  +007" is 7 and so
    // true, while "000" and "-0" are zero and so false. Other text, such as "x", is false.
    const Row rows[] = {{"Yes", true}, {"y", true}, {"true", true}, {"T", true}, {"1", true}, {"  +007", true},
                        {"no", false}, {"0", false}, {"000", false}, {"", false}, {"false", false}, {"-0", false},
                        {" 9", true},  {"x", false}};
    for (const Row& r : rows)
        EXPECT_EQ(rvjson::FlagFromText(QString::fromUtf8(r.text)), r.flag) << r.text;
    // Parse takes a bare value as the root, not just an object or a list, and allows blanks around
    // it.
    QJsonValue v;
    EXPECT_TRUE(rvjson::Parse("true", &v));
    EXPECT_TRUE(v.toBool());
    EXPECT_TRUE(rvjson::Parse(" \"x\" ", &v));
    // Put between one pair of brackets this would read [1],[2], two lists in a row; it must be
    // refused as it stands, since it is not a single value.
    EXPECT_FALSE(rvjson::Parse("1],[2", &v));
    EXPECT_FALSE(rvjson::Parse("<html>", &v));
    EXPECT_FALSE(rvjson::Parse("", &v));
}

// Records fill numbers leniently; a code compared for equality takes whole numbers only.
TEST(JsonValues, IntegersForRecordsAndForCodes)
{
    // An empty optional means that no number could be read, which differs from having read 0.
    struct Row {
        QJsonValue value;
        std::optional<qint64> integer, whole;
    };
    // The two readers part at 0.5 and false: Integer turns both into 0, WholeNumber refuses them.
    // A code compared with 0 would otherwise match a reply that merely held false.
    const Row rows[] = {
        {QJsonValue(200), 200, 200},          {QJsonValue(" 42 "), 42, 42},     {QJsonValue(0.5), 0, std::nullopt},
        {QJsonValue(false), 0, std::nullopt}, {QJsonValue("4x"), std::nullopt, std::nullopt},
        {QJsonValue(), std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(rvjson::Integer(r.value), r.integer) << r.value.toVariant().toString().toStdString();
        EXPECT_EQ(rvjson::WholeNumber(r.value), r.whole) << r.value.toVariant().toString().toStdString();
    }
}

TEST(CaseInfo, FromJson)
{
    auto c = RVCaseInfo::fromJson(Obj(R"({"shcemeId": 77, "schemeId": 5, "caseId": "42", "caseNo": 1001,
        "phaseNo": 2, "taskId": null, "isDemoCase": "true", "approveSchemeStep": 1, "modelType": "1049",
        "patientName": null, "unknownKey": {"x": 1}, "fileInfos": {"bizId": 1}})"));
    // Both spellings are present, and the value under shcemeId is the one that counts, not the 5
    // under schemeId.
    EXPECT_EQ(c->schemeId, 77);
    EXPECT_EQ(c->caseId, 42);
    EXPECT_EQ(c->caseNo, "1001");
    EXPECT_EQ(c->phaseNo, "2");
    EXPECT_EQ(c->taskId, 0);
    EXPECT_TRUE(c->isDemoCase);
    EXPECT_TRUE(c->isApproveSchemeStep());
    EXPECT_EQ(c->modelType, 1049u);
    EXPECT_TRUE(c->patientName.isNull());
    EXPECT_TRUE(c->fileInfos().isEmpty()); // not a list: ignored
    EXPECT_TRUE(c->openURL.isNull());

    RVCaseInfo fresh;
    // A null string also compares equal to "", so the comparison alone would not notice a scheme
    // type that starts out null.
    EXPECT_FALSE(fresh.schemeType.isNull());
    EXPECT_EQ(fresh.schemeType, "");
}

TEST(CaseInfo, FileInfosDecideUrlsAndKind)
{
    // Each file's type decides where its URL goes: 1041 fills dmURL, 1047 fills openURL and also
    // sets the case's kind.
    auto both = RVCaseInfo::fromJson(Obj(R"({"fileInfos": [{"fileType": 1041, "fileUrl": "A"},
                                                          {"fileType": 1047, "fileUrl": "B"}]})"));
    EXPECT_EQ(both->dmURL, "A");
    EXPECT_EQ(both->openURL, "B");
    EXPECT_EQ(both->modelType, 1047u);
    EXPECT_EQ(both->fileType, "1047");
    EXPECT_EQ(both->fileInfos().size(), 2);

    // With no 1047 file, openURL falls back to the 1041 file's URL and the kind becomes 1041.
    auto model = RVCaseInfo::fromJson(Obj(R"({"fileInfos": [{"fileType": 1041, "fileUrl": "A"}]})"));
    EXPECT_EQ(model->dmURL, "A");
    EXPECT_EQ(model->openURL, "A");
    EXPECT_EQ(model->modelType, 1041u);
    EXPECT_EQ(model->fileType, "0"); // written before the fallback sets the kind

    // An empty list takes the same fallback: the kind is still set to 1041, but there is no URL to
    // take over.
    RVCaseInfo empty;
    empty.setFileInfos({});
    EXPECT_EQ(empty.modelType, 1041u);
    EXPECT_TRUE(empty.openURL.isNull());
}

TEST(CaseInfo, ParseSchemeInfo)
{
    struct Row {
        quint64 kind;
        const char* name; // null: none
        const char* type;
        const char* expectedName;
        const char* expectedType;
    };
    // Name and type are both derived from the kind and the incoming type. Kind 1048 with name "3"
    // and type "1" gives "方案3-自主" and "2"; the same input under 1047 gives "方案3-后台" and "1". A
    // type without a meaning for its kind, such as "7" or "", ends as "0". Kinds 1041 and 1050
    // replace the given name, while the unlisted kind 99 keeps one and gets the default only when
    // there is none.
    const Row rows[] = {
        {1048, "3", "1", "方案3-自主", "2"},
        {1047, "3", "1", "方案3-后台", "1"},
        {1047, nullptr, "2", "专家方案后台方案", "3"},
        {1048, "X", "3", "后台建议X", "4"},
        {1048, nullptr, "7", "自主排牙", "0"},
        {1047, "Y", "", "Y", "0"},
        {1049, nullptr, "", "分步动画", "5"},
        {1050, "Z", "1", "定位记录-1", "6"},
        {1041, "Z", "2", "数字模型", "0"},
        {99, nullptr, "1", "数字模型", "0"},
        {99, "kept", "abc", "kept", "0"},
    };
    for (const Row& r : rows) {
        RVCaseInfo c;
        c.modelType = r.kind;
        c.schemeName = r.name ? QString::fromUtf8(r.name) : QString();
        c.schemeType = QString::fromUtf8(r.type);
        // Both members are rewritten in place, and the resulting type uses other numbers than the
        // incoming one. A second call would read its own result as input, so each row starts from
        // a new case.
        c.parseSchemeInfo();
        EXPECT_EQ(c.schemeName, QString::fromUtf8(r.expectedName)) << r.kind << " " << (r.name ? r.name : "none");
        EXPECT_EQ(c.schemeType, QString::fromUtf8(r.expectedType)) << r.kind;
    }
}

TEST(CaseInfo, IdentifierParametersAndClear)
{
    RVCaseInfo c;
    c.caseNo = "C1";
    c.phaseNo = "2";
    c.modelType = 1048;
    EXPECT_EQ(c.identifier(), "C1_2_RVS");
    // A missing case number and a kind without a suffix leave their places empty, but both
    // underscores stay.
    RVCaseInfo d;
    d.phaseNo = "2";
    d.modelType = 99;
    EXPECT_EQ(d.identifier(), "_2_");
    // Kinds 1047, 1048 and 1050 share the suffix RVS, so the identifier alone does not tell them
    // apart.
    for (const auto& [kind, suffix] : {std::pair{1041u, "DM"}, {1047u, "RVS"}, {1049u, "OS"}, {1050u, "RVS"}}) {
        d.modelType = kind;
        EXPECT_EQ(d.identifier(), QStringLiteral("_2_") + suffix);
    }

    const QVariantMap p = c.imageParameters();
    EXPECT_EQ(p.value("sizeType").toInt(), 3);
    EXPECT_EQ(p.value("isDynamic").toInt(), 1);
    EXPECT_EQ(p.value("caseNo").toString(), "C1");
    // An unset casePhaseId is left out of the parameters altogether, not sent as empty text.
    EXPECT_FALSE(p.contains("casePhaseId"));
    // Fifteen entries with 1002 first and 1016 last is just the size of the unbroken range, as
    // 1016 - 1002 + 1 = 15.
    EXPECT_EQ(RVCaseInfo::imageFileTypes().size(), 15);
    EXPECT_EQ(RVCaseInfo::imageFileTypes().front(), 1002u);
    EXPECT_EQ(RVCaseInfo::imageFileTypes().back(), 1016u);

    auto full = RVCaseInfo::fromJson(Obj(R"({"caseId": 5, "shcemeId": 6, "taskId": 7, "caseNo": "C", "productType": "p",
        "isDemoCase": true, "approveSchemeStep": true, "schemeType": "1", "patientName": "n",
        "fileInfos": [{"fileType": 1047, "fileUrl": "B"}]})"));
    // clear() is a partial reset. Texts and URLs go, schemeType returns to "" and the kind to 0,
    // but the ids, the product type, the file list and both flags stay. openURL is emptied
    // although the file it came from is still listed.
    full->clear();
    EXPECT_TRUE(full->caseNo.isNull());
    EXPECT_TRUE(full->patientName.isNull());
    EXPECT_TRUE(full->openURL.isNull());
    EXPECT_EQ(full->schemeType, "");
    EXPECT_EQ(full->modelType, 0u);
    EXPECT_EQ(full->caseId, 5);
    EXPECT_EQ(full->schemeId, 6);
    EXPECT_EQ(full->taskId, 7);
    EXPECT_EQ(full->productType, "p");
    EXPECT_EQ(full->fileInfos().size(), 1);
    EXPECT_TRUE(full->isDemoCase);
    EXPECT_TRUE(full->approveSchemeStep);
}

TEST(CaseInfo, SetByKeyIgnoresUnknownNames)
{
    RVCaseInfo c;
    const QJsonObject data = Obj(R"({"caseNo": "N1", "patientName": "王晓明", "shcemeId": 9, "schemeId": 8,
                                    "caseStatus": 3, "phaseNo": [1]})");
    int set = 0;
    // QJsonObject iterates in key order, so shcemeId comes after schemeId; were it accepted here
    // as it is in fromJson, it would overwrite the 8 with 9.
    for (auto it = data.begin(); it != data.end(); ++it)
        set += c.setValueForKey(it.key(), it.value()) ? 1 : 0;
    EXPECT_EQ(set, 3);
    EXPECT_EQ(c.caseNo, "N1");
    EXPECT_EQ(c.patientName, "王晓明");
    EXPECT_EQ(c.schemeId, 8); // by property name
    // The name is known, but a list can't become text, so the member stays unset and the key is
    // not counted.
    EXPECT_TRUE(c.phaseNo.isNull());
}

TEST(CaseInfo, UpdateInfoFromJsonText)
{
    struct Case {
        const char* json;
        const char* openURL;
        const char* caseNo;
        const char* patientName;
        const char* schemeType;
    };
    // Starting from openURL "u0", caseNo "c0", patientName "p0", schemeType "s0".
    const Case cases[] = {
        {R"({"fileUrl":"http://h/a%20b.zip","caseNo":"N7","patientName":"\u5f20\"A\"","schemeType":3})",
         "http://h/a%20b.zip", "N7", "张\"A\"", "3"},
        {R"({"caseNo":"N8"})", "u0", "N8", "p0", "s0"},   // absent members stay
        {"", "u0", "c0", "p0", "s0"},                      // no root
        {"[1,2]", "u0", "c0", "p0", "s0"},                 // a root without members
        {R"({"caseNo":"N9","patientName":)", "u0", "c0", "p0", "s0"}, // cut text: nothing
    };
    // An update is all or nothing as to the text: in the cut row caseNo is complete before the
    // break, yet "N9" is not applied. JSON escapes are decoded, while the URL's %20 is kept as it
    // is.
    for (const Case& c : cases) {
        RVCaseInfo info;
        info.openURL = "u0";
        info.caseNo = "c0";
        info.patientName = "p0";
        info.schemeType = "s0";
        // None of the texts carries a caseId, so it must come through each update unchanged.
        info.caseId = 5;
        info.updateInfo(c.json);
        EXPECT_EQ(info.openURL, c.openURL) << c.json;
        EXPECT_EQ(info.caseNo, c.caseNo) << c.json;
        EXPECT_EQ(info.patientName, QString::fromUtf8(c.patientName)) << c.json;
        EXPECT_EQ(info.schemeType, c.schemeType) << c.json;
        EXPECT_EQ(info.caseId, 5) << c.json;
    }
    RVCaseInfo untouched;
    // A null pointer is accepted and changes nothing, like empty text.
    untouched.updateInfo(nullptr);
    EXPECT_TRUE(untouched.caseNo.isEmpty());
}

// Counts the switch notices and records the thread they arrive on. It overrides just this one
// notice, so watchCaseImages reaches the base class's own version.
class Delegate : public QObject, public RVCaseManagerDelegate {
public:
    void willSwitchNewCase() override
    {
        ++switches;
        // thread() is the thread the object was created in, here the one running the test.
        onGui = QThread::currentThread() == thread();
    }
    int switches = 0;
    bool onGui = false;
};

TEST(CaseManager, CurrentCaseRelaysAndSameCase)
{
    // The manager is one object for the whole process, so a case or delegate left in it would be
    // seen by later tests.
    RVCaseManager& m = RVCaseManager::shared();
    EXPECT_EQ(&m, &RVCaseManager::shared());
    auto info = std::make_shared<RVCaseInfo>();
    m.setCaseInfo(info);
    EXPECT_EQ(m.caseInfo(), info);
    m.clear();
    EXPECT_EQ(m.caseInfo(), nullptr);

    m.willSwitchNewCase(); // no delegate: nothing
    {
        // The inner scope destroys the delegate while the manager still refers to it, which is
        // what the check after the scope relies on.
        Delegate d;
        m.setDelegate(&d);
        std::thread worker([&] { m.willSwitchNewCase(); });
        // The notice from the worker is delivered through this thread's event loop, so the loop
        // has to turn while waiting. Joining the worker first would leave nobody to deliver it if
        // the call waits for its delivery.
        while (d.switches == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        worker.join();
        EXPECT_TRUE(d.onGui);
        m.watchCaseImages(); // not answered: nothing
        // Called from the delegate's own thread, the notice arrives before the call returns; the
        // count is read at once, with no event loop in between.
        m.willSwitchNewCase();
        EXPECT_EQ(d.switches, 2);
    }
    EXPECT_EQ(m.delegate(), nullptr); // held weakly
    m.willSwitchNewCase();

    struct Row {
        const char* l[3];
        const char* r[3];
        bool same;
    };
    // Columns are caseNo, phaseNo and casePhaseId. The case number ignores upper and lower case,
    // and the phase number must match. The phase id, also compared without regard to case, decides
    // only when present: "" against "x" is still the same case, "p" against "q" is not.
    const Row rows[] = {
        {{"a1", "1", ""}, {"A1", "1", "x"}, true},
        {{"a1", "1", "p"}, {"A1", "1", "q"}, false},
        {{"a1", "1", "P"}, {"A1", "1", "p"}, true},
        {{"a1", "1", ""}, {"A1", "2", ""}, false},
        {{"a1", "1", ""}, {"b1", "1", ""}, false},
    };
    for (const Row& r : rows) {
        RVCaseInfo a, b;
        a.caseNo = r.l[0], a.phaseNo = r.l[1], a.casePhaseId = r.l[2];
        b.caseNo = r.r[0], b.phaseNo = r.r[1], b.casePhaseId = r.r[2];
        EXPECT_EQ(RVCaseManager::isSmaeCaseWithLeftCase(a, b), r.same) << r.l[0] << r.l[2] << r.r[2];
    }
}

} // namespace
