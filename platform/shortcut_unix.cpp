// POSIX form of shortcuts: freedesktop desktop entries. The program path is
// stored in the Exec key as one double-quoted argument, so any character a
// file name may hold survives the desktop's parsing, and it is read back by
// undoing exactly those layers: key-file escapes, then "%%", then the quotes.
#include "native_p.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace native {

namespace {

// Escapes of a key-file string value (backslash, control characters, and a
// leading blank, which a parser would otherwise trim).
std::string keyFileEscape(const std::string &value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string keyFileUnescape(const std::string &value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            out += '\\';
            out += value[i];
        }
    }
    return out;
}

// One Exec argument: quoted, with the characters that are special inside
// double quotes escaped, and "%" doubled because it starts a field code.
std::string execArgument(const std::string &path)
{
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
        if (c == '%')
            quoted += '%';
    }
    quoted += '"';
    return quoted;
}

// The first argument of an Exec value (key-file escapes already undone).
std::string firstExecArgument(const std::string &exec)
{
    std::string line;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        line += exec[i];
        if (exec[i] == '%' && i + 1 < exec.size() && exec[i + 1] == '%')
            ++i;
    }
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos)
        return {};
    std::string argument;
    if (line[i] != '"') {
        const std::size_t end = line.find_first_of(" \t", i);
        return line.substr(i, end == std::string::npos ? std::string::npos : end - i);
    }
    for (++i; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            argument += line[++i];
        } else if (line[i] == '"') {
            return argument;
        } else {
            argument += line[i];
        }
    }
    return {}; // unterminated quote: not a usable entry
}

std::string trimmed(const std::string &s)
{
    const std::size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const std::size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

} // namespace

const char *shortcutExtension()
{
    return ".desktop";
}

bool createShortcut(const String &linkPath, const String &target, const String &name, const String &icon,
    const String &categories)
{
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=" << keyFileEscape(name) << "\n"
          << "Exec=" << keyFileEscape(execArgument(target)) << "\n"
          << "Icon=" << keyFileEscape(icon) << "\n"
          << "Terminal=false\n";
    // Without categories a menu files the entry under "Other".
    if (!categories.empty())
        entry << "Categories=" << keyFileEscape(categories) << "\n";
    {
        std::ofstream file(linkPath, std::ios::binary | std::ios::trunc);
        if (!file)
            return false;
        file << entry.str();
        file.flush();
        if (!file)
            return false;
    }
    // Desktops refuse to start an entry that is not marked executable.
    return ::chmod(linkPath.c_str(), 0755) == 0;
}

String shortcutTarget(const String &linkPath)
{
    std::ifstream file(linkPath, std::ios::binary);
    if (!file)
        return {};
    std::string line;
    bool inMainGroup = false;
    while (std::getline(file, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inMainGroup || equals == std::string::npos || trimmed(line.substr(0, equals)) != "Exec")
            continue;
        return firstExecArgument(keyFileUnescape(trimmed(line.substr(equals + 1))));
    }
    return {};
}

bool deleteFile(const String &path, int *errorCode)
{
    if (::unlink(path.c_str()) == 0) {
        *errorCode = 0;
        return true;
    }
    *errorCode = errno;
    return false;
}

} // namespace native
