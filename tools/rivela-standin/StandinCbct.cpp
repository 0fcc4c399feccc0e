// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/rivela-standin/StandinCbct.h"
#include "tools/rivela-standin/Standin.h"

#include <httplib.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <regex>
#include <thread>

namespace standin {

namespace {

// Plays the CBCT upload service and the object store behind it. An upload runs through
// acquireAccess, initUploadId, a partUrl and a PUT for each part, and then the merge; each step
// hands out the address, id or signature the next one needs. Signatures are not stored but
// computed again from the method and the object's path when a request comes in. The uploads and
// objects live in Impl under one mutex, shared by the handlers and the accessors a test calls.
// Answer sends a reply or, when a fault is set for its path, lets Apply change it.
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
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

// Wraps data in the service's envelope. data goes in raw and has to be JSON already ("null",
// "true" or something from Quote); only msg is quoted here. The status is the envelope's own: an
// error of 400 still travels in an HTTP 200 reply when sent through Json.
std::string Reply(const std::string& data, int status = 200, const std::string& msg = "success")
{
    return "{\"status\":" + std::to_string(status) + ",\"data\":" + data + ",\"msg\":" + Quote(msg) + "}";
}

// Pads to a fixed 16 digits, so 255 gives "00000000000000ff"; with the closing zero that takes 17
// of the buffer's 20 bytes.
std::string Hex64(unsigned long long v)
{
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", v);
    return buf;
}

// FNV-1a: a stand-in's signatures and ETags need only be stable and distinct.
unsigned long long Fnv(const std::string& text, unsigned long long h = 1469598103934665603ull)
{
    // Read as unsigned, so a byte above 0x7f is not sign-extended over the upper bits of h. The
    // product wraps at 64 bits, which is defined for unsigned types.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// An object path in a URL: every byte but the unreserved ones and "/" escaped.
std::string EncodePath(const std::string& path)
{
    std::string out;
    // isalnum needs a value in the range of unsigned char; a negative char would be undefined
    // behaviour.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            // Exactly room for the percent sign, two hex digits and the closing zero: a space
            // becomes "%20", and a "?" becomes "%3F" and so does not start the query.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// The same input gives the same signature, so a handler checks one by computing it again. path may
// carry more than an object's path: a part's upload signs "PATH#PART#ID" and a bucket's delete
// "BUCKET?delete".
std::string Sign(const std::string& method, const std::string& path)
{
    return Hex64(Fnv(method + "\n" + path + "\nstand-in secret"));
}

// The header's form of a signature. Object URLs carry the bare signature in their query as well,
// and a PUT or DELETE has to present both.
std::string Authorization(const std::string& signature)
{
    return "OSS standin:" + signature;
}

// The five predefined XML entities.
std::string Unescaped(const std::string& text)
{
    static const std::pair<const char*, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    // Goes through the text once and never looks at its own output again, so "&amp;lt;" becomes
    // "&lt;" and not "<".
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : entities)
            if (text.compare(i, std::strlen(entity), entity) == 0) {
                out += c;
                i += std::strlen(entity);
                replaced = true;
                break;
            }
        // An "&" that starts none of the five entities is copied like any other character.
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// An upload begun but not yet merged. The maps are ordered by part number, so the merge joins the
// parts in order however they arrived; Put fills both under the same number.
struct MultipartUpload {
    std::string path;
    std::map<int, std::string> parts; // part number -> bytes
    std::map<int, std::string> etags;
};

// One part as the merge request lists it. hasEtag tells a missing etag from an empty one, as only
// a present one is compared. partNumber stays text, so "01" does not pass for "1".
struct EtagEntry {
    bool hasEtag = false;
    std::string etag;
    std::string partNumber;
};

// The merge's "etagJson": an array of flat objects of text members.
bool ParseEtagJson(const std::string& text, std::vector<EtagEntry>* entries)
{
    // An object ends at the first closing brace, so the values cannot contain braces.
    static const std::regex object(R"(\{([^{}]*)\})");
    // Matches the two known names with a text value and no spaces around the colon. Other members
    // are skipped, and a number without quotes leaves partNumber empty, which the merge then
    // refuses.
    static const std::regex member(R"re("(etag|partNumber)":"((?:[^"\\]|\\.)*)")re");
    // Only the outer brackets are checked: "[]" is valid and gives no entries.
    if (text.empty() || text.front() != '[' || text.back() != ']')
        return false;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), object); it != std::sregex_iterator(); ++it) {
        EtagEntry e;
        // A named copy, because the regex iterator keeps pointing into the string it searches.
        const std::string body = (*it)[1];
        for (auto m = std::sregex_iterator(body.begin(), body.end(), member); m != std::sregex_iterator(); ++m) {
            std::string value;
            const std::string raw = (*m)[2];
            // Drops the backslash and keeps the character after it, so an etag sent as \"0a1b\"
            // comes out with its plain quotes, the form Put stored.
            for (size_t i = 0; i < raw.size(); ++i)
                value += raw[i] == '\\' && i + 1 < raw.size() ? raw[++i] : raw[i];
            if ((*m)[1] == "etag") {
                e.hasEtag = true;
                e.etag = value;
            } else {
                e.partNumber = value;
            }
        }
        entries->push_back(e);
    }
    return true;
}

} // namespace

// hooks and prefixes are set once by the constructor and then only read; the members after the
// mutex are guarded by it.
struct CbctService::Impl {
    Hooks hooks;
    std::vector<std::string> prefixes;
    mutable std::mutex mutex;
    // Also holds the part counters, each under its upload's path with ".counter" added.
    std::map<std::string, std::string> objects;     // object path -> bytes
    std::map<std::string, MultipartUpload> uploads; // upload id -> upload
    std::map<std::string, std::string> lastPath;    // case number -> path of its latest upload
    std::vector<std::string> acquireTargets;
    std::vector<std::string> multiDeletes; // "BUCKET quiet|verbose KEY..." per accepted request
    int nextUploadId = 1;
    // Put sends no "Etag" header but still records the etag, so a merge whose entries lack etags
    // goes through.
    bool omitEtag = false;
    // Put keeps empty bytes but the etag of the real body, so the merge succeeds and leaves an
    // empty object.
    bool discardParts = false;

    // Needs at least one prefix. The addresses built from it name the first prefix, even when the
    // request came in under another.
    std::string Domain() const { return hooks.origin() + prefixes.front(); }

    // The path is encoded here, while query has to come encoded already. Object addresses carry no
    // role prefix.
    std::string ObjectUrl(const std::string& path, const std::string& query) const
    {
        return hooks.origin() + "/oss/" + EncodePath(path) + "?" + query;
    }

    // A JSON object of the headers the client is to send along with the signed request. Of these
    // the store checks only Authorization.
    std::string SignedHeaders(const std::string& signature) const
    {
        return "{\"Authorization\":" + Quote(Authorization(signature)) +
               ",\"Content-Type\":\"application/octet-stream\",\"x-oss-date\":\"Fri, 11 Dec 2026 10:00:00 GMT\"}";
    }

    // Sends the reply unless a fault of the path changes it.
    void Answer(const std::string& faultPath, httplib::Response& res, int status, std::string body,
                const std::string& type)
    {
        Fault fault;
        if (hooks.takeFault && hooks.takeFault(faultPath, &fault)) {
            Apply(fault, res, status, std::move(body), type);
            return;
        }
        res.status = status;
        res.set_content(std::move(body), type.c_str());
    }

    // The reply as the fault changes it.
    static void Apply(const Fault& fault, httplib::Response& res, int status, std::string body, const std::string& type)
    {
        // Sleeps on the thread that serves the request, so the client waits for the reply without
        // seeing any of it.
        if (fault.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
        if (fault.status > 0)
            status = fault.status;
        std::string contentType = type;
        // A flag of its own, so that a fault can also replace the reply with an empty body. The
        // content type is then the fault's as well.
        if (fault.replaceBody) {
            body = fault.body;
            contentType = fault.contentType;
        }
        res.status = status;
        // An empty body, as a stored part's reply has, offers nothing to cut, so 64 bytes stand in
        // for it: 64 are announced and 32 sent.
        if (fault.cut) {
            // The headers (an "Etag" among them) go out whole; the body stops halfway.
            SendHalf(res, body.empty() ? std::string(64, 'x') : body, contentType);
            return;
        }
        res.set_content(std::move(body), contentType.c_str());
    }

    // The HTTP status is 200 for errors too; the client finds those in the envelope, unless a
    // fault sets another status.
    void Json(const std::string& faultPath, httplib::Response& res, const std::string& body)
    {
        Answer(faultPath, res, 200, body, "application/json;charset=UTF-8");
    }

    // path is the whole signed text, for a part "PATH#PART#ID", and not just the object's path.
    // Both the query and the header have to carry the signature.
    bool SignatureValid(const httplib::Request& req, const std::string& method, const std::string& path) const
    {
        const std::string signature = Sign(method, path);
        return req.get_param_value("signature") == signature &&
               req.get_header_value("Authorization") == Authorization(signature);
    }

    // Serves two requests: with a fileName it opens an upload and returns the addresses of its
    // steps, without one it returns what a cancel needs.
    void AcquireAccess(const httplib::Request& req, httplib::Response& res)
    {
        const std::string caseNo = req.get_param_value("caseNo");
        if (caseNo.empty()) {
            Json("/cbct/acquireAccess", res, Reply("null", 400, "缺少病例"));
            return;
        }
        std::lock_guard lock(mutex);
        // Keeps the target as it was sent, query included. Requests without a case number were
        // turned away above and are not listed.
        acquireTargets.push_back(req.target);
        if (req.has_param("fileName")) {
            const std::string path = "cbct/" + caseNo + "/" + req.get_param_value("fileName");
            // A later upload of the same case takes the place of the earlier one, so a cancel then
            // aims at the later. Case 7005 with the file scan.zip gives "cbct/7005/scan.zip".
            lastPath[caseNo] = path;
            // Encoded as one parameter, so an "&" in a file name does not split the query when the
            // client calls the address.
            const std::string q = "?path=" + httplib::detail::encode_query_param(path);
            Json("/cbct/acquireAccess", res,
                 Reply("{\"completeMultipartUploadUrl\":" + Quote(Domain() + "/cbct/merge" + q) +
                       ",\"getMultipartUploadUrl\":" + Quote(Domain() + "/cbct/partUrl" + q) +
                       ",\"initUploadIdUrl\":" + Quote(Domain() + "/cbct/initUploadId" + q) +
                       ",\"path\":" + Quote(path) + "}"));
            return;
        }
        // A cancel: signed DELETEs of the case's latest upload, its counter and its error object.
        const auto it = lastPath.find(caseNo);
        // A case without an upload still gets a reply of the usual shape; deleting the object
        // named there finds nothing and is answered 204.
        const std::string path = it != lastPath.end() ? it->second : "cbct/" + caseNo + "/none";
        // One set of headers serves all three: they are signed by the upload's path.
        const std::string signature = Sign("DELETE", path);
        const auto url = [&](const std::string& p) { return Quote(ObjectUrl(p, "signature=" + signature)); };
        Json("/cbct/acquireAccess", res,
             Reply("{\"deleteMap\":" + SignedHeaders(signature) + ",\"signedUrlDelete\":" + url(path) +
                   ",\"signedUrlDeleteCounter\":" + url(path + ".counter") +
                   ",\"signedUrlDeleteError\":" + url(path + ".error") + "}"));
    }

    // Ties a new id to the path. PartUrl, Put and Merge accept the id only together with that same
    // path.
    void InitUploadId(const httplib::Request& req, httplib::Response& res)
    {
        const std::string path = req.get_param_value("path");
        std::string id;
        {
            std::lock_guard lock(mutex);
            id = "upload-" + std::to_string(nextUploadId++);
            uploads[id].path = path;
        }
        Json("/cbct/initUploadId", res, path.empty() ? Reply("null", 400, "缺少路径") : Reply(Quote(id)));
    }

    // With a partNumber it signs the PUT of that part; without one it signs the DELETE of the
    // upload's counter.
    void PartUrl(const httplib::Request& req, httplib::Response& res)
    {
        const std::string path = req.get_param_value("path");
        if (!req.has_param("partNumber")) {
            const std::string counter = path + ".counter";
            // Signed by the counter's own path, unlike the counter address of a cancel, which is
            // signed by the upload's path. Delete accepts either.
            const std::string signature = Sign("DELETE", counter);
            Json("/cbct/partUrl", res,
                 Reply("{\"deleteMap\":" + SignedHeaders(signature) + ",\"signedUrlDelete\":" +
                       Quote(ObjectUrl(counter, "signature=" + signature)) + "}"));
            return;
        }
        const std::string part = req.get_param_value("partNumber");
        const std::string id = req.get_param_value("uploadId");
        // The answer is taken out as a bool, because the iterator must not be used once the lock
        // is gone: a merge may erase the upload.
        bool known;
        {
            std::lock_guard lock(mutex);
            const auto it = uploads.find(id);
            known = it != uploads.end() && it->second.path == path;
        }
        // An unknown id, an id of another path and a part that is not all digits ("2a") get the
        // same answer.
        if (!known || part.empty() || part.find_first_not_of("0123456789") != std::string::npos) {
            Json("/cbct/partUrl", res, Reply("null", 404, "没有这个上传"));
            return;
        }
        // Binds the address to one part of one upload: the signature for
        // "cbct/7005/scan.zip#2#upload-1" does not serve part 3.
        const std::string signature = Sign("PUT", path + "#" + part + "#" + id);
        Json("/cbct/partUrl", res,
             Reply("{\"signedUrlUpload\":" +
                   Quote(ObjectUrl(path, "partNumber=" + part + "&uploadId=" +
                                             httplib::detail::encode_query_param(id) + "&signature=" + signature)) +
                   ",\"uploadMap\":" + SignedHeaders(signature) + "}"));
    }

    // Stores a part when the signature, the part number, the "path" header and the upload all fit;
    // otherwise it answers 403 and keeps nothing.
    void Put(const httplib::Request& req, httplib::Response& res, const std::string& path)
    {
        const std::string part = req.get_param_value("partNumber");
        const std::string id = req.get_param_value("uploadId");
        // atoi gives 0 for an empty or non-numeric text, which the test for a positive number
        // below turns away.
        const int number = std::atoi(part.c_str());
        // Held on arrival: the part's body has come whole, and the store has not taken it yet.
        Fault arrival;
        (void)hooks.takeFault("/oss/put/" + part + "/arrival", &arrival);
        const bool signedOk = SignatureValid(req, "PUT", path + "#" + part + "#" + id);
        // The quotes belong to the etag: it is stored with them, and the merge compares it with
        // them. It is taken from the body received, even when the bytes are then discarded.
        const std::string etag = "\"" + Hex64(Fnv(req.body)) + "\"";
        bool stored = false;
        if (signedOk && number > 0 && req.get_header_value("path") == path) {
            std::lock_guard lock(mutex);
            // Looked up after the wait above, so a part whose upload was reset or merged in the
            // meantime is refused.
            const auto it = uploads.find(id);
            if (it != uploads.end() && it->second.path == path) {
                // A part sent again replaces the earlier one, so a retry does no harm.
                it->second.parts[number] = discardParts ? std::string() : req.body;
                it->second.etags[number] = etag;
                // Counts distinct parts, not requests: after parts 1, 2 and 2 again the counter
                // reads "2".
                objects[path + ".counter"] = std::to_string(it->second.parts.size());
                stored = true;
            }
        }
        // Copied under the lock, as a test may switch the flag from another thread while parts
        // arrive.
        bool omit;
        {
            std::lock_guard lock(mutex);
            omit = omitEtag;
        }
        // Set before Answer, so the header is on the reply even when a fault changes its status or
        // cuts its body.
        if (stored && !omit)
            res.set_header("Etag", etag);
        // The part is already stored here, so a fault on this path spoils only the reply; the
        // client sees a failure for a part the store has.
        Answer("/oss/put/" + part, res, stored ? 200 : 403, stored ? "" : "<Error>AccessDenied</Error>",
               "application/xml");
    }

    // Removes one object if the request carries a valid signature. An object that is not there is
    // answered 204 as well.
    void Delete(const httplib::Request& req, httplib::Response& res, const std::string& path)
    {
        // The counter is signed on its own; the cancel signs its three objects by the upload's path.
        std::string base = path;
        // Finds the upload's path behind its side objects: "cbct/7005/scan.zip.counter" gives
        // "cbct/7005/scan.zip", while a path without such an ending stays as it is.
        for (const char* suffix : {".counter", ".error"})
            if (base.size() > std::strlen(suffix) && base.compare(base.size() - std::strlen(suffix),
                                                                  std::string::npos, suffix) == 0)
                base.resize(base.size() - std::strlen(suffix));
        const std::string signature = req.get_param_value("signature");
        // The signature may be for the object itself or for its upload, but the header has to
        // carry the same one as the query.
        const bool allowed = (signature == Sign("DELETE", path) || signature == Sign("DELETE", base)) &&
                             req.get_header_value("Authorization") == Authorization(signature);
        if (allowed) {
            std::lock_guard lock(mutex);
            objects.erase(path);
        }
        // The fault path names the whole object, so each of a cancel's three deletes can be made
        // to fail on its own.
        Answer("/oss/delete/" + path, res, allowed ? 204 : 403, "", "application/xml");
    }

    // The multi-object delete of a bucket: its keys are the objects "BUCKET/KEY". A key
    // that is not there counts as deleted; a quiet reply lists only what failed.
    void DeleteMultiple(const httplib::Request& req, httplib::Response& res, const std::string& bucket)
    {
        const std::string faultPath = "/oss/deletemulti/" + bucket;
        // Only the header is signed here, over the bucket and not over the keys;
        // MultiDeleteAuthorization gives the matching value.
        if (req.get_header_value("Authorization") != Authorization(Sign("POST", bucket + "?delete"))) {
            Answer(faultPath, res, 403, "<Error><Code>AccessDenied</Code></Error>", "application/xml");
            return;
        }
        // The whole body has to match: an optional XML declaration, then Quiet, then at least one
        // object, with no white space between the elements. Group 2 is the quiet flag and group 3
        // the run of objects.
        static const std::regex root(R"(^(<\?xml[^>]*\?>)?<Delete><Quiet>(true|false)</Quiet>((<Object><Key>[^<]*</Key></Object>)+)</Delete>$)");
        static const std::regex key(R"(<Key>([^<]*)</Key>)");
        std::smatch m;
        // An MD5 is 16 bytes, which base64 writes as 24 characters; that length is what is
        // checked.
        if (req.get_header_value("Content-MD5").size() != 24 || !std::regex_match(req.body, m, root)) {
            Answer(faultPath, res, 400, "<Error><Code>MalformedXML</Code></Error>", "application/xml");
            return;
        }
        const bool quiet = m[2] == "true";
        // A copy with a name, because the iterator over the keys below points into it.
        const std::string list = m[3];
        std::string record = bucket + (quiet ? " quiet" : " verbose");
        std::string deleted;
        {
            std::lock_guard lock(mutex);
            for (auto it = std::sregex_iterator(list.begin(), list.end(), key); it != std::sregex_iterator(); ++it) {
                // The store's key is the unescaped name, while the reply repeats the escaped text,
                // so a name with "&" stays valid XML.
                const std::string name = Unescaped((*it)[1]);
                objects.erase(bucket + "/" + name);
                record += " " + name;
                deleted += "<Deleted><Key>" + std::string((*it)[1]) + "</Key></Deleted>";
            }
            // Reached only by requests that passed the checks above; refused ones leave no record.
            multiDeletes.push_back(record);
        }
        Answer(faultPath, res, 200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DeleteResult>" + (quiet ? std::string() : deleted) + "</DeleteResult>",
               "application/xml");
    }

    // Checks the list against the stored parts and joins them under a single lock, so no part can
    // change in between. A refused merge leaves the upload as it was and can be tried again.
    void Merge(const httplib::Request& req, httplib::Response& res, const std::string& id,
               const std::string& etagJson)
    {
        const std::string path = req.get_param_value("path");
        std::vector<EtagEntry> entries;
        std::string problem;
        {
            std::lock_guard lock(mutex);
            const auto it = uploads.find(id);
            if (it == uploads.end() || it->second.path != path)
                problem = "没有这个上传";
            else if (!ParseEtagJson(etagJson, &entries))
                problem = "etagJson 无效";
            else if (entries.size() != it->second.parts.size())
                problem = "分片数不符";
            // Entry i has to be part i + 1, so the list must run from 1 without gaps. With parts 1
            // and 3 stored, two entries pass the count but the second fails: as "3" it is out of
            // place, as "2" it was never stored.
            for (size_t i = 0; problem.empty() && i < entries.size(); ++i) {
                const int number = static_cast<int>(i + 1);
                // count comes before etags[number], which would otherwise insert an empty etag for
                // a part that is not there. An entry without an etag is accepted on its number
                // alone.
                if (entries[i].partNumber != std::to_string(number) || !it->second.parts.count(number) ||
                    (entries[i].hasEtag && entries[i].etag != it->second.etags[number]))
                    problem = "分片 " + std::to_string(number) + " 不符";
            }
            if (problem.empty()) {
                std::string joined;
                for (const auto& [number, bytes] : it->second.parts)
                    joined += bytes;
                objects[path] = std::move(joined);
                // The id is used up: a second merge with it is told that there is no such upload.
                // The counter object stays until it is deleted.
                uploads.erase(it);
            }
        }
        // Sent after the lock is released, so a delayed merge reply does not hold up other
        // requests.
        Json("/cbct/merge", res, problem.empty() ? Reply("true") : Reply("null", 400, problem));
    }
};

CbctService::CbctService(Hooks hooks, std::vector<std::string> prefixes) : m_impl(std::make_unique<Impl>())
{
    m_impl->hooks = std::move(hooks);
    m_impl->prefixes = std::move(prefixes);
}

CbctService::~CbctService() = default;

// The handlers keep the bare pointer d, so the service has to outlive the serving of http.
void CbctService::Routes(httplib::Server& http)
{
    using httplib::Request;
    using httplib::Response;
    Impl* d = m_impl.get();
    const auto get = [&](const std::string& path, void (Impl::*handler)(const Request&, Response&)) {
        for (const std::string& prefix : d->prefixes)
            http.Get(prefix + path, [d, handler, path](const Request& req, Response& res) {
                // Logged before the wait, so a held request already shows in the log.
                d->hooks.record(req);
                // A held arrival: the request waits before the service has looked at it.
                Fault arrival;
                (void)d->hooks.takeFault(path + "/arrival", &arrival);
                (d->*handler)(req, res);
            });
    };
    get("/cbct/acquireAccess", &Impl::AcquireAccess);
    get("/cbct/initUploadId", &Impl::InitUploadId);
    get("/cbct/partUrl", &Impl::PartUrl);
    // Reads the body through the content reader and collects the form's parts by name. A body that
    // is not multipart leaves fields empty, and Merge then finds no upload.
    const httplib::Server::HandlerWithContentReader merge = [d](const Request& req, Response& res,
                                                                const httplib::ContentReader& reader) {
        d->hooks.record(req);
        std::map<std::string, std::string> fields;
        std::string current;
        if (req.is_multipart_form_data())
            reader(
                [&](const httplib::MultipartFormData& part) {
                    current = part.name;
                    // A part name that comes again starts over, so the last one counts.
                    fields[current].clear();
                    return true;
                },
                [&](const char* data, size_t n) {
                    // A part's data may come in several pieces, hence the append.
                    fields[current].append(data, n);
                    return true;
                });
        // A merge held on arrival waits before the service has looked at it; one that
        // answers there (a status, a body, a cut reply) merges nothing.
        Fault arrival;
        if (d->hooks.takeFault("/cbct/merge/arrival", &arrival) &&
            (arrival.status > 0 || arrival.replaceBody || arrival.cut)) {
            // The envelope reports 500, but the HTTP status stays 200 unless the fault sets one; a
            // body of the fault's own replaces the envelope.
            Impl::Apply(arrival, res, 200, Reply("null", 500, "merge failed"), "application/json;charset=UTF-8");
            return;
        }
        // The brackets give an empty text for a missing field, which Merge refuses like a wrong
        // one.
        d->Merge(req, res, fields["uploadId"], fields["etagJson"]);
    };
    for (const std::string& prefix : d->prefixes)
        http.Post(prefix + "/cbct/merge", merge);
    http.Put(R"(/oss/(.+))", [d](const Request& req, Response& res) {
        d->hooks.record(req);
        // The false leaves a "+" in the object's name alone; it stands for a space only in a
        // query.
        d->Put(req, res, httplib::detail::decode_url(req.matches[1], false));
    });
    // Takes a bucket without a slash, so a POST to an object's path does not come here.
    http.Post(R"(/oss/([^/]+))", [d](const Request& req, Response& res) {
        d->hooks.record(req);
        // The "delete" parameter is what makes the POST a multi-object delete; without it the
        // reply is a bare 405 that no fault changes.
        if (!req.has_param("delete")) {
            res.status = 405;
            return;
        }
        d->DeleteMultiple(req, res, httplib::detail::decode_url(req.matches[1], false));
    });
    http.Delete(R"(/oss/(.+))", [d](const Request& req, Response& res) {
        d->hooks.record(req);
        d->Delete(req, res, httplib::detail::decode_url(req.matches[1], false));
    });
}

// nextUploadId is left counting, so an id issued before the reset never matches an upload begun
// after it.
void CbctService::Reset()
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->objects.clear();
    m_impl->uploads.clear();
    m_impl->lastPath.clear();
    m_impl->acquireTargets.clear();
    m_impl->multiDeletes.clear();
    m_impl->omitEtag = false;
    m_impl->discardParts = false;
}

// Carries no fileName: called as it is, the address asks for a cancel, and with a fileName added
// it opens an upload.
std::string CbctService::AcquireAccessUrl(const std::string& caseNo) const
{
    return m_impl->Domain() + "/cbct/acquireAccess?caseNo=" + httplib::detail::encode_query_param(caseNo);
}

// Returns a copy. No value means there is no such object, which differs from one that is empty.
std::optional<std::string> CbctService::Object(const std::string& path) const
{
    std::lock_guard lock(m_impl->mutex);
    const auto it = m_impl->objects.find(path);
    if (it == m_impl->objects.end())
        return std::nullopt;
    return it->second;
}

// Puts an object in place without an upload or a signature. For a multi-object delete to find it,
// path has to be "BUCKET/KEY".
void CbctService::PutObject(const std::string& path, std::string data)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->objects[path] = std::move(data);
}

// Applies to parts that are answered from now on; etags already stored stay.
void CbctService::SetOmitEtag(bool omit)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->omitEtag = omit;
}

// Applies to parts stored from now on; those already kept hold their bytes.
void CbctService::SetDiscardParts(bool discard)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->discardParts = discard;
}

// Depends on the bucket alone, so one value serves any list of keys.
std::string CbctService::MultiDeleteAuthorization(const std::string& bucket)
{
    return Authorization(Sign("POST", bucket + "?delete"));
}

std::vector<std::string> CbctService::MultiDeletes() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->multiDeletes;
}

// Uploads and cancels stand in one list, in the order they took the lock; a fileName in the target
// tells them apart.
std::vector<std::string> CbctService::AcquireTargets() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->acquireTargets;
}

} // namespace standin
