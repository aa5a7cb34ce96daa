#!/usr/bin/env python3
"""The layout check on small trees: each case a tree and the reaches it must
report (none where the tree keeps the rule)."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import daemon_folders  # noqa: E402

# Two daemons, a shared library and the plug-in's tree, as the cases extend them.
BASE = {
    'platform/wsd/main.cpp': '#include "server.h"\n',
    'platform/wsd/daemon/server.h': '#pragma once\n',
    'platform/wsd/tunnel/tunnel_request.h': '#pragma once\n',
    'platform/wsd/CMakeLists.txt': 'add_library(wsd_core STATIC x.cpp)\nadd_executable(wsd main.cpp)\n',
    'platform/rtspd/main.cpp': '#include "users.h"\n',
    'platform/rtspd/CMakeLists.txt': 'add_executable(rtspd main.cpp)\n'
                                     'target_link_libraries(rtspd PRIVATE accounts)\n',
    'platform/accounts/users.h': '#pragma once\n',
    'platform/accounts/CMakeLists.txt': 'add_library(accounts STATIC users.cpp)\n',
    'src/host/wsd_host.h': '#pragma once\n',
}

CASES = [
    ('the base tree keeps the rule', {}, []),
    ('a bare name found only in the other daemon',
     {'platform/rtspd/auth.cpp': '#include "server.h"\n'},
     ['platform/rtspd/auth.cpp includes "server.h" from platform/wsd/']),
    ('a path into the other daemon',
     {'platform/rtspd/client.cpp': '#include "tunnel/tunnel_request.h"\n'},
     ['platform/rtspd/client.cpp includes "tunnel/tunnel_request.h" from platform/wsd/']),
    ('a library reaching into a daemon',
     {'platform/accounts/users.cpp': '#include "users.h"\n#include "server.h"\n'},
     ['platform/accounts/users.cpp includes "server.h" from platform/wsd/']),
    ('headers of a library, of the plug-in and of its own folder',
     {'platform/wsd/security/security.cpp': '#include "users.h"\n#include "wsd_host.h"\n#include "server.h"\n',
      'platform/rtspd/auth.cpp': '#  include "users.h"\n#include "wsd_host.h"\n#include <server.h>\n'},
     []),
    ('a name both a library and the other daemon hold is the library\'s',
     {'platform/wsd/security/users.h': '#pragma once\n'},
     []),
    ('an include directory in the other daemon',
     {'platform/rtspd/CMakeLists.txt': 'add_executable(rtspd main.cpp)\n'
                                       'target_include_directories(rtspd PRIVATE ${PROJECT_SOURCE_DIR}/platform/wsd)\n'},
     ['platform/rtspd/CMakeLists.txt names platform/wsd/']),
    ('a source compiled from the other daemon',
     {'platform/wsd/CMakeLists.txt': 'add_library(wsd_core STATIC x.cpp)\n'
                                     'target_sources(wsd_core PRIVATE ${PROJECT_SOURCE_DIR}/platform/rtspd/a.cpp)\n'},
     ['platform/wsd/CMakeLists.txt names platform/rtspd/']),
    ('a comment naming the other daemon, and a folder whose name starts alike',
     {'platform/rtspd/CMakeLists.txt': '# as platform/wsd/ does\nadd_executable(rtspd main.cpp)\n'
                                       'target_include_directories(rtspd PRIVATE ../platform/wsdx)\n'},
     []),
    ('linking a target the other daemon builds',
     {'platform/rtspd/CMakeLists.txt': 'add_executable(rtspd main.cpp)\n'
                                       'target_link_libraries(rtspd\n    PRIVATE accounts wsd_core)\n'},
     ['platform/rtspd/CMakeLists.txt links wsd_core, built in platform/wsd/']),
    ('a library linking a daemon\'s target',
     {'platform/accounts/CMakeLists.txt': 'add_library(accounts STATIC users.cpp)\n'
                                          'target_link_libraries(accounts PRIVATE wsd_core)\n'},
     ['platform/accounts/CMakeLists.txt links wsd_core, built in platform/wsd/']),
]


def make_tree(root, files):
    for relative, text in files.items():
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as out:
            out.write(text)


class DaemonFolders(unittest.TestCase):
    def test_reaches_reported(self):
        for name, extra, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                make_tree(root, {**BASE, **extra})
                self.assertEqual(daemon_folders.reaches(root), expected)

    def test_exit_status_says_whether_the_rule_holds(self):
        for extra, status in [({}, 0), ({'platform/rtspd/a.cpp': '#include "server.h"\n'}, 1)]:
            with tempfile.TemporaryDirectory() as root:
                make_tree(root, {**BASE, **extra})
                with contextlib.redirect_stdout(io.StringIO()):
                    self.assertEqual(daemon_folders.main(['daemon_folders.py', root]), status)


if __name__ == '__main__':
    unittest.main()
