/*
 * Each helper builds a shell command, runs it through popen and judges it by the first line of
 * output; the exit status is not looked at. findWindow and pressKeyUntil poll through xdotool()
 * against a steady clock deadline, so a change of the system time cannot stretch or cut their
 * waits. The arguments go through the shell, so whatever it would split or expand must arrive
 * quoted, as exactName does for a window name.
 */
#include "tests/support/XdoTool.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>

namespace testsupport {

std::string xdotool(const std::string& display, const std::string& arguments)
{
    // timeout ends a hung xdotool after 5 seconds; otherwise the read and pclose below could block
    // for good.
    const std::string command = "DISPLAY=" + display + " timeout 5 xdotool " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    std::array<char, 256> line{};
    std::string first;
    if (std::fgets(line.data(), line.size(), pipe))
        first = line.data();
    pclose(pipe);
    while (!first.empty() && (first.back() == '\n' || first.back() == '\r'))
        first.pop_back();
    return first;
}

std::string exactName(const std::string& name)
{
    // The anchors rule out longer titles, and the single quotes keep the shell off $ and the
    // backslashes: a.b becomes '^a\.b$'.
    std::string pattern = "'^";
    for (char c : name) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern + "$'";
}

std::string findWindow(const std::string& display, const std::string& name, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Searches at least once, even with seconds 0.
    do {
        const std::string id = xdotool(display, "search --onlyvisible --name " + exactName(name));
        if (!id.empty())
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return "";
}

bool pressKeyUntil(const std::string& display, const std::string& window, const std::string& key,
                   const std::function<bool()>& done, double seconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < deadline) {
        // Separate calls: a focus request that times out must not take the key press with it.
        xdotool(display, "windowfocus --sync " + window);
        xdotool(display, "key --window " + window + " " + key);
        // One press gets up to a second to take effect before the next, less when the deadline is
        // nearer.
        const Clock::time_point settle =
            std::min(deadline, Clock::now() + Clock::duration(std::chrono::seconds(1)));
        while (Clock::now() < settle) {
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Catches an effect that came after the last poll.
    return done();
}

bool windowManagerRuns(const std::string& display)
{
    const std::string command = "DISPLAY=" + display + " timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::array<char, 256> line{};
    const bool answered = std::fgets(line.data(), line.size(), pipe) != nullptr;
    pclose(pipe);
    // A line alone proves nothing, since xprop also prints one when the property is not set.
    return answered && std::string(line.data()).find("window id #") != std::string::npos;
}

} // namespace testsupport
