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

// Posts waiting for one receiver beyond this are dropped, the oldest first: a receiver that
// stays dead must not make its queue grow without end.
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

// One receiver's queue and the thread that posts to it. Each receiver has its own, so that one
// that hangs or fails, and its retries, hold up no other: a battery-low post to a working one
// must not wait behind minutes of attempts at a dead one.
struct Lane {
    std::string url;
    std::deque<std::shared_ptr<const Event>> queue;  // under the webhooks' mutex
    std::thread thread;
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
          host_(ThisHostName()),
          lanes_(urls_.size()) {
        if (options_.attempts < 1) options_.attempts = 1;
        for (std::size_t i = 0; i < lanes_.size(); ++i) {
            lanes_[i].url = urls_[i];
            lanes_[i].thread = std::thread([this, i] { Run(lanes_[i]); });
        }
    }

    ~Impl() {
        stopping_.store(true);  // a post in hand ends early
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (Lane& lane : lanes_) {
            if (lane.thread.joinable()) lane.thread.join();
        }
    }

    bool Empty() const { return urls_.empty(); }

    void Post(EventKind kind, const std::string& text, const UpsSnapshot& ups) {
        if (urls_.empty()) return;
        auto event = std::make_shared<const Event>(
            Event{kind, text, ups, static_cast<std::int64_t>(std::time(nullptr))});
        {
            std::lock_guard lock(mutex_);
            for (Lane& lane : lanes_) {
                if (lane.queue.size() >= kMaxQueued) {
                    ups::Trace("webhook: queue full, the " +
                               std::string(EventName(lane.queue.front()->kind)) + " post to " +
                               WithoutPassword(lane.url) + " dropped\n");
                    lane.queue.pop_front();
                }
                lane.queue.push_back(event);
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
    void Run(Lane& lane) {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || !lane.queue.empty(); });
            if (stop_) return;
            const std::shared_ptr<const Event> event = std::move(lane.queue.front());
            lane.queue.pop_front();
            lock.unlock();
            const Event& e = *event;
            Deliver(lane.url, WebhookBody(e.kind, e.text, e.ups, host_, e.at));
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
    bool stop_ = false;                  // under mutex_
    std::atomic<bool> stopping_{false};  // for the posts in hand, which hold no lock
    std::vector<Lane> lanes_;            // last: their threads use all of the above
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
