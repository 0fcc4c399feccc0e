// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/rivela-standin/Standin.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Sends the request's bytes as they stand (the way curl -X POST sends one: no body, no
// length) and answers the reply's status line, empty when none came within 10 s.
std::string RawStatusLine(int port, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The limit holds for each recv call, not for the whole reply.
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string reply;
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it SIGPIPE
    // could end the test program. A send that takes only part of the bytes counts as a failure and
    // leaves the reply empty.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[512];
        // TCP may deliver the status line in pieces, so reading goes on until the first line end
        // has arrived.
        while (reply.find("\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero means the peer closed the connection, a negative value an error or the timeout;
            // what has come so far is kept.
            if (n <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    // Without a line end find gives npos, and substr then returns the whole text received, which
    // may be empty.
    return reply.substr(0, reply.find("\r\n"));
}

// Gives each test a folder of its own with four small files, a server running on that folder and a
// client for it. GoogleTest makes a new fixture object for each test, so logs, faults and uploads
// do not carry over from one test to the next.
class StandinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the path, so different tests running side by side do not
        // share a folder.
        dir = std::filesystem::temp_directory_path() /
              ("standin-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        // The content is derived from the name, so a test can tell from a reply's body which file
        // was served.
        for (const char* name : {"demo-model.zip", "demo-1.RVS", "demo.OS", "demo-3.RVS"})
            std::ofstream(dir / name, std::ios::binary) << "content of " << name;
        server = std::make_unique<standin::Server>(dir.string());
        // A fatal failure here skips the test body, but TearDown still runs; its resets accept
        // pointers that are still null.
        ASSERT_GT(server->Start(), 0);
        client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
    }
    void TearDown() override
    {
        // The client goes first, then the server, and the folder last, so that no server is left
        // running on a folder that is being removed.
        client.reset();
        server.reset();
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir;
    std::unique_ptr<standin::Server> server;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(StandinTest, DomainIsLoopbackWithTheBusinessPath)
{
    // The expected text is built from the port the server reports, since the test sets no port
    // itself. The domain has no slash at its end; paths are appended to it directly.
    EXPECT_EQ(server->Domain(), "http://127.0.0.1:" + std::to_string(server->Port()) + "/rvmds");
}

// Runs a table of addresses against one server, looking for a telling piece of each body instead
// of comparing whole replies, then checks one form post together with its log line.
TEST_F(StandinTest, EndpointsAnswerTheEnvelope)
{
    struct Row {
        const char* target;
        const char* expected;
    };
    // Case 1 is unknown and still gets a 200, only with null data, so a client has to look at the
    // data and not just at the status. Cases 7001 and 7003 ask the same address for both of its
    // answers, false and true.
    const Row rows[] = {
        {"/rvmds/restful/getCaseInfo.htm?caseId=7002", "\"patientName\":\"李静\""},
        {"/rvmds/restful/getCaseInfo.htm?caseNo=RV2024-0005", "\"caseId\":7005"},
        {"/rvmds/restful/getCaseInfo.htm?caseId=1", "\"data\":null"},
        {"/rvmds/restful/getAllPlan.htm?caseId=7002&schemeType=1", "\"planId\":120,"},
        {"/rvmds/restful/queryCaseFiles.htm?caseId=7003&bizTypes=1041", "/files/demo-model.zip\""},
        {"/rvmds/restful/getBracketCode.htm?caseId=7005", "\"bracketCode\":\"DEMO\""},
        {"/rvmds/restful/getRivelaToBelvistaByCaseId.htm?caseId=7001", "\"data\":false"},
        {"/rvmds/restful/getNeedScheme.htm?caseId=7001", "\"status\":200"},
        {"/rvmds/restful/getIsSuspend.htm?caseId=7001", "\"data\":false"},
        {"/rvmds/restful/getAuditStepResult.htm?taskId=501", "\"WAIT\""},
        {"/rvmds/restful/getRivelaToBelvistaByCaseId.htm?caseId=7003", "\"data\":true"},
        {"/rvmds/restful/active?username=u&terminal=3", "\"status\":200"},
        {"/rvmds/recvAndDataReview/getSyncFileByMedicalCaseId.htm?medicalCaseId=RV2024-0002", "\"medicalCaseNo\":\"RV2024-0002\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        auto res = client->Get(row.target);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_NE(res->body.find(row.expected), std::string::npos) << res->body;
        // rfind with position 0 is a prefix test, so a charset after the media type does not
        // matter.
        EXPECT_EQ(res->get_header_value("Content-Type").rfind("application/json", 0), 0u);
    }
    // Plan 120 is listed twice.
    auto plans = client->Get("/rvmds/restful/getAllPlan.htm?caseId=7002&schemeType=1");
    ASSERT_TRUE(plans);
    // The table above found the id as a number followed by a comma; this finds it as a quoted
    // string. A client has to cope with both forms in one list.
    EXPECT_NE(plans->body.find("\"planId\":\"120\""), std::string::npos);

    auto scheme = client->Post("/rvmds/restful/addSchemeWithoutContext.htm", "caseId=7003&fileType=1048",
                               "application/x-www-form-urlencoded");
    ASSERT_TRUE(scheme);
    EXPECT_NE(scheme->body.find("\"schemeId\":\"9001\""), std::string::npos);
    // The test sends one request at a time, so the last log entry belongs to the post just
    // answered.
    const auto log = server->Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "POST /rvmds/restful/addSchemeWithoutContext.htm form=caseId=7003&fileType=1048");
}

// Follows two tasks through the audit: 501 is approved, 502 rejected, and a reset takes the
// approval back. Asking for both tasks in between shows that the state is kept for each task by
// itself.
TEST_F(StandinTest, AuditStatusFollowsApprovalAndRejection)
{
    // A failed request gives an empty text, so the expectation fails in the ordinary way instead
    // of a null result being dereferenced.
    const auto status = [&](const char* task) {
        auto res = client->Get(std::string("/rvmds/restful/getAuditStepResult.htm?taskId=") + task);
        return res ? res->body : std::string();
    };
    EXPECT_NE(status("501").find("\"WAIT\""), std::string::npos);
    auto page = client->Get("/rvmds/mycase/caseInfo/partner/toAuditStepPass.htm?taskId=501",
                            {{"Cookie", "hid=h1_o2; lang=zh_CN"}});
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<td id=\"task\">501</td>"), std::string::npos);
    // The page repeats the cookies it received, which lets a test of a web view see whether its
    // cookies were sent along.
    EXPECT_NE(page->body.find("hid=h1_o2; lang=zh_CN"), std::string::npos);
    EXPECT_NE(page->body.find("CloseForm"), std::string::npos);
    const std::string form = "application/x-www-form-urlencoded";
    EXPECT_EQ(client->Post("/rvmds/mycase/caseInfo/partner/auditStepPass.htm", "taskId=501", form)->status, 200);
    EXPECT_NE(status("501").find("\"PASS\""), std::string::npos);
    // Approving 501 must leave 502 waiting.
    EXPECT_NE(status("502").find("\"WAIT\""), std::string::npos);
    client->Post("/rvmds/mycase/caseInfo/partner/auditStepUnPass.htm", "taskId=502&schemeContext=c&message=m", form);
    EXPECT_NE(status("502").find("\"NOPASS\""), std::string::npos);
    const auto log = server->Log();
    // Opening the page leaves a log line of its own with the task and the cookies. It is searched
    // for in the whole log because the later requests were logged after it.
    EXPECT_NE(std::find(log.begin(), log.end(), "PAGE taskId=501 cookies=hid=h1_o2; lang=zh_CN"), log.end());
    // Only the start of the line and the task are compared, so further text in the log line does
    // not break the check.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("POST /rvmds/mycase/caseInfo/partner/auditStepPass.htm", 0) == 0 &&
               line.find("taskId=501") != std::string::npos;
    }));
    server->Reset();
    EXPECT_NE(status("501").find("\"WAIT\""), std::string::npos);
}

TEST_F(StandinTest, FilesCarryTheirSuggestedName)
{
    auto res = client->Get("/rvmds/files/demo-1.RVS");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "content of demo-1.RVS");
    EXPECT_EQ(res->get_header_value("Content-Disposition"), "attachment; filename=\"demo-1.RVS\"");
    // The name parameter replaces the suggested name and goes into the header unchanged, path
    // parts included; the file served is still the one named in the address.
    auto hostile = client->Get("/rvmds/files/demo.OS?name=../../x");
    ASSERT_TRUE(hostile);
    EXPECT_EQ(hostile->get_header_value("Content-Disposition"), "attachment; filename=\"../../x\"");
    // With %2F decoded the name reads ../etc, which is no file of the folder and is answered with
    // 404.
    auto missing = client->Get("/rvmds/files/..%2Fetc");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

TEST_F(StandinTest, UploadsAreServedBackAndLoggedInPartOrder)
{
    // The form part has neither a file name nor a content type, as a plain field of a multipart
    // form.
    httplib::MultipartFormDataItems items = {
        {"oneFile", "picture bytes", "front.jpg", "application/octet-stream"},
        {"oneFormJson", "{\"bizId\":12}", "", ""},
    };
    auto res = client->Post("/rvmds/resourceFile/uploadFile.htm", items);
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("\"fileName\":\"front.jpg\""), std::string::npos) << res->body;
    // The log names the parts but leaves out their contents; the control list below is where the
    // form's text can be read.
    EXPECT_EQ(server->Log().back(), "POST /rvmds/resourceFile/uploadFile.htm parts=oneFile,oneFormJson");
    // Uploads are numbered from 1, and the number is the last part of the address.
    auto back = client->Get("/rvmds/uploads/1");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->body, "picture bytes");
    EXPECT_EQ(back->get_header_value("Content-Disposition"), "attachment; filename=\"front.jpg\"");
    // The list keeps what came with the file.
    auto list = client->Get("/__control/uploads");
    ASSERT_TRUE(list);
    // A line holds the upload's number, file name, size in bytes and form text. "picture bytes" is
    // 7 + 1 + 5 = 13 bytes long.
    EXPECT_EQ(list->body, "1 front.jpg 13 {\"bizId\":12}\n");
}

// A rejection that carries a scheme text creates a plan, and the number it returns is what an
// upload of the scheme's file must name. The steps build on each other: without the second
// rejection the first upload would be refused as well.
TEST_F(StandinTest, ARejectionIssuesTheDoctorsSchemeWhoseFileOnlyItMayCarry)
{
    const std::string form = "application/x-www-form-urlencoded";
    const std::string reject = "/rvmds/mycase/caseInfo/partner/auditStepUnPass.htm";
    // Without schemeContext the rejection is answered but no scheme is created. The next one
    // therefore gets 9001, the first number.
    auto none = client->Post(reject, "taskId=501&message=m", form);
    ASSERT_TRUE(none);
    EXPECT_NE(none->body.find("\"data\":null"), std::string::npos) << "no scheme text: " << none->body;
    // The escapes are the UTF-8 bytes of the two characters that the plan list is searched for
    // below; finding them shows that the text was decoded and stored. The empty message does not
    // prevent the scheme.
    auto first = client->Post(reject, "taskId=501&schemeContext=%E5%86%85%E6%94%B6&message=", form);
    ASSERT_TRUE(first);
    EXPECT_NE(first->body.find("\"data\":9001"), std::string::npos) << first->body;
    auto plans = client->Get("/rvmds/restful/getAllPlan.htm?caseId=7002&schemeType=1");
    ASSERT_TRUE(plans);
    // Named by its number as the service names plans (the card puts "医生方案" before it).
    EXPECT_NE(plans->body.find("\"planId\":\"9001\",\"planName\":\"2\""), std::string::npos) << plans->body;
    EXPECT_NE(plans->body.find("内收"), std::string::npos);

    // The file part is the same in each call, so acceptance depends on the form text alone.
    auto upload = [this](const std::string& json) {
        httplib::MultipartFormDataItems items = {{"oneFile", "scheme bytes", "RV2024-0002.RVS", "application/octet-stream"},
                                                 {"oneFormJson", json, "", ""}};
        auto res = client->Post("/rvmds/resourceFile/uploadFile.htm", items);
        return res ? res->body : std::string();
    };
    // Looks at the status inside the body; the HTTP status is not examined here.
    const auto ok = [](const std::string& body) { return body.find("\"status\":200") != std::string::npos; };
    // The first form has the issued number and the right kind. Each of the next two changes one
    // value, 9002 for the number or 1047 for the kind, so a refusal points to that value.
    EXPECT_TRUE(ok(upload(R"({"bizId":9001,"bizType":1048,"busiKey":"AUDIT_3D_DOCTOR_FILE"})")));
    EXPECT_FALSE(ok(upload(R"({"bizId":9002,"bizType":1048,"busiKey":"AUDIT_3D_DOCTOR_FILE"})"))) << "not issued";
    EXPECT_FALSE(ok(upload(R"({"bizId":9001,"bizType":1047,"busiKey":"AUDIT_3D_DOCTOR_FILE"})"))) << "wrong kind";
    // The accepted upload was the first one sent, so it has number 1.
    auto kept = client->Get("/rvmds/uploads/1");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->body, "scheme bytes");
}

// Asks the three questions that come before a target submission for four cases, looks the case up
// in the page, and then uploads a file whose form must be kept word for word.
TEST_F(StandinTest, TargetSubmissionAnswersByCaseAndUploadsKeepTheirForm)
{
    struct Row {
        const char* caseId;
        const char* need;
        const char* suspended;
        std::size_t plans; // occurrences of "planId"
    };
    // 7004 is the plain case with four plans; the others differ from it in one answer each: 7003
    // needs a scheme, 7001 has no plans, and 7005 is suspended and has one plan.
    for (const Row& row : {Row{"7004", "false", "false", 4}, Row{"7003", "true", "false", 4},
                           Row{"7005", "false", "true", 1}, Row{"7001", "false", "false", 0}}) {
        auto need = client->Get(std::string("/rvmds/restful/getNeedScheme.htm?caseId=") + row.caseId);
        auto suspended = client->Get(std::string("/rvmds/restful/getIsSuspend.htm?caseId=") + row.caseId);
        auto plans = client->Get(std::string("/rvmds/restful/getAllPlan.htm?caseId=") + row.caseId);
        // All three results are checked before the first is used, as a failed request leaves
        // nothing to dereference.
        ASSERT_TRUE(need && suspended && plans);
        EXPECT_NE(need->body.find(std::string("\"data\":") + row.need), std::string::npos) << row.caseId;
        EXPECT_NE(suspended->body.find(std::string("\"data\":") + row.suspended), std::string::npos) << row.caseId;
        std::size_t count = 0;
        // Moving on by one character from each match finds every occurrence. A plan that is listed
        // twice counts twice.
        for (std::size_t at = plans->body.find("planId"); at != std::string::npos; at = plans->body.find("planId", at + 1))
            ++count;
        EXPECT_EQ(count, row.plans) << row.caseId;
    }
    auto page = client->Get("/rvmds/");
    ASSERT_TRUE(page);
    // Case 7004 is a real case: a target design may be submitted for it.
    const std::size_t at = page->body.find("RV2024-0004");
    ASSERT_NE(at, std::string::npos);
    // Searching from the case number onwards skips the flags of the rows before it.
    const std::size_t flag = page->body.find("isDemoCase", at);
    ASSERT_NE(flag, std::string::npos);
    // The name isDemoCase has 10 characters and is followed by a quote and a colon, so the value
    // starts 12 after the match.
    EXPECT_EQ(page->body.substr(flag + 12, 5), "false") << page->body.substr(flag, 20);

    // Here bizId is a string, not a number as in the rejection test, and names plan 120, which is
    // no scheme issued by a rejection. The upload must still be accepted.
    httplib::MultipartFormDataItems items = {
        {"oneFile", "scheme bytes", "RV2024-0004.RVS", "application/octet-stream"},
        {"oneFormJson", R"({"bizId":"120","bizType":1048,"busiKey":"AUDIT_3D_DOCTOR_FILE"})", "", ""},
    };
    ASSERT_TRUE(client->Post("/rvmds/resourceFile/uploadFile.htm", items));
    auto listed = client->Get("/__control/uploads");
    ASSERT_TRUE(listed);
    // The upload's number is left out of the search. 12 is the length of "scheme bytes", 6 + 1 +
    // 5.
    EXPECT_NE(listed->body.find(R"(RV2024-0004.RVS 12 {"bizId":"120","bizType":1048,"busiKey":"AUDIT_3D_DOCTOR_FILE"})"),
              std::string::npos)
        << listed->body;
}

TEST_F(StandinTest, FaultsReplaceTheReply)
{
    // One fault: its kind, then the HTTP status, a piece of the body and the media type that the
    // spoilt reply must have.
    struct Row {
        const char* kind;
        int status;
        const char* body;
        const char* type;
    };
    // The same code, 503, is sent with every kind, but only "status" uses it; the others are
    // spoilt in their body or type and still answer 200. "login" stands for a page of HTML where
    // JSON was expected.
    const Row rows[] = {
        {"status", 503, "\"status\":503", "application/json"},
        {"badjson", 200, "\"data\":[1,2", "application/json"},
        {"statustext", 200, "\"status\":\"200\"", "application/json"},
        {"nulldata", 200, "\"data\":null", "application/json"},
        {"login", 200, "<form", "text/html"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        // The fault's path leaves out the role path /rvmds, although the request it applies to has
        // it.
        auto set = client->Post(std::string("/__control/fault?path=/restful/getNeedScheme.htm&kind=") + row.kind +
                                    "&code=503&times=1",
                                "", "text/plain");
        ASSERT_TRUE(set);
        ASSERT_EQ(set->status, 200);
        auto res = client->Get("/rvmds/restful/getNeedScheme.htm?caseId=7001");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, row.status);
        EXPECT_NE(res->body.find(row.body), std::string::npos) << res->body;
        EXPECT_EQ(res->get_header_value("Content-Type").rfind(row.type, 0), 0u);
        // Used up after one reply.
        auto again = client->Get("/rvmds/restful/getNeedScheme.htm?caseId=7001");
        ASSERT_TRUE(again);
        EXPECT_NE(again->body.find("\"data\":false"), std::string::npos);
    }
    // An unknown kind is refused when it is set, so a misspelt fault shows at once instead of
    // silently doing nothing.
    EXPECT_EQ(client->Post("/__control/fault?path=/x&kind=nonsense", "", "text/plain")->status, 400);
}

// A held reply waits until it is let go, the oldest first; a reset lets every one go.
TEST_F(StandinTest, HeldRepliesWaitUntilLetGoInTurn)
{
    const std::string path = "/restful/getNeedScheme.htm";
    // Polls until the wanted number of replies is held, since there is no telling when a request
    // sent by another thread arrives. It returns as soon as the number is right; the two minutes
    // only bound a failing run.
    const auto held = [&](int count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (server->Held(path) != count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return server->Held(path) == count;
    };
    // A held reply blocks whoever asked for it, so each request has its own thread and its own
    // client. The port is captured by value, which leaves the thread independent of the fixture.
    const auto ask = [port = server->Port()] {
        return std::async(std::launch::async, [port] {
            auto res = httplib::Client("127.0.0.1", port).Get("/rvmds/restful/getNeedScheme.htm?caseId=7001");
            return res ? res->status : -1;
        });
    };
    // times=2 covers both requests; each of them uses up one.
    ASSERT_EQ(client->Post("/__control/fault?path=" + path + "&kind=held&times=2", "", "text/plain")->status, 200);
    auto first = ask();
    // The second request is sent only after the first is known to be held. Otherwise either could
    // arrive first, and the check of whose turn it is would fail by chance.
    ASSERT_TRUE(held(1));
    auto second = ask();
    ASSERT_TRUE(held(2));
    // One release lets one reply go, not all that wait on the path.
    EXPECT_EQ(client->Post("/__control/release?path=" + path, "", "text/plain")->status, 200);
    EXPECT_EQ(first.get(), 200);
    EXPECT_EQ(server->Held(path), 1) << "the second still waits";
    // The reset also answers the waiting request properly, with 200, instead of dropping its
    // connection.
    EXPECT_EQ(client->Post("/__control/reset", "", "text/plain")->status, 200);
    EXPECT_EQ(second.get(), 200);
    EXPECT_EQ(server->Held(path), 0);
}

// The control endpoints as a shell sends them: a POST with neither body nor length
// is answered like one with an empty body, the asker's connection still open (read
// to its end, it would be refused).
TEST_F(StandinTest, ControlPostsWithoutABody)
{
    // Written to a raw socket because the header must end without a Content-Length, which
    // httplib's client would add to a POST.
    const auto post = [&](const std::string& target) {
        return RawStatusLine(server->Port(), "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                 std::to_string(server->Port()) +
                                                 "\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n");
    };
    EXPECT_EQ(post("/__control/fault?path=/restful/getNeedScheme.htm&kind=status&code=503"), "HTTP/1.1 200 OK");
    // The 503 proves that the fault was really set and the post not merely answered. After the
    // reset below, the same request gives 200 again.
    EXPECT_EQ(client->Get("/rvmds/restful/getNeedScheme.htm?caseId=7001")->status, 503);
    EXPECT_EQ(post("/__control/fault?path=/x&kind=nonsense"), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(post("/__control/reset"), "HTTP/1.1 200 OK");
    EXPECT_EQ(client->Get("/rvmds/restful/getNeedScheme.htm?caseId=7001")->status, 200);
    // The file stands in the address here, while the test of the hostile page sends it as a form
    // field; both ways switch the mode on.
    EXPECT_EQ(post("/__control/hostile?file=/x.png"), "HTTP/1.1 200 OK");
    EXPECT_EQ(client->Get("/hostile")->status, 200);
}

TEST_F(StandinTest, CutReplyEndsShortAndDelayHolds)
{
    standin::Fault cut;
    // MakeFault fills the fault through the pointer and reports whether it could, so the assertion
    // keeps an unfilled one from being set.
    ASSERT_TRUE(standin::MakeFault("cut", 0, 0, "", "", &cut));
    server->SetFault("/files/demo-model.zip", cut);
    auto res = client->Get("/rvmds/files/demo-model.zip");
    // Depending on when the cut is noticed, the client may report an error or return a short body.
    // Either is right; only a complete file with status 200 is not.
    EXPECT_FALSE(res && res->status == 200 && res->body == "content of demo-model.zip");

    standin::Fault delay;
    // The hold is given in milliseconds.
    ASSERT_TRUE(standin::MakeFault("delay", 300, 0, "", "", &delay));
    server->SetFault("/restful/getIsSuspend.htm", delay);
    const auto start = std::chrono::steady_clock::now();
    auto slow = client->Get("/rvmds/restful/getIsSuspend.htm?caseId=1");
    ASSERT_TRUE(slow);
    // Only the lower bound is checked, so a slow machine cannot make the test fail. The clock was
    // started before the request was sent, so the whole hold lies inside the measured time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

// Searches the page's source for the commands, callbacks and addresses that a client is tried
// with. The page's script is not run, so this shows that the texts are there, not that they work.
TEST_F(StandinTest, PortalPageSendsThePageCommands)
{
    auto res = client->Get("/rvmds");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    const std::string& page = res->body;
    // Each text is reported on its own when it is missing, and the loop goes on, so one run lists
    // everything that was lost.
    for (const char* text :
         {"ExecuteRivelaCommand", "ExecuteMainCommand", "'CloseForm'", "window.prompt(", "\"function\":\"jsApproveScheme\"",
          "\"function\":\"jsView3DFile\"", "jsViewImage", "\"oneFormJson\":{\"caseId\":7002", "\"shcemeId\":120",
          "/SelectPic'", "/EditPic'", "/CBCTUploadUpload'", "/CBCTUploadCancel'", "/UploadSyncFiles'", "/Download'",
          "/FileSynchronization'", "/FilePost'", "/RvmPicturesShow'", "/GetSmallPic'", "function LoadPicture(",
          "function EditPicCallBack(", "function CBCTUploadCallback(", "function globalRefresh(", "function syncFile(",
          "callBackMethodName: 'syncCallback'", "uploadUrl: domain + '/resourceFile/uploadFile.htm'", "type=\"file\"",
          "/files/demo-1.RVS\">"}) {
        EXPECT_NE(page.find(text), std::string::npos) << text;
    }
    // The page's patient names are not the service's.
    EXPECT_NE(page.find("演示患者乙"), std::string::npos);
    // This is the name that getCaseInfo gives for case 7002. As the page uses another one, a
    // client's display tells which of the two sources it took the name from.
    EXPECT_EQ(page.find("李静"), std::string::npos);
    EXPECT_EQ(page.find("@@"), std::string::npos);
    // The file's address is absolute and includes the port, so it can be handed to a downloader as
    // it stands.
    EXPECT_NE(page.find(server->Domain() + "/files/demo-model.zip"), std::string::npos);
}

// Every account with a case list, signed in as the client does: its roles give the role
// path ("rvmds" with a role containing "RVM2C", else "rvmmc"), the ticket check there
// signs the web site on, and the case list, the service and the page's files answer
// under that path as under the other.
TEST_F(StandinTest, EveryAccountsDoctorReachesTheCaseListAtItsRolePath)
{
    const std::string host = "127.0.0.1:" + std::to_string(server->Port());
    struct Row {
        const char* account;
        const char* rolePath;
    };
    // "twooffices" is the account whose roles lead to the other role path, so both paths are
    // covered.
    const Row rows[] = {{"doctor", "/rvmds"}, {"twooffices", "/rvmmc"}, {"group", "/rvmds"}, {"listkey", "/rvmds"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.account);
        auto tgt = client->Post("/v1/tickets", std::string("username=") + row.account + "&password=Pa55-%E7%A7%98%E5%AF%86",
                                "application/x-www-form-urlencoded");
        ASSERT_TRUE(tgt);
        ASSERT_EQ(tgt->status, 201);
        // The address ends with the ticket: what follows the last slash becomes the CASTGC cookie,
        // which the requests for the profile and the service list carry.
        const std::string location = tgt->get_header_value("Location");
        const httplib::Headers ticket = {{"Cookie", "CASTGC=" + location.substr(location.rfind('/') + 1)}};
        auto profile = client->Get("/client/infoAfterSelectHospital.do?parentHospitalId=10", ticket);
        ASSERT_TRUE(profile);
        // Cutting the text at the roles keeps an earlier part of the profile from matching. If the
        // member were missing, substr would throw and GoogleTest would report the test as failed.
        const std::string roles = profile->body.substr(profile->body.find("\"roles\":"));
        EXPECT_EQ(roles.find("RVM2C") != std::string::npos ? "/rvmds" : "/rvmmc", std::string(row.rolePath)) << roles;
        auto list = client->Get("/client/queryServiceListByHospitalId.do", ticket);
        ASSERT_TRUE(list);
        // The service's address is host and port only, without scheme or role path. The client has
        // to add both, which is why the roles are needed first.
        ASSERT_NE(list->body.find("\"serviceName\":\"RVM\",\"url\":\"" + host + "\""), std::string::npos) << list->body;

        const std::string check = std::string(row.rolePath) + "/j_spring_cas_security_check";
        // The client is already bound to the host, so only the path of the ticket's address is
        // used. The service named here is the address that the ticket is then presented to.
        auto st = client->Post(location.substr(location.find("/v1/")), "service=http://" + host + check,
                               "application/x-www-form-urlencoded");
        ASSERT_TRUE(st);
        // The body of the reply is the service ticket itself, with nothing around it.
        auto signedOn = client->Get(check + "?ticket=" + st->body);
        ASSERT_TRUE(signedOn);
        EXPECT_EQ(signedOn->status, 200);
        EXPECT_EQ(signedOn->get_header_value("Set-Cookie").rfind("rvm_tsid=", 0), 0u);

        auto page = client->Get(row.rolePath);
        ASSERT_TRUE(page);
        ASSERT_EQ(page->status, 200);
        EXPECT_NE(page->body.find("id=\"open"), std::string::npos);
        // The page's script builds its addresses from this variable, so it must carry the role
        // path the page was asked under, not a fixed one.
        EXPECT_NE(page->body.find("var domain = 'http://" + host + row.rolePath + "';"), std::string::npos);
        for (const std::string target : {"/restful/getCaseInfo.htm?caseId=7002", "/files/demo-1.RVS",
                                         "/photo/loadCasePictures.htm?medicalCaseId=7004",
                                         "/mycase/caseInfo/partner/toAuditStepPass.htm?taskId=501",
                                         "/cbct/acquireAccess?caseNo=RV2024-0001"}) {
            SCOPED_TRACE(target);
            auto res = client->Get(row.rolePath + target);
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 200);
        }
        auto scheme = client->Post(std::string(row.rolePath) + "/restful/addSchemeWithoutContext.htm",
                                   "caseId=7003&fileType=1048", "application/x-www-form-urlencoded");
        ASSERT_TRUE(scheme);
        // Only the member is looked for, not its number: the four accounts share one server, so a
        // later submission need not get the same number as the first.
        EXPECT_NE(scheme->body.find("\"schemeId\""), std::string::npos) << scheme->body;
    }
}

// The hostile page mode: off, no frame and no second page; on, the portal embeds and
// links the page of the second origin, which asks for the given file; Reset ends it.
TEST_F(StandinTest, HostilePageModeServesASecondOrigin)
{
    const std::string frame = "<iframe id=\"hostileFrame\" src=\"" + server->HostileAddress() + "\"";
    EXPECT_EQ(server->HostileAddress(), "http://localhost:" + std::to_string(server->Port()) + "/hostile");
    EXPECT_EQ(client->Get("/rvmds")->body.find(frame), std::string::npos);
    // While the mode is off the address answers 404, as if there were no such page.
    EXPECT_EQ(client->Get("/hostile")->status, 404);

    // Decoded, the path is /home/doctor/it's <here>.png. The page must write its quote as \' and
    // its < as \x3c, so that the name neither ends the script's string nor starts a tag.
    ASSERT_EQ(client->Post("/__control/hostile", "file=%2Fhome%2Fdoctor%2Fit's%20%3Chere%3E.png", "application/x-www-form-urlencoded")->status, 200);
    const std::string portal = client->Get("/rvmds")->body;
    EXPECT_NE(portal.find(frame), std::string::npos);
    EXPECT_NE(portal.find("id=\"hostileLink\" href=\"" + server->HostileAddress() + "\""), std::string::npos);
    EXPECT_EQ(portal.find("@@"), std::string::npos);
    auto page = client->Get("/hostile");
    ASSERT_EQ(page->status, 200);
    for (const char* text : {"var file = '/home/doctor/it\\'s \\x3chere>.png'", "/rvmds/cbct/acquireAccess?caseNo=RV2024-0001",
                             "window.prompt(", "/rivela/GetSmallPic", "/rivela/CBCTUploadCancel", "webChannelTransport",
                             "window.parent.webkit"})
        EXPECT_NE(page->body.find(text), std::string::npos) << text;
    auto reported = client->Get("/hostile/report?from=frame&what=prompt&value=null");
    EXPECT_EQ(reported->status, 204);
    // Neither the page nor a report is cached or leaves its connection to be reused.
    for (const httplib::Response* res : {&*page, &*reported}) {
        EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
        EXPECT_EQ(res->get_header_value("Connection"), "close");
    }
    const auto log = server->Log();
    // The log lists the query's fields sorted by name: from, what, value was sent, and from,
    // value, what is logged.
    EXPECT_NE(std::find(log.begin(), log.end(), "GET /hostile/report?from=frame&value=null&what=prompt"), log.end());

    server->Reset();
    EXPECT_EQ(client->Get("/hostile")->status, 404);
    // The mode can also be switched on directly, without the control endpoint, and works again
    // after a reset.
    server->SetHostilePage("/x.png");
    EXPECT_EQ(client->Get("/hostile")->status, 200);
}

// The real patient's case is the sixth row only where its document is in the folder.
TEST_F(StandinTest, RealCaseListedWhenItsDocumentIsThere)
{
    auto without = client->Get("/rvmds");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->body.find("\"caseId\":7006"), std::string::npos);
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the next request. The server is already running, which shows that the folder is looked at
    // again for the page and not only at the start.
    std::ofstream(dir / "real.OS", std::ios::binary) << "content of real.OS";
    auto with = client->Get("/rvmds");
    ASSERT_TRUE(with);
    const std::size_t real = with->body.find("\"caseId\":7006");
    ASSERT_NE(real, std::string::npos);
    // Comparing positions in the page checks the order: the new row must come after the one for
    // 7005.
    EXPECT_GT(real, with->body.find("\"caseId\":7005"));
    EXPECT_NE(with->body.find("/files/real.OS\""), std::string::npos);
    auto file = client->Get("/rvmds/files/real.OS");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_EQ(file->body, "content of real.OS");
}

// Walks through a login in the order a client does: the list of centres, the login ticket, a
// service ticket and its validation. Captcha, password change and faults follow on the same
// server, so each part relies on what the earlier ones left behind, down to the log read at the
// end.
TEST_F(StandinTest, LoginServiceRoad)
{
    const std::string host = "127.0.0.1:" + std::to_string(server->Port());
    auto mcc = client->Get("/mcc.json");
    ASSERT_TRUE(mcc);
    EXPECT_EQ(mcc->body, "{\"idcs\":[{\"idcUrl\":\"" + host + "\",\"center\":true}]}");

    // The refused login stays in the log as its second entry, which the end of the test looks up.
    EXPECT_EQ(client->Post("/v1/tickets", "username=doctor&password=x", "application/x-www-form-urlencoded")->status, 401);
    auto tgt = client->Post("/v1/tickets", "username=doctor&password=Pa55-%E7%A7%98%E5%AF%86",
                            "application/x-www-form-urlencoded");
    ASSERT_TRUE(tgt);
    ASSERT_EQ(tgt->status, 201);
    const std::string location = tgt->get_header_value("Location");
    ASSERT_EQ(location.rfind("http://" + host + "/v1/tickets/TGT-", 0), 0u);
    // The same address is sent when the service ticket is requested and when it is validated.
    const std::string service = "http://" + host + "/client/infosBeforSelectHospital.do";
    auto st = client->Post(location.substr(location.find("/v1/")), "service=" + service,
                           "application/x-www-form-urlencoded");
    ASSERT_TRUE(st);
    ASSERT_EQ(st->body.rfind("ST-", 0), 0u);
    auto valid = client->Get("/proxyValidate?ticket=" + st->body + "&service=" + service);
    ASSERT_TRUE(valid);
    // &#48; is the character reference for the digit 0, so the user reads 1001 once decoded. A
    // client that takes the text as it stands gets a wrong name.
    EXPECT_NE(valid->body.find("<cas:user>1&#48;01</cas:user>"), std::string::npos);
    // A ticket validates once.
    valid = client->Get("/proxyValidate?ticket=" + st->body + "&service=" + service);
    EXPECT_NE(valid->body.find("authenticationFailure"), std::string::npos);

    // A captcha is due: 406 until the answer comes with the id, in any letter case.
    server->Login().SetCaptchaDue(true);
    EXPECT_EQ(client->Post("/v1/tickets", "username=doctor&password=Pa55-%E7%A7%98%E5%AF%86",
                           "application/x-www-form-urlencoded")->status, 406);
    auto captcha = client->Post("/rs/captcha/", "", "text/plain");
    ASSERT_TRUE(captcha);
    // The image's address ends with the captcha's id, which the login must send back together with
    // the answer.
    const std::string image = captcha->get_header_value("Location");
    std::string id = image.substr(image.rfind('/') + 1);
    EXPECT_EQ(client->Get(image.substr(image.find("/rs/")))->get_header_value("Content-Type"), "image/png");
    // The id is put into lower case to show that a client changing its letters is still accepted.
    for (auto& c : id)
        c = char(std::tolower(c));
    EXPECT_EQ(client->Post("/v1/tickets", "username=doctor&password=Pa55-%E7%A7%98%E5%AF%86&captchaId=" + id +
                                              "&captchaAnswer=7xk2",
                           "application/x-www-form-urlencoded")->status, 201);

    // The password change wants the ticket cookie.
    auto change = client->Post("/client/changePasswd.do", "prePassword=x&newPassword1=y", "application/x-www-form-urlencoded");
    EXPECT_NE(change->body.find("\"status\":1"), std::string::npos);
    // The ticket from the first login is still good here, although other logins have been tried
    // since.
    httplib::Headers cookie = {{"Cookie", "CASTGC=" + location.substr(location.rfind('/') + 1)}};
    // From here on the old password no longer applies; the logins below use the new one.
    change = client->Post("/client/changePasswd.do", cookie, "prePassword=Pa55-%E7%A7%98%E5%AF%86&newPassword1=n3w",
                          "application/x-www-form-urlencoded");
    EXPECT_EQ(change->body, "{\"status\":0}");

    // Faults: no Location, and a hang that ends when the server stops.
    standin::Fault fault;
    ASSERT_TRUE(standin::MakeFault("nolocation", 0, 0, {}, {}, &fault));
    server->SetFault("/v1/tickets", fault);
    // Status 201 says that the login worked, yet without the Location header the client has no
    // ticket to go on with.
    auto bare = client->Post("/v1/tickets", "username=doctor&password=n3w", "application/x-www-form-urlencoded");
    EXPECT_EQ(bare->status, 201);
    EXPECT_FALSE(bare->has_header("Location"));
    // The hang's own hold lies past the guard below: ended within it, the stop ended it.
    ASSERT_TRUE(standin::MakeFault("hang", 3 * 60 * 1000, 0, {}, {}, &fault));
    server->SetFault("/mcc.json", fault);
    // Counts the requests instead of looking for one, since the first step of this test already
    // left such a line. The count therefore has to rise from 1 to 2.
    const auto asked = [&] {
        const auto log = server->Log();
        return std::count(log.begin(), log.end(), "GET /mcc.json");
    };
    const auto before = asked();
    // The request blocks until the hang ends, so it runs in a thread with a client of its own.
    std::thread waiting([&] { httplib::Client("127.0.0.1", server->Port()).Get("/mcc.json"); });
    // Stopped once the request is in, however long the thread took to send it.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         std::chrono::steady_clock::now() < until && asked() == before;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Written by one thread and read by another, hence atomic.
    std::atomic<bool> stopped{false};
    // Stop runs in a thread of its own so that this one can watch the time; called directly, a
    // stop that waited would only look like a slow test.
    std::thread stopping([&] {
        server->Stop();
        stopped = true;
    });
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
         std::chrono::steady_clock::now() < until && !stopped;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(stopped) << "the stop waited for the hang to run its course";
    // A joinable thread that is destroyed ends the program, so both must be joined. That is why
    // the check before this is an EXPECT: an ASSERT would return and skip the joins.
    stopping.join();
    waiting.join();
    // The log can still be read after the server has stopped.
    const auto log = server->Log();
    EXPECT_EQ(log.front(), "GET /mcc.json");
    // Form fields are logged sorted by name, so password stands first although username was sent
    // first.
    EXPECT_EQ(log[1], "POST /v1/tickets form=password=x&username=doctor");
}

} // namespace
