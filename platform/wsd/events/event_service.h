// The event service (tev): the device's events through pull points created
// with CreatePullPointSubscription; the pull points' own operations
// (PullMessages, SetSynchronizationPoint, Renew, Unsubscribe) are served at
// each subscription's address, the service's path with the subscription in
// its query.
#pragma once

#include "service_dispatcher.h"
#include "service_registry.h"

extern const char event_service_namespace[];

// Without the leading '/', as services register their paths.
extern const char event_service_path[];

const service_registration &event_service_registration(void);

service_dispatcher event_service_dispatcher(void);
