#include <gtest/gtest.h>

#include <thread>

#include "channel/queue.hpp"
#include "platform/platform.hpp"

namespace gdo::channel {
namespace {

using namespace std::chrono_literals;

// Compares two messages element by element, kinds included (an integer never becomes a flag,
// a text never becomes a number).
bool sameKinds(const Message& a, const Message& b) {
    if (a.is_array() != b.is_array()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameKinds(a[i], b[i])) return false;
        }
        return true;
    }
    return a.is_null() == b.is_null() && a.is_boolean() == b.is_boolean() &&
           a.is_string() == b.is_string() && a.is_number_integer() == b.is_number_integer() &&
           a.is_number_float() == b.is_number_float() && a == b;
}

Message mixedMessage(int i) {
    switch (i % 8) {
        case 0:
            return i;  // a bare type code
        case 1:
            return Message::array({3, "status line\nwith a break " + std::to_string(i)});
        case 2:
            return Message::array({0, "ERR006: text", true});
        case 3:
            return Message::array({"user name " + std::to_string(i), "pässwörd ✓"});  // credentials
        case 4:
            return nullptr;  // a cancelled two-step login
        case 5:
            return true;  // the retry answer
        case 6:
            return Message::array({1, "2.0.0", nullptr, "https://example.test/"});
        default:
            return Message::array({4, -1});
    }
}

// Runs `body` in a child process the way the program starts its launcher process, and waits
// for it to end.
class ChildProcess {
public:
    explicit ChildProcess(const std::function<void()>& body)
        : child_(platform::startChildProcess("queue-peer", body)) {}
    ~ChildProcess() { EXPECT_EQ(child_.wait(), 0); }

private:
    platform::StartedChild child_;
};

TEST(MessageQueue, TwoProcessesExchangeTenThousandMessagesInOrderWithKindsIntact) {
    MessageQueue toPeer = MessageQueue::create();
    MessageQueue fromPeer = MessageQueue::create();
    constexpr int COUNT = 10000;
    ChildProcess peer([&] {
        toPeer.sender.reset();
        fromPeer.receiver.reset();
        for (int i = 0; i < COUNT; ++i) fromPeer.sender->put(toPeer.receiver->take(), 500ms);
    });
    toPeer.receiver.reset();
    fromPeer.sender.reset();

    std::thread writer([&] {
        for (int i = 0; i < COUNT; ++i) toPeer.sender->put(mixedMessage(i), 1000ms);
    });
    int mismatches = 0;
    for (int i = 0; i < COUNT; ++i) {
        const Message echoed = fromPeer.receiver->take();
        if (!sameKinds(echoed, mixedMessage(i))) {
            ADD_FAILURE() << "message " << i << " came back as " << echoed.dump();
            if (++mismatches > 5) break;
        }
    }
    writer.join();
}

TEST(MessageQueue, SenderKnowsWhetherTheReceiverHasTakenEverything) {
    MessageQueue toWindow = MessageQueue::create();
    MessageQueue toLauncher = MessageQueue::create();
    ChildProcess launcher([&] {
        toWindow.receiver.reset();
        toLauncher.sender.reset();
        const bool emptyAtStart = toWindow.sender->empty();
        toWindow.sender->put(Message::array({3, "in flight"}), 500ms);
        const bool emptyBeforeTake = toWindow.sender->empty();
        toLauncher.receiver->take();  // the window says it has taken the message
        const bool emptyAfterTake = toWindow.sender->empty();
        toWindow.sender->put(Message::array({emptyAtStart, emptyBeforeTake, emptyAfterTake}),
                             500ms);
    });
    toWindow.sender.reset();
    toLauncher.receiver.reset();

    std::this_thread::sleep_for(200ms);  // leave the launcher time to ask before the window takes
    EXPECT_EQ(toWindow.receiver->take(), Message::array({3, "in flight"}));
    // The acknowledgement travels back before the window's next message.
    toLauncher.sender->put(true, 1000ms);
    EXPECT_EQ(toWindow.receiver->take(), Message::array({true, false, true}));
}

TEST(MessageQueue, PostToSelfQueuesBehindWhatHasArrived) {
    MessageQueue queue = MessageQueue::create();
    queue.sender->put(1, 500ms);
    queue.sender->put(2, 500ms);
    std::this_thread::sleep_for(50ms);
    queue.receiver->postToSelf(Message::array({0, "fatal", true}));
    EXPECT_EQ(queue.receiver->tryTake(), Message(1));
    EXPECT_EQ(queue.receiver->tryTake(), Message(2));
    EXPECT_EQ(queue.receiver->tryTake(), Message::array({0, "fatal", true}));
    EXPECT_FALSE(queue.receiver->tryTake().has_value());
    EXPECT_TRUE(queue.receiver->empty());
    // A message posted to self is not one the sender is waiting to see taken.
    EXPECT_TRUE(queue.sender->empty());
}

TEST(MessageQueue, SendTimesOutWhenNoRoomComes) {
    MessageQueue queue = MessageQueue::create();
    const Message bulky = std::string(32 * 1024, 'x');
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(
        {
            for (int i = 0; i < 1000; ++i) queue.sender->put(bulky, 300ms);
        },
        QueueTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    // What was sent before the time-out arrives whole.
    EXPECT_EQ(queue.receiver->tryTake(), bulky);
}

TEST(MessageQueue, GarbageOnTheWireIsAClearError) {
    const std::vector<std::pair<std::string, Bytes>> frames = {
        {"truncated payload", {0x92, 0xa1}},
        {"malformed payload", {0xc1, 0xc1}},
        {"oversized frame", Bytes(MAX_FRAME_BYTES + 1, 0xa0)},
    };
    for (const auto& [what, frame] : frames) {
        SCOPED_TRACE(what);
        MessageQueue queue = MessageQueue::create();
        ASSERT_EQ(queue.sender->pipe().trySend(frame), gdo::platform::PacketPipe::Outcome::done);
        EXPECT_THROW(queue.receiver->take(), ChannelError);
    }
    EXPECT_THROW(decodeMessage(Bytes{0x93, 0x01}), ChannelError);
}

TEST(MessageQueue, TakeReportsAClosedQueue) {
    MessageQueue queue = MessageQueue::create();
    queue.sender->put(7, 500ms);
    queue.sender.reset();
    EXPECT_EQ(queue.receiver->take(), Message(7));
    EXPECT_THROW(queue.receiver->take(), QueueClosed);
}

// Sizes around the packet size and up to the largest real texts, and beyond.
TEST(MessageQueue, LargeMessagesArriveWholeWithoutMeetingTheSendTimeOut) {
    MessageQueue queue = MessageQueue::create();
    queue.receiver->startReading();  // reading, but taking nothing until everything is sent
    std::vector<Message> sent;
    for (const std::size_t size : {MAX_FRAME_BYTES - 16, MAX_FRAME_BYTES, MAX_FRAME_BYTES + 1,
                                   (std::size_t{1} << 20) + 100, std::size_t{3} << 20}) {
        std::string text(size, 'x');
        for (std::size_t i = 0; i < size; i += 101) text[i] = static_cast<char>('a' + i % 26);
        sent.push_back(Message::array({0, text, true}));
        queue.sender->put(sent.back(), 500ms);
        queue.sender->put(7, 500ms);
    }
    for (const Message& message : sent) {
        EXPECT_TRUE(queue.receiver->take() == message) << message[1].get<std::string>().size();
        EXPECT_EQ(queue.receiver->take(), Message(7));
    }
    EXPECT_TRUE(queue.sender->empty());
    EXPECT_THROW(encodeMessage(std::string(MAX_MESSAGE_BYTES, 'x')), ChannelError);
}

TEST(MessageQueue, BrokenPiecesAreDroppedAndTheNextMessageArrives) {
    const Bytes piece = [] {
        Bytes bytes{0xc1, 0};
        bytes.resize(1000, 0xa0);
        return bytes;
    }();
    struct Case {
        const char* what;
        std::vector<Bytes> packets;
        bool reported;  // as an unreadable message before the next one
    };
    const std::vector<Case> cases = {
        {"a large message given up after its first piece", {piece}, false},
        {"a piece without a first", {Bytes{0xc1, 1, 0xa0}}, true},
        {"a piece of an unknown kind", {Bytes{0xc1, 9, 0xa0}}, true},
        {"a mark alone", {Bytes{0xc1}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageQueue queue = MessageQueue::create();
        for (const Bytes& packet : c.packets) {
            ASSERT_EQ(queue.sender->pipe().trySend(packet),
                      gdo::platform::PacketPipe::Outcome::done);
        }
        queue.sender->put(Message::array({3, "after"}), 500ms);
        if (c.reported) {
            EXPECT_THROW(queue.receiver->take(), ChannelError);
        }
        EXPECT_EQ(queue.receiver->take(), Message::array({3, "after"}));
    }
}

}  // namespace
}  // namespace gdo::channel
