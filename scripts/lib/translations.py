"""The windows' catalogs (Qt Linguist): translations/zorvik_LANG.ts, one context, keyed by
the German source text. Started by scripts/translations (bash scripts/translations ...).

  scripts/translations update [LANG]   lupdate over the window sources; new texts are added
                                       unfinished, texts no longer in the sources dropped
  scripts/translations check  [LANG]   fails (exit 1) when a text of the sources has no
                                       finished translation or the catalog holds texts the
                                       sources no longer have; exit 77 without lupdate

lupdate sees a text where it stands as a literal: translate("Ctx", "Text"),
qtranslate("Ctx", "Text"), a file's one-argument wrapper tr/qtr/t/T("Text") and
tr_noop("Text") (gui/translate.h).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FOLDERS = ["gui", "console/presenters", "console/qt", "console/app/zvcons.cpp", "manager",
           "statusdisplay", "installmanager", "deploy", "control/dfunc.h", "common/job_form.cpp",
           "common/schedule_text.cpp"]
ALIASES = ",".join(["tr=zv_not_a_tr_call", "QT_TR_NOOP+=tr", "QT_TR_NOOP+=qtr",
                    "QT_TR_NOOP+=t", "QT_TR_NOOP+=T", "QT_TR_NOOP+=tr_noop",
                    "translate+=qtranslate"])
CONTEXT = "zorvik"  # gui/app.h kCatalogContext


def lupdate_binary():
    for name in ("lupdate6", "/usr/lib/qt6/bin/lupdate", "lupdate"):
        path = shutil.which(name) or (name if os.path.isfile(name) else None)
        if path:
            return path
    return None


def extract(lupdate):
    """The source texts in order of first appearance, each with its first place."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "all.ts")
        paths = [os.path.join(ROOT, f) for f in FOLDERS]
        run = subprocess.run([lupdate, "-silent", "-locations", "absolute", "-extensions",
                              "cpp,h", "-tr-function-alias", ALIASES, *paths, "-ts", out],
                             capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit("lupdate failed:\n" + run.stdout + run.stderr)
        tree = ET.parse(out)
    texts, misread = {}, []
    for message in tree.iter("message"):
        source = message.findtext("source") or ""
        loc = message.find("location")
        place = ""
        if loc is not None:
            # lupdate names the file relative to the catalog it wrote
            name = os.path.normpath(os.path.join(tmp, loc.get("filename")))
            place = "%s:%s" % (os.path.relpath(name, ROOT), loc.get("line"))
        # A comment means a two-argument call read as a one-argument wrapper.
        if message.find("comment") is not None:
            misread.append((source, place))
            continue
        texts.setdefault(source, place)
    return texts, misread


def catalog_path(lang):
    return os.path.join(ROOT, "translations", "zorvik_%s.ts" % lang)


def read_catalog(path):
    entries = {}
    if not os.path.exists(path):
        return entries
    for message in ET.parse(path).iter("message"):
        t = message.find("translation")
        entries[message.findtext("source") or ""] = (
            (t.text or "") if t is not None else "",
            (t.get("type") if t is not None else "unfinished") or "")
    return entries


def write_catalog(path, lang, texts, entries):
    ts = ET.Element("TS", version="2.1", language=lang, sourcelanguage="de")
    ctx = ET.SubElement(ts, "context")
    ET.SubElement(ctx, "name").text = CONTEXT
    for source in texts:
        m = ET.SubElement(ctx, "message")
        ET.SubElement(m, "source").text = source
        text, kind = entries.get(source, ("", "unfinished"))
        t = ET.SubElement(m, "translation")
        t.text = text
        if kind or not text:
            t.set("type", kind or "unfinished")
    ET.indent(ts)
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n')
        f.write(ET.tostring(ts, encoding="unicode"))
        f.write("\n")


def main():
    args = sys.argv[1:]
    if not args or args[0] not in ("update", "check"):
        sys.stderr.write(__doc__)
        return 64
    lang = args[1] if len(args) > 1 else "en"
    lupdate = lupdate_binary()
    if not lupdate:
        print("translations: lupdate missing (Debian package qt6-l10n-tools)")
        return 77
    texts, misread = extract(lupdate)
    path = catalog_path(lang)
    entries = read_catalog(path)
    if args[0] == "update":
        gone = [s for s in entries if s not in texts]
        write_catalog(path, lang, texts, entries)
        new = [s for s in texts if s not in entries]
        print("translations: %s: %d texts, %d new, %d dropped" %
              (os.path.relpath(path, ROOT), len(texts), len(new), len(gone)))
        for source, place in misread:
            print("  two-argument call read as a wrapper: %s %r" % (place, source))
        return 0
    missing = [(s, p) for s, p in texts.items() if s not in entries]
    unfinished = [(s, texts[s]) for s, (t, kind) in entries.items()
                  if s in texts and (kind in ("unfinished", "vanished", "obsolete") or not t)]
    vanished = [s for s in entries if s not in texts]
    for source, place in missing:
        print("missing:    %s %r" % (place, source))
    for source, place in unfinished:
        print("unfinished: %s %r" % (place, source))
    for source in vanished:
        print("vanished:   %r" % source)
    for source, place in misread:
        print("misread:    %s %r (two-argument call read as a wrapper)" % (place, source))
    print("translations %s: %d texts, %d missing, %d unfinished, %d vanished, %d misread" %
          (lang, len(texts), len(missing), len(unfinished), len(vanished), len(misread)))
    return 1 if missing or unfinished or vanished or misread else 0


if __name__ == "__main__":
    sys.exit(main())
