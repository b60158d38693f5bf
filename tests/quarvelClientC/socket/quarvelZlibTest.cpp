/*
 * Checks that a compressed socket stream gives back the bytes that were written, however the reads
 * are cut, and that a damaged or ended stream makes the read fail. The fixture deflates into one
 * end of a socket pair and inflates from the other; a test may also take the compressed bytes off
 * the socket, alter them and send them on raw. The writer and the reader keep their stream state
 * between calls, so messages must be read in the order in which they were written.
 */
#include "quarvelClientC/socket/quarvelZlib.h"

#include "tests/quarvelClientC/support.h"

#include <future>

using namespace ctest;

namespace {

class Zlib : public testing::Test {
protected:
    Zlib()
    {
        EXPECT_EQ(zlibWriteInit(&writer), 0);
        EXPECT_EQ(zlibReadInit(&reader), 0);
        // Without this limit, a read that waits for bytes that never come would hang the test
        // instead of failing it.
        timeval limit{5, 0};
        setsockopt(sockets.reading(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~Zlib() override
    {
        EXPECT_EQ(zlibWriteEnd(&writer), 0);
        EXPECT_EQ(zlibReadEnd(&reader), 0);
    }

    void write(const std::string &bytes)
    {
        EXPECT_EQ(zlibWriten(&writer, sockets.writing(), bytes.data(), bytes.size()),
                  int(bytes.size()));
    }

    std::string read(size_t size)
    {
        std::string bytes(size, '\0');
        int result = zlibReadn(&reader, sockets.reading(), bytes.data(), size, nullptr, nullptr);
        return result == int(size) ? bytes : "(failed)";
    }

    // Takes what has been written off the socket.
    std::string compressed()
    {
        std::string bytes(1000, '\0');
        bytes.resize(size_t(recv(sockets.reading(), bytes.data(), bytes.size(), 0)));
        return bytes;
    }

    SocketPair sockets;
    QuarvelZlibWriteBuffers writer;
    QuarvelZlibReadBuffers reader;
};

} // namespace

TEST_F(Zlib, KeepsLeftoverInputForTheNextRead)
{
    write("first");
    write("second");
    sockets.endStream();
    EXPECT_EQ(read(0), "");
    EXPECT_EQ(read(5), "first");
    EXPECT_EQ(read(6), "second");
    // Both messages are used up and the stream has ended, so a single further byte must fail.
    EXPECT_EQ(read(1), "(failed)");
}

// Some of the sizes fill the output buffer exactly, which leaves deflate nothing to do next round.
TEST_F(Zlib, CarriesMessagesAroundAndBeyondTheBufferSize)
{
    const std::string source = noise(2000000);
    std::vector<std::string> messages{source.substr(0, 50000), std::string(300000, 'x')};
    // The step adds the old size to at before size grows, so the slices follow one another without
    // a gap.
    for (size_t size = ZLIB_BUFFER_LEN - 40, at = 50000; size <= ZLIB_BUFFER_LEN; at += size++)
        messages.push_back(source.substr(at, size));

    // Writes from a second thread, because a full socket buffer blocks the writer until somebody
    // reads.
    auto writing = std::async(std::launch::async, [&] {
        for (const std::string &message : messages)
            write(message);
    });
    for (const std::string &message : messages)
        EXPECT_TRUE(read(message.size()) == message) << message.size();
}

TEST_F(Zlib, DeliversHeldOutputWithoutWaitingForMoreInput)
{
    // Without the flush marker, the input is used up while inflate is in the midst of a long match.
    write(std::string(200, 'x'));
    std::string bytes = compressed();
    sockets.write(bytes.substr(0, bytes.size() - 5));
    sockets.endStream();
    EXPECT_EQ(read(10), std::string(10, 'x'));
    ASSERT_EQ(reader.currCompBytes, 0u);
    // No compressed input is left and the stream has ended, so these bytes can only come out of
    // what inflate still holds: 10 + 190 = 200.
    EXPECT_EQ(read(190), std::string(190, 'x'));
}

TEST_F(Zlib, FailsAtACutStream)
{
    write(noise(500));
    // Noise does not shrink, so half of 500 bytes cannot hold the whole message.
    sockets.write(compressed().substr(0, 250));
    sockets.endStream();
    EXPECT_EQ(read(500), "(failed)");
}

TEST_F(Zlib, FailsAtCorruptInput)
{
    sockets.write("        32 this is not compressed");
    EXPECT_EQ(read(10), "(failed)");
}
