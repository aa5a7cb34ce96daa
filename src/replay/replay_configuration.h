#pragma once

#include "stdsoap2.h"

extern "C" {

// Reads the stored session timeout. 1: *session_timeout is a copy owned by the
// context. 0: a storage fault has been recorded and *session_timeout is untouched.
int get_replay_configuration(struct soap *soap, char **session_timeout);
}
