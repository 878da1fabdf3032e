#!/usr/bin/env python3
"""Checks pacemark-report.exe from outside: its pictures parse as XML with the
expected elements (run under wine on logs of several shapes), and it imports
only system DLLs.

Usage: check_report_program.py svg WINE_RUN REPORT_EXE WORK_FOLDER
       check_report_program.py imports OBJDUMP REPORT_EXE
"""
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"
PLOT_COLUMNS = 1090
ALLOWED_DLLS = {"kernel32.dll", "user32.dll", "msvcrt.dll", "advapi32.dll", "shell32.dll", "ntdll.dll"}
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def log_text(frames):
    return "".join("Real Frame Time: %d, Sleep Time: %d, Real Sleep Time: %d\r\n" % f for f in frames)


def steady(count, target, game_ms, extra_sleep=lambda i: 0):
    return [(game_ms, target - game_ms, target - game_ms + extra_sleep(i)) for i in range(count)]


def cases():
    """(label, file name, log text, frames, target known, given options)"""
    demo = steady(200, 33, 3, lambda i: 1 if i % 7 == 0 else 0)
    demo[120] = (48, 0, 0)
    long_run = steady(3000, 33, 5, lambda i: 1 if i % 3 == 0 else 0) + steady(2000, 16, 4)
    for i in range(0, 5000, 1999):
        long_run[i] = (400, 0, 2)  # hitches, fewer than 0.1 %: far above the scale
    slow = [(40 + i % 9, 0, 0) for i in range(50)]
    noisy = log_text(slow[:25]) + "garbage\r\nReal Frame Time: 3, Sle\r\n" + log_text(slow[25:])
    return [
        ("a short capped run", "pacemark.txt", log_text(demo), len(demo), True, []),
        ("a long run with hitches and a rate change", "long.txt", log_text(long_run), len(long_run), True, []),
        ("bad lines, no target, a name to escape", "a&b 'log'.txt", noisy, len(slow), False, []),
        ("a target given", "given.txt", log_text(slow), len(slow), True, ["/t:25"]),
    ]


def point_count(element):
    return len(element.get("points", "").split())


def check_picture(label, name, path, frames, target_known):
    try:
        root = ElementTree.parse(path).getroot()
    except ElementTree.ParseError as error:
        check(False, "%s: not well-formed XML: %s" % (label, error))
        return
    check(root.tag == SVG + "svg", "%s: root is %s" % (label, root.tag))
    check(root.get("width") == "1200" and root.get("height") == "800", "%s: size %sx%s" %
          (label, root.get("width"), root.get("height")))
    check(root.get("viewBox") == "0 0 1200 800", "%s: viewBox %s" % (label, root.get("viewBox")))
    title = root.find(SVG + "title")
    grouped = "{:,}".format(frames)
    check(title is not None and title.text.startswith("%s: %s frames over " % (name, grouped)),
          "%s: title %r" % (label, title.text if title is not None else None))

    by_id = {element.get("id"): element for element in root.iter() if element.get("id")}
    for panel in ("frame-time", "sleep", "oversleep", "histogram"):
        group = by_id.get(panel)
        if not check(group is not None and group.tag == SVG + "g", "%s: no group %s" % (label, panel)):
            continue
        texts = [t.text or "" for t in group.iter(SVG + "text")]
        check(len(texts) >= 5, "%s: %s has %d texts" % (label, panel, len(texts)))
        ticks = [t for t in texts if re.fullmatch(r"\d+(\.\d+)?[kM]?\+?", t)]
        check(len(ticks) >= 4, "%s: %s has %d tick labels" % (label, panel, len(ticks)))
    for panel, unit in (("frame-time", "frame time (ms)"), ("sleep", "sleep (ms)"), ("histogram", "frame time (ms)")):
        texts = [t.text for t in by_id[panel].iter(SVG + "text")] if panel in by_id else []
        check(unit in texts, "%s: %s has no axis name %r" % (label, panel, unit))

    expected_points = frames if frames <= PLOT_COLUMNS else PLOT_COLUMNS
    for line in ("frame-time-line", "sleep-asked", "sleep-real", "oversleep-line"):
        element = by_id.get(line)
        if check(element is not None and element.tag == SVG + "polyline", "%s: no polyline %s" % (label, line)):
            check(point_count(element) == expected_points, "%s: %s has %d points, not %d" %
                  (label, line, point_count(element), expected_points))
    if frames > PLOT_COLUMNS:
        band = by_id.get("frame-time-line-band")
        check(band is not None and point_count(band) == 2 * PLOT_COLUMNS, "%s: no min-max band" % label)
        check("frame-time-clipped" in by_id, "%s: hitches not marked" % label)
    check(("target" in by_id) == target_known, "%s: target line %s" % (label, "target" in by_id))

    bars = [e for e in by_id["histogram"].iter(SVG + "rect") if e.get("class") == "bar"] if "histogram" in by_id else []
    check(len(bars) >= 1, "%s: no histogram bars" % label)
    counted = 0
    for bar in bars:
        tip = bar.find(SVG + "title")
        match = re.search(r": ([\d,]+) frames?$", tip.text) if tip is not None else None
        if check(match is not None, "%s: a bar without its count" % label):
            counted += int(match.group(1).replace(",", ""))
        check(float(bar.get("height")) > 0, "%s: a bar of height %s" % (label, bar.get("height")))
    check(counted == frames, "%s: histogram holds %d frames, not %d" % (label, counted, frames))
    size = os.path.getsize(path)
    check(size < 150 * 1024, "%s: picture of %d bytes" % (label, size))


def check_svg(wine_run, report, work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for label, name, text, frames, target_known, options in cases():
        with open(os.path.join(work, name), "w", newline="") as log:
            log.write(text)
        picture = name + ".svg"
        run = subprocess.run([wine_run, report] + options + [name, picture], cwd=work, capture_output=True,
                             text=True, errors="replace")
        if not check(run.returncode == 0, "%s: exit code %d: %s" % (label, run.returncode, run.stdout)):
            continue
        check("%d frame" % frames in run.stdout, "%s: summary %r" % (label, run.stdout))
        check_picture(label, name, os.path.join(work, picture), frames, target_known)

    missing = subprocess.run([wine_run, report, "no-such-log.txt"], cwd=work, capture_output=True, text=True,
                             errors="replace")
    check(missing.returncode == 1, "missing log: exit code %d" % missing.returncode)
    check("cannot open the log no-such-log.txt" in missing.stdout, "missing log: %r" % missing.stdout)
    shutil.rmtree(work, ignore_errors=True)


def check_imports(objdump, report):
    dump = subprocess.run([objdump, "-p", report], capture_output=True, text=True, check=True).stdout
    dlls = [name.lower() for name in re.findall(r"DLL Name: (\S+)", dump)]
    check(dlls, "no imports found in %s" % report)
    for dll in dlls:
        check(dll in ALLOWED_DLLS, "%s imports %s" % (os.path.basename(report), dll))


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "svg":
        check_svg(*sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "imports":
        check_imports(*sys.argv[2:])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
