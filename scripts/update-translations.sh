#!/usr/bin/env bash
# Refreshes the translation catalogues (resources/translations/*.ts) from every source and form with
# lupdate, then says which catalogues have texts left to translate. Fill those (Qt Linguist, or the .ts
# files by hand: write the text into <translation> and remove type="unfinished"), then check with
#   scripts/translations.py check
# which the test command also runs. The build turns the .ts files into .qm files by itself.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 scripts/translations.py update "$@"
