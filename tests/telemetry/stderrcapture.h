/*
 * Redirects a stream's buffer into a string for as long as the object lives, and puts the old
 * buffer back when it is destroyed.
 */
#pragma once

#include <iostream>
#include <sstream>
#include <string>

// Captures what the SDK writes to std::cerr (or std::cout) while alive.
class StreamCapture {
public:
    explicit StreamCapture(std::ostream &stream = std::cerr)
        : m_stream(stream)
        , m_previous(stream.rdbuf(m_buffer.rdbuf()))
    {
    }
    ~StreamCapture() { m_stream.rdbuf(m_previous); }
    StreamCapture(const StreamCapture &) = delete;
    StreamCapture &operator=(const StreamCapture &) = delete;

    std::string text() const { return m_buffer.str(); }

private:
    std::ostream &m_stream;
    std::ostringstream m_buffer;
    std::streambuf *m_previous;
};
