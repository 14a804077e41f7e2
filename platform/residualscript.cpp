/*
 * Builds the residual-removal script one line at a time, in the form chosen at construction. Batch
 * lines come from BatchScript, converted between QString and wide strings, while sh lines are
 * built here with every path passed through shellQuote. Paths are expected already passed through
 * scriptablePath; encode gives the bytes to write, and start launches the written file.
 */
#include "residualscript.h"

#include "batchscript.h"
#include "native_p.h"
#include "processlauncher.h"

namespace {
// Adapts a BatchScript line builder, which works on wide strings, to QString in and out.
QString batchLine(std::wstring (*line)(const std::wstring &), const QString &path)
{
    return QString::fromStdWString(line(path.toStdWString()));
}
} // namespace

ResidualScript::Form ResidualScript::nativeForm()
{
    return native::residualScriptIsBatch() ? Form::Batch : Form::Shell;
}

QString ResidualScript::fileName() const
{
    return m_form == Form::Batch ? QStringLiteral("kavro-uninstall.bat")
                                 : QStringLiteral("kavro-uninstall.sh");
}

QString ResidualScript::header() const
{
    if (m_form == Form::Batch)
        return QString::fromStdWString(BatchScript::header());
    // The sleep gives the uninstaller a second to exit before anything is deleted.
    return QStringLiteral("#!/bin/sh\nsleep 1\n");
}

QString ResidualScript::removeFileLine(const QString &path) const
{
    if (m_form == Form::Batch)
        return batchLine(BatchScript::removeFileLine, path);
    // For example /opt/a'b gives rm -f -- '/opt/a'\''b'; the -- keeps a path starting with - from
    // being read as an option.
    return QStringLiteral("rm -f -- %1\n").arg(shellQuote(path));
}

QString ResidualScript::removeSubdirLine(const QString &path) const
{
    if (m_form == Form::Batch)
        return batchLine(BatchScript::removeSubdirLine, path);
    return QStringLiteral("rm -rf -- %1\n").arg(shellQuote(path));
}

QString ResidualScript::removeInstallDirLine(const QString &path) const
{
    if (m_form == Form::Batch)
        return batchLine(BatchScript::removeInstallDirLine, path);
    return QStringLiteral("rm -rf -- %1\n").arg(shellQuote(path));
}

QString ResidualScript::removeSelfLine(const QString &scriptPath) const
{
    return removeFileLine(scriptPath);
}

QString ResidualScript::removeAnyFileLine(const QString &path) const
{
    if (m_form == Form::Batch)
        return batchLine(BatchScript::removeAnyFileLine, path);
    return removeFileLine(path);
}

QString ResidualScript::removeEmptyFolderLine(const QString &path) const
{
    if (m_form == Form::Batch)
        return batchLine(BatchScript::removeEmptyFolderLine, path);
    // rmdir fails on a folder that is not empty; its error output is discarded so the line stays
    // silent.
    return QStringLiteral("rmdir -- %1 2>/dev/null\n").arg(shellQuote(path));
}

QString ResidualScript::makeWritableLine(const QString &path) const
{
    if (m_form == Form::Batch)
        return batchLine(BatchScript::makeWritableLine, path);
    // chmod follows links: a folder swapped for one meanwhile is left alone.
    const QString quoted = shellQuote(path);
    return QStringLiteral("[ -L %1 ] || chmod u+w -- %1 2>/dev/null\n").arg(quoted);
}

QString ResidualScript::scriptablePath(const QString &path) const
{
    if (m_form == Form::Batch)
        return QString::fromStdWString(BatchScript::scriptablePath(path.toStdWString()));
    // An sh line can name any path, so the path goes in unchanged.
    return path;
}

std::optional<QByteArray> ResidualScript::encode(const QString &text) const
{
    // The shell form always yields UTF-8 bytes; only the batch form can give nothing.
    if (m_form == Form::Shell)
        return text.toUtf8();
    const std::optional<std::string> bytes = BatchScript::encode(text.toStdWString());
    if (!bytes)
        return std::nullopt;
    return QByteArray::fromStdString(*bytes);
}

QString ResidualScript::shellQuote(const QString &text)
{
    QString quoted = text;
    // Each quote becomes '\'' (end the quoted run, an escaped quote, reopen); for example it's
    // gives 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString ResidualScript::batchEscape(const QString &text)
{
    return batchLine(BatchScript::escape, text);
}

bool ResidualScript::start(const QString &scriptPath)
{
    return ProcessLauncher::runScriptHidden(scriptPath);
}
