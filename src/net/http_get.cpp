#include "net/http_get.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string_view>

#include "net/secure_defaults.hpp"
#include "net/shared_connections.hpp"

namespace gdo::net {
namespace {

constexpr long MAX_REDIRECTS = 10;

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// One transfer: the curl handle, what the header lines said, and the first failure raised by a
// handler (kept to be rethrown once curl has unwound, since exceptions must not cross C code).
class Transfer {
public:
    Transfer(const std::string& url, const TrustStore& trust, const GetOptions& options,
             const StreamHandlers& handlers)
        : handle_(options.shared != nullptr ? options.shared->takeHandle() : curl_easy_init(),
                  HandleRelease{options.shared}),
          options_(options),
          handlers_(handlers) {
        if (!handle_) throw NetError("cannot create a libcurl handle");
        set(CURLOPT_URL, url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
        applySecureDefaults(handle_.get(), trust);
        if (options.shared != nullptr) options.shared->attach(handle_.get());
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        set(CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
        set(CURLOPT_MAXREDIRS, MAX_REDIRECTS);
        if (options.connectTimeout.count() > 0) {
            set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectTimeout.count()));
        }
        if (options.stallTimeout.count() > 0 || options.minBytesPerSecond > 0 ||
            options.cancelled != nullptr) {
            // curl's own low-speed check averages over several seconds, so a reply that sent a
            // little and then stopped would outlive the limit; this watches the last arrival.
            set(CURLOPT_NOPROGRESS, 0L);
            set(CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
            set(CURLOPT_XFERINFODATA, this);
        }
        set(CURLOPT_ERRORBUFFER, errorText_);
        set(CURLOPT_HEADERFUNCTION, &Transfer::onHeaderLine);
        set(CURLOPT_HEADERDATA, this);
        set(CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        set(CURLOPT_WRITEDATA, this);
    }

    void run() {
        const CURLcode result = curl_easy_perform(handle_.get());
        if (failure_) std::rethrow_exception(failure_);
        if (result != CURLE_OK) {
            const std::string detail =
                errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(result);
            throw NetError(detail);
        }
        deliverHeadersOnce();  // a reply without a body
    }

private:
    template <typename Value>
    void set(CURLoption option, Value value) {
        if (curl_easy_setopt(handle_.get(), option, value) != CURLE_OK) {
            throw NetError("libcurl refused an option");
        }
    }

    static std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        transfer->lastArrival_ = std::chrono::steady_clock::now();
        transfer->arrived_ += size * count;
        const std::string_view line(data, size * count);
        // Each reply (a redirect, then its target) starts with a status line of its own.
        if (startsWithIgnoringCase(line, "HTTP/")) transfer->contentLength_.reset();
        constexpr std::string_view header = "content-length:";
        if (startsWithIgnoringCase(line, header)) {
            transfer->contentLength_ = std::string(trimmed(line.substr(header.size())));
        }
        return size * count;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
        auto* transfer = static_cast<Transfer*>(self);
        const std::size_t length = size * count;
        transfer->lastArrival_ = std::chrono::steady_clock::now();
        transfer->arrived_ += length;
        try {
            transfer->deliverHeadersOnce();
            transfer->received_ += length;
            if (transfer->options_.maxBodyBytes != 0 &&
                transfer->received_ > transfer->options_.maxBodyBytes) {
                throw NetError("reply body is larger than " +
                               std::to_string(transfer->options_.maxBodyBytes) + " bytes");
            }
            if (transfer->handlers_.onData) {
                transfer->handlers_.onData(
                    ByteView(reinterpret_cast<const std::uint8_t*>(data), length));
            }
            return length;
        } catch (...) {
            transfer->failure_ = std::current_exception();
            return 0;  // anything but `length` aborts the transfer
        }
    }

    // Called by curl at least once a second while the transfer runs.
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* transfer = static_cast<Transfer*>(self);
        if (transfer->options_.cancelled != nullptr && transfer->options_.cancelled->load()) {
            transfer->failure_ = std::make_exception_ptr(NetError("transfer abandoned"));
            return 1;
        }
        const auto now = std::chrono::steady_clock::now();
        const auto stall = transfer->options_.stallTimeout;
        if (stall.count() > 0 && now - transfer->lastArrival_ >= stall) {
            transfer->failure_ = std::make_exception_ptr(
                NetError("no data received for " + std::to_string(stall.count()) + " s"));
            return 1;
        }
        if (transfer->tooSlow(now)) {
            transfer->failure_ = std::make_exception_ptr(
                NetError("fewer than " + std::to_string(transfer->options_.minBytesPerSecond) +
                         " bytes a second received over " +
                         std::to_string(transfer->options_.slowWindow.count()) + " s"));
            return 1;
        }
        return 0;
    }

    // Whether the bytes of the last window, once the transfer has lasted that long, fall below
    // the floor: a mirror that trickles a byte now and then never stalls, but must give way.
    bool tooSlow(std::chrono::steady_clock::time_point now) {
        const std::size_t floor = options_.minBytesPerSecond;
        if (floor == 0) return false;
        const auto window = options_.slowWindow;
        // A sample a sixtieth of the window apart is enough to tell, and keeps the list short.
        if (now - samples_.back().time >= window / 60) samples_.push_back({now, arrived_});
        while (samples_.size() > 1 && samples_[1].time <= now - window) samples_.pop_front();
        const Sample& start = samples_.front();
        if (start.time > now - window) return false;
        return arrived_ - start.arrived <
               floor * static_cast<std::size_t>(std::max<std::int64_t>(window.count(), 1));
    }

    void deliverHeadersOnce() {
        if (headersDelivered_) return;
        headersDelivered_ = true;
        long status = 0;
        curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
        if (handlers_.onHeaders) handlers_.onHeaders(status, contentLength_);
    }

    // A handle of the run's shared ones goes back to them; one of its own is cleaned up.
    struct HandleRelease {
        const SharedConnections* shared;
        void operator()(CURL* handle) const {
            if (shared != nullptr) {
                shared->giveBack(handle);
            } else {
                curl_easy_cleanup(handle);
            }
        }
    };
    std::unique_ptr<CURL, HandleRelease> handle_;
    const GetOptions& options_;
    const StreamHandlers& handlers_;
    char errorText_[CURL_ERROR_SIZE] = {};
    std::optional<std::string> contentLength_;
    std::exception_ptr failure_;
    bool headersDelivered_ = false;
    std::chrono::steady_clock::time_point lastArrival_ = std::chrono::steady_clock::now();
    std::size_t received_ = 0;  // body bytes
    std::size_t arrived_ = 0;   // header and body bytes, for the speed floor
    struct Sample {
        std::chrono::steady_clock::time_point time;
        std::size_t arrived;
    };
    std::deque<Sample> samples_{{std::chrono::steady_clock::now(), 0}};
};

}  // namespace

void httpGetStream(const std::string& url, const TrustStore& trust, const GetOptions& options,
                   const StreamHandlers& handlers) {
    initialiseCurlOnce();
    Transfer transfer(url, trust, options, handlers);
    transfer.run();
}

}  // namespace gdo::net
