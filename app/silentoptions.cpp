/*
 * Reads the silent-run command line in one pass and then checks the collected mode. Each argument
 * after the program path is matched against the known options; a later --dir or --timeout replaces
 * an earlier one, and each unusable value overwrites error. Afterwards the distinct --mode=
 * arguments and the first install-only option are checked, and that check can replace an earlier
 * error. requested() looks for --silent in the raw argv, before any application object exists.
 */
#include "silentoptions.h"

#include <QDir>

#include <cstring>

namespace {
const QString kSilent = QStringLiteral("--silent");
const QString kDirPrefix = QStringLiteral("--dir=");
const QString kNoShortcut = QStringLiteral("--no-shortcut");
const QString kLaunch = QStringLiteral("--launch");
const QString kTimeoutPrefix = QStringLiteral("--timeout=");
const QString kModePrefix = QStringLiteral("--mode=");
const QString kInstallMode = QStringLiteral("--mode=install");
const QString kUninstallMode = QStringLiteral("--mode=uninstall");
const QString kNameTheMode = QStringLiteral("name --mode=install or --mode=uninstall");
}

SilentOptions SilentOptions::parse(const QStringList &arguments)
{
    SilentOptions options;
    QStringList modes;
    QString installOption; // the first option that only an install takes
    // Starting at 1 keeps the program path from ever being read as an option.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // Duplicates collapse: --mode=install given twice counts as one mode, but --mode=install
        // together with --mode=uninstall counts as two and gives an error.
        if (arg.startsWith(kModePrefix) && !modes.contains(arg))
            modes << arg;
        // Only the option's name, the part before '=', is kept for the uninstall error; for
        // example "--dir=C:/x" keeps "--dir".
        if (installOption.isEmpty()
            && (arg == kNoShortcut || arg == kLaunch || arg.startsWith(kDirPrefix)
                || arg.startsWith(kTimeoutPrefix)))
            installOption = arg.section(QLatin1Char('='), 0, 0);
        if (arg == kSilent) {
            options.enabled = true;
        } else if (arg == kNoShortcut) {
            options.createShortcut = false;
        } else if (arg == kLaunch) {
            options.launch = true;
        } else if (arg.startsWith(kDirPrefix)) {
            const QString dir = arg.mid(kDirPrefix.size());
            // A value made only of spaces counts as missing.
            if (dir.trimmed().isEmpty())
                options.error = QStringLiteral("--dir needs a directory");
            else
                options.installDir = QDir::toNativeSeparators(QDir(dir).absolutePath());
        } else if (arg.startsWith(kTimeoutPrefix)) {
            bool ok = false;
            // toInt rejects anything that is not a whole number, so "--timeout=10s" leaves ok
            // false.
            const int seconds = arg.mid(kTimeoutPrefix.size()).toInt(&ok);
            // A larger value would overflow the timer and silently remove
            // the limit altogether.
            if (!ok || seconds < 1 || seconds > kMaxTimeoutSeconds)
                options.error = QStringLiteral("--timeout needs a whole number of seconds from 1 to %1")
                                    .arg(kMaxTimeoutSeconds);
            else
                options.timeoutSeconds = seconds;
        }
    }
    // Unattended, a missing or mistyped mode must not turn into an
    // uninstall nobody asked for.
    if (modes.size() != 1 || (modes.first() != kInstallMode && modes.first() != kUninstallMode)) {
        // Also reached when there is no --mode at all or an unknown --mode= value; this replaces
        // any error set in the loop.
        options.error = kNameTheMode;
    } else if (modes.first() == kUninstallMode) {
        options.mode = Mode::Uninstall;
        // For example, --mode=uninstall --launch gives "--launch is an install option;
        // --mode=uninstall takes none".
        if (!installOption.isEmpty())
            options.error
                = installOption + QStringLiteral(" is an install option; --mode=uninstall takes none");
    }
    return options;
}

bool SilentOptions::requested(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        // Only an exact match counts; "--silent=1" does not ask for a silent run.
        if (std::strcmp(argv[i], "--silent") == 0)
            return true;
    }
    return false;
}
