#include "patcher/release_signature.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "codec/base64.hpp"
#include "codec/ed25519.hpp"

namespace gdo {
namespace {

using namespace std::chrono;

const std::string EXPIRES = "expires";
const std::string MANIFEST_SHA256 = "manifest_sha256";
const std::string RELEASE = "release";
const std::string SIGNATURE = "signature";

// A signature document is four short fields; anything nested is not one.
constexpr int MAX_DEPTH = 1;

nlohmann::json signedObject(const SignedRelease& release) {
    // nlohmann::json keeps object members sorted by key, so dump() writes the canonical form.
    return {{EXPIRES, utcTimestamp(release.expires)},
            {MANIFEST_SHA256, release.manifestSha256},
            {RELEASE, release.release}};
}

bool isLowerHex(const std::string& text, std::size_t length) {
    if (text.size() != length) return false;
    for (const char character : text) {
        if (!((character >= '0' && character <= '9') || (character >= 'a' && character <= 'f'))) {
            return false;
        }
    }
    return true;
}

const nlohmann::json& field(const nlohmann::json& document, const std::string& key) {
    const auto found = document.find(key);
    if (found == document.end()) throw UnreadableSignatureError("no field " + key);
    return *found;
}

const std::string& textField(const nlohmann::json& document, const std::string& key) {
    const nlohmann::json& value = field(document, key);
    if (!value.is_string()) throw UnreadableSignatureError("field " + key + " is not a text");
    return value.get_ref<const std::string&>();
}

}  // namespace

std::string SignedRelease::signedBytes() const {
    return signedObject(*this).dump();
}

std::string SignatureDocument::make(const SignedRelease& release, const std::string& privatePem) {
    nlohmann::json document = signedObject(release);
    document[SIGNATURE] = base64::encode(ed25519::sign(privatePem, asBytes(release.signedBytes())));
    return document.dump() + "\n";
}

SignatureDocument SignatureDocument::parse(ByteView bytes) {
    if (bytes.empty()) throw UnreadableSignatureError("empty");
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(
            bytes, [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
                if (depth > MAX_DEPTH) throw UnreadableSignatureError("nested values");
                return true;
            });
    } catch (const nlohmann::json::exception&) {
        throw UnreadableSignatureError("not JSON");
    }
    if (!document.is_object()) throw UnreadableSignatureError("not a JSON object");
    for (const auto& [key, value] : document.items()) {
        if (key != EXPIRES && key != MANIFEST_SHA256 && key != RELEASE && key != SIGNATURE) {
            throw UnreadableSignatureError("a field other than the four");
        }
    }
    SignatureDocument read;
    const std::optional<sys_seconds> expires = parseUtcTimestamp(textField(document, EXPIRES));
    if (!expires) throw UnreadableSignatureError("field expires is not a UTC time");
    read.release.expires = *expires;
    read.release.manifestSha256 = textField(document, MANIFEST_SHA256);
    if (!isLowerHex(read.release.manifestSha256, 64)) {
        throw UnreadableSignatureError("field manifest_sha256 is not a SHA-256 in hexadecimal");
    }
    const nlohmann::json& release = field(document, RELEASE);
    if (!release.is_number_unsigned()) {
        throw UnreadableSignatureError("field release is not a whole number");
    }
    read.release.release = release.get<std::uint64_t>();
    std::optional<Bytes> signature = base64::decode(textField(document, SIGNATURE));
    if (!signature || signature->size() != ed25519::SIGNATURE_BYTES) {
        throw UnreadableSignatureError("field signature is not a base64 Ed25519 signature");
    }
    read.signature = std::move(*signature);
    return read;
}

std::string utcTimestamp(sys_seconds time) {
    const sys_days day = floor<days>(time);
    const year_month_day date(day);
    const hh_mm_ss<seconds> clock(time - day);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                  int(clock.minutes().count()), int(clock.seconds().count()));
    return text;
}

std::optional<sys_seconds> parseUtcTimestamp(std::string_view text) {
    static constexpr std::string_view FORM = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != FORM.size()) return std::nullopt;
    for (std::size_t i = 0; i < FORM.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (FORM[i] == 'd' ? !digit : text[i] != FORM[i]) return std::nullopt;
    }
    const auto number = [text](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const year_month_day date{year(number(0, 4)), month(unsigned(number(5, 2))),
                              day(unsigned(number(8, 2)))};
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
}

}  // namespace gdo
