// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/rivela-standin/Standin.h"
#include "tools/rivela-standin/StandinApproval.h"
#include "tools/rivela-standin/StandinCbct.h"
#include "tools/rivela-standin/StandinPage.h"
#include "tools/rivela-standin/StandinPhotos.h"
#include "tools/rivela-standin/StandinTarget.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <set>
#include <mutex>
#include <sstream>
#include <thread>

namespace standin {

namespace {

// The addresses the stand-in names start with the first role path.
const std::string kPrefix = RolePaths().front();

// The integer after "name": in a flat JSON object (quoted or not); -1 without one.
long long JsonNumber(const std::string& json, const std::string& name)
{
    // A plain text search, not a parser: the first "name" in quotes counts, at whatever depth. In
    // {"bizId":"9001"} the scan passes the colon, skips the blank and the quote, and reads the
    // digits up to the closing quote, giving 9001. A minus sign stops it at once, so a negative
    // number gives -1 like a missing one.
    const std::string key = "\"" + name + "\"";
    size_t at = json.find(key);
    if (at == std::string::npos)
        return -1;
    at = json.find(':', at + key.size());
    if (at == std::string::npos)
        return -1;
    ++at;
    while (at < json.size() && (json[at] == ' ' || json[at] == '"'))
        ++at;
    size_t end = at;
    while (end < json.size() && json[end] >= '0' && json[end] <= '9')
        ++end;
    // At most 17 digits are converted, which always fit a long long, so std::stoll cannot throw
    // for range. Longer runs count as no number.
    return end > at && end - at < 18 ? std::stoll(json.substr(at, end - at)) : -1;
}

// Returns the text as a JSON string with its quotes. The loop variable is unsigned, so the bytes
// of UTF-8 characters, 0x80 and up, do not fall under the control character test and pass through
// unchanged.
std::string JsonText(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// The data goes in as it is and must already be valid JSON, such as "null" or the result of
// JsonText; only msg is escaped here. The status is the one inside the body. The HTTP status is
// set apart from it, in Reply.
std::string Envelope(const std::string& data, int status = 200, const std::string& msg = "success")
{
    return "{\"status\":" + std::to_string(status) + ",\"data\":" + data + ",\"msg\":" + JsonText(msg) + "}";
}

// The body of the "login" fault: an HTML page where the client expects JSON.
const char* const kLoginPage =
    "<!DOCTYPE html><html><head><title>登录</title></head><body><form method=\"post\" action=\"/cas/login\">"
    "<input name=\"username\"><input name=\"password\" type=\"password\"><button>登录</button></form></body></html>";

// An uploaded file, kept in memory until a reset. Its position in the uploads list, counted from
// 1, is the number in its /uploads/N address.
struct Upload {
    std::string name;
    std::string data;
    std::string form; // the "oneFormJson" sent with it, as sent ("" when none)
};

// A multipart or form body as it arrived: part names in order, plus the fields.
struct Body {
    // Keeps repeated names, which the maps below fold into one entry each.
    std::vector<std::string> partNames;
    std::map<std::string, std::string> fields; // text parts and form parameters
    std::map<std::string, httplib::MultipartFormData> files;
    // The bytes of each multipart part by name, text parts included; the part's file name is in
    // files.
    std::map<std::string, std::string> fileData;
};

} // namespace

// Announces the full length but delivers the first half, then has the library break off the
// connection. With a body of 10 bytes the first call, at offset 0, sends 5, and the next, at
// offset 5, returns false.
void SendHalf(httplib::Response& res, std::string body, const std::string& contentType)
{
    // The provider runs after the handler has returned, so it shares ownership of the body instead
    // of pointing into the handler's variables.
    auto shared = std::make_shared<std::string>(std::move(body));
    res.set_content_provider(shared->size(), contentType.c_str(), [shared](size_t offset, size_t, httplib::DataSink& sink) {
        const size_t half = shared->size() / 2;
        if (offset < half) {
            sink.write(shared->data() + offset, half - offset);
            return true;
        }
        return false;
    });
}

// Translates a fault's name and arguments into the flags that TakeFault and Reply act on. The
// result is built in a local copy, so an unknown kind returns false and leaves *fault as it was.
bool MakeFault(const std::string& kind, int ms, int code, const std::string& body, const std::string& type,
               Fault* fault)
{
    Fault f;
    if (kind == "delay") {
        f.delayMs = ms;
    } else if (kind == "status") {
        // The same code goes into the HTTP status and the envelope; without one both are 500.
        f.status = code > 0 ? code : 500;
        f.replaceBody = true;
        f.body = Envelope("null", f.status, "server error");
        f.contentType = "application/json";
    } else if (kind == "badjson") {
        f.replaceBody = true;
        // JSON that ends inside its array, sent as a complete HTTP reply: the transfer succeeds
        // and the parsing fails. The "cut" kind is the reverse, breaking the transfer itself.
        f.body = "{\"status\":200,\"data\":[1,2";
        f.contentType = "application/json";
    } else if (kind == "statustext") {
        f.replaceBody = true;
        // Differs from a normal success in one point: the status is the text "200" instead of a
        // number.
        f.body = "{\"status\":\"200\",\"data\":true,\"msg\":\"success\"}";
        f.contentType = "application/json";
    } else if (kind == "nulldata") {
        f.replaceBody = true;
        // A success by its status, with null where the client looks for its data.
        f.body = Envelope("null");
        f.contentType = "application/json";
    } else if (kind == "login") {
        f.replaceBody = true;
        f.body = kLoginPage;
        f.contentType = "text/html;charset=UTF-8";
    } else if (kind == "cut") {
        f.cut = true;
    } else if (kind == "hang") {
        f.hang = true;
    } else if (kind == "held") {
        f.held = true;
    } else if (kind == "nolocation") {
        f.noLocation = true;
    } else if (kind == "badxml") {
        f.replaceBody = true;
        // XML that stops with two elements still open.
        f.body = "<cas:serviceResponse><cas:authenticationSuccess><cas:user>1001</cas:user>";
        f.contentType = "application/xml";
    } else if (kind == "body") {
        f.replaceBody = true;
        // The caller's own body, sent as JSON unless a type is given. The endpoint's HTTP status
        // stays in force unless a code above 0 replaces it.
        f.body = body;
        f.contentType = type.empty() ? "application/json" : type;
        if (code > 0)
            f.status = code;
    } else {
        return false;
    }
    // A time can go with each kind: "status" with 200 ms answers late with an error. For "hang" it
    // is the length of the hold.
    f.delayMs = ms > 0 ? ms : f.delayMs;
    *fault = f;
    return true;
}

// The state behind the server. Handlers run on the library's worker threads, so the mutex guards
// faults, log, uploads, nextSchemeId, blob, held, hostileFile and stopping. It is not recursive:
// Record, TakeFault, Reply and Json lock it themselves and must not be called while it is held,
// which is why the handlers copy what they need in small locked blocks and reply afterwards.
struct Server::Impl {
    std::string caseDir;
    httplib::Server http;
    std::thread thread;
    // Known only once Start has bound the socket. Addresses are therefore put together when asked
    // for, not when the routes are registered.
    int port = -1;
    mutable std::mutex mutex;
    // One fault per path, keyed by the path below the role path, so a fault meets a request under
    // whichever role it came.
    std::map<std::string, Fault> faults;
    std::vector<std::string> log;
    std::vector<Upload> uploads;
    int nextSchemeId = 9001;
    std::string blob; // the last generated body, kept for repeated fetches
    LoginSide login;
    // Shared by the hanging replies and the held ones of every path. A wake-up may be meant for
    // another waiter, so each wait tests its own condition.
    std::condition_variable stopCv;
    bool stopping = false;
    // Held replies per path: tickets taken on arrival, and how many were let go.
    std::map<std::string, std::pair<long long, long long>> held;
    // These three are created in the Server constructor after Routes has run; the route handlers
    // reach them through this object when a request comes.
    std::unique_ptr<CbctService> cbct;
    std::unique_ptr<ApprovalSide> approval;
    std::unique_ptr<PhotoSide> photos;
    std::string hostileFile; // the hostile page mode's target; empty: off

    std::string Domain() const { return "http://127.0.0.1:" + std::to_string(port) + kPrefix; }
    std::string HostileAddress() const { return "http://localhost:" + std::to_string(port) + "/hostile"; }
    // The case list at a role path, its addresses under that path.
    std::string Portal(const std::string& rolePath)
    {
        std::string hostile;
        {
            std::lock_guard lock(mutex);
            if (!hostileFile.empty())
                hostile = HostileAddress();
        }
        // An empty hostile address means the mode is off. The lock is already released here, as
        // the page takes a while to build and needs no shared state.
        return PortalPage(CaseListJson(), "http://127.0.0.1:" + std::to_string(port) + rolePath, hostile);
    }

    // The fault for the path, used up by one reply. A held one returns once let go, so
    // the object store's replies, which take their faults here too, are held alike.
    bool TakeFault(const std::string& path, Fault* fault)
    {
        // Returns false when the path has no fault. It may block for a held one, so a caller must
        // not hold the mutex.
        std::unique_lock lock(mutex);
        auto it = faults.find(path);
        if (it == faults.end())
            return false;
        *fault = it->second;
        // The fault was copied above because this may erase it. With times at 2 the first reply
        // lowers it to 1 and the second to 0, which removes it. A fault with times at 0 or below
        // is not counted down and stays until it is replaced or cleared.
        if (it->second.times > 0 && --it->second.times == 0)
            faults.erase(it);
        if (fault->held) {
            // Replies leave in order of arrival. The first takes ticket 0 and the second ticket 1;
            // one Release raises the count to 1, which is above 0 but not above 1, so the first
            // goes and the second waits on. A release made before the arrival lets that reply pass
            // at once.
            const long long ticket = held[path].first++;
            // The wait gives up the mutex, so other requests and the release itself can proceed
            // meanwhile.
            stopCv.wait(lock, [&] { return stopping || held[path].second > ticket; });
        }
        return true;
    }

    // Adds one line to the log, such as "GET /restful/getAllPlan.htm?caseId=7002" below its role
    // path. Parameters appear decoded and in the order of the library's map, not as they were
    // sent. Handlers record before they reply, so a request that is held or hanging is already in
    // the log.
    void Record(const httplib::Request& req, const Body* body)
    {
        std::string line = req.method + " " + req.path;
        std::string query;
        for (const auto& [k, v] : req.params)
            query += (query.empty() ? "?" : "&") + k + "=" + v;
        line += query;
        // For a multipart body the names of the parts are logged, in order of arrival and without
        // contents; for a form the fields go in with their values.
        if (body && !body->partNames.empty()) {
            line += " parts=";
            for (size_t i = 0; i < body->partNames.size(); ++i)
                line += (i ? "," : "") + body->partNames[i];
        } else if (body && !body->fields.empty()) {
            line += " form=";
            bool first = true;
            for (const auto& [k, v] : body->fields) {
                line += (first ? "" : "&") + k + "=" + v;
                first = false;
            }
        }
        // The line is finished before the lock is taken, which keeps the lock short.
        std::lock_guard lock(mutex);
        log.push_back(line);
    }

    // The hostile page's reports must all arrive. A request the engine sends on a kept
    // connection just as this server closes it (idle ones go after a second) meets no
    // address there and this loopback one on its retry, and the engine refuses it as a
    // request that changed address spaces. So these replies leave no connection to be
    // reused, and none is taken from a cache.
    static void NeitherCachedNorKept(httplib::Response& res)
    {
        res.set_header("Cache-Control", "no-store");
        res.set_header("Connection", "close");
    }

    // Sends the endpoint's reply unless a fault for its path replaces it.
    void Reply(const std::string& path, httplib::Response& res, int status, std::string body, std::string type,
               const std::string& attachmentName = {})
    {
        // The steps below build on one another: a hang ends the reply at once, then come the
        // header, the delay and the status, and the cut is last because it halves whichever body
        // stands by then. Without a fault the endpoint's own values go out unchanged.
        Fault fault;
        if (TakeFault(path, &fault)) {
            if (fault.hang) {
                std::unique_lock lock(mutex);
                // Without a time the hang lasts up to 60 seconds.
                const auto hold = fault.delayMs > 0 ? std::chrono::milliseconds(fault.delayMs) : std::chrono::seconds(60);
                // Only a stop ends this wait early; a release or a reset wakes it, finds stopping
                // still false and lets it go on.
                stopCv.wait_for(lock, hold, [this] { return stopping; });
                res.status = 503;
                return;
            }
            // Works on a header the endpoint has already put into the reply, so a redirect must
            // set its Location before it calls Reply.
            if (fault.noLocation)
                res.headers.erase("Location");
            // Sleeps without the mutex, so other replies go on. A stop does not shorten this sleep
            // but waits for it, since the worker has to finish.
            if (fault.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
            if (fault.status > 0)
                status = fault.status;
            // Body and type change together, so the type describes the body that is sent.
            if (fault.replaceBody) {
                body = fault.body;
                type = fault.contentType;
            }
            if (fault.cut) {
                res.status = status;
                // Repeated here because a cut reply returns before the common end below.
                if (!attachmentName.empty())
                    res.set_header("Content-Disposition", "attachment; filename=\"" + attachmentName + "\"");
                SendHalf(res, std::move(body), type);
                return;
            }
        }
        res.status = status;
        if (!attachmentName.empty())
            res.set_header("Content-Disposition", "attachment; filename=\"" + attachmentName + "\"");
        res.set_content(std::move(body), type.c_str());
    }

    // For the endpoints that answer with an envelope. The HTTP status is 200 even when the
    // envelope inside says 400 or 404; a fault for the path can still change it.
    void Json(const std::string& path, httplib::Response& res, const std::string& body)
    {
        Reply(path, res, 200, body, "application/json;charset=UTF-8");
    }

    // Under the first role path, whichever role the request came by.
    std::string FileUrl(const std::string& name) const { return Domain() + "/files/" + name; }

    // CaseListJson leaves this case out while its file is absent.
    static constexpr long long kRealCaseId = 7006;

    // One row per case, from which the page's data, the service's answers and the file lists are
    // all built. Row and replies stay in step that way, so a new case needs only a row here, apart
    // from the places that test for a certain case id.
    struct CaseDef {
        long long caseId;
        const char* caseNo;
        const char* casePhaseId;
        // Must be digits: FileRecord writes it without quotes as the stage, while the case records
        // write it as text.
        const char* phaseNo;
        // The type code of the file below. FileRecord and the "bizTypes" filter go by it.
        int kind;
        // Null when the case has the model alone. Test it before use, as a std::string cannot be
        // made from a null pointer.
        const char* file;      // the file to open, besides the model
        // Either 0 or one of the ids 120 to 122 that Plans lists; change both together.
        long long schemeId;
        long long taskId;
        // The two patient names of a case differ, so a name on screen shows whether it came from
        // the page or from the service.
        const char* pagePatient;
        const char* servicePatient;
        const char* function;
        const char* planType;
    };

    static const std::vector<CaseDef>& Cases()
    {
        static const std::vector<CaseDef> cases = {
            {7001, "RV2024-0001", "31001", "1", 1041, nullptr, 0, 0, "演示患者甲", "王晓明", "jsView3DFile", ""},
            {7002, "RV2024-0002", "31002", "1", 1047, "demo-1.RVS", 120, 501, "演示患者乙", "李静", "jsApproveScheme", "1"},
            {7003, "RV2024-0003", "31003", "2", 1048, "demo-1.RVS", 121, 0, "演示患者丙", "张伟", "jsView3DFile", "1"},
            {7004, "RV2024-0004", "31004", "1", 1049, "demo.OS", 0, 0, "演示患者丁", "刘芳", "jsView3DFile", ""},
            {7005, "RV2024-0005", "31005", "1", 1050, "demo-3.RVS", 122, 0, "演示患者戊", "陈磊", "jsView3DFile", ""},
            // A real patient's teeth (listed when the case folder holds real.OS).
            {7006, "RV2024-0006", "31006", "1", 1049, "real.OS", 0, 0, "真实患者己", "赵敏", "jsView3DFile", ""},
        };
        return cases;
    }

    // Finds a case by id or by number; either one is enough, and an empty argument matches
    // nothing. If the two name different cases, the earlier row wins. The pointer leads into the
    // static table and stays valid while the program runs. It is null for an unknown case, which
    // each caller has to handle.
    static const CaseDef* FindCase(const std::string& caseId, const std::string& caseNo)
    {
        for (const auto& c : Cases())
            if ((!caseId.empty() && caseId == std::to_string(c.caseId)) || (!caseNo.empty() && caseNo == c.caseNo))
                return &c;
        return nullptr;
    }

    // One file entry as both the page and the service list it. The sort number is the last two
    // digits of bizId: the model of case 7002 has bizId 70021 and sorts as 21, its scheme file
    // 70022 as 22. The extension keeps its dot and stands in an array of one.
    std::string FileRecord(long long bizId, int type, const std::string& name, const CaseDef& c) const
    {
        std::ostringstream s;
        s << "{\"bizId\":" << bizId << ",\"bizType\":" << type << ",\"fileType\":" << type
          << ",\"fileName\":" << JsonText(name) << ",\"fileUrl\":" << JsonText(FileUrl(name))
          << ",\"resourceFileId\":\"rf" << bizId << "\",\"medicalCaseNo\":" << JsonText(c.caseNo)
          << ",\"firstSaveTime\":1709769600000,\"stage\":" << c.phaseNo << ",\"sortNum\":" << bizId % 100
          << ",\"fileExtension\":[" << JsonText(std::filesystem::path(name).extension().string()) << "]}";
        return s.str();
    }

    // The case as the page hands it over: the page's own patient name, the service's differs.
    std::string PageCase(const CaseDef& c) const
    {
        std::ostringstream s;
        s << "{\"caseId\":" << c.caseId << ",\"caseNo\":" << JsonText(c.caseNo) << ",\"casePhaseId\":"
          << JsonText(c.casePhaseId) << ",\"phaseNo\":" << JsonText(c.phaseNo) << ",\"shcemeId\":" << c.schemeId
          << ",\"taskId\":" << c.taskId << ",\"patientName\":" << JsonText(c.pagePatient)
          << ",\"serviceType\":\"1\",\"productType\":\"2\",\"isDemoCase\":" << (c.caseId == 7002 || c.caseId == 7004 || c.caseId == 7005 ? "false" : "true")
          << ",\"fileInfos\":["
          << FileRecord(c.caseId * 10 + 1, 1041, "demo-model.zip", c);
        // The model archive is part of each case and takes the number ending in 1; the case's own
        // file, if there is one, takes the number ending in 2. The file list endpoints build the
        // same ids, so page and service agree on them.
        if (c.file)
            s << "," << FileRecord(c.caseId * 10 + 2, c.kind, c.file, c);
        s << "]}";
        return s.str();
    }

    // What getCaseInfo returns: no files and no scheme or task id, which the page's form of the
    // case has.
    std::string ServiceCase(const CaseDef& c) const
    {
        std::ostringstream s;
        s << "{\"caseId\":" << c.caseId << ",\"caseNo\":" << JsonText(c.caseNo) << ",\"casePhaseId\":"
          << JsonText(c.casePhaseId) << ",\"phaseNo\":" << JsonText(c.phaseNo) << ",\"patientName\":"
          << JsonText(c.servicePatient) << ",\"serviceType\":\"1\",\"productType\":\"2\",\"partnerName\":\"演示诊所\""
          << ",\"deadline\":\"2024-04-01\",\"maxPhase\":\"2\",\"minPhase\":\"1\",\"doctorSelf\":\"1\",\"caseStatus\":3}";
        return s.str();
    }

    std::string Plans(const CaseDef& c) const
    {
        // Plan 120 is listed twice, as the service does after a plan is re-issued.
        std::ostringstream s;
        // The first entry has its planId as text and the second as a number, and the second lacks
        // taskId and prePlanId, so a client has to cope with both forms. The three built-in ids
        // are the same for every case; only casePhaseId follows the case.
        s << "[{\"planId\":\"120\",\"planName\":\"1\",\"casePhaseId\":" << JsonText(c.casePhaseId)
          << ",\"planType\":\"1\",\"planStatus\":\"3\",\"content\":\"上下颌排齐\",\"createTime\":\"1709769600000\","
             "\"logs\":[],\"taskId\":\"501\",\"prePlanId\":\"\"},"
          << "{\"planId\":120,\"planName\":\"1\",\"casePhaseId\":" << JsonText(c.casePhaseId)
          << ",\"planType\":\"1\",\"planStatus\":\"4\",\"content\":\"上下颌排齐（重发）\",\"createTime\":\"1709856000000\","
             "\"logs\":[{\"op\":\"reissue\"}]},"
          << "{\"planId\":\"121\",\"planName\":\"2\",\"casePhaseId\":" << JsonText(c.casePhaseId)
          << ",\"planType\":\"2\",\"planStatus\":\"3\",\"content\":\"专家建议\",\"createTime\":\"\",\"logs\":[]},"
          << "{\"planId\":\"122\",\"planName\":\"1\",\"casePhaseId\":" << JsonText(c.casePhaseId)
          << ",\"planType\":\"3\",\"planStatus\":\"1\",\"content\":\"托槽定位\",\"createTime\":\"1709942400000\","
             "\"logs\":[]}";
        // The doctor's own schemes, one per accepted rejection. The service names a plan by
        // its number, the card and the scheme's title put the kind before it: the doctor's
        // plans go on from plan 1.
        int number = 2;
        for (const auto& [id, text] : approval->DoctorSchemes())
            s << ",{\"planId\":\"" << id << "\",\"planName\":\"" << number++ << "\",\"casePhaseId\":"
              << JsonText(c.casePhaseId)
              << ",\"planType\":\"1\",\"planStatus\":\"1\",\"content\":" << JsonText(text)
              << ",\"createTime\":\"\",\"logs\":[]}";
        s << "]";
        return s.str();
    }

    std::string CaseListJson() const
    {
        std::string out = "[";
        for (const auto& c : Cases()) {
            // Looked up on each call, so a real.OS put into the folder later shows when the page
            // is next loaded.
            if (c.caseId == kRealCaseId && !std::filesystem::exists(std::filesystem::path(caseDir) / c.file))
                continue;
            // Goes by the text so far and not by an index, as a case may have been skipped; only
            // the opening bracket counts as empty.
            if (out.size() > 1)
                out += ",";
            // oneFormJson is nested as an object here, not as quoted text.
            out += "{\"function\":" + JsonText(c.function) + ",\"kind\":" + std::to_string(c.kind) +
                   ",\"oneFormJson\":" + PageCase(c) + "}";
        }
        return out + "]";
    }

    // Reads the whole request body, which the library leaves to the handler on these routes, into
    // one shape for uploads and plain forms. A body that is not multipart is taken as a form
    // whatever its content type says.
    static Body ReadBody(const httplib::Request& req, const httplib::ContentReader& reader)
    {
        Body body;
        if (req.is_multipart_form_data()) {
            std::string current;
            // The library calls the first function at the start of each part and the second for
            // its data, possibly several times, so the current name has to be remembered between
            // calls.
            reader(
                [&](const httplib::MultipartFormData& part) {
                    body.partNames.push_back(part.name);
                    current = part.name;
                    body.files[part.name] = part;
                    // Clearing makes the last part win when a name comes twice; otherwise the
                    // bytes of both would be joined. partNames still shows the two.
                    body.fileData[part.name].clear();
                    return true;
                },
                [&](const char* data, size_t n) {
                    body.fileData[current].append(data, n);
                    return true;
                });
            // A part without a file name is a text field, so its bytes are also offered as a
            // field. This has to wait until everything is read.
            for (const auto& [name, part] : body.files)
                if (part.filename.empty())
                    body.fields[name] = body.fileData[name];
        } else {
            std::string raw;
            reader([&](const char* data, size_t n) {
                raw.append(data, n);
                return true;
            });
            httplib::Params params;
            // Splits at & and = and undoes the percent encoding. Of a repeated key the last value
            // read from the map remains.
            httplib::detail::parse_query_text(raw, params);
            for (const auto& [k, v] : params)
                body.fields[k] = v;
        }
        return body;
    }

    // The generated case pictures: images/KIND-NAME.EXT beside the case, each with its
    // thumbnail KIND-NAME-small.EXT, by kind and name.
    std::vector<std::pair<long long, std::string>> Pictures() const
    {
        std::vector<std::pair<long long, std::string>> pictures;
        // With an error code the iterator is simply empty when there is no images folder, where
        // the other form would throw. A case written without pictures then lists none.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(caseDir) / "images", ec)) {
            const std::string name = entry.path().filename().string();
            // Reads the digits at the start of the name: 1005-front.jpg gives 1005. A name that
            // starts otherwise gives 0 and falls outside the range.
            const long long kind = std::atoll(name.c_str());
            if (kind >= 1002 && kind <= 1016 && entry.path().stem().string().find("-small") == std::string::npos)
                pictures.emplace_back(kind, name);
        }
        // A directory is listed in no fixed order; sorting keeps the ids derived from the position
        // the same from call to call.
        std::sort(pictures.begin(), pictures.end());
        return pictures;
    }

    std::string PictureRecord(long long bizId, long long kind, const std::string& name, const CaseDef& c) const
    {
        const std::filesystem::path path(name);
        // 1005-front.jpg becomes 1005-front-small.jpg. The address is given without checking that
        // the thumbnail is there; asking for a missing one gives a 404.
        const std::string small = path.stem().string() + "-small" + path.extension().string();
        std::ostringstream s;
        s << "{\"bizId\":" << bizId << ",\"bizType\":" << kind << ",\"fileType\":" << kind
          << ",\"fileName\":" << JsonText(name) << ",\"fileUrl\":" << JsonText(Domain() + "/images/" + name)
          << ",\"smallFileUrl\":" << JsonText(Domain() + "/images/" + small) << ",\"resourceFileId\":\"rf"
          << bizId << "\",\"medicalCaseNo\":" << JsonText(c.caseNo) << ",\"sortNum\":1}";
        return s.str();
    }

    bool ReadFile(const std::string& name, std::string* data) const { return ReadFile({}, name, data); }

    bool ReadFile(const std::string& folder, const std::string& name, std::string* data) const
    {
        // An empty name, one with a slash and ".." are refused before the disk is touched. On
        // false *data is left alone, and the routes answer 404.
        if (name.empty() || name.find('/') != std::string::npos || name == "..")
            return false;
        std::ifstream in(std::filesystem::path(caseDir) / folder / name, std::ios::binary);
        if (!in)
            return false;
        std::ostringstream s;
        s << in.rdbuf();
        *data = s.str();
        return true;
    }

    // Registers the handlers; the Server constructor calls it once, before the server listens. The
    // paths given to Reply and Json are written without the role path, since that is how faults
    // are keyed, and have to match the route they stand in.
    void Routes()
    {
        using httplib::Request;
        using httplib::Response;
        // Every business route under each role path (faults go by the path below it).
        auto each = [this](const std::string& path, httplib::Server::Handler handler) {
            for (const std::string& role : RolePaths())
                http.Get(role + path, handler);
        };
        // Logs each request before its handler runs. Routes registered through "each" directly
        // have to call Record themselves.
        auto get = [each, this](const std::string& path, std::function<void(const Request&, Response&)> handler) {
            each(path, [this, handler](const Request& req, Response& res) {
                Record(req, nullptr);
                handler(req, res);
            });
        };
        // The body is read in full before logging, because the log line shows its parts or fields;
        // the handler then gets it ready parsed.
        auto post = [this](const std::string& path, std::function<void(const Request&, Response&, const Body&)> handler) {
            for (const std::string& role : RolePaths())
                http.Post(role + path,
                          [this, handler](const Request& req, Response& res, const httplib::ContentReader& reader) {
                              const Body body = ReadBody(req, reader);
                              Record(req, &body);
                              handler(req, res, body);
                          });
        };

        // The page answers with and without a final slash. The two have separate faults, under the
        // empty path and under "/".
        for (const std::string& role : RolePaths())
            for (const std::string& path : {std::string(), std::string("/")})
                http.Get(role + path, [this, role, path](const Request& req, Response& res) {
                    Record(req, nullptr);
                    Reply(path, res, 200, Portal(role), "text/html;charset=UTF-8");
                });

        get("/restful/getCaseInfo.htm", [this](const Request& req, Response& res) {
            // A missing parameter reads as empty, which FindCase ignores, so either of the two
            // will do.
            const CaseDef* c = FindCase(req.get_param_value("caseId"), req.get_param_value("caseNo"));
            Json("/restful/getCaseInfo.htm", res, c ? Envelope(ServiceCase(*c)) : Envelope("null", 404, "病例不存在"));
        });
        get("/restful/getAllPlan.htm", [this](const Request& req, Response& res) {
            const CaseDef* c = FindCase(req.get_param_value("caseId"), {});
            // An unknown case gets an empty list, not an error.
            Json("/restful/getAllPlan.htm", res, Envelope(c ? TargetPlans(c->caseId, Plans(*c)) : "[]"));
        });
        get("/restful/queryCaseFiles.htm", [this](const Request& req, Response& res) {
            // The photo viewer's older form of the list.
            if (req.has_param("sizeType")) {
                Json("/restful/queryCaseFiles.htm", res, Envelope(photos->OlderList(req.get_param_value("caseId"))));
                return;
            }
            const CaseDef* c = FindCase(req.get_param_value("caseId"), {});
            // "bizTypes" lists the kinds asked for; without it every file is listed.
            std::set<long long> kinds;
            // "1041,,1048" gives two kinds, the empty piece being skipped. A piece that is no
            // number becomes kind 0, which no file has, so it narrows the list to nothing instead
            // of opening it to everything.
            std::stringstream list(req.get_param_value("bizTypes"));
            for (std::string kind; std::getline(list, kind, ',');)
                if (!kind.empty())
                    kinds.insert(std::atoll(kind.c_str()));
            const auto wanted = [&kinds](long long kind) { return kinds.empty() || kinds.count(kind) > 0; };
            std::vector<std::string> records;
            if (c) {
                if (wanted(1041))
                    records.push_back(FileRecord(c->caseId * 10 + 1, 1041, "demo-model.zip", *c));
                // A request for 1041 alone gets the model archive and nothing else. The last test
                // matters to a case of kind 1041 with a file of its own, which wanted() would let
                // through.
                if (c->file && wanted(c->kind) && kinds != std::set<long long>{1041})
                    records.push_back(FileRecord(c->caseId * 10 + 2, c->kind, c->file, *c));
                // The case's pictures, for the cases that have them.
                if (c->caseId != 7005) {
                    long long n = 0;
                    // Only listed pictures are counted: the first one listed for case 7002 gets
                    // bizId 700201, whichever kinds were asked for. The factor 100 keeps these ids
                    // apart from the files' 70021 and 70022.
                    for (const auto& [kind, name] : Pictures())
                        if (wanted(kind))
                            records.push_back(PictureRecord(c->caseId * 100 + ++n, kind, name, *c));
                }
            }
            std::string data = "[";
            for (std::size_t i = 0; i < records.size(); ++i)
                data += (i ? "," : "") + records[i];
            Json("/restful/queryCaseFiles.htm", res, Envelope(data + "]"));
        });
        get("/restful/getBracketCode.htm", [this](const Request& req, Response& res) {
            const CaseDef* c = FindCase(req.get_param_value("caseId"), {});
            // Of the table's rows only case 7005 has this kind; the others, and an unknown case,
            // get a null code that cannot be modified.
            const bool bracket = c && c->kind == 1050;
            Json("/restful/getBracketCode.htm", res,
                 Envelope(std::string("{\"bracketCode\":") + (bracket ? "\"DEMO\"" : "null") +
                          ",\"canModify\":" + (bracket ? "true" : "false") + "}"));
        });
        // Case 7003 was handed over to Belvista.
        get("/restful/getRivelaToBelvistaByCaseId.htm", [this](const Request& req, Response& res) {
            Json("/restful/getRivelaToBelvistaByCaseId.htm", res,
                 Envelope(req.get_param_value("caseId") == "7003" ? "true" : "false"));
        });
        get("/restful/getNeedScheme.htm", [this](const Request& req, Response& res) {
            const bool need = TargetNeedsScheme(std::atoll(req.get_param_value("caseId").c_str()));
            Json("/restful/getNeedScheme.htm", res, Envelope(need ? "true" : "false"));
        });
        get("/restful/getIsSuspend.htm", [this](const Request& req, Response& res) {
            const bool suspended = TargetSuspended(std::atoll(req.get_param_value("caseId").c_str()));
            Json("/restful/getIsSuspend.htm", res, Envelope(suspended ? "true" : "false"));
        });
        get("/restful/active", [this](const Request&, Response& res) { Json("/restful/active", res, Envelope("null")); });
        get("/recvAndDataReview/getSyncFileByMedicalCaseId.htm", [this](const Request& req, Response& res) {
            // The parameter may hold the case number or the case id, so both are tried, the number
            // first.
            const CaseDef* c = FindCase({}, req.get_param_value("medicalCaseId"));
            if (!c)
                c = FindCase(req.get_param_value("medicalCaseId"), {});
            std::string data = "[]";
            if (c) {
                data = "[" + FileRecord(c->caseId * 10 + 1, 1041, "demo-model.zip", *c);
                if (c->file)
                    data += "," + FileRecord(c->caseId * 10 + 2, c->kind, c->file, *c);
                data += "]";
            }
            Json("/recvAndDataReview/getSyncFileByMedicalCaseId.htm", res, Envelope(data));
        });

        post("/restful/addSchemeWithoutContext.htm", [this](const Request&, Response& res, const Body& body) {
            int id;
            {
                std::lock_guard lock(mutex);
                // The id is taken before the form is checked, so a refused request uses one up as
                // well. The block ends the lock before Json, which takes it again.
                id = nextSchemeId++;
            }
            // The presence test comes first because at() throws on a missing field.
            const bool ok = !body.fields.count("caseId") ? false : body.fields.at("caseId").size() > 0;
            Json("/restful/addSchemeWithoutContext.htm", res,
                 ok ? Envelope("{\"schemeId\":\"" + std::to_string(id) + "\"}") : Envelope("null", 400, "缺少病例"));
        });
        post("/log/equipmentInfo/save.htm", [this](const Request&, Response& res, const Body&) {
            Json("/log/equipmentInfo/save.htm", res, Envelope("null"));
        });
        post("/recvAndDataReview/syncFileResult.htm", [this](const Request&, Response& res, const Body& body) {
            const auto report = body.fields.find("jsonData");
            {
                std::lock_guard lock(mutex);
                // A second line beside the one from Record, with a fixed start and the report
                // alone, so that it can be found in the log without taking the form apart.
                log.push_back("SYNC REPORT " + (report == body.fields.end() ? std::string() : report->second));
            }
            Json("/recvAndDataReview/syncFileResult.htm", res, Envelope("null"));
        });
        // The page's upload address: "oneFile" (and "twoFile") plus "oneFormJson".
        post("/resourceFile/uploadFile.htm", [this](const Request& req, Response& res, const Body& body) {
            // The doctor's revised scheme belongs to a scheme id a rejection issued.
            const auto doctorForm = body.fields.find("oneFormJson");
            // Recognised by this word anywhere in the form's text. Other uploads skip the checks
            // and go straight to storing.
            if (doctorForm != body.fields.end() && doctorForm->second.find("AUDIT_3D_DOCTOR_FILE") != std::string::npos) {
                const long long bizId = JsonNumber(doctorForm->second, "bizId");
                bool planned = bizId >= 120 && bizId <= 122; // the plans of the case list
                {
                    std::lock_guard lock(mutex);
                    // The ids handed out so far run from 9001 to nextSchemeId - 1. After one new
                    // scheme nextSchemeId is 9002, so 9001 is accepted and 9002 is not.
                    planned = planned || (bizId >= 9001 && bizId < nextSchemeId); // plans made by the service
                }
                // The type must be 1048 as well as the id known. A form without bizId yields -1,
                // which lies in none of the ranges.
                if ((!approval->Issued(bizId) && !planned) || JsonNumber(doctorForm->second, "bizType") != 1048) {
                    Json("/resourceFile/uploadFile.htm", res, Envelope("null", 400, "方案不存在"));
                    return;
                }
                const auto file = body.files.find("oneFile");
                // Held to the end of this block only; storing the file below locks again.
                std::lock_guard lock(mutex);
                log.push_back("DOCTOR SCHEME bizId=" + std::to_string(bizId) + " file=" +
                              (file == body.files.end() ? std::string() : file->second.filename) + " size=" +
                              std::to_string(body.fileData.count("oneFile") ? body.fileData.at("oneFile").size() : 0) +
                              " cookie=" + req.get_header_value("Cookie"));
            }
            // Every part is kept; the reply has one record per upload, the first file part's.
            std::string names[2];
            std::string urls[2];
            // Stored files are numbered from 1, so 0 means that none has come yet.
            size_t first = 0;
            int n = 0;
            for (const char* part : {"oneFile", "twoFile"}) {
                const auto it = body.files.find(part);
                // Counted before the check, so the slot belongs to the part: a request with
                // twoFile alone fills slot 1 and leaves slot 0 empty.
                ++n;
                if (it == body.files.end())
                    continue;
                // Drops any folder sent with the name, so folder/a.jpg is kept as a.jpg. What
                // leaves no usable name is stored as upload.bin.
                std::string name = std::filesystem::path(it->second.filename).filename().string();
                if (name.empty() || name == "." || name == "..")
                    name = "upload.bin";
                size_t index;
                {
                    std::lock_guard lock(mutex);
                    const auto form = body.fields.find("oneFormJson");
                    // at() finds its entry because ReadBody creates the bytes together with the
                    // file's header.
                    uploads.push_back({name, body.fileData.at(part), form == body.fields.end() ? "" : form->second});
                    index = uploads.size();
                }
                names[n - 1] = name;
                urls[n - 1] = Domain() + "/uploads/" + std::to_string(index);
                if (!first)
                    first = index;
            }
            if (!first) {
                Json("/resourceFile/uploadFile.htm", res, Envelope("null", 400, "没有文件"));
                return;
            }
            const auto form = body.fields.find("oneFormJson");
            // The photo side sees every upload. An id of 0 or more from it goes into the reply; a
            // negative one means the upload is not its own, and the id is then 80000 plus the
            // file's number, 80003 for the third.
            const long long photoBizId = photos->Upload(names[0], names[1], form == body.fields.end() ? "" : form->second,
                                                        urls[0], urls[1]);
            // The reply's name and address belong to the same file: oneFile if it came, otherwise
            // twoFile.
            const std::string& name = names[0].empty() ? names[1] : names[0];
            const std::string data = "[{\"bizId\":" + std::to_string(photoBizId >= 0 ? photoBizId : 80000 + (long long)first) +
                                     ",\"fileName\":" + JsonText(name) + ",\"fileUrl\":" +
                                     JsonText(Domain() + "/uploads/" + std::to_string(first)) +
                                     ",\"smallFileUrl\":" + JsonText(urls[1]) + ",\"resourceFileId\":\"up" +
                                     std::to_string(first) + "\"}]";
            Json("/resourceFile/uploadFile.htm", res, Envelope(data));
        });
        each(R"(/uploads/(\d+))", [this](const Request& req, Response& res) {
            Record(req, nullptr);
            Upload up;
            {
                std::lock_guard lock(mutex);
                const size_t i = std::stoul(req.matches[1]);
                if (i == 0 || i > uploads.size()) {
                    // Numbers start at 1, so 0 is as unknown as one past the end. This 404 is sent
                    // directly and takes no fault.
                    res.status = 404;
                    return;
                }
                up = uploads[i - 1];
            }
            // One fault path for all uploads, whatever their number. The record was copied, so the
            // mutex is free while the reply waits or is sent.
            Reply("/uploads", res, 200, up.data, "application/octet-stream", up.name);
        });
        // Files of the case; "?name=" overrides the suggested name (for hostile names).
        each(R"(/files/(.+))", [this](const Request& req, Response& res) {
            Record(req, nullptr);
            const std::string name = req.matches[1];
            std::string data;
            if (!ReadFile(name, &data)) {
                // The fault path includes the file's name, so a single file can be made to fail. A
                // missing file goes through Reply too and can have a fault like any other.
                Reply("/files/" + name, res, 404, "not found", "text/plain");
                return;
            }
            const std::string suggested = req.has_param("name") ? req.get_param_value("name") : name;
            Reply("/files/" + name, res, 200, std::move(data), "application/octet-stream", suggested);
        });
        // The case pictures.
        each(R"(/images/(.+))", [this](const Request& req, Response& res) {
            Record(req, nullptr);
            const std::string name = req.matches[1];
            std::string data;
            if (name.find('/') != std::string::npos || name.find("..") != std::string::npos ||
                !ReadFile("images", name, &data)) {
                Reply("/images/" + name, res, 404, "not found", "text/plain");
                return;
            }
            const std::string ext = std::filesystem::path(name).extension().string();
            // An extension other than .png and .bmp is sent as JPEG.
            const std::string type = ext == ".png" ? "image/png" : ext == ".bmp" ? "image/bmp" : "image/jpeg";
            Reply("/images/" + name, res, 200, std::move(data), type);
        });
        // N generated bytes, for transfer benchmarks.
        each(R"(/blob/(\d+))", [this](const Request& req, Response& res) {
            Record(req, nullptr);
            const size_t n = std::stoull(req.matches[1]);
            std::string data;
            {
                std::lock_guard lock(mutex);
                // Built only when the size changes, so repeated fetches of one size do not measure
                // the filling.
                if (blob.size() != n) {
                    blob.assign(n, '\0');
                    // The product alone repeats every 256 bytes; the shift adds one more per block
                    // of 4096. Byte 0 is 0 and byte 4096 is 1, since 4096 * 131 is a multiple of
                    // 256. Blocks that are swapped or lost therefore show when the contents are
                    // compared.
                    for (size_t i = 0; i < n; ++i)
                        blob[i] = static_cast<char>(i * 131 + (i >> 12));
                }
                data = blob;
            }
            Reply("/blob", res, 200, std::move(data), "application/octet-stream", "blob.bin");
        });

        // The login side gets three functions: one to log, one to reply with faults applied, and
        // one for the port, which is not known yet when this runs.
        login.Routes(http, {[this](const Request& req, const LoginSide::Form* form) {
                                if (!form) {
                                    Record(req, nullptr);
                                    return;
                                }
                                // The parser merged the form into the parameters: log the query alone.
                                Request query = req;
                                // Rebuilt from the raw address, which still has the query alone.
                                // Without a question mark the parameters stay empty, and the
                                // form's fields are logged through the Body instead.
                                query.params.clear();
                                const size_t mark = req.target.find('?');
                                if (mark != std::string::npos)
                                    httplib::detail::parse_query_text(req.target.substr(mark + 1), query.params);
                                Body body;
                                body.fields = *form;
                                Record(query, &body);
                            },
                            [this](const std::string& path, Response& res, int status, std::string body,
                                   std::string type) { Reply(path, res, status, std::move(body), std::move(type)); },
                            [this] { return port; }});

        // The control endpoints take their arguments from the query or a form body. A POST
        // with no body at all (curl -X POST, no length) is one with an empty body: the
        // library would wait for the connection's end and then refuse it.
        auto control = [this](const std::string& path, std::function<void(const Request&, Response&)> handler) {
            // Control requests are not recorded, so the log shows the client's traffic without the
            // calls that steer the test.
            http.Post(path, [handler](const Request& req, Response& res, const httplib::ContentReader& reader) {
                // The request is constant, so the fields of a form body are added to a copy,
                // beside those of the query.
                Request args = req;
                if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
                    std::string raw;
                    reader([&](const char* data, size_t n) {
                        raw.append(data, n);
                        return true;
                    });
                    // A test of the beginning only, so a charset after the type does no harm. A
                    // body of another type is read but not used.
                    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
                        httplib::detail::parse_query_text(raw, args.params);
                }
                handler(args, res);
            });
        };
        control("/__control/fault", [this](const Request& req, Response& res) {
            Fault f;
            const auto num = [&](const char* name) {
                return req.has_param(name) ? std::atoi(req.get_param_value(name).c_str()) : 0;
            };
            if (!MakeFault(req.get_param_value("kind"), num("ms"), num("code"), req.get_param_value("body"),
                           req.get_param_value("type"), &f)) {
                res.status = 400;
                res.set_content("unknown kind", "text/plain");
                return;
            }
            if (req.has_param("times"))
                f.times = num("times");
            std::lock_guard lock(mutex);
            // Replaces an earlier fault of the same path, along with what was left of its count.
            // The path is given without the role path.
            faults[req.get_param_value("path")] = f;
            res.set_content("ok", "text/plain");
        });
        // The second origin's page and its reports, in the hostile page mode only.
        http.Get("/hostile", [this](const Request& req, Response& res) {
            Record(req, nullptr);
            std::string file;
            {
                std::lock_guard lock(mutex);
                file = hostileFile;
            }
            if (file.empty()) {
                res.status = 404;
                return;
            }
            // The file name was copied under the lock, since the access address is asked of
            // another service and should not be fetched while the mutex is held.
            res.set_content(HostilePage(file, cbct->AcquireAccessUrl("RV2024-0001")), "text/html;charset=UTF-8");
            NeitherCachedNorKept(res);
        });
        http.Get("/hostile/report", [this](const Request& req, Response& res) {
            Record(req, nullptr);
            // The report is in the query, which Record has already logged, so the reply needs no
            // content.
            res.status = 204;
            NeitherCachedNorKept(res);
        });
        control("/__control/hostile", [this](const Request& req, Response& res) {
            std::lock_guard lock(mutex);
            // A request without a file name turns the mode off.
            hostileFile = req.get_param_value("file");
            res.set_content("ok", "text/plain");
        });
        control("/__control/release", [this](const Request& req, Response& res) {
            Release(req.get_param_value("path"));
            res.set_content("ok", "text/plain");
        });
        control("/__control/reset", [this](const Request&, Response& res) {
            ResetAll();
            res.set_content("ok", "text/plain");
        });
        // One upload a line: "INDEX NAME BYTES ONEFORMJSON".
        http.Get("/__control/uploads", [this](const Request&, Response& res) {
            std::string text;
            {
                std::lock_guard lock(mutex);
                // The printed number is the one in the upload's /uploads/N address.
                for (std::size_t i = 0; i < uploads.size(); ++i)
                    text += std::to_string(i + 1) + " " + uploads[i].name + " " + std::to_string(uploads[i].data.size()) +
                            " " + uploads[i].form + "\n";
            }
            res.set_content(text, "text/plain;charset=UTF-8");
        });
        http.Get("/__control/log", [this](const Request&, Response& res) {
            std::string text;
            {
                std::lock_guard lock(mutex);
                for (const auto& line : log)
                    text += line + "\n";
            }
            res.set_content(text, "text/plain;charset=UTF-8");
        });
    }

    void Release(const std::string& path)
    {
        {
            std::lock_guard lock(mutex);
            // Lets one reply go. It counts even when none is waiting, and the next to arrive then
            // passes at once.
            ++held[path].second;
        }
        // Waiters of all paths share the variable; waking just one could reach the wrong one and
        // leave the right one asleep.
        stopCv.notify_all();
    }

    void ResetAll()
    {
        // These run before the mutex is taken, as the hooks they were given lock it themselves.
        cbct->Reset();
        approval->Reset();
        photos->Reset();
        std::lock_guard lock(mutex);
        faults.clear();
        // Nothing stays held past a reset.
        for (auto& [path, tickets] : held)
            tickets.second = std::max(tickets.first, tickets.second);
        // The counts were raised and not erased. With two replies waiting and none released the
        // count becomes 2, above both tickets 0 and 1; an erased entry would read as 0 and keep
        // them waiting.
        stopCv.notify_all();
        log.clear();
        uploads.clear();
        hostileFile.clear();
        nextSchemeId = 9001; // a test after a reset meets the service as new
        login.Reset();
    }
};

Server::Server(std::string caseDir) : m_impl(std::make_unique<Impl>())
{
    m_impl->caseDir = std::move(caseDir);
    // The handlers only keep a pointer to the Impl, so they can be registered before the services
    // below exist. No request arrives until Start.
    m_impl->Routes();
    // A plain pointer is enough for the hooks: the Impl owns the services that keep them, so it
    // outlives their use.
    Impl* d = m_impl.get();
    // Each service is built with hooks into the shared log and the shared faults, so its requests
    // show in the same log and obey the same fault paths. This one takes the fault itself and
    // shapes its own reply, while the approval and photo sides answer through Json.
    d->cbct = std::make_unique<CbctService>(
        CbctService::Hooks{[d](const httplib::Request& req) { d->Record(req, nullptr); },
                           [d](const std::string& path, Fault* fault) { return d->TakeFault(path, fault); },
                           [d] { return "http://127.0.0.1:" + std::to_string(d->port); }},
        RolePaths());
    d->cbct->Routes(d->http);
    d->approval = std::make_unique<ApprovalSide>(
        ApprovalSide::Hooks{[d](const httplib::Request& req, const std::map<std::string, std::string>* form) {
                                // Without a form there is no body to log, which differs from a
                                // form with no fields only inside Record's arguments.
                                Body body;
                                if (form)
                                    body.fields = *form;
                                d->Record(req, form ? &body : nullptr);
                            },
                            [d](const std::string& line) {
                                std::lock_guard lock(d->mutex);
                                d->log.push_back(line);
                            },
                            [d](const std::string& path, httplib::Response& res, const std::string& data) {
                                d->Json(path, res, Envelope(data));
                            },
                            [d](const std::string& path, httplib::Response& res, const std::string& html) {
                                d->Reply(path, res, 200, html, "text/html;charset=UTF-8");
                            }},
        RolePaths());
    d->approval->Routes(d->http);
    d->photos = std::make_unique<PhotoSide>(
        PhotoSide::Hooks{[d](const httplib::Request& req) { d->Record(req, nullptr); },
                         [d](const std::string& line) {
                             std::lock_guard lock(d->mutex);
                             d->log.push_back(line);
                         },
                         [d](const std::string& path, httplib::Response& res, const std::string& data) {
                             d->Json(path, res, Envelope(data));
                         },
                         [d] { return d->Pictures(); },
                         [d](const std::string& name) { return d->Domain() + "/images/" + name; },
                         [](const std::string& caseId) {
                             // Case 7005 has no pictures, here as in queryCaseFiles; the two tests
                             // have to stay the same.
                             return caseId != "7005" && Impl::FindCase(caseId, {}) != nullptr;
                         }},
        RolePaths());
    d->photos->Routes(d->http);
}

Server::~Server()
{
    // The thread has to be joined first: destroying one that is still running ends the program.
    Stop();
}

int Server::Start()
{
    // A second call changes nothing and returns the port in use.
    if (m_impl->thread.joinable())
        return m_impl->port;
    // Idle connections hold a worker until this passes, and Stop waits for them.
    m_impl->http.set_keep_alive_timeout(1);
    // Held replies each keep a worker: with the library's eight (on a machine of few
    // cores) a test holding eight left the next requests queued unseen, to be logged
    // only after the next test had begun.
    m_impl->http.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // The system picks a free port, so several servers can run side by side; only this machine can
    // reach them.
    m_impl->port = m_impl->http.bind_to_any_port("127.0.0.1");
    if (m_impl->port <= 0)
        return m_impl->port = -1;
    // The socket is already bound and listening, so the port is valid before the accept loop runs
    // on this thread.
    m_impl->thread = std::thread([this] { m_impl->http.listen_after_bind(); });
    // A stop before the accept loop runs would be lost.
    for (int i = 0; i < 5000 && !m_impl->http.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return m_impl->port;
}

void Server::Stop()
{
    // Does nothing when no thread was started or it has been joined, so the destructor may follow
    // an explicit call.
    if (!m_impl->thread.joinable())
        return;
    {
        std::lock_guard lock(m_impl->mutex);
        // Set under the mutex: a reply that has just tested the flag is then either already
        // waiting, and gets the wake-up, or sees the new value.
        m_impl->stopping = true;
    }
    // The waiting replies have to be woken before the join, because the server's thread finishes
    // only when its workers do.
    m_impl->stopCv.notify_all();
    m_impl->http.stop();
    m_impl->thread.join();
}

int Server::Port() const
{
    // -1 before Start or when binding failed.
    return m_impl->port;
}

std::string Server::Domain() const
{
    return m_impl->Domain();
}

void Server::SetFault(const std::string& path, const Fault& fault)
{
    std::lock_guard lock(m_impl->mutex);
    // Replaces whatever fault the path had. The path is the part below the role path, as for the
    // control endpoint.
    m_impl->faults[path] = fault;
}

void Server::Release(const std::string& path)
{
    m_impl->Release(path);
}

// How many replies of the path wait at this moment: 3 arrived and 1 released give 2. Releases made
// ahead of arrivals would give a negative number, which is returned as 0.
int Server::Held(const std::string& path) const
{
    std::lock_guard lock(m_impl->mutex);
    // Uses find so that asking about a path does not create an entry for it.
    const auto it = m_impl->held.find(path);
    return it == m_impl->held.end() ? 0 : int(std::max(0LL, it->second.first - it->second.second));
}

void Server::ReleaseHeld()
{
    {
        std::lock_guard lock(m_impl->mutex);
        // The held faults go in the same locked step as the release, so a request arriving next is
        // not held again. Other faults, the log and the uploads stay, unlike in Reset.
        std::erase_if(m_impl->faults, [](const auto& entry) { return entry.second.held; });
        for (auto& [path, tickets] : m_impl->held)
            tickets.second = std::max(tickets.first, tickets.second);
    }
    m_impl->stopCv.notify_all();
}

void Server::SetHostilePage(const std::string& localFile)
{
    std::lock_guard lock(m_impl->mutex);
    // An empty name turns the mode off, and /hostile answers 404 again.
    m_impl->hostileFile = localFile;
}

std::string Server::HostileAddress() const
{
    return m_impl->HostileAddress();
}

void Server::Reset()
{
    m_impl->ResetAll();
}

std::vector<std::pair<long long, std::string>> Server::DoctorSchemes() const
{
    return m_impl->approval->DoctorSchemes();
}

LoginSide& Server::Login()
{
    // The reference stays valid as long as the server does; the same holds for Cbct below.
    return m_impl->login;
}

CbctService& Server::Cbct()
{
    return *m_impl->cbct;
}

std::vector<std::string> Server::Log() const
{
    std::lock_guard lock(m_impl->mutex);
    // A copy made under the lock, so the caller can read it while requests keep adding lines.
    return m_impl->log;
}

} // namespace standin
