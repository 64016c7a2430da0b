#!/usr/bin/env python3
"""Checks that the library's layers include only downward.

Layers, lowest first: src/core; the stages, the template code and the
matcher (src/condition, src/flow, src/minutiae, src/template, src/match);
the extraction driver (src/extract); the library entry and its interfaces
(src/api, include/). A file may include headers of its own layer and of the
layers below it, never one above. Nothing in src/ includes a header of the
front ends (tools/, readers/, python/, wasm/, windows/): every quoted
include of src/ must be a file of src/ or include/.

The front ends (tools/, readers/, python/src/, wasm/ and the C feature
library, src/api/feature_interface.cpp) reach the library through include/,
src/api/ (the parameter block and the one analysis, api/image_analysis.h),
the template's own readers in src/template/ and the matcher in src/match/;
no stage or driver header, and no call of the driver, the entry beneath
the analysis or the feedback, and no read of a field of the parameter block
(src/extract/context_record.h): the analysis makes all of that and hands
back its record. The programs in windows/ test
the DLLs and are left out of this rule.

Usage: check_includes.py [ROOT]      checks the tree at ROOT (default: this
                                     script's repository); exit 1 on a breach
       check_includes.py --self-test plants each kind of breach in a small
                                     tree and checks that it is reported
Needs only the standard library of Python 3.
"""
import re
import sys
import tempfile
from pathlib import Path

LAYERS = {
    "src/core": 0,
    "src/condition": 1,
    "src/flow": 1,
    "src/minutiae": 1,
    "src/template": 1,
    "src/match": 1,
    "src/extract": 2,
    "src/api": 3,
    "include": 3,
}
SOURCE_SUFFIXES = {".h", ".cpp", ".c"}
FRONT_ENDS = ("tools", "readers", "python/src", "wasm", "src/api/feature_interface.cpp")
FRONT_END_HEADERS = ("src/api", "src/template", "src/match", "include")
# What only the analysis does: run the driver or the entry beneath it,
# compute the feedback.
ANALYSIS_ONLY = re.compile(r"\b(ExtractTemplateWith|ExtractFeatures|ComputeCaptureFeedback)\s*\(")
# The parameter block's fields: front ends set them through SetExtractParam
# and never read one.
CONTEXT_RECORD = "src/extract/context_record.h"


def context_field_reads(root):
    """A pattern for `->field` or `.field` of every field of the parameter block."""
    text = (Path(root) / CONTEXT_RECORD).read_text(encoding="utf-8")
    record = text[text.index("struct ExtractContext {"):]
    record = record[:record.index("};")]
    fields = re.findall(r"^\s*(?:uint8_t|int)\s+(\w+);", record, re.MULTILINE)
    return re.compile(r"(?:->|\.)(" + "|".join(fields) + r")\b") if fields else None
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def layer_of(root, path):
    relative = path.relative_to(root).as_posix()
    for folder, level in LAYERS.items():
        if relative.startswith(folder + "/"):
            return folder, level
    return None, None


def resolve(root, including, name):
    """The file a quoted include names: beside the including file, then under
    src/ and include/ (the library's include folders), then anywhere else it
    could come from (the front ends' folders), for the message."""
    for base in (including.parent, root / "src", root / "include"):
        candidate = base / name
        if candidate.is_file():
            return candidate
    for folder in ("tools", "readers", "python", "wasm", "windows"):
        for candidate in sorted((root / folder).rglob(Path(name).name)):
            if candidate.as_posix().endswith("/" + name):
                return candidate
    return None


def breaches(root):
    root = Path(root).resolve()
    found = []
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        folder, level = layer_of(root, path)
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            name = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            where = f"{path.relative_to(root).as_posix()}:{line}"
            target = resolve(root, path, name)
            if target is None:
                found.append(f'{where}: "{name}" is no header of src/ or include/')
                continue
            target_folder, target_level = layer_of(root, target)
            if target_folder is None:
                shown = target.relative_to(root).as_posix()
                found.append(f'{where}: "{name}" is {shown}, outside the library')
            elif folder is not None and target_level > level:
                found.append(f'{where}: "{name}" is a header of {target_folder}, a layer above '
                             f"{folder}")
    return found


def front_end_breaches(root):
    root = Path(root).resolve()
    fields = context_field_reads(root) if (root / CONTEXT_RECORD).is_file() else None
    found = []
    for front in FRONT_ENDS:
        where = root / front
        for path in [where] if where.is_file() else sorted(where.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            shown = path.relative_to(root).as_posix()
            for match in INCLUDE.finditer(text):
                target = resolve(root, path, match.group(1))
                folder, _ = layer_of(root, target) if target is not None else (None, None)
                if folder is not None and folder not in FRONT_END_HEADERS:
                    line = text.count("\n", 0, match.start()) + 1
                    found.append(f'{shown}:{line}: "{match.group(1)}" is a header of {folder}; '
                                 "front ends use include/, src/api/, src/template/ and src/match/")
            for match in ANALYSIS_ONLY.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                found.append(f"{shown}:{line}: {match.group(0).rstrip('( ')} belongs to the "
                             "analysis (api/image_analysis.h)")
            for match in fields.finditer(text) if fields is not None else []:
                line = text.count("\n", 0, match.start()) + 1
                found.append(f"{shown}:{line}: reads the parameter block's field "
                             f"{match.group(1)}; front ends set parameters by code")
    return found


def self_test():
    cases = {
        # file, text, the part of the message expected
        "src/extract/driver.cpp": ('#include "api/entry.h"\n', "a layer above src/extract"),
        "src/core/raster.cpp": ('#include "flow/flow.h"\n', "a layer above src/core"),
        "src/api/interface.cpp": ('#include "decoder.h"\n', "tools/decoder.h, outside"),
        "src/template/records.cpp": ('#include "missing.h"\n', "no header of src/"),
        "tools/run.cpp": ('#include "extract/driver.h"\n', "a header of src/extract"),
        "wasm/entry.cpp": ("int limit = c->disorderPassLimit;\n", "field disorderPassLimit"),
        "python/src/module.cpp": ("ComputeCaptureFeedback (w, h);\n", "belongs to the analysis"),
        "readers/rule.cpp": ("if (context.greyVerify) {}\n", "field greyVerify"),
    }
    with tempfile.TemporaryDirectory() as folder:
        root = Path(folder)
        for name in ("src/api/entry.h", "src/flow/flow.h", "tools/decoder.h",
                     "src/core/fine.h", "src/extract/driver.h"):
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text("#pragma once\n")
        # Allowed: the same layer, a lower one, and include/.
        (root / "include").mkdir()
        (root / "include/public.h").write_text("#pragma once\n")
        (root / "src/api/fine.cpp").write_text(
            '#include "api/entry.h"\n#include "flow/flow.h"\n#include "public.h"\n')
        (root / CONTEXT_RECORD).write_text(
            "struct ExtractContext {\n  uint8_t disorderPassLimit;\n  int greyVerify;\n};\n")
        (root / "tools/fine.cpp").write_text(
            '#include "api/entry.h"\n#include "public.h"\nint ExtractTemplateWithout(int);\n')
        if breaches(root) + front_end_breaches(root):
            print("self-test: a tree without breaches is reported:",
                  breaches(root) + front_end_breaches(root))
            return 1
        failed = 0
        for name, (text, expected) in cases.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
            reported = [b for b in breaches(root) + front_end_breaches(root)
                        if b.startswith(name + ":")]
            if len(reported) != 1 or expected not in reported[0]:
                print(f"self-test: {name}: expected one breach with '{expected}', got {reported}")
                failed = 1
            path.unlink()
        return failed


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = argv[1] if len(argv) > 1 else Path(__file__).resolve().parent.parent
    found = breaches(root) + front_end_breaches(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
