#!/usr/bin/env python3
"""The program's translation catalogues (resources/translations/<catalogue>_<language>.ts).

  translations.py update [--lupdate PATH]
      Refreshes the catalogues from the sources with lupdate: every text in tr()/translate() calls
      and in the forms (.ui) becomes a message; texts no source uses any more are dropped. New texts
      come in unfinished: fill their translations, then run `check`.
  translations.py check [--lupdate PATH]
      Fails (exit 1) when a shipped catalogue misses a text of the sources, holds an unfinished or
      empty translation, or a translation whose placeholders (%1, %n), HTML tags or line breaks differ
      from its source. The sources are read through lupdate into a copy; nothing is changed.

Catalogues and the sources they are made from:
  Vistrel_<lang>.ts   the application: src/
  tbguiqt_<lang>.ts   the media SDK's own texts: sdk/
  tbcore_<lang>.ts    the core's message domain (language names); kept by hand, no sources.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TRANSLATIONS = os.path.join(ROOT, "resources", "translations")
LANGUAGES = ["de", "fr"]
# Catalogue -> folders whose sources lupdate reads (relative to the checkout).
GENERATED = {
    "Vistrel": ["src"],
    "tbguiqt": ["sdk"],
}
PLACEHOLDER = re.compile(r"%(?:\d+|n|L\d+)")
TAG = re.compile(r"</?\s*([A-Za-z][A-Za-z0-9]*)")


def catalogue_files(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".ts"))


def run_lupdate(lupdate, folder):
    """Updates the generated catalogues found in (or missing from) folder from the sources."""
    for catalogue, sources in GENERATED.items():
        for language in LANGUAGES:
            ts = os.path.join(folder, "%s_%s.ts" % (catalogue, language))
            command = [lupdate, "-silent", "-no-obsolete", "-locations", "none", "-extensions", "cpp,h,ui",
                       "-I", ROOT, "-I", os.path.join(ROOT, "src"), "-source-language", "en",
                       "-target-language", language]
            command += [os.path.join(ROOT, source) for source in sources]
            command += ["-ts", ts]
            result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if result.returncode != 0:
                sys.stderr.write(result.stdout)
                raise SystemExit("lupdate failed for %s" % ts)


def texts(element):
    return "".join(element.itertext()) if element is not None else ""


def problems_of(path):
    """The problems of one catalogue: a list of (context, source, what is wrong)."""
    found = []
    tree = ElementTree.parse(path)
    for context in tree.getroot().iter("context"):
        name = texts(context.find("name"))
        for message in context.iter("message"):
            source = texts(message.find("source"))
            translation = message.find("translation")
            kind = translation.get("type", "") if translation is not None else "missing"
            if kind in ("obsolete", "vanished"):
                continue
            forms = [texts(form) for form in translation.iter("numerusform")] if translation is not None else []
            if message.get("numerus") != "yes" or not forms:
                forms = [texts(translation)]
            if kind == "unfinished" or kind == "missing":
                found.append((name, source, "not translated yet"))
                continue
            if any(not form.strip() for form in forms) and source.strip():
                found.append((name, source, "empty translation"))
                continue
            for form in forms:
                wanted = sorted(set(PLACEHOLDER.findall(source)) - ({"%n"} if message.get("numerus") == "yes" else set()))
                have = sorted(set(PLACEHOLDER.findall(form)) - ({"%n"} if message.get("numerus") == "yes" else set()))
                if wanted != have:
                    found.append((name, source, "placeholders %s in the source, %s in the translation %r"
                                  % (wanted, have, form)))
                if sorted(t.lower() for t in TAG.findall(source)) != sorted(t.lower() for t in TAG.findall(form)):
                    found.append((name, source, "HTML tags differ in the translation %r" % form))
                if source.count("\n") != form.count("\n"):
                    found.append((name, source, "line breaks differ in the translation %r" % form))
    return found


def command_update(args):
    os.makedirs(TRANSLATIONS, exist_ok=True)
    run_lupdate(args.lupdate, TRANSLATIONS)
    status = 0
    for name in catalogue_files(TRANSLATIONS):
        problems = problems_of(os.path.join(TRANSLATIONS, name))
        if problems:
            status = 1
            print("%s: %d text(s) to translate or mend" % (name, len(problems)))
    if status == 0:
        print("All catalogues complete.")
    else:
        print("Fill the translations in resources/translations/*.ts (remove type=\"unfinished\" once done), "
              "then run: scripts/translations.py check")
    return 0


def command_check(args):
    work = tempfile.mkdtemp(prefix="vistrel-translations-")
    try:
        for name in catalogue_files(TRANSLATIONS):
            shutil.copy(os.path.join(TRANSLATIONS, name), os.path.join(work, name))
        if args.lupdate:
            run_lupdate(args.lupdate, work)
        failed = False
        for name in catalogue_files(work):
            problems = problems_of(os.path.join(work, name))
            if not problems:
                continue
            failed = True
            print("resources/translations/%s: %d text(s) untranslated or translated wrongly:" % (name, len(problems)))
            for context, source, what in problems:
                print("  [%s] %r: %s" % (context, source, what))
        if failed:
            print()
            print("Refresh the catalogues from the sources with scripts/update-translations.sh, fill every "
                  "translation marked unfinished (and remove the mark), then run the check again.")
            return 1
        print("Every catalogue is complete: %s" % ", ".join(catalogue_files(work)))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["update", "check"])
    parser.add_argument("--lupdate", default=shutil.which("lupdate") or "/usr/lib/qt5/bin/lupdate",
                        help="the lupdate program (default: from PATH)")
    parser.add_argument("--no-sources", action="store_true",
                        help="check: only look at the catalogues as they are, without reading the sources")
    args = parser.parse_args()
    if args.no_sources:
        args.lupdate = None
    return command_update(args) if args.command == "update" else command_check(args)


if __name__ == "__main__":
    sys.exit(main())
