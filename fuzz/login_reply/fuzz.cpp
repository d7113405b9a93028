// The account server's reply as the launcher reads it: the status line, then for status 200 the
// headers and body, read as JSON and field by field as LoginResponse does. The bytes
// arrive in pieces whose sizes the input picks. Whatever the server sends, the reader takes no
// more than its bounds allow and every failure is one the launcher handles.
#include <algorithm>
#include <cstdlib>

#include "channel/message.hpp"
#include "launcher/json_reply.hpp"
#include "launcher/login_reply.hpp"
#include "launcher/whole_number.hpp"
#include "net/http_get.hpp"
#include "net/http_reply_reader.hpp"
#include "protocol/localizer.hpp"

namespace {

using gdo::net::HttpReplyReader;

// What a status line may cost: the longest line, plus the pieces read past it.
constexpr std::size_t STATUS_LINE_READ_BOUND = HttpReplyReader::MAX_LINE_BYTES + 2 * 16 * 1024;

void readFields(const gdo::channel::Message& parsed) {
    try {
        const gdo::LoginReply answer(parsed);
        const std::optional<std::string> success = answer.success();
        if (success == "true") {
            (void)answer.text("cookie", "NoCookieGiven");
            (void)answer.text("gameserver", "NoServerGiven");
        } else if (success == "false") {
            (void)answer.text("banner", gdo::localizer::ERR_InvalidLogin);
        } else if (success == "partial") {
            (void)answer.optionalText("responseToken");
            (void)answer.text("banner", "");
        } else if (success == "delayed") {
            const std::int64_t eta = answer.wholeSeconds("eta", 5);
            if (gdo::localizer::queueText(eta).find(std::to_string(eta)) == std::string::npos)
                std::abort();
            (void)answer.optionalText("queueToken");
        }
    } catch (const gdo::LoginReplyError&) {
    } catch (const gdo::WholeNumberError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::uint8_t* next = data + 1;
    const std::uint8_t* const end = data + size;
    std::size_t delivered = 0;
    HttpReplyReader reader([&](std::uint8_t* buffer, std::size_t capacity) {
        const std::size_t count = std::min({capacity, piece, static_cast<std::size_t>(end - next)});
        std::copy(next, next + count, buffer);
        next += count;
        delivered += count;
        return count;
    });

    const std::optional<long> status = reader.readStatusLine();
    if (delivered > STATUS_LINE_READ_BOUND) std::abort();
    if (status && (*status < 100 || *status > 999)) std::abort();
    if (status != 200) return 0;

    gdo::Bytes body;
    try {
        body = reader.readBody();
    } catch (const gdo::net::NetError&) {
        return 0;
    }
    if (body.size() > HttpReplyReader::MAX_BODY_BYTES) std::abort();
    if (const auto parsed = gdo::readJsonReply(gdo::asText(body))) readFields(*parsed);
    return 0;
}
