// What the scripting server refuses before a command runs, judged on the
// request line and headers alone. The server listens on 127.0.0.1 only,
// but a web page in the user's browser can still reach it: through a name
// the page's owner resolves to 127.0.0.1 (the Host header says so), or by
// sending the browser there with a form, an image or a script (the browser
// says so in Origin or Sec-Fetch-Site). Worker threads call these.
#pragma once

#include <QByteArray>

struct mg_request_info;

namespace QMR {

// The largest body a request may carry; it is never read, CivetWeb drains
// it before the next request on the connection.
constexpr long long kMaxScriptBodyBytes = 64 * 1024;

struct ScriptRefusal {
    // 0 when the request may run, else the HTTP status to answer.
    int status = 0;
    const char* reason = nullptr;
};

// The first refusal that applies, in this order:
// 403 when the headers reach CivetWeb's 64 (those past it are not seen);
// 400 for two Host headers; 403 for a Host other than 127.0.0.1, localhost
// or [::1] with the server's port (no port only for port 80; no Host at
// all, an HTTP/1.0 script, is served); 403 for an Origin header or a
// Sec-Fetch-Site other than "none" (what a browser sends when a person
// typed the address); 413 for a body over kMaxScriptBodyBytes or one sent
// with a transfer coding (in chunks).
ScriptRefusal scriptRequestRefusal(const mg_request_info& request, int port);

// Whether CivetWeb keeps the connection after the answer, by its own rule:
// a Connection header decides by its "keep-alive" token, else HTTP/1.1
// keeps and HTTP/1.0 closes.
bool scriptClientKeepsAlive(const mg_request_info& request);

// "OK", "Bad Request", "Forbidden", "Payload Too Large",
// "Service Unavailable"; "Error" for any other.
const char* httpStatusText(int status);

}  // namespace QMR
