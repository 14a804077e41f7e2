/*
 * Builds the body of an upload request from queued record texts: it joins them into a JSON array,
 * gzip-compresses that with zlib, base64-encodes the bytes and percent-encodes the result into a
 * form field. Every function is static and keeps no state, and Body chains the steps in that
 * order. PercentDecode, with HexValue, undoes the percent step for text that arrives encoded.
 */
#include "batchencoder.h"

#include <zlib.h>

#include <cstring>
#include <iostream>

namespace telemetry_analytics {

namespace {

// Size of the output buffer for each deflate call; the compressed text grows by whatever each call
// fills.
constexpr size_t kDeflateChunk = 32768;

// Maps one hex digit of either case to 0–15 and anything else to -1, so PercentDecode can reject a
// malformed escape.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string BatchEncoder::BatchText(const std::vector<std::string> &records)
{
    // Two brackets plus each record and one separator slot, which is one more than needed, so the
    // text never reallocates; records "a","bc" reserve 7 and use 6, and an empty list gives "[]".
    size_t size = 2;
    for (const auto &record : records)
        size += record.size() + 1;
    std::string text;
    text.reserve(size);
    text += '[';
    for (size_t i = 0; i < records.size(); ++i) {
        if (i)
            text += ',';
        text += records[i];
    }
    text += ']';
    return text;
}

bool BatchEncoder::Gzip(const std::string &input, std::string *output)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    // Window bits 15 + 16 ask zlib for the gzip wrapper instead of zlib's own.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        std::cerr << "deflateInit2 failed while compressing." << std::endl;
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());

    std::string compressed;
    char buffer[kDeflateChunk];
    // deflate is called with Z_FINISH and all input given; it returns Z_OK while output space ran
    // out, so the loop refills the buffer until Z_STREAM_END or an error code.
    int result = Z_OK;
    try {
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, Z_FINISH);
            // sizeof buffer minus avail_out is the number of bytes written in this round.
            compressed.append(buffer, sizeof buffer - stream.avail_out);
        } while (result == Z_OK);
    } catch (...) {
        deflateEnd(&stream);
        throw;
    }
    // The message is copied before deflateEnd ends the stream, so the log line can still use it.
    const std::string message = stream.msg ? stream.msg : "";
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        std::cerr << "Exception during zlib compression: (" << result << ") " << message << std::endl;
        return false;
    }
    // output is only touched on success; on failure the caller's string keeps its old content.
    output->swap(compressed);
    return true;
}

std::string BatchEncoder::Base64(const std::string &input)
{
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 input bytes give 8 characters.
    out.reserve((input.size() + 2) / 3 * 4);
    const auto *bytes = reinterpret_cast<const unsigned char *>(input.data());
    size_t i = 0;
    // i + 2 < size keeps the loop to whole triples without unsigned underflow on short input.
    for (; i + 2 < input.size(); i += 3) {
        const unsigned triple = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(triple >> 18) & 0x3F];
        out += kAlphabet[(triple >> 12) & 0x3F];
        out += kAlphabet[(triple >> 6) & 0x3F];
        out += kAlphabet[triple & 0x3F];
    }
    const size_t rest = input.size() - i;
    // One leftover byte: "M" (0x4D) gives the 6-bit values 19 and 16, so "TQ==".
    if (rest == 1) {
        const unsigned triple = bytes[i] << 16;
        out += kAlphabet[(triple >> 18) & 0x3F];
        out += kAlphabet[(triple >> 12) & 0x3F];
        out += "==";
    } else if (rest == 2) {
        const unsigned triple = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(triple >> 18) & 0x3F];
        out += kAlphabet[(triple >> 12) & 0x3F];
        out += kAlphabet[(triple >> 6) & 0x3F];
        out += '=';
    }
    return out;
}

std::string BatchEncoder::PercentEncode(const std::string &input)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // In the worst case every byte is escaped and takes three characters.
    out.reserve(input.size() * 3);
    for (const char ch : input) {
        const unsigned char c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                                || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'
                                || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            // High nibble, then low: "+" from base64 becomes "%2B", "/" becomes "%2F" and "="
            // becomes "%3D".
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string BatchEncoder::PercentDecode(const std::string &input)
{
    std::string out;
    out.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        // A plus that stands for itself must therefore arrive as %2B.
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < input.size() && HexValue(input[i + 1]) >= 0
                   && HexValue(input[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(input[i + 1]) * 16 + HexValue(input[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

bool BatchEncoder::Body(const std::vector<std::string> &records, std::string *body)
{
    std::string compressed;
    // When compression fails, body is left untouched.
    if (!Gzip(BatchText(records), &compressed))
        return false;
    *body = "data_list=" + PercentEncode(Base64(compressed)) + "&gzip=1";
    return true;
}

} // namespace telemetry_analytics
