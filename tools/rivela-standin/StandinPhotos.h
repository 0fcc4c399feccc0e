// SPDX-License-Identifier: GPL-3.0-or-later
// The case-photo side of the stand-in: the upload window's file list of a case, the
// photo uploads (logged with their part names, file names and "oneFormJson") and the
// photo viewer's older list form.
//
// Addresses (under the business domain):
//   GET /photo/loadCasePictures.htm?medicalCaseId=N  "data": {"picProfile": URL,
//       "picProfileId": id, ..., "picOthers": [URL...], "picOthersSortNums": [n...]}:
//       the generated pictures of case N and the photos uploaded under business id N
//   GET /restful/queryCaseFiles.htm?...&sizeType=3   (the older form, through OlderList)
//       "data": [{"itemCode", "itemName", "itemValue", "itemValueAbbr", "isDefault",
//       "matchId", "planId"}]
// A photo upload (oneFormJson "bizType" 1002..1016) is logged as
//   "PHOTO oneFile=NAME twoFile=NAME oneFormJson=TEXT"
// and its record carries the form's business id, or a new one (66001, ...) for 0.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace standin {

class PhotoSide {
public:
    struct Hooks {
        std::function<void(const httplib::Request&)> record;
        std::function<void(const std::string& line)> note;
        // The envelope around data for the path (faults apply).
        std::function<void(const std::string& path, httplib::Response&, const std::string& data)> json;
        // The generated pictures (kind, file name) and their addresses.
        std::function<std::vector<std::pair<long long, std::string>>()> pictures;
        std::function<std::string(const std::string& name)> pictureUrl;
        std::function<bool(const std::string& caseId)> knownCase;
    };

    // Served under each of the paths.
    PhotoSide(Hooks hooks, std::vector<std::string> prefixes);

    void Routes(httplib::Server& http);
    void Reset();
    // The "data" array of the older list form for the case.
    std::string OlderList(const std::string& caseId) const;
    // Notes an upload of uploadFile.htm; the business id its record carries, or -1
    // when it is no photo upload.
    long long Upload(const std::string& oneFileName, const std::string& twoFileName, const std::string& oneFormJson,
                     const std::string& fileUrl, const std::string& smallUrl);

private:
    struct Photo {
        long long bizId;
        long long kind;
        long long sortNum;
        std::string url;
    };

    Hooks m_hooks;
    std::vector<std::string> m_prefixes;
    mutable std::mutex m_mutex;
    std::vector<Photo> m_photos;
    long long m_nextBizId = 66001;
};

} // namespace standin
