/*
 * Gives the C client tests their common tools: results of the C API turned into C++ values, C++
 * values lent out in the C API's form, and helpers for sockets, log capture, polling and test
 * data. The take overloads free what they are given, so a result may go through them once only.
 * CUnits, Args and LogLines work the other way round: they own the memory, and must outlive the C
 * code that holds pointers into them.
 */
#pragma once

#include "quarvelClientC/util/helper.h"
#include "testserver/TestServer.h"

#include <gmock/gmock.h>

#include <cstdarg>
#include <cstdio>
#include <list>

#include <sys/socket.h>
#include <unistd.h>

namespace ctest {

using namespace std::chrono_literals;
using namespace std::string_literals;
using namespace testserver;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

using Strings = std::vector<std::string>;

// The take functions copy a result of the C API and release it.

inline std::string take(char *text)
{
    // A null result becomes a readable text, so that a comparison fails with a message instead of
    // crashing.
    std::string copy = text != nullptr ? text : "(null)";
    quarvelFree(text);
    return copy;
}

inline std::string take(BlobHolder blob)
{
    // Copies by length, which keeps NUL bytes inside the blob.
    std::string copy(blob.data, blob.data + blob.dataLen);
    freeBlobHolderContent(&blob);
    return copy;
}

inline Strings take(QosArr *array)
{
    if (array == nullptr)
        return {"(null)"};
    Strings copy(array->texts, array->texts + array->len);
    freeQosArr(array);
    return copy;
}

inline std::vector<Unit> toUnits(const MsgUnitArr &array)
{
    std::vector<Unit> units;
    for (size_t i = 0; i < array.len; i++) {
        const MsgUnit &u = array.msgUnitArr[i];
        // A unit without a key yields an empty one, since a std::string cannot be built from a
        // null pointer. The content goes by its length and may contain NULs.
        units.push_back({u.qos, u.key ? u.key : "", {u.content, u.content + u.contentLength}});
    }
    return units;
}

inline std::vector<Unit> take(MsgUnitArr *array)
{
    if (array == nullptr)
        return {{"(null)", "", ""}};
    std::vector<Unit> copy = toUnits(*array);
    freeMsgUnitArr(array);
    return copy;
}

// Units in the C API's form; the records point into this object.
class CUnits {
public:
    explicit CUnits(std::vector<Unit> units) : units_(std::move(units))
    {
        for (Unit &u : units_)
            records_.push_back(
                {u.key.data(), u.content.size(), u.content.data(), u.qos.data(), nullptr});
        // Set only after the loop, because push_back may move the records while the vector grows.
        array_.len = records_.size();
        array_.msgUnitArr = records_.data();
    }
    // A copied object's records would still point into the strings of the original.
    CUnits(const CUnits &) = delete;

    MsgUnit *first() { return records_.data(); }
    MsgUnitArr *all() { return &array_; }

private:
    std::vector<Unit> units_;
    std::vector<MsgUnit> records_;
    MsgUnitArr array_{};
};

// An argument vector behind a program name.
class Args {
public:
    explicit Args(const Strings &arguments = {})
    {
        add({"program"});
        add(arguments);
    }
    // The delegated constructor has already added the program name and the arguments, so the
    // server's address comes last.
    Args(const Strings &arguments, int serverPort) : Args(arguments)
    {
        add({"-plugin/socket/hostname", "127.0.0.1", "-plugin/socket/port",
             std::to_string(serverPort)});
    }
    Args(const Args &) = delete;

    // There is no null pointer behind the last argument; readers of argv must go by this count.
    int argc() const { return static_cast<int>(pointers_.size()); }
    const char *const *argv() const { return pointers_.data(); }

private:
    void add(const Strings &arguments)
    {
        for (const std::string &argument : arguments)
            pointers_.push_back(texts_.emplace_back(argument).c_str());
    }

    // A list leaves its elements in place as it grows. In a vector, short strings would move
    // together with their characters, and the pointers in pointers_ would dangle.
    std::list<std::string> texts_;
    std::vector<const char *> pointers_;
};

// Collects the lines of a record's log function.
class LogLines {
public:
    template <typename Record>
    void attach(Record *record)
    {
        record->logFunction = append;
        record->logData = this;
    }

    std::string text()
    {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    static void append(void *data, int currentLevel, int level, const char *, const char *format,
                       ...)
    {
        // A higher number means more detail: a line at the current level is kept, one above it is
        // dropped.
        if (level > currentLevel)
            return;
        // Longer lines are cut to 4095 characters.
        char line[4096];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof line, format, args);
        va_end(args);
        auto *self = static_cast<LogLines *>(data);
        // The line is formatted in a local buffer, so the lock is needed only for the append; it
        // allows logging from several threads.
        std::lock_guard lock(self->mutex_);
        self->text_ += getLogLevelStr(level) + " "s + line + "\n";
    }

    std::mutex mutex_;
    std::string text_;
};

struct SocketPair {
    explicit SocketPair(int type = SOCK_STREAM) { EXPECT_EQ(socketpair(AF_UNIX, type, 0, fds), 0); }
    ~SocketPair()
    {
        close(fds[0]);
        close(fds[1]);
    }
    SocketPair(const SocketPair &) = delete;

    int reading() const { return fds[0]; }
    int writing() const { return fds[1]; }
    void write(const std::string &bytes) const
    {
        EXPECT_EQ(send(writing(), bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
    // Shuts down the sending side only: the reader still gets what is buffered and then the end of
    // the stream, and the descriptor stays open for the destructor to close.
    void endStream() const { shutdown(writing(), SHUT_WR); }

    int fds[2];
};

// A loopback port that was free a moment ago.
inline int unusedPort()
{
    // The temporary server lives until the end of this statement, so its port is released before
    // the caller uses the number.
    return TestServer().port();
}

// Tests the condition up to 5000 times with pauses of 2 ms, about ten seconds in all. It is
// evaluated once more for the result, so it must bear being called again after it has come true.
template <typename Condition>
bool eventually(Condition condition)
{
    for (int i = 0; i < 5000 && !condition(); i++)
        std::this_thread::sleep_for(2ms);
    return condition();
}

// Bytes that do not compress, NULs among them.
inline std::string noise(size_t size)
{
    std::string bytes(size, '\0');
    // The fixed seed gives the same bytes in every run, so a shorter noise is the beginning of a
    // longer one. The state wraps at 32 bits and its top byte is used: the first state is 1664525
    // + 1013904223 = 1015568748, which gives the byte 60.
    uint32_t state = 1;
    for (char &byte : bytes)
        byte = static_cast<char>((state = state * 1664525 + 1013904223) >> 24);
    return bytes;
}

} // namespace ctest
