#include "param_file.h"

G_DEFINE_QUARK(param-file-error-quark, param_file_error)
