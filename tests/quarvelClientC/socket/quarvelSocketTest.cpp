#include "quarvelClientC/socket/socketInternal.h"

#include "tests/quarvelClientC/support.h"

#include <csignal>
#include <fstream>
#include <future>

#include <pthread.h>

using namespace ctest;

namespace {

const std::string pingFrame = "        32\0\0I\0\0"
                              "11\0ping\0\0"
                              "6\0<qos/>"s;
const std::string fixedPart = "\0\0R\0\0"
                              "1"s;

std::string build(const std::string &requestId, const char *method, const std::string &sessionId,
                  const std::string &payload)
{
    size_t size = 0;
    char *bytes = buildSocketMessage('I', requestId.c_str(), method, sessionId.c_str(),
                                     payload.data(), payload.size(), false, &size);
    return take(BlobHolder{size, bytes});
}

struct Read {
    Read(const SocketPair &sockets, bool udp = false, int stop = 0)
    {
        SocketReader reader{};
        reader.function = [](void *, int socket, char *buffer, size_t n, ProgressFp, void *) {
            return readn(socket, buffer, n, nullptr, nullptr);
        };
        open = parseSocketData(sockets.reading(), &reader, &message, &e, &stop, udp, false);
        payload = take(message.blob);
    }

    bool open;
    SocketMessage message;
    ExceptionStruct e;
    std::string payload;
};

// From a buffer without slack, so that ASan sees a read behind its end.
MsgUnitArr *parse(const std::string &bytes)
{
    std::vector<char> exact(bytes.begin(), bytes.end());
    return parseMsgUnitArr(exact.size(), exact.data());
}

// The state letter of one of this process's threads: 'S' while it sleeps in a call.
char threadState(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line((std::istreambuf_iterator<char>(stat)), {});
    size_t end = line.rfind(") ");
    return end != line.npos && end + 2 < line.size() ? line[end + 2] : '?';
}

std::string receiveAll(int socket, size_t size)
{
    std::string bytes(size, '\0');
    EXPECT_EQ(readn(socket, bytes.data(), size, nullptr, nullptr), int(size));
    return bytes;
}

} // namespace

TEST(WireFormat, BuildsMessages)
{
    EXPECT_EQ(build("1", "ping", "", "<qos/>"), pingFrame);

    const std::string requestId(255, 'r'), sessionId(255, 's');
    EXPECT_EQ(build(requestId, "update", sessionId, "a\0b"s),
              encodeFrame({'I', requestId, "update", sessionId, "a\0b"s}));

    size_t size;
    EXPECT_EQ(buildSocketMessage('I', "1", "ping", "", "", MAX_MESSAGE_LEN, false, &size), nullptr);
}

TEST(WireFormat, ReadsMessagesOneAfterAnother)
{
    const std::string requestId(255, 'r'), method(19, 'm'), sessionId(255, 's');
    SocketPair sockets;
    sockets.write(encodeFrame({'E', requestId, method, sessionId, ""}) +
                  withLengthField(fixedPart + "7\0get\0\0"s + "100\0sixsix"s));
    sockets.endStream();

    Read longest(sockets);
    EXPECT_STREQ(longest.e.errorCode, "");
    EXPECT_EQ(longest.message.type, 'E');
    EXPECT_EQ(longest.message.requestId, requestId);
    EXPECT_EQ(longest.message.methodName, method);
    EXPECT_EQ(longest.message.secretSessionId, sessionId);
    EXPECT_EQ(longest.message.blob.data, nullptr);

    Read overstated(sockets);
    EXPECT_EQ(overstated.message.dataLenUncompressed, 100u);
    EXPECT_EQ(overstated.payload, "sixsix");

    EXPECT_FALSE(Read(sockets).open);
}

TEST(WireFormat, RejectsBadLengthFields)
{
    const std::pair<const char *, const char *> cases[] = {
        {"          ", "invalid message length=''"},
        {"      x123", "invalid message length='x123'"},
        {"        10", "length='10' parsed to '10'"},
        {"        -5", "length='-5' parsed to '-5'"},
        {"1000000001", "parsed to '1000000001'"},
        {"   32", "numRead=5 header bytes but expected 10"},
    };
    for (auto [field, message] : cases) {
        SocketPair sockets;
        sockets.write(field);
        sockets.endStream();
        Read read(sockets);
        EXPECT_TRUE(read.open);
        EXPECT_STREQ(read.e.errorCode, "user.connect") << field;
        EXPECT_THAT(read.e.message, EndsWith(message));
    }
}

TEST(WireFormat, DropsABadMessageAndStaysInStep)
{
    const std::pair<std::string, const char *> cases[] = {
        {"   0000011x", "only 11 bytes"},
        {encodeFrame({'X', "1", "ping", "", ""}), "of type=X"},
        {encodeFrame({'X', "1", "ping", "", std::string(5000, 'p')}), "of type=X"},
        {withLengthField("\0\0R\0\0"s + "21\0ping\0\0"s + "0\0"s), "unsupported version=2"},
        {withLengthField(fixedPart), "header text"},
        {withLengthField(fixedPart + "1\0ping\0\0"s + "6"), "header text"},
        {encodeFrame({'R', std::string(256, 'r'), "ping", "", ""}), "header text"},
        {encodeFrame({'R', "1", std::string(20, 'm'), "", ""}), "header text"},
        {encodeFrame({'R', "1", "ping", std::string(256, 's'), ""}), "header text"},
    };
    for (const auto &[bytes, message] : cases) {
        SocketPair sockets;
        sockets.write(bytes + pingFrame);
        Read bad(sockets);
        EXPECT_STREQ(bad.e.errorCode, "user.response") << message;
        EXPECT_THAT(bad.e.message, HasSubstr(message));
        EXPECT_EQ(Read(sockets).payload, "<qos/>");
    }
}

// The header is read first and the payload behind it straight into its own buffer; the progress
// of both reads is told as the progress of the one body.
TEST(WireFormat, ReadsEverySizeAroundTheHeadersPart)
{
    const std::string longest(255, 'r'), method(19, 'm');
    for (const std::string &requestId : {std::string("1"), longest}) {
        for (size_t size = 0; size < 1200; size += size < 300 || size > 600 ? 97 : 1) {
            const std::string payload = noise(size);
            const std::string frame = encodeFrame({'R', requestId, method, longest, payload});
            SocketPair sockets;
            auto writer = std::async(std::launch::async, [&] { sockets.write(frame); });
            std::vector<std::pair<size_t, size_t>> reports;
            SocketReader reader{
                [](void *, int socket, char *buffer, size_t n, ProgressFp progress, void *data) {
                    return readn(socket, buffer, n, progress, data);
                },
                nullptr,
                [](void *data, size_t read, size_t expected) {
                    static_cast<decltype(reports) *>(data)->push_back({read, expected});
                },
                &reports};
            SocketMessage message;
            ExceptionStruct e;
            EXPECT_TRUE(
                parseSocketData(sockets.reading(), &reader, &message, &e, nullptr, false, false));
            writer.get();
            EXPECT_STREQ(e.errorCode, "") << size;
            EXPECT_EQ(message.msgLen, frame.size());
            EXPECT_EQ(message.requestId, requestId);
            EXPECT_TRUE(take(message.blob) == payload) << size;
            const size_t body = frame.size() - 10;
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.front(), std::make_pair(size_t{0}, body));
            EXPECT_EQ(reports.back(), std::make_pair(body, body)) << size;
            for (size_t i = 1; i < reports.size(); i++) {
                EXPECT_EQ(reports[i].second, body);
                EXPECT_GE(reports[i].first, reports[i - 1].first);
            }
        }
    }
}

TEST(WireFormat, EndsAtACutMessageOrTheStopFlag)
{
    // The payload of the long one is read apart from its header.
    const std::string longFrame = encodeFrame({'I', "1", "update", "s", noise(5000)});
    const struct {
        const char *name;
        std::string frame;
        size_t cutAt;
    } cases[] = {
        {"in the header", pingFrame, 20},
        {"in the payload", longFrame, longFrame.size() - 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair sockets;
        sockets.write(c.frame.substr(0, c.cutAt));
        sockets.endStream();
        const Read cut(sockets);
        EXPECT_THAT(std::string(cut.e.message),
                    EndsWith("numRead=" + std::to_string(c.cutAt - 10) +
                             " message bytes but expected " + std::to_string(c.frame.size() - 10)));
        EXPECT_EQ(cut.message.msgLen, 0u);
        EXPECT_EQ(cut.payload, "");
        EXPECT_FALSE(Read(sockets).open);
    }

    SocketPair stopped;
    stopped.write(pingFrame);
    EXPECT_FALSE(Read(stopped, false, 1).open);
}

TEST(WireFormat, ADatagramHoldsExactlyOneMessage)
{
    const std::pair<std::string, const char *> cases[] = {
        {pingFrame.substr(0, 31), "user.response"},
        {pingFrame + "x", "user.response"},
        {encodeFrame({'I', "1", "updateOneway", "", std::string(11000, 'x')}), "user.response"},
        {"  32", "user.connect"},
        {"", "user.connect"},
        {pingFrame, ""},
    };
    SocketPair sockets(SOCK_DGRAM);
    for (const auto &[datagram, errorCode] : cases) {
        sockets.write(datagram);
        Read read(sockets, true);
        EXPECT_TRUE(read.open);
        EXPECT_STREQ(read.e.errorCode, errorCode) << datagram.size();
    }
}

TEST(WireFormat, EncodesUnits)
{
    MsgUnit empty{nullptr, 5, nullptr, nullptr, nullptr};
    EXPECT_EQ(take(encodeMsgUnit(&empty, false)), "\0\0"s + "0\0"s);
    EXPECT_EQ(empty.contentLength, 0u);

    CUnits units({{"q", "k", "a\0b"s}, {"r", "", ""}});
    EXPECT_EQ(take(encodeMsgUnitArr(units.all(), false)), "q\0k\0"s + "3\0a\0br\0\0"s + "0\0"s);
    EXPECT_EQ(take(encodeMsgUnitArr(nullptr, false)), "");
}

TEST(WireFormat, ParsesUnits)
{
    MsgUnitArr *two = parse("q\0k\0"s + "3\0a\0br\0\0"s + "0\0"s);
    ASSERT_EQ(two->len, 2u);
    EXPECT_EQ(two->msgUnitArr[1].key, nullptr);
    EXPECT_NE(two->msgUnitArr[1].content, nullptr);
    EXPECT_THAT(take(two), ElementsAre(Unit{"q", "k", "a\0b"s}, Unit{"r", "", ""}));

    const std::vector<Unit> many(25, {"q", "k", "c"});
    const std::pair<std::string, std::vector<Unit>> cases[] = {
        {"", {}},
        {"q\0"s, {{"q", "", ""}}},
        {"q\0k\0"s, {{"q", "k", ""}}},
        {"q\0k\0 1 \0x"s, {{"q", "k", "x"}}},
        {"q\0k\0none\0r\0"s, {{"q", "k", ""}, {"r", "", ""}}},
        {encodeUnits(many), many},
    };
    for (const auto &[bytes, units] : cases)
        EXPECT_EQ(take(parse(bytes)), units) << testing::PrintToString(bytes);

    EXPECT_THAT(take(parseQosArr(0, nullptr)), IsEmpty());
}

TEST(WireFormat, RejectsUnitsThatRunPastTheEnd)
{
    const std::string start = "q\0k\0"s;
    for (const std::string &bytes : {"q"s, "q\0k"s, start + "3", start + "3\0"s, start + "3\0ab"s,
                                     start + "-1\0ab"s, start + "99999999999999999999999\0ab"s,
                                     start + std::string(56, '0') + '\0', start + "1\0xsecond"s}) {
        EXPECT_EQ(parse(bytes), nullptr) << testing::PrintToString(bytes);
        EXPECT_EQ(errno, EBADMSG);
    }
}

TEST(WireFormat, ConvertsExceptions)
{
    const ExceptionStruct local{0, "some.code", "text"};
    BlobHolder encoded;
    encodeQuarvelException(&encoded, &local, false);
    EXPECT_EQ(take(encoded), "some.code\0text\0"s + "0\0"s);

    const struct {
        std::string blob, errorCode, message;
    } cases[] = {
        {"code\0  text \n\0"s + "0\0"s, "code", "text"},
        {"code\0unterminated"s, "code", "unterminated"},
        {"code\0"s, "code", ""},
        {"code", "code", ""},
        {std::string(70, 'c') + '\0' + std::string(2000, 'm'), std::string(55, 'c'),
         std::string(1023, 'm')},
        {"", "user.response", ""},
    };
    for (const auto &c : cases) {
        std::vector<char> exact(c.blob.begin(), c.blob.end());
        BlobHolder blob{exact.size(), exact.data()};
        ExceptionStruct e;
        convertToQuarvelException(&blob, &e, false);
        EXPECT_EQ(e.remote, 1);
        EXPECT_EQ(e.errorCode, c.errorCode);
        EXPECT_EQ(e.message, c.message);
    }
}

TEST(WireFormat, WritingToAClosedPeerFailsWithoutASignal)
{
    SocketPair sockets;
    shutdown(sockets.reading(), SHUT_RDWR);
    EXPECT_EQ(writen(sockets.writing(), "x", 1), -1);
    NetPiece pieces[] = {{"x", 1}, {"yz", 2}};
    EXPECT_EQ(writenPieces(sockets.writing(), pieces, 2), -1);
}

// More pieces than one send takes, empty ones among them, and a large one that fills the socket
// until a signal cuts the send short inside it.
TEST(WireFormat, WritesPiecesWholeThroughAnInterruptedSend)
{
    struct sigaction wake {
    }, previous{};
    wake.sa_handler = [](int) {};
    ASSERT_EQ(sigaction(SIGUSR1, &wake, &previous), 0);

    const std::string large = noise(3 << 20);
    std::vector<NetPiece> pieces;
    std::string expected;
    for (size_t i = 0; i < 2 * NET_PIECES_PER_SEND; i++) {
        pieces.push_back({large.data() + i, i % 3 == 0 ? 0 : i % 5});
        expected.append(pieces.back().data, pieces.back().length);
    }
    pieces.push_back({large.data(), large.size()});
    pieces.push_back({"end", 3});
    expected += large + "end";

    SocketPair sockets;
    int bufferSize = 4096;
    setsockopt(sockets.writing(), SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    std::atomic<pid_t> writer{0};
    std::atomic<pthread_t> writerThread{};
    auto written = std::async(std::launch::async, [&] {
        writerThread = pthread_self();
        writer = gettid();
        return writenPieces(sockets.writing(), pieces.data(), pieces.size());
    });
    EXPECT_TRUE(eventually([&] { return writer != 0 && threadState(writer) == 'S'; }));
    pthread_kill(writerThread, SIGUSR1);
    std::string received = receiveAll(sockets.reading(), expected.size());
    EXPECT_EQ(written.get(), int(expected.size()));
    EXPECT_TRUE(received == expected);
    sigaction(SIGUSR1, &previous, nullptr);
}
