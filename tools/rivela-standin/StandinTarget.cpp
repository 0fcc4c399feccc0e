// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/rivela-standin/StandinTarget.h"

#include <cstdio>

namespace standin {
namespace {

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

} // namespace

bool TargetNeedsScheme(long long caseId) { return caseId == 7003; }

bool TargetSuspended(long long caseId) { return caseId == 7005; }

std::string TargetPlans(long long caseId, const std::string& allPlans)
{
    if (caseId == 7001)
        return "[]";
    if (caseId == 7005)
        return "[{\"planId\":\"122\",\"planName\":\"1\",\"casePhaseId\":\"31005\",\"planType\":\"3\","
               "\"planStatus\":\"1\",\"content\":\"托槽定位\",\"createTime\":\"1709942400000\",\"logs\":[]}]";
    return allPlans;
}

std::string UploadListing(const std::string& name, std::size_t size, const std::string& oneFormJson)
{
    // The form is JSON text itself: listed as it came when it looks like an object.
    const bool object = !oneFormJson.empty() && oneFormJson.front() == '{' && oneFormJson.back() == '}';
    return "{\"name\":" + Quoted(name) + ",\"size\":" + std::to_string(size) +
           ",\"oneFormJson\":" + (object ? oneFormJson : oneFormJson.empty() ? std::string("null") : Quoted(oneFormJson)) +
           "}";
}

} // namespace standin
