#pragma once

namespace org::quarvel::client::protocol {

/// While it lives, the requests that this thread sends through a protocol plug-in wait for their
/// answers no longer than its limit, however long the plug-in's own setting is. A limit of 0 or
/// less sets none. Limits nest: the one made last counts until it goes.
class ResponseTimeLimit {
public:
    explicit ResponseTimeLimit(long millis);
    ~ResponseTimeLimit();
    ResponseTimeLimit(const ResponseTimeLimit &) = delete;
    ResponseTimeLimit &operator=(const ResponseTimeLimit &) = delete;

    /// The limit of this thread in milliseconds; 0 for none.
    static long current();
    /// The shorter of a plug-in's own limit and this thread's; below 1 means none.
    static long applyTo(long ownMillis);

private:
    const long outer_;
};

} // namespace org::quarvel::client::protocol
