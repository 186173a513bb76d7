// The parts of the webhooks and the secure mail that differ between the platforms or that the
// tests check on their own. Not for the agent's other code.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "watch/mail_server.h"

namespace torvane::watch::notify_detail {

// The system's name for this computer, for webhook bodies and the mail's sender ("localhost"
// when it has none).
std::string ThisHostName();

// What one HTTP POST did.
struct PostResult {
    bool ok = false;
    long status = 0;    // the HTTP status, 0 when no answer came
    std::string why;    // for the report: "HTTP 200", "HTTP 500", "Timeout was reached", ...
    bool retry = true;  // false when another attempt cannot fare better
};
// One POST of a JSON body to `url`, within `timeout`. It ends early, as failed, once `stop` is
// set. The Windows build has no HTTP client and always fails.
PostResult PostJson(const std::string& url, const std::string& body,
                    std::chrono::milliseconds timeout, const std::atomic<bool>* stop);

// The URL as a report line may show it: a password in it ("https://user:secret@host/") becomes
// "***"; a token in the query (Gotify's ?token=) is left, since it is also what names the target.
std::string WithoutPassword(std::string_view url);

// `text` without CR and LF (each becomes a blank), so that a subject or an address cannot add
// header lines of its own.
std::string OneLine(std::string_view text);

// The whole mail as it goes after DATA: Date, From, To, Subject and Message-ID headers, a blank
// line, the body with CRLF line ends. Dot-stuffing is the transport's.
std::string MailMessage(const std::string& from, const std::string& to, const std::string& subject,
                        const std::string& body, std::time_t now);

// `when` (calendar seconds) as ISO 8601 UTC: "2026-12-11T00:27:38Z".
std::string IsoTime(std::int64_t when);

}  // namespace torvane::watch::notify_detail
