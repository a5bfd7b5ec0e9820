#!/usr/bin/env python3
"""Runs read_barcodes with the lines mode as the only localisation mode.

Called as `lines_only_reader.py --template FILE IMAGE...`, like read_barcodes itself: the template is copied with
every task's LocalizeCandidateBarcodes stage set to LM_LINES alone (a template without tasks gets the built-in
task's place filled by one), and read_barcodes from build/ reads the images with it. READ_BARCODES names another
reader binary.
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile

LINES_ONLY = {"Stage": "LocalizeCandidateBarcodes", "LocalizationModes": [{"Mode": "LM_LINES"}]}


def lines_only(settings):
    tasks = settings.setdefault("BarcodeReaderTaskSettingOptions", [])
    if not tasks:
        tasks.append({"Name": "qcr_task_default"})
    for task in tasks:
        sections = task.setdefault("SectionArray", [])
        localisation = next((s for s in sections if s.get("Section", "").strip().lower() == "barcodelocalization"), None)
        if localisation is None:
            localisation = {"Section": "BarcodeLocalization"}
            sections.append(localisation)
        stages = [s for s in localisation.get("StageArray") or []
                  if s.get("Stage", "").strip().lower() != "localizecandidatebarcodes"]
        localisation["StageArray"] = stages + [LINES_ONLY]
    return settings


def main(arguments):
    if len(arguments) < 2 or arguments[0] != "--template":
        sys.exit("usage: lines_only_reader.py --template FILE IMAGE...")
    settings = lines_only(json.loads(pathlib.Path(arguments[1]).read_text()))
    reader = os.environ.get("READ_BARCODES", str(pathlib.Path(__file__).resolve().parent.parent / "build/read_barcodes"))
    with tempfile.NamedTemporaryFile("w", suffix=".json") as rewritten:
        json.dump(settings, rewritten)
        rewritten.flush()
        return subprocess.run([reader, "--template", rewritten.name, *arguments[2:]]).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
