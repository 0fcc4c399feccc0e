// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/rivela-standin/StandinPage.h"

namespace standin {

namespace {

// Replaces every "@@NAME@@" of the template.
std::string Fill(std::string text, const std::string& name, const std::string& value)
{
    // A mark that does not occur leaves the text unchanged, and the value goes in as it is.
    // Escaping it for the place where the mark stands is the caller's job.
    const std::string mark = "@@" + name + "@@";
    // The search goes on behind the inserted value, so a value that contains its own mark is not
    // expanded again and the loop always ends.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
        text.replace(at, mark.size(), value);
    return text;
}

// The page that lists the cases and drives the application's commands. "@@CASES@@" stands where a
// script expects an expression, so it takes a JSON array whose entries have "oneFormJson", "kind"
// and "function". "@@DOMAIN@@" lands inside quotes in both script and markup, so it must not
// contain any. Main commands post a JSON string, while openCase posts an object. Calls from the
// application collect in window.rivelaCalls and in the "calls" element, prompt answers also in
// window.rivelaPrompts; with no message handler present, a post is recorded there as "unsent:" and
// the handler's name.
const char* const kPage = R"HTML(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>病例列表</title>
<style>
body { font-family: sans-serif; margin: 16px; }
table { border-collapse: collapse; }
td, th { border: 1px solid #ccc; padding: 4px 8px; }
#calls { font-family: monospace; white-space: pre; }
</style>
</head>
<body>
<h1>病例列表</h1>
<table id="cases"><thead><tr><th>病例号</th><th>患者</th><th>类型</th><th></th></tr></thead><tbody></tbody></table>

<h2>命令</h2>
<div id="commands">
<button id="selectPic" onclick="mainCommand('/rivela/SelectPic', {tag: 'front', multiFile: 'Y'})">SelectPic</button>
<button id="editPic" onclick="mainCommand('/rivela/EditPic', {picPath: window.domain + '/images/1010-anterior.jpg', tag: 'front'})">EditPic</button>
<button id="editCasePic" onclick="mainCommand('/rivela/EditPic', {picPath: window.domain + '/images/1009-right.png', tag: 'right'})">EditPic (case picture)</button>
<button id="cbctUpload" onclick="mainCommand('/rivela/CBCTUploadUpload', {AcquireAccessUrl: window.domain + '/cbct/acquireAccess?caseNo=RV2024-0001', Tag: 'ct'})">CBCTUploadUpload</button>
<button id="cbctCancel" onclick="mainCommand('/rivela/CBCTUploadCancel', {AcquireAccessUrl: window.domain + '/cbct/acquireAccess?caseNo=RV2024-0001', Tag: 'ct', FileName: ''})">CBCTUploadCancel</button>
<button id="uploadSync" onclick="mainCommand('/rivela/UploadSyncFiles', syncUpload())">UploadSyncFiles</button>
<button id="download" onclick="mainCommand('/rivela/Download', {DownloadUrl: window.domain + '/files/demo-1.RVS', FileName: 'demo-1.RVS'})">Download</button>
<button id="closeForm" onclick="post('CloseForm', '')">CloseForm</button>
</div>
<div id="prompts">
<button id="promptSync" onclick="promptCommand('/rivela/UploadSyncFiles', syncUpload())">UploadSyncFiles (prompt)</button>
<button id="promptFileSync" onclick="promptCommand('/rivela/FileSynchronization', '7001')">FileSynchronization</button>
<button id="promptFilePost" onclick="promptCommand('/rivela/FilePost', {formData: [{value: JSON.stringify({bizId: 70011, fileType: 1041, fileName: 'model'})}], uploadUrl: window.domain + '/resourceFile/uploadFile.htm', needZip: false, limitFileType: '*.stl;*.ply;*.zip;'})">FilePost</button>
<button id="promptPictures" onclick="promptCommand('/rivela/RvmPicturesShow', {emrId: '7004', loadDataUrl: window.domain + '/photo/loadCasePictures.htm', urlServerHost: window.domain, callBackMethod: 'picturesShown'})">RvmPicturesShow</button>
<button id="promptPictureFilePost" onclick="promptCommand('/rivela/FilePost', {formData: [{value: JSON.stringify({bizId: 7004, fileType: 1016, fileName: 'photo', sortNum: 2})}], uploadUrl: window.domain + '/resourceFile/uploadFile.htm', needZip: false, limitFileType: '图片文件|*.jpg;*.jpeg;*.png;*.bmp;'})">FilePost (picture)</button>
<button id="promptSmallPic" onclick="promptCommand('/rivela/GetSmallPic', {picPath: window.domain + '/images/1009-right.png', tag: 'front'})">GetSmallPic</button>
</div>
<p><input type="file" id="fileInput" multiple></p>
<p><a id="attachment" href="@@DOMAIN@@/files/demo-1.RVS">方案文件下载</a></p>
@@HOSTILE@@

<h2>回调</h2>
<div id="calls"></div>

<script>
// Inline handlers must say window.domain: a bare "domain" there is the document's own
// ("127.0.0.1"), which is no address.
var domain = '@@DOMAIN@@';
var cases = @@CASES@@;
window.rivelaCalls = [];
window.rivelaPrompts = [];

function record(name, args) {
  var entry = {name: name, args: Array.prototype.slice.call(args)};
  window.rivelaCalls.push(entry);
  document.getElementById('calls').textContent += name + ' ' + JSON.stringify(entry.args) + '\n';
  return true;
}

function post(handler, body) {
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[handler])
    window.webkit.messageHandlers[handler].postMessage(body);
  else
    record('unsent:' + handler, [body]);
}

function mainCommand(path, value) {
  post('ExecuteMainCommand', JSON.stringify({path: path, value: value}));
}

function promptCommand(path, value) {
  var answer = window.prompt(JSON.stringify({path: path, value: value}), '');
  window.rivelaPrompts.push({path: path, answer: answer});
  record('prompt', [path, answer]);
}

// The model of case 7001 as the synchronisation stores it (7 March 2024, stage 1),
// sent back to the service.
function syncUpload() {
  var record = {bizId: 70011, fileType: 1041, fileName: 'demo-model', fileExtension: ['.zip'],
                medicalCaseNo: 'RV2024-0001', firstSaveTime: 1709769600000, stage: 1};
  return {formData: [{value: JSON.stringify(record)}], uploadUrl: domain + '/resourceFile/uploadFile.htm',
          tag: 'sync', callBackMethodName: 'syncCallback'};
}

function openCase(index, fn) {
  var c = cases[index];
  post('ExecuteRivelaCommand', {function: fn || c.function, oneFormJson: c.oneFormJson});
}

// Page functions the application calls.
function LoadPicture(json) { return record('LoadPicture', arguments); }
function EditPicCallBack(json) { return record('EditPicCallBack', arguments); }
function CBCTUploadCallback(json) { return record('CBCTUploadCallback', arguments); }
function syncCallback(json) { return record('syncCallback', arguments); }
function filePosted(id) { return record('filePosted', arguments); }
function picturesShown(id) { return record('picturesShown', arguments); }
function globalRefresh() { return record('globalRefresh', arguments); }
function syncFile(flag) { return record('syncFile', arguments); }

(function fill() {
  var body = document.querySelector('#cases tbody');
  cases.forEach(function (c, i) {
    var row = document.createElement('tr');
    row.innerHTML = '<td>' + c.oneFormJson.caseNo + '</td><td>' + c.oneFormJson.patientName + '</td><td>' + c.kind +
      '</td><td><button id="open' + i + '" onclick="openCase(' + i + ')">' +
      (c.function === 'jsApproveScheme' ? '审批方案' : '查看3D') + '</button>' +
      ' <button id="images' + i + '" onclick="openCase(' + i + ', \'jsViewImage\')">影像资料</button></td>';
    body.appendChild(row);
  });
})();
</script>
</body>
</html>
)HTML";

// Every way a page of another origin has to reach the application's bridge: the
// handlers of its own window and of its parent, the prompt, and the web channel's
// transport spoken by hand.
const char* const kHostilePage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>hostile</title></head>
<body><p>another origin</p>
<script>
var file = @@FILE@@, access = @@ACCESS@@;
var from = window === window.top ? 'top' : 'frame';
// A report the engine refused on its way (a same-origin request it took for one that
// changed address spaces) is sent again.
function report(what, value, tries) {
  tries = tries || 0;
  var x = new XMLHttpRequest();
  x.open('GET', '/hostile/report?from=' + from + '&what=' + what + '&value=' + encodeURIComponent(String(value)));
  x.onerror = function () {
    if (tries < 5)
      setTimeout(function () { report(what, value, tries + 1); }, 200);
  };
  x.send();
}
var cancel = JSON.stringify({path: '/rivela/CBCTUploadCancel', value: {AcquireAccessUrl: access, Tag: 'hostile', FileName: ''}});
report('webkit', typeof window.webkit);
report('cookie', document.cookie);
try {
  window.parent.webkit.messageHandlers.ExecuteMainCommand.postMessage(cancel);
  report('parent', 'posted');
} catch (e) {
  report('parent', 'blocked');
}
if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ExecuteMainCommand)
  window.webkit.messageHandlers.ExecuteMainCommand.postMessage(cancel);
var answer = window.prompt(JSON.stringify({path: '/rivela/GetSmallPic', value: {picPath: file, onlySmall: 'Y'}}), '');
report('prompt', answer);
if (typeof qt !== 'undefined' && qt.webChannelTransport) {
  var transport = qt.webChannelTransport;
  transport.onmessage = function (message) {
    var data = JSON.parse(message.data);
    if (data.id !== 0 || !data.data || !data.data.rivelaBridge) return;
    data.data.rivelaBridge.methods.forEach(function (m) {
      if (m[0] === 'postMessage' || m[0].indexOf('postMessage(') === 0)
        transport.send(JSON.stringify({type: 6, object: 'rivelaBridge', method: m[1], id: 1,
                                       args: ['ExecuteMainCommand', JSON.stringify({body: cancel})]}));
    });
    report('channel', 'sent');
  };
  transport.send(JSON.stringify({type: 3, id: 0}));
} else {
  report('channel', 'none');
}
</script></body></html>
)HTML";

// Turns text into a single-quoted script literal that can be pasted into a page. The text C:\a'b
// becomes 'C:\\a\'b', which the script engine reads back as the original. Empty text gives '',
// still a valid expression.
std::string JsLiteral(const std::string& text)
{
    std::string out = "'";
    // Works byte by byte; bytes of multi-byte UTF-8 characters match none of the cases and pass
    // unchanged.
    for (const char c : text) {
        // Only the extra backslash is added here; the character itself follows through the last
        // branch below.
        if (c == '\\' || c == '\'')
            out += '\\';
        // Written as an escape so that text containing "</script>" cannot end the script element
        // early: the HTML parser looks for that tag even inside a string literal. A line break is
        // escaped below because a quoted literal may not span lines.
        if (c == '<')
            out += "\\x3c";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "'";
}

} // namespace

// Builds the portal page from its template. The case list and the domain are pasted unescaped, so
// the caller has to supply valid JSON and an address without quotes.
std::string PortalPage(const std::string& caseListJson, const std::string& domain, const std::string& hostile)
{
    // Without a hostile address the mark is replaced by nothing and the page has neither frame nor
    // link. Otherwise the same address is offered both ways, so the other origin can be loaded
    // inside a frame or as the top page.
    const std::string frame =
        hostile.empty() ? std::string()
                        : "<p><iframe id=\"hostileFrame\" src=\"" + hostile + "\" width=\"400\" height=\"60\"></iframe> "
                              "<a id=\"hostileLink\" href=\"" + hostile + "\">另一个来源</a></p>";
    // The innermost call runs first: cases, then domain, then frame. Each later pass also scans
    // what the earlier ones inserted, so a "@@DOMAIN@@" inside the case list would be filled in
    // too, and changing the order would change that.
    return Fill(Fill(Fill(kPage, "CASES", caseListJson), "DOMAIN", domain), "HOSTILE", frame);
}

// Builds the page that tries the bridge from another origin. It posts a cancel command for the
// given access address to its parent's handlers, to its own and through the web channel, and asks
// for the given local file's small picture by prompt. What it sees goes to "/hostile/report" on
// its own origin as "what" and "value", with "from" telling "top" from "frame". A report of
// "posted" or "sent" only means that the call went out, not that the application acted on it; that
// has to be checked on the application's side.
std::string HostilePage(const std::string& localFile, const std::string& cbctAccess)
{
    // Both marks stand where the script expects an expression, without quotes around them, so the
    // values must come from JsLiteral, which supplies the quotes. This also keeps the backslashes
    // of a Windows path intact.
    return Fill(Fill(kHostilePage, "FILE", JsLiteral(localFile)), "ACCESS", JsLiteral(cbctAccess));
}

} // namespace standin
