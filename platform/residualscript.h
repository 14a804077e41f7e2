#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Text of the residual-removal script that deletes an installation after the
// uninstaller has exited: wait a second, delete the listed files, the listed
// subdirectories, the installation directory, then the script itself. The
// lines come in two sets: whole-tree removals for an installation without a
// record of its items, and single-item removals (a file, an empty folder,
// after making it writable) for one with such a record.
//
// Two forms come from the same code: the Windows batch file (BatchScript:
// every line ends in a blank and CR LF; "%" is doubled so cmd cannot expand
// it) and the POSIX sh script (every path single-quoted, embedded quotes
// escaped, "--" before it). Paths are given in native separators and are
// inserted verbatim apart from that quoting, so each line deletes exactly the
// path it names; a path goes into a line only as scriptablePath gives it.
class ResidualScript {
public:
    enum class Form { Batch, Shell };

    // The form this system runs.
    static Form nativeForm();

    explicit ResidualScript(Form form = nativeForm())
        : m_form(form)
    {
    }
    Form form() const { return m_form; }

    // "kavro-uninstall.bat" or "kavro-uninstall.sh".
    QString fileName() const;
    // The opening lines, up to and including the one-second wait.
    QString header() const;
    QString removeFileLine(const QString &path) const;
    QString removeSubdirLine(const QString &path) const;
    QString removeInstallDirLine(const QString &path) const;
    QString removeSelfLine(const QString &scriptPath) const;
    // Deletes one file or link, hidden and system files included.
    QString removeAnyFileLine(const QString &path) const;
    // Removes a folder only when it is empty, never what it holds; silent
    // when it is not (it then stays with whatever someone put into it).
    QString removeEmptyFolderLine(const QString &path) const;
    // Makes a folder of the installation writable, so that what it holds
    // can be removed (a package may ship read-only folders).
    QString makeWritableLine(const QString &path) const;
    // The form of path that a line of this script names exactly: the path
    // itself, or for the batch file its short (8.3) form when the path has a
    // character the file's code page lacks; empty when the batch file cannot
    // name it at all (the path then gets no line).
    QString scriptablePath(const QString &path) const;
    // Bytes written to disk: for the batch file the OEM code page on Windows
    // (the one cmd reads it in) and UTF-8 elsewhere, nothing when a character
    // has no exact form there; UTF-8 for the sh script.
    std::optional<QByteArray> encode(const QString &text) const;

    // A POSIX shell word that stands for exactly this text.
    static QString shellQuote(const QString &text);
    // A path as cmd reads it literally inside double quotes.
    static QString batchEscape(const QString &text);

    // Starts a written script hidden and detached, so it runs on after this
    // process has ended. False when it could not be started.
    static bool start(const QString &scriptPath);

private:
    Form m_form;
};
