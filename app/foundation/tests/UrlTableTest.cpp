// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/foundation/IniFile.h"
#include "app/foundation/QvUtilityObj.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

// Checks the table of service addresses that IniFile keeps in its "Url" section and
// QvUtilityObj::getURLWith reads. WriteConfig supplies a configuration with the login domain;
// resetDomain later supplies the business domain, and each address is expected to be its domain
// followed by a fixed path. The first two tests work on the shared IniFile::Instance and so must
// not depend on what was left in it. The thread test uses an IniFile of its own and rebuilds the
// table while eight readers look keys up.
const char* const kLogin = "https://cas.example:8443/cas";
const char* const kDomain = "http://127.0.0.1:8080/rvmds";

// The path is what follows the domain; an empty one means that the address is the domain itself.
struct KeyPath {
    const char* key;
    const char* path;
};

const KeyPath kLoginKeys[] = {
    {"TicketUrl", "/v1/tickets"},
    {"InfosBeforSelectHospitalUrl", "/client/infosBeforSelectHospital.do"},
    {"InfoAfterSelectHospitalUrl", "/client/infoAfterSelectHospital.do"},
    {"ChangePasswordUrl", "/client/changePasswd.do"},
};

// Keys are unique but paths are not: two pairs of keys share a path. The tests below write out the
// sizes that follow from this table (27, 28 and 32), so a new entry changes those numbers too.
const KeyPath kBusinessKeys[] = {
    {"RivelaWebUrl", ""},
    {"RivelaGetCaseInfo", "/restful/getCaseInfo.htm"},
    {"RivelaGetImagesUrl", "/restful/queryCaseFiles.htm"},
    {"RivelaGetAllPlanUrl", "/restful/getAllPlan.htm"},
    {"RivelaAddSchemeWithoutContext", "/restful/addSchemeWithoutContext.htm"},
    {"RivelaQueryProduct", "/restful/isOperSupported.htm"},
    {"RivelaUploadRVMFileUrl", "/restful/addFile.htm"},
    {"RivelaDownloadRVMFileUrl", "/restful/getFile.htm"},
    {"RivelaGetResourceFileUrl", "/restful/queryCaseFiles.htm"},
    {"RivelaGetAuditStepResultUrl", "/restful/getAuditStepResult.htm"},
    {"RivelaNoPassAuditStepUrl", "/mycase/caseInfo/partner/auditStepUnPass.htm"},
    {"RivelaPassAuditStepUrl", "/mycase/caseInfo/partner/toAuditStepPass.htm"},
    {"RivelaUploadFileUrl", "/resourceFile/uploadFile.htm"},
    {"RivelaQueryDownloadFileUrl", "/recvAndDataReview/getSyncFileByMedicalCaseId.htm"},
    {"RivelaNotifyDownloadResultUrl", "/recvAndDataReview/syncFileResult.htm"},
    {"RivelaReplacePictureUrl", "/restful/replaceCasePicture.htm"},
    {"upload3DFileUrl", "/restful/upload3DFile.htm"},
    {"uploadApproveRVS", "/clinicalTasks/stepNotPassInPc"},
    {"RivelaReplaceFileUrl", "/restful/replaceFile.htm"},
    {"RivelaReplaceBracketFileUrl", "/restful/replaceFile.htm"},
    {"RivelaQueryBracketCodeFileUrl", "/restful/getBracketCode.htm"},
    {"RivelaQueryBracketStatusFileUrl", "/restful/getBracketStatus.htm"},
    {"RivelaActiveStatisticalileUrl", "/restful/active"},
    {"RivelaApprovePlanURL", "/index/#/planClient"},
    {"RivelaGetNeedSchemeUrl", "/restful/getNeedScheme.htm"},
    {"RivelaGetIsSuspend", "/restful/getIsSuspend.htm"},
    {"RivelaUpdateUserEquipmentInfo", "/log/equipmentInfo/save.htm"},
    {"RivelaToBelvistaByCaseId", "/restful/getRivelaToBelvistaByCaseId.htm"},
};

std::string WriteConfig(const QTemporaryDir& dir)
{
    const std::string path = dir.filePath("Rivela.ini").toStdString();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // anyone loads it.
    std::ofstream(path) << "[Domain]\nUdcDomain=" << kLogin << "\n[General]\nCEFGPU=0\n";
    return path;
}

TEST(UrlTable, AllKeysAfterLoadAndAfterResetDomain)
{
    QTemporaryDir dir;
    IniFile& ini = IniFile::Instance();
    // The instance outlives a test; a domain left over from an earlier run would spoil the bare
    // paths expected after Load.
    ini.SetBusinessDomain("");
    ASSERT_EQ(ini.Load(WriteConfig(dir)), 0);
    EXPECT_EQ(QvUtilityObj::getURLWith("RivelaWebUrl"), "");
    // A null QString also equals "", so the comparison above can't tell a present, empty value
    // from a null one.
    EXPECT_FALSE(QvUtilityObj::getURLWith("RivelaWebUrl").isNull());
    EXPECT_EQ(QvUtilityObj::getURLWith("RivelaGetCaseInfo"), "/restful/getCaseInfo.htm");

    QvUtilityObj::resetDomain(kDomain);
    EXPECT_EQ(ini.GetValue("domain", "BVSTDomain"), kDomain);
    int keys = 0;
    for (const KeyPath& k : kLoginKeys) {
        // The login keys keep the domain from the configuration file; resetting the business
        // domain must not touch them.
        EXPECT_EQ(QvUtilityObj::getURLWith(k.key), QString(kLogin) + k.path) << k.key;
        ++keys;
    }
    for (const KeyPath& k : kBusinessKeys) {
        EXPECT_EQ(QvUtilityObj::getURLWith(k.key), QString(kDomain) + k.path) << k.key;
        ++keys;
    }
    EXPECT_EQ(keys, 32);
    // Matching the section's size to the 4 + 28 keys checked above shows that the table holds no
    // further key.
    EXPECT_EQ(static_cast<int>(ini.GetSection("Url")->items.size()), 32);
    EXPECT_EQ(QvUtilityObj::getURLWith("NoSuchKey"), "");

    // The same domain again changes nothing and writes nothing.
    const int saves = ini.SaveCount();
    QvUtilityObj::resetDomain(kDomain);
    EXPECT_EQ(ini.SaveCount(), saves);
    // A new domain rewrites the existing keys, once per changed key.
    QvUtilityObj::resetDomain("https://rvm.example/rvmmc");
    // All 28 business values start with the domain, so each changes and is saved once; with the
    // domain entry that makes 29 saves.
    EXPECT_EQ(ini.SaveCount(), saves + 1 + 28); // "BVSTDomain" and the business keys
    EXPECT_EQ(QvUtilityObj::getURLWith("RivelaWebUrl"), "https://rvm.example/rvmmc");
}

TEST(UrlTable, NonUtf8ValueReadsAsNull)
{
    IniFile& ini = IniFile::Instance();
    // The bytes 0xff and 0xfe never occur in UTF-8. Null marks a value that can't be decoded,
    // apart from one that is merely empty.
    ini.SetValue("Url", "Broken", "\xff\xfe");
    EXPECT_TRUE(QvUtilityObj::getURLWith("Broken").isNull());
    // Keeps the extra key out of the shared table, whose size the test above counts.
    ini.DeleteKey("Url", "Broken");
}

// Service addresses are read on worker threads while the GUI thread rebuilds the
// table after a login; every lookup must see a whole old or new value.
TEST(UrlTable, EightThreadsReadKeysDuringRebuilds)
{
    QTemporaryDir dir;
    IniFile ini;
    ASSERT_EQ(ini.Load(WriteConfig(dir)), 0);
    // The two domains differ in scheme, host, port and length, so a value mixed from both matches
    // none of the accepted texts.
    const std::string domains[2] = {"http://a.example/rvmds", "https://bb.example:9443/rvmmc"};
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t)
        readers.emplace_back([&, t] {
            // Threads 0 to 7 read entries 1 to 8. Entry 0 is passed over: its path is empty, so a
            // missing key would look like a valid value.
            const KeyPath& k = kBusinessKeys[1 + t % 27];
            // The bare path counts as valid because readers may start before the first rebuild has
            // put a domain in front.
            const std::string valid[3] = {k.path, domains[0] + k.path, domains[1] + k.path};
            while (!stop) {
                const std::string v = ini.GetValue("Url", k.key);
                if (v != valid[0] && v != valid[1] && v != valid[2])
                    ++bad;
                ++reads;
            }
        });
    for (int round = 0; round < 40; ++round) {
        ini.SetBusinessDomain(domains[round % 2]);
        ini.BuildBusinessUrls();
    }
    // The rebuilds may finish before the readers get going; waiting for 1000 reads keeps the test
    // from passing with hardly any lookups.
    while (reads < 1000)
        std::this_thread::yield();
    stop = true;
    // Joining comes before the counters and ini go out of scope, and destroying a thread that is
    // still joinable would end the process.
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(bad, 0);
    // The last round is 39, an odd number, so the second domain remains.
    EXPECT_EQ(ini.GetValue("Url", "RivelaWebUrl"), domains[1]);
}

} // namespace
