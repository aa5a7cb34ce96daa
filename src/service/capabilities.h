#pragma once

#include "soapH.h"

extern "C" {

// Fills a zero-filled capability record; everything attached is allocated in soap.
void capabilities_replay(struct soap *soap, struct trp__Capabilities *capabilities);
}
