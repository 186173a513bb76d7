#include "watch/notify/webhooks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "local_server.h"
#include "ups_lib/trace.h"
#include "watch/notify/notify_detail.h"
#include "watch/status_json.h"

namespace torvane::watch {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

UpsSnapshot SomeUps() {
    UpsSnapshot ups;
    ups.connected = true;
    ups.status.rawLine = "(230.4 230.0 229.8 021 50.1 2.27 25.0 00001001";
    ups.acFail = true;
    ups.startedAt = 1'700'000'000;
    ups.updatedAt = 1'700'000'100;
    return ups;
}

TEST(WebhookBody, CarriesTheEventItsTextAndTheUpsAsAnObject) {
    const UpsSnapshot ups = SomeUps();
    const std::int64_t now = 1'765'412'858;  // 2025-12-11T00:27:38Z
    const std::string text = "Attention! \"Utility\" Power Failure!\nLine two";
    const json body = json::parse(WebhookBody(EventKind::kUtilityFailure, text, ups, "nas", now));
    EXPECT_EQ(body["event"], "utility_failure");
    EXPECT_EQ(body["title"], "Torvane on nas: utility power failed");
    EXPECT_EQ(body["message"], text);
    EXPECT_EQ(body["priority"], 8);
    EXPECT_EQ(body["host"], "nas");
    EXPECT_EQ(body["time"], "2025-12-11T00:27:38Z");
    ASSERT_TRUE(body["ups"].is_object());
    EXPECT_EQ(body["ups"], json::parse(StatusJson(ups, now)));
    EXPECT_EQ(body.size(), 7u);
}

TEST(WebhookBody, GivesTheQuieterEventsTheNormalPriority) {
    const UpsSnapshot ups;
    const auto priority = [&](EventKind kind) {
        return json::parse(WebhookBody(kind, "t", ups, "h", 0))["priority"].get<int>();
    };
    EXPECT_EQ(priority(EventKind::kBatteryLow), 8);
    EXPECT_EQ(priority(EventKind::kUpsFailure), 8);
    EXPECT_EQ(priority(EventKind::kSystemShutdown), 8);
    EXPECT_EQ(priority(EventKind::kUtilityRestored), 5);
    EXPECT_EQ(priority(EventKind::kBatteryRecovered), 5);
    EXPECT_EQ(priority(EventKind::kTest), 5);
    const json test = json::parse(WebhookBody(EventKind::kTest, "t", ups, "h", 0));
    EXPECT_EQ(test["event"], "test");
    EXPECT_EQ(test["time"], "1970-01-01T00:00:00Z");
}

TEST(WebhookBody, KeepsBadBytesOfAHostNameOutOfTheJson) {
    const std::string body = WebhookBody(EventKind::kTest, "\xff", UpsSnapshot{}, "h\"\xfe", 0);
    const json parsed = json::parse(body);  // throws on bad UTF-8 or quoting
    EXPECT_EQ(parsed["host"], "h\"\xef\xbf\xbd");
}

TEST(WithoutPassword, HidesOnlyThePassword) {
    using notify_detail::WithoutPassword;
    EXPECT_EQ(WithoutPassword("https://user:secret@example.com/hook"),
              "https://user:***@example.com/hook");
    EXPECT_EQ(WithoutPassword("http://u:p@w:rd@h:8080/x?y=@z"), "http://u:***@h:8080/x?y=@z");
    EXPECT_EQ(WithoutPassword("https://user@example.com/a:b@c"), "https://user@example.com/a:b@c");
    EXPECT_EQ(WithoutPassword("https://example.com:8443/message?token=abc"),
              "https://example.com:8443/message?token=abc");
    EXPECT_EQ(WithoutPassword("no url"), "no url");
}

// An HTTP receiver that answers the n-th request with answer(n): a status, or 0 to hold the
// connection without a word.
class Receiver {
  public:
    struct Request {
        Clock::time_point at;
        std::string head;
        std::string body;
    };
    using Answer = std::function<int(std::size_t n)>;

    explicit Receiver(Answer answer)
        : answer_(std::move(answer)), server_([this](test_servers::Connection& c) { Serve(c); }) {}

    std::string Url(const std::string& path = "/hook") const {
        return "http://127.0.0.1:" + std::to_string(server_.Port()) + path;
    }
    std::vector<Request> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
    }

  private:
    void Serve(test_servers::Connection& c) {
        if (!c.ReadUntil("\r\n\r\n")) return;
        Request r{Clock::now(), c.Take("\r\n\r\n"), {}};
        std::size_t length = 0;
        if (const auto at = r.head.find("Content-Length: "); at != std::string::npos)
            length = std::stoul(r.head.substr(at + 16));
        if (!c.ReadBytes(length, r.body)) return;
        std::size_t n = 0;
        {
            std::lock_guard lock(mutex_);
            n = requests_.size();
            requests_.push_back(r);
        }
        changed_.notify_all();
        const int status = answer_(n);
        if (status == 0) {
            c.Hold();
            return;
        }
        std::string reply = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 2\r\n";
        if (status == 302) reply += "Location: " + Url("/elsewhere") + "\r\n";
        c.Write(reply + "Connection: close\r\n\r\nok");
    }

    Answer answer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Request> requests_;
    test_servers::LocalServer server_;  // last: it stops before the rest goes
};

struct Reported {
    std::string url;
    bool ok;
    std::string why;
};

class Reports {
  public:
    Webhooks::Report Sink() {
        return [this](const std::string& url, bool ok, const std::string& why) {
            std::lock_guard lock(mutex_);
            reports_.push_back({url, ok, why});
            changed_.notify_all();
        };
    }
    std::vector<Reported> Get() {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return reports_.size() >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Reported> reports_;
};

TEST(Webhooks, PostsJsonAndRetriesAfterAFailure) {
    Receiver receiver([](std::size_t n) { return n == 0 ? 500 : 200; });
    Reports reports;
    {
        Webhooks hooks({receiver.Url()}, {2s, 3, 150ms}, reports.Sink());
        EXPECT_FALSE(hooks.Empty());
        const auto before = Clock::now();
        hooks.Post(EventKind::kUtilityFailure, "power gone", SomeUps());
        EXPECT_LT(Clock::now() - before, 100ms) << "Post returns at once";
        ASSERT_TRUE(reports.WaitFor(2, 10s));
    }
    const auto requests = receiver.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_GE(requests[1].at - requests[0].at, 140ms);
    for (const auto& r : requests) {
        EXPECT_THAT(r.head, HasSubstr("POST /hook HTTP/1.1\r\n"));
        EXPECT_THAT(r.head, HasSubstr("Content-Type: application/json\r\n"));
        const json body = json::parse(r.body);
        EXPECT_EQ(body["event"], "utility_failure");
        EXPECT_EQ(body["message"], "power gone");
        EXPECT_TRUE(body["ups"].is_object());
    }
    const auto got = reports.Get();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].url, receiver.Url());
    EXPECT_FALSE(got[0].ok);
    EXPECT_EQ(got[0].why, "HTTP 500 (attempt 1 of 3)");
    EXPECT_TRUE(got[1].ok);
    EXPECT_EQ(got[1].why, "HTTP 200 (attempt 2 of 3)");
}

TEST(Webhooks, DoublesThePauseAndGivesUpAfterTheLastAttempt) {
    Receiver receiver([](std::size_t) { return 503; });
    Reports reports;
    Webhooks hooks({receiver.Url()}, {2s, 3, 150ms}, reports.Sink());
    hooks.Post(EventKind::kBatteryLow, "low", UpsSnapshot{});
    ASSERT_TRUE(reports.WaitFor(3, 10s));
    std::this_thread::sleep_for(700ms);  // no fourth attempt comes
    const auto requests = receiver.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const auto first = requests[1].at - requests[0].at;
    const auto second = requests[2].at - requests[1].at;
    EXPECT_GE(first, 140ms);
    EXPECT_GE(second, 290ms);  // a pause that stayed 150 ms would fail here
    for (const auto& r : reports.Get()) EXPECT_FALSE(r.ok);
    EXPECT_EQ(reports.Get()[2].why, "HTTP 503 (attempt 3 of 3)");
}

TEST(Webhooks, ARedirectIsNotFollowedAndIsNoSuccess) {
    Receiver receiver([](std::size_t) { return 302; });
    Reports reports;
    Webhooks hooks({receiver.Url()}, {2s, 1, 10ms}, reports.Sink());
    EXPECT_FALSE(hooks.PostNow(EventKind::kTest, "t", UpsSnapshot{}));
    ASSERT_EQ(receiver.Requests().size(), 1u);
    EXPECT_EQ(reports.Get().at(0).why, "HTTP 302");
}

TEST(Webhooks, ARedirectOrARefusedRequestIsNotTriedAgainButARateLimitIs) {
    for (const int status : {302, 401, 404}) {
        Receiver receiver([status](std::size_t) { return status; });
        Reports reports;
        Webhooks hooks({receiver.Url()}, {2s, 3, 10ms}, reports.Sink());
        EXPECT_FALSE(hooks.PostNow(EventKind::kTest, "t", UpsSnapshot{}));
        EXPECT_EQ(receiver.Requests().size(), 1u) << status;
    }
    Receiver limited([](std::size_t n) { return n == 0 ? 429 : 200; });
    Reports reports;
    Webhooks hooks({limited.Url()}, {2s, 3, 10ms}, reports.Sink());
    EXPECT_TRUE(hooks.PostNow(EventKind::kTest, "t", UpsSnapshot{}));
    EXPECT_EQ(limited.Requests().size(), 2u);
}

TEST(Webhooks, ATimeOutEndsAPostToAReceiverThatNeverAnswers) {
    Receiver receiver([](std::size_t) { return 0; });
    Reports reports;
    Webhooks hooks({receiver.Url()}, {400ms, 1, 10ms}, reports.Sink());
    const auto before = Clock::now();
    EXPECT_FALSE(hooks.PostNow(EventKind::kTest, "t", UpsSnapshot{}));
    const auto took = Clock::now() - before;
    EXPECT_GE(took, 350ms);
    EXPECT_LT(took, 3s);
    ASSERT_EQ(reports.Get().size(), 1u);
    EXPECT_THAT(reports.Get()[0].why, HasSubstr("imed out"));
}

TEST(Webhooks, PostNowTellsWhetherEveryReceiverTookIt) {
    Receiver good([](std::size_t) { return 204; });
    Receiver bad([](std::size_t) { return 404; });
    Reports reports;
    Webhooks both({good.Url(), bad.Url()}, {2s, 1, 10ms}, reports.Sink());
    EXPECT_FALSE(both.PostNow(EventKind::kTest, "t", UpsSnapshot{}));
    Webhooks one({good.Url()}, {2s, 1, 10ms}, reports.Sink());
    EXPECT_TRUE(one.PostNow(EventKind::kTest, "t", UpsSnapshot{}));
    EXPECT_EQ(good.Requests().size(), 2u);
    EXPECT_EQ(bad.Requests().size(), 1u);
    EXPECT_EQ(json::parse(good.Requests()[0].body)["event"], "test");
}

TEST(Webhooks, AClosedPortFailsAtOnce) {
    std::string url;
    {
        Receiver gone([](std::size_t) { return 200; });
        url = gone.Url();
    }
    Reports reports;
    Webhooks hooks({url}, {2s, 1, 10ms}, reports.Sink());
    const auto before = Clock::now();
    EXPECT_FALSE(hooks.PostNow(EventKind::kTest, "t", UpsSnapshot{}));
    EXPECT_LT(Clock::now() - before, 1s);
    EXPECT_FALSE(reports.Get().at(0).ok);
}

TEST(Webhooks, SendsTheCredentialsOfTheUrlAndNeverReportsThePassword) {
    Receiver receiver([](std::size_t) { return 200; });
    const std::string plain = receiver.Url();
    const std::string url = "http://ops:s3cret@" + plain.substr(7);
    Reports reports;
    Webhooks hooks({url}, {2s, 1, 10ms}, reports.Sink());
    EXPECT_TRUE(hooks.PostNow(EventKind::kTest, "t", UpsSnapshot{}));
    // base64("ops:s3cret")
    EXPECT_THAT(receiver.Requests().at(0).head, HasSubstr("Authorization: Basic b3BzOnMzY3JldA=="));
    EXPECT_EQ(reports.Get().at(0).url, "http://ops:***@" + plain.substr(7));
    EXPECT_THAT(reports.Get().at(0).url, Not(HasSubstr("s3cret")));
}

TEST(Webhooks, StopsPromptlyInTheMiddleOfTheRetries) {
    Receiver receiver([](std::size_t) { return 500; });
    Reports reports;
    auto hooks = std::make_unique<Webhooks>(std::vector<std::string>{receiver.Url()},
                                            Webhooks::Options{2s, 5, 30s}, reports.Sink());
    hooks->Post(EventKind::kUpsFailure, "t", UpsSnapshot{});
    ASSERT_TRUE(reports.WaitFor(1, 10s));
    const auto before = Clock::now();
    hooks.reset();
    EXPECT_LT(Clock::now() - before, 500ms);
    EXPECT_EQ(receiver.Requests().size(), 1u);
}

TEST(Webhooks, StopsPromptlyInTheMiddleOfAPost) {
    Receiver receiver([](std::size_t) { return 0; });
    Reports reports;
    auto hooks = std::make_unique<Webhooks>(std::vector<std::string>{receiver.Url()},
                                            Webhooks::Options{60s, 3, 30s}, reports.Sink());
    hooks->Post(EventKind::kUpsFailure, "t", UpsSnapshot{});
    ASSERT_TRUE(receiver.WaitFor(1, 10s));
    const auto before = Clock::now();
    hooks.reset();
    EXPECT_LT(Clock::now() - before, 2500ms);
    ASSERT_EQ(reports.Get().size(), 1u);
    EXPECT_FALSE(reports.Get()[0].ok);
    EXPECT_EQ(reports.Get()[0].why, "stopped (attempt 1 of 3)");
}

TEST(Webhooks, AFullQueueDropsTheOldestPosts) {
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    // The first post is held until the queue has filled behind it.
    Receiver receiver([&](std::size_t n) {
        if (n == 0) {
            std::unique_lock lock(gate);
            opened.wait(lock, [&] { return open; });
        }
        return 200;
    });
    std::vector<std::string> traced;
    std::mutex traceMutex;
    const auto previous = ups::SetTraceSink([&](std::string_view line) {
        std::lock_guard lock(traceMutex);
        traced.emplace_back(line);
    });
    Reports reports;
    {
        Webhooks hooks({receiver.Url()}, {10s, 1, 10ms}, reports.Sink());
        hooks.Post(EventKind::kTest, "0", UpsSnapshot{});
        ASSERT_TRUE(receiver.WaitFor(1, 10s));
        for (int i = 1; i <= 300; ++i)
            hooks.Post(EventKind::kTest, std::to_string(i), UpsSnapshot{});
        {
            std::lock_guard lock(gate);
            open = true;
        }
        opened.notify_all();
        ASSERT_TRUE(reports.WaitFor(257, 30s));
    }
    ups::SetTraceSink(previous);
    const auto requests = receiver.Requests();
    ASSERT_EQ(requests.size(), 257u);
    EXPECT_EQ(json::parse(requests[0].body)["message"], "0");
    for (std::size_t k = 1; k < requests.size(); ++k)
        EXPECT_EQ(json::parse(requests[k].body)["message"], std::to_string(44 + k));
    std::lock_guard lock(traceMutex);
    ASSERT_EQ(traced.size(), 44u);
    EXPECT_THAT(traced[0],
                HasSubstr("webhook: queue full, the test post to " + receiver.Url() + " dropped"));
}

TEST(Webhooks, AReceiverThatHangsHoldsUpNoOther) {
    Receiver dead([](std::size_t) { return 0; });
    Receiver alive([](std::size_t) { return 200; });
    Reports reports;
    // Each post to the dead one takes its whole time-out, and is tried again.
    Webhooks hooks({dead.Url(), alive.Url()}, {5s, 3, 1s}, reports.Sink());
    const auto before = Clock::now();
    hooks.Post(EventKind::kUtilityFailure, "power gone", SomeUps());
    hooks.Post(EventKind::kBatteryLow, "battery low", SomeUps());
    ASSERT_TRUE(alive.WaitFor(2, 3s)) << "the posts to the working receiver waited";
    EXPECT_LT(Clock::now() - before, 3s);
    const auto requests = alive.Requests();
    EXPECT_EQ(json::parse(requests[0].body)["event"], "utility_failure");
    EXPECT_EQ(json::parse(requests[1].body)["event"], "battery_low");
    EXPECT_TRUE(dead.WaitFor(1, 3s));
    EXPECT_EQ(dead.Requests().size(), 1u);
}

TEST(Webhooks, WithoutUrlsNothingHappens) {
    Webhooks hooks({}, {}, nullptr);
    EXPECT_TRUE(hooks.Empty());
    hooks.Post(EventKind::kTest, "t", UpsSnapshot{});
    EXPECT_TRUE(hooks.PostNow(EventKind::kTest, "t", UpsSnapshot{}));
}

}  // namespace
}  // namespace torvane::watch
