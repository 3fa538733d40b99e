/*
 * Judges a parsed request by its headers alone and names the status and reason of the first check
 * that fails. The checks share one case-blind header lookup, which keeps an absent header apart
 * from one without a value. Nothing here keeps state, so several workers can judge at once.
 */
#include "app/scripting/scriptrequestcheck.h"

#include <civetweb.h>

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace QMR {

namespace {

bool nameIs(const char* name, const char* wanted) {
    return name && strcasecmp(name, wanted) == 0;
}

// The first header of the name; null when there is none.
const char* header(const mg_request_info& request, const char* name, int* count = nullptr) {
    const char* first = nullptr;
    int found = 0;
    const int headers = std::min(request.num_headers, int(MG_MAX_HEADERS));
    for (int i = 0; i < headers; ++i) {
        if (!nameIs(request.http_headers[i].name, name)) continue;
        // A header without a value becomes an empty string, since callers read null as "not sent".
        // An empty Host is therefore refused, not treated as missing.
        if (!first) first = request.http_headers[i].value ? request.http_headers[i].value : "";
        ++found;
    }
    if (count) *count = found;
    return first;
}

// Host is "name" or "name:port", the name of an IPv6 address in brackets.
bool hostIsThisServer(const QByteArray& value, int port) {
    const QByteArray host = value.trimmed();
    QByteArray name = host;
    QByteArray portText;
    const int close = host.startsWith('[') ? host.indexOf(']') : -1;
    // For a bracketed address the search starts at the closing bracket and so skips the address's
    // own colons: "[::1]:8080" splits at index 5.
    const int colon = host.indexOf(':', close < 0 ? 0 : close);
    if (host.startsWith('[') && close < 0) return false;
    if (colon >= 0) {
        name = host.left(colon);
        portText = host.mid(colon + 1);
    }
    const QByteArray lower = name.toLower();
    if (lower != "127.0.0.1" && lower != "localhost" && lower != "[::1]") return false;
    // Null means no colon was found. "localhost:" leaves an empty but non-null text and fails on
    // the next line.
    if (portText.isNull()) return port == 80;
    // At most five characters, all digits by the loop below, so toInt cannot overflow or accept a
    // sign.
    if (portText.isEmpty() || portText.size() > 5) return false;
    for (const char c : portText) {
        if (c < '0' || c > '9') return false;
    }
    return portText.toInt() == port;
}

bool hasToken(const char* list, const char* token) {
    for (const QByteArray& part : QByteArray(list).split(',')) {
        // Only the list's side is lowered, so token must be passed in lower case.
        if (part.trimmed().toLower() == token) return true;
    }
    return false;
}

}  // namespace

ScriptRefusal scriptRequestRefusal(const mg_request_info& request, int port) {
    // This has to come first: with a full table, an Origin or a second Host could lie among the
    // headers not seen, and the checks below would pass.
    if (request.num_headers >= MG_MAX_HEADERS) return {403, "too many headers"};
    int hosts = 0;
    const char* host = header(request, "Host", &hosts);
    if (hosts > 1) return {400, "more than one Host header"};
    if (host && !hostIsThisServer(host, port)) return {403, "the Host header names another server"};
    if (header(request, "Origin")) return {403, "requests from web pages are refused"};
    const char* site = header(request, "Sec-Fetch-Site");
    if (site && strcasecmp(site, "none") != 0) return {403, "requests from web pages are refused"};
    // A chunked body announces no length, so the size comparison below could not limit it.
    if (header(request, "Transfer-Encoding")) return {413, "a request body in chunks is refused"};
    if (request.content_length > kMaxScriptBodyBytes) return {413, "the request body is over 64 KiB"};
    return {};
}

bool scriptClientKeepsAlive(const mg_request_info& request) {
    // Once the header is there the version no longer counts: "Connection: close" on HTTP/1.1 gives
    // false.
    if (const char* connection = header(request, "Connection")) return hasToken(connection, "keep-alive");
    return request.http_version && std::strcmp(request.http_version, "1.1") == 0;
}

const char* httpStatusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 413:
            return "Payload Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

}  // namespace QMR
