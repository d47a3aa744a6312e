"""Prints the folder, under the install prefix given as the only argument, from
which this interpreter imports packages: where `cmake --install` puts tavrin.

Debian's interpreter (prefix /usr) imports the system's packages from
/usr/lib/python3/dist-packages (its deb_system scheme) and a local install's
from /usr/local/lib/python3.X/dist-packages (its posix_local scheme); elsewhere,
and for any other prefix, the standard posix_prefix layout applies.
"""

import os
import sys
import sysconfig


def site_dir(prefix: str) -> str:
    prefix = os.path.normpath(prefix)
    schemes = sysconfig.get_scheme_names()
    if prefix == sys.base_prefix and "deb_system" in schemes:
        return sysconfig.get_path("platlib", "deb_system")
    if prefix == os.path.join(sys.base_prefix, "local") and "posix_local" in schemes:
        return sysconfig.get_path("platlib", "posix_local",
                                  vars={"base": sys.base_prefix, "platbase": sys.base_prefix})
    return sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})


if __name__ == "__main__":
    print(site_dir(sys.argv[1]))
