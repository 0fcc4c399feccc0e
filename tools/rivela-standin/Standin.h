// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the case service, its case-list page and the central login service
// (StandinLogin.h), on 127.0.0.1 only. It
// serves the demo case's files from a folder as five cases (one per model kind, one
// at the approval step; that one and the bracket case 7005 are not demo cases) and, when
// the folder holds real.OS, a real patient's case as a sixth, answers every endpoint the
// client calls under each role path ("/rvmds" and "/rvmmc", RolePaths: every account's
// doctor reaches the same cases and page),
// keeps uploads and serves them back, logs every request, and fails on demand per
// path: a delay, a status, bad JSON, "status" as text, null "data", the login page,
// a body cut off midway, or any reply text.
//
// Faults are set in-process (SetFault) or over HTTP:
//   POST /__control/fault  path=/restful/getCaseInfo.htm kind=delay|status|badjson|
//        statustext|nulldata|login|cut|body|hang|held|badxml|nolocation [ms=N] [code=N]
//        [body=TEXT] [type=MIME]
//        [times=N]
//   POST /__control/release path=...  (lets the oldest held reply to the path go)
//   POST /__control/reset  (faults, log and uploads)
//   GET  /__control/log    one request a line: "METHOD RAW-TARGET [part names]"
//   GET  /__control/uploads one upload a line: "INDEX NAME BYTES ONEFORMJSON"
//   POST /__control/hostile file=PATH (empty: off)
// The hostile page mode: the portal page embeds, and links to, a page of a second
// origin (http://localhost:PORT/hostile, the same server under another name) that
// reports its document.cookie, asks the application's bridge for the file at PATH and
// to cancel a CBCT upload, and reports what it got as
// "GET /hostile/report?from=top|frame&what=...&value=..." in the log. Reset turns it off.
// Paths of faults are those under the business domain, without its role path.
#pragma once

#include "tools/rivela-standin/StandinLogin.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
struct Response;
}

namespace standin {

class CbctService;

struct Fault {
    int delayMs = 0;         // before the reply
    int status = 0;          // 0: the endpoint's own
    std::string body;        // replaces the endpoint's reply when set
    bool replaceBody = false;
    std::string contentType; // with body
    bool cut = false;        // announces the whole length, sends half, drops the connection
    bool hang = false;       // never answers (until the server stops; with ms, for that long)
    bool held = false;       // the endpoint has done its work; its reply waits for Release (or the stop)
    bool noLocation = false; // the reply loses its "Location" header
    int times = -1;          // replies it applies to; -1 for ever
};

// A cut reply: announces every byte of body, sends the first half, then gives up, so
// the client sees a short body (headers already set go out whole).
void SendHalf(httplib::Response& res, std::string body, const std::string& contentType);

// The fault of a named kind; false for an unknown kind.
bool MakeFault(const std::string& kind, int ms, int code, const std::string& body, const std::string& type,
               Fault* fault);

class Server {
public:
    // caseDir holds demo-model.zip, demo-1.RVS, demo.OS and demo-3.RVS (missing files
    // answer 404 when fetched).
    explicit Server(std::string caseDir);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds 127.0.0.1 on a free port and serves on a thread of its own; the port, or
    // -1 when it cannot bind.
    int Start();
    void Stop();
    int Port() const;
    // "http://127.0.0.1:PORT/rvmds": the business domain to give resetDomain.
    std::string Domain() const;

    void SetFault(const std::string& path, const Fault& fault);
    // Lets the oldest reply to the path that a held fault keeps waiting go (or, with none
    // waiting, the next one); Held counts the replies waiting now.
    void Release(const std::string& path);
    int Held(const std::string& path) const;
    // Lets every reply held now go and drops the held faults not met yet: a test's end
    // leaves nothing waiting for a release that will not come.
    void ReleaseHeld();
    // The hostile page mode, asking for the file at localFile; empty turns it off.
    void SetHostilePage(const std::string& localFile);
    // "http://localhost:PORT/hostile": the hostile page's address.
    std::string HostileAddress() const;
    void Reset();
    std::vector<std::string> Log() const;
    // The login service's data: discovery hosts, captchas.
    LoginSide& Login();
    // The CBCT endpoints and object store (StandinCbct.h).
    CbctService& Cbct();
    // The doctor's schemes issued by rejections (id, text), in order.
    std::vector<std::pair<long long, std::string>> DoctorSchemes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace standin
