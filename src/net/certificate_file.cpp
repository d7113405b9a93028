#include "net/certificate_file.hpp"

#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "platform/readable_file.hpp"

namespace gdo::net {
namespace {

// Fewer blocks than this per thread are not worth a thread.
constexpr std::size_t BLOCKS_PER_THREAD = 16;
constexpr std::size_t MAX_THREADS = 8;

// Where each PEM block of `text` begins.
std::vector<std::size_t> blockStarts(std::string_view text) {
    constexpr std::string_view begin = "-----BEGIN ";
    std::vector<std::size_t> starts;
    for (std::size_t at = text.find(begin); at != std::string_view::npos;
         at = text.find(begin, at + 1)) {
        if (at == 0 || text[at - 1] == '\n') starts.push_back(at);
    }
    return starts;
}

using Infos = STACK_OF(X509_INFO);

void freeInfos(Infos* infos) {
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
}

// The blocks of `text`, decoded in as many parts side by side, in their order; none when a part
// cannot be decoded.
std::optional<std::vector<Infos*>> decodeInParts(std::string_view text,
                                                 const std::vector<std::size_t>& starts,
                                                 std::size_t parts) {
    std::vector<Infos*> decoded(parts, nullptr);
    {
        std::vector<std::jthread> threads;
        for (std::size_t part = 0; part < parts; ++part) {
            const std::size_t from = part == 0 ? 0 : starts[starts.size() * part / parts];
            const std::size_t to =
                part + 1 == parts ? text.size() : starts[starts.size() * (part + 1) / parts];
            threads.emplace_back([&decoded, part, piece = text.substr(from, to - from)] {
                BIO* bio = BIO_new_mem_buf(piece.data(), static_cast<int>(piece.size()));
                if (bio == nullptr) return;
                decoded[part] = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
                BIO_free(bio);
            });
        }
    }
    if (std::all_of(decoded.begin(), decoded.end(), [](Infos* infos) { return infos != nullptr; }))
        return decoded;
    for (Infos* infos : decoded) freeInfos(infos);
    return std::nullopt;
}

}  // namespace

bool addCertificateFile(void* opaqueStore, const std::string& path) {
    auto* store = static_cast<X509_STORE*>(opaqueStore);
    std::string text;
    try {
        const std::vector<std::uint8_t> bytes = ReadableFile(path).readAll();
        text.assign(bytes.begin(), bytes.end());
    } catch (const std::system_error&) {
    }
    const std::vector<std::size_t> starts = blockStarts(text);
    const std::size_t parts = std::min<std::size_t>(
        {platform::usableProcessorCount(), MAX_THREADS, starts.size() / BLOCKS_PER_THREAD});
    std::optional<std::vector<Infos*>> decoded;
    if (parts > 1) decoded = decodeInParts(text, starts, parts);
    // Whatever is unusual is left to OpenSSL's own loading, which then says what it says.
    if (!decoded) return X509_STORE_load_file(store, path.c_str()) == 1;
    bool added = true;
    std::size_t count = 0;
    for (Infos* infos : *decoded) {
        for (int i = 0; added && i < sk_X509_INFO_num(infos); ++i) {
            const X509_INFO* info = sk_X509_INFO_value(infos, i);
            if (info->x509 != nullptr) {
                added = X509_STORE_add_cert(store, info->x509) == 1;
                ++count;
            }
            if (added && info->crl != nullptr) {
                added = X509_STORE_add_crl(store, info->crl) == 1;
                ++count;
            }
        }
        freeInfos(infos);
    }
    return added && count > 0;
}

}  // namespace gdo::net
