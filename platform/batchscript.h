#pragma once

// The Windows batch form of the residual-removal script, in plain wide
// strings: built by the same code on every system (the POSIX build tests it
// as text, the Windows test build runs it through cmd), and used by
// ResidualScript for its batch form.
//
// Every line ends in a blank and CR LF. Paths are inserted verbatim inside
// double quotes, where cmd takes blanks, "&", "^", "'" and parentheses
// literally; only "%" needs doubling in a batch file. Windows file names
// cannot hold a double quote, so none can end the quoting early. A path is
// given to a line only in a form the file's code page holds exactly
// (scriptablePath), so cmd reads back the very name that was meant.

#include <optional>
#include <string>

class BatchScript {
public:
    // Finds the short (8.3) form of an existing path; empty when none.
    using ShortPathLookup = std::wstring (*)(const std::wstring &path);

    // The one-second wait that lets the uninstaller exit first.
    static std::wstring header();
    static std::wstring removeFileLine(const std::wstring &path);
    // Subdirectories have two blanks before /s, the installation directory
    // one; the installer has always written them so.
    static std::wstring removeSubdirLine(const std::wstring &path);
    static std::wstring removeInstallDirLine(const std::wstring &path);
    // Deletes one file whatever its attributes (/a): del leaves hidden and
    // system files alone even when they are named.
    static std::wstring removeAnyFileLine(const std::wstring &path);
    // Removes a folder only when it is empty (no /s): whatever someone put
    // into it stays, and the folder with it. On a directory link or junction
    // it removes the link alone.
    static std::wstring removeEmptyFolderLine(const std::wstring &path);
    // Clears the read-only attribute of a file or folder, which would make
    // the removal of a folder fail.
    static std::wstring makeWritableLine(const std::wstring &path);
    // A path as cmd reads it literally inside double quotes in a batch file.
    static std::wstring escape(const std::wstring &path);
    // The path as a line of the file can name it exactly: the path itself
    // when the file's code page holds every character of it, else its short
    // (8.3) form when the file system gives one that the code page holds;
    // empty when neither, and the path must then get no line at all.
    static std::wstring scriptablePath(const std::wstring &path);
    // The same with another source of short names (a volume without them).
    static std::wstring scriptablePath(const std::wstring &path, ShortPathLookup shortPathOf);
    // The bytes of the file, in the code page cmd reads it in: the OEM code
    // page on Windows, UTF-8 elsewhere. Nothing when a character has no exact
    // form there: never "?" (a wildcard to del) nor a look-alike, either of
    // which would make a line name other files.
    static std::optional<std::string> encode(const std::wstring &text);
};
