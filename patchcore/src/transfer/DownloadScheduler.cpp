#include "DownloadScheduler.h"

#include <set>

#include "ResumeState.h"
#include "RunCancelled.h"

namespace {

// How often the run loop passes a running download's progress on.
constexpr std::chrono::milliseconds relayInterval(50);

} // namespace

class DownloadScheduler::WorkerEvents : public FileDownload::Events {
public:
    explicit WorkerEvents(Slot& slot) : slot(slot) {}
    void received(int64_t bytes) override { slot.held.fetch_add(bytes); }
    void retrying(int attempt, int attempts) override
    {
        slot.retryAttempts.store(attempts);
        slot.retryAttempt.store(attempt);
    }
    void answered() override { slot.answers.fetch_add(1); }

private:
    Slot& slot;
};

DownloadScheduler::DownloadScheduler(std::vector<Job> jobs, unsigned connections, SiteOpener openSite,
                                     std::chrono::seconds retryAfterBound, bool hashContent, size_t ahead)
    : openSite(std::move(openSite)), retryAfterBound(retryAfterBound), hashContent(hashContent),
      window(ahead > 0 ? ahead : 2 * size_t{connections}),
      failedAt(jobs.size())
{
    std::set<std::string> partials;
    for (size_t i = 0; i < jobs.size(); ++i) {
        auto slot = std::make_unique<Slot>();
        slot->job = std::move(jobs[i]);
        slot->partial = ResumeState::partialNameFor(slot->job.remoteName);
        // Two names of one run that share a partial name must not share the file.
        if (!partials.insert(slot->partial).second) {
            const std::string index = std::to_string(i);
            slot->partial += '-';
            slot->partial += index;
        }
        slots.push_back(std::move(slot));
    }
    for (unsigned i = 0; i < connections && i < slots.size(); ++i)
        workers.emplace_back([this] { work(); });
}

DownloadScheduler::~DownloadScheduler()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping.store(true);
    }
    changed.notify_all();
    for (std::thread& worker : workers)
        worker.join();
    for (size_t i = consumed; i < slots.size(); ++i)
        if (slots[i]->state != State::skipped)
            ResumeState::discard(slots[i]->partial);
}

std::optional<size_t> DownloadScheduler::claim()
{
    while (nextToClaim < slots.size() && slots[nextToClaim]->state != State::waiting)
        ++nextToClaim;
    if (nextToClaim >= slots.size() || nextToClaim >= failedAt || nextToClaim >= consumed + window)
        return std::nullopt;
    return nextToClaim++;
}

void DownloadScheduler::work()
{
    std::unique_ptr<RemoteSite> site;
    try {
        site = openSite(stopping);
    } catch (...) {
        // Without a connection of its own this worker takes nothing; the run
        // loop fetches what no worker took.
    }
    if (!site)
        return;
    RetryPolicy policy(retryAfterBound);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        std::optional<size_t> index;
        changed.wait(lock, [&] { return stopping.load() || (index = claim()).has_value(); });
        if (stopping.load())
            return;
        Slot& slot = *slots[*index];
        slot.state = State::running;
        lock.unlock();

        Outcome outcome;
        outcome.partial = slot.partial;
        WorkerEvents events(slot);
        FileDownload download(*site, stopping, policy, hashContent);
        bool failed = false;
        try {
            outcome.result =
                download.run(slot.job.remoteName, slot.partial, slot.job.size, true, outcome.received, events);
            outcome.refusal = download.refusal();
            failed = outcome.result != FileDownload::Result::complete;
        } catch (...) {
            outcome.error = std::current_exception();
            failed = true;
        }

        lock.lock();
        slot.outcome = std::move(outcome);
        slot.state = State::done;
        // The run ends at a failed file: nothing after it is fetched.
        if (failed && *index < failedAt)
            failedAt = *index;
        changed.notify_all();
    }
}

std::optional<DownloadScheduler::Outcome> DownloadScheduler::take(const std::string& remoteName,
                                                                  FileDownload::Events& events,
                                                                  const std::atomic<bool>& cancelled)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (consumed >= slots.size() || slots[consumed]->job.remoteName != remoteName)
        return std::nullopt;
    Slot& slot = *slots[consumed];
    if (slot.state == State::waiting) {
        slot.state = State::skipped;
        ++consumed;
        changed.notify_all();
        return std::nullopt;
    }
    int64_t relayed = 0;
    int retryShown = 0;
    int answersSeen = 0;
    for (;;) {
        const bool done = slot.state == State::done;
        lock.unlock();
        // Progress is passed on outside the lock: a listener may take its time.
        const int64_t held = slot.held.load();
        if (held > relayed) {
            events.received(held - relayed);
            relayed = held;
        }
        const int attempt = slot.retryAttempt.load();
        if (attempt != retryShown) {
            retryShown = attempt;
            answersSeen = slot.answers.load();
            events.retrying(attempt, slot.retryAttempts.load());
        } else if (retryShown != 0 && slot.answers.load() != answersSeen) {
            answersSeen = slot.answers.load();
            events.answered();
        }
        if (cancelled.load()) {
            stopping.store(true);
            changed.notify_all();
            throw RunCancelled();
        }
        lock.lock();
        if (done)
            break;
        changed.wait_for(lock, relayInterval);
    }
    Outcome outcome = std::move(slot.outcome);
    ++consumed;
    changed.notify_all();
    return outcome;
}
