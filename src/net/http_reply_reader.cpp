#include "net/http_reply_reader.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/wipe.hpp"
#include "net/http_get.hpp"

namespace gdo::net {
namespace {

constexpr std::size_t READ_PIECE = 16 * 1024;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "HTTP/d.d NNN" followed by the end of the line or a blank and any reason text.
std::optional<long> statusOf(const std::string& line) {
    if (line.size() < 12 || !line.starts_with("HTTP/") || !isDigit(line[5]) || line[6] != '.' ||
        !isDigit(line[7]) || line[8] != ' ') {
        return std::nullopt;
    }
    if (!isDigit(line[9]) || !isDigit(line[10]) || !isDigit(line[11]) ||
        (line.size() > 12 && line[12] != ' ')) {
        return std::nullopt;
    }
    const long status = std::stol(line.substr(9, 3));
    if (status < 100) return std::nullopt;
    return status;
}

std::size_t parseSize(const std::string& text, int base, const char* what) {
    std::size_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end) {
        throw NetError(std::string("malformed ") + what + " in the reply");
    }
    return value;
}

}  // namespace

HttpReplyReader::HttpReplyReader(ByteSource source) : source_(std::move(source)) {}

HttpReplyReader::~HttpReplyReader() {
    wipe(buffer_);
}

bool HttpReplyReader::fill() {
    if (position_ > 0) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(position_));
        position_ = 0;
    }
    const std::size_t kept = buffer_.size();
    buffer_.resize(kept + READ_PIECE);
    const std::size_t received = source_(buffer_.data() + kept, READ_PIECE);
    buffer_.resize(kept + received);
    return received > 0;
}

std::optional<std::string> HttpReplyReader::readLine(std::size_t limit) {
    std::size_t searched = 0;
    while (true) {
        const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(position_);
        const auto end = std::find(begin + static_cast<std::ptrdiff_t>(searched), buffer_.end(),
                                   std::uint8_t{'\n'});
        if (end != buffer_.end()) {
            std::string line(begin, end);
            position_ += line.size() + 1;
            if (line.ends_with('\r')) line.pop_back();
            if (line.size() > limit) return std::nullopt;
            return line;
        }
        searched = buffer_.size() - position_;
        if (searched > limit + 1 || !fill()) return std::nullopt;
    }
}

std::optional<long> HttpReplyReader::readStatusLine() {
    const auto line = readLine(MAX_LINE_BYTES);
    if (!line) return std::nullopt;
    return statusOf(*line);
}

HttpReplyReader::Framing HttpReplyReader::readHeaders() {
    Framing framing;
    std::size_t headerBytes = 0;
    while (true) {
        const auto line = readLine(MAX_LINE_BYTES);
        if (!line) throw NetError("reply headers cut short or too long");
        if (line->empty()) return framing;
        headerBytes += line->size();
        if (headerBytes > MAX_HEADER_BYTES) throw NetError("reply headers too long");
        const auto colon = line->find(':');
        if (colon == std::string::npos || colon == 0) throw NetError("malformed reply header");
        const std::string name = lowerCase(line->substr(0, colon));
        const std::string value = trimmed(line->substr(colon + 1));
        if (name == "transfer-encoding") {
            framing.chunked = lowerCase(value).ends_with("chunked");
        } else if (name == "content-length") {
            const std::size_t length = parseSize(value, 10, "Content-Length");
            if (framing.contentLength && *framing.contentLength != length) {
                throw NetError("conflicting Content-Length headers in the reply");
            }
            framing.contentLength = length;
        }
    }
}

Bytes HttpReplyReader::readBody() {
    const Framing framing = readHeaders();
    if (framing.chunked) return readChunkedBody();
    if (framing.contentLength) return readExactly(*framing.contentLength);
    return readToEnd();
}

void HttpReplyReader::takeInto(Bytes& body, std::size_t count) {
    while (count > 0) {
        if (position_ == buffer_.size() && !fill()) throw NetError("reply body cut short");
        const std::size_t piece = std::min(count, buffer_.size() - position_);
        const auto from = buffer_.begin() + static_cast<std::ptrdiff_t>(position_);
        body.insert(body.end(), from, from + static_cast<std::ptrdiff_t>(piece));
        position_ += piece;
        count -= piece;
    }
}

Bytes HttpReplyReader::readExactly(std::size_t count) {
    if (count > MAX_BODY_BYTES) throw NetError("reply body too large");
    Bytes body;
    body.reserve(count);  // grown in place, no copy left behind
    takeInto(body, count);
    return body;
}

Bytes HttpReplyReader::readToEnd() {
    Bytes body;
    while (position_ < buffer_.size() || fill()) {
        if (body.size() + buffer_.size() - position_ > MAX_BODY_BYTES) {
            throw NetError("reply body too large");
        }
        takeInto(body, buffer_.size() - position_);
    }
    return body;
}

Bytes HttpReplyReader::readChunkedBody() {
    Bytes body;
    while (true) {
        const auto sizeLine = readLine(MAX_LINE_BYTES);
        if (!sizeLine) throw NetError("reply body cut short");
        const std::string sizeText = trimmed(sizeLine->substr(0, sizeLine->find(';')));
        const std::size_t size = parseSize(sizeText, 16, "chunk size");
        if (size == 0) break;
        if (size > MAX_BODY_BYTES - body.size()) throw NetError("reply body too large");
        takeInto(body, size);
        const auto end = readLine(0);
        if (!end || !end->empty()) throw NetError("malformed chunk in the reply");
    }
    // Trailer fields, ignored like every other header, up to the closing empty line.
    std::size_t trailerBytes = 0;
    while (true) {
        const auto trailer = readLine(MAX_LINE_BYTES);
        if (!trailer) throw NetError("reply trailer cut short");
        if (trailer->empty()) return body;
        trailerBytes += trailer->size();
        if (trailerBytes > MAX_HEADER_BYTES) throw NetError("reply trailer too long");
    }
}

}  // namespace gdo::net
