// One transfer through the Windows internet client, for the tests that run it
// under wine against the local servers (tests/wine). Prints what happened:
//   status <code> <reason>      after an HTTP request was answered
//   header <name> <value>       an answer header asked for (httpheaders)
//   ok <bytes>                  the body or file, written to <out>
//   refused                     a request or FTP call answered false or null
//   error <code> <seconds> <text>  a CInternetException, with the time it took
// Usage: wininet_fetch http <server> <target> <out> <timeout> [access type]
//        wininet_fetch httpheaders <server> <target> <out> <timeout> <request header line>...
//          (then prints the answer's ETag and Content-Range when it has them)
//        wininet_fetch ftp <server> <directory> <name> <out> <timeout>
//        wininet_fetch ftpget <server> <directory> <name> <out> <timeout> [max bytes]
//        wininet_fetch url <url> <timeout>
#include "platform/File.h"
#include "platform/Internet.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

size_t copyTo(platform::RemoteFile& remote, const std::string& out)
{
    platform::File local;
    local.openOrThrow(out, platform::File::Access::write);
    char block[4096];
    size_t total = 0;
    while (size_t n = remote.read(block, sizeof block)) {
        local.write(block, n);
        total += n;
    }
    local.close();
    return total;
}

int run(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "http" && argc >= 6) {
        const auto access = argc > 6 ? static_cast<platform::AccessType>(std::atoi(argv[6])) : platform::AccessType::preconfig;
        auto session = platform::InternetSession::open(access, std::atoi(argv[5]));
        auto connection = session->getHttpConnection(argv[2]);
        auto request = connection->openRequest(argv[3]);
        if (!request || !request->send()) {
            std::printf("refused\n");
            return 0;
        }
        std::string reason;
        request->queryStatusText(reason);
        std::printf("status %d %s\n", request->statusCode(), reason.c_str());
        std::fflush(stdout);
        std::printf("ok %zu\n", copyTo(*request, argv[4]));
        return 0;
    }
    if (mode == "httpheaders" && argc >= 6) {
        auto session = platform::InternetSession::open(platform::AccessType::preconfig, std::atoi(argv[5]));
        auto connection = session->getHttpConnection(argv[2]);
        auto request = connection->openRequest(argv[3]);
        if (!request) {
            std::printf("refused\n");
            return 0;
        }
        for (int i = 6; i < argc; ++i) {
            if (!request->addRequestHeader(argv[i]))
                std::printf("header refused %s\n", argv[i]);
        }
        if (!request->send()) {
            std::printf("refused\n");
            return 0;
        }
        std::string reason;
        request->queryStatusText(reason);
        std::printf("status %d %s\n", request->statusCode(), reason.c_str());
        for (const char* name : {"ETag", "Content-Range"}) {
            std::string value;
            if (request->queryHeader(name, value))
                std::printf("header %s %s\n", name, value.c_str());
        }
        std::fflush(stdout);
        std::printf("ok %zu\n", copyTo(*request, argv[4]));
        return 0;
    }
    if ((mode == "ftp" || mode == "ftpget") && argc >= 7) {
        auto session = platform::InternetSession::open(platform::AccessType::preconfig, std::atoi(argv[6]));
        auto connection = session->getFtpConnection(argv[2]);
        if (!connection->setCurrentDirectory(argv[3])) {
            std::printf("refused\n");
            return 0;
        }
        if (mode == "ftpget") {
            // An optional eighth word bounds the fetch (the engine's list bound by default).
            const int64_t maxBytes = argc > 7 ? std::atoll(argv[7]) : int64_t{64} * 1024 * 1024;
            std::printf(connection->fetchFile(argv[4], argv[5], maxBytes) ? "ok fetched\n" : "refused\n");
            return 0;
        }
        auto remote = connection->openFile(argv[4]);
        std::printf("ok %zu\n", copyTo(*remote, argv[5]));
        return 0;
    }
    if (mode == "url" && argc >= 4) {
        auto session = platform::InternetSession::open(platform::AccessType::preconfig, std::atoi(argv[3]));
        auto remote = session->openUrl(argv[2]);
        remote->close();
        std::printf("ok opened\n");
        return 0;
    }
    std::fprintf(stderr, "usage: wininet_fetch http|ftp|ftpget|url ...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const auto started = Clock::now();
    try {
        return run(argc, argv);
    } catch (const platform::CInternetException& e) {
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        std::printf("error %d %.1f %s\n", e.errorCode(), seconds, e.getErrorMessage().c_str());
        return 0;
    }
}
