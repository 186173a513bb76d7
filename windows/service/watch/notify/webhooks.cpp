// The webhooks' queue and thread; the HTTP POST itself is in webhook_post_*.cpp.
//
// What the receivers make of the body:
// - Gotify: POST to https://gotify.example/message?token=APPTOKEN. It takes "title", "message"
//   and the integer "priority" (8 and up is loud) and ignores the other members.
// - ntfy: POST to https://ntfy.sh/TOPIC (or one's own server's /TOPIC). ntfy takes the whole body
//   as the message text, so the phone shows the JSON; ntfy 2.10 and later fill a title and a
//   message of their own from it with its templates:
//     https://ntfy.sh/TOPIC?tpl=1&t=%7B%7B.title%7D%7D&m=%7B%7B.message%7D%7D
//   Posting to ntfy's root URL does not work: its JSON form wants a "topic" member, which this
//   body does not have (one body serves every receiver).
// - Home Assistant (/api/webhook/ID), Node-RED and chat bridges take any JSON and read the
//   members they are told to.
// Credentials may be part of the URL (https://user:password@host/...): curl sends them as HTTP
// basic authentication, and the reports show the URL without the password.
#include "watch/notify/webhooks.h"

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "ups_lib/trace.h"
#include "watch/notify/notify_detail.h"
#include "watch/status_json.h"

namespace torvane::watch {

namespace {

using namespace notify_detail;

// Posts waiting beyond this are dropped, the oldest first: a receiver that stays dead must not
// make the queue grow without end.
constexpr std::size_t kMaxQueued = 256;

std::string_view ShortTitle(EventKind kind) {
    switch (kind) {
        case EventKind::kUtilityFailure:
            return "utility power failed";
        case EventKind::kBatteryLow:
            return "battery low";
        case EventKind::kUtilityRestored:
            return "utility power restored";
        case EventKind::kBatteryRecovered:
            return "battery recovered";
        case EventKind::kScheduledShutdown:
            return "scheduled shutdown coming";
        case EventKind::kScheduleCancelled:
            return "scheduled shutdown cancelled";
        case EventKind::kUpsFailure:
            return "UPS failure";
        case EventKind::kSystemShutdown:
            return "system shutting down";
        case EventKind::kTest:
            return "a test of the notifications";
    }
    return "event";
}

// Gotify's scale (0 to 10): 8 and up for what needs someone now.
int Priority(EventKind kind) {
    switch (kind) {
        case EventKind::kUtilityFailure:
        case EventKind::kBatteryLow:
        case EventKind::kUpsFailure:
        case EventKind::kSystemShutdown:
            return 8;
        default:
            return 5;
    }
}

// One event as it was when posted.
struct Event {
    EventKind kind;
    std::string text;
    UpsSnapshot ups;
    std::int64_t at;
};

struct Job {
    std::size_t url;  // index into the URLs
    std::shared_ptr<const Event> event;
};

}  // namespace

std::string WebhookBody(EventKind kind, const std::string& text, const UpsSnapshot& ups,
                        const std::string& host, std::int64_t now) {
    std::string j = "{";
    j += "\"event\":" + JsonString(EventName(kind));
    j += ",\"title\":" + JsonString("Torvane on " + host + ": " + std::string(ShortTitle(kind)));
    j += ",\"message\":" + JsonString(text);
    j += ",\"priority\":" + std::to_string(Priority(kind));
    j += ",\"host\":" + JsonString(host);
    j += ",\"time\":" + JsonString(IsoTime(now));
    j += ",\"ups\":" + StatusJson(ups, now);
    return j + "}";
}

class Webhooks::Impl {
  public:
    Impl(std::vector<std::string> urls, Options options, Report report)
        : urls_(std::move(urls)),
          options_(options),
          report_(std::move(report)),
          host_(ThisHostName()) {
        if (options_.attempts < 1) options_.attempts = 1;
        if (!urls_.empty()) thread_ = std::thread([this] { Run(); });
    }

    ~Impl() {
        stopping_.store(true);  // a post in hand ends early
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    bool Empty() const { return urls_.empty(); }

    void Post(EventKind kind, const std::string& text, const UpsSnapshot& ups) {
        if (urls_.empty()) return;
        auto event = std::make_shared<const Event>(
            Event{kind, text, ups, static_cast<std::int64_t>(std::time(nullptr))});
        {
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < urls_.size(); ++i) {
                if (queue_.size() >= kMaxQueued) {
                    const Job& oldest = queue_.front();
                    ups::Trace("webhook: queue full, the " +
                               std::string(EventName(oldest.event->kind)) + " post to " +
                               WithoutPassword(urls_[oldest.url]) + " dropped\n");
                    queue_.pop_front();
                }
                queue_.push_back(Job{i, event});
            }
        }
        wake_.notify_all();
    }

    bool PostNow(EventKind kind, const std::string& text, const UpsSnapshot& ups) {
        const std::string body =
            WebhookBody(kind, text, ups, host_, static_cast<std::int64_t>(std::time(nullptr)));
        bool all = true;
        for (const std::string& url : urls_) all = Deliver(url, body) && all;
        return all;
    }

  private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            const Event& e = *job.event;
            Deliver(urls_[job.url], WebhookBody(e.kind, e.text, e.ups, host_, e.at));
            lock.lock();
        }
    }

    // Up to `attempts` posts of `body` to `url`, the pause between them doubling; true when one
    // was taken. Ends at once when the webhooks are being destroyed.
    bool Deliver(const std::string& url, const std::string& body) {
        const std::string shown = WithoutPassword(url);
        auto pause = options_.retryPause;
        for (int attempt = 1; attempt <= options_.attempts; ++attempt) {
            if (stopping_.load()) return false;
            const PostResult result = PostJson(url, body, options_.timeout, &stopping_);
            std::string why = result.why;
            if (options_.attempts > 1)
                why += " (attempt " + std::to_string(attempt) + " of " +
                       std::to_string(options_.attempts) + ")";
            if (report_) report_(shown, result.ok, why);
            if (result.ok) return true;
            if (!result.retry || attempt == options_.attempts) break;
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, pause, [this] { return stop_; })) return false;
            pause *= 2;
        }
        return false;
    }

    const std::vector<std::string> urls_;
    Options options_;
    const Report report_;
    const std::string host_;

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;  // under mutex_
    std::deque<Job> queue_;
    std::atomic<bool> stopping_{false};  // for the post in hand, which holds no lock
    std::thread thread_;
};

Webhooks::Webhooks(std::vector<std::string> urls, Options options, Report report)
    : impl_(std::make_unique<Impl>(std::move(urls), options, std::move(report))) {}

Webhooks::~Webhooks() = default;

bool Webhooks::Empty() const {
    return impl_->Empty();
}

void Webhooks::Post(EventKind kind, const std::string& text, const UpsSnapshot& ups) {
    impl_->Post(kind, text, ups);
}

bool Webhooks::PostNow(EventKind kind, const std::string& text, const UpsSnapshot& ups) {
    return impl_->PostNow(kind, text, ups);
}

}  // namespace torvane::watch
