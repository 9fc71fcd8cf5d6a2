/*
 * Drives one GET in a fixed order: headers are added, send runs once, and then the status, the
 * answer's headers and the body can be read. The sent flag keeps that order, and calls made out of
 * turn return false or 0 instead of raising. The WinInetStream owns the handle and puts the send
 * and the body reads under the watchdog.
 */
#include "WinInetHttpRequest.h"

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

bool queryText(HINTERNET request, DWORD what, std::string& text)
{
    char buffer[1024];
    DWORD size = sizeof buffer;
    DWORD index = 0;
    // Fails when the answer lacks the item or its text does not fit the buffer; text is then left
    // untouched.
    if (!HttpQueryInfoA(request, what, buffer, &size, &index))
        return false;
    text.assign(buffer, size);
    return true;
}

} // namespace

WinInetHttpRequest::WinInetHttpRequest(std::shared_ptr<WinInetContext> context, HINTERNET request,
                                       std::string what)
    : stream(std::move(context), request, std::move(what))
{
}

bool WinInetHttpRequest::addRequestHeader(const std::string& line)
{
    if (sent || !stream.handle())
        return false;
    // WinINet wants each header line ended by CR LF, which the caller leaves out.
    const std::string withEnd = line + "\r\n";
    // The two flags together replace a header of the same name or add it if there is none yet.
    return HttpAddRequestHeadersA(stream.handle(), withEnd.c_str(), static_cast<DWORD>(withEnd.size()),
                                  HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE) != FALSE;
}

bool WinInetHttpRequest::queryHeader(const std::string& name, std::string& value)
{
    // HTTP_QUERY_CUSTOM takes the header's name in the buffer the value comes back in.
    char buffer[1024];
    // The name needs room for its terminator, so 1023 characters is the longest that fits.
    if (!sent || !stream.handle() || name.empty() || name.size() >= sizeof buffer)
        return false;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    DWORD size = sizeof buffer;
    DWORD index = 0;
    if (!HttpQueryInfoA(stream.handle(), HTTP_QUERY_CUSTOM, buffer, &size, &index))
        return false;
    std::string text(buffer, size);
    const size_t begin = text.find_first_not_of(" \t");
    const size_t end = text.find_last_not_of(" \t");
    // For " 12 " begin is 1 and end is 2, giving "12"; a header of blanks only gives an empty
    // value and still counts as found.
    value = begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
    return true;
}

bool WinInetHttpRequest::send()
{
    if (sent || !stream.handle())
        return false;
    // Set before the call, so a send that raises cannot be tried again on this request.
    sent = true;
    stream.bounded("sending the request for", [&] { return HttpSendRequestA(stream.handle(), nullptr, 0, nullptr, 0); });

    DWORD code = 0;
    DWORD size = sizeof code;
    DWORD index = 0;
    if (HttpQueryInfoA(stream.handle(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, &index))
        status = static_cast<int>(code);
    std::string length;
    if (queryText(stream.handle(), HTTP_QUERY_CONTENT_LENGTH, length)) {
        char* end = nullptr;
        const long long value = std::strtoll(length.c_str(), &end, 10);
        // A length that is not a number or is negative is ignored; the stream then has no
        // announced length and takes the end of the data as the end of the body.
        if (end != length.c_str() && value >= 0)
            stream.expectLength(value);
    }
    return true;
}

bool WinInetHttpRequest::queryStatusText(std::string& text)
{
    if (!sent || !stream.handle())
        return false;
    return queryText(stream.handle(), HTTP_QUERY_STATUS_TEXT, text);
}

size_t WinInetHttpRequest::read(void* buffer, size_t max)
{
    if (!sent)
        return 0;
    return stream.read(buffer, max);
}

} // namespace platform
