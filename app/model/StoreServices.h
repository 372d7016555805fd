#pragma once
// What DiskStore reaches the system through. The app passes the platform's
// implementations, the tests their stand-ins; all of them outlive the store.
#include <functional>

#include <QString>

#include "app/platform/AdminSession.h"
#include "app/platform/Clock.h"
#include "app/platform/CommandPaths.h"
#include "app/platform/CommandRunner.h"
#include "app/platform/DiskDescriptions.h"
#include "app/platform/DiskEvents.h"
#include "app/platform/MountTable.h"
#include "app/platform/Opener.h"
#include "app/platform/Preferences.h"
#include "app/platform/Scheduler.h"
#include "app/platform/SharedContainer.h"

namespace brelvaro::model {

struct StoreServices {
    platform::CommandRunner& runner;
    platform::AdminSession& admin;
    platform::DiskDescriptions& descriptions;
    platform::DiskEvents* events; // none: no events, refreshes only on request
    platform::MountTable& mountTable;
    platform::Preferences& preferences;
    platform::SharedContainer& container;
    platform::Opener& opener;
    platform::Scheduler& scheduler;
    platform::Clock& clock;
    platform::CommandPaths paths;
    // The app's resource folder: <prefix>/lib/brelvaro, holding bin/kelmscan.
    QString resourceDirectory;
    // May the check's line run without administrator rights on this device
    // node? By default: the app runs as root and access(2) allows it.
    std::function<bool(const QString& devicePath)> deviceAccessible;
};

} // namespace brelvaro::model
