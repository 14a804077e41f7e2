#pragma once

#include <QString>

// The vocabulary of every usage report the installer and the uninstaller
// send, in one place: the milestones posted to the measurement-protocol
// collector (category "installerEvent", value 1) and the events recorded by
// the event-tracking service. Callers name what happened; the texts that the
// analytics back ends see are fixed here.
class InstallerEvents {
public:
    // The flow a milestone belongs to; it becomes the milestone's action.
    enum class Flow { Install, Uninstall };

    enum class Milestone {
        StartApp, // "start_app_qelmarin"
        StartInstall, // "start_install_qelmarin"
        FinishInstall, // "finish_install_qelmarin"
        InstallFailed, // "install_failed_qelmarin"
        CancelInstall, // "cancel_install_qelmarin"
        StartUninstall, // "start_uninstall_qelmarin"
        FinishUninstall, // "finish_uninstall_qelmarin"
        CancelUninstall, // "cancel_uninstall_qelmarin"
    };

    // The wizard page an event happened on ("location"); None leaves the
    // property out.
    enum class Page { None, Licence, Settings, Install };

    // The button of a click ("button_position").
    enum class Button { Next, Back, Install, Browse, Processing, Close };

    // What the engine reports back to the tracking service.
    enum class Callback { DownloadSuccess, InstallSuccess };

    static QString flowAction(Flow flow);
    static QString milestoneLabel(Milestone milestone);
    static QString pageLocation(Page page);
    static QString buttonPosition(Button button);
    static QString callbackEvent(Callback callback);
    static QString startUpEvent();
    static QString clickEvent();

    // One helper per kind of report. Milestones may be sent from any thread;
    // the tracked events from the GUI thread.
    static void sendMilestone(Flow flow, Milestone milestone);
    // The start of the installer; with a button, the title bar's close
    // button pressed on page (the start-up event name, as it always was).
    static void trackStartUp();
    static void trackStartUpClose(Page page);
    static void trackClick(Page page, Button button);
    static void trackCallback(Callback callback);
};
