/*
 * Turns installer enums into the strings the two reporters expect. Milestones go to CGAStatistics
 * as events with one fixed category and value, the flow as action and the milestone as label.
 * Start-up, click and callback events go to TelemetryStatistics with a JSON property object that
 * carries the page location and button position where they apply. Each mapper returns an empty
 * string for a value outside its enum.
 */
#include "installerevents.h"

#include "cgastatistics.h"
#include "telemetrystatistics.h"

#include <QJsonObject>

namespace {
// Category and value are the same for every milestone event; only action and label vary.
const QString kMilestoneCategory = QStringLiteral("installerEvent");
constexpr int kMilestoneValue = 1;
// Property keys shared by trackStartUpClose and trackClick.
const QString kLocationKey = QStringLiteral("location");
const QString kButtonKey = QStringLiteral("button_position");
} // namespace

QString InstallerEvents::flowAction(Flow flow)
{
    switch (flow) {
    case Flow::Install:
        return QStringLiteral("install");
    case Flow::Uninstall:
        return QStringLiteral("uninstall");
    }
    // Reached only for an out-of-range Flow, giving an empty action.
    return {};
}

QString InstallerEvents::milestoneLabel(Milestone milestone)
{
    switch (milestone) {
    case Milestone::StartApp:
        return QStringLiteral("start_app_qelmarin");
    case Milestone::StartInstall:
        return QStringLiteral("start_install_qelmarin");
    case Milestone::FinishInstall:
        return QStringLiteral("finish_install_qelmarin");
    case Milestone::InstallFailed:
        return QStringLiteral("install_failed_qelmarin");
    case Milestone::CancelInstall:
        return QStringLiteral("cancel_install_qelmarin");
    case Milestone::StartUninstall:
        return QStringLiteral("start_uninstall_qelmarin");
    case Milestone::FinishUninstall:
        return QStringLiteral("finish_uninstall_qelmarin");
    case Milestone::CancelUninstall:
        return QStringLiteral("cancel_uninstall_qelmarin");
    }
    return {};
}

QString InstallerEvents::pageLocation(Page page)
{
    switch (page) {
    // None has no location; the track methods leave the key out instead of sending an empty
    // string.
    case Page::None:
        return {};
    case Page::Licence:
        return QStringLiteral("start_page");
    case Page::Settings:
        return QStringLiteral("install_page");
    case Page::Install:
        return QStringLiteral("processing_page");
    }
    return {};
}

QString InstallerEvents::buttonPosition(Button button)
{
    switch (button) {
    case Button::Next:
        return QStringLiteral("next");
    case Button::Back:
        return QStringLiteral("back");
    case Button::Install:
        return QStringLiteral("install");
    case Button::Browse:
        return QStringLiteral("browser");
    case Button::Processing:
        return QStringLiteral("processing");
    case Button::Close:
        return QStringLiteral("close");
    }
    return {};
}

QString InstallerEvents::callbackEvent(Callback callback)
{
    switch (callback) {
    case Callback::DownloadSuccess:
        return QStringLiteral("kavro_desktop$callback$download_success");
    case Callback::InstallSuccess:
        return QStringLiteral("kavro_desktop$callback$install_success");
    }
    return {};
}

QString InstallerEvents::startUpEvent()
{
    return QStringLiteral("kavro_desktop$start_up$download_installer");
}

QString InstallerEvents::clickEvent()
{
    return QStringLiteral("kavro_desktop$click$download_installer");
}

// For example, Flow::Install with Milestone::StartInstall sends category installerEvent, action
// install, label start_install_qelmarin and value 1.
void InstallerEvents::sendMilestone(Flow flow, Milestone milestone)
{
    CGAStatistics::instance()->sendEvent(
        kMilestoneCategory, flowAction(flow), milestoneLabel(milestone), kMilestoneValue);
}

// Start-up is reported with an empty property object.
void InstallerEvents::trackStartUp()
{
    TelemetryStatistics::instance()->track(startUpEvent(), QJsonObject());
}

// Reuses the start-up event name, not the click name, with Close recorded as the button position.
void InstallerEvents::trackStartUpClose(Page page)
{
    QJsonObject properties;
    // With Page::None only button_position is sent.
    if (page != Page::None)
        properties.insert(kLocationKey, pageLocation(page));
    properties.insert(kButtonKey, buttonPosition(Button::Close));
    TelemetryStatistics::instance()->track(startUpEvent(), properties);
}

void InstallerEvents::trackClick(Page page, Button button)
{
    QJsonObject properties;
    if (page != Page::None)
        properties.insert(kLocationKey, pageLocation(page));
    // Page::Settings with Button::Browse gives location install_page and button_position browser.
    properties.insert(kButtonKey, buttonPosition(button));
    TelemetryStatistics::instance()->track(clickEvent(), properties);
}

// Callbacks carry no properties.
void InstallerEvents::trackCallback(Callback callback)
{
    TelemetryStatistics::instance()->track(callbackEvent(callback), QJsonObject());
}
