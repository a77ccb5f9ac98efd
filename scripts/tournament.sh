#!/usr/bin/env bash
# The tournament, played by tournament.py beside this script (--help tells how).
exec python3 "$(dirname "$0")/tournament.py" "$@"
