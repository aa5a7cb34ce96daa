#include "login_throttle.h"
struct login_throttle {};
login_throttle *login_throttle_process(void) { static login_throttle t; return &t; }
unsigned login_throttle_wait(login_throttle *, const char *, gint64) { return 0; }
void login_throttle_failed(login_throttle *, const char *, gint64) {}
void login_throttle_succeeded(login_throttle *, const char *) {}
