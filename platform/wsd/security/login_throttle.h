// TEMPORARY STUB
#pragma once
#include <glib.h>
struct login_throttle;
login_throttle *login_throttle_process(void);
unsigned login_throttle_wait(login_throttle *t, const char *address, gint64 now_us);
void login_throttle_failed(login_throttle *t, const char *address, gint64 now_us);
void login_throttle_succeeded(login_throttle *t, const char *address);
