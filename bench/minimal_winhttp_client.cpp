// The least a Windows program does to send one HTTP request with WinHTTP and print the
// answer's body: the yardstick that the translation benchmark holds the bridge against.
//
//   minimal_winhttp_client REQUEST_FILE
//
// REQUEST_FILE: the method on the first line, the URL on the second, then one "Name: Value"
// line per header, an empty line, and the body's bytes up to the end of the file.

#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Turns a request file into one synchronous WinHTTP exchange: the file is split into method, URL,
// headers and body, the URL is cracked into host and object, and the answer is collected and
// printed. Text meant for WinHTTP passes through widen, which calls the conversion twice, first
// for the length and then to fill the buffer; the body stays raw bytes. A failed step returns
// through fail with status 1, wrong usage gives 2, and 0 is kept for an answer of 200.
std::wstring widen(const std::string& text) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(length, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// Call it directly after the failed step, before another system call can replace the value
// GetLastError returns.
int fail(const char* step) {
  std::fprintf(stderr, "minimal_winhttp_client: %s failed (error %lu)\n", step, GetLastError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: minimal_winhttp_client REQUEST_FILE\n");
    return 2;
  }
  // Binary mode keeps carriage returns, so lines must end in a bare line feed: a blank line
  // holding "\r" would not count as empty, and the body would be read as headers.
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) return fail("opening the request file");
  std::string method, url, line;
  std::getline(file, method);
  std::getline(file, url);
  std::vector<std::wstring> headers;
  while (std::getline(file, line) && !line.empty()) headers.push_back(widen(line));
  // Stream-buffer iterators skip no whitespace, so the body arrives byte for byte.
  std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return fail("reading the request file");

  const std::wstring wide_url = widen(url);
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof(parts);
  // A length of -1 asks for pointers into wide_url instead of copies. These are not
  // null-terminated, so each must be used with its returned length while wide_url is alive.
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) return fail("WinHttpCrackUrl");
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring object = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                              std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);

  HINTERNET session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (!session) return fail("WinHttpOpen");
  HINTERNET connection = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
  if (!connection) return fail("WinHttpConnect");
  HINTERNET request =
      WinHttpOpenRequest(connection, widen(method).c_str(), object.c_str(), nullptr,
                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                         parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  if (!request) return fail("WinHttpOpenRequest");
  for (const std::wstring& header : headers)
    if (!WinHttpAddRequestHeaders(request, header.c_str(), static_cast<DWORD>(header.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD))
      return fail("WinHttpAddRequestHeaders");
  // The body length is given both as the data sent now and as the total, so no WinHttpWriteData
  // call has to follow.
  if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, body.data(),
                          static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0))
    return fail("WinHttpSendRequest");
  if (!WinHttpReceiveResponse(request, nullptr)) return fail("WinHttpReceiveResponse");

  // Stays 0 if the query below fails, which then counts as not 200 and gives exit status 1.
  DWORD status = 0, size = sizeof(status);
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  std::string answer;
  for (;;) {
    char block[16384];
    DWORD got = 0;
    if (!WinHttpReadData(request, block, sizeof(block), &got)) return fail("WinHttpReadData");
    // A successful read of zero bytes marks the end of the body.
    if (got == 0) break;
    answer.append(block, got);
  }
  std::fwrite(answer.data(), 1, answer.size(), stdout);
  std::fputc('\n', stdout);
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  return status == 200 ? 0 : 1;
}
