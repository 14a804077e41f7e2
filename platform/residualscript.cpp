#include "residualscript.h"

#include "native_p.h"
#include "processlauncher.h"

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
        return QStringLiteral("TIMEOUT /T 1 \r\n");
    return QStringLiteral("#!/bin/sh\nsleep 1\n");
}

QString ResidualScript::removeFileLine(const QString &path) const
{
    if (m_form == Form::Batch)
        return QStringLiteral("del \"%1\" /q /f \r\n").arg(batchEscape(path));
    return QStringLiteral("rm -f -- %1\n").arg(shellQuote(path));
}

QString ResidualScript::removeSubdirLine(const QString &path) const
{
    if (m_form == Form::Batch)
        return QStringLiteral("rmdir \"%1\"  /s /q \r\n").arg(batchEscape(path));
    return QStringLiteral("rm -rf -- %1\n").arg(shellQuote(path));
}

QString ResidualScript::removeInstallDirLine(const QString &path) const
{
    if (m_form == Form::Batch)
        return QStringLiteral("rmdir \"%1\" /s /q \r\n").arg(batchEscape(path));
    return QStringLiteral("rm -rf -- %1\n").arg(shellQuote(path));
}

QString ResidualScript::removeSelfLine(const QString &scriptPath) const
{
    return removeFileLine(scriptPath);
}

QByteArray ResidualScript::encode(const QString &text) const
{
    return m_form == Form::Batch ? text.toLocal8Bit() : text.toUtf8();
}

QString ResidualScript::shellQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString ResidualScript::batchEscape(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('%'), QLatin1String("%%"));
    return escaped;
}

bool ResidualScript::start(const QString &scriptPath)
{
    return ProcessLauncher::runScriptHidden(scriptPath);
}
