#!/bin/sh
# Runs a command so that a file of mode 000 cannot be read, as for any other user: as root,
# without the capabilities that override file permissions.
if [ "$(id -u)" -eq 0 ]; then
  exec setpriv --bounding-set=-dac_override,-dac_read_search -- "$@"
fi
exec "$@"
