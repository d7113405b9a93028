#pragma once

#include <map>
#include <optional>
#include <string>

#include "common/bytes.hpp"

namespace gdo::fuzz {

// What the network answers in a fuzz run: replies chosen by the fuzz input, served by
// net::httpGet and net::httpGetStream in place of libcurl, with the same body caps.
struct ScriptedReply {
    long status = 200;
    Bytes body;
    std::optional<std::string> contentLength;  // none: the body's own length
};

class ScriptedHttp {
public:
    // Replaces every scripted reply. URLs not scripted and not under a scripted prefix get 404.
    static void reset();
    static void reply(const std::string& url, ScriptedReply reply);
    // The reply for every URL that begins with `prefix`, unless the URL itself is scripted.
    static void replyUnder(const std::string& prefix, ScriptedReply reply);
    static int requests();
};

}  // namespace gdo::fuzz
