// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/rivela-standin/StandinApproval.h"

#include <httplib.h>

namespace standin {

namespace {

// Keeps the audit status of each task and the doctor's schemes, and serves the page, the two
// verdicts and the status query that work on them. Routes registers four handlers for each prefix;
// each logs its request through a hook and replies through another, named by the path without the
// prefix. The POST handlers change the shared state under m_mutex, and the page and the status
// query read it back through Status. Task ids are cut down to their digits on every route, so that
// a verdict and a later query meet on the same key.
std::string HtmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Drops everything but ASCII digits: "T-42a7" gives "427", and a text without digits gives "". The
// result can go into the page's HTML and script as it is.
std::string Digits(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

// Merges the body's fields with those of the request line, whatever content type the body was sent
// with. A name repeated in the body ends up with a single value.
std::map<std::string, std::string> Form(const httplib::Request& req)
{
    std::map<std::string, std::string> form;
    httplib::Params params;
    httplib::detail::parse_query_text(req.body, params);
    for (const auto& [k, v] : params)
        form[k] = v;
    // emplace leaves a name the body has already set, so the body wins.
    for (const auto& [k, v] : req.params)
        form.emplace(k, v);
    return form;
}

// The script waits for the reply to its POST before it posts "CloseForm", so the handler has set
// the status by the time the application hears that the page is done.
const char* const kPage = R"HTML(<!DOCTYPE html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>审核分步</title>
<style>
body { font-family: sans-serif; margin: 24px; }
td, th { border: 1px solid #ccc; padding: 4px 8px; text-align: left; }
table { border-collapse: collapse; margin-bottom: 16px; }
button { font-size: 16px; padding: 6px 24px; }
</style></head>
<body>
<h1>审核分步</h1>
<table>
<tr><th>任务</th><td id="task">@@TASK@@</td></tr>
<tr><th>状态</th><td id="status">@@STATUS@@</td></tr>
<tr><th>Cookie（请求）</th><td id="sent">@@COOKIES@@</td></tr>
<tr><th>Cookie（页面）</th><td id="cookies"></td></tr>
</table>
<button id="pass" onclick="pass()">通过</button>
<script>
document.getElementById('cookies').textContent = document.cookie;
function pass() {
  fetch('@@PASS@@', {method: 'POST', headers: {'Content-Type': 'application/x-www-form-urlencoded'},
                     body: 'taskId=@@TASK@@'})
    .then(function () {
      document.getElementById('status').textContent = 'PASS';
      window.webkit.messageHandlers.CloseForm.postMessage('');
    });
}
</script>
</body></html>
)HTML";

// Replaces each occurrence of a mark; TASK, for one, stands both in the table and in the script's
// form body.
std::string Fill(std::string text, const std::string& name, const std::string& value)
{
    const std::string mark = "@@" + name + "@@";
    // The search goes on behind the inserted value, so a value that contains its own mark cannot
    // loop for ever.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
    return text;
}

} // namespace

ApprovalSide::ApprovalSide(Hooks hooks, std::vector<std::string> prefixes)
    : m_hooks(std::move(hooks)), m_prefixes(std::move(prefixes))
{
}

// Ids are counted from the size of m_doctorSchemes, so clearing it also makes the next rejection
// start at 9001 again.
void ApprovalSide::Reset()
{
    std::lock_guard lock(m_mutex);
    m_status.clear();
    m_doctorSchemes.clear();
}

// Returns a copy made under the lock, which the caller can walk while handlers add more.
std::vector<std::pair<long long, std::string>> ApprovalSide::DoctorSchemes() const
{
    std::lock_guard lock(m_mutex);
    return m_doctorSchemes;
}

bool ApprovalSide::Issued(long long id) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& scheme : m_doctorSchemes)
        if (scheme.first == id)
            return true;
    return false;
}

// Expects the id as digits, the form in which verdicts are stored. A task without a verdict reads
// "WAIT", and asking does not create an entry.
std::string ApprovalSide::Status(const std::string& taskId) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_status.find(taskId);
    return it == m_status.end() ? "WAIT" : it->second;
}

// The latest verdict wins: a task that passed can still be rejected, and the other way round.
void ApprovalSide::Set(const std::string& taskId, const char* status)
{
    std::lock_guard lock(m_mutex);
    m_status[taskId] = status;
}

// The handlers capture this, so the object has to outlive the serving of http.
void ApprovalSide::Routes(httplib::Server& http)
{
    using httplib::Request;
    using httplib::Response;
    for (const std::string& p : m_prefixes) {
        http.Get(p + "/mycase/caseInfo/partner/toAuditStepPass.htm", [this, p](const Request& req, Response& res) {
            m_hooks.record(req, nullptr);
            const std::string task = Digits(req.get_param_value("taskId"));
            const std::string cookies = req.get_header_value("Cookie");
            m_hooks.note("PAGE taskId=" + task + " cookies=" + cookies);
            std::string page = Fill(kPage, "TASK", task);
            page = Fill(page, "STATUS", Status(task));
            page = Fill(page, "COOKIES", HtmlEscaped(cookies));
            // The page posts back under the prefix it was asked under.
            page = Fill(page, "PASS", p + "/mycase/caseInfo/partner/auditStepPass.htm");
            m_hooks.html("/mycase/caseInfo/partner/toAuditStepPass.htm", res, page);
        });
        http.Post(p + "/mycase/caseInfo/partner/auditStepPass.htm", [this](const Request& req, Response& res) {
            const auto form = Form(req);
            m_hooks.record(req, &form);
            const auto it = form.find("taskId");
            // An id without a digit is answered "false" and leaves the statuses alone.
            const bool ok = it != form.end() && !Digits(it->second).empty();
            if (ok)
                Set(Digits(it->second), "PASS");
            m_hooks.json("/mycase/caseInfo/partner/auditStepPass.htm", res, ok ? "true" : "false");
        });
        http.Post(p + "/mycase/caseInfo/partner/auditStepUnPass.htm", [this](const Request& req, Response& res) {
            const auto form = Form(req);
            m_hooks.record(req, &form);
            const auto it = form.find("taskId");
            const auto text = form.find("schemeContext");
            // Both a task and a text are required before anything changes, so a refused rejection
            // uses up no id.
            if (it == form.end() || Digits(it->second).empty() || text == form.end() || text->second.empty()) {
                m_hooks.json("/mycase/caseInfo/partner/auditStepUnPass.htm", res, "null");
                return;
            }
            // Set locks m_mutex itself and the mutex is not recursive, so this call has to stay
            // outside the block below.
            Set(Digits(it->second), "NOPASS");
            long long id;
            {
                // One lock covers both the count and the append, so rejections that arrive
                // together get different ids: with two schemes stored, the next is 9003.
                std::lock_guard lock(m_mutex);
                id = 9001 + static_cast<long long>(m_doctorSchemes.size());
                m_doctorSchemes.emplace_back(id, text->second);
            }
            m_hooks.json("/mycase/caseInfo/partner/auditStepUnPass.htm", res, std::to_string(id));
        });
        // The status goes into the JSON unescaped, since it is one of three fixed words.
        http.Get(p + "/restful/getAuditStepResult.htm", [this](const Request& req, Response& res) {
            m_hooks.record(req, nullptr);
            m_hooks.json("/restful/getAuditStepResult.htm", res,
                         "{\"status\":\"" + Status(Digits(req.get_param_value("taskId"))) + "\"}");
        });
    }
}

} // namespace standin
