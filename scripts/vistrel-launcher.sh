#!/bin/sh
# Starts the installed program from its application folder, so its relative paths hold.
here=$(dirname "$(readlink -f "$0")")
exec "$here/../lib/vistrel/Vistrel.app/Contents/MacOS/vistrel" "$@"
