// What the measurements of the benchmark share: the clients of the C API and of the bare socket,
// and the counting of round trips and of the CPU time they take.
#pragma once

#include "quarvelClientC/socket/QuarvelAccessUnparsed.h"
#include "testserver/TestServer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace bench {

using Clock = std::chrono::steady_clock;

inline constexpr int rounds = 9;
inline constexpr int tripsPerRound = 3000;
inline constexpr char key[] = "<key oid='bench'/>";
inline constexpr char qos[] = "<qos/>";

inline void require(bool condition, const std::string &what)
{
    if (!condition)
        throw std::runtime_error(what);
}

inline double perSecond(int count, Clock::time_point start)
{
    return count / std::chrono::duration<double>(Clock::now() - start).count();
}

class ApiClient {
public:
    // options: more pairs of option and value.
    ApiClient(const testserver::TestServer &server, bool multiThreaded,
              const std::vector<std::string> &options = {})
        : port_(std::to_string(server.port())),
          options_(options), argv_{"quarvelBench",
                                   "-plugin/socket/hostname",
                                   "127.0.0.1",
                                   "-plugin/socket/port",
                                   port_.c_str(),
                                   "-plugin/socket/multiThreaded",
                                   multiThreaded ? "true" : "false"},
          xa_(nullptr, freeQuarvelAccessUnparsed)
    {
        for (const std::string &option : options_)
            argv_.push_back(option.c_str());
        xa_.reset(getQuarvelAccessUnparsed(static_cast<int>(argv_.size()), argv_.data()));
        require(xa_ != nullptr, "no client handle");
        xa_->callerData = this;
        finish(xa_->connect(xa_.get(), "<qos></qos>", countUpdates, &error_));
    }

    void publish(const std::string &content, const char *keyText = key, const char *qosText = qos)
    {
        MsgUnit unit{const_cast<char *>(keyText), content.size(),
                     const_cast<char *>(content.data()), const_cast<char *>(qosText), nullptr};
        finish(xa_->publish(xa_.get(), &unit, &error_));
    }

    const std::atomic<int> &updates() const { return updates_; }

    /// From now on the handle sleeps until each answer comes, as it does on a single CPU, instead
    /// of polling for a quick answer first; beside a handle that polls it shows what polling costs.
    void sleepForAnswers() { xa_->hasSeveralCpus = false; }

private:
    static bool countUpdates(MsgUnitArr *, void *handle, ExceptionStruct *)
    {
        void *self = static_cast<QuarvelAccessUnparsed *>(handle)->callerData;
        static_cast<ApiClient *>(self)->updates_++;
        return true;
    }

    void finish(char *result)
    {
        if (result == nullptr)
            throw std::runtime_error(error_.message);
        quarvelFree(result);
    }

    std::string port_;
    const std::vector<std::string> options_;
    std::vector<const char *> argv_;
    std::atomic<int> updates_{0};
    ExceptionStruct error_{};
    std::unique_ptr<QuarvelAccessUnparsed, void (*)(QuarvelAccessUnparsed *)> xa_;
};

// The floor: one send of a prepared frame, one receive of the reply.
class RawClient {
public:
    RawClient(const testserver::TestServer &server, const std::string &content,
              const std::string &keyText = key, const std::string &qosText = qos)
        : socket_(socket(AF_INET, SOCK_STREAM, 0))
    {
        int on = 1;
        setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address = testserver::loopback(server.port());
        require(connect(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0,
                "connect failed");
        request_ = testserver::encodeFrame({'I', "1", "connect", "", "<qos></qos>"});
        write();
        std::string connectReply = readFrame();
        size_t id = connectReply.find("sessionId='") + 11;
        std::string sessionId = connectReply.substr(id, connectReply.find('\'', id) - id);

        request_ =
            testserver::encodeFrame({'I', "10000", "publish", sessionId,
                                     testserver::encodeUnits({{qosText, keyText, content}})});
        write();
        reply_ = readFrame();
    }
    ~RawClient() { close(socket_); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    void publish()
    {
        write();
        read(reply_);
    }

private:
    void write()
    {
        if (send(socket_, request_.data(), request_.size(), MSG_NOSIGNAL) !=
            ssize_t(request_.size()))
            throw std::runtime_error("send failed");
    }

    void read(std::string &bytes)
    {
        if (recv(socket_, bytes.data(), bytes.size(), MSG_WAITALL) != ssize_t(bytes.size()))
            throw std::runtime_error("recv failed");
    }

    std::string readFrame()
    {
        std::string field(testserver::lengthFieldSize, '\0');
        read(field);
        std::string rest(testserver::decodeLengthField(field) - testserver::lengthFieldSize, '\0');
        read(rest);
        return field + rest;
    }

    int socket_;
    std::string request_;
    std::string reply_;
};

template <typename Trip>
double tripsPerSecond(Trip trip, int tripCount = tripsPerRound)
{
    auto start = Clock::now();
    for (int i = 0; i < tripCount; i++)
        trip();
    return perSecond(tripCount, start);
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// Each measure's results over roundCount rounds. The measures take turns, so that a change in
/// the machine's load hits them alike.
template <typename Result, typename... Measures>
std::array<std::vector<Result>, sizeof...(Measures)> inTurns(int roundCount, Measures... measures)
{
    std::array<std::vector<Result>, sizeof...(Measures)> results;
    for (int round = 0; round < roundCount; round++) {
        std::size_t i = 0;
        (results[i++].push_back(measures()), ...);
    }
    return results;
}

/// The median of each measure's rates over roundCount rounds, taken in turns.
template <typename... Measures>
std::array<double, sizeof...(Measures)> medianRates(int roundCount, Measures... measures)
{
    const auto rates = inTurns<double>(roundCount, measures...);
    std::array<double, sizeof...(Measures)> medians{};
    for (std::size_t i = 0; i < medians.size(); i++)
        medians[i] = median(rates[i]);
    return medians;
}

/// Round trips per second, and the CPU time per trip of the client side in microseconds: user
/// and system time of all threads of the process but the server's.
struct TripFigures {
    double rate;
    double cpu;
};

/// The time of a CPU-time clock.
inline std::chrono::nanoseconds cpuTimeOf(clockid_t clock)
{
    timespec used{};
    clock_gettime(clock, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

/// The process's CPU time (all threads, ended ones included) less the server's.
inline std::chrono::nanoseconds clientCpu(const testserver::TestServer &server)
{
    return cpuTimeOf(CLOCK_PROCESS_CPUTIME_ID) - server.cpuTime();
}

template <typename Trip>
TripFigures measureTrips(const testserver::TestServer &server, Trip trip, int tripCount)
{
    const auto cpu = clientCpu(server);
    const double rate = tripsPerSecond(trip, tripCount);
    const std::chrono::duration<double, std::micro> used = clientCpu(server) - cpu;
    return {rate, used.count() / tripCount};
}

/// The CPU time of the calling thread.
inline std::chrono::nanoseconds threadCpu()
{
    return cpuTimeOf(CLOCK_THREAD_CPUTIME_ID);
}

/// The median over the bench's rounds of the CPU time that the calling thread spends in a trip
/// more than in a trip of the layer below, in microseconds per trip. The two alternate trip by
/// trip, so that both meet the same load and, above all, wait as long for their answers: the
/// C library polls for an answer that it expects soon, which costs the calling thread as much CPU
/// time as the server takes to answer.
template <typename Trip, typename Below>
double addedCpu(Trip trip, Below below)
{
    std::vector<double> added;
    for (int round = 0; round < rounds; round++) {
        std::chrono::nanoseconds difference{0};
        for (int i = 0; i < tripsPerRound; i++) {
            const auto start = threadCpu();
            trip();
            const auto between = threadCpu();
            below();
            difference += 2 * between - start - threadCpu();
        }
        added.push_back(std::chrono::duration<double, std::micro>(difference).count() /
                        tripsPerRound);
    }
    return median(added);
}

/// Rate and CPU time, for a line of the bench.
inline std::string shown(const TripFigures &figures)
{
    char text[64];
    std::snprintf(text, sizeof text, "%7.0f/s %5.1f us CPU", figures.rate, figures.cpu);
    return text;
}

/// The median figures of each trip to the server over the bench's rounds of tripCount trips,
/// taken in turns: the median rate and, apart from it, the median CPU time.
template <typename... Trips>
std::array<TripFigures, sizeof...(Trips)>
medianTripsOf(const testserver::TestServer &server, int tripCount, Trips... trips)
{
    const auto rounds = inTurns<TripFigures>(bench::rounds, [&server, &trips, tripCount] {
        return measureTrips(server, trips, tripCount);
    }...);
    std::array<TripFigures, sizeof...(Trips)> medians{};
    for (std::size_t i = 0; i < medians.size(); i++) {
        std::vector<double> rates, cpus;
        for (const TripFigures &round : rounds[i]) {
            rates.push_back(round.rate);
            cpus.push_back(round.cpu);
        }
        medians[i] = {median(rates), median(cpus)};
    }
    return medians;
}

template <typename... Trips>
std::array<TripFigures, sizeof...(Trips)> medianTrips(const testserver::TestServer &server,
                                                      Trips... trips)
{
    return medianTripsOf(server, tripsPerRound, trips...);
}

/// Waits until count reaches wanted; throws after 30 s.
inline void awaitCount(const std::atomic<int> &count, int wanted, Clock::time_point start)
{
    while (count < wanted) {
        require(Clock::now() - start < std::chrono::seconds(30), "updates got lost");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

/// A directory of its own under the system's temporary one, removed with all it holds.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const std::string &prefix)
        : path_((std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string())
    {
        require(mkdtemp(path_.data()) != nullptr, "no temporary directory");
    }
    ~TemporaryDirectory() { std::filesystem::remove_all(path_); }
    TemporaryDirectory(const TemporaryDirectory &) = delete;
    TemporaryDirectory &operator=(const TemporaryDirectory &) = delete;

    const std::string &path() const { return path_; }

private:
    std::string path_;
};

inline testserver::Options serverOptions()
{
    testserver::Options options;
    options.record = false;
    return options;
}

} // namespace bench
