// SPDX-License-Identifier: GPL-3.0-or-later
// The scheme approval side of the stand-in: the approval page, the approval and
// rejection of a task and the audit status each task has.
//
// Addresses (under the business domain):
//   GET  /mycase/caseInfo/partner/toAuditStepPass.htm?taskId=N  the page: shows the
//        task and the cookies it was sent (logged as "PAGE taskId=N cookies=..."); its
//        "通过" posts the approval, then the page's "CloseForm" message
//   POST /mycase/caseInfo/partner/auditStepPass.htm    form "taskId": the task passes
//   POST /mycase/caseInfo/partner/auditStepUnPass.htm  form "taskId", "schemeContext",
//        "message": the task is rejected ("NOPASS") and the doctor's new scheme gets an
//        id (the answer's "data", from 9001 on); without a task or a text, "data" null
//   GET  /restful/getAuditStepResult.htm?taskId=N      "data"."status": "WAIT" until
//        approved ("PASS") or rejected ("NOPASS")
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

class ApprovalSide {
public:
    struct Hooks {
        // The request into the server's log, with its form fields when it had a body.
        std::function<void(const httplib::Request&, const std::map<std::string, std::string>* form)> record;
        std::function<void(const std::string& line)> note; // a line of its own into the log
        // The reply for the path (faults apply): the envelope around data, or a page.
        std::function<void(const std::string& path, httplib::Response&, const std::string& data)> json;
        std::function<void(const std::string& path, httplib::Response&, const std::string& html)> html;
    };

    // Served under each of the paths; a page's addresses keep the path it was asked under.
    ApprovalSide(Hooks hooks, std::vector<std::string> prefixes);

    void Routes(httplib::Server& http);
    void Reset();
    // "WAIT", "PASS" or "NOPASS".
    std::string Status(const std::string& taskId) const;
    // The doctor's schemes issued by rejections: id and text, in order.
    std::vector<std::pair<long long, std::string>> DoctorSchemes() const;
    bool Issued(long long id) const;

private:
    void Set(const std::string& taskId, const char* status);

    Hooks m_hooks;
    std::vector<std::string> m_prefixes;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_status;
    std::vector<std::pair<long long, std::string>> m_doctorSchemes;
};

} // namespace standin
