# Warnings are errors for the project's own code. gSOAP's plugin sources and
# the generated bindings are compiled without -Werror: they carry warnings.
add_library(zoz_warnings INTERFACE)
target_compile_options(zoz_warnings INTERFACE -Wall -Wextra -Werror)
