// The factory behind /onvif-media/record/play.zel: one media per client,
// playing the recording the URI's onvifreplayid names.
#pragma once

#include "onvif_classes.h"

G_BEGIN_DECLS

#define REPLAY_TYPE_MEDIA_FACTORY (replay_media_factory_get_type())
G_DECLARE_FINAL_TYPE(ReplayMediaFactory, replay_media_factory, REPLAY, MEDIA_FACTORY, GstRTSPOnvifMediaFactory)

// The role a user's token carries when the access policy lets them replay.
#define REPLAY_ROLE "replay"

// Sessions that ask for multicast take their groups from multicast_pool.
ReplayMediaFactory *replay_media_factory_new(GstRTSPAddressPool *multicast_pool);

G_END_DECLS
