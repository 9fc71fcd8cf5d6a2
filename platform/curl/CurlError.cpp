#include "CurlError.h"

#include "platform/Internet.h"

namespace platform {

int internetErrorCode(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_FTP_ACCEPT_TIMEOUT:
        return internetError::timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return internetError::nameNotResolved;
    case CURLE_COULDNT_CONNECT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_ACCEPT_FAILED:
        return internetError::cannotConnect;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return internetError::connectionAborted;
    case CURLE_URL_MALFORMAT:
        return internetError::invalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return internetError::unrecognizedScheme;
    case CURLE_LOGIN_DENIED:
        return internetError::loginFailure;
    case CURLE_ABORTED_BY_CALLBACK:
        return internetError::operationCancelled;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_QUOTE_ERROR:
        return internetError::extendedError;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASS_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_BAD_CONTENT_ENCODING:
        return internetError::invalidServerResponse;
    default:
        return internetError::internalError;
    }
}

int certificateErrorCode(CURLcode code, long verifyResult)
{
    if (code == CURLE_SSL_CACERT_BADFILE)
        return internetError::certificateAuthorityInvalid;
    if (code != CURLE_PEER_FAILED_VERIFICATION)
        return internetError::secureChannelError;
    // OpenSSL's X509_V_ERR_* numbers. The chain passed and curl's own host
    // name check refused it when they are 0 or 1 (unspecified, what curl
    // leaves behind it).
    switch (verifyResult) {
    case 0:
    case 1:
    case 62: // hostname mismatch
        return internetError::certificateNameInvalid;
    case 9:  // not yet valid
    case 10: // expired
        return internetError::certificateDateInvalid;
    case 2:  // unable to get issuer certificate
    case 18: // self-signed
    case 19: // self-signed certificate in chain
    case 20: // unable to get local issuer certificate
    case 21: // unable to verify the first certificate
        return internetError::certificateAuthorityInvalid;
    default:
        return internetError::certificateErrors;
    }
}

CInternetException curlException(CURLcode code, const char* errorBuffer, const std::string& host)
{
    std::string text = errorBuffer && *errorBuffer ? errorBuffer : curl_easy_strerror(code);
    text += " (" + host + ")";
    return CInternetException(internetErrorCode(code), text);
}

} // namespace platform
