#pragma once

#include <string>
#include <vector>

namespace telemetry_analytics {

// Turns queued records into the upload body: JSON array text, gzip, base64,
// percent-encoding. Pure functions, so every step is testable without I/O.
class BatchEncoder {
public:
    // "[" + records joined by "," + "]".
    static std::string BatchText(const std::vector<std::string> &records);
    // gzip stream (zlib level 9, window bits 31, memory level 8). On failure
    // writes the reason to standard error and returns false.
    static bool Gzip(const std::string &input, std::string *output);
    // RFC 4648 base64 with "=" padding and no line breaks.
    static std::string Base64(const std::string &input);
    // Letters, digits and "-_.~" stay; every other byte becomes %XX (upper case).
    static std::string PercentEncode(const std::string &input);
    // "+" becomes a blank, "%" and two hex digits the byte they name.
    static std::string PercentDecode(const std::string &input);
    // "data_list=" + percent(base64(gzip(batch text))) + "&gzip=1".
    static bool Body(const std::vector<std::string> &records, std::string *body);
};

} // namespace telemetry_analytics
