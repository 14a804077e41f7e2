#pragma once

#include <QLoggingCategory>

// Log category of the wizard; the default message handler prints its lines.
Q_DECLARE_LOGGING_CATEGORY(lcUi)
