// Inputs nested far deeper than any real one: a message frame, a mirror list, a manifest. Each
// must be refused through its ordinary failure path instead of recursing off the end of the
// stack while it is decoded, copied or printed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "channel/message_codec.hpp"
#include "channel/queue.hpp"
#include "patcher/patcher.hpp"
#include "support/temp_dir.hpp"
#include "support/test_pki.hpp"
#include "support/tls_test_server.hpp"

namespace {

using gdo::Bytes;
using gdo::ByteView;
using gdo::channel::ChannelError;
using gdo::channel::Message;

// Far past what any thread's stack holds when each level is one recursive call.
constexpr std::size_t DEEP = 200'000;

// `levels` nested JSON arrays around `core`.
std::string nestedJson(std::size_t levels, const std::string& core = "") {
    return std::string(levels, '[') + core + std::string(levels, ']');
}

// A MessagePack frame of `levels` one-element arrays around null.
Bytes nestedFrame(std::size_t levels) {
    Bytes frame(levels, 0x91);
    frame.push_back(0xC0);
    return frame;
}

TEST(NestedInput, MessageFramesDeeperThanTheLimitAreChannelErrors) {
    const struct {
        const char* what;
        Bytes frame;
        bool accepted;
    } cases[] = {
        {"at the limit", nestedFrame(gdo::channel::MAX_NESTING), true},
        {"one past the limit", nestedFrame(gdo::channel::MAX_NESTING + 1), false},
        {"a whole frame of nesting", nestedFrame(gdo::channel::MAX_FRAME_BYTES - 1), false},
        {"maps inside arrays",
         [] {
             Bytes frame;
             for (std::size_t i = 0; i < 30'000; ++i) frame.insert(frame.end(), {0x81, 0xA0, 0x91});
             frame.push_back(0xC0);
             return frame;
         }(),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.accepted) {
            const Message message = gdo::channel::decodeMessage(c.frame);
            EXPECT_EQ(gdo::channel::encodeMessage(message), c.frame);
        } else {
            EXPECT_THROW(gdo::channel::decodeMessage(c.frame), ChannelError);
        }
    }
}

TEST(NestedInput, ReceiverDropsTheDeepFrameAndHandsOverTheNextMessage) {
    auto [sender, receiverEnd] = gdo::platform::PacketPipe::createPair();
    gdo::channel::QueueReceiver receiver(std::move(receiverEnd));
    const Bytes deep = nestedFrame(gdo::channel::MAX_FRAME_BYTES - 1);
    const Bytes next = gdo::channel::encodeMessage(Message::array({3, "after"}));
    ASSERT_EQ(sender.trySend(deep), gdo::platform::PacketPipe::Outcome::done);
    ASSERT_EQ(sender.trySend(next), gdo::platform::PacketPipe::Outcome::done);
    EXPECT_THROW(receiver.tryTake(), ChannelError);
    EXPECT_EQ(receiver.tryTake(), Message::array({3, "after"}));
}

// The patcher's initialisation against an HTTPS server holding the two mirror lists and the
// manifest; the install base is a directory holding one file, "old".
class NestedDocuments : public ::testing::Test {
protected:
    NestedDocuments() {
        std::ofstream(base / "data.bin") << "old";
        ::setenv("PATCHER_BASE", base.path().c_str(), 1);
    }
    ~NestedDocuments() override { ::unsetenv("PATCHER_BASE"); }

    gdo::Patcher initialise(const std::string& primary, const std::string& backup,
                            const std::string& manifest) {
        gdo::test::TlsTestServer server;
        for (const auto& [path, body] : {std::pair{"/api/mirrors", primary},
                                         {"/mirrors.txt", backup},
                                         {"/content/patchmanifest.txt", manifest}}) {
            server.http().Get(path,
                              [content = body](const httplib::Request&, httplib::Response& reply) {
                                  reply.set_content(content, "application/json");
                              });
        }
        server.start();
        return gdo::Patcher({server.url("/api/mirrors"),
                             server.url("/mirrors.txt"),
                             server.url("/content/patchmanifest.txt"),
                             server.url("/patches/"),
                             {gdo::test::TestPki::shared().caFile.string()}});
    }

    gdo::test::TempDir base;
};

TEST_F(NestedDocuments, DeepPrimaryMirrorListCountsAsUnreadable) {
    const gdo::Patcher patcher =
        initialise(nestedJson(DEEP), R"(["https://backup.example/patches/"])", "{}");
    EXPECT_EQ(patcher.mirrors(), std::vector<std::string>{"https://backup.example/patches/"});
}

TEST_F(NestedDocuments, DeepManifestsFailTheInitialisation) {
    const std::string oldHash = "c00dbbc9dadfbe1e232e93a729dd4752fade0abf";  // SHA-1 of "old"
    const struct {
        const char* what;
        std::string manifest;
    } cases[] = {
        {"nesting at the top", nestedJson(DEEP)},
        {"a descriptor under the installed content's hash",
         R"({"data.bin": {"hash": "0000000000000000000000000000000000000000", "patches": {")" +
             oldHash + R"(": )" + nestedJson(DEEP) + "}}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(initialise(R"(["https://mirror.example/patches/"])", "[]", c.manifest),
                     gdo::PatcherInitError);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(base.path()), {}), 1)
            << "nothing is written";
    }
}

}  // namespace
