// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/rivela-standin/StandinLogin.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>

namespace standin {

namespace {

// A small striped picture standing in for a captcha.
const unsigned char kCaptchaPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x40, 0x00, 0x00, 0x00, 0x18, 0x08, 0x02, 0x00, 0x00, 0x00, 0xc5, 0xd6, 0x6c, 0x13, 0x00, 0x00, 0x00,
    0x46, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0xed, 0xd6, 0xa1, 0x0d, 0x00, 0x20, 0x0c, 0x04, 0xc0, 0xee, 0x3f,
    0x19, 0x9a, 0x19, 0x08, 0x0a, 0x8b, 0x67, 0x81, 0xe2, 0x69, 0xb8, 0xe4, 0xe5, 0x8b, 0x9e, 0xfa, 0x46, 0xeb,
    0x23, 0xcd, 0x5c, 0x3b, 0xcd, 0x6b, 0xfd, 0x00, 0x00, 0x00, 0x28, 0x0e, 0xa8, 0x72, 0xe8, 0xad, 0x0f, 0x00,
    0x00, 0x50, 0x1d, 0x60, 0x07, 0x00, 0x00, 0x00, 0xfc, 0x42, 0x86, 0x0c, 0x00, 0xe0, 0x63, 0xc0, 0x01, 0xa6,
    0xcc, 0xcf, 0xe2, 0x37, 0x2d, 0x5d, 0x53, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60,
    0x82};

// The JSON fields are pasted unchanged into replies, so a new row must hold well-formed JSON text.
// The account id has to consist of digits, because the profile reply also uses it to build an
// unquoted number, and needs at least two characters, because "/proxyValidate" cuts it after the
// first and encodes the second.
struct Account {
    const char* username;
    const char* accountId;
    const char* working;  // reply of infosBeforSelectHospital.do
    const char* roles;    // JSON list
    const char* listKey;  // "currList", "list" or "" for an empty list
};

// The table is built on the first call and not altered afterwards. FindAccount returns pointers
// into the vector, and they stay valid for the life of the program only because of that.
const std::vector<Account>& Accounts()
{
    static const std::vector<Account> accounts = {
        {"doctor", "1001",
         R"({"workingHospitals":[{"hospitalId":"11","hospitalName":"演示口腔医院","parentHospitalId":"10","isSelected":true}],)"
         R"("workingOffices":[{"hospitalId":"11","officeId":"111","officeName":"正畸科"}],"workingGroups":[]})",
         R"(["RVM2C"])", "currList"},
        {"twooffices", "1002",
         R"({"workingHospitals":[{"hospitalId":"11","hospitalName":"演示口腔医院","parentHospitalId":"10"},)"
         R"({"hospitalId":12,"hospitalName":"分院","parentHospitalId":"10"}],)"
         R"("workingOffices":[{"hospitalId":"11","officeId":"111","officeName":"正畸科"},)"
         R"({"hospitalId":"99","officeId":"991","officeName":"无主科室"},)"
         R"({"hospitalId":"11","officeId":"112","officeName":"修复科"}]})",
         R"(["DOCTOR"])", "currList"},
        {"group", "1003",
         R"({"workingHospitals":[],"workingOffices":[],"workingGroups":[{"groupId":"500","phospitalId":"501",)"
         R"("groupName":"正畸联盟","productCode":"RVM2B","isShare":"1"},{"groupId":"600","phospitalId":"601"}]})",
         R"(["DOCTOR","RVM2C-LEAD"])", "currList"},
        {"refused", "1004", R"({"ERROR":"TRUE","ERRORNAME":"locked","ERRORMSG":"账号已停用"})", R"([])", "currList"},
        {"refusednomsg", "1005", R"({"ERROR":"TRUE"})", R"([])", "currList"},
        {"listkey", "1006",
         R"({"workingHospitals":[{"hospitalId":"11","hospitalName":"演示口腔医院","parentHospitalId":"10"}],)"
         R"("workingOffices":[{"hospitalId":"11","officeId":"111","officeName":"正畸科"}]})",
         R"(["RVM2C"])", "list"},
        {"nolist", "1007",
         R"({"workingHospitals":[{"hospitalId":"11","hospitalName":"演示口腔医院","parentHospitalId":"10"}],)"
         R"("workingOffices":[{"hospitalId":"11","officeId":"111","officeName":"正畸科"}]})",
         R"(["RVM2C"])", ""},
        {"nohospital", "1008", R"({"workingHospitals":[],"workingOffices":[]})", R"([])", "currList"},
    };
    return accounts;
}

// Matches the user name or the account id, so one lookup serves both the login form and the ids
// kept in the ticket maps. It returns null for an unknown name and for the empty string, as no row
// has an empty name or id. It reads only fixed data and needs no lock.
const Account* FindAccount(const std::string& name)
{
    for (const auto& a : Accounts())
        if (name == a.username || name == a.accountId)
            return &a;
    return nullptr;
}

std::string Lower(std::string text)
{
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 127 would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Walks the header piece by piece between semicolons and returns the value of the first cookie
// with exactly this name. For "a=1; CASTGC=TGT-1-standin" and the name "CASTGC" it gives
// "TGT-1-standin". A missing header or cookie gives an empty string.
std::string CookieValue(const httplib::Request& req, const std::string& name)
{
    const std::string header = req.get_header_value("Cookie");
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos)
            end = header.size();
        std::string pair = header.substr(pos, end - pos);
        // For a piece of nothing but spaces find_first_not_of gives npos, and erase then empties
        // the piece, so it has no "=" and is passed over.
        pair.erase(0, pair.find_first_not_of(' '));
        // Only the first "=" separates name and value; later ones stay part of the value.
        const size_t eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == name)
            return pair.substr(eq + 1);
        pos = end + 1;
    }
    return {};
}

// Flattens the body's query-style fields into a map with one value per name; where a name comes
// with different values, a later one overwrites the earlier.
LoginSide::Form ReadForm(const httplib::Request& req)
{
    httplib::Params params;
    // This parser belongs to httplib's internal "detail" namespace, so an upgrade of the library
    // may change or move it.
    httplib::detail::parse_query_text(req.body, params);
    LoginSide::Form form;
    for (const auto& [k, v] : params)
        form[k] = v;
    return form;
}

// A field that is absent and one that is blank both read as empty, so callers cannot tell them
// apart.
std::string Value(const LoginSide::Form& form, const char* key)
{
    const auto it = form.find(key);
    return it == form.end() ? std::string() : it->second;
}

} // namespace

// State shared by the route handlers, which httplib runs on its worker threads; the mutex guards
// the tickets, passwords, captchas and settings. The hooks are set once by Routes and then read
// without the lock. Caller takes the mutex itself, whereas Password expects its caller to hold it.
struct LoginSide::Impl {
    std::mutex mutex;
    std::vector<std::string> mccHosts;
    // Stays set through failed logins; a ticket request that succeeds clears it, as does Reset.
    bool captchaDue = false;
    std::map<std::string, std::string> tgts;                            // TGT -> account id
    std::map<std::string, std::pair<std::string, std::string>> sts;     // ST -> account id, service
    std::map<std::string, std::string> passwords;                       // changed passwords by account id
    std::vector<std::string> captchas;                                  // ids handed out, lower case
    std::string lastAccount;                                            // of the last validated ticket
    // One counter numbers ticket-granting tickets, service tickets, captchas and session cookies.
    // Reset leaves it alone, so an id from before a reset is not handed out again.
    int next = 1;
    Hooks hooks;

    std::string Host() const { return "127.0.0.1:" + std::to_string(hooks.port()); }

    // Call with the mutex held, as it reads the password map. The key is the account id, so a
    // changed password counts whether the login names the user or the id; without an entry the
    // default password holds.
    std::string Password(const Account& a)
    {
        const auto it = passwords.find(a.accountId);
        return it == passwords.end() ? std::string(kPassword) : it->second;
    }

    // The account whose ticket-granting ticket the request carries, else the last one validated.
    const Account* Caller(const httplib::Request& req)
    {
        // std::mutex is not recursive, so calling this with the lock already held would deadlock.
        std::lock_guard lock(mutex);
        const auto it = tgts.find(CookieValue(req, "CASTGC"));
        // With no known cookie and no ticket validated yet, lastAccount is empty, which matches no
        // account, and the result is null.
        return FindAccount(it != tgts.end() ? it->second : lastAccount);
    }

    // Builds the reply around the account's list key: "listkey" gets {"list":[...]} with two
    // entries, while "nolist", whose key is empty, gets {"currList":[]}. Both addresses of the
    // "RVM" entry point back at this server.
    std::string ServiceList(const Account& a) const
    {
        const std::string host = Host();
        std::string entries;
        if (*a.listKey)
            entries = R"({"serviceName":"RVM","url":")" + host + R"(","ssoUrl":")" + host +
                      R"(","serivceType":2,"pk":"p1","roomServiceId":"r1","createTime":"2024-03-07"},)"
                      R"({"serviceName":"OTHER","url":"other.example","ssoUrl":"sso.other.example"})";
        return std::string("{\"") + (*a.listKey ? a.listKey : "currList") + "\":[" + entries + "]}";
    }
};

LoginSide::LoginSide() : m_impl(std::make_unique<Impl>()) {}
// Defined here and not in the header, because unique_ptr needs the complete Impl to delete it.
LoginSide::~LoginSide() = default;

// Takes effect with the next "/mcc.json" request, since the handler copies the list each time.
void LoginSide::SetMccHosts(std::vector<std::string> hosts)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->mccHosts = std::move(hosts);
}

void LoginSide::SetCaptchaDue(bool due)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->captchaDue = due;
}

// The hooks survive, because the registered routes go on using them.
void LoginSide::Reset()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->mccHosts.clear();
    m_impl->captchaDue = false;
    m_impl->tgts.clear();
    m_impl->sts.clear();
    m_impl->passwords.clear();
    m_impl->captchas.clear();
    m_impl->lastAccount.clear();
}

// The handlers follow one pattern: log the request, work out the answer with the mutex held only
// where shared state is touched, then reply after releasing it. A reply that takes long therefore
// does not block the other handlers.
void LoginSide::Routes(httplib::Server& http, Hooks hooks)
{
    using httplib::Request;
    using httplib::Response;
    // The handlers keep this raw pointer, so the LoginSide object must outlive the server's use of
    // these routes.
    Impl* d = m_impl.get();
    d->hooks = std::move(hooks);
    const auto json = [d](const std::string& path, Response& res, int status, const std::string& body) {
        d->hooks.reply(path, res, status, body, "application/json;charset=UTF-8");
    };

    http.Get("/mcc.json", [d, json](const Request& req, Response& res) {
        d->hooks.record(req, nullptr);
        std::vector<std::string> hosts;
        {
            std::lock_guard lock(d->mutex);
            hosts = d->mccHosts;
        }
        // Without configured hosts the list names this server alone, so a client that follows it
        // comes back here.
        if (hosts.empty())
            hosts.push_back(d->Host());
        std::string list;
        // The first host is marked as the center and the others are not: hosts a and b give
        // "center":true for a and "center":false for b.
        for (size_t i = 0; i < hosts.size(); ++i)
            list += std::string(i ? "," : "") + R"({"idcUrl":")" + hosts[i] + R"(","center":)" + (i ? "false" : "true") + "}";
        json("/mcc.json", res, 200, "{\"idcs\":[" + list + "]}");
    });

    http.Post("/v1/tickets", [d](const Request& req, Response& res) {
        const Form form = ReadForm(req);
        d->hooks.record(req, &form);
        const Account* account = FindAccount(Value(form, "username"));
        int status = 201;
        std::string body;
        {
            std::lock_guard lock(d->mutex);
            // Ids are handed out in capitals and stored in lower case, so "CAPTCHA-3X" and
            // "captcha-3x" are the same captcha.
            const std::string id = Lower(Value(form, "captchaId"));
            const bool captchaOk = std::find(d->captchas.begin(), d->captchas.end(), id) != d->captchas.end() &&
                                   Value(form, "captchaAnswer") == kCaptchaAnswer;
            // The captcha is checked before the credentials: while one is due, a right password
            // without it still gets 406. A right captcha with a wrong password gets 401, and the
            // captcha remains due. The id is not used up, so it can serve for the retry.
            if (d->captchaDue && !captchaOk) {
                status = 406;
                body = "captcha required";
            } else if (!account || Value(form, "password") != d->Password(*account)) {
                status = 401;
                body = "bad credentials";
            } else {
                d->captchaDue = false;
                const std::string tgt = "TGT-" + std::to_string(d->next++) + "-standin";
                d->tgts[tgt] = account->accountId;
                // The client learns its ticket from this header alone; the HTML body does not
                // contain it.
                res.set_header("Location", "http://" + d->Host() + "/v1/tickets/" + tgt);
                body = "<html><body>TGT created</body></html>";
            }
        }
        d->hooks.reply("/v1/tickets", res, status, body, "text/html;charset=UTF-8");
    });

    // Trades a ticket-granting ticket, taken from the path, for a service ticket. The former stays
    // valid, so it can yield further service tickets.
    http.Post(R"(/v1/tickets/([^/]+))", [d](const Request& req, Response& res) {
        const Form form = ReadForm(req);
        d->hooks.record(req, &form);
        const std::string tgt = req.matches[1];
        int status = 200;
        std::string body;
        {
            std::lock_guard lock(d->mutex);
            const auto it = d->tgts.find(tgt);
            // A missing or blank service is answered like an unknown ticket, with 400.
            if (it == d->tgts.end() || Value(form, "service").empty()) {
                status = 400;
                body = "unknown ticket";
            } else {
                body = "ST-" + std::to_string(d->next++) + "-standin";
                // The ticket is tied to the service named here; validation later compares that
                // string exactly.
                d->sts[body] = {it->second, Value(form, "service")};
            }
        }
        d->hooks.reply("/v1/tickets/*", res, status, body, "text/plain;charset=UTF-8");
    });

    // Success and failure both answer 200, so the client has to read the outcome from the XML.
    http.Get("/proxyValidate", [d](const Request& req, Response& res) {
        d->hooks.record(req, nullptr);
        std::string body;
        {
            std::lock_guard lock(d->mutex);
            const auto it = d->sts.find(req.get_param_value("ticket"));
            if (it != d->sts.end() && it->second.second == req.get_param_value("service")) {
                // Remembered so that Caller can still name an account for later requests that
                // carry no known "CASTGC" cookie.
                d->lastAccount = it->second.first;
                // The account id split over an entity, as parsers may hand it over in pieces.
                std::string id = it->second.first;
                // The second character is written as a decimal character reference: "1001" becomes
                // "1&#48;01", since "0" has code 48, and a parser must join the pieces to get the
                // id back.
                const std::string tail = id.substr(1);
                body = "<cas:serviceResponse xmlns:cas=\"http://www.yale.edu/tp/cas\">\n  <cas:authenticationSuccess>\n"
                       "    <cas:user>" +
                       id.substr(0, 1) + "&#" + std::to_string(int(tail[0])) + ";" + tail.substr(1) +
                       "</cas:user>\n  </cas:authenticationSuccess>\n</cas:serviceResponse>\n";
                // A service ticket is good for one validation; a second try with it fails. A
                // mismatched service leaves it in place.
                d->sts.erase(it);
            } else {
                body = "<cas:serviceResponse xmlns:cas=\"http://www.yale.edu/tp/cas\">\n"
                       "  <cas:authenticationFailure code=\"INVALID_TICKET\">ticket not recognized</cas:authenticationFailure>\n"
                       "</cas:serviceResponse>\n";
            }
        }
        d->hooks.reply("/proxyValidate", res, 200, body, "application/xml;charset=UTF-8");
    });

    // The account comes from the query and no ticket is looked at. An unknown account is reported
    // by "ERROR" in the body, still with status 200.
    http.Get("/client/infosBeforSelectHospital.do", [d, json](const Request& req, Response& res) {
        d->hooks.record(req, nullptr);
        const Account* account = FindAccount(req.get_param_value("accountId"));
        json("/client/infosBeforSelectHospital.do", res, 200,
             account ? account->working : R"({"ERROR":"true","ERRORMSG":"账号不存在"})");
    });

    http.Get("/client/infoAfterSelectHospital.do", [d, json](const Request& req, Response& res) {
        d->hooks.record(req, nullptr);
        const Account* account = d->Caller(req);
        if (!account) {
            json("/client/infoAfterSelectHospital.do", res, 401, R"({"ERROR":"true"})");
            return;
        }
        // The user id is the account id with a 0 appended, as a bare number: account "1001" gets
        // userId 10010 but accountId "1001", so a client that mixes up the two is noticed. The
        // parent hospital id is echoed from the query.
        const std::string body = std::string(R"({"userInfo":{"userId":)") + account->accountId +
                                 R"(0,"accountId":")" + account->accountId +
                                 R"(","userName":"演示医生","needChangePwd":false,"userFlag":"3","parentHospitalId":")" +
                                 req.get_param_value("parentHospitalId") + R"("},"roles":)" + account->roles + "}";
        json("/client/infoAfterSelectHospital.do", res, 200, body);
    });

    // Without an account this answers 200 and an empty list, unlike the profile request above,
    // which answers 401.
    http.Get("/client/queryServiceListByHospitalId.do", [d, json](const Request& req, Response& res) {
        d->hooks.record(req, nullptr);
        const Account* account = d->Caller(req);
        json("/client/queryServiceListByHospitalId.do", res, 200,
             account ? d->ServiceList(*account) : std::string(R"({"currList":[]})"));
    });

    http.Post("/client/changePasswd.do", [d, json](const Request& req, Response& res) {
        const Form form = ReadForm(req);
        d->hooks.record(req, &form);
        std::string body;
        {
            std::lock_guard lock(d->mutex);
            const auto it = d->tgts.find(CookieValue(req, "CASTGC"));
            // Looked up by cookie directly and not through Caller, which would lock the held mutex
            // again and would also accept the last validated account in place of a sign-in.
            const Account* account = it == d->tgts.end() ? nullptr : FindAccount(it->second);
            if (!account) {
                body = R"({"status":1,"errorMsg":"请先登录"})";
            } else if (Value(form, "prePassword") != d->Password(*account)) {
                body = R"({"status":1,"errorMsg":"原密码不正确"})";
            } else {
                // Tickets already issued are kept, so the client stays signed in after the change.
                d->passwords[account->accountId] = Value(form, "newPassword1");
                body = R"({"status":0})";
            }
        }
        json("/client/changePasswd.do", res, 200, body);
    });

    http.Post("/rs/captcha/", [d](const Request& req, Response& res) {
        d->hooks.record(req, nullptr);
        std::string id;
        {
            std::lock_guard lock(d->mutex);
            id = "CAPTCHA-" + std::to_string(d->next++) + "X";
            d->captchas.push_back(Lower(id));
        }
        // The new captcha's id travels only in this header; the body is empty.
        res.set_header("Location", "http://" + d->Host() + "/rs/captcha/" + id);
        d->hooks.reply("/rs/captcha/", res, 201, "", "text/plain");
    });

    http.Get(R"(/rs/captcha/([^/]+))", [d](const Request& req, Response& res) {
        d->hooks.record(req, nullptr);
        bool known;
        {
            std::lock_guard lock(d->mutex);
            known = std::find(d->captchas.begin(), d->captchas.end(), Lower(req.matches[1])) != d->captchas.end();
        }
        // The picture contains zero bytes, so its length is passed explicitly; a string made from
        // the pointer alone would end at the first of them. Each known id gets the same picture.
        d->hooks.reply("/rs/captcha/", res, known ? 200 : 404,
                       known ? std::string(reinterpret_cast<const char*>(kCaptchaPng), sizeof kCaptchaPng) : "not found",
                       known ? "image/png" : "text/plain");
    });

    // The web application's ticket check, under each role path: a valid ticket for this
    // address signs it on.
    for (const std::string& role : RolePaths()) {
        const std::string check = role + "/j_spring_cas_security_check";
        // The handler copies the path, because the loop's string is gone by the time a request
        // arrives.
        http.Get(check, [d, check](const Request& req, Response& res) {
            d->hooks.record(req, nullptr);
            bool valid;
            {
                std::lock_guard lock(d->mutex);
                const auto it = d->sts.find(req.get_param_value("ticket"));
                // The service must be this very address, so a ticket issued for the check under
                // "/rvmds" is refused under "/rvmmc". A refused ticket is not used up.
                valid = it != d->sts.end() && it->second.second == "http://" + d->Host() + check;
                if (valid)
                    d->sts.erase(it);
            }
            if (valid)
                res.set_header("Set-Cookie", "rvm_tsid=s-" + std::to_string(d->next++) + "; Path=/; HttpOnly");
            // The reply path leaves out the role, so one fault setting covers the check under
            // both.
            d->hooks.reply("/j_spring_cas_security_check", res, valid ? 200 : 401, valid ? "signed on" : "bad ticket",
                           "text/plain;charset=UTF-8");
        });
    }
}

} // namespace standin
