// The far end of a message queue ends right after its last messages, while acknowledgements of
// earlier ones still sit unread on its side: the way a launcher process ends after its fatal
// error or its exit message, when the window took a message in the instant between the
// sender's collecting of acknowledgements and its send. Every message sent still arrives, and
// only then is the queue closed.
#include <gtest/gtest.h>

#include "channel/message_codec.hpp"
#include "channel/queue.hpp"

namespace {

using gdo::channel::Message;

TEST(QueueFarEnd, MessagesSentBeforeTheFarEndClosedArriveDespiteUnreadAcknowledgements) {
    auto queue = gdo::channel::MessageQueue::create();
    queue.sender->put(Message::array({3, "before"}), std::nullopt);
    EXPECT_EQ(queue.receiver->tryTake(), Message::array({3, "before"}));  // acknowledged, unread
    // The last messages go out without the sender collecting that acknowledgement first.
    for (const Message& last :
         {Message::array({0, "An unknown error occurred.", true}), Message(999)}) {
        const gdo::Bytes frame = gdo::channel::encodeMessage(last);
        ASSERT_EQ(queue.sender->pipe().trySend(frame), gdo::platform::PacketPipe::Outcome::done);
    }
    queue.sender.reset();
    EXPECT_EQ(queue.receiver->take(), Message::array({0, "An unknown error occurred.", true}));
    EXPECT_EQ(queue.receiver->take(), Message(999));
    EXPECT_THROW(queue.receiver->take(), gdo::channel::QueueClosed);
}

}  // namespace
