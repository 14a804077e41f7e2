#pragma once

#include <QLoggingCategory>

// Log category of the installation engine; the default message handler
// prints its lines as they are.
Q_DECLARE_LOGGING_CATEGORY(lcInstaller)
