#pragma once

// The Windows batch form of the residual-removal script, in plain wide
// strings: built by the same code on every system (the POSIX build tests it
// as text, the Windows test build runs it through cmd), and used by
// ResidualScript for its batch form.
//
// Every line ends in a blank and CR LF. Paths are inserted verbatim inside
// double quotes, where cmd takes blanks, "&", "^", "'" and parentheses
// literally; only "%" needs doubling in a batch file. Windows file names
// cannot hold a double quote, so none can end the quoting early.

#include <string>

class BatchScript {
public:
    // The one-second wait that lets the uninstaller exit first.
    static std::wstring header();
    static std::wstring removeFileLine(const std::wstring &path);
    // Subdirectories have two blanks before /s, the installation directory
    // one; the installer has always written them so.
    static std::wstring removeSubdirLine(const std::wstring &path);
    static std::wstring removeInstallDirLine(const std::wstring &path);
    // A path as cmd reads it literally inside double quotes in a batch file.
    static std::wstring escape(const std::wstring &path);
    // The bytes of the file: the ANSI code page on Windows, with "?" for a
    // character the code page lacks (never a look-alike, which could name a
    // different folder); UTF-8 elsewhere.
    static std::string encode(const std::wstring &text);
};
