// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/rivela-standin/StandinPhotos.h"

#include <httplib.h>

#include <cstdlib>
#include <sstream>

namespace standin {
namespace {

// Builds photo lists from two sources: the generated pictures the hooks hand over, and the uploads
// kept in m_photos under m_mutex. Upload checks the form's kind, notes the upload and stores a
// record; the handler that Routes registers lays those records over the generated pictures, while
// OlderList reports the generated ones only. Member names come from Keys through at(), which
// throws for a kind outside 1002..1016, so Upload turns such kinds away before they reach the
// list.
const std::map<long long, std::string>& Keys()
{
    static const std::map<long long, std::string> keys{
        {1002, "picProfile"},      {1003, "picProfileSmile"}, {1004, "picFrontalRepose"}, {1005, "picFrontalSmile"},
        {1006, "picUpper"},        {1007, "picLower"},        {1008, "picAnteriorUp45"},  {1009, "picRight"},
        {1010, "picAnterior"},     {1011, "picLeft"},         {1012, "picXrayTotal"},     {1013, "picXrayProfile"},
        {1014, "picXrayAnterior"}, {1015, "picXrayTeeth"},    {1016, "picOthers"}};
    return keys;
}

// Puts a backslash before quotes and backslashes only; other bytes, UTF-8 among them, are copied
// as they are.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The integer member of a flat JSON object text; fallback when it is not there.
long long Member(const std::string& json, const std::string& name, long long fallback)
{
    // The quotes are part of the search text, so "bizId" does not match inside a longer member
    // name.
    const std::string key = "\"" + name + "\"";
    size_t at = json.find(key);
    if (at == std::string::npos)
        return fallback;
    at = json.find(':', at + key.size());
    if (at == std::string::npos)
        return fallback;
    // strtoll skips blanks and stops at the first character that is no digit: 1002,"x" reads as
    // 1002, and a value in quotes reads as 0.
    return std::strtoll(json.c_str() + at + 1, nullptr, 10);
}

} // namespace

PhotoSide::PhotoSide(Hooks hooks, std::vector<std::string> prefixes)
    : m_hooks(std::move(hooks)), m_prefixes(std::move(prefixes))
{
}

void PhotoSide::Reset()
{
    // The list and the counter change under one lock, so the first new id after a reset is 66001
    // again.
    std::lock_guard lock(m_mutex);
    m_photos.clear();
    m_nextBizId = 66001;
}

void PhotoSide::Routes(httplib::Server& http)
{
    // The handler keeps this, so the PhotoSide must outlive the server that holds the routes.
    const httplib::Server::Handler list = [this](const httplib::Request& req, httplib::Response& res) {
        m_hooks.record(req);
        const std::string id = req.get_param_value("medicalCaseId");
        const long long bizId = std::atoll(id.c_str());
        std::map<long long, std::pair<std::string, long long>> single; // kind -> (url, id)
        std::map<long long, std::string> others;                       // sort number -> url
        if (m_hooks.knownCase(id)) {
            long long n = 0;
            // n counts pictures of all kinds, so the third picture of case 7004 gets the id 700403
            // if it is a single one.
            for (const auto& [kind, name] : m_hooks.pictures()) {
                ++n;
                if (kind == 1016)
                    others[static_cast<long long>(others.size()) + 1] = m_hooks.pictureUrl(name);
                else
                    single[kind] = {m_hooks.pictureUrl(name), bizId * 100 + n};
            }
        }
        {
            // Uploads are merged last, so one replaces a generated picture of the same kind or
            // sort number. The lock ends before the json hook is called.
            std::lock_guard lock(m_mutex);
            for (const Photo& photo : m_photos) {
                if (photo.bizId != bizId)
                    continue;
                if (photo.kind == 1016)
                    others[photo.sortNum] = photo.url;
                else
                    single[photo.kind] = {photo.url, photo.bizId};
            }
        }
        std::ostringstream data;
        data << "{";
        bool first = true;
        for (const auto& [kind, entry] : single) {
            const std::string& key = Keys().at(kind);
            data << (first ? "" : ",") << Quote(key) << ":" << Quote(entry.first) << "," << Quote(key + "Id") << ":"
                 << entry.second;
            first = false;
        }
        std::string urls, sortNums;
        for (const auto& [sortNum, url] : others) {
            urls += (urls.empty() ? "" : ",") + Quote(url);
            sortNums += (sortNums.empty() ? "" : ",") + std::to_string(sortNum);
        }
        // first is still true when no single picture was written; the comma is then left out and
        // the object stays valid JSON.
        data << (first ? "" : ",") << "\"picOthers\":[" << urls << "],\"picOthersSortNums\":[" << sortNums << "]}";
        m_hooks.json("/photo/loadCasePictures.htm", res, data.str());
    };
    for (const std::string& prefix : m_prefixes)
        http.Get(prefix + "/photo/loadCasePictures.htm", list);
}

std::string PhotoSide::OlderList(const std::string& caseId) const
{
    std::ostringstream data;
    data << "[";
    if (m_hooks.knownCase(caseId)) {
        bool first = true;
        for (const auto& [kind, name] : m_hooks.pictures()) {
            const size_t dot = name.rfind('.');
            // front.jpg becomes front-small.jpg. The name must contain a dot, since substr throws
            // when handed npos as its start.
            const std::string small = name.substr(0, dot) + "-small" + name.substr(dot);
            data << (first ? "" : ",") << "{\"itemCode\":" << kind << ",\"itemName\":" << Quote(Keys().at(kind))
                 << ",\"itemValue\":" << Quote(m_hooks.pictureUrl(name))
                 << ",\"itemValueAbbr\":" << Quote(m_hooks.pictureUrl(small))
                 << ",\"isDefault\":0,\"matchId\":0,\"planId\":0}";
            first = false;
        }
    }
    data << "]";
    return data.str();
}

long long PhotoSide::Upload(const std::string& oneFileName, const std::string& twoFileName,
                            const std::string& oneFormJson, const std::string& fileUrl, const std::string&)
{
    // A form without bizType reads as 0 and so is no photo upload.
    const long long kind = Member(oneFormJson, "bizType", 0);
    if (kind < 1002 || kind > 1016)
        return -1;
    m_hooks.note("PHOTO oneFile=" + oneFileName + " twoFile=" + twoFileName + " oneFormJson=" + oneFormJson);
    // Taken after the note hook has run, so the hook is not called under the lock; it guards both
    // the counter and the list.
    std::lock_guard lock(m_mutex);
    long long bizId = Member(oneFormJson, "bizId", 0);
    if (bizId == 0)
        bizId = m_nextBizId++;
    m_photos.push_back({bizId, kind, Member(oneFormJson, "sortNum", 1), fileUrl});
    return bizId;
}

} // namespace standin
