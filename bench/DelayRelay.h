// A TCP relay on 127.0.0.1 that holds every byte for a fixed time in each
// direction, so that a loopback server looks a round trip away (this kernel
// has no netem); a new connection's first request waits one round trip more,
// as for the handshake. It counts what it passes to the clients and can cut
// the connection that passes a given total.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Relays TCP connections to a local port and delays the bytes on the way. An acceptor thread opens
// an upstream connection for each client and wraps the two sockets in a Link, which holds one Pipe
// per direction. In each Pipe a reader thread queues what arrives with the time it is due, and a
// writer thread sleeps until then and sends it. The pipes towards clients share the byte counters
// and the pending cut. Links are stopped and joined only in the destructor, so the relay must
// outlive its use by clients.
class DelayRelay {
public:
    // oneWay: the delay of each direction (half the round trip).
    DelayRelay(int upstreamPort, std::chrono::milliseconds oneWay) : upstreamPort(upstreamPort), oneWay(oneWay)
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // The port stays 0, so the kernel picks a free one, and getsockname reads it back below.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 128) != 0)
            throw std::runtime_error("relay: cannot listen");
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        listenPort = ntohs(address.sin_port);
        acceptor = std::thread([this] { acceptLoop(); });
    }

    ~DelayRelay()
    {
        // The shutdown wakes the acceptor out of accept4. The listener is closed only after the
        // join, so the thread cannot use a closed descriptor, and from then on no link is added.
        stopping.store(true);
        ::shutdown(listener, SHUT_RDWR);
        acceptor.join();
        ::close(listener);
        std::lock_guard<std::mutex> lock(mutex);
        // All links are told to stop before the first is joined, so they wind down together
        // instead of one after the other.
        for (auto& link : links)
            link->stop();
        for (auto& link : links)
            link->join();
    }

    std::string server() const { return "127.0.0.1:" + std::to_string(listenPort); }
    // Bytes passed to the clients so far.
    int64_t downstreamBytes() const { return downstream.load(); }
    // The connection whose bytes make the clients' total pass bytes more than
    // now is cut there (once).
    void cutAfter(int64_t bytes)
    {
        std::lock_guard<std::mutex> lock(cutMutex);
        // Counted from the present total: with 5,000 bytes passed, cutAfter(1000) sets 6,000.
        cutAt = downstream.load() + bytes;
        cut.store(false);
        afterCut.store(0);
    }
    // Bytes passed to the clients after the cut.
    int64_t bytesAfterCut() const { return afterCut.load(); }
    bool cutDone() const { return cut.load(); }

private:
    struct Chunk {
        std::chrono::steady_clock::time_point due;
        std::string data;
    };

    // One direction of one connection: a reader stamps what arrives, a writer
    // sends it when its time has come.
    class Pipe {
    public:
        // The extra wait applies to the client's first data only. With oneWay at 10 ms the first
        // request is held 30 ms and its answer 10 ms, two round trips of 20 ms; later exchanges
        // take one. The threads start in the body, when the members they use are initialised.
        Pipe(DelayRelay& relay, int from, int to, bool toClient)
            : relay(relay), from(from), to(to), toClient(toClient), extra(toClient ? 0 : 2 * relay.oneWay.count())
        {
            reader = std::thread([this] { read(); });
            writer = std::thread([this] { write(); });
        }
        void stop()
        {
            ::shutdown(from, SHUT_RDWR);
            ::shutdown(to, SHUT_RDWR);
            {
                // Set under the lock, so that the writer cannot miss the notification between
                // testing ended and going to sleep.
                std::lock_guard<std::mutex> lock(mutex);
                ended = true;
            }
            ready.notify_all();
        }
        void join()
        {
            reader.join();
            writer.join();
        }

    private:
        void read()
        {
            std::vector<char> buffer(64 * 1024);
            for (;;) {
                ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    break;
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back({std::chrono::steady_clock::now() + relay.oneWay + extra,
                                 std::string(buffer.data(), static_cast<size_t>(n))});
                // Data that follows at once may be due before the first chunk, but the queue keeps
                // the order: with 10 ms each way, chunks read at 0 and 5 ms are due at 30 and 15
                // ms, and both leave from 30 ms on.
                extra = std::chrono::milliseconds(0);
                ready.notify_all();
            }
            std::lock_guard<std::mutex> lock(mutex);
            ended = true;
            ready.notify_all();
        }
        void write()
        {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                ready.wait(lock, [&] { return ended || !queue.empty(); });
                // Reached only when the input has ended and everything queued is sent. Closing
                // just the sending side passes the end of stream on and leaves the other direction
                // working.
                if (queue.empty()) {
                    ::shutdown(to, SHUT_WR);
                    return;
                }
                Chunk chunk = std::move(queue.front());
                queue.pop_front();
                // The reader needs the lock to stamp arrivals; holding it through the sleep would
                // add one chunk's wait to the next one's.
                lock.unlock();
                std::this_thread::sleep_until(chunk.due);
                if (!send(chunk.data)) {
                    ::shutdown(from, SHUT_RDWR);
                    ::shutdown(to, SHUT_RDWR);
                    return;
                }
                lock.lock();
            }
        }
        bool send(const std::string& data)
        {
            size_t length = data.size();
            bool cutHere = false;
            if (toClient) {
                std::lock_guard<std::mutex> lock(relay.cutMutex);
                const int64_t total = relay.downstream.load();
                // With cutAt at 6,000 and 5,900 bytes passed, a chunk of 300 is shortened to 100.
                // A chunk that ends exactly at cutAt still passes whole. Resetting cutAt to -1
                // makes the cut happen once.
                if (relay.cutAt >= 0 && total + static_cast<int64_t>(length) > relay.cutAt) {
                    length = static_cast<size_t>(relay.cutAt > total ? relay.cutAt - total : 0);
                    relay.cutAt = -1;
                    cutHere = true;
                }
            }
            for (size_t sent = 0; sent < length;) {
                // MSG_NOSIGNAL turns a send to a closed connection into an error return; the
                // default SIGPIPE would end the process.
                ssize_t n = ::send(to, data.data() + sent, length - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                sent += static_cast<size_t>(n);
            }
            if (toClient) {
                // The chunk that makes the cut is not counted here, since cut is set only further
                // down.
                if (relay.cut.load())
                    relay.afterCut.fetch_add(static_cast<int64_t>(length));
                relay.downstream.fetch_add(static_cast<int64_t>(length));
            }
            if (cutHere) {
                relay.cut.store(true);
                // Makes write() shut down both sockets, which ends the opposite pipe as well.
                return false;
            }
            return true;
        }

        DelayRelay& relay;
        int from;
        int to;
        bool toClient;
        std::chrono::milliseconds extra;
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<Chunk> queue;
        bool ended = false;
        std::thread reader;
        std::thread writer;
    };

    class Link {
    public:
        Link(DelayRelay& relay, int client, int upstream)
            : client(client), upstream(upstream), up(relay, client, upstream, false),
              down(relay, upstream, client, true)
        {
        }
        // Both pipes use both sockets, so the link closes them, and only after join() has ended
        // the four threads.
        ~Link()
        {
            ::close(client);
            ::close(upstream);
        }
        void stop()
        {
            up.stop();
            down.stop();
        }
        void join()
        {
            up.join();
            down.join();
        }

    private:
        int client;
        int upstream;
        Pipe up;
        Pipe down;
    };

    void acceptLoop()
    {
        while (!stopping.load()) {
            int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(upstreamPort));
            // The client is already connected by now, so a refusal upstream reaches it as a closed
            // connection.
            if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                ::close(upstream);
                continue;
            }
            // Without this, Nagle's algorithm could hold back small writes and lengthen the set
            // delay.
            int yes = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            ::setsockopt(upstream, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            std::lock_guard<std::mutex> lock(mutex);
            links.push_back(std::make_unique<Link>(*this, client, upstream));
        }
    }

    int upstreamPort;
    std::chrono::milliseconds oneWay;
    int listener = -1;
    int listenPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int64_t> downstream{0};
    std::mutex cutMutex;
    // -1 means that no cut is pending.
    int64_t cutAt = -1; // under cutMutex
    std::atomic<bool> cut{false};
    std::atomic<int64_t> afterCut{0};
    std::mutex mutex;
    // Finished links stay here too, with their descriptors open, until the relay is destroyed.
    std::vector<std::unique_ptr<Link>> links;
    std::thread acceptor;
};
