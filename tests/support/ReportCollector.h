// A report collector on 127.0.0.1 (our scripted HTTP server answering every
// request with 200 "OK") and the error reports it received, decoded: the
// programs and the engine send each report as one request to BUGREPORT_URL.
#pragma once

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace testsupport {

struct SentReport {
    std::string location;    // where the failure was seen
    std::string description; // the system, the error and the message
};

class ReportCollector {
public:
    ReportCollector() { server.start(); }

    // The BUGREPORT_URL that sends reports here.
    std::string address() const { return "http://" + server.server() + "/report?loc=%s&desc=%s"; }

    // A report value as sent ("+" for a blank, "%xx" for a byte) as it was written.
    static std::string unescape(const std::string& text)
    {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+')
                out += ' ';
            else if (text[i] == '%' && i + 2 < text.size())
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)), i += 2;
            else
                out += text[i];
        }
        return out;
    }

    // The reports received so far, in order.
    std::vector<SentReport> reports() const
    {
        std::vector<SentReport> out;
        for (const auto& target : server.requests()) {
            const std::string head = "/report?loc=";
            if (target.rfind(head, 0) != 0)
                continue;
            const size_t amp = target.find("&desc=");
            out.push_back(
                {unescape(target.substr(head.size(), amp - head.size())), unescape(target.substr(amp + 6))});
        }
        return out;
    }

    // Waits (bounded) until at least n requests arrived; answers whether they did.
    bool waitForReports(size_t n, double seconds) const { return server.waitForRequests(n, seconds); }

private:
    ScriptedHttpServer server;
};

} // namespace testsupport
