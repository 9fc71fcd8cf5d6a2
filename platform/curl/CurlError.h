// How a libcurl failure becomes a CInternetException: the Windows internet
// client's number where one fits, curl's explanation and the host as text.
#pragma once

#include <curl/curl.h>

#include <string>

#include "platform/Exceptions.h"

namespace platform {

int internetErrorCode(CURLcode code);
// For a TLS failure, the certificate error that fits; verifyResult is the
// transfer's CURLINFO_SSL_VERIFYRESULT (OpenSSL's X509 verification code).
int certificateErrorCode(CURLcode code, long verifyResult);

// errorBuffer is the transfer's CURLOPT_ERRORBUFFER (may be empty).
CInternetException curlException(CURLcode code, const char* errorBuffer, const std::string& host);

} // namespace platform
